// Printing a card layout through the printer's driver: the DEVMODE from the
// driver with the layout's settings, then one page per pass of each side.
#pragma once

#include <optional>
#include <string>

#include "cpd/devmode_layout.h"
#include "layout.h"
#include "win/types.h"

namespace cardprint {

// Puts the layout's sides, panel modes, copies and encoding options into a
// DEVMODE of the card printer driver (landscape card pages).
void ApplyLayoutSettings(cpd::DriverDevmode& dm, const Layout& layout, int copies);

// Prints the layout (its images loaded) as one job on the printer, with
// `copies` cards (0: the layout's own count). Returns the job id, or 0 with
// the reason in `error`; a job that was started and failed is aborted.
// With `dialog` the driver's document sheet is shown over the layout's
// settings first and the job prints with what its OK gives; after Cancel
// nothing is printed and `*cancelled` is set.
DWORD PrintLayout(const Layout& layout, const std::u16string& printer, int copies, std::string& error,
                  bool dialog = false, bool* cancelled = nullptr);

// Draws a side as the application draws it (every pass, encoding texts left
// out) on a white card in memory, for looking at a layout without a printer.
std::optional<Image> RenderPreview(const Layout& layout, const SideLayout& side, std::string& error);

}  // namespace cardprint
