// The Laminate page (template 105): the laminate mode, offered only when a
// laminator is installed (the Configuration page may change that meanwhile).
#include <iterator>

#include "cpd/option_tables.h"
#include "ui_sheet.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// The dialog resource is registered under this id, and the page registration at the end of the
// file repeats the number, so the two must change together.
constexpr WORD kLaminatePageId = 105;
enum : int { kFrame = 5100, kModeLabel = 5101, kMode = 5102 };

// Dialog templates accept these predefined ordinals in place of the class names for buttons,
// static text and combo boxes.
#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
#define CPDUI_STATIC MAKEINTRESOURCEW(0x0082)
#define CPDUI_COMBO MAKEINTRESOURCEW(0x0085)

// CBS_DROPDOWN gives the combo an edit field, so its text can differ from every row; Store has to
// cope with that. The combo's height of 60 includes the opened list.
const DLGITEMTEMPLATEW kLaminateItems[] = {
    {WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 7, 7, 405, 60, kFrame, CPDUI_BUTTON, u"Laminate"},
    {WS_CHILD | WS_VISIBLE, 0, 27, 32, 50, 8, kModeLabel, CPDUI_STATIC, u"Mode:"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 0, 80, 30, 120, 60, kMode, CPDUI_COMBO, u""},
};
const DLGTEMPLATEW kLaminatePage{WS_CHILD | WS_CAPTION | DS_SETFONT, 0, static_cast<WORD>(std::size(kLaminateItems)),
                                 0, 0, 419, 265, u"Laminate", 9, u"Arial", kLaminateItems, nullptr, nullptr};
const zrt::modules::ResourceEntry kLaminateResources[] = {
    {RT_DIALOG, kLaminatePageId, &kLaminatePage, sizeof kLaminatePage},
};
ZRT_MODULE_RESOURCES(kLaminateResources)

const DWORD kLaminateHelp[] = {kMode, 401, 0, 0};

// No row chosen (a stored mode outside the list, or typed text): the mode stays.
void Store(HWND page, UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  dm.Laminate_mode = static_cast<BYTE>(SelectedOptionListValue(page, kMode, cpd::kLaminateModeList, dm.Laminate_mode));
}

// Runs at creation and on each activation, so a laminator added or removed on another page is
// noticed here. ApplyPermission comes last because it only disables: the EnableItem calls would
// otherwise switch the combo back on for a user who may not edit.
void Show(HWND page, UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  SelectOptionListValue(page, kMode, cpd::kLaminateModeList, dm.Laminate_mode);
  EnableItem(page, kModeLabel, dm.Unit_laminate != 0);
  EnableItem(page, kMode, dm.Unit_laminate != 0);
  ApplyPermission(page, context, kLaminateHelp);
}

}  // namespace

INT_PTR CALLBACK LaminatePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LaminatePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UiContext* context = PageContextOfInit(lParam);
    SetPageContext(page, context);
    // The rows must exist before Show can select one of them.
    FillOptionList(page, kMode, cpd::kLaminateModeList);
    if (IsValidUiContext(context)) Show(page, *context);
    return TRUE;
  }
  // Asked before the context check, since the help service checks the context itself.
  if (ShowPageHelp(page, message, wParam, lParam, kLaminateHelp)) return TRUE;
  UiContext* context = GetPageContext(page);
  if (!IsValidUiContext(context)) return FALSE;
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) != kMode) return FALSE;
    // Choosing a row only marks the sheet as changed. The DEVMODE gets the mode when the page is
    // left, through Store.
    if (HIWORD(wParam) == CBN_SELCHANGE) NotifyPageChanged(page);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  return HandlePageNotify(page, *context, lParam, {Show, Store});
}

}  // namespace cpdui

CPDUI_DOCUMENT_PAGE(105, cpdui::LaminatePageProc)
