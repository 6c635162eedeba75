// The graphics driver's per-device record and the steps its hooks share.
#pragma once

#include <span>
#include <string_view>

#include "cpd/devmode_layout.h"
#include "cpd/printer_access.h"
#include "cpdencoding/encoding_records.h"
#include "win/winddi.h"

#ifndef ERROR_BAD_DRIVER_LEVEL
#define ERROR_BAD_DRIVER_LEVEL 119L
#endif

namespace cpdgfx {

inline constexpr WORD kPdevTag = 0x8940;
inline constexpr DWORD kSpoolCapacity = 0xF800;
inline constexpr int kBandSlots = 129;
inline constexpr int kMaxBands = 128;
inline constexpr int kLayerCount = 5;

// CapsFlags bits.
inline constexpr DWORD kCapsMono = 0x01;
inline constexpr DWORD kCapsStretchOption1 = 0x20;
inline constexpr DWORD kCapsColorAdjust = 0x40;
inline constexpr DWORD kCapsPlainFormat = 0x10;
inline constexpr DWORD kCapsHalftone1 = 0x100;
inline constexpr DWORD kCapsHalftone2 = 0x400;
inline constexpr DWORD kCapsStretchOption2 = 0x40000;
inline constexpr DWORD kCapsStretchOption3 = 0x80000;

// Band direction codes.
inline constexpr DWORD kBandPortrait = 17;
inline constexpr DWORD kBandLandscape270 = 18;
inline constexpr DWORD kBandLandscape = 34;

// Spool state bits.
inline constexpr DWORD kJobHeaderWritten = 0x1;
inline constexpr DWORD kPageOpen = 0x2;
inline constexpr DWORD kWriteFailed = 0x4;

// Driver stages of OnDriverStage.
enum DriverStage : int {
  kStageEnablePdev = 1,
  kStageDisablePdev = 2,
  kStageEndDoc = 3,
  kStageStartPage = 4,
  kStageEnableSurface = 5,
  kStageDisableSurface = 6,
};

// PageGeometry, in this order.
struct PageGeometry {
  LONG PageWidthMm10;
  LONG PageHeightMm10;
  LONG PrintableWidthMm10;
  LONG PrintableHeightMm10;
  LONG PageWidthDots;
  LONG PageHeightDots;
  LONG PrintableWidthDots;
  LONG PrintableHeightDots;
  LONG OffsetXDots;
  LONG OffsetYDots;
};
static_assert(sizeof(PageGeometry) == 40);

struct BandParameters {
  DWORD MinBandCount;
  DWORD MaxBandCount;
  DWORD ScanLineAlignment;
  DWORD Direction;
};

struct BandRecord {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  LONG widthLeft;
  LONG heightLeft;
  LONG stride;
  DWORD flags;  // kBandDrawn
};
inline constexpr DWORD kBandDrawn = 1;

// What LayOutBands gives the surface set-up.
struct BandLayout {
  LONG width;
  LONG height;
  LONG stride;
  int count;
};

// One zero-filled block per device context, tagged at both ends.
struct GfxPdev {
  WORD LeadTag;
  DWORD Size;
  cpd::DevmodeWorkingRecord Devmode;
  cpd::DevmodeWorkingRecord* pDevmode;

  // Device description.
  DWORD PageOrientation;
  DWORD DpiX;
  DWORD DpiY;
  DWORD DpiDiagonal;
  DEVHTINFO HalftoneInfo;
  COLORADJUSTMENT DeviceColorAdjust;
  DWORD PdevCopies;
  DWORD SpoolCapacity;
  DWORD SurfaceKind;
  DWORD ColorFormat;
  DWORD CapsFlags;

  WCHAR PrinterName[260];
  PageGeometry Geometry;
  BandParameters Bands;
  LOGFONTW DefaultFont;
  LOGFONTW AnsiVarFont;
  LOGFONTW AnsiFixFont;
  DWORD DeviceFontCount;
  HANDLE hPrinter;
  HDEV hdev;
  HPALETTE Palette;
  HSURF Surface;

  // Page state.
  DWORD PageCount;
  DWORD PassCounter;
  DWORD PageStateOrientation;
  DWORD PageStateDpi[3];

  // Band table and the band being drawn.
  BandRecord BandTable[kBandSlots];
  int BandCount;
  int CurrentBand;
  POINTL BandOrigin;
  LONG BandWidth;
  LONG BandHeight;
  LONG BandStride;
  BOOL Banded;  // stays FALSE: the page is one band

  // Surface memory, taken from the engine's surface object at the page end.
  BYTE* SurfaceBits;
  LONG ScanLineLength;

  // Spool buffer (in the surface's memory block) and its state.
  BYTE* SpoolBuffer;
  DWORD SpoolHeld;
  DWORD SpoolState;
  DWORD WriteError;  // the last error of the write that failed

  WORD NoOutput;
  cpd::PrintProcCapsInfo ProcCaps;

  // Encoding records of escapes and tilde text, held until the job header is out.
  cpd::encoding::EncodingRecordQueue Records;
  WORD TrailTag;
};

// The record's checks: non-null, both tags and the size.
bool IsValidPdev(const void* pdev);
GfxPdev* PdevOf(DHPDEV dhpdev);   // null when invalid
GfxPdev* PdevOf(SURFOBJ* pso);    // null when invalid or no surface

// What a hook does with a record that fails the checks.
void InvalidRecord();
template <class R>
R Invalid(R failure) {
  InvalidRecord();
  return failure;
}

inline const cpd::DriverDevmode& Dm(const GfxPdev& pdev) { return pdev.pDevmode->Devmode; }
inline cpd::DriverDevmode& Dm(GfxPdev& pdev) { return pdev.pDevmode->Devmode; }

// --- record life cycle (pdev.cpp) ---

// Builds a record for `printerName` from its stored settings merged with
// `pdm`; null (the last error set) when that fails.
GfxPdev* CreatePdev(const DEVMODEW* pdm, cpd::PrinterAccess& access, std::u16string_view printerName,
                    HANDLE hPrinter);
void FreePdev(GfxPdev* pdev);
BOOL BuildDeviceDescription(GfxPdev& pdev);
void ComputePageGeometry(GfxPdev& pdev);
void InitBandParameters(GfxPdev& pdev);
void InitDefaultFonts(GfxPdev& pdev);
void FillGdiInfo(const GfxPdev& pdev, GDIINFO& info);
void FillDevInfo(const GfxPdev& pdev, cpd::PrinterAccess& access, DEVINFO& info);
BOOL OnDriverStage(GfxPdev& pdev, cpd::PrinterAccess& access, int stage);
// The print-processor check of surface creation.
void CheckPrintProcessor(GfxPdev& pdev, cpd::PrinterAccess& access);

// --- spool stream (spool_writer.cpp) ---

// The spooler's WritePrinter, or a test's stand-in for it (null: the spooler's).
using WritePrinterFunction = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD);
void SetWritePrinter(WritePrinterFunction function);
BOOL WriteSpool(GfxPdev& pdev, const void* data, DWORD length);
BOOL FlushSpool(GfxPdev& pdev);
BOOL WriteCommandRecord(GfxPdev& pdev, const void* payload, DWORD length, DWORD code, DWORD value);
// Record 1, then the encoding records held until now.
void WriteJobHeader(GfxPdev& pdev);
void WriteSideEnd(GfxPdev& pdev);
void WriteJobEnd(GfxPdev& pdev);
// The encoding records' writer: WriteCommandRecord over the record's spool buffer.
class SpoolRecordWriter final : public cpd::encoding::RecordWriter {
 public:
  explicit SpoolRecordWriter(GfxPdev& pdev) : pdev_(pdev) {}
  BOOL WriteCommandRecord(DWORD code, std::span<const BYTE> payload, DWORD value) override;

 private:
  GfxPdev& pdev_;
};
// Pages a card takes, and whether the page of PassCounter ends its side.
DWORD PassesPerCard(const cpd::DriverDevmode& dm);
bool IsLastPassOfSide(const cpd::DriverDevmode& dm, DWORD passCounter);

// --- page surface and bands (page_flow.cpp) ---

// Fills the band table for the record's page and `bandCount` bands.
BandLayout LayOutBands(GfxPdev& pdev, int bandCount);
void SelectBand(GfxPdev& pdev, int index);
BOOL CreatePageSurface(GfxPdev& pdev);
void DeletePageSurface(GfxPdev& pdev);

// --- page planes (page_planes.cpp) ---

// Turns the finished page into the spool records of its pass.
BOOL BuildPagePlanes(GfxPdev& pdev);
// Frees what the record kept for its job's pages (planes, look-up table); at
// the job's end and when the record goes.
void ReleasePagePlanes(const GfxPdev& pdev);

// --- printer access over the spooler (spooler_access.cpp) ---

// The printer's name through its spooler handle; false when it cannot be read.
bool ReadPrinterName(HANDLE hPrinter, std::u16string& name);

}  // namespace cpdgfx
