// The demo's wizard: a track bar and an up-down with its buddy, an IP address
// control and a list view with check boxes, a progress bar and an extended
// combo box, on three pages that uictl drives to Finish.
#include "demo_sheets.h"

#include <cstdio>

#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace demo {
namespace {

enum : int { kRibbonPage = 600, kNetworkPage = 601, kDonePage = 602 };
enum : int { kDensity = 610, kCopies = 611, kCopiesSpin = 612, kAddress = 620, kOptions = 621, kProgress = 630, kRibbon = 631 };

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPage = WS_CHILD | WS_CAPTION | DS_SETFONT;

const DLGITEMTEMPLATEW kRibbonItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 60, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Density:"},
    {kChild | TBS_AUTOTICKS, 0, 70, 5, 120, 16, kDensity, TRACKBAR_CLASSW, u""},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 30, 60, 8, 0xFFFF, MAKEINTRESOURCEW(0x0082), u"Copies:"},
    {kChild | WS_BORDER | ES_NUMBER, 0, 70, 28, 40, 12, kCopies, MAKEINTRESOURCEW(0x0081), u""},
    {WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 10, 12,
     kCopiesSpin, UPDOWN_CLASSW, u""},
};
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

void set_up(HWND page, int which) {
  if (which == 0) {
    SendDlgItemMessageW(page, kDensity, TBM_SETRANGEMIN, FALSE, -5);
    SendDlgItemMessageW(page, kDensity, TBM_SETRANGEMAX, TRUE, 5);
    SendDlgItemMessageW(page, kCopiesSpin, UDM_SETRANGE32, 1, 99);
    SendDlgItemMessageW(page, kCopiesSpin, UDM_SETPOS32, 0, 1);
  } else if (which == 1) {
    SendDlgItemMessageW(page, kAddress, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 10));
    HWND lv = GetDlgItem(page, kOptions);
    SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    std::u16string header = u"Option";
    LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 200, header.data(), 0, 0, 0, 0, 0, 0, 0};
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    std::u16string names[] = {u"Two-sided", u"Laminate", u"Magnetic stripe"};
    for (int i = 0; i < 3; ++i) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = i;
      it.pszText = names[i].data();
      SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    ListView_SetCheckState(lv, 0, TRUE);
  } else {
    SendDlgItemMessageW(page, kProgress, PBM_SETPOS, 60, 0);
    std::u16string names[] = {u"Colour ribbon", u"Black ribbon"};
    for (int i = 0; i < 2; ++i) {
      COMBOBOXEXITEMW it{CBEIF_TEXT, i, names[i].data(), 0, 0, 0, 0, 0, 0};
      SendDlgItemMessageW(page, kRibbon, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    SendDlgItemMessageW(page, kRibbon, CB_SETCURSEL, 0, 0);
  }
}

INT_PTR CALLBACK page_proc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    int which = static_cast<int>(reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    SetWindowLongPtrW(page, DWLP_USER, which);
    set_up(page, which);
    return TRUE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == PSN_SETACTIVE) {
    static const DWORD kButtons[] = {PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_NEXT, PSWIZB_BACK | PSWIZB_FINISH};
    PropSheet_SetWizButtons(GetParent(page), kButtons[GetWindowLongPtrW(page, DWLP_USER)]);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int run_wizard() {
  PROPSHEETPAGEW pages[3]{};
  for (int i = 0; i < 3; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].hInstance = instance();
    pages[i].pszTemplate = MAKEINTRESOURCEW(kRibbonPage + i);
    pages[i].pfnDlgProc = page_proc;
    pages[i].lParam = i;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE;
  h.hInstance = instance();
  h.pszCaption = u"Card Setup";
  h.nPages = 3;
  h.ppsp = pages;
  INT_PTR result = PropertySheetW(&h);
  std::printf("wizard %ld\n", static_cast<long>(result));
  return result == 1 ? 0 : 3;
}

}  // namespace demo
