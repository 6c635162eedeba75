// DrvPrinterEvent: the printer's installation (default settings, the tray
// papers asked through bidi, the user-mode driver mark) and its configuration
// updates (tray papers from a bidi notification).
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "bidi_values.h"
#include "cpd/device_tables.h"
#include "cpd/devmode.h"
#include "cpd/spooler_printer.h"
#include "ui_module.h"
#include "win/bidispl.h"
#include "win/errors.h"
#include "win/text.h"
#include "win/winddiui.h"
#include "zrt/entry_guard.h"

namespace cpdui {
namespace {

// Answers the spooler's printer events by switching on the event code. Initialization fills one
// fresh working record with defaults, lays the tray papers over them and saves it once. A
// configuration update instead turns each reported tray value into its own load, change and save
// of the stored settings. Both paths translate paper ids through SetTrayPaperIndex, whose
// queryOnly flag decides whether the printer is touched.
constexpr int kTray1 = 0;
constexpr int kTray2 = 1;
// More schemas than a printer offers; bounds what one answer can allocate.
constexpr int kMaxSchemaSlots = 256;

struct UserModeDriverRow {
  WCHAR DriverName[32];
  WCHAR Value[8];
};
constexpr UserModeDriverRow kUserModeDrivers[] = {{u"KQ-VDR Driver CM with UserMode", u"KQVDRUM"}};

// Allocation failure gives a null pointer instead of an exception, so callers test the result; the
// braces value-initialize the record.
std::unique_ptr<cpd::DevmodeWorkingRecord> NewRecord() {
  return std::unique_ptr<cpd::DevmodeWorkingRecord>(new (std::nothrow) cpd::DevmodeWorkingRecord{});
}

// The paper row of the id (0 when the table lacks it); unless only asked,
// it is stored as the tray's paper and the printer is republished.
DWORD SetTrayPaperIndex(const WCHAR* printerName, DWORD paperId, int tray, bool queryOnly) {
  // An id missing from the table leaves here, before the printer is opened, so the stored paper
  // stays as it was.
  const int row = cpd::FindPaperIndex(paperId);
  if (row < 0) return 0;
  if (queryOnly || (tray != kTray1 && tray != kTray2)) return static_cast<DWORD>(row);
  cpd::ScopedPrinter printer;
  if (!printer.Open(printerName, 1)) return static_cast<DWORD>(row);
  auto record = NewRecord();
  if (!record) return static_cast<DWORD>(row);
  cpd::SpoolerPrinterAccess access(printer.get());
  // The stored settings are read first so that the save carries them along with the one changed
  // index.
  cpd::LoadPrinterSettings(*record, access, printerName);
  (tray == kTray1 ? record->Tail.Tray1PaperIndex : record->Tail.Tray2PaperIndex) = static_cast<DWORD>(row);
  if (cpd::SavePrivateSettings(*record, access)) {
    // Level 7 with DSPRINT_UPDATE asks the spooler to refresh the published printer, which is
    // worthwhile only once the save has succeeded.
    PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
    SetPrinterW(printer.get(), 7, reinterpret_cast<LPBYTE>(&publish), 0);
  }
  return static_cast<DWORD>(row);
}

// The tray papers the printer's bidi channel reports, into the tail.
void QueryTrayPapers(cpd::PrinterWideTail& tail, const WCHAR* printerName) {
  // The call without a buffer only counts; a count of 300 is cut to 256, and zero or less ends the
  // query.
  const int count = std::min(BidiEnumSchema(printerName, nullptr, 0), kMaxSchemaSlots);
  if (count <= 0) return;
  std::vector<BidiValue> slots(static_cast<size_t>(count), BidiValue{});
  const int read = BidiEnumSchema(printerName, slots.data(), count);
  for (int i = 0; i < read; ++i) {
    BidiValue& slot = slots[static_cast<size_t>(i)];
    const std::u16string_view schema = slot.SchemaPath;
    DWORD* index = schema == kTray1Schema ? &tail.Tray1PaperIndex : schema == kTray2Schema ? &tail.Tray2PaperIndex
                                                                                           : nullptr;
    // The type is checked after BidiGetValue because that call fetches the value; a failed read
    // leaves the default index in place.
    if (!index || !BidiGetValue(printerName, slot) || slot.Type != BIDI_INT) continue;
    *index = SetTrayPaperIndex(printerName, slot.Number, index == &tail.Tray1PaperIndex ? kTray1 : kTray2, true);
  }
}

BOOL OnInitializeEvent(const WCHAR* printerName) {
  cpd::ScopedPrinter printer;
  if (!printerName || !printer.Open(printerName, 1)) return TRUE;
  cpd::SpoolerPrinterAccess access(printer.get());
  if (auto record = NewRecord()) {
    cpd::InitDefaultDevmode(*record, access, printerName);
    record->Devmode.Signature = cpd::kDevmodeSignature;
    // The papers must follow InitDefaultDevmode and precede the save. They are looked up
    // query-only, since this record is still unsaved and the single save below stores both trays.
    if (access.OsVersionClass() >= 104) QueryTrayPapers(record->Tail, printerName);
    cpd::SavePrivateSettings(*record, access);
  }
  WCHAR driver[MAX_PATH];
  // The buffer is uninitialized, so it is compared only after the call succeeds; the whole driver
  // name must match a row.
  if (cpd::GetPrinterInfoByType(printer.get(), printerName, cpd::WritableBytesOf(driver), cpd::kInfoDriverName))
    for (const auto& row : kUserModeDrivers)
      if (std::u16string_view(driver) == row.DriverName) cpd::SetUserModeDriverValue(printer.get(), printerName, row.Value);
  return TRUE;
}

BOOL OnConfigurationUpdateEvent(const WCHAR* printerName, const WCHAR* notification) {
  if (!printerName || !notification) return TRUE;
  BidiValue* values = nullptr;
  const int count = ParseBidiNotification(notification, kBidiNotificationCapacity, &values);
  for (int i = 0; i < count; ++i) {
    const BidiValue& v = values[i];
    if (v.Type != BIDI_INT) continue;
    if (_wcsicmp(v.SchemaPath, kTray1Schema) == 0)
      SetTrayPaperIndex(printerName, v.Number, kTray1, false);
    else if (_wcsicmp(v.SchemaPath, kTray2Schema) == 0)
      SetTrayPaperIndex(printerName, v.Number, kTray2, false);
  }
  // The array handed out by ParseBidiNotification is released once, after the last read from it.
  FreeBidiValues(values);
  return TRUE;
}

}  // namespace
}  // namespace cpdui

// The body is a function try block, so a failed vector allocation in the tray query ends in the
// closing macro's handler. Only the configuration update reads lParam as text.
ZRT_API BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD /*Flags*/, LPARAM lParam) try {
  switch (DriverEvent) {
    case PRINTER_EVENT_INITIALIZE: return cpdui::OnInitializeEvent(pPrinterName);
    case PRINTER_EVENT_CONFIGURATION_UPDATE:
      return cpdui::OnConfigurationUpdateEvent(pPrinterName, reinterpret_cast<const WCHAR*>(lParam));
    // These events need no work here and are reported as handled, unlike an unknown code.
    case PRINTER_EVENT_ADD_CONNECTION:
    case PRINTER_EVENT_DELETE_CONNECTION:
    case PRINTER_EVENT_DELETE:
    case PRINTER_EVENT_CACHE_REFRESH:
    case PRINTER_EVENT_CACHE_DELETE:
    case PRINTER_EVENT_ATTRIBUTES_CHANGED: return TRUE;
    default: return cpdui::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
} ZRT_ENTRY_FAILS(FALSE)
