// DocumentPropertiesW, AdvancedDocumentPropertiesW and PrinterPropertiesW: the
// printer's UI module answers; the dialogs run in the common property-sheet UI.
#include "internal.h"
#include "win/compstui.h"
#include "win/module.h"
#include "win/winddiui.h"
#include "zrt/entry_guard.h"

using namespace zrt::spool;

namespace {

// Runs a printer driver's own settings dialogs on behalf of the calling application. Each exported
// function leads to a DriverUi, which resolves the printer to its stored driver record and loads
// that driver's UI module for the length of the call. The two document functions share
// DocumentProperties, which measures the driver's DEVMODE and then returns that size, has the
// driver fill the output silently, or shows the dialog through RunDocumentSheet. In the dialog
// case the common UI calls SpoolerSheetCallback, which finds its DocumentSheet through lParamInit
// and forwards to the driver.
constexpr LONG kIdOk = 1;
constexpr LONG kIdCancel = 2;

using CommonPropertySheetUIFn = LONG (*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);

// The printer's UI module, loaded for one call; the printer is opened by name
// when the caller gave no handle.
class DriverUi {
 public:
  // Failure shows only as a null module_, so callers test the object before they call entry. An
  // early return still leaves a constructed object, so the destructor closes a handle opened here.
  DriverUi(HANDLE printer, LPWSTR name) : printer_(printer) {
    if (!printer_) {
      if (!name || !OpenPrinterW(name, &own_, nullptr)) return;
      printer_ = own_;
    }
    auto ph = printer_handle(printer_);
    auto stored = ph ? load_printer(ph->name) : std::nullopt;
    auto driver = stored ? load_driver(stored->driver) : std::nullopt;
    if (!driver) {
      SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
      return;
    }
    // A copy that lives as long as the object, because name() hands the driver a writable pointer
    // into it.
    name_ = stored->name;
    module_ = LoadLibraryW((driver_directory() + u"\\" + driver->config_file).c_str());
  }
  ~DriverUi() {
    if (module_) FreeLibrary(module_);
    // own_ is set only when the printer was opened here, so a handle the caller passed in stays
    // open.
    if (own_) ClosePrinter(own_);
  }
  DriverUi(const DriverUi&) = delete;
  DriverUi& operator=(const DriverUi&) = delete;

  explicit operator bool() const { return module_ != nullptr; }
  template <class Fn>
  Fn entry(const char* name) const {
    // Null when the module lacks the export. The pointer must not outlive this object, whose
    // destructor unloads the module.
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }
  HANDLE printer() const { return printer_; }
  LPWSTR name() { return name_.data(); }

 private:
  HANDLE printer_ = nullptr;
  HANDLE own_ = nullptr;
  HMODULE module_ = nullptr;
  std::u16string name_;
};

// What the spooler's sheet callback hands on to the driver's.
struct DocumentSheet {
  DOCUMENTPROPERTYHEADER header;
  DrvDocumentPropertySheetsFn driver;
  LPWSTR printerName;
};

// The driver's sheet callback, with the printer's name as the title of a sheet
// that asks for none.
LONG SpoolerSheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  auto* sheet = reinterpret_cast<DocumentSheet*>(info->lParamInit);
  // The common UI was started with a DocumentSheet, which the driver does not know, so at init it
  // gets the header inside instead.
  if (info->Reason == PROPSHEETUI_REASON_INIT) lParam = reinterpret_cast<LPARAM>(&sheet->header);
  const LONG result = sheet->driver(info, lParam);
  if (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER && result > 0) {
    auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
    // pTitle may be a resource number in pointer form, so IS_INTRESOURCE has to be tested before
    // the first character is read.
    if (!header->pTitle || (!IS_INTRESOURCE(header->pTitle) && header->pTitle[0] == u'\0'))
      header->pTitle = sheet->printerName;
  }
  return result;
}

// The document sheet in the common property-sheet UI: IDOK, IDCANCEL, or -1
// when it cannot run.
LONG RunDocumentSheet(HWND owner, DocumentSheet& sheet) {
  HMODULE compstui = LoadLibraryW(u"compstui.dll");
  if (!compstui) return -1;
  // Stays -1 when the export is missing, so that case ends like a failed run.
  LONG rc = -1;
  DWORD result = 0;
  if (auto run = reinterpret_cast<CommonPropertySheetUIFn>(GetProcAddress(compstui, "CommonPropertySheetUIW")))
    rc = run(owner, SpoolerSheetCallback, reinterpret_cast<LPARAM>(&sheet), &result);
  FreeLibrary(compstui);
  if (rc < 0) return -1;
  return result == CPSUI_OK ? kIdOk : kIdCancel;
}

LONG DocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                        PDEVMODEW pDevModeInput, DWORD fMode) {
  DriverUi ui(hPrinter, pDeviceName);
  if (!ui) return -1;
  LONG result = -1;
  if (auto sheets = ui.entry<DrvDocumentPropertySheetsFn>("DrvDocumentPropertySheets")) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = ui.printer();
    header.pszPrinterName = ui.name();
    header.pdmIn = pDevModeInput;
    header.pdmOut = pDevModeOutput;
    header.cbOut = 0;
    header.fMode = fMode;
    // The driver's DEVMODE size: the caller's output buffer holds it.
    DOCUMENTPROPERTYHEADER size_header = header;
    size_header.fMode = 0;
    size_header.pdmOut = nullptr;
    const LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&size_header));
    // cbOut wins when the driver set it; otherwise a positive return value counts. With cbOut 0, a
    // return of 1200 gives 1200 and a return of -1 gives 0.
    const DWORD driver_size = size_header.cbOut ? size_header.cbOut : (size > 0 ? static_cast<DWORD>(size) : 0);
    if (fMode & DM_PROMPT) {
      header.cbOut = driver_size;
      // The header is copied into the sheet, so cbOut must be set before this line.
      DocumentSheet sheet{header, sheets, ui.name()};
      result = RunDocumentSheet(hWnd, sheet);
    } else if (!pDevModeOutput || !(fMode & DM_COPY)) {
      result = static_cast<LONG>(driver_size);
    } else {
      header.cbOut = driver_size;
      result = sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 ? kIdOk : -1;
    }
  } else if (auto props = ui.entry<DrvDocumentPropertiesFn>("DrvDocumentProperties")) {
    // Reached only without the sheets export. This one handles size, copy and prompt itself, so
    // arguments and result pass through unchanged.
    result = props(hWnd, ui.printer(), ui.name(), pDevModeOutput, pDevModeInput, fMode);
  }
  return result;
}

}  // namespace

ZRT_API LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                 PDEVMODEW pDevModeInput, DWORD fMode) try {
  return DocumentProperties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API LONG AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                         PDEVMODEW pDevModeInput) try {
  return DocumentProperties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput,
                            DM_COPY | DM_PROMPT | DM_ADVANCED);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API BOOL PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) try {
  // There is no name to open the printer by here, so a null handle is refused before DriverUi.
  if (!hPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DriverUi ui(hPrinter, nullptr);
  if (!ui) return FALSE;
  auto properties = ui.entry<BOOL (*)(HWND, HANDLE)>("PrinterProperties");
  if (!properties) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return properties(hWnd, ui.printer());
} ZRT_ENTRY_FAILS(FALSE)
