// The Print page and the dialogs it opens: template ids and procedures.
#pragma once

#include "win/dialogs.h"

namespace cpdui {

inline constexpr WORD kPrintPageTemplate = 103;
inline constexpr WORD kPrintAreaDialogTemplate = 131;
inline constexpr WORD kColorDialogTemplate = 132;
inline constexpr WORD kLutDialogTemplate = 133;
inline constexpr WORD kDitherDialogTemplate = 134;
inline constexpr WORD kUvInkDialogTemplate = 135;
inline constexpr WORD kPrinterSettingsDialogTemplate = 136;

// Each takes the sheet context (UiContext) as its init parameter.
INT_PTR CALLBACK PrinterSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DitherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrintAreaDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UvInkDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The page; its init parameter is the property-sheet page record.
INT_PTR CALLBACK PrintPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace cpdui
