// The "Dither" dialog: one image-adjustment level from dark (10) to light
// (30), shown as -10 to 10 around the neutral 20.
#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

constexpr int kBar = 4401, kValue = 4402, kDefault = 3001;
constexpr LONG kDark = 10, kNeutral = 20, kLight = 30;

// Pairs of control id and help id, ended by a pair of zeros.
const DWORD kHelpTable[] = {4401, 1401, 3001, 1402, 0, 0};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const DLGITEMTEMPLATEW kItems[] = {
    {kChild | BS_GROUPBOX, 0, 7, 4, 185, 76, 4400, CPDUI_BUTTON, u"Image adjustment"},
    {kChild | SS_LEFT, 0, 14, 26, 22, 8, 3011, CPDUI_STATIC, u"Dark"},
    {kChild | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, 0, 38, 20, 126, 20, kBar, TRACKBAR_CLASSW, u""},
    {kChild | SS_LEFT, 0, 166, 26, 22, 8, 3012, CPDUI_STATIC, u"Light"},
    {kChild | WS_BORDER | ES_CENTER | ES_READONLY, 0, 86, 50, 28, 12, kValue, CPDUI_EDIT, u""},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 90, 50, 14, kDefault, CPDUI_BUTTON, u"Default"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 88, 90, 50, 14, IDOK, CPDUI_BUTTON, u"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 142, 90, 50, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel"},
};
const DLGTEMPLATEW kTemplate = ModalDialogTemplate(kItems, 199, 112, u"Dither");
const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kDitherDialogTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

void show_level(HWND dialog, LONG level) { SetDlgItemTextW(dialog, kValue, DecimalText(level - kNeutral).c_str()); }

void load(HWND dialog, const UiContext& context) {
  // The first entry speaks for the whole array, since store() writes one level to all of them. A
  // level of 25 is shown as 5.
  const LONG level = LONG(context.Devmode->Devmode.Dither_adjust[0]);
  show_level(dialog, level);
  SendDlgItemMessageW(dialog, kBar, TBM_SETRANGE, FALSE, MAKELPARAM(kDark, kLight));
  SendDlgItemMessageW(dialog, kBar, TBM_SETTICFREQ, 1, 0);
  SendDlgItemMessageW(dialog, kBar, TBM_SETLINESIZE, 0, 1);
  SendDlgItemMessageW(dialog, kBar, TBM_SETPAGESIZE, 0, 5);
  // Set after the range, because a trackbar holds its position within the range in force; the
  // thumb therefore stands between 10 and 30.
  SendDlgItemMessageW(dialog, kBar, TBM_SETPOS, TRUE, level);
}

void store(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  // Read from the bar and not from the text field, which shows the level less 20. The bar's range
  // keeps the result within 10 to 30.
  const auto level = DWORD(SendDlgItemMessageW(dialog, kBar, TBM_GETPOS, 0, 0));
  // Each OK writes all three arrays, so values left in the reserved ones do not survive it.
  for (DWORD& reserved : dm.DitherReserved1) reserved = 0;
  for (DWORD& adjust : dm.Dither_adjust) adjust = level;
  for (DWORD& reserved : dm.DitherReserved2) reserved = 0;
}

}  // namespace

INT_PTR CALLBACK DitherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{load, store, kHelpTable};
  // Must come first: it takes OK, Cancel, help and the opening, and `result` may be used only when
  // it returns true.
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kBar)) {
    // The bar is asked for its position because the scroll message carries one only for thumb
    // movements, not for arrow keys or page steps.
    show_level(dialog, LONG(SendDlgItemMessageW(dialog, kBar, TBM_GETPOS, 0, 0)));
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kDefault) {
    // Setting the position by message sends no WM_HSCROLL, so the text is set here as well. The
    // record changes only on OK, so Cancel still drops the default.
    SetDlgItemTextW(dialog, kValue, u"0");
    SendDlgItemMessageW(dialog, kBar, TBM_SETPOS, TRUE, kNeutral);
    return TRUE;
  }
  return FALSE;
}

}  // namespace cpdui
