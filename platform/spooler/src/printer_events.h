// Printer events the spooler hands the printer's UI module (DrvPrinterEvent).
#pragma once

#include <string_view>

#include "win/winddiui.h"

namespace zrt::spool {

// Calls the UI module of the printer's driver with the event; a module
// without DrvPrinterEvent is passed over (TRUE). FALSE when the printer, its
// driver or its module cannot be found, or the module answers FALSE.
BOOL send_printer_event(std::u16string_view printer, int event, LPARAM parameter);

}  // namespace zrt::spool
