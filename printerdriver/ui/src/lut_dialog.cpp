// The "Look up table" dialog: up to sixteen named table files, at most one of
// them ticked as the one the job uses. The hidden edit keeps the ticked row.
#include <cstring>
#include <utility>

#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// kTicked holds a row number as decimal text, with -1 for no ticked row. It is the only place the
// dialog keeps that state between messages.
constexpr int kList = 4301, kTicked = 4302, kName = 4304, kFile = 4306;
constexpr int kSelect = 4307, kAdd = 4308, kDelete = 4309, kDeleteAll = 4310;
constexpr UINT kNameString = 617, kPathString = 618, kBadNameString = 441, kBadFileString = 442;

constexpr int kNameChars = 32;  // with the terminator
constexpr int kFileChars = 260;

// Pairs of control id and help topic, closed by a pair of zeros.
const DWORD kHelpTable[] = {4301, 1301, 4304, 1302, 4306, 1303, 4307, 1304, 4308, 1305, 4309, 1306, 4310, 1307, 0, 0};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The kTicked edit lacks WS_VISIBLE and so stays out of sight. The file edit is read-only, which
// leaves the Select button as the user's way to fill it.
const DLGITEMTEMPLATEW kItems[] = {
    {kChild | BS_GROUPBOX, 0, 7, 4, 225, 198, 4300, CPDUI_BUTTON, u""},
    {kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 14, 14, 211, 96, kList,
     WC_LISTVIEWW, u""},
    {WS_CHILD | WS_BORDER, 0, 14, 114, 20, 12, kTicked, CPDUI_EDIT, u""},
    {kChild | SS_LEFT, 0, 14, 120, 30, 8, 4303, CPDUI_STATIC, u"Name:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 46, 118, 179, 12, kName, CPDUI_EDIT, u""},
    {kChild | SS_LEFT, 0, 14, 138, 30, 8, 4305, CPDUI_STATIC, u"File:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 0, 46, 136, 179, 12, kFile, CPDUI_EDIT, u""},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 175, 152, 50, 14, kSelect, CPDUI_BUTTON, u"Select"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 14, 180, 50, 14, kAdd, CPDUI_BUTTON, u"Add"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 68, 180, 50, 14, kDelete, CPDUI_BUTTON, u"Delete"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 122, 180, 50, 14, kDeleteAll, CPDUI_BUTTON, u"Delete All"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 128, 210, 50, 14, IDOK, CPDUI_BUTTON, u"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 182, 210, 50, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel"},
};
const DLGTEMPLATEW kTemplate = ModalDialogTemplate(kItems, 239, 232, u"Look up table");
const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kLutDialogTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

const zrt::modules::StringEntry kStrings[] = {
    {kNameString, u"Name"},
    {kPathString, u"Path"},
    {kBadNameString, u"The name you specified is invalid, or already exists."},
    {kBadFileString, u"The file you specified is invalid."},
};
ZRT_MODULE_STRINGS(kStrings)

HWND list_of(HWND dialog) { return GetDlgItem(dialog, kList); }
int row_count(HWND dialog) { return int(SendMessageW(list_of(dialog), LVM_GETITEMCOUNT, 0, 0)); }
// A list view with check boxes shows state image 1 for an empty box and 2 for a tick; anything but
// image 1 counts as ticked here.
bool ticked(HWND list, int row) {
  const auto state = UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK));
  return (state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(1u);
}

// The size includes the terminator and must be at least 1. Clearing the first character leaves an
// empty string if the control supplies nothing.
void row_text(HWND list, int row, int column, WCHAR* out, int size) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = out;
  item.cchTextMax = size;
  out[0] = 0;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// A row keeps its name and path in the columns after the check box's own.
constexpr int kNameColumn = 1, kPathColumn = 2;

// Adds the row at the end with an empty text in the check box column, then fills the other two.
// The row starts unticked, and a failed insertion leaves the list as it was.
void append_row(HWND list, const WCHAR* name, const WCHAR* path) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<WCHAR*>(u"");
  const int row = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  // A list view creates an item only through column 0; the texts of further columns can be set
  // once the row exists.
  for (auto [column, text] : {std::pair{kNameColumn, name}, std::pair{kPathColumn, path}}) {
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = const_cast<WCHAR*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
  }
}

// A string id of 0 gives an empty heading, as used for the check box column.
void add_column(HWND list, int index, UINT string, int width) {
  WCHAR text[64] = {};
  if (string) LoadStringW(PagesInstance(), string, text, 64);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = width;
  column.pszText = text;
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index), reinterpret_cast<LPARAM>(&column));
}

// Has to follow every change in the number of rows. Disabling Add at kLutCount is what keeps the
// list within the slots store can write, as add_entry does not count rows itself.
void update_buttons(HWND dialog) {
  const int rows = row_count(dialog);
  EnableControls(dialog, {kAdd}, rows < cpd::kLutCount);
  EnableControls(dialog, {kDelete, kDeleteAll}, rows > 0);
}

// Fills the list from the DEVMODE in a fixed order: check box style, columns, rows, then the tick.
void load(HWND dialog, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  InitCommonControls();
  HWND list = list_of(dialog);
  // With a mask of 0 the given styles replace the whole extended style. The check boxes must be on
  // before a row can be ticked.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  // Column numbers must agree with kNameColumn and kPathColumn, because rows are written and read
  // back by those.
  add_column(list, 0, 0, 20);
  add_column(list, 1, kNameString, 100);
  add_column(list, 2, kPathString, 1600);
  // The list ends at the first entry without a name or a path.
  for (int n = 0; n < cpd::kLutCount && dm.LUT_name[n][0] && dm.LUT_file[n][0]; ++n) {
    WCHAR name[kNameChars] = {}, path[kFileChars] = {};
    // One character less than the buffer is copied, so the zero at its end remains as terminator
    // even if the stored name fills its field: 31 characters of 32.
    std::memcpy(name, dm.LUT_name[n], sizeof name - sizeof(WCHAR));
    std::memcpy(path, dm.LUT_file[n], sizeof path - sizeof(WCHAR));
    append_row(list, name, path);
  }
  // Written before the tick is set. The tick raises a change notification, and keep_single_tick
  // must then find this row already recorded so that it unticks nothing.
  SetDlgItemNumber(dialog, kTicked, dm.LUT_index);
  if (dm.LUT_index != -1) ListView_SetCheckState(list, dm.LUT_index, TRUE);
  // Allows 30 typed characters, which fit the 32-character buffers together with the terminator.
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameChars - 2, 0);
  update_buttons(dialog);
}

// Keeps one row ticked: a new tick unticks the row ticked before.
void keep_single_tick(HWND dialog) {
  // Compares the boxes with the row recorded before. If row 2 was recorded and row 5 is ticked,
  // the loop passes 2, finds 5, unticks 2 and records 5. If the user clears the only tick, no row
  // is found and -1 is recorded.
  HWND list = list_of(dialog);
  const LONG before = GetDlgItemNumber(dialog, kTicked);
  LONG now = -1;
  for (int m = 0, rows = row_count(dialog); m < rows; ++m) {
    if (!ticked(list, m)) continue;
    now = m;
    if (m != before && before != -1) {
      // Unticking sends a nested change notification while the old number is still recorded. That
      // inner pass finds the new row, repeats an untick that changes nothing, and stores the same
      // result, so the nesting ends there.
      ListView_SetCheckState(list, before, FALSE);
      break;
    }
  }
  SetDlgItemNumber(dialog, kTicked, now);
}

// Checks the name first and the file second, and adds nothing unless both pass.
void add_entry(HWND dialog, const UiContext& context) {
  WCHAR name[kNameChars] = {}, path[kFileChars] = {};
  GetDlgItemTextW(dialog, kName, name, kNameChars);
  GetDlgItemTextW(dialog, kFile, path, kFileChars);
  HWND list = list_of(dialog);
  // An empty name is refused with the same message as a duplicate. Besides being useless as a
  // label, it would end the list at that entry when load next reads it.
  bool taken = name[0] == 0;
  for (int row = 0, rows = row_count(dialog); row < rows && !taken; ++row) {
    WCHAR listed[kNameChars] = {};
    row_text(list, row, kNameColumn, listed, kNameChars);
    // The comparison is exact, so names that differ only in case are different entries.
    taken = std::u16string_view(listed) == std::u16string_view(name);
  }
  if (taken) return RefuseField(dialog, context, kBadNameString, kName);
  // A missing path would likewise hide this entry and all after it on the next load.
  if (path[0] == 0) return RefuseField(dialog, context, kBadFileString, kSelect);
  append_row(list, name, path);
  update_buttons(dialog);
}

// Without a selected row nothing happens. Otherwise the rows behind the deleted one move up, so
// the recorded number is worked out again from the boxes: with row 5 ticked, deleting row 2 leaves
// the tick on row 4. Deleting the ticked row itself leaves -1.
void delete_selected(HWND dialog) {
  HWND list = list_of(dialog);
  const int selected = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  if (selected < 0) return;
  SendMessageW(list, LVM_DELETEITEM, WPARAM(selected), 0);
  SetDlgItemNumber(dialog, kTicked, -1);
  for (int row = 0, rows = row_count(dialog); row < rows; ++row)
    if (ticked(list, row)) {
      SetDlgItemNumber(dialog, kTicked, row);
      break;
    }
  update_buttons(dialog);
}

// Writes the rows back to the DEVMODE slots in list order, which keeps the used slots together at
// the front.
void store(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  HWND list = list_of(dialog);
  const int rows = row_count(dialog);
  for (int n = 0; n < cpd::kLutCount; ++n) {
    // Every slot is cleared first, including those past the last row. Otherwise entries deleted in
    // the dialog would reappear, since load reads on until it meets an empty name or path.
    std::memset(dm.LUT_name[n], 0, sizeof dm.LUT_name[n]);
    std::memset(dm.LUT_file[n], 0, sizeof dm.LUT_file[n]);
    if (n >= rows) continue;
    row_text(list, n, kNameColumn, dm.LUT_name[n], kNameChars);
    row_text(list, n, kPathColumn, dm.LUT_file[n], kFileChars);
  }
  WCHAR text[261] = {};
  GetDlgItemTextW(dialog, kTicked, text, 261);
  // The row number doubles as the slot index because rows and slots share one order; -1 is stored
  // as it is and means no table.
  dm.LUT_index = ParseDecimalText(text);
}

}  // namespace

// HandleDialogBasics sees each message first, with load, store and the help table as this dialog's
// parts. What it leaves over is the tick handling and the four buttons.
INT_PTR CALLBACK LutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{load, store, kHelpTable};
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  const UiContext* context = DialogContext(dialog);
  if (!context) return FALSE;
  if (message == WM_NOTIFY) {
    // Every WM_NOTIFY structure starts with an NMHDR, so sender and code can be checked before the
    // list view's own fields are read.
    auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (!change || change->hdr.idFrom != kList || change->hdr.code != LVN_ITEMCHANGED) return FALSE;
    // Only a change of the tick counts; selecting a row keeps the stored index.
    if ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) keep_single_tick(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kSelect:
      // The filter consists of label and pattern pairs separated by null characters. The literal's
      // own terminator supplies the second null that ends the list.
      SelectExistingFile(dialog, kFile, u"CSV files (*.CSV)\0*.CSV\0LUT files (*.LUT)\0*.LUT\0", true);
      return TRUE;
    case kAdd:
      add_entry(dialog, *context);
      return TRUE;
    case kDelete:
      delete_selected(dialog);
      return TRUE;
    case kDeleteAll:
      SendMessageW(list_of(dialog), LVM_DELETEALLITEMS, 0, 0);
      // With no rows left there can be no ticked one.
      SetDlgItemNumber(dialog, kTicked, -1);
      update_buttons(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace cpdui
