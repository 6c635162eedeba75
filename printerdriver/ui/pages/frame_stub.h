// Stand-in for the property-sheet frame's context and page services until the
// frame joins the module (same names, a namespace of its own so that nothing
// clashes); the pages and dialogs here use nothing else of it.
#pragma once

#include "cpd/devmode_layout.h"
#include "win/dialogs.h"

namespace cpdui::print_stub {

struct UiContext {
  WCHAR PrinterName[260] = {};
  BOOL Editable = TRUE;
  WCHAR HelpPath[260] = {};
  cpd::DevmodeWorkingRecord* Devmode = nullptr;
};

void SetPageContext(HWND window, UiContext* context);
UiContext* GetPageContext(HWND window);
void NotifyPageChanged(HWND page);
void NotifySheetChanged(HWND dialog);
INT_PTR RunModalDialog(HINSTANCE module, HWND owner, WORD dialogId, DLGPROC procedure, UiContext* context);
LONG ParseDecimalText(const WCHAR* text);
LONG GetDlgItemNumber(HWND dialog, int control);
void SetDlgItemNumber(HWND dialog, int control, LONG value);
BOOL ShowPageHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable);
void ApplyPermission(HWND window, const UiContext& context, const DWORD* helpTable);

}  // namespace cpdui::print_stub

namespace cpdui {
using print_stub::ApplyPermission;
using print_stub::GetDlgItemNumber;
using print_stub::GetPageContext;
using print_stub::NotifyPageChanged;
using print_stub::NotifySheetChanged;
using print_stub::ParseDecimalText;
using print_stub::RunModalDialog;
using print_stub::SetDlgItemNumber;
using print_stub::SetPageContext;
using print_stub::ShowPageHelp;
using print_stub::UiContext;
}  // namespace cpdui
