// "compstui.dll": the common property-sheet UI. A printer driver's sheet
// callback adds its pages through pfnComPropSheet; the sheet is the toolkit's
// property sheet over the owner, with OK and Cancel.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "win/wingdi.h"
#include "win/user.h"
#include "zrt/module.h"

namespace {

// A 32 x 32 icon of ours: a printer's body with a card in its slot.
struct IconImage {
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 32, 32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // Pixels that neither rectangle covers keep these zeros, alpha included, so they stay
  // transparent. Header and bits form one object because the resource entries below give the whole
  // struct as the icon's data.
  uint8_t bits[32 * 32 * 4]{};
  explicit IconImage(bool card) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* p = bits + (y * 32 + x) * 4;  // rows bottom-up, BGRA
        const bool body = x >= 3 && x < 29 && y >= 6 && y < 20;
        const bool slot = card && x >= 9 && x < 23 && y >= 18 && y < 28;
        // The slot is tested first because the two rectangles share rows 18 and 19: with the card
        // on, x 10, y 18 lies in both and takes the card's colour.
        if (slot) p[0] = 230, p[1] = 160, p[2] = 40, p[3] = 255;
        else if (body) p[0] = 90, p[1] = 90, p[2] = 90, p[3] = 255;
      }
  }
};
const IconImage kEmptyIcon(false);
const IconImage kPrinterIcon(true);

const zrt::modules::ResourceEntry kIcons[] = {
    {RT_GROUP_ICON, IDI_CPSUI_EMPTY, &kEmptyIcon, sizeof kEmptyIcon},
    {RT_GROUP_ICON, IDI_CPSUI_PRINTER, &kPrinterIcon, sizeof kPrinterIcon},
};
ZRT_MODULE_RESOURCES(kIcons)

const zrt::modules::StringEntry kStrings[] = {
    {IDS_CPSUI_DEVICE_SETTINGS, u"Device Settings"},
    {IDS_CPSUI_OPTIONS, u"Options"},
};
ZRT_MODULE_STRINGS(kStrings)

HINSTANCE OwnInstance() { return zrt::modules::instance_of(&kStrings); }

// One running sheet: its callback's record and the pages added so far.
struct Sheet {
  PROPSHEETUI_INFO info{};
  PFNPROPSHEETUI callback = nullptr;
  std::vector<HPROPSHEETPAGE> pages;
};

std::mutex sheetsLock;
std::set<Sheet*> liveSheets;

// The handle is only compared with the registered addresses, not read through, so a value that is
// no running sheet gives null.
Sheet* FindSheet(HANDLE handle) {
  std::lock_guard g(sheetsLock);
  auto* sheet = static_cast<Sheet*>(handle);
  return liveSheets.contains(sheet) ? sheet : nullptr;
}

// The same record goes to the callback for every reason, so what the callback stores in it during
// one call, Result for instance, is still there in the next.
LONG CallSheet(Sheet& sheet, WORD reason, LPARAM lParam) {
  sheet.info.Reason = reason;
  return sheet.callback(&sheet.info, lParam);
}

LONG_PTR AddPage(Sheet& sheet, HPROPSHEETPAGE page) {
  if (!page) return 0;
  sheet.pages.push_back(page);
  return reinterpret_cast<LONG_PTR>(page);
}

// One page per DLGPAGE; the pages' procedures get the caller's UserData as lParam.
LONG_PTR AddComPropSheetUi(Sheet& sheet, const COMPROPSHEETUI* ui) {
  if (!ui || ui->cbSize != sizeof(COMPROPSHEETUI) || !ui->pDlgPage || ui->cDlgPage == 0) return 0;
  LONG_PTR first = 0;
  for (WORD i = 0; i < ui->cDlgPage; ++i) {
    const DLGPAGE& dlg = ui->pDlgPage[i];
    // A bad entry ends the call with 0, but pages made from earlier entries stay in the sheet:
    // with the third of four bad, two remain and are shown or dropped with the rest.
    if (dlg.cbSize != sizeof(DLGPAGE)) return 0;
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = ui->hInstCaller;
    psp.pszTemplate = MAKEINTRESOURCEW(dlg.DlgTemplateID);
    psp.pfnDlgProc = dlg.DlgProc;
    psp.lParam = static_cast<LPARAM>(ui->UserData);
    LONG_PTR added = AddPage(sheet, CreatePropertySheetPageW(&psp));
    if (!added) return 0;
    if (!first) first = added;
  }
  return first;
}

// The callback's way back into its sheet, found again from the handle. What lParam1 points to
// depends on the function; lParam2 counts for CPSFUNC_SET_RESULT alone.
LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  Sheet* sheet = FindSheet(hComPropSheet);
  if (!sheet) return 0;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
      return AddPage(*sheet, reinterpret_cast<HPROPSHEETPAGE>(lParam1));
    case CPSFUNC_ADD_PCOMPROPSHEETUIW:
      return AddComPropSheetUi(*sheet, reinterpret_cast<const COMPROPSHEETUI*>(lParam1));
    case CPSFUNC_SET_RESULT: {
      // The result is not stored here: it goes straight back to the callback, which has to put it
      // in info.Result for CommonPropertySheetUIW to find. The struct lives for that call only.
      SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1), lParam2};
      return CallSheet(*sheet, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&result)) > 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

// The header's title: its text, or a string of this module (ids from 64000) or of the caller.
std::u16string TitleOf(const PROPSHEETUI_INFO_HEADER& header) {
  if (!header.pTitle) return {};
  if (!IS_INTRESOURCE(header.pTitle)) return std::u16string(header.pTitle);
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(header.pTitle));
  // Zero-filled, so a string that fails to load gives an empty title; at most 259 characters fit
  // before the terminator.
  WCHAR text[260] = {};
  LoadStringW(id >= 64000 ? OwnInstance() : header.hInst, id, text, 260);
  return text;
}

HICON IconOf(const PROPSHEETUI_INFO_HEADER& header) {
  // An icon handle wins over an icon id. With the flag unset and an id of 0 the result is null,
  // and the caller leaves PSH_USEHICON off.
  if (header.Flags & PSUIHDRF_USEHICON) return header.hIcon;
  if (!header.IconID) return nullptr;
  LPCWSTR id = MAKEINTRESOURCEW(header.IconID);
  HICON icon = header.IconID >= 64000 ? LoadIconW(OwnInstance(), id) : LoadIconW(header.hInst, id);
  return icon;
}

// Keeps a sheet findable for the span of a scope. Declared after the sheet's owner in
// CommonPropertySheetUIW, it is destroyed first, so the address leaves the set before the memory
// is freed.
class SheetRegistration {
 public:
  explicit SheetRegistration(Sheet* sheet) : sheet_(sheet) {
    std::lock_guard g(sheetsLock);
    liveSheets.insert(sheet_);
  }
  ~SheetRegistration() {
    std::lock_guard g(sheetsLock);
    liveSheets.erase(sheet_);
  }
  SheetRegistration(const SheetRegistration&) = delete;
  SheetRegistration& operator=(const SheetRegistration&) = delete;

 private:
  Sheet* sheet_;
};

}  // namespace

ZRT_API LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  if (!pfnPropSheetUI) return ERR_CPSUI_INVALID_PDATA;
  auto sheet = std::make_unique<Sheet>();
  sheet->callback = pfnPropSheetUI;
  sheet->info.cbSize = sizeof(PROPSHEETUI_INFO);
  sheet->info.Version = PROPSHEETUI_INFO_VERSION;
  sheet->info.hComPropSheet = sheet.get();
  sheet->info.pfnComPropSheet = ComPropSheet;
  sheet->info.lParamInit = lParam;
  // Must come before the first callback call: the callback may add its pages during INIT, and
  // ComPropSheet answers 0 for a sheet that is not registered.
  SheetRegistration live(sheet.get());

  auto dropPages = [&] {
    for (HPROPSHEETPAGE page : sheet->pages) DestroyPropertySheetPage(page);
    sheet->pages.clear();
  };
  if (CallSheet(*sheet, PROPSHEETUI_REASON_INIT, lParam) < 1) {
    dropPages();
    return ERR_CPSUI_GETLASTERROR;
  }
  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof header;
  header.hWndParent = hWndOwner;
  if (CallSheet(*sheet, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) < 1 ||
      sheet->pages.empty()) {
    CallSheet(*sheet, PROPSHEETUI_REASON_DESTROY, 0);
    dropPages();
    return sheet->pages.empty() ? ERR_CPSUI_NO_PROPSHEETPAGE : ERR_CPSUI_GETLASTERROR;
  }
  // Kept in a local because pszCaption points into it until PropertySheetW returns.
  const std::u16string title = TitleOf(header);
  PROPSHEETHEADERW psh{};
  psh.dwSize = sizeof psh;
  psh.dwFlags = 0;
  if (header.Flags & PSUIHDRF_NOAPPLYNOW) psh.dwFlags |= PSH_NOAPPLYNOW;
  if (header.Flags & PSUIHDRF_PROPTITLE) psh.dwFlags |= PSH_PROPTITLE;
  if (HICON icon = IconOf(header)) {
    psh.dwFlags |= PSH_USEHICON;
    psh.hIcon = icon;
  }
  psh.hwndParent = header.hWndParent ? header.hWndParent : hWndOwner;
  psh.hInstance = header.hInst;
  psh.pszCaption = title.c_str();
  psh.nPages = static_cast<UINT>(sheet->pages.size());
  // The sheet owns its pages from here on.
  std::vector<HPROPSHEETPAGE> pages = std::move(sheet->pages);
  sheet->pages.clear();
  psh.phpage = pages.data();
  const INT_PTR shown = PropertySheetW(&psh);
  if (shown < 0) {
    CallSheet(*sheet, PROPSHEETUI_REASON_DESTROY, 0);
    return ERR_CPSUI_CREATEPROPPAGE_FAILED;
  }
  // Zero means the user cancelled. The callback hears it as a result with no page, by the same
  // reason code as one set through CPSFUNC_SET_RESULT.
  if (shown == 0) {
    SETRESULT_INFO cancel{sizeof(SETRESULT_INFO), 0, nullptr, CPSUI_CANCEL};
    CallSheet(*sheet, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&cancel));
  }
  CallSheet(*sheet, PROPSHEETUI_REASON_DESTROY, shown > 0 ? 1 : 0);
  // Read after DESTROY, so the callback's last write to Result counts. A cancelled sheet also
  // returns CPSUI_OK, so a caller has to look at pResult to tell the two apart.
  if (pResult) *pResult = static_cast<DWORD>(sheet->info.Result);
  return CPSUI_OK;
}
