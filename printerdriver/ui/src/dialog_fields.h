// What the Print page's dialogs share: the modal template, the error box of a
// wrong field, the open-file dialog, the millimetre fields and the paired list views
// (a visible one in millimetres, a hidden one in dots, row n of one is row n
// of the other).
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "dialog_support.h"
#include "win/dialogs.h"
#include "win/user.h"

// Classes of template items by atom.
#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
#define CPDUI_EDIT MAKEINTRESOURCEW(0x0081)
#define CPDUI_STATIC MAKEINTRESOURCEW(0x0082)
#define CPDUI_COMBOBOX MAKEINTRESOURCEW(0x0085)

namespace cpdui {

// A modal dialog's template: caption, size in dialog units, Arial 9, the "?" button.
template <size_t N>
DLGTEMPLATEW ModalDialogTemplate(const DLGITEMTEMPLATEW (&items)[N], short cx, short cy, LPCWSTR caption) {
  return DLGTEMPLATEW{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE,
                      WS_EX_CONTEXTHELP, static_cast<WORD>(N), 0, 0, cx, cy, caption, 9, u"Arial", items, nullptr,
                      nullptr};
}

// The error box of a refused entry: the string, the error icon, in front, the
// printer name as caption; then the focus goes to `focusControl` and the
// dialog's message result becomes 1.
void RefuseField(HWND dialog, const UiContext& context, UINT stringId, int focusControl);

// The open-file dialog owned by `dialog` for a file that must exist (path and,
// with `withTitle`, file-title buffers of 260 characters); on OK the full path
// goes into `fileEdit`.
void SelectExistingFile(HWND dialog, int fileEdit, LPCWSTR filter, bool withTitle);

// A millimetre field (up to 260 characters) in hundredths, truncated; -100
// (so below every bound) when the text is no number.
LONG ReadHundredths(HWND dialog, int control);
// "%d.%02d" of hundredths.
std::u16string FormatHundredths(LONG hundredths);

struct ListColumn {
  int width;
  UINT titleString;  // 0: no title
};
// Full-row selection and the columns.
void SetupListColumns(HWND list, std::initializer_list<ListColumn> columns);
int ListRowCount(HWND list);
void AppendListRow(HWND list, std::initializer_list<std::u16string> cells);
// The cell's text, cut to `maxChars` - 1 characters.
std::u16string ListCellText(HWND list, int row, int column, int maxChars = 261);
LONG ListCellNumber(HWND list, int row, int column);
// Removes every selected row of `visible` and the row of the same index of `hidden`.
void DeleteSelectedPairedRows(HWND visible, HWND hidden);
// Empties both lists: "Add" on, "Delete" and "Delete All" off.
void DeleteAllPairedRows(HWND dialog, int visible, int hidden, int add, int del, int deleteAll);

// The value of the combo box's chosen row by `valueOf`, or `previous` when no row is chosen.
template <class ValueOf>
LONG ChosenComboValue(HWND combo, ValueOf valueOf, LONG previous) {
  const auto row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return row < 0 ? previous : valueOf(static_cast<int>(row));
}

// Fills a combo box with the names of a table and chooses the row `selected`
// (none when it is negative).
template <class NameOf>
void FillCombo(HWND combo, int count, NameOf nameOf, int selected) {
  for (int row = 0; row < count; ++row) {
    WCHAR name[64] = {};
    nameOf(row, std::span<WCHAR>(name));
    SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

inline void EnableControl(HWND dialog, int control, bool enable) { EnableWindow(GetDlgItem(dialog, control), enable); }

}  // namespace cpdui
