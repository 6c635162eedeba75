// The sheet callbacks the common property-sheet UI calls for the document
// and device sheets, and the printer-properties entry.
#include <cstring>

#include "cpd/devmode.h"
#include "cpd/spooler_printer.h"
#include "ui_sheet.h"
#include "win/errors.h"
#include "win/registry.h"
#include "zrt/entry_guard.h"

namespace cpdui {
namespace {

// Runs the driver's property sheets: one callback, SheetCallback, serves both the document and the
// device sheet, told apart by a flag. INIT checks the caller's header, builds a UiContext and adds
// its pages; the context then travels in UserData, and the later reasons are refused unless it is
// valid. SET_RESULT stores the edited record after an OK, and DESTROY frees the context.
// PrinterProperties opens the device sheet through the same callback and turns its result into
// TRUE or FALSE.
constexpr int kOsClassXp = 104;
constexpr DWORD kPermissionValue = 1;

// Adds every page of the list: as property-sheet pages from Windows XP on,
// as COMPROPSHEETUI before.
bool AddPages(UiContext& context) {
  const bool asPages = cpd::GetOsVersionClass() >= kOsClassXp;
  for (int i = 0; i < context.PageCount; ++i) {
    LONG_PTR handle = 0;
    if (asPages) {
      PROPSHEETPAGEW page{};
      page.dwSize = sizeof page;
      page.dwFlags = 0;
      page.hInstance = GetModuleInstance();
      page.pszTemplate = MAKEINTRESOURCEW(context.Pages[i].TemplateId);
      page.pfnDlgProc = context.Pages[i].Procedure;
      // The pages share one context and keep its address, so it has to outlive them.
      page.lParam = reinterpret_cast<LPARAM>(&context);
      HPROPSHEETPAGE created = CreatePropertySheetPageW(&page);
      if (!created) return false;
      handle = context.ComPropSheet(context.ComPropSheetHandle, CPSFUNC_ADD_HPROPSHEETPAGE,
                                    reinterpret_cast<LPARAM>(created), 0);
      // The sheet takes over a page only when the add succeeds; after a refusal it is still ours
      // to destroy.
      if (!handle) DestroyPropertySheetPage(created);
    } else {
      // This structure was filled by CreateUiContext and lives inside the context, so its address
      // holds as long as the sheet does.
      handle = context.ComPropSheet(context.ComPropSheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                    reinterpret_cast<LPARAM>(&context.PageUi[i]), 0);
    }
    if (!handle) return false;
    context.PageHandles[i] = handle;
  }
  return true;
}

LONG Init(PROPSHEETUI_INFO& info, LPARAM parameter, bool deviceSheet) {
  if (!parameter) return FailWith(ERROR_INVALID_PARAMETER, -1L);
  if (deviceSheet) {
    if (reinterpret_cast<const DEVICEPROPERTYHEADER*>(parameter)->cbSize != sizeof(DEVICEPROPERTYHEADER))
      return FailWith(ERROR_INVALID_PARAMETER, -1L);
  } else {
    auto* header = reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(parameter);
    if (header->cbSize != sizeof(DOCUMENTPROPERTYHEADER)) return FailWith(ERROR_INVALID_PARAMETER, -1L);
    // OK writes a whole DEVMODE: a stated output that cannot hold one is refused now.
    if (header->pdmOut && header->cbOut != 0 && header->cbOut < cpd::kDriverDevmodeSize)
      return FailWith(ERROR_INSUFFICIENT_BUFFER, -1L);
  }
  UiContext* context = CreateUiContext(reinterpret_cast<void*>(parameter), deviceSheet);
  if (!context) return -1;
  context->ComPropSheet = info.pfnComPropSheet;
  context->ComPropSheetHandle = info.hComPropSheet;
  if (!context->ComPropSheet || !AddPages(*context)) {
    // UserData is not set yet, so a later DESTROY could not find this context; it has to be freed
    // here.
    DestroyUiContext(context);
    return -1;
  }
  info.UserData = reinterpret_cast<ULONG_PTR>(context);
  // 0 is CPSUI_CANCEL, so a sheet that ends without a SET_RESULT counts as cancelled.
  info.Result = 0;
  return 1;
}

LONG GetInfoHeader(UiContext& context, PROPSHEETUI_INFO_HEADER* header) {
  if (!header || header->cbSize != sizeof(PROPSHEETUI_INFO_HEADER)) return -1;
  // Without an Apply Now button the settings are stored at one point, on OK in SetResult.
  header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
  header->pTitle = context.Mode == kModeDevice ? MAKEINTRESOURCEW(IDS_CPSUI_DEVICE_SETTINGS)
                                               : const_cast<LPWSTR>(u"");
  header->hInst = GetModuleInstance();
  header->IconID = IDI_CPSUI_PRINTER;
  return 1;
}

LONG SetResult(PROPSHEETUI_INFO& info, UiContext& context, const SETRESULT_INFO* result) {
  if (!result || result->cbSize != sizeof(SETRESULT_INFO)) return -1;
  if (result->Result == CPSUI_OK) {
    // Done before the branch, because both sheet kinds store from this record.
    RefreshPagePublicFields(context);
    if (context.Mode == kModeDevice) {
      cpd::SpoolerPrinterAccess access(context.Printer);
      cpd::SavePrivateSettings(*context.Devmode, access);
      access.BroadcastDevmodeChange(context.PrinterName);
    } else if (DOCUMENTPROPERTYHEADER* header = context.DocumentHeader;
               header && header->pdmOut && (header->fMode & (DM_UPDATE | DM_COPY))) {
      // Only the DEVMODE part of the working record goes out. With neither DM_UPDATE nor DM_COPY
      // in fMode, OK is still reported but nothing is copied.
      std::memcpy(header->pdmOut, &context.Devmode->Devmode, cpd::kDriverDevmodeSize);
    }
  }
  info.Result = static_cast<ULONG_PTR>(result->Result);
  return 1;
}

LONG SheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam, bool deviceSheet) {
  if (!info || info->cbSize != sizeof(PROPSHEETUI_INFO)) return -1;
  // INIT comes before the context check, since UserData holds no context until Init has succeeded.
  if (info->Reason == PROPSHEETUI_REASON_INIT) return Init(*info, lParam, deviceSheet);
  auto* context = reinterpret_cast<UiContext*>(info->UserData);
  if (!IsValidUiContext(context)) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      return GetInfoHeader(*context, reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam));
    case PROPSHEETUI_REASON_DESTROY:
      DestroyUiContext(context);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      return SetResult(*info, *context, reinterpret_cast<const SETRESULT_INFO*>(lParam));
    default:
      return -1;
  }
}

}  // namespace

LONG DocumentSheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam) { return SheetCallback(info, lParam, false); }

}  // namespace cpdui

ZRT_API LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) try {
  return cpdui::SheetCallback(pPSUIInfo, lParam, true);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter) try {
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  // Writing a value of the printer tells whether this user may change it.
  DWORD probe = cpdui::kPermissionValue;
  if (SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Permission"), REG_DWORD, reinterpret_cast<LPBYTE>(&probe),
                      sizeof probe) != ERROR_SUCCESS)
    header.Flags = DPS_NOPERMISSION;
  // pszPrinterName stays null, so CreateUiContext asks the printer handle for the name.
  header.hPrinter = hPrinter;
  DWORD result = 0;
  if (cpdui::CallCommonPropertySheetUI(hWnd, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result) < 0)
    return FALSE;
  // The value is the one SetResult stored: CPSUI_OK is 1 and gives TRUE, CPSUI_CANCEL is 0 and
  // gives FALSE.
  return result ? TRUE : FALSE;
} ZRT_ENTRY_FAILS(FALSE)
