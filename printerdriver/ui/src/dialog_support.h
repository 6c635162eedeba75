// What the Print page and its dialogs share: control sets and texts.
#pragma once

#include <initializer_list>
#include <string>

#include "ui_sheet.h"
#include "win/user.h"

namespace cpdui {

void EnableControls(HWND dialog, std::initializer_list<int> ids, bool enable);
inline bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
inline void SetCheck(HWND dialog, int id, bool checked) {
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}
std::u16string DecimalText(long value);

// What each modal dialog of the page does alike: WM_INITDIALOG keeps the
// context (the init parameter) and loads the controls from its record; OK
// stores them, tells the sheet and closes; Cancel closes; WM_HELP and
// WM_CONTEXTMENU show the help of the table (also the read-only set).
struct DialogParts {
  void (*load)(HWND dialog, const UiContext& context);
  void (*store)(HWND dialog, const UiContext& context);
  const DWORD* helpTable;
  // Checks the controls before OK stores them; false keeps the dialog open
  // (it has said why). None: OK always stores.
  bool (*accept)(HWND dialog, const UiContext& context) = nullptr;
};
// True when the message was one of those; `result` is then the answer.
bool HandleDialogBasics(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const DialogParts& parts,
                        INT_PTR& result);
// The dialog's context when it has a record to edit, else null.
const UiContext* DialogContext(HWND dialog);

// The module whose resources hold the templates of this folder.
HINSTANCE PagesInstance();

}  // namespace cpdui
