// Document properties without a dialog, and the conversion of DEVMODEs.
#include <span>

#include "cpd/merge.h"
#include "cpd/spooler_printer.h"
#include "ui_module.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/entry_guard.h"

using cpd::kDriverDevmodeSize;

namespace cpdui {
namespace {

// Signed, so that a negative size from a caller of DrvConvertDevMode compares as too small and not
// as a huge unsigned number.
constexpr LONG kDevmodeSize = static_cast<LONG>(kDriverDevmodeSize);

// The span claims the full size whatever the buffer really holds, so callers check the pointer,
// and the size where one is known, before they come here.
std::span<BYTE> OutputBytes(PDEVMODEW output) { return {reinterpret_cast<BYTE*>(output), kDriverDevmodeSize}; }

// The caller's DEVMODE merged into the printer's settings and copied out; the
// caller's DM_UPDATE stores nothing on this path.
LONG DocumentPropertiesNoUi(DOCUMENTPROPERTYHEADER& header) {
  // A caller that states its output's size is held to it.
  const DWORD stated = header.cbOut;
  // Reports the needed size on each path, including the refusals below; the caller's own figure
  // had to be saved first.
  header.cbOut = kDriverDevmodeSize;
  if (header.fMode == 0 || !header.pdmOut) return kDevmodeSize;
  // Nothing was asked to be written, which counts as success with the output left alone.
  if (!(header.fMode & (DM_UPDATE | DM_COPY))) return 1;
  // A stated size of 0 means the caller gave none, and it passes this check.
  if (stated != 0 && stated < kDriverDevmodeSize) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
  cpd::SpoolerPrinterAccess access(header.hPrinter);
  return cpd::GetMergedDevmode(OutputBytes(header.pdmOut), header.pdmIn, access, header.pszPrinterName,
                               DM_COPY | DM_MODIFY)
             ? 1
             : 0;
}

LONG DocumentPropertiesCore(HWND window, HANDLE printer, LPWSTR printerName, PDEVMODEW output, PDEVMODEW input,
                            DWORD mode) {
  // Answered before the pointers are checked, as a size query may come with both of them null.
  if (mode == 0) return kDevmodeSize;
  if (((mode & DM_COPY) && !output) || ((mode & DM_MODIFY) && !input))
    return FailWith(ERROR_INVALID_PARAMETER, -1);
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = printerName;
  header.pdmIn = input;
  header.pdmOut = output;
  header.fMode = mode;
  // The header lives on this stack frame and is passed to the sheets by address, which works
  // because the call returns only after the sheets are closed.
  if (mode & DM_PROMPT) {
    DWORD result = 0;
    if (CallCommonPropertySheetUI(window, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result) < 0)
      return -1;
    return static_cast<LONG>(result);
  }
  return DocumentPropertiesNoUi(header);
}

}  // namespace
}  // namespace cpdui

using namespace cpdui;

ZRT_API LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) try {
  // Two callers share this entry point. The common sheet code passes its info block; a call
  // without one passes the header itself as lParam and wants the merge without a dialog.
  if (pPSUIInfo) return DocumentSheetCallback(pPSUIInfo, lParam);
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  // `cbSize` guards the fields read afterwards: a shorter header would be read past its end.
  if (!header || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return FailWith(ERROR_INVALID_PARAMETER, -1);
  return DocumentPropertiesNoUi(*header);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                   PDEVMODEW pdmInput, DWORD fMode) try {
  return DocumentPropertiesCore(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, fMode);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API LONG DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                           PDEVMODEW pdmInput) try {
  // The mode lacks DM_MODIFY, so a null input passes the check, while DM_COPY makes an output
  // necessary.
  return DocumentPropertiesCore(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, DM_COPY | DM_PROMPT | DM_ADVANCED);
} ZRT_ENTRY_FAILS(LONG(-1))

ZRT_API BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                               DWORD fMode) try {
  DWORD merge = 0;
  switch (fMode) {
    case CDM_CONVERT:
      if (!pdmIn || !pdmOut || !pcbNeeded) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      if (*pcbNeeded < kDevmodeSize) return FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
      merge = DM_COPY | DM_MODIFY;
      break;
    case CDM_DRIVER_DEFAULT:
      if (!pcbNeeded) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      // Doubles as the size query: a null or short buffer gets the needed size back, so the caller
      // can allocate and call again.
      if (*pcbNeeded < kDevmodeSize || !pdmOut) {
        *pcbNeeded = kDevmodeSize;
        return FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
      }
      // The caller's DEVMODE is dropped and DM_MODIFY left out, so its values cannot enter the
      // result.
      pdmIn = nullptr;
      merge = DM_COPY;
      break;
    default:
      return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  LONG ok = 0;
  {
    // `access` uses the handle of `printer`; declared after it, it is destroyed first.
    cpd::ScopedPrinter printer;
    if (!printer.Open(pPrinterName, 2)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    cpd::SpoolerPrinterAccess access(printer.get());
    ok = cpd::GetMergedDevmode(OutputBytes(pdmOut), pdmIn, access, pPrinterName, merge);
  }
  *pcbNeeded = ok ? kDevmodeSize : 0;
  return ok ? TRUE : FailWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
} ZRT_ENTRY_FAILS(FALSE)
