// The small services every page and dialog of the sheets uses.
#include <climits>

#include "cpd/devmode.h"
#include "cpd/spooler_printer.h"
#include "ui_sheet.h"
#include "win/format.h"

namespace cpdui {

// A context counts as valid only if both self pointers, one of them SelfAtEnd, give its own
// address and the size matches. A byte copy at another address fails, because its pointers still
// name the original.
BOOL IsValidUiContext(const UiContext* context) {
  return context && context->Self == context && context->Size == sizeof(UiContext) &&
         context->SelfAtEnd == context;
}

// wvsprintfW is given no buffer size, so the caller's buffer must hold the whole result.
int FormatString(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int written = wvsprintfW(buffer, format, args);
  va_end(args);
  return written;
}

// A long run of digits saturates at the 32-bit range, so it reads as a number
// outside every range the pages accept instead of wrapping into one.
LONG ParseDecimalText(LPCWSTR text) {
  if (!text) return 0;
  while (*text == u' ' || *text == u'\t') ++text;
  // One sign at most is read, and parsing stops at the first character that is not a digit: "
  // -12mm" gives -12, while text without digits gives 0.
  bool negative = false;
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  long long value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + (*text - u'0');
    // The cap is one above INT_MAX so that a negative number can still reach the lowest 32-bit
    // value. "99999999999" is capped at 2147483648 and then cut to 2147483647 below; with a minus
    // sign it becomes -2147483648.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<LONG>(value);
}

// An empty or missing field reads as 0, so a caller cannot tell it from a typed zero.
LONG GetDlgItemNumber(HWND dialog, int control) {
  WCHAR text[kSheetTextLength + 1] = {};
  GetDlgItemTextW(dialog, control, text, kSheetTextLength);
  return ParseDecimalText(text);
}

void SetDlgItemNumber(HWND dialog, int control, LONG value) {
  WCHAR text[1024] = {};
  FormatString(text, u"%ld", value);
  SetDlgItemTextW(dialog, control, text);
}

void RefreshPagePublicFields(UiContext& context) { cpd::SetPublicDevmodeFields(*context.Devmode, context.PrinterName); }

// Reports OK for the first page only, and returns FALSE if there is no such dialog page or no
// callback to report to.
BOOL SetSheetResult(UiContext& context) {
  if (context.PageCount < 1 || context.Pages[0].Kind != kDialogPageKind || !context.ComPropSheet) return FALSE;
  return context.ComPropSheet(context.ComPropSheetHandle, CPSFUNC_SET_RESULT, context.PageHandles[0], CPSUI_OK) ? TRUE
                                                                                                             : FALSE;
}

namespace {
constexpr int kOsClassWindows2000 = 103;
void SendChanged(HWND window, WPARAM page) {
  // On systems below this class the notification is skipped.
  if (cpd::GetOsVersionClass() < kOsClassWindows2000) return;
  // The sheet is the parent of the page window, and it is the sheet that handles PSM_CHANGED.
  SendMessageW(GetParent(window), PSM_CHANGED, page, 0);
}
}  // namespace

void NotifyPageChanged(HWND page) { SendChanged(page, reinterpret_cast<WPARAM>(page)); }
void NotifySheetChanged(HWND dialog) { SendChanged(dialog, 0); }

// Blocks until the dialog ends. The context reaches the procedure directly as the lParam of
// WM_INITDIALOG.
INT_PTR RunModalDialog(HINSTANCE module, HWND owner, WORD dialogId, DLGPROC procedure, UiContext* context) {
  return DialogBoxParamW(module, MAKEINTRESOURCEW(dialogId), owner, procedure, reinterpret_cast<LPARAM>(context));
}

// The window stores only the pointer, so the context must outlive it. GetPageContext yields null
// until this has run.
void SetPageContext(HWND window, UiContext* context) {
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
}
UiContext* GetPageContext(HWND window) {
  return reinterpret_cast<UiContext*>(GetWindowLongPtrW(window, DWLP_USER));
}
// A property page gets its PROPSHEETPAGEW in WM_INITDIALOG, with the context one step further in
// its lParam member. Dialogs from RunModalDialog receive the context itself and must not use this.
UiContext* PageContextOfInit(LPARAM initParam) {
  auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(initParam);
  return page ? reinterpret_cast<UiContext*>(page->lParam) : nullptr;
}

// FALSE means the message is not about help. Help messages are reported as handled even when the
// context is invalid; they just open nothing.
BOOL ShowPageHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable) {
  if (message != WM_HELP && message != WM_CONTEXTMENU) return FALSE;
  UiContext* context = GetPageContext(window);
  if (!IsValidUiContext(context)) return TRUE;
  auto data = reinterpret_cast<ULONG_PTR>(helpTable);
  if (message == WM_HELP) {
    auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    // WM_HELP names the control inside the HELPINFO, whereas WM_CONTEXTMENU passes the window in
    // wParam.
    if (info) WinHelpW(static_cast<HWND>(info->hItemHandle), context->HelpPath, HELP_WM_HELP, data);
  } else {
    WinHelpW(reinterpret_cast<HWND>(wParam), context->HelpPath, HELP_CONTEXTMENU, data);
  }
  return TRUE;
}

// The return value only says whether the notification was handled. The answer to the sheet itself
// goes through DWLP_MSGRESULT, as dialog procedures require.
BOOL HandlePageNotify(HWND page, UiContext& context, LPARAM lParam, const PageHandlers& handlers) {
  if (!lParam) return FALSE;
  switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
    case PSN_SETACTIVE:
      if (handlers.activate) handlers.activate(page, context);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case PSN_KILLACTIVE:
      if (handlers.leave) handlers.leave(page, context);
      // Comes after the leave handler so that the public DEVMODE fields are derived from the
      // values it has just stored.
      RefreshPagePublicFields(context);
      // FALSE lets the sheet leave the page; no handler can hold it back.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
      return TRUE;
    case PSN_APPLY:
      // The sheet sends PSN_KILLACTIVE to the active page before PSN_APPLY, so the settings are
      // already in the DEVMODE here.
      SetSheetResult(context);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    default:
      return FALSE;
  }
}

// Uses the help table as the list of controls to lock: {kMode, 401, 0, 0} disables kMode and stops
// at the zero id. A control without a help entry is not locked, and nothing is ever enabled here,
// so callers set their own enabling first.
void ApplyPermission(HWND window, const UiContext& context, const DWORD* helpTable) {
  if (context.Editable || !helpTable) return;
  for (const DWORD* pair = helpTable; pair[0] != 0; pair += 2)
    if (HWND control = GetDlgItem(window, static_cast<int>(pair[0]))) EnableWindow(control, FALSE);
}

}  // namespace cpdui
