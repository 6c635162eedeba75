// Job attributes for the spooler's print processor, and the exports that only
// confirm or decline.
#include <algorithm>
#include <array>
#include <cstring>

#include "cpd/device_tables.h"
#include "cpd/merge.h"
#include "cpd/option_tables.h"
#include "cpd/spooler_printer.h"
#include "ui_module.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/entry_guard.h"

using cpd::DevmodeWorkingRecord;

namespace cpdui {
namespace {

// Size of the zero-filled buffer that receives the printer's name before the merge, counted in
// characters.
constexpr size_t kJobPrinterNameChars = 32;
// Flag value for pages drawn without a frame; the worker starts from it and goes to 0 only when a
// border is wanted on a real n-up job.
constexpr DWORD kNoBorder = 1;
constexpr DWORD kBookletOrder = 2;

// The size bounds both copies between the caller's buffer and the local structure. Zero stands for
// a level outside 1 to 4, which the export refuses before it touches the buffer.
DWORD LevelSize(DWORD level) {
  switch (level) {
    case 1: return kAttributeInfo1Size;
    case 2: return kAttributeInfo2Size;
    case 3: return kAttributeInfo3Size;
    case 4: return kAttributeInfo4Size;
    default: return 0;
  }
}

// The caller's DEVMODE, read and written only within its public part.
class CallerDevmode {
 public:
  // Dereferences dm at once, so the null check has to come first. The bound is the caller's own
  // dmSize, which does not count the driver's private bytes.
  explicit CallerDevmode(PDEVMODEW dm) : bytes_(reinterpret_cast<BYTE*>(dm)), size_(dm->dmSize) {}

  // A field that dmSize does not fully cover reads as 0. For example, dmCollate lies at offset 100
  // and takes two bytes, so it is read only when dmSize is at least 102.
  SHORT Get(size_t offset) const {
    SHORT value = 0;
    if (offset + sizeof value <= size_) std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  // A write outside dmSize is dropped without an error, so a short DEVMODE keeps its length and
  // its neighbouring memory.
  void Set(size_t offset, SHORT value) {
    if (offset + sizeof value <= size_) std::memcpy(bytes_ + offset, &value, sizeof value);
  }

 private:
  BYTE* bytes_;
  size_t size_;
};

// Decides how n-up, page order and copies are split: the Job fields describe the print processor's
// share and the Drv fields the driver's. Each option is handled by its own value, and 2 is the one
// that consults the print processor's capabilities. A value no branch handles leaves that group's
// fields as the caller sent them. Both FALSE returns come before the first write to values.
BOOL QueryJobAttributesWorker(HANDLE printer, CallerDevmode& caller, ATTRIBUTE_INFO_4& values,
                              const DevmodeWorkingRecord& record) {
  const cpd::DriverDevmode& dm = record.Devmode;
  const LONG nupOption = cpd::GetOptionValue(cpd::kNupOptionValues, record.Tail.NupOptionIndex);
  const LONG orderOption = cpd::GetOptionValue(cpd::kPageOrderOptionValues, record.Tail.PageOrderOptionIndex);
  const LONG copiesOption = cpd::GetOptionValue(cpd::kCopiesOptionValues, record.Tail.CopiesOptionIndex);
  // Without a spooler option the spooler does the job itself.
  if (nupOption != 2 && orderOption != 2 && copiesOption != 2) return FALSE;

  cpd::SpoolerPrinterAccess access(printer);
  cpd::PrintProcCapsInfo caps;
  if (!cpd::GetPrintProcCaps(access, cpd::kEmfPrintProcCapsValue, caps)) return FALSE;

  values.dwNupBorderFlags = kNoBorder;
  if (nupOption == 1) {
    values.dwJobNumberOfPagesPerSide = values.dwDrvNumberOfPagesPerSide = 1;
  } else if (nupOption == 2) {
    const LONG* nupBegin = caps.NupValues;
    const LONG* nupEnd = nupBegin + caps.NupCount;
    // Only a page count the print processor lists may be passed on. With a list of 1, 2 and 4, a
    // NupPages of 4 gives 4 pages per side for the job and 1 for the driver, while 3 falls back to
    // 1 for both.
    const bool offered = std::find(nupBegin, nupEnd, static_cast<LONG>(dm.NupPages)) != nupEnd;
    // A DEVMODE too short to hold dmNup yields 0 here, which differs from DMNUP_ONEUP and so does
    // not block n-up.
    if (dm.NupPages != 0 && caller.Get(offsetof(DEVMODEW, dmNup)) != DMNUP_ONEUP && offered) {
      values.dwJobNumberOfPagesPerSide = dm.NupPages;
      if (dm.NupBorder) values.dwNupBorderFlags = 0;
    } else {
      values.dwJobNumberOfPagesPerSide = 1;
    }
    values.dwDrvNumberOfPagesPerSide = 1;
  }

  if (orderOption == 1) {
    values.dwJobPageOrderFlags = values.dwDrvPageOrderFlags = 0;
  } else if (orderOption == 2) {
    if (!dm.BookletPrint) {
      // A value of 1 survives only if bit 0 of the reported page order flags is set; any other
      // value passes through unmasked.
      values.dwJobPageOrderFlags = dm.ReversePageOrder == 1 ? (caps.PageOrderFlags & 1) : dm.ReversePageOrder;
    } else {
      // dmDuplex means something only while its bit in dmFields is set, so both are tested.
      // Booklet order needs two-sided output and a print processor that reports booklet support;
      // otherwise the order is 0.
      const bool duplex = (dm.dmPublic.dmFields & DM_DUPLEX) && dm.dmPublic.dmDuplex != DMDUP_SIMPLEX;
      values.dwJobPageOrderFlags = duplex && caps.Booklet ? kBookletOrder : 0;
    }
    values.dwDrvPageOrderFlags = 0;
  }

  const SHORT collate = static_cast<SHORT>(dm.Collate);
  const size_t collateAt = offsetof(DEVMODEW, dmCollate);
  if (copiesOption == 1) {
    values.dwJobNumberOfCopies = values.dwDrvNumberOfCopies = 1;
    caller.Set(collateAt, DMCOLLATE_FALSE);
  } else if (copiesOption == 2) {
    // The merged collate setting goes back into the caller's own DEVMODE, so this query changes
    // its input as well as the attribute buffer.
    caller.Set(collateAt, collate);
    if (dm.Copies <= 1) {
      values.dwJobNumberOfCopies = values.dwDrvNumberOfCopies = 1;
    } else if (caps.MaxCopies <= dm.Copies) {
      values.dwJobNumberOfCopies = values.dwDrvNumberOfCopies = dm.Copies;
    } else if (dm.Collate == 1) {
      // Collated copies are made by repeating the whole job. With 5 copies and a MaxCopies of 100,
      // the job count is 5 and the driver prints each pass once.
      values.dwJobNumberOfCopies = dm.Copies;
      values.dwDrvNumberOfCopies = 1;
    } else {
      // Without collation the driver field carries the largest count cpd reports, and the job
      // field the requested count capped by it. If that limit were 99, a request for 5 would give
      // 99 and 5.
      values.dwDrvNumberOfCopies = static_cast<DWORD>(cpd::GetMaxCopies());
      values.dwJobNumberOfCopies = std::min<DWORD>(dm.Copies, static_cast<DWORD>(cpd::GetMaxCopies()));
    }
  } else if (copiesOption == 3) {
    values.dwJobNumberOfCopies = values.dwDrvNumberOfCopies = dm.Copies;
    caller.Set(collateAt, collate);
  }

  // These fields exist only in level 4. Setting them is harmless at lower levels because values is
  // always the full structure and the final copy stops at the level's size.
  if (access.OsVersionClass() >= cpd::kOsClassVista) {
    values.dwNupDirection = 1;
    values.dwBookletFlags = 0;
    values.dwDuplexFlags = 2;
    values.dwScalingPercentX = values.dwScalingPercentY = 100;
  }
  return TRUE;
}

}  // namespace
}  // namespace cpdui

using namespace cpdui;

// Merges the caller's DEVMODE into a working record, lets the worker fill a local copy of the
// attributes, then copies back as many bytes as the level has.
ZRT_API BOOL DrvQueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevMode, DWORD dwLevel, LPBYTE lpAttributeInfo) try {
  const DWORD levelSize = LevelSize(dwLevel);
  // Must precede everything below: the level size drives both copies, and CallerDevmode reads
  // dmSize through the pointer.
  if (!pDevMode || !lpAttributeInfo || levelSize == 0) return FailWith(ERROR_INVALID_PARAMETER, FALSE);

  std::array<WCHAR, kJobPrinterNameChars> name{};
  if (!cpd::GetPrinterInfoByType(hPrinter, nullptr, cpd::WritableBytesOf(name), cpd::kInfoPrinterName)) return FALSE;
  auto record = BuildMergedRecord(hPrinter, name.data(), pDevMode, cpd::kMergeInput);
  if (!record) return FALSE;  // the merge's own error

  ATTRIBUTE_INFO_4 values{};
  // Each level begins with the fields of the level before, so one level 4 structure serves them
  // all. Starting from the caller's bytes keeps whatever the worker does not set.
  std::memcpy(&values, lpAttributeInfo, levelSize);
  CallerDevmode caller(pDevMode);
  const BOOL result = QueryJobAttributesWorker(hPrinter, caller, values, *record);

  // This and the copy back also happen when the worker returns FALSE, so the caller still gets the
  // level 2 and 3 fields.
  if (dwLevel >= 2) values.dwColorOptimization = 0;
  if (dwLevel >= 3) {
    // Both resolutions come from the caller's DEVMODE, not from the merged record, and are 0 if it
    // is too short to hold them.
    values.dmPrintQuality = caller.Get(offsetof(DEVMODEW, dmPrintQuality));
    values.dmYResolution = caller.Get(offsetof(DEVMODEW, dmYResolution));
  }
  std::memcpy(lpAttributeInfo, &values, levelSize);
  return result;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL DevQueryPrint(HANDLE /*hPrinter*/, PDEVMODEW /*pDevMode*/, DWORD* pResID) try {
  // No job is held back, so there is no message to name and the resource id is 0. A null pointer
  // is accepted.
  if (pResID) *pResID = 0;
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO /*pDQPInfo*/) { return TRUE; }

// Declines every query mode and leaves the output parameters unwritten.
ZRT_API BOOL DrvQueryColorProfile(HANDLE /*hPrinter*/, PDEVMODEW /*pDevMode*/, ULONG /*ulQueryMode*/,
                                  PVOID /*pvProfileData*/, ULONG* /*pcbProfileData*/, ULONG* /*pflProfileData*/) {
  return FailWith(ERROR_NOT_SUPPORTED, FALSE);
}

// Nothing is migrated; the call only confirms that the level is 1 or 2 and that a buffer was
// given.
ZRT_API BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  if ((Level == 1 || Level == 2) && pDriverUpgradeInfo) return TRUE;
  return FailWith(ERROR_INVALID_PARAMETER, FALSE);
}

// Answers every document event alike, whatever the escape code, and reads neither buffer.
ZRT_API int DrvDocumentEvent(HANDLE /*hPrinter*/, HDC /*hdc*/, int /*iEsc*/, ULONG /*cbIn*/, PVOID /*pvIn*/,
                             ULONG /*cbOut*/, PVOID /*pvOut*/) {
  return DOCUMENTEVENT_UNSUPPORTED;
}
