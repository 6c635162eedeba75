// The graphics driver's escapes: the support query, the copy count, the
// encoding-data escapes, the setting escape and direct card control.
// DrvEscape validates its device record and hands the rest to HandleEscape.
#pragma once

#include <span>
#include <string_view>

#include "cpd/devmode_layout.h"
#include "cpdencoding/encoding_records.h"
#include "win/types.h"

namespace cpd::encoding {

inline constexpr ULONG kEscQuerySupport = 8;   // QUERYESCSUPPORT
inline constexpr ULONG kEscSetCopyCount = 17;  // SETCOPYCOUNT
inline constexpr ULONG kEscContactlessIc = 9010;
inline constexpr ULONG kEscContactIc = 9011;
inline constexpr ULONG kEscMagneticFirst = 9020;  // 9020 to 9027: records 64 to 71
inline constexpr ULONG kEscMagneticLast = 9027;
inline constexpr ULONG kEscMagneticFurther = 9030;
inline constexpr ULONG kEscSetting = 9100;
inline constexpr ULONG kEscCardControl = 9200;
inline constexpr ULONG kEscOtherEncoding = 9300;

// Setting selectors and reply codes of escape 9100.
inline constexpr WORD kSelCopies = 0x0101;
inline constexpr WORD kSelOrientation = 0x0102;
inline constexpr WORD kSelCardFlags = 0x0103;
inline constexpr WORD kSelPrintSide = 0x0201;
inline constexpr WORD kSelPrintModeA = 0x0202;
inline constexpr WORD kSelPrintModeB = 0x0203;
inline constexpr WORD kSelKModeA = 0x0204;
inline constexpr WORD kSelKModeB = 0x0205;
inline constexpr WORD kSelRotateA = 0x0206;
inline constexpr WORD kSelRotateB = 0x0207;
inline constexpr WORD kSelMagnetic = 0x0301;
inline constexpr WORD kSelIc = 0x0302;
inline constexpr WORD kSelPortAddress = 0x0901;
inline constexpr WORD kSettingBadRequest = 0x0901;
inline constexpr WORD kSettingOutputTooSmall = 0x0902;
inline constexpr WORD kSettingNoPortAddress = 0x00FF;

// What the escapes need of the device record; the driver implements it over its
// GfxPdev.
class EscapeHost {
 public:
  virtual ~EscapeHost() = default;
  // The working DEVMODE, read by the encoding escapes and changed by escape 9100.
  virtual cpd::DriverDevmode& devmode() = 0;
  virtual DWORD pdev_copies() const = 0;
  virtual void set_pdev_copies(DWORD copies) = 0;
  // True once the document's surface exists (from StartDoc to EndDoc): its
  // orientation can no longer change.
  virtual bool document_started() const = 0;
  // Called after escape 9100 stored a new orientation in the DEVMODE: sets
  // PageOrientation and runs ComputePageGeometry and InitBandParameters again.
  virtual void orientation_changed(DWORD orientation) = 0;
  virtual std::u16string_view printer_name() const = 0;
  // The device record's encoding queue and the stream writer behind it.
  virtual EncodingRecordQueue& records() = 0;
  virtual RecordWriter& writer() = 0;
};

// 1 for the escapes the driver answers, 0 for any other number.
bool IsSupportedEscape(ULONG escape);

// Everything of DrvEscape after its device record check: the escape's result.
ULONG HandleEscape(EscapeHost& host, ULONG escape, std::span<const BYTE> input, std::span<BYTE> output);

}  // namespace cpd::encoding
