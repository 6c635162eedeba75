// Control helpers the pages and dialogs share: check boxes and the drop-down
// lists filled from the option lists.
#include <span>
#include <string>

#include "cpd/option_tables.h"
#include "ui_sheet.h"

namespace cpdui {

// The third, indeterminate state counts as not checked.
bool IsBoxChecked(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

void CheckBox(HWND dialog, int control, bool checked) {
  CheckDlgButton(dialog, control, checked ? BST_CHECKED : BST_UNCHECKED);
}

void EnableItem(HWND dialog, int control, bool enabled) {
  // A control missing from the dialog is passed over.
  if (HWND window = GetDlgItem(dialog, control)) EnableWindow(window, enabled ? TRUE : FALSE);
}

void ClearAndDisable(HWND dialog, int control) {
  CheckBox(dialog, control, false);
  EnableItem(dialog, control, false);
}

// Clears the combo first, so it can be called again. CB_INSERTSTRING puts each name at the given
// row without sorting, and the two functions below rely on combo rows and list rows having equal
// numbers.
void FillOptionList(HWND dialog, int control, int listType) {
  SendDlgItemMessageW(dialog, control, CB_RESETCONTENT, 0, 0);
  const int rows = cpd::GetOptionListCount(listType);
  for (int row = 0; row < rows; ++row) {
    WCHAR name[kSheetTextLength] = {};
    cpd::GetOptionListName(row, std::span(name), listType);
    SendDlgItemMessageW(dialog, control, CB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
  }
}

// A value outside the list sends -1, which removes the selection and empties the edit field
// instead of showing a wrong row.
void SelectOptionListValue(HWND dialog, int control, int listType, LONG value) {
  const int row = cpd::FindOptionListIndex(value, listType);
  const bool inList = row >= 0 && row < cpd::GetOptionListCount(listType);
  SendDlgItemMessageW(dialog, control, CB_SETCURSEL, inList ? static_cast<WPARAM>(row) : static_cast<WPARAM>(-1), 0);
}

// Returns the value of the selected row, or keep when there is no usable row, so a caller passing
// the stored setting never loses it to an empty selection.
LONG SelectedOptionListValue(HWND dialog, int control, int listType, LONG keep) {
  const LRESULT row = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
  if (row < 0 || row >= cpd::GetOptionListCount(listType)) return keep;
  // Text typed into the field is no row of the list, whatever the list still shows selected.
  WCHAR name[kSheetTextLength] = {};
  WCHAR shown[kSheetTextLength] = {};
  cpd::GetOptionListName(static_cast<int>(row), std::span(name), listType);
  GetDlgItemTextW(dialog, control, shown, kSheetTextLength);
  // If the row reads "Auto" but the field shows "Aut", keep is returned.
  if (std::u16string_view(name) != std::u16string_view(shown)) return keep;
  return cpd::GetOptionListValue(static_cast<int>(row), listType);
}

}  // namespace cpdui
