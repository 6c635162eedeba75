// The demo's wizard: a track bar and an up-down with its buddy, an IP address
// control and a list view with check boxes, a progress bar and an extended
// combo box, on three pages that uictl drives to Finish. And a plain property
// sheet whose buttons open the common dialogs, with a tray icon.
#include "demo_sheets.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/objbase.h"
#include "win/shellapi.h"
#include "win/resources.h"
#include "zrt/module.h"
#include "zrt/text.h"

namespace demo {
namespace {

// These must stay consecutive and in page order, because run_pages adds a page's place to the
// first id.
enum : int { kRibbonPage = 600, kNetworkPage = 601, kDonePage = 602 };
enum : int { kDensity = 610, kCopies = 611, kCopiesSpin = 612, kAddress = 620, kOptions = 621, kProgress = 630, kRibbon = 631 };

// Includes the tab stop. Labels, the up-down and the progress bar spell out their styles without
// it, so the Tab key passes them by.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// A page is a child window of the sheet. The caption style is there for the template's title,
// which the sheet shows as the name of the page.
constexpr DWORD kPage = WS_CHILD | WS_CAPTION | DS_SETFONT;

// UDS_AUTOBUDDY takes the control just before the up-down as its buddy, so kCopies must stay
// directly ahead of kCopiesSpin. The up-down then places itself at the right edge of that field,
// which is why its own position is 0, 0.
const DLGITEMTEMPLATEW kRibbonItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 60, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Density:"},
    {kChild | TBS_AUTOTICKS, 0, 70, 5, 120, 16, kDensity, TRACKBAR_CLASSW, u""},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 30, 60, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Copies:"},
    {kChild | WS_BORDER | ES_NUMBER, 0, 70, 28, 40, 12, kCopies, MAKEINTRESOURCEW(0x0081), u""},
    {WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 10, 12,
     kCopiesSpin, UPDOWN_CLASSW, u""},
};
// The common controls have no ordinals, so they are named by class string, while the label uses
// the static control's ordinal.
const DLGITEMTEMPLATEW kNetworkItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 60, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Address:"},
    {kChild, 0, 70, 5, 100, 12, kAddress, WC_IPADDRESSW, u""},
    {kChild | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 24, 190, 70, kOptions, WC_LISTVIEWW, u""},
};
const DLGITEMTEMPLATEW kDoneItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 190, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Ready to print."},
    {WS_CHILD | WS_VISIBLE, 0, 7, 22, 190, 10, kProgress, PROGRESS_CLASSW, u""},
    {kChild | CBS_DROPDOWNLIST, 0, 7, 40, 120, 60, kRibbon, WC_COMBOBOXEXW, u""},
};
// In the order of the page ids: the resource table below pairs each id with a place in this array.
const DLGTEMPLATEW kPages[] = {
    {kPage, 0, static_cast<WORD>(std::size(kRibbonItems)), 0, 0, 210, 100, u"Ribbon", 8, u"MS Shell Dlg", kRibbonItems,
     nullptr, nullptr},
    {kPage, 0, static_cast<WORD>(std::size(kNetworkItems)), 0, 0, 210, 100, u"Network", 8, u"MS Shell Dlg",
     kNetworkItems, nullptr, nullptr},
    {kPage, 0, static_cast<WORD>(std::size(kDoneItems)), 0, 0, 210, 100, u"Done", 8, u"MS Shell Dlg", kDoneItems,
     nullptr, nullptr},
};
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kRibbonPage, &kPages[0], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kNetworkPage, &kPages[1], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kDonePage, &kPages[2], sizeof(DLGTEMPLATEW)},
};
ZRT_MODULE_RESOURCES(kResources)
HINSTANCE instance() { return zrt::modules::instance_of(&kPages); }

// A modal sheet of pages made from consecutive templates; lParam is the page's place.
INT_PTR run_pages(const char16_t* caption, DWORD flags, int first_template, std::initializer_list<DLGPROC> procs) {
  // The elements start zeroed, so fields not set below mean "none". The header points into this
  // vector, which stays alive because PropertySheetW returns after a modal sheet has closed.
  std::vector<PROPSHEETPAGEW> pages(procs.size());
  int i = 0;
  for (DLGPROC proc : procs) {
    auto& p = pages[size_t(i)];
    p.dwSize = sizeof(PROPSHEETPAGEW);
    p.hInstance = instance();
    p.pszTemplate = MAKEINTRESOURCEW(first_template + i);
    p.pfnDlgProc = proc;
    // Raised here, after the template id has used it. With a first template of 600 the pages get
    // 600, 601 and 602 and carry 0, 1 and 2.
    p.lParam = i++;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // PSH_PROPSHEETPAGE tells the sheet to read ppsp as an array of page structures. Without it the
  // same field would be taken for page handles.
  h.dwFlags = flags | PSH_PROPSHEETPAGE;
  h.hInstance = instance();
  h.pszCaption = caption;
  h.nPages = static_cast<UINT>(pages.size());
  h.ppsp = pages.data();
  return PropertySheetW(&h);
}

// Fills one page's controls when that page is created; which is its place in the wizard.
void set_up(HWND page, int which) {
  if (which == 0) {
    // The first call does not redraw and the second does, so the bar is drawn once with both ends
    // set.
    SendDlgItemMessageW(page, kDensity, TBM_SETRANGEMIN, FALSE, -5);
    SendDlgItemMessageW(page, kDensity, TBM_SETRANGEMAX, TRUE, 5);
    // The range is set before the position, because a position outside the range is moved into it.
    // UDS_SETBUDDYINT then writes the 1 into the copies field.
    SendDlgItemMessageW(page, kCopiesSpin, UDM_SETRANGE32, 1, 99);
    SendDlgItemMessageW(page, kCopiesSpin, UDM_SETPOS32, 0, 1);
  } else if (which == 1) {
    // The first field of the address goes into the highest byte of the packed value.
    SendDlgItemMessageW(page, kAddress, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 10));
    HWND lv = GetDlgItem(page, kOptions);
    // wParam is the mask of the bits to change and lParam their new values, so other extended
    // styles stay as they are. This has to come before the check state is set below, as the boxes
    // come into being with this style.
    SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // pszText is not const in the column and item structures, so the texts are kept in strings
    // that can be written to.
    std::u16string header = u"Option";
    LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 200, header.data(), 0, 0, 0, 0, 0, 0, 0};
    // A report view shows its items under columns, so the column has to exist for the rows to be
    // seen.
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    std::u16string names[] = {u"Two-sided", u"Laminate", u"Magnetic stripe"};
    for (int i = 0; i < 3; ++i) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = i;
      it.pszText = names[i].data();
      SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    // Ticks "Two-sided", so the page opens with one option on and two off.
    ListView_SetCheckState(lv, 0, TRUE);
  } else {
    // The range is left at its default of 0 to 100, so the bar stands at 60 percent.
    SendDlgItemMessageW(page, kProgress, PBM_SETPOS, 60, 0);
    std::u16string names[] = {u"Colour ribbon", u"Black ribbon"};
    for (int i = 0; i < 2; ++i) {
      COMBOBOXEXITEMW it{CBEIF_TEXT, i, names[i].data(), 0, 0, 0, 0, 0, 0};
      SendDlgItemMessageW(page, kRibbon, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    // The selection needs its item, so it is set after the insertions.
    SendDlgItemMessageW(page, kRibbon, CB_SETCURSEL, 0, 0);
  }
}

// One procedure serves the three pages. It tells them apart by the place that run_pages put into
// lParam and that it keeps in the page's DWLP_USER slot.
INT_PTR CALLBACK page_proc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // For a property page, lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEW, not to the
    // bare value.
    int which = static_cast<int>(reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    SetWindowLongPtrW(page, DWLP_USER, which);
    set_up(page, which);
    return TRUE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == PSN_SETACTIVE) {
    // Indexed by the page's place: the first page has no Back, and the last has Finish in place of
    // Next. A fourth page needs an entry here.
    static const DWORD kButtons[] = {PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_FINISH};
    PropSheet_SetWizButtons(GetParent(page), kButtons[GetWindowLongPtrW(page, DWLP_USER)]);
    // The answer to a notification goes through DWLP_MSGRESULT and counts when the procedure
    // returns TRUE. Zero accepts the activation.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Finish gives a result of 1, which is printed and turned into 0. Any other result returns 3: a
// cancelled wizard prints "wizard 0".
int run_wizard() {
  INT_PTR result = run_pages(u"Card Setup", PSH_WIZARD, kRibbonPage, {page_proc, page_proc, page_proc});
  std::printf("wizard %ld\n", static_cast<long>(result));
  return result == 1 ? 0 : 3;
}

// ------------------------------------------------------------ property sheet

namespace {

// Consecutive for run_pages, and apart from the wizard's ids.
enum : int { kFilesPage = 603, kOptionsPage = 604 };
// kOpen to kPickFolder must stay in one unbroken run, because files_proc accepts the buttons by
// that range.
enum : int { kOpen = 640, kSave = 641, kPickColour = 642, kPickFolder = 643, kResult = 644, kTrayNote = 650, kKeep = 651 };
// Counted from WM_APP, so it cannot meet a system message or the WM_USER messages that window
// classes use for themselves.
constexpr UINT kTrayMessage = WM_APP + 1;
// Together with the page's window this identifies the icon, so adding and removing it must use the
// same number.
constexpr UINT kTrayId = 7;

const DLGITEMTEMPLATEW kFilesItems[] = {
    {kChild | BS_PUSHBUTTON, 0, 7, 7, 50, 14, kOpen, MAKEINTRESOURCEW(0x0080), u"Open..."},
    {kChild | BS_PUSHBUTTON, 0, 62, 7, 50, 14, kSave, MAKEINTRESOURCEW(0x0080), u"Save..."},
    {kChild | BS_PUSHBUTTON, 0, 117, 7, 50, 14, kPickColour, MAKEINTRESOURCEW(0x0080), u"Colour..."},
    {kChild | BS_PUSHBUTTON, 0, 172, 7, 50, 14, kPickFolder, MAKEINTRESOURCEW(0x0080), u"Folder..."},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 30, 215, 8, kResult, MAKEINTRESOURCEW(0x0082), u""},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 44, 215, 8, kTrayNote, MAKEINTRESOURCEW(0x0082), u"tray"},
};
const DLGITEMTEMPLATEW kOptionItems[] = {
    {kChild | BS_AUTOCHECKBOX, 0, 7, 22, 120, 10, kKeep, MAKEINTRESOURCEW(0x0080), u"Keep in the tray"},
};
const DLGTEMPLATEW kSheetPages[] = {
    {kPage, 0, static_cast<WORD>(std::size(kFilesItems)), 0, 0, 230, 60, u"Files", 8, u"MS Shell Dlg", kFilesItems,
     nullptr, nullptr},
    {kPage, 0, static_cast<WORD>(std::size(kOptionItems)), 0, 0, 230, 60, u"Options", 8, u"MS Shell Dlg", kOptionItems,
     nullptr, nullptr},
};
const zrt::modules::ResourceEntry kSheetResources[] = {
    {RT_DIALOG, kFilesPage, &kSheetPages[0], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kOptionsPage, &kSheetPages[1], sizeof(DLGTEMPLATEW)},
};
ZRT_MODULE_RESOURCES(kSheetResources)

std::u16string with_error(const char16_t* what) {
  // CommDlgExtendedError tells how the last common dialog ended: 0 when the user cancelled it,
  // otherwise an error code. It has to be read before another common dialog runs. A plain cancel
  // gives "open cancelled 0".
  return std::u16string(what) + u" cancelled " + zrt::to_utf16(std::to_string(CommDlgExtendedError()));
}

// Each button runs its common dialog, owned by the sheet, and shows the answer.
std::u16string run_common_dialog(HWND sheet, int which) {
  // Starts empty so that the file dialogs propose no name: they read this buffer as well as write
  // it.
  WCHAR file[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = sheet;
  // Pairs of description and pattern, each ended by a null, with one more null to end the list.
  // The literal's own terminator supplies that last one.
  ofn.lpstrFilter = u"Card files (*.crd)\0*.crd\0All files (*.*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = u"C:\\Cards";
  if (which == kOpen) {
    // OFN_NOCHANGEDIR puts the program's current directory back after the user has browsed
    // elsewhere.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return GetOpenFileNameW(&ofn) ? u"open " + std::u16string(file) : with_error(u"open");
  }
  if (which == kSave) {
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Added when the user types a name without an extension, so "staff" becomes "staff.crd". It is
    // given without the dot.
    ofn.lpstrDefExt = u"crd";
    return GetSaveFileNameW(&ofn) ? u"save " + std::u16string(file) : with_error(u"save");
  }
  if (which == kPickColour) {
    // Static, because the dialog writes the user's custom colours back here and they should still
    // be there the next time.
    static COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = sheet;
    cc.rgbResult = RGB(0, 0, 255);
    cc.lpCustColors = custom;
    // CC_RGBINIT makes the dialog start from rgbResult, here blue. Without it that field is just
    // an output.
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&cc)) return with_error(u"colour");
    // Exactly enough: the # sign, six digits and the terminating null. Blue gives "#0000FF".
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", GetRValue(cc.rgbResult), GetGValue(cc.rgbResult),
                  GetBValue(cc.rgbResult));
    return u"colour " + zrt::to_utf16(hex);
  }
  // What is left after the three cases above is the folder button.
  BROWSEINFOW bi{};
  bi.hwndOwner = sheet;
  bi.lpszTitle = u"Where the cards are kept";
  // The folder's display name needs a buffer of MAX_PATH characters, so the file buffer serves
  // again. The answer is not taken from it but from the item list below.
  bi.pszDisplayName = file;
  bi.lpfn = [](HWND dlg, UINT msg, LPARAM, LPARAM) -> int {
    // The starting folder can be set once the dialog exists, which BFFM_INITIALIZED reports. TRUE
    // says that the last argument is a path and not an item list.
    if (msg == BFFM_INITIALIZED) SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"C:\\Cards"));
    return 0;
  };
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
  if (!chosen) return u"folder cancelled";
  WCHAR path[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListW(chosen, path);
  // The item list belongs to the caller. It is freed once the path has been copied out, whether or
  // not that worked, since an item outside the file system has no path.
  CoTaskMemFree(chosen);
  return ok ? u"folder " + std::u16string(path) : u"folder unreadable";
}

INT_PTR CALLBACK files_proc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The sheet's tray icon: its callback comes to this page.
      NOTIFYICONDATAW nid{};
      nid.cbSize = sizeof nid;
      nid.hWnd = page;
      nid.uID = kTrayId;
      // The flags say which of the fields are filled in, so each field that should count needs its
      // own.
      nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      nid.uCallbackMessage = kTrayMessage;
      nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
      std::u16string tip = u"Card Printer";
      // Copies no terminating null; the structure was zeroed, so one already follows the text.
      std::copy(tip.begin(), tip.end(), nid.szTip);
      Shell_NotifyIconW(NIM_ADD, &nid);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) >= kOpen && LOWORD(wp) <= kPickFolder) {
        // The dialogs are owned by the sheet and not by the page, so the whole sheet is disabled
        // while one is open.
        SetDlgItemTextW(page, kResult, run_common_dialog(GetParent(page), LOWORD(wp)).c_str());
        return TRUE;
      }
      return FALSE;
    case kTrayMessage: {
      // The mouse messages of the clicks, in order.
      WCHAR text[200] = {};
      // Takes at most 149 characters of the earlier note. lp is the number of the mouse message,
      // so a left click turns "tray" into "tray 513 514".
      GetDlgItemTextW(page, kTrayNote, text, 150);
      std::u16string note = std::u16string(text) + u" " + zrt::to_utf16(std::to_string(lp));
      SetDlgItemTextW(page, kTrayNote, note.c_str());
      return TRUE;
    }
    case WM_DESTROY: {
      // The window and the id are what identify the icon. Removing it while the page still exists
      // keeps a dead icon from staying in the tray.
      NOTIFYICONDATAW nid{};
      nid.cbSize = sizeof nid;
      nid.hWnd = page;
      nid.uID = kTrayId;
      Shell_NotifyIconW(NIM_DELETE, &nid);
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

namespace {

INT_PTR CALLBACK options_proc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == kKeep && HIWORD(wp) == BN_CLICKED) {
    // Enables the sheet's Apply button.
    PropSheet_Changed(GetParent(page), page);
    return TRUE;
  }
  // Sent for OK as well as for Apply, so the line may be printed more than once while the sheet is
  // open.
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == PSN_APPLY) {
    std::printf("applied keep=%d\n", static_cast<int>(IsDlgButtonChecked(page, kKeep)));
    // Disables Apply again until the box is next clicked.
    PropSheet_UnChanged(GetParent(page), page);
    // Reports that the page accepted its values. As with PSN_SETACTIVE, it counts because TRUE is
    // returned.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int run_sheet() {
  // The procedures are given in the order of the templates, files and then options. PSH_PROPTITLE
  // lets the system add its "Properties" wording to the caption.
  INT_PTR result = run_pages(u"Card Printer", PSH_PROPTITLE | PSH_NOCONTEXTHELP, kFilesPage, {files_proc, options_proc});
  std::printf("sheet %ld\n", static_cast<long>(result));
  // Output that goes to a pipe or a file is held in a buffer, so it is pushed out here for whoever
  // reads it while the program still runs.
  std::fflush(stdout);
  return result == 1 ? 0 : 3;
}

}  // namespace demo
