// The "Printer settings" dialog: ink levels, two-way modes, the retransfer
// grids with their UV speeds and the bend remedy grid. A setting left to the
// printer is stored as 255; the working record changes only on OK.
#include <array>
#include <vector>

#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// Builds the dialog's template in memory, registers it as a module resource and runs the dialog on
// it. The tables of ink levels and two-way modes drive building, loading, clicks and storing
// alike, so a row's ids and field stay together. Each grid cell carries its row and column in its
// control id, which the click and store code decodes or searches. load turns the record's bytes
// into control states, on_command keeps enabled states and the paired grids in step, and store
// writes the controls back.
constexpr BYTE kPrinterKeeps = 255;

// The index is the bar position or stored byte, so 3 reads "0". The bars end at 6, "+3"; the last
// two labels appear only for a stored 7 or 8.
const char16_t* const kLevelLabels[] = {u"-3", u"-2", u"-1", u"0", u"+1", u"+2", u"+3", u"+4", u"+5"};

struct InkLevel {
  BYTE cpd::DriverDevmode::*field;
  int check, edit, light, bar, dark;
};
// Rows share their index with kLevelNames in build_items, so both must keep the same order and
// length.
const InkLevel kInkLevels[] = {
    {&cpd::DriverDevmode::Printer_ymc_level, 4600, 4601, 4602, 4603, 4604},
    {&cpd::DriverDevmode::Printer_k_level, 4605, 4606, 4607, 4608, 4609},
    {&cpd::DriverDevmode::Printer_sp1_level, 4610, 4611, 4612, 4613, 4614},
    {&cpd::DriverDevmode::Printer_sp2_level, 4615, 4616, 4617, 4618, 4619},
};

// `zero` is the choice stored as 0, `one` the choice stored as 1.
struct TwoWayMode {
  // Only 0 and 1 count as a choice when loading; another value shows the mode as left to the
  // printer.
  BYTE cpd::DriverDevmode::*field;
  int check, zero, one;
};
// Rows share their index with kModeTexts, and build_items treats index 3 specially, so moving a
// row means changing both places.
const TwoWayMode kTwoWayModes[] = {
    {&cpd::DriverDevmode::Printer_k_fine, 4623, 4624, 4625},
    {&cpd::DriverDevmode::Printer_mg_print, 4629, 4630, 4631},
    {&cpd::DriverDevmode::Printer_rt_standby, 4632, 4633, 4634},
    {&cpd::DriverDevmode::Printer_back_cool, 4640, 4642, 4641},
};

constexpr int kRetransfer = 4650;
constexpr int kFrontGroup = 4651, kBackGroup = 4652;
constexpr int kFrontUvLabel = 4680, kFrontUvBar = 4681, kBackUvLabel = 4682, kBackUvBar = 4683;
constexpr int kBendRemedy = 4665;
constexpr int kBendDisable = 4672;

constexpr int kFrontCell = 10000, kBackCell = 20000, kBendCell = 30000;
constexpr int kRetransferRows = 5, kRetransferColumns = 6;
constexpr int kBendRows = 6, kBendColumns = 5;
// Row 2, column 5 of the front grid is 10000 + 200 + 5 = 10205. Columns must stay below 100 and
// offsets below 10000, because in_grid and follow_row take the id apart again. The largest id,
// 30504, still fits the template's WORD.
constexpr int cell(int base, int t, int s) { return base + 100 * t + s; }

// Pairs of control id and help number, ended by the zero pair; related controls share a number, as
// 4623 to 4625 do with 1606.
const DWORD kHelpTable[] = {4600, 1601, 4603, 1601, 4605, 1602, 4608, 1602, 4610, 1603, 4613, 1603, 4615,
                            1604, 4618, 1604, 4623, 1606, 4624, 1606, 4625, 1606, 4629, 1608, 4630, 1608,
                            4631, 1608, 4632, 1609, 4633, 1609, 4634, 1609, 4650, 1611, 4665, 1612, 4640,
                            1613, 4641, 1613, 4642, 1613, 4681, 1614, 4683, 1614, 0,    0};

// ---------------------------------------------------------------- template

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCheckBox = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kLabel = kChild | SS_LEFT;
// Automatic radio buttons that look like push buttons: within one group, a click on a cell
// releases the one pressed before.
constexpr DWORD kCellStyle = kChild | BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_FLAT;
constexpr DWORD kTrackBar = kChild | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS;

constexpr short kCellSize = 10;

void add(std::vector<DLGITEMTEMPLATEW>& items, DWORD style, int x, int y, int cx, int cy, int id, LPCWSTR cls,
         LPCWSTR text) {
  items.push_back({style, 0, short(x), short(y), short(cx), short(cy), WORD(id), cls, text});
}

// One retransfer side: its group, axis labels, 30 cells (speed s = 5 on the
// left, temperature t = 4 at the top) and its UV speed.
void add_retransfer_side(std::vector<DLGITEMTEMPLATEW>& items, int x, int group, int firstLabel, int base, int uvLabel,
                         int uvBar, LPCWSTR caption) {
  add(items, kChild | BS_GROUPBOX, x, 20, 112, 100, group, CPDUI_BUTTON, caption);
  const int gridX = x + 46, gridY = 42;
  // Six columns run from +2 to -3, so s = 5 reads +2, s = 3 reads 0 and s = 0 reads -3. The six
  // labels take consecutive ids from firstLabel, which enable_front and enable_back list one by
  // one.
  add(items, kLabel, gridX, 31, 12, 8, firstLabel, CPDUI_STATIC, u"+2");
  add(items, kChild | SS_CENTER, gridX + 12, 31, 36, 8, firstLabel + 1, CPDUI_STATIC, u"Speed");
  add(items, kChild | SS_RIGHT, gridX + 48, 31, 12, 8, firstLabel + 2, CPDUI_STATIC, u"-3");
  add(items, kChild | SS_RIGHT, x + 4, gridY + 1, 40, 8, firstLabel + 3, CPDUI_STATIC, u"+2");
  add(items, kChild | SS_RIGHT, x + 4, gridY + 21, 40, 8, firstLabel + 4, CPDUI_STATIC, u"Temperature");
  add(items, kChild | SS_RIGHT, x + 4, gridY + 41, 40, 8, firstLabel + 5, CPDUI_STATIC, u"-2");
  bool first = true;
  for (int t = kRetransferRows - 1; t >= 0; --t)
    for (int s = kRetransferColumns - 1; s >= 0; --s) {
      // Only the first cell opens a group and takes the tab stop, which makes all 30 cells one
      // radio choice.
      DWORD style = kCellStyle | (first ? WS_GROUP | WS_TABSTOP : 0u);
      first = false;
      // Both axes are mirrored: t = 4, s = 5 sits at the grid's corner, while t = 2, s = 1 lands
      // 40 units right and 20 down.
      add(items, style, gridX + (kRetransferColumns - 1 - s) * kCellSize, gridY + (kRetransferRows - 1 - t) * kCellSize,
          kCellSize, kCellSize, cell(base, t, s), CPDUI_BUTTON, u"");
    }
  // WS_GROUP on this label ends the cells' radio group.
  add(items, kLabel | WS_GROUP, x + 4, 100, 38, 8, uvLabel, CPDUI_STATIC, u"UV speed");
  add(items, kTrackBar, x + 42, 96, 66, 16, uvBar, TRACKBAR_CLASSW, u"");
}

std::vector<DLGITEMTEMPLATEW> build_items() {
  std::vector<DLGITEMTEMPLATEW> items;
  static const LPCWSTR kLevelNames[] = {u"YMC ink print level", u"Resin K ink print level", u"UV ink print level",
                                        u"Peel off ink print level"};
  for (int i = 0; i < 4; ++i) {
    const InkLevel& l = kInkLevels[i];
    const int y = 7 + 32 * i;
    add(items, kCheckBox | WS_GROUP, 7, y, 150, 10, l.check, CPDUI_BUTTON, kLevelNames[i]);
    add(items, kChild | WS_BORDER | ES_CENTER | ES_READONLY, 14, y + 14, 22, 12, l.edit, CPDUI_EDIT, u"");
    add(items, kLabel, 40, y + 16, 22, 8, l.light, CPDUI_STATIC, u"Light");
    add(items, kTrackBar, 62, y + 12, 100, 16, l.bar, TRACKBAR_CLASSW, u"");
    add(items, kLabel, 164, y + 16, 22, 8, l.dark, CPDUI_STATIC, u"Dark");
  }
  static const LPCWSTR kModeTexts[][3] = {{u"Resin K ink print mode", u"Standard", u"Fine"},
                                          {u"MG peel mode", u"Standard", u"MG Stripe"},
                                          {u"Standby mode", u"Front wait", u"Back wait"},
                                          {u"Back side cooling", u"Enable", u"Disable"}};
  for (int i = 0; i < 4; ++i) {
    const TwoWayMode& m = kTwoWayModes[i];
    const int y = 138 + 27 * i;
    // Back side cooling lists "Enable" (stored 1) before "Disable" (stored 0).
    const int firstChoice = i == 3 ? m.one : m.zero, secondChoice = i == 3 ? m.zero : m.one;
    add(items, kCheckBox | WS_GROUP, 7, y, 150, 10, m.check, CPDUI_BUTTON, kModeTexts[i][0]);
    // The first choice opens a radio group of two; the next check box, which has WS_GROUP too,
    // closes it.
    add(items, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 20, y + 12, 64, 10, firstChoice, CPDUI_BUTTON,
        kModeTexts[i][1]);
    add(items, kChild | BS_AUTORADIOBUTTON, 90, y + 12, 64, 10, secondChoice, CPDUI_BUTTON, kModeTexts[i][2]);
  }
  add(items, kCheckBox | WS_GROUP, 200, 7, 100, 10, kRetransfer, CPDUI_BUTTON, u"Retransfer");
  add_retransfer_side(items, 200, kFrontGroup, 4653, kFrontCell, kFrontUvLabel, kFrontUvBar, u"Front side");
  add_retransfer_side(items, 316, kBackGroup, 4659, kBackCell, kBackUvLabel, kBackUvBar, u"Back side");

  add(items, kCheckBox | WS_GROUP, 200, 126, 100, 10, kBendRemedy, CPDUI_BUTTON, u"Bend remedy");
  const int gridX = 246, gridY = 150;
  // Here five columns run from +2 (s = 4) to -2 (s = 0), and six rows from 0 (t = 5) down to -5 (t
  // = 0).
  add(items, kLabel, gridX, 139, 12, 8, 4666, CPDUI_STATIC, u"+2");
  add(items, kChild | SS_CENTER, gridX + 10, 139, 30, 8, 4667, CPDUI_STATIC, u"Speed");
  add(items, kChild | SS_RIGHT, gridX + 38, 139, 12, 8, 4668, CPDUI_STATIC, u"-2");
  add(items, kChild | SS_RIGHT, 204, gridY + 1, 40, 8, 4669, CPDUI_STATIC, u"0");
  add(items, kChild | SS_RIGHT, 204, gridY + 26, 40, 8, 4670, CPDUI_STATIC, u"Temperature");
  add(items, kChild | SS_RIGHT, 204, gridY + 51, 40, 8, 4671, CPDUI_STATIC, u"-5");
  bool first = true;
  for (int t = kBendRows - 1; t >= 0; --t)
    for (int s = kBendColumns - 1; s >= 0; --s) {
      DWORD style = kCellStyle | (first ? WS_GROUP | WS_TABSTOP : 0u);
      first = false;
      add(items, style, gridX + (kBendColumns - 1 - s) * kCellSize, gridY + (kBendRows - 1 - t) * kCellSize, kCellSize,
          kCellSize, cell(kBendCell, t, s), CPDUI_BUTTON, u"");
    }
  // Without WS_GROUP this button belongs to the bend cells' radio group, so choosing it releases
  // the chosen cell and the other way round. The label added next closes the group.
  add(items, kChild | BS_AUTORADIOBUTTON, gridX + 54, gridY, 34, 10, kBendDisable, CPDUI_BUTTON, u"Disable");

  add(items, kLabel | WS_GROUP, 336, 126, 96, 8, 4673, CPDUI_STATIC, u"Retransfer:");
  add(items, kLabel, 336, 136, 96, 44, 4674, CPDUI_STATIC,
      u"Setting a value toward the top right end increases the transfer force, however heat deformation of the "
      u"card will also be greater.");
  add(items, kLabel, 336, 184, 96, 8, 4675, CPDUI_STATIC, u"Bend remedy:");
  add(items, kLabel, 336, 194, 96, 44, 4676, CPDUI_STATIC,
      u"Setting a value toward the top right end increases the bend remedy force, however impact of heat on the "
      u"card will also be greater.");
  add(items, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 322, 248, 50, 14, IDOK, CPDUI_BUTTON, u"OK");
  add(items, kChild | WS_TABSTOP | BS_PUSHBUTTON, 378, 248, 50, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel");
  return items;
}

// Must stay above kTemplate: objects in one source file are initialized in order, and the template
// takes this vector's size and data pointer. The vector must not change afterwards, or that
// pointer could dangle.
const std::vector<DLGITEMTEMPLATEW> kItems = build_items();
const DLGTEMPLATEW kTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE,
                             WS_EX_CONTEXTHELP,
                             WORD(kItems.size()),
                             0,
                             0,
                             436,
                             268,
                             u"Printer settings",
                             9,
                             u"Arial",
                             kItems.data(),
                             nullptr,
                             nullptr};
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kPrinterSettingsDialogTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

// ---------------------------------------------------------------- procedure

void enable_level(HWND dialog, const InkLevel& l, bool enable) {
  EnableControls(dialog, {l.bar, l.edit, l.light, l.dark}, enable);
}

// A position outside the label table leaves the text as it is.
void show_level(HWND dialog, const InkLevel& l, LRESULT position) {
  if (position >= 0 && position < LRESULT(std::size(kLevelLabels)))
    SetDlgItemTextW(dialog, l.edit, kLevelLabels[position]);
}

// Only the enabled state changes. The pressed cell stays pressed, so switching a group off and on
// again brings back the same choice.
void enable_grid(HWND dialog, int base, int rows, int columns, bool enable) {
  for (int t = 0; t < rows; ++t)
    for (int s = 0; s < columns; ++s) EnableWindow(GetDlgItem(dialog, cell(base, t, s)), enable ? TRUE : FALSE);
}

// The UV speed controls are not included; callers switch them separately.
void enable_front(HWND dialog, bool enable) {
  EnableControls(dialog, {kFrontGroup, 4653, 4654, 4655, 4656, 4657, 4658}, enable);
  enable_grid(dialog, kFrontCell, kRetransferRows, kRetransferColumns, enable);
}
void enable_back(HWND dialog, bool enable) {
  EnableControls(dialog, {kBackGroup, 4659, 4660, 4661, 4662, 4663, 4664}, enable);
  enable_grid(dialog, kBackCell, kRetransferRows, kRetransferColumns, enable);
}
// Leaves the Bend remedy check box alone, since that box must stay usable to switch the grid back
// on.
void enable_bend(HWND dialog, bool enable) {
  EnableControls(dialog, {4666, 4667, 4668, 4669, 4670, 4671, kBendDisable}, enable);
  enable_grid(dialog, kBendCell, kBendRows, kBendColumns, enable);
}

// Checks the cell of a stored row and column; a value outside the grid checks none.
void check_cell(HWND dialog, int base, int rows, int columns, int t, int s) {
  // A stored 255 arrives here as the int 255, fails the range test and leaves the grid without a
  // pressed cell.
  if (t >= 0 && t < rows && s >= 0 && s < columns) SetCheck(dialog, cell(base, t, s), true);
}

// The checked cell of a grid as (row, column), or false when none is.
bool checked_cell(HWND dialog, int base, int rows, int columns, int& t, int& s) {
  // When no cell is pressed, t and s keep the caller's values, so callers must test the result
  // before using them.
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (IsChecked(dialog, cell(base, row, column))) {
        t = row, s = column;
        return true;
      }
  return false;
}

// The range goes in before the position, because the track bar limits a position to its range: 255
// on a bar with max 5 ends at 5. Only the last message asks for a redraw.
void set_bar(HWND dialog, int id, int max, int page, LRESULT position) {
  SendDlgItemMessageW(dialog, id, TBM_SETRANGE, FALSE, MAKELPARAM(0, max));
  SendDlgItemMessageW(dialog, id, TBM_SETTICFREQ, 1, 0);
  SendDlgItemMessageW(dialog, id, TBM_SETLINESIZE, 0, 1);
  SendDlgItemMessageW(dialog, id, TBM_SETPAGESIZE, 0, page);
  SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, position);
}
BYTE bar_position(HWND dialog, int id) { return BYTE(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0)); }

// Only presses buttons and disables controls, never the reverse, so it relies on a new dialog in
// which nothing is checked and everything is enabled.
void load(HWND dialog, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  for (const InkLevel& l : kInkLevels) {
    const BYTE value = dm.*l.field;
    const bool set = value != kPrinterKeeps;
    // A level left to the printer parks the bar at 3, the "0" label, so ticking its box later
    // starts from the middle of the range.
    set_bar(dialog, l.bar, 6, 2, set ? value : 3);
    if (set) {
      SetCheck(dialog, l.check, true);
      show_level(dialog, l, value);
    } else {
      SetDlgItemTextW(dialog, l.edit, u"0");
      enable_level(dialog, l, false);
    }
  }
  for (const TwoWayMode& m : kTwoWayModes) {
    const BYTE value = dm.*m.field;
    if (value == 0 || value == 1) {
      SetCheck(dialog, m.check, true);
      SetCheck(dialog, value == 0 ? m.zero : m.one, true);
    } else {
      // One choice is pressed even while disabled. store reads only the zero button, so without
      // this a later tick of the box would store 1 with neither choice shown.
      SetCheck(dialog, m.zero, true);
      EnableControls(dialog, {m.zero, m.one}, false);
    }
  }

  // The temperature byte alone decides whether retransfer is on; the speeds are not consulted.
  const bool retransfer = dm.Printer_rt_temp != kPrinterKeeps;
  const bool turnover = dm.Unit_turnover != 0;
  if (retransfer) {
    SetCheck(dialog, kRetransfer, true);
    check_cell(dialog, kFrontCell, kRetransferRows, kRetransferColumns, dm.Printer_rt_temp, dm.Printer_rt_speedA);
  } else {
    // The preset cell is the middle temperature at speed +2, ready for when the box is ticked.
    SetCheck(dialog, cell(kFrontCell, 2, 5), true);
    enable_front(dialog, false);
  }
  // The back grid uses the front's temperature and has only its own speed.
  if (retransfer && turnover) {
    check_cell(dialog, kBackCell, kRetransferRows, kRetransferColumns, dm.Printer_rt_temp, dm.Printer_rt_speedB);
  } else {
    // Without the turn-over unit the back side still gets a pressed cell and its UV bar goes to 0.
    // If Retransfer is ticked on OK, store then writes 5 to Printer_rt_speedB and 0 to
    // Printer_uv_speedB.
    SetCheck(dialog, cell(kBackCell, 2, 5), true);
    enable_back(dialog, false);
  }
  set_bar(dialog, kFrontUvBar, 5, 2, retransfer ? dm.Printer_uv_speedA : 0);
  set_bar(dialog, kBackUvBar, 5, 2, retransfer && turnover ? dm.Printer_uv_speedB : 0);
  if (!retransfer) EnableControls(dialog, {kFrontUvLabel, kFrontUvBar}, false);
  if (!(retransfer && turnover)) EnableControls(dialog, {kBackUvLabel, kBackUvBar}, false);

  const bool remedyUnit = dm.Unit_remedy != 0;
  // Printer_cd_temp has three meanings: 255 leaves the remedy to the printer, 10 means the box is
  // ticked with "Disable" chosen, and other values name a grid row.
  if (remedyUnit && dm.Printer_cd_temp != kPrinterKeeps && dm.Printer_cd_temp != 10) {
    SetCheck(dialog, kBendRemedy, true);
    check_cell(dialog, kBendCell, kBendRows, kBendColumns, dm.Printer_cd_temp, dm.Printer_cd_speed);
  } else if (remedyUnit && dm.Printer_cd_temp == 10) {
    SetCheck(dialog, kBendRemedy, true);
    SetCheck(dialog, kBendDisable, true);
  } else {
    // "Disable" is pressed in advance so that ticking the box starts with a valid choice. Without
    // the remedy unit the box itself is disabled too, stays unticked, and OK stores 255.
    SetCheck(dialog, kBendDisable, true);
    enable_bend(dialog, false);
    if (!remedyUnit) EnableControls(dialog, {kBendRemedy}, false);
  }
}

// A click on a cell of one retransfer grid moves the other grid's selection
// to the same row, keeping its column: the temperature is shared.
void follow_row(HWND dialog, int clicked, int otherBase) {
  // A click on 10305 gives 305, then row 3. If 20205 is pressed in the back grid, it is released
  // and 20305 pressed instead.
  const int t = (clicked % 10000) / 100;
  int otherT = 0, otherS = 0;
  if (!checked_cell(dialog, otherBase, kRetransferRows, kRetransferColumns, otherT, otherS)) return;
  if (otherT == t) return;
  // The old cell is released explicitly because automatic radio buttons clear their neighbours on
  // a click, not when a check is set by code.
  SetCheck(dialog, cell(otherBase, otherT, otherS), false);
  SetCheck(dialog, cell(otherBase, t, otherS), true);
}

bool in_grid(int id, int base, int rows, int columns) {
  const int offset = id - base;
  // For base 10000, 10205 passes as row 2, column 5, while 10206 fails on its column. The sign
  // test is needed: IDOK gives -9999, whose quotient and remainder are both negative and would
  // pass the other two tests.
  return offset >= 0 && offset / 100 < rows && offset % 100 < columns;
}

void store(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  // A ticked level stores the bar position itself, not the label: "+1" is stored as 4.
  for (const InkLevel& l : kInkLevels)
    dm.*l.field = IsChecked(dialog, l.check) ? bar_position(dialog, l.bar) : kPrinterKeeps;
  // Only the zero button is asked, and anything else counts as 1; for back side cooling, "Enable"
  // therefore stores 1.
  for (const TwoWayMode& m : kTwoWayModes)
    dm.*m.field = IsChecked(dialog, m.check) ? (IsChecked(dialog, m.zero) ? 0 : 1) : kPrinterKeeps;

  if (IsChecked(dialog, kRetransfer)) {
    int t = 0, s = 0;
    // The temperature is taken from the front grid only; the back adds just its speed, as
    // follow_row keeps the rows together. A grid without a pressed cell leaves its fields as they
    // were.
    if (checked_cell(dialog, kFrontCell, kRetransferRows, kRetransferColumns, t, s))
      dm.Printer_rt_temp = BYTE(t), dm.Printer_rt_speedA = BYTE(s);
    if (checked_cell(dialog, kBackCell, kRetransferRows, kRetransferColumns, t, s)) dm.Printer_rt_speedB = BYTE(s);
    dm.Printer_uv_speedA = bar_position(dialog, kFrontUvBar);
    dm.Printer_uv_speedB = bar_position(dialog, kBackUvBar);
  } else {
    dm.Printer_rt_temp = dm.Printer_rt_speedA = dm.Printer_rt_speedB = kPrinterKeeps;
    dm.Printer_uv_speedA = dm.Printer_uv_speedB = kPrinterKeeps;
  }

  if (!IsChecked(dialog, kBendRemedy)) {
    dm.Printer_cd_temp = dm.Printer_cd_speed = kPrinterKeeps;
  } else if (IsChecked(dialog, kBendDisable)) {
    // The 10 lies outside rows 0 to 5, so load can tell "Disable" from a cell by the temperature
    // alone.
    dm.Printer_cd_temp = 10, dm.Printer_cd_speed = 4;
  } else {
    int t = 0, s = 0;
    // If neither a cell nor "Disable" is pressed, as after loading an out-of-range row, the stored
    // pair is kept.
    if (checked_cell(dialog, kBendCell, kBendRows, kBendColumns, t, s))
      dm.Printer_cd_temp = BYTE(t), dm.Printer_cd_speed = BYTE(s);
  }
}

BOOL on_command(HWND dialog, const UiContext& context, int id) {
  // An automatic check box has already toggled when its click arrives, so IsChecked gives the new
  // state that the dependent controls must follow.
  for (const InkLevel& l : kInkLevels)
    if (id == l.check) return enable_level(dialog, l, IsChecked(dialog, id)), TRUE;
  for (const TwoWayMode& m : kTwoWayModes)
    if (id == m.check) return EnableControls(dialog, {m.zero, m.one}, IsChecked(dialog, id)), TRUE;
  const bool turnover = context.Devmode->Devmode.Unit_turnover != 0;
  switch (id) {
    case kRetransfer: {
      const bool on = IsChecked(dialog, id);
      enable_front(dialog, on);
      EnableControls(dialog, {kFrontUvLabel, kFrontUvBar}, on);
      // Without the turn-over unit the back side stays disabled, whatever the Retransfer box says.
      if (turnover) {
        enable_back(dialog, on);
        EnableControls(dialog, {kBackUvLabel, kBackUvBar}, on);
      }
      return TRUE;
    }
    case kBendRemedy:
      enable_bend(dialog, IsChecked(dialog, id));
      return TRUE;
    default:
      break;
  }
  // Either grid can lead and the other follows. Bend cells fall through to FALSE because no other
  // control depends on them.
  if (in_grid(id, kFrontCell, kRetransferRows, kRetransferColumns)) return follow_row(dialog, id, kBackCell), TRUE;
  if (in_grid(id, kBackCell, kRetransferRows, kRetransferColumns)) return follow_row(dialog, id, kFrontCell), TRUE;
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK PrinterSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{load, store, kHelpTable};
  // The shared handling comes first, with load, store and the help table passed in kParts; only
  // messages it does not take reach the code below.
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  const UiContext* context = DialogContext(dialog);
  if (!context) return FALSE;
  if (message == WM_COMMAND) return on_command(dialog, *context, LOWORD(wParam));
  if (message == WM_HSCROLL) {
    // Track bars send their own handle in lParam. The null test matters because GetDlgItem also
    // returns null for a missing control, and the two would compare equal. The position is asked
    // from the bar, since wParam carries it only for thumb movements. The UV bars match no row and
    // have no text to update.
    HWND bar = reinterpret_cast<HWND>(lParam);
    for (const InkLevel& l : kInkLevels)
      if (bar && bar == GetDlgItem(dialog, l.bar)) show_level(dialog, l, SendMessageW(bar, TBM_GETPOS, 0, 0));
    return TRUE;
  }
  return FALSE;
}

}  // namespace cpdui
