// spoolctl's commands that open a printer driver's property sheets.
#pragma once

#include <string>

namespace spoolctl {

// Exit code when the user cancelled a sheet.
inline constexpr int kCancelled = 3;

// The document sheet over the printer's settings; after OK the DEVMODE is
// written to `out_file` (when given). 0 after OK, kCancelled, 1 on failure.
int DocumentProperties(const std::string& printer, const std::string& out_file);
// The device sheet. 0 after OK, kCancelled when nothing was stored (Cancel,
// or no sheet could run), 1 when there is no such printer.
int PrinterProperties(const std::string& printer);

}  // namespace spoolctl
