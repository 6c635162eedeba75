// The UV ink dialog's control sets (template 135): per side how the UV panel is made (extracted
// from the page, or a page of its own), its text and no-printing colours and
// the MAC address position; up to eight bitmap files placed on the UV panel; the
// retransfer panels.
#pragma once

#include "cpd/devmode_layout.h"
#include "win/user.h"

namespace cpdui {

// The dialog's procedure is UvInkDlgProc (print_dialogs.h).
// Side 0 front, 1 back.
void SetUvModeControls(HWND dialog, int side, bool extraction, bool text, bool file);
void EnableUvImageControls(HWND dialog, bool enable);
void InitUvImageLists(HWND dialog, const cpd::DevmodeWorkingRecord& record);

}  // namespace cpdui
