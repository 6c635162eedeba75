// The UV ink dialog (template 135): per side how the UV panel is made (extracted
// from the page, or a page of its own), its text and no-printing colours and
// the MAC address position; up to eight bitmap files placed on the UV panel; the
// retransfer panels.
#pragma once

#include "cpd/devmode_layout.h"
#include "win/user.h"

namespace cpdui {

inline constexpr int kUvInkDialog = 135;

// Creation parameter: the sheet's UiContext.
INT_PTR CALLBACK UvInkDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Side 0 front, 1 back.
void SetUvModeControls(HWND dialog, int side, bool extraction, bool text, bool file);
void EnableUvImageControls(HWND dialog, bool enable);
void InitUvImageLists(HWND dialog, const cpd::DevmodeWorkingRecord& record);

}  // namespace cpdui
