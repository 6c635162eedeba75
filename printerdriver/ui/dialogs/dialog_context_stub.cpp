// The stand-in page services of dialog_context.h.
#include "dialog_context.h"

#include "win/dialogs.h"
#include "win/help.h"
#include "win/commctrl.h"

namespace cpdui::dialog_stub {

// The window keeps only the pointer, so the context must outlive the dialog. DWLP_USER is a slot
// of dialog windows, so other windows cannot be passed here.
void SetPageContext(HWND window, UiContext* context) {
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
}

UiContext* GetPageContext(HWND window) { return reinterpret_cast<UiContext*>(GetWindowLongPtrW(window, DWLP_USER)); }

void NotifySheetChanged(HWND dialog) {
  if (HWND parent = GetParent(dialog)) SendMessageW(parent, PSM_CHANGED, 0, 0);
}

LONG ParseDecimalText(const WCHAR* text) {
  if (!text) return 0;
  while (*text == u' ' || *text == u'\t') ++text;
  bool negative = false;
  // The comparison also steps past the sign, so the digit loop starts on the first digit.
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  unsigned long value = 0;
  // Unsigned arithmetic lets an overlong run of digits wrap instead of overflowing a signed type;
  // "-12" gathers 12 and the subtraction from 0 gives -12 after the cast.
  for (; *text >= u'0' && *text <= u'9'; ++text) value = value * 10 + static_cast<unsigned long>(*text - u'0');
  return static_cast<LONG>(negative ? 0ul - value : value);
}

LONG GetDlgItemNumber(HWND dialog, int control) {
  // Zeroed, so a failed read parses as 0.
  WCHAR text[261] = {};
  GetDlgItemTextW(dialog, control, text, 261);
  return ParseDecimalText(text);
}

BOOL ShowControlHelp(const UiContext& context, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable) {
  const auto table = reinterpret_cast<ULONG_PTR>(helpTable);
  if (message == WM_HELP) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    WinHelpW(static_cast<HWND>(info->hItemHandle), context.helpPath, HELP_WM_HELP, table);
  } else {
    // Any message but WM_HELP lands here, and wParam is then taken as the window that was clicked.
    WinHelpW(reinterpret_cast<HWND>(wParam), context.helpPath, HELP_CONTEXTMENU, table);
  }
  return TRUE;
}

void DisableHelpTableControls(HWND dialog, const DWORD* helpTable) {
  for (; helpTable[0] != 0; helpTable += 2) EnableWindow(GetDlgItem(dialog, static_cast<int>(helpTable[0])), FALSE);
}

}  // namespace cpdui::dialog_stub
