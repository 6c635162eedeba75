// The demo dialog: its template, menu, bitmap and icon, and its procedure.
#include "demo_dialog.h"

#include <mutex>
#include <string>

#include "win/wingdi.h"
#include "win/resources.h"
#include "win/winver.h"
#include "zrt/module.h"
#include "zrt/ui_resources.h"

namespace demo {
namespace {

// The standard classes have reserved ordinals. MAKEINTRESOURCEW carries the number in a string
// pointer, so the template's class field can hold either a name or an ordinal. Such a pointer must
// not be read as text.
#define BUTTON MAKEINTRESOURCEW(0x0080)
#define EDIT MAKEINTRESOURCEW(0x0081)
#define STATIC MAKEINTRESOURCEW(0x0082)
#define LISTBOX MAKEINTRESOURCEW(0x0083)
#define SCROLLBAR MAKEINTRESOURCEW(0x0084)
#define COMBOBOX MAKEINTRESOURCEW(0x0085)

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order here is the tab order and also decides the groups. A WS_GROUP control starts a group
// that runs to the next one, so Red to Blue and Small to Large exclude each other separately, and
// the one on kColour ends the second group. A label's & key moves to the control after it, which
// is why "&Name:" stands right before its edit. Labels with id 0xFFFF are never looked up.
const DLGITEMTEMPLATEW kDialogItems[] = {
    {kChild | SS_LEFT, 0, 7, 7, 60, 8, kLabel, STATIC, u"&Name:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 70, 5, 100, 12, kName, EDIT, u""},
    {kChild | SS_LEFT, 0, 7, 23, 60, 8, 0xFFFF, STATIC, u"Count:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 70, 21, 40, 12, kCount, EDIT, u"1"},
    {kChild | SS_LEFT, 0, 7, 39, 60, 8, 0xFFFF, STATIC, u"PIN:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 0, 70, 37, 40, 12, kPin, EDIT, u""},
    {kChild | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 0, 70, 53, 100, 30, kNotes, EDIT, u""},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 90, 80, 10, kAgree, BUTTON, u"I &agree"},
    {kChild | WS_TABSTOP | BS_AUTO3STATE, 0, 90, 90, 80, 10, kTristate, BUTTON, u"Three states"},
    {kChild | BS_GROUPBOX, 0, 7, 104, 163, 44, kGroup, BUTTON, u"Colour"},
    {kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 14, 116, 45, 10, kRed, BUTTON, u"Red"},
    {kChild | BS_AUTORADIOBUTTON, 0, 64, 116, 45, 10, kGreen, BUTTON, u"Green"},
    {kChild | BS_AUTORADIOBUTTON, 0, 114, 116, 45, 10, kBlue, BUTTON, u"Blue"},
    {kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 14, 132, 45, 10, kSmall, BUTTON, u"Small"},
    {kChild | BS_AUTORADIOBUTTON, 0, 64, 132, 45, 10, kLarge, BUTTON, u"Large"},
    {kChild | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 180, 5, 80, 60, kColour, COMBOBOX, u""},
    {kChild | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL, 0, 180, 21, 80, 60, kCity, COMBOBOX, u""},
    {kChild | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | WS_VSCROLL, 0, 180, 37, 80, 46, kItems, LISTBOX, u""},
    {kChild | WS_TABSTOP | SBS_HORZ, 0, 180, 90, 80, 10, kLevel, SCROLLBAR, u""},
    {kChild | SS_ICON, 0, 180, 106, 20, 20, kPicture, STATIC, MAKEINTRESOURCEW(kIcon)},
    {kChild | SS_BITMAP, 0, 205, 106, 20, 20, kLogo, STATIC, MAKEINTRESOURCEW(kBitmap)},
    {kChild | WS_TABSTOP | BS_OWNERDRAW, 0, 230, 106, 30, 20, kSwatch, BUTTON, u"Swatch"},
    {kChild | SS_CENTER | SS_NOTIFY, 0, 7, 154, 163, 8, kStatus, STATIC, u"Ready"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 168, 50, 14, kAsk, BUTTON, u"As&k"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 60, 168, 50, 14, kPopup, BUTTON, u"&Menu"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, 0, 113, 168, 50, 14, kDisabled, BUTTON, u"Disabled"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 156, 186, 50, 14, IDOK, BUTTON, u"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 210, 186, 50, 14, IDCANCEL, BUTTON, u"Cancel"},
};

// The item count comes from the array, so a new control needs no change here. Position and size
// are in dialog units, which depend on the font named below.
const DLGTEMPLATEW kTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE,
                             WS_EX_CONTEXTHELP,
                             static_cast<WORD>(std::size(kDialogItems)),
                             0,
                             0,
                             268,
                             206,
                             u"Toolkit Demo",
                             8,
                             u"MS Shell Dlg",
                             kDialogItems,
                             nullptr,
                             nullptr};

// The list is flat and MF_END closes a level. The File entry is the last one at the top, and the
// entries after it belong to its popup up to the grayed one, which ends that level. A new last
// entry must take MF_END over.
const MENUITEMTEMPLATEW kMenuItems[] = {
    {MF_POPUP | MF_END, 0, u"&File"},
    {0, kMenuOpen, u"&Open"},
    {0, kMenuSave, u"&Save"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_GRAYED | MF_END, kMenuGrayed, u"&Grayed"},
};

// A 16 x 16 24-bit DIB: blue.
struct Bitmap {
  // The pixels must follow the header directly, as in a packed DIB. A row takes 16 * 3 = 48 bytes,
  // already a multiple of four, so no padding is needed; another width could need it.
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 16, 16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits[16 * 16 * 3];
  Bitmap() {
    // The bytes of a DIB pixel run blue, green, red, so 255 in the first one gives blue.
    for (int i = 0; i < 16 * 16; ++i) bits[i * 3] = 255, bits[i * 3 + 1] = 0, bits[i * 3 + 2] = 0;
  }
};
const Bitmap kBitmapData;

// A 16 x 16 32-bit DIB with alpha: green.
struct Icon {
  // The height is the picture's own 16 rows, with no mask after them: transparency is carried by
  // the fourth byte of each pixel.
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 16, 16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits[16 * 16 * 4];
  Icon() {
    // Blue, green, red, alpha. 255 in the last byte makes the pixel opaque.
    for (int i = 0; i < 16 * 16; ++i) bits[i * 4] = 0, bits[i * 4 + 1] = 200, bits[i * 4 + 2] = 0, bits[i * 4 + 3] = 255;
  }
};
const Icon kIconData;

const zrt::ui::VersionString kVersionStrings[] = {{u"FileVersion", u"1.2.3.4"}, {u"ProductName", u"Toolkit Demo"}};
// The file and product versions are packed two 16-bit parts to a number: 0x00010002 and 0x00030004
// are 1.2.3.4. The FileVersion string repeats that value, so change them together.
const zrt::ui::VersionResource kVersion{
    {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 0x00010002, 0x00030004, 0x00010002, 0x00030004, 0x3F, 0, VOS_NT_WINDOWS32,
     VFT_APP, 0, 0, 0},
    0x0409,
    1200,
    kVersionStrings,
    std::size(kVersionStrings)};

// The entries hold addresses, so the data must have static storage. The dialog's size covers the
// DLGTEMPLATEW alone, and its items are reached through the pointer inside it.
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kDialog, &kTemplate, sizeof kTemplate},
    {RT_MENU, kMenu, kMenuItems, sizeof kMenuItems},
    {RT_BITMAP, kBitmap, &kBitmapData, sizeof kBitmapData},
    {RT_GROUP_ICON, kIcon, &kIconData, sizeof kIconData},
    {RT_VERSION, 1, &kVersion, sizeof kVersion},
};
ZRT_MODULE_RESOURCES(kResources)

std::mutex notes_lock;

// Pairs of control id and help topic, ended by a pair of zeros. WinHelpW looks up the control in
// question here: kName leads to topic 1001.
const DWORD kHelpIds[] = {kName, 1001, kAgree, 1002, 0, 0};

void status(HWND dlg, const std::u16string& s) { SetDlgItemTextW(dlg, kStatus, s.c_str()); }

// Text beyond 255 characters is cut, as the buffer also holds the terminating null.
std::u16string text_of(HWND dlg, int id) {
  WCHAR buf[256];
  GetDlgItemTextW(dlg, id, buf, 256);
  return buf;
}

}  // namespace

// Created at the first call and shared by all callers. Nothing here empties it, so a test that
// wants just the codes of its next step clears it first.
std::vector<Note>& notes() {
  static std::vector<Note> n;
  return n;
}

HINSTANCE instance() { return zrt::modules::instance_of(&kTemplate); }

// TRUE means the message was dealt with; FALSE leaves it to the dialog manager's own handling.
INT_PTR CALLBACK dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      for (const char16_t* c : {u"Red", u"Green", u"Blue"})
        SendDlgItemMessageW(dlg, kColour, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
      for (const char16_t* c : {u"Oslo", u"Berlin", u"Madrid"}) {
        // The combo sorts, so the index must come from CB_ADDSTRING and not from the loop. Oslo
        // gets 0, then Berlin gets 0 and pushes Oslo to 1, then Madrid gets 1. Setting the data at
        // once ties it to the item, which takes it along when later ones are inserted.
        auto i = SendDlgItemMessageW(dlg, kCity, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
        SendDlgItemMessageW(dlg, kCity, CB_SETITEMDATA, static_cast<WPARAM>(i), 1000 + (c[0] & 0xFF));
      }
      for (int i = 0; i < 6; ++i) {
        std::u16string item = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        auto at = SendDlgItemMessageW(dlg, kItems, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        // The items "Item A" to "Item F" carry 10 to 60.
        SendDlgItemMessageW(dlg, kItems, LB_SETITEMDATA, static_cast<WPARAM>(at), 10 * (i + 1));
      }
      SendDlgItemMessageW(dlg, kColour, CB_SETCURSEL, 0, 0);
      SendDlgItemMessageW(dlg, kName, EM_LIMITTEXT, 12, 0);
      // Range 0 to 100, page 10, position 20. The page takes up part of the range, so the thumb
      // can reach 91 at most.
      SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS | SIF_PAGE, 0, 100, 10, 20, 0};
      SetScrollInfo(GetDlgItem(dlg, kLevel), SB_CTL, &si, TRUE);
      // CheckRadioButton clears the ids between the first and the last before it checks one, so
      // the ids of a group must stay consecutive.
      CheckRadioButton(dlg, kRed, kBlue, kRed);
      CheckRadioButton(dlg, kSmall, kLarge, kLarge);
      // Once set, the menu belongs to the window and is destroyed with it.
      SetMenu(dlg, LoadMenuW(instance(), MAKEINTRESOURCEW(kMenu)));
      SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconW(instance(), MAKEINTRESOURCEW(kIcon))));
      // TRUE lets the dialog manager give the focus to the first control with a tab stop, the name
      // field.
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      {
        // The lock covers the append and nothing more. The message box and the popup menu below
        // run message loops of their own, which can bring another WM_COMMAND into this procedure
        // on the same thread; with the lock still held, that call would block for good.
        std::lock_guard g(notes_lock);
        notes().push_back({id, code});
      }
      switch (id) {
        case kName:
          if (code == EN_CHANGE) status(dlg, u"Name: " + text_of(dlg, kName));
          return TRUE;
        case kAsk:
          if (code == BN_CLICKED) {
            int answer = MessageBoxW(dlg, u"Save the changes?", u"Toolkit Demo", MB_YESNOCANCEL | MB_ICONQUESTION);
            // The answers are single digits: Cancel is 2, Yes is 6 and No is 7, so Yes shows
            // "Answer 6".
            status(dlg, u"Answer " + std::u16string(1, static_cast<char16_t>(u'0' + answer)));
          }
          return TRUE;
        case kPopup:
          if (code == BN_CLICKED) {
            // The popup is the File menu of the menu bar. GetWindowRect gives screen coordinates,
            // which TrackPopupMenu expects, so the menu opens right under the button.
            HMENU popup = GetSubMenu(GetMenu(dlg), 0);
            RECT r;
            GetWindowRect(GetDlgItem(dlg, kPopup), &r);
            // With TPM_RETURNCMD the chosen id is returned and no WM_COMMAND is sent, so the Open
            // and Save cases below do not run for this menu.
            auto chosen = TrackPopupMenu(popup, TPM_RETURNCMD, r.left, r.bottom, 0, dlg, nullptr);
            // The last digit tells the choice: 301 shows "Menu 1" and 302 "Menu 2". A dismissed
            // menu returns 0 and shows "Menu 0".
            status(dlg, u"Menu " + std::u16string(1, static_cast<char16_t>(u'0' + chosen % 10)));
          }
          return TRUE;
        case kMenuOpen:
        case kMenuSave: status(dlg, id == kMenuOpen ? u"Open" : u"Save"); return TRUE;
        case kColour:
          if (code == CBN_SELCHANGE) status(dlg, u"Colour " + text_of(dlg, kColour));
          return TRUE;
        case kItems:
          if (code == LBN_DBLCLK) status(dlg, u"Opened item");
          return TRUE;
        // The button is created disabled, so this text in the status line means that a click got
        // through to it all the same.
        case kDisabled: status(dlg, u"Disabled clicked"); return TRUE;
        case IDOK:
        case IDCANCEL:
          // Enter and Escape also arrive as these ids, with a code of 0, which equals BN_CLICKED.
          // The id becomes the dialog's result.
          if (code == BN_CLICKED) EndDialog(dlg, id);
          return TRUE;
      }
      return FALSE;
    }
    case WM_HSCROLL:
      // lp is the bar that sent the message. Just the final thumb position is taken up, so line
      // and page steps leave the thumb where it is.
      if (reinterpret_cast<HWND>(lp) == GetDlgItem(dlg, kLevel) && LOWORD(wp) == SB_THUMBPOSITION)
        SetScrollPos(reinterpret_cast<HWND>(lp), SB_CTL, HIWORD(wp), TRUE);
      return TRUE;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (di->CtlID != kSwatch) return FALSE;
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(di->hDC, &di->rcItem, red);
      // A new brush is made for each drawing, so it has to be released here or the program loses
      // one GDI object each time.
      DeleteObject(red);
      return TRUE;
    }
    case WM_HELP: {
      auto* hi = reinterpret_cast<const HELPINFO*>(lp);
      // hItemHandle is the control that help was asked for; its id is looked up in kHelpIds.
      WinHelpW(static_cast<HWND>(hi->hItemHandle), u"demo.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return TRUE;
    }
    case WM_CONTEXTMENU:
      WinHelpW(reinterpret_cast<HWND>(wp), u"demo.hlp", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kHelpIds));
      return TRUE;
    // Gives the same result as Cancel but ends the dialog directly, so no IDCANCEL entry reaches
    // notes().
    case WM_CLOSE: EndDialog(dlg, IDCANCEL); return TRUE;
  }
  return FALSE;
}

}  // namespace demo
