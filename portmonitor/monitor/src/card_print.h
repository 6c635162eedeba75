// The card run's shared routines: plane sending, film print, retransfer, the
// overlap rule, the ribbon and encoder checks, the printer settings and the
// file-error report.
#pragma once

#include "monitor.h"

namespace pm {

// Plane masks of SendPlanes and PrintPlanesOnFilm.
inline constexpr uint32_t kMaskColour = 1;
inline constexpr uint32_t kMaskBlack = 2;
inline constexpr uint32_t kMaskUv = 4;
inline constexpr uint32_t kMaskArea = 8;
inline constexpr uint32_t kMaskDerived = 0x200;

// The ribbon cannot print the card's planes; an encoder is missing.
inline constexpr INT32 kStatusRibbonMismatch = INT32(0xEFFFEFFE);
inline constexpr INT32 kStatusNoIcEncoder = INT32(0xEFFFEFFD);
inline constexpr INT32 kStatusNoMagneticEncoder = INT32(0xEFFFEFFC);

// A path in the file-error report is cut to this many characters.
inline constexpr size_t kReportPathChars = 80;

// Runs without a status code and without a status-module verdict that are
// repeated in a row before the card is cancelled.
inline constexpr uint8_t kSilentRepeatLimit = 3;

// The plane layout the overlap rule works on, and its guard region (the UV
// position 1 moves it).
struct PlaneGeometry {
  size_t width = 1036, height = 664;
  struct Region {
    size_t row, col, rows, cols;
  };
  Region guard{611, 42, 34, 230};
  Region moved_guard{18, 764, 34, 230};
};

BOOL SendPlanes(PortRecord& port, SideRecordSet& set, INT32 side, uint32_t mask, INT32* status);
BOOL PrintPlanesOnFilm(PortRecord& port, const SideRecordSet& set, INT32 side, uint32_t mask, INT32* status);
// mode 1 retransfer and eject, 0 retransfer and turn, -1 retransfer only.
BOOL RetransferCard(PortRecord& port, INT32 mode, INT32* status);
// 0 or 1: one pass; 2: a separate UV pass; kStatusRibbonMismatch. Rule 1 erases in place.
INT32 CheckUvOverlap(SideRecordSet& set, const PlaneGeometry& geometry = {});
INT32 CheckRibbon(JobContext& job);
// front: the card's first side (its magnetic records decide which encoder
// type the card needs); null: by the job's encoding flags alone.
INT32 CheckEncoders(JobContext& job, const SideRecordSet* front);
BOOL SendPrinterSettings(PortRecord& port, const SideRecordSet& set, INT32* status, INT32* answer);
BOOL ReportFileError(PortRecord& port, const SideRecordSet& set, INT32* answer);
// The card-set note kept for the parser's checks.
void NoteCardSet(JobContext& job);

}  // namespace pm
