// The printing-area dialog (template 131): up to eight areas of a card, each
// bound to an ink and a side, and the peel-off ink energies E1 >= E2 >= E3.
#pragma once

#include "win/user.h"

namespace cpdui {

inline constexpr int kPrintAreaDialog = 131;

// Creation parameter: the sheet's UiContext.
INT_PTR CALLBACK PrintAreaDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace cpdui
