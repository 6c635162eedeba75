/*
 * Runs the common life of a modal dialog around the caller's DialogParts: load on opening, then
 * accept, store and the sheet's notice on OK. The context given at WM_INITDIALOG is kept with the
 * window, and DialogContext fetches it again for later messages.
 */
#include "dialog_support.h"

#include "zrt/module.h"

namespace cpdui {

void EnableControls(HWND dialog, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

std::u16string DecimalText(long value) {
  // Digits and the minus sign are ASCII, so widening char by char is exact.
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

bool HandleDialogBasics(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const DialogParts& parts,
                        INT_PTR& result) {
  result = TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      auto* context = reinterpret_cast<UiContext*>(lParam);
      SetPageContext(dialog, context);
      if (IsValidUiContext(context) && context->Devmode) {
        parts.load(dialog, *context);
        // Comes after the load, which may itself enable controls.
        ApplyPermission(dialog, *context, parts.helpTable);
      }
      return true;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        if (const UiContext* context = DialogContext(dialog)) {
          // Handled, yet without EndDialog: the dialog stays open and the record is untouched.
          if (parts.accept && !parts.accept(dialog, *context)) return true;
          parts.store(dialog, *context);
          NotifySheetChanged(dialog);
        }
        EndDialog(dialog, IDOK);
        return true;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return true;
      }
      return false;
    case WM_HELP:
    case WM_CONTEXTMENU:
      result = ShowPageHelp(dialog, message, wParam, lParam, parts.helpTable);
      return true;
    default:
      return false;
  }
}

const UiContext* DialogContext(HWND dialog) {
  const UiContext* context = GetPageContext(dialog);
  return IsValidUiContext(context) && context->Devmode ? context : nullptr;
}

namespace {
const int kAnchor = 0;
}
// The anchor's address lies inside this module, which is how the module is found.
HINSTANCE PagesInstance() { return zrt::modules::instance_of(&kAnchor); }

}  // namespace cpdui
