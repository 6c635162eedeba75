// What the Print page's modal dialogs take from the sheet: the context that
// RunModalDialog passes as their creation parameter, and the page services.
// A private stand-in until the sheet's own header is in the module.
#pragma once

#include "cpd/devmode_layout.h"
#include "win/user.h"

namespace cpdui::dialog_stub {

struct UiContext {
  cpd::DevmodeWorkingRecord* record = nullptr;  // the working record the sheet edits
  BOOL editable = TRUE;                         // 0: every control is disabled
  WCHAR printerName[260] = {};                  // caption of the message boxes
  WCHAR helpPath[260] = {};
};

void SetPageContext(HWND window, UiContext* context);
UiContext* GetPageContext(HWND window);
// Tells the sheet a modal dialog over one of its pages changed the record.
void NotifySheetChanged(HWND dialog);
// Leading blanks, an optional sign, decimal digits up to the first other
// character; 0 for a null text or no digits.
LONG ParseDecimalText(const WCHAR* text);
LONG GetDlgItemNumber(HWND dialog, int control);

// Help table: pairs of (control id, help context id) ending in (0, 0).
// WM_HELP and WM_CONTEXTMENU go to WinHelpW with the sheet's help file.
BOOL ShowControlHelp(const UiContext& context, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable);
// Disables every control the help table names.
void DisableHelpTableControls(HWND dialog, const DWORD* helpTable);

}  // namespace cpdui::dialog_stub

namespace cpdui {
using dialog_stub::DisableHelpTableControls;
using dialog_stub::GetDlgItemNumber;
using dialog_stub::GetPageContext;
using dialog_stub::NotifySheetChanged;
using dialog_stub::ParseDecimalText;
using dialog_stub::SetPageContext;
using dialog_stub::ShowControlHelp;
using dialog_stub::UiContext;
}  // namespace cpdui
