// The Setup page: its template, icons and strings, and its procedure.
#include "setup_page.h"

#include "cpd/device_tables.h"
#include "win/commctrl.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/wingdi.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// Lets the user set orientation, copies and turn-over options in the sheet's shared working
// record. The dialog template, icons and strings are built as constant data and registered with
// the module. SetupPageProc fills the controls from the record at WM_INITDIALOG; while the page is
// open, clicks and typing change only the controls and mark the sheet changed. The record is
// written when the page is left, after the copies have passed their range check, and PSN_APPLY
// then only reports the result.
constexpr WORD kPortraitIcon = 111;
constexpr WORD kLandscapeIcon = 112;
constexpr UINT kCopiesOutOfRange = 421;

#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
#define CPDUI_EDIT MAKEINTRESOURCEW(0x0081)
#define CPDUI_STATIC MAKEINTRESOURCEW(0x0082)

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
// Items without WS_TABSTOP, such as the labels and the second radio button, are skipped by the Tab
// key.
constexpr DWORD kTab = kShown | WS_TABSTOP;

// "Landscape" starts the radio group, so it comes before "Portrait".
const DLGITEMTEMPLATEW kSetupItems[] = {
    {kShown | BS_GROUPBOX, 0, 7, 7, 405, 251, kSetupGroup, CPDUI_BUTTON, u"Setup"},
    {kShown | BS_GROUPBOX, 0, 20, 22, 190, 62, kOrientationGroup, CPDUI_BUTTON, u"Orientation"},
    {kShown | SS_ICON, 0, 32, 42, 21, 20, kOrientationIcon, CPDUI_STATIC, MAKEINTRESOURCEW(kLandscapeIcon)},
    {kTab | WS_GROUP | BS_AUTORADIOBUTTON, 0, 70, 56, 120, 10, kLandscape, CPDUI_BUTTON, u"Landscape"},
    {kShown | BS_AUTORADIOBUTTON, 0, 70, 40, 120, 10, kPortrait, CPDUI_BUTTON, u"Portrait"},
    {kShown | SS_LEFT, 0, 20, 100, 70, 8, kCopiesLabel, CPDUI_STATIC, u"Number of copies:"},
    {kTab | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL, 0, 92, 98, 40, 12, kCopiesEdit, CPDUI_EDIT, u""},
    {kShown | UDS_ARROWKEYS | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT, 0, 0, 0, 10, 12, kCopiesSpin,
     UPDOWN_CLASSW, u""},
    {kShown | SS_LEFT, 0, 138, 100, 40, 8, kCopiesRange, CPDUI_STATIC, u"(1-999)"},
    {kShown | BS_GROUPBOX, 0, 20, 124, 270, 46, kTurnOverGroup, CPDUI_BUTTON, u"Settings for turns over the card"},
    {kTab | WS_GROUP | BS_AUTOCHECKBOX, 0, 32, 138, 240, 10, kTurnAfterLoading, CPDUI_BUTTON,
     u"Turns over the card after loading"},
    {WS_CHILD | WS_DISABLED | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 32, 152, 240, 10, kTurnBeforeEjection, CPDUI_BUTTON,
     u"Turns over the card before ejection"},
    {kTab | WS_GROUP | BS_PUSHBUTTON, 0, 20, 184, 60, 14, kLoadProfile, CPDUI_BUTTON, u"Load ..."},
    {kTab | BS_PUSHBUTTON, 0, 86, 184, 60, 14, kSaveProfile, CPDUI_BUTTON, u"Save ..."},
};
// The page is 419 by 265 units. The outer group box starts at 7, 7 and measures 405 by 251, so it
// ends at 412, 258 and leaves the same margin of 7 on all sides.
const DLGTEMPLATEW kSetupPage{WS_CHILD | WS_CAPTION | DS_SETFONT,
                              0,
                              static_cast<WORD>(std::size(kSetupItems)),
                              0,
                              0,
                              419,
                              265,
                              u"Setup",
                              9,
                              u"Arial",
                              kSetupItems,
                              nullptr,
                              nullptr};

// The orientation icons: a card standing or lying, with a photo and two text
// lines. 32-bit rows, bottom-up, with alpha.
struct CardIcon {
  static constexpr int kSize = 32;
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), kSize, kSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits[kSize * kSize * 4]{};
  explicit CardIcon(bool landscape) {
    // Both cards are centred in the 32 by 32 square: the portrait one is 20 by 30 with left 6 and
    // top 1, the landscape one 30 by 20 with left 1 and top 6.
    const int w = landscape ? 30 : 20, h = landscape ? 20 : 30;
    const int left = (kSize - w) / 2, top = (kSize - h) / 2;
    for (int row = 0; row < kSize; ++row)
      for (int x = 0; x < kSize; ++x) {
        // Row 0 of a bottom-up bitmap is the lowest line, so row 0 gives y 31 and row 31 gives y
        // 0.
        const int y = kSize - 1 - row;  // from the top
        const int cx = x - left, cy = y - top;
        // The bits start as zeros, so a skipped pixel keeps alpha 0.
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;  // transparent
        uint8_t r = 250, g = 250, b = 250;
        // The tests run in order and the edge wins. Inside it the photo covers 7 by 9 pixels, and
        // the text lines at cy 15 and 17 fit both cards, even the landscape one, whose lower edge
        // is at cy 19.
        if (cx == 0 || cy == 0 || cx == w - 1 || cy == h - 1) r = g = b = 40;        // edge
        else if (cx >= 3 && cx < 10 && cy >= 3 && cy < 12) r = 60, g = 110, b = 190;  // photo
        else if ((cy == 15 || cy == 17) && cx >= 3 && cx < w - 3) r = g = b = 120;    // text
        uint8_t* p = bits + (row * kSize + x) * 4;
        // A 32-bit DIB pixel is stored as blue, green, red, alpha.
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
      }
  }
};
const CardIcon kPortraitIconData(false);
const CardIcon kLandscapeIconData(true);

const zrt::modules::ResourceEntry kSetupResources[] = {
    {RT_DIALOG, kSetupPageId, &kSetupPage, sizeof kSetupPage},
    {RT_GROUP_ICON, kPortraitIcon, &kPortraitIconData, sizeof kPortraitIconData},
    {RT_GROUP_ICON, kLandscapeIcon, &kLandscapeIconData, sizeof kLandscapeIconData},
};
ZRT_MODULE_RESOURCES(kSetupResources)

const zrt::modules::StringEntry kSetupStrings[] = {
    {kCopiesOutOfRange, u"Please enter an integer between 1 and 999."},
    {651, u"Are you sure you want to load the settings?"},
    {653, u"The file you specified is invalid."},
    {654, u"The file you specified cannot be created."},
    {655, u"The data cannot be written."},
};
ZRT_MODULE_STRINGS(kSetupStrings)

// Help context ids of the controls; also the controls a sheet that may not
// change settings disables.
const DWORD kSetupHelp[] = {kPortrait,  105, kLandscape,   105, kCopiesEdit,  106, kTurnAfterLoading, 107,
                            kTurnBeforeEjection, 108, kLoadProfile, 111, kSaveProfile, 112, 0, 0};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void ShowOrientationIcon(HWND page, bool portrait) {
  // LoadIconW gives a shared icon, so neither the new icon nor the one it replaces is destroyed
  // here.
  HICON icon = LoadIconW(GetModuleInstance(), MAKEINTRESOURCEW(portrait ? kPortraitIcon : kLandscapeIcon));
  SendDlgItemMessageW(page, kOrientationIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// With the turn-over unit the boxes show the card flags; without it they are
// cleared and disabled. The box for the turn before ejection is never shown.
void ShowTurnOverBoxes(HWND page, const UiContext& context) {
  const cpd::DriverDevmode& d = context.Devmode->Devmode;
  const bool unit = d.Unit_turnover != 0;
  // Bit 0x02 of CardFlags belongs to the turn after loading and bit 0x01 to the turn before
  // ejection; LeaveSetupPage writes them back the same way.
  CheckDlgButton(page, kTurnAfterLoading, unit && (d.CardFlags & 0x02) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kTurnBeforeEjection, unit && (d.CardFlags & 0x01) ? BST_CHECKED : BST_UNCHECKED);
  for (int id : {kTurnAfterLoading, kTurnBeforeEjection})
    EnableWindow(GetDlgItem(page, id), unit && context.Editable ? TRUE : FALSE);
  // Hidden but still set above, because LeaveSetupPage reads this box too: with the unit present
  // its flag survives a visit to the page.
  ShowWindow(GetDlgItem(page, kTurnBeforeEjection), SW_HIDE);
}

void InitSetupPage(HWND page, UiContext& context) {
  // Three characters are enough for 999. The limit holds for typing only and does not stop 0 or an
  // empty field, so ReadSetupCopies checks the number again.
  SendDlgItemMessageW(page, kCopiesEdit, EM_LIMITTEXT, 3, 0);
  HWND spin = GetDlgItem(page, kCopiesSpin);
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kCopiesEdit)), 0);
  // UDM_SETRANGE takes the upper bound in the low word and the lower bound in the high word. The
  // range has to be set before ShowSetupValues, as the control forces a position into its current
  // range.
  SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(cpd::GetMaxCopies(), 1));
  SendMessageW(spin, UDM_SETBASE, 10, 0);
  ShowSetupValues(page, context);
  ApplyPermission(page, context, kSetupHelp);
  // The arrows would change the copies of a sheet that may not change them.
  if (!context.Editable) EnableWindow(spin, FALSE);
}

// Leaving the page (also before the sheet applies) stores what it shows.
bool LeaveSetupPage(HWND page, UiContext& context) {
  LONG copies = 0;
  // Checked before anything is stored, so a wrong number of copies leaves the whole record as it
  // was.
  if (!ReadSetupCopies(page, context, copies)) return false;
  cpd::DriverDevmode& d = context.Devmode->Devmode;
  d.Copies = d.JobCopies = static_cast<DWORD>(copies);
  // 1 is portrait and 2 landscape. The job fields take the same values as the general ones, here
  // and for the copies above.
  d.Orientation = d.JobOrientation = Checked(page, kPortrait) ? 1 : 2;
  // The upper four bits are kept and the lower four rebuilt from the two boxes. With CardFlags
  // 0x13, clearing the box for the turn after loading gives 0x10 | 0x01 = 0x11.
  d.CardFlags = static_cast<BYTE>((d.CardFlags & 0xF0) | (Checked(page, kTurnAfterLoading) ? 0x02 : 0) |
                                  (Checked(page, kTurnBeforeEjection) ? 0x01 : 0));
  RefreshPagePublicFields(context);
  return true;
}

INT_PTR OnNotify(HWND page, UiContext& context, const NMHDR& header) {
  switch (header.code) {
    case PSN_SETACTIVE:
      // The pages edit one record, so the turn-over unit may have changed since this page was last
      // shown.
      ShowTurnOverBoxes(page, context);
      break;
    case PSN_KILLACTIVE: {
      const bool left = LeaveSetupPage(page, context);
      // TRUE as the message result keeps the sheet on this page. The dialog procedure must return
      // TRUE as well, or the stored result would not be used.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, left ? FALSE : TRUE);
      return left ? FALSE : TRUE;
    }
    case PSN_APPLY:
      // Nothing is stored here: the sheet sends PSN_KILLACTIVE to the active page first, and that
      // has already filled the record.
      SetSheetResult(context);
      break;
    case PSN_RESET:
      break;
    default:
      return TRUE;
  }
  return FALSE;
}

void OnCommand(HWND page, UiContext& context, int id, int code) {
  switch (id) {
    case kPortrait:
    case kLandscape:
      if (code != BN_CLICKED) return;
      // The auto radio buttons switch themselves; only the icon has to follow.
      ShowOrientationIcon(page, id == kPortrait);
      break;
    case kCopiesEdit:
      // The arrows end up here too, since UDS_SETBUDDYINT makes the spin control write its
      // position into the edit.
      if (code != EN_CHANGE) return;
      break;
    case kTurnAfterLoading:
    case kTurnBeforeEjection:
      if (code != BN_CLICKED) return;
      break;
    case kLoadProfile:
      if (code != BN_CLICKED) return;
      LoadProfileFile(page, context);
      break;
    case kSaveProfile:
      if (code != BN_CLICKED) return;
      SaveProfileFile(page, context);
      break;
    default:
      return;
  }
  // Reached only by the cases that end in break; other controls and notification codes have
  // returned above.
  NotifyPageChanged(page);
}

}  // namespace

bool ReadSetupCopies(HWND page, const UiContext& context, LONG& copies) {
  // The caller's variable gets the number even when it is refused, so it may be used only after
  // true.
  copies = GetDlgItemNumber(page, kCopiesEdit);
  if (copies >= 1 && copies <= cpd::GetMaxCopies()) return true;
  ShowSetupMessage(page, context, kCopiesOutOfRange, MB_ICONERROR);
  SetFocus(GetDlgItem(page, kCopiesEdit));
  return false;
}

ProfilePageValues ReadSetupControls(HWND page, LONG copies) {
  // The copies come from the caller, who can check them with ReadSetupCopies first; this function
  // does no range check.
  return {Checked(page, kPortrait) ? 1u : 2u, copies, Checked(page, kTurnAfterLoading)};
}

void ShowSetupValues(HWND page, const UiContext& context) {
  const cpd::DriverDevmode& d = context.Devmode->Devmode;
  // A value other than 1 is shown as landscape, and leaving the page then stores it as 2.
  const bool portrait = d.Orientation == 1;
  CheckRadioButton(page, kPortrait, kLandscape, portrait ? kPortrait : kLandscape);
  ShowOrientationIcon(page, portrait);
  // Setting the position also fills the copies edit through the buddy link, which raises
  // EN_CHANGE.
  SendDlgItemMessageW(page, kCopiesSpin, UDM_SETPOS, 0, MAKELPARAM(d.Copies, 0));
  ShowTurnOverBoxes(page, context);
}

int ShowSetupMessage(HWND page, const UiContext& context, UINT stringId, UINT type) {
  WCHAR text[256] = {};
  // The buffer takes 255 characters and the terminator; a longer string would be cut.
  LoadStringW(GetModuleInstance(), stringId, text, 256);
  return MessageBoxW(page, text, context.PrinterName, type | MB_SETFOREGROUND);
}

INT_PTR CALLBACK SetupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UiContext* context = PageContextOfInit(lParam);
    if (IsValidUiContext(context)) InitSetupPage(page, *context);
    // Kept last: the changes the set-up itself makes do not mark the sheet changed.
    SetPageContext(page, context);
    return TRUE;
  }
  UiContext* context = GetPageContext(page);
  // Messages that arrive while WM_INITDIALOG is still at work also end here, because the context
  // is attached only at its end.
  if (!IsValidUiContext(context)) return FALSE;
  switch (message) {
    case WM_NOTIFY:
      return OnNotify(page, *context, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
      OnCommand(page, *context, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      return ShowPageHelp(page, message, wParam, lParam, kSetupHelp);
    default:
      return FALSE;
  }
}

}  // namespace cpdui

CPDUI_DOCUMENT_PAGE(cpdui::kSetupPageId, cpdui::SetupPageProc)
