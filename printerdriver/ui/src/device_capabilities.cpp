// Device capabilities: answers from the device tables and the merged settings.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "cpd/device_tables.h"
#include "cpd/option_tables.h"
#include "ui_module.h"
#include "zrt/entry_guard.h"

using cpd::DevmodeWorkingRecord;

namespace cpdui {
namespace {

// The same bits as -1, the failure answer of DeviceCapabilities. Zero would not do, since it is a
// proper answer to several queries, such as DC_STAPLE below.
constexpr DWORD kFailed = GDI_ERROR;
// The slot widths of DC_BINNAMES (24) and DC_PAPERNAMES (64) are fixed by Windows: callers
// allocate the count times this width, so wider slots would run past their buffer.
constexpr size_t kBinNameChars = 24;
constexpr size_t kPaperNameChars = 64;
constexpr size_t kMediaNameChars = 64;

// The distinct paper rows of the trays, tray 2 first; a tray index outside
// the paper table (only a damaged stored setting holds one) is not counted.
std::vector<int> TrayPaperRows(const DevmodeWorkingRecord& record) {
  // Tray 2 on row 5 and tray 1 on row 3 give {5, 3}; both trays on row 5 give {5}. The result can
  // be empty.
  std::vector<int> rows;
  for (DWORD index : {record.Tail.Tray2PaperIndex, record.Tail.Tray1PaperIndex}) {
    const int row = static_cast<int>(index);
    // The range check is made on the unsigned value, so a stored index that would be negative as
    // an int is too large here and is dropped before it can reach the table.
    if (index < static_cast<DWORD>(cpd::GetPaperCount()) && std::find(rows.begin(), rows.end(), row) == rows.end())
      rows.push_back(row);
  }
  return rows;
}

// Element `index` of an output array; the caller's buffer need not be aligned.
template <class T>
void Put(PVOID output, size_t index, T value) {
  // The offset counts elements of T, so the type named at the call sets the layout: Put<WORD> with
  // index 3 writes bytes 6 and 7, Put<LONG> with index 3 writes bytes 12 to 15.
  std::memcpy(static_cast<BYTE*>(output) + index * sizeof(T), &value, sizeof(T));
}

// Up to `count` names in slots of `slotChars` characters, each slot zero-filled
// first; made in a slot of our own, as the output need not be aligned.
template <class NameOf>
void PutNames(PVOID output, int count, size_t slotChars, NameOf nameOf) {
  std::vector<WCHAR> slot(slotChars);
  for (int i = 0; i < count; ++i) {
    // One buffer serves all the names in turn; without the refill, the tail of a longer name would
    // remain behind a shorter one.
    std::fill(slot.begin(), slot.end(), u'\0');
    nameOf(i, std::span<WCHAR>(slot));
    // A slot is copied whole, zeros included. With 64 characters of two bytes each, name 2 starts
    // at byte 256.
    std::memcpy(static_cast<BYTE*>(output) + static_cast<size_t>(i) * slotChars * sizeof(WCHAR), slot.data(),
                slotChars * sizeof(WCHAR));
  }
}

// A list capability: the output (when given) and the count.
template <class Write>
DWORD List(PVOID output, int count, Write write) {
  // A null output is the caller's question for the size. It gets the same count as the filling
  // call, so it can allocate and call again.
  if (output)
    for (int i = 0; i < count; ++i) write(i);
  return static_cast<DWORD>(count);
}

DWORD Extent(PVOID output, const SIZE& extent) {
  if (output) {
    Put<LONG>(output, 0, extent.cx);
    Put<LONG>(output, 1, extent.cy);
  }
  // The return value packs the width into the low word and the height into the high word, each cut
  // to 16 bits; the output, when given, gets the full LONGs. An extent of 540 by 860 returns 860 *
  // 65536 + 540.
  return static_cast<DWORD>(MAKELONG(extent.cx, extent.cy));
}

DWORD DeviceCapability(const DevmodeWorkingRecord& record, WORD capability, PVOID output) {
  const cpd::DriverDevmode& dm = record.Devmode;
  switch (capability) {
    case DC_FIELDS: return dm.dmPublic.dmFields;
    // DC_PAPERS, DC_PAPERSIZE and DC_PAPERNAMES walk the same table in the same row order, because
    // callers match the three lists by index. A filter or sort in one of them has to go into the
    // others too.
    case DC_PAPERS:
      return List(output, cpd::GetPaperCount(),
                  [&](int i) { Put<WORD>(output, i, static_cast<WORD>(cpd::GetPaperId(i))); });
    case DC_PAPERSIZE:
      return List(output, cpd::GetPaperCount(), [&](int i) {
        // Zeroed for each row, so that no undefined bytes reach the caller whatever the lookup
        // fills in.
        SIZE size{};
        cpd::GetPaperSize(record, i, size);
        // Each paper takes two LONGs, so paper 3 fills elements 6 and 7. The count returned is
        // still the number of papers, not of LONGs.
        Put<LONG>(output, 2 * i, size.cx);
        Put<LONG>(output, 2 * i + 1, size.cy);
      });
    case DC_MINEXTENT: {
      SIZE extent{};
      cpd::GetMinPaperExtent(extent);
      return Extent(output, extent);
    }
    case DC_MAXEXTENT: {
      SIZE extent{};
      cpd::GetMaxPaperExtent(extent);
      return Extent(output, extent);
    }
    case DC_BINS:
      return List(output, cpd::GetBinCount(), [&](int i) { Put<WORD>(output, i, static_cast<WORD>(cpd::GetBinId(i))); });
    case DC_DUPLEX: return dm.Unit_turnover != 0 ? 1 : 0;
    case DC_SIZE: return dm.dmPublic.dmSize;
    case DC_EXTRA: return dm.dmPublic.dmDriverExtra;
    case DC_VERSION: return dm.dmPublic.dmSpecVersion;
    case DC_DRIVER: return dm.dmPublic.dmDriverVersion;
    case DC_BINNAMES:
      if (output) PutNames(output, cpd::GetBinCount(), kBinNameChars, cpd::GetBinName);
      return static_cast<DWORD>(cpd::GetBinCount());
    // Laid out like DC_PAPERSIZE, as X and Y pairs: resolution 1 fills elements 2 and 3, and the
    // count is the number of pairs.
    case DC_ENUMRESOLUTIONS:
      return List(output, cpd::GetResolutionCount(), [&](int i) {
        Put<LONG>(output, 2 * i, static_cast<LONG>(cpd::GetResolutionX(i)));
        Put<LONG>(output, 2 * i + 1, static_cast<LONG>(cpd::GetResolutionY(i)));
      });
    case DC_TRUETYPE: return DCTT_BITMAP;
    case DC_PAPERNAMES:
      if (output) PutNames(output, cpd::GetPaperCount(), kPaperNameChars, cpd::GetPaperName);
      return static_cast<DWORD>(cpd::GetPaperCount());
    case DC_ORIENTATION: return dm.LandscapeRotate270 ? 270 : 90;
    case DC_COPIES: return static_cast<DWORD>(cpd::GetMaxCopies());
    // Collating is reported for each option value except 1. The stored index is first turned into
    // its value, so the test does not depend on the order of the table.
    case DC_COLLATE: return cpd::GetOptionValue(cpd::kCollateOptionValues, record.Tail.CollateOptionIndex) != 1 ? 1 : 0;
    case DC_MEDIAREADY: {
      // The lambda below takes `rows` by reference; it runs inside PutNames, while the vector is
      // still alive.
      const std::vector<int> rows = TrayPaperRows(record);
      if (output)
        PutNames(output, static_cast<int>(rows.size()), kPaperNameChars,
                 [&](int i, std::span<WCHAR> slot) { cpd::GetPaperName(rows[i], slot); });
      return static_cast<DWORD>(rows.size());
    }
    case DC_STAPLE: return 0;
    case DC_COLORDEVICE: return 1;
    case DC_MEDIATYPENAMES:
      if (output) PutNames(output, cpd::GetMediaCount(), kMediaNameChars, cpd::GetMediaName);
      return static_cast<DWORD>(cpd::GetMediaCount());
    case DC_MEDIATYPES:
      return List(output, cpd::GetMediaCount(), [&](int i) { Put<DWORD>(output, i, cpd::GetMediaId(i)); });
    default: return kFailed;
  }
}

// The names of `count` rows in slots of 64 characters, as many as `chars` hold.
template <class NameOf>
DWORD NamesInto(PVOID output, DWORD chars, int count, NameOf nameOf) {
  // The size query gets the full count, not limited by `chars`.
  if (!output) return static_cast<DWORD>(count);
  if (chars < kPaperNameChars) return kFailed;
  // Only whole slots are filled: with 10 names and room for 200 characters, 200 / 64 gives 3
  // names, and 3 is returned. A buffer below one slot has failed above, even when there are no
  // names.
  const int fit = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(count), chars / kPaperNameChars));
  PutNames(output, fit, kPaperNameChars, nameOf);
  return static_cast<DWORD>(fit);
}

}  // namespace
}  // namespace cpdui

using namespace cpdui;

ZRT_API DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                    PDEVMODEW pDevMode) try {
  // The caller's DEVMODE takes part in the merge, so answers read from the record, such as
  // DC_FIELDS or DC_MEDIAREADY, can differ between two calls for the same printer.
  auto record = BuildMergedRecord(hPrinter, pDeviceName, pDevMode, DM_MODIFY);
  if (!record) return kFailed;
  // No buffer size comes with this entry point, so the caller must have sized the output from an
  // earlier call with a null output.
  return DeviceCapability(*record, iDevCap, pvOutput);
} ZRT_ENTRY_FAILS(kFailed)

ZRT_API DWORD DrvSplDeviceCaps(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput, DWORD cchBuf,
                               PDEVMODEW pDevMode) try {
  auto record = BuildMergedRecord(hPrinter, pDeviceName, pDevMode, DM_MODIFY);
  if (!record) return kFailed;
  // Just the two name lists are answered here, with `cchBuf` counted in characters; any other
  // capability fails.
  switch (iDevCap) {
    case DC_PAPERNAMES: return NamesInto(pvOutput, cchBuf, cpd::GetPaperCount(), cpd::GetPaperName);
    case DC_MEDIAREADY: {
      const std::vector<int> rows = TrayPaperRows(*record);
      return NamesInto(pvOutput, cchBuf, static_cast<int>(rows.size()),
                       [&](int i, std::span<WCHAR> slot) { cpd::GetPaperName(rows[i], slot); });
    }
    default: return kFailed;
  }
} ZRT_ENTRY_FAILS(kFailed)
