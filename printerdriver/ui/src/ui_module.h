// What the sources of the user-interface module share.
#pragma once

#include <memory>

#include "cpd/devmode_layout.h"
#include "cpdui/driver_ui.h"
#include "win/lasterror.h"

namespace cpdui {

// The module's own handle, kept from its process attach for resource loads.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE GetModuleInstance();

// Runs the common property-sheet UI ("CommonPropertySheetUIW" of
// compstui.dll) with the sheet callback; -1 when the module or its entry is
// missing, else its result.
LONG CallCommonPropertySheetUI(HWND owner, PFNPROPSHEETUI sheets, LPARAM parameter, DWORD* result);

// The document sheet's callback (DrvDocumentPropertySheets with sheet information).
LONG DocumentSheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam);

// The printer's settings with `input` merged (mode DM_MODIFY or
// cpd::kMergeInput), as a whole working record; null when it cannot be built.
std::unique_ptr<cpd::DevmodeWorkingRecord> BuildMergedRecord(HANDLE printer, const WCHAR* printerName,
                                                             const DEVMODEW* input, DWORD mode);

// Sets the thread's last error and gives `result`.
template <class T>
T FailWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace cpdui
