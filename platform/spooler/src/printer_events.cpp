/*
 * Delivers an event by going from the printer's record to its driver's record and then to the
 * driver's config_file, which is loaded for the length of one call. The zrt::spooler function is a
 * thin wrapper that turns the BOOL into a bool.
 */
#include "printer_events.h"

#include "internal.h"
#include "win/module.h"
#include "win/winddiui.h"
#include "zrt/spooler.h"

namespace zrt::spool {

BOOL send_printer_event(std::u16string_view printer_name, int event, LPARAM parameter) {
  auto printer = load_printer(printer_name);
  if (!printer) return fail(ERROR_INVALID_PRINTER_NAME);
  auto driver = load_driver(printer->driver);
  if (!driver || driver->config_file.empty()) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const std::u16string module_path = driver_directory() + u"\\" + driver->config_file;
  HMODULE ui = LoadLibraryW(module_path.c_str());
  if (!ui) return FALSE;
  BOOL result = TRUE;
  if (auto handler = reinterpret_cast<DrvPrinterEventFn>(GetProcAddress(ui, "DrvPrinterEvent"))) {
    // The handler takes a writable string, so it gets a copy of the stored name, not the caller's
    // view, which need not be terminated.
    std::u16string name = printer->name;
    result = handler(name.data(), event, PRINTER_EVENT_FLAG_NO_UI, parameter);
  }
  FreeLibrary(ui);
  return result;
}

}  // namespace zrt::spool

namespace zrt::spooler {

bool send_printer_event(std::u16string_view printer, int event, LPARAM parameter) {
  return zrt::spool::send_printer_event(printer, event, parameter) != FALSE;
}

}  // namespace zrt::spooler
