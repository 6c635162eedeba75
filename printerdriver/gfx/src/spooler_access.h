// The graphics driver's view of its printer: the DEVMODE code's printer access
// over the spooler (shared with the UI driver) and the printer's name.
#pragma once

#include <string>

#include "cpd/spooler_printer.h"

namespace cpdgfx {

using cpd::SpoolerPrinterAccess;

// The printer's name from PRINTER_INFO_2; false when it cannot be read.
bool ReadPrinterName(HANDLE hPrinter, std::u16string& name);

}  // namespace cpdgfx
