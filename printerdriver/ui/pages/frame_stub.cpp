/*
 * Gives dialog windows access to a shared UiContext and passes their changes and help requests on.
 * SetPageContext stores the pointer in the window's DWLP_USER slot and ShowPageHelp reads it back
 * through GetPageContext, so the context must outlive the window. RunModalDialog hands the same
 * pointer to a dialog as the lParam of WM_INITDIALOG, where the dialog procedure has to pick it up
 * itself. The number helpers turn control text into a LONG and back.
 */
#include "frame_stub.h"

#include <string>

#include "win/commctrl.h"
#include "win/help.h"

namespace cpdui::print_stub {

void SetPageContext(HWND window, UiContext* context) {
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
}
UiContext* GetPageContext(HWND window) { return reinterpret_cast<UiContext*>(GetWindowLongPtrW(window, DWLP_USER)); }
// The sheet is told which page changed by its handle.
void NotifyPageChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }
void NotifySheetChanged(HWND dialog) { SendMessageW(GetParent(dialog), PSM_CHANGED, 0, 0); }
INT_PTR RunModalDialog(HINSTANCE module, HWND owner, WORD dialogId, DLGPROC procedure, UiContext* context) {
  return DialogBoxParamW(module, MAKEINTRESOURCEW(dialogId), owner, procedure, reinterpret_cast<LPARAM>(context));
}
LONG ParseDecimalText(const WCHAR* text) {
  if (!text) return 0;
  while (*text == u' ') ++text;
  bool negative = *text == u'-';
  if (*text == u'+' || *text == u'-') ++text;
  LONG value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) value = value * 10 + (*text - u'0');
  return negative ? -value : value;
}
LONG GetDlgItemNumber(HWND dialog, int control) {
  WCHAR text[261] = {};
  GetDlgItemTextW(dialog, control, text, 261);
  return ParseDecimalText(text);
}
void SetDlgItemNumber(HWND dialog, int control, LONG value) {
  std::string digits = std::to_string(value);
  // Decimal digits and the minus sign are plain ASCII, so widening each char gives the right
  // UTF-16 text.
  SetDlgItemTextW(dialog, control, std::u16string(digits.begin(), digits.end()).c_str());
}
BOOL ShowPageHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable) {
  const UiContext* context = GetPageContext(window);
  // The window may have no context stored yet, so null is allowed for.
  const WCHAR* file = context ? context->HelpPath : u"";
  auto data = reinterpret_cast<ULONG_PTR>(helpTable);
  if (message == WM_HELP) {
    if (auto* info = reinterpret_cast<const HELPINFO*>(lParam))
      WinHelpW(static_cast<HWND>(info->hItemHandle), file, HELP_WM_HELP, data);
    return TRUE;
  }
  if (message == WM_CONTEXTMENU) {
    WinHelpW(reinterpret_cast<HWND>(wParam), file, HELP_CONTEXTMENU, data);
    return TRUE;
  }
  // Tells the dialog procedure that the message was not a help request.
  return FALSE;
}
// Only disables, never enables: any code that enables controls has to run before it, or it would
// undo the lock. The table is read in pairs up to a control id of 0.
void ApplyPermission(HWND window, const UiContext& context, const DWORD* helpTable) {
  if (context.Editable) return;
  for (const DWORD* entry = helpTable; entry[0] != 0; entry += 2) EnableWindow(GetDlgItem(window, int(entry[0])), FALSE);
}

}  // namespace cpdui::print_stub
