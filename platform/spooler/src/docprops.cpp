// DocumentPropertiesW: the printer's UI module answers for the modes without a dialog.
#include "internal.h"
#include "win/module.h"
#include "win/winddiui.h"

using namespace zrt::spool;

ZRT_API LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                 PDEVMODEW pDevModeInput, DWORD fMode) {
  // The property sheets do not exist yet: a request for the dialog fails.
  if (fMode & DM_PROMPT) return -1;
  HANDLE own = nullptr;
  if (!hPrinter) {
    if (!pDeviceName || !OpenPrinterW(pDeviceName, &own, nullptr)) return -1;
    hPrinter = own;
  }
  auto close = [&] {
    if (own) ClosePrinter(own);
  };
  auto ph = printer_handle(hPrinter);
  auto printer = ph ? load_printer(ph->name) : std::nullopt;
  auto driver = printer ? load_driver(printer->driver) : std::nullopt;
  if (!driver) {
    close();
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return -1;
  }
  std::u16string module_path = driver_directory() + u"\\" + driver->config_file;
  HMODULE ui = LoadLibraryW(module_path.c_str());
  if (!ui) {
    close();
    return -1;
  }
  std::u16string name = printer->name;
  LONG result = -1;
  if (auto sheets = reinterpret_cast<DrvDocumentPropertySheetsFn>(GetProcAddress(ui, "DrvDocumentPropertySheets"))) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = hPrinter;
    header.pszPrinterName = name.data();
    header.pdmIn = pDevModeInput;
    header.pdmOut = pDevModeOutput;
    header.cbOut = 0;
    header.fMode = fMode;
    if (!pDevModeOutput || !(fMode & DM_COPY)) {
      // Size query.
      header.fMode = 0;
      result = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
      if (result > 0 && header.cbOut) result = static_cast<LONG>(header.cbOut);
    } else {
      // The caller's buffer holds the driver's whole DEVMODE.
      DOCUMENTPROPERTYHEADER size_header = header;
      size_header.fMode = 0;
      size_header.pdmOut = nullptr;
      LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&size_header));
      header.cbOut = static_cast<DWORD>(size_header.cbOut ? size_header.cbOut : (size > 0 ? size : 0));
      result = sheets(nullptr, reinterpret_cast<LPARAM>(&header)) > 0 ? 1 /*IDOK*/ : -1;
    }
  } else if (auto props = reinterpret_cast<DrvDocumentPropertiesFn>(GetProcAddress(ui, "DrvDocumentProperties"))) {
    result = props(hWnd, hPrinter, name.data(), pDevModeOutput, pDevModeInput, fMode);
  }
  FreeLibrary(ui);
  close();
  return result;
}
