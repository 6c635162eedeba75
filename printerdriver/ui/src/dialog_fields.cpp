/*
 * Carries values between Win32 controls and the numbers and strings the dialogs work with. Lengths
 * travel as integer hundredths, which keeps rounding out of the round trip between a field and a
 * list cell. List cells hold text alone, so a number is read back by parsing its cell. The
 * paired-list functions rely on both lists having their rows in the same order, so rows must be
 * added to and removed from both together.
 */
#include "dialog_fields.h"

#include "cpd/option_tables.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/format.h"
#include "win/module.h"
#include "win/msgbox.h"

namespace cpdui {
void RefuseField(HWND dialog, const UiContext& context, UINT stringId, int focusControl) {
  WCHAR text[512] = {};
  LoadStringW(PagesInstance(), stringId, text, 512);
  MessageBoxW(dialog, text, context.PrinterName, MB_ICONERROR | MB_SETFOREGROUND);
  SetFocus(GetDlgItem(dialog, focusControl));
  // Windows hands this value on only when the dialog procedure then returns TRUE.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
}

void SelectExistingFile(HWND dialog, int fileEdit, LPCWSTR filter, bool withTitle) {
  constexpr DWORD kChars = 260;
  WCHAR path[kChars] = {}, title[kChars] = {};
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = dialog;
  open.lpstrFilter = filter;
  // The buffer is also an input: its empty first character tells the dialog to start without a
  // file name.
  open.lpstrFile = path;
  open.nMaxFile = kChars;
  if (withTitle) open.lpstrFileTitle = title, open.nMaxFileTitle = kChars;
  open.Flags = OFN_FILEMUSTEXIST;
  // On Cancel or an error the field keeps its old text.
  if (GetOpenFileNameW(&open)) SetDlgItemTextW(dialog, fileEdit, path);
}

LONG ReadHundredths(HWND dialog, int control) {
  WCHAR text[261] = {};
  GetDlgItemTextW(dialog, control, text, 261);
  return cpd::ToHundredths(cpd::ParseDecimalNumber(text));
}

std::u16string FormatHundredths(LONG hundredths) {
  WCHAR text[32] = {};
  // The two-digit remainder keeps its leading zero: 1205 gives 12 and 05, so "12.05" and not
  // "12.5".
  wsprintfW(text, u"%d.%02d", static_cast<int>(hundredths / 100), static_cast<int>(hundredths % 100));
  return text;
}

void SetupListColumns(HWND list, std::initializer_list<ListColumn> columns) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  int index = 0;
  for (const ListColumn& c : columns) {
    // Stays empty for a column without a title string, and is passed all the same because the mask
    // includes LVCF_TEXT.
    WCHAR title[64] = {};
    if (c.titleString) LoadStringW(PagesInstance(), c.titleString, title, 64);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = c.width;
    column.pszText = title;
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
  }
}

int ListRowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

void AppendListRow(HWND list, std::initializer_list<std::u16string> cells) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  // Asks for the place after the last row. The index the insertion returns then replaces it, so
  // the remaining cells go to the row really made.
  item.iItem = ListRowCount(list);
  int column = 0;
  for (const std::u16string& cell : cells) {
    item.iSubItem = column;
    // The list view copies the text and does not write through this pointer, so the cast does not
    // endanger the caller's string.
    item.pszText = const_cast<WCHAR*>(cell.c_str());
    if (column++ == 0)
      item.iItem = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    else
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item.iItem), reinterpret_cast<LPARAM>(&item));
  }
}

std::u16string ListCellText(HWND list, int row, int column, int maxChars) {
  std::u16string text(static_cast<size_t>(maxChars), u'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = maxChars;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  // The string was made `maxChars` long for the control to write into; this cuts it at the
  // terminator, so that comparisons and appends see just the text.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

LONG ListCellNumber(HWND list, int row, int column) {
  return ParseDecimalText(ListCellText(list, row, column).c_str());
}

void DeleteSelectedPairedRows(HWND visible, HWND hidden) {
  // Runs from the last row up, because a deletion moves the rows below it one up. Going down with
  // rows 1 and 2 selected, deleting row 1 would turn row 2 into row 1 and skip it.
  for (int row = ListRowCount(visible) - 1; row >= 0; --row) {
    if (!(SendMessageW(visible, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED)) continue;
    SendMessageW(visible, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    SendMessageW(hidden, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
  }
}

void DeleteAllPairedRows(HWND dialog, int visible, int hidden, int add, int del, int deleteAll) {
  SendDlgItemMessageW(dialog, visible, LVM_DELETEALLITEMS, 0, 0);
  SendDlgItemMessageW(dialog, hidden, LVM_DELETEALLITEMS, 0, 0);
  EnableControl(dialog, add, true);
  EnableControl(dialog, del, false);
  EnableControl(dialog, deleteAll, false);
}

}  // namespace cpdui
