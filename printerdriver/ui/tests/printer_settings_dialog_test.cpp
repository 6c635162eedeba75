// The printer settings dialog over a working record: what it shows for a
// stored record and the installed units, and what OK stores after the clicks.
#include <cstring>
#include <functional>
#include <utility>

#include "dialog_fixture.h"

namespace cpdui::testing {
namespace {

using Devmode = cpd::DriverDevmode;

// A bar's control number and the position to drag it to.
struct Slide {
  int id;
  int position;
};

// One pass through the dialog. run applies stored before opening, then makes the clicks, then
// moves the bars, then checks the controls, and calls after once OK has closed the dialog. Either
// function may be null, which skips that step. A state listed in checks or enabling is thus the
// one after both clicks and bar moves.
struct SettingsCase {
  const char* name;
  std::function<void(Devmode&)> stored;
  std::vector<int> clicks;
  std::vector<Slide> slides;
  std::vector<std::pair<int, int>> checks;     // control, BST_* after the clicks
  std::vector<std::pair<int, bool>> enabling;  // control, enabled after the clicks
  std::function<void(const Devmode&)> after;   // the record after OK
  bool editable = true;
};

// The value a setting holds while its group's box is clear. It is distinct from 0, which is a real
// level or choice.
constexpr BYTE kKeep = 255;

// Takes the shared row first, then the front and back columns, then the front and back UV speeds.
// For example, 3, 1, 4 selects front cell 10301 and back cell 20304.
void retransfer(Devmode& d, BYTE t, BYTE a, BYTE b, BYTE uvA, BYTE uvB) {
  d.Printer_rt_temp = t, d.Printer_rt_speedA = a, d.Printer_rt_speedB = b;
  d.Printer_uv_speedA = uvA, d.Printer_uv_speedB = uvB;
}

class PrinterSettingsDialogTest : public DialogTest {
 protected:
  void run(const SettingsCase& c) {
    SCOPED_TRACE(c.name);
    // Resets 18 consecutive bytes from Printer_ymc_level on, so it depends on the one-byte
    // settings lying together in the record. Adding or moving a field there means checking this
    // count. The units are cleared too, because the record carries over from one case to the next.
    std::memset(&dm().Printer_ymc_level, kKeep, 18);
    dm().Unit_turnover = dm().Unit_remedy = 0;
    // Runs after the reset, so a case names just the fields that differ from 255 and the units it
    // has.
    if (c.stored) c.stored(dm());
    context_.Editable = c.editable;
    open(kPrinterSettingsDialogTemplate, PrinterSettingsDlgProc, u"Printer settings");
    for (int id : c.clicks) EXPECT_TRUE(click(id)) << id << ": " << ua::refusal();
    for (auto& s : c.slides) EXPECT_TRUE(ua::move_slider(item(s.id), s.position)) << s.id;
    for (auto& [id, state] : c.checks) EXPECT_EQ(checked(id), state) << "check of " << id;
    for (auto& [id, on] : c.enabling) EXPECT_EQ(enabled(id), on) << "enabled " << id;
    EXPECT_EQ(close_with(IDOK), IDOK);
    if (c.after) c.after(dm());
  }
};

TEST_F(PrinterSettingsDialogTest, InkLevelsAndTwoWayModes) {
  // Each level uses a block of five control numbers: 4600 is the first box, 4601 its label and
  // 4603 its bar. The next boxes are 4605, 4610 and 4615.
  const SettingsCase cases[] = {
      {"a level of 255 shows 0 disabled; checking the box stores 3",
       nullptr,
       {},
       {},
       {{4600, 0}},
       {{4601, false}, {4602, false}, {4603, false}, {4604, false}, {4600, true}},
       [](const Devmode& d) { EXPECT_EQ(d.Printer_ymc_level, kKeep); }},
      {"checking the box of a 255 level without moving the bar stores 3",
       nullptr,
       {4600},
       {},
       {{4600, 1}},
       {{4601, true}, {4603, true}},
       [](const Devmode& d) {
         // Position 3 is the middle of the bar, labelled 0, and it becomes the stored level as
         // soon as the box is checked. The other level, whose box stays clear, keeps 255.
         EXPECT_EQ(d.Printer_ymc_level, 3);
         EXPECT_EQ(d.Printer_k_level, kKeep);
       }},
      {"a stored level shows its label and follows the bar",
       [](Devmode& d) { d.Printer_k_level = 5, d.Printer_sp2_level = 0; },
       {},
       {{4608, 6}},
       {{4605, 1}, {4615, 1}},
       {{4608, true}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_k_level, 6);
         // Level 0 is the lowest position and not "unset": its box 4615 is checked and OK stores 0
         // again.
         EXPECT_EQ(d.Printer_sp2_level, 0);
       }},
      {"clearing a level's box stores 255",
       [](Devmode& d) { d.Printer_sp1_level = 2; },
       {4610},
       {},
       {{4610, 0}},
       {{4613, false}, {4611, false}},
       [](const Devmode& d) { EXPECT_EQ(d.Printer_sp1_level, kKeep); }},
      {"two-way modes: 0 and 1 check their choice, others leave the box clear",
       [](Devmode& d) {
         d.Printer_k_fine = 1, d.Printer_back_cool = 0, d.Printer_mg_print = 7, d.Printer_rt_standby = 0;
       },
       {},
       {},
       {{4623, 1}, {4625, 1}, {4624, 0}, {4640, 1}, {4642, 1}, {4641, 0}, {4629, 0}, {4630, 1}, {4632, 1}, {4633, 1}},
       {{4630, false}, {4631, false}, {4641, true}, {4642, true}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_k_fine, 1);
         EXPECT_EQ(d.Printer_back_cool, 0);
         // The stored 7 is neither choice, so box 4629 opens clear and OK replaces the 7 with 255.
         // Its choice 4630 is checked beforehand but disabled.
         EXPECT_EQ(d.Printer_mg_print, kKeep);
         EXPECT_EQ(d.Printer_rt_standby, 0);
       }},
      {"choosing the other side of each mode",
       [](Devmode& d) { d.Printer_k_fine = 1, d.Printer_back_cool = 0; },
       {4629, 4631, 4624, 4641, 4632},
       {},
       {{4631, 1}, {4630, 0}, {4624, 1}, {4625, 0}, {4641, 1}, {4642, 0}},
       {{4633, true}, {4634, true}},
       [](const Devmode& d) {
         // The numbering differs between modes: 4624 means 0 for Printer_k_fine, while 4641 means
         // 1 for Printer_back_cool. Checking box 4632 alone stores 0, through the choice 4633 that
         // was already checked.
         EXPECT_EQ(d.Printer_mg_print, 1);
         EXPECT_EQ(d.Printer_k_fine, 0);
         EXPECT_EQ(d.Printer_back_cool, 1);
         EXPECT_EQ(d.Printer_rt_standby, 0);
       }},
  };
  for (auto& c : cases) run(c);
}

TEST_F(PrinterSettingsDialogTest, LevelEditsShowTheLabelOfTheBarPosition) {
  // Opens the dialog without run, so the record is not reset to 255 first. The label is the
  // position minus 3: 5 shows +2, 0 shows -3 and 6 shows +3.
  dm().Printer_ymc_level = 5, dm().Printer_k_level = 0;
  open(kPrinterSettingsDialogTemplate, PrinterSettingsDlgProc, u"Printer settings");
  EXPECT_EQ(text(4601), "+2");
  EXPECT_EQ(text(4606), "-3");
  EXPECT_EQ(text(4611), "0");
  EXPECT_EQ(position(4613), 3);
  // The label must follow the bar at once, before OK stores anything.
  EXPECT_TRUE(ua::move_slider(item(4603), 6));
  EXPECT_EQ(text(4601), "+3");
  EXPECT_TRUE(ua::move_slider(item(4608), 3));
  EXPECT_EQ(text(4606), "0");
  EXPECT_EQ(close_with(IDOK), IDOK);
  EXPECT_EQ(dm().Printer_ymc_level, 6);
  EXPECT_EQ(dm().Printer_k_level, 3);
}

TEST_F(PrinterSettingsDialogTest, RetransferGrids) {
  // A cell's number is its grid's base plus 100 times the row plus the column. The front grid
  // starts at 10000 and the back grid at 20000, so 10205 is front row 2, column 5.
  const SettingsCase cases[] = {
      {"255 shows the pre-checked cells disabled and stores 255",
       [](Devmode& d) { d.Unit_turnover = 1; },
       {},
       {},
       {{4650, 0}, {10205, 1}, {20205, 1}},
       {{10205, false}, {20000, false}, {4651, false}, {4653, false}, {4681, false}, {4683, false}, {4680, false}},
       [](const Devmode& d) {
         // The cells checked beforehand are just a proposal: as long as box 4650 is clear, OK
         // stores 255 and not their row and columns.
         EXPECT_EQ(d.Printer_rt_temp, kKeep);
         EXPECT_EQ(d.Printer_uv_speedA, kKeep);
         EXPECT_EQ(d.Printer_uv_speedB, kKeep);
       }},
      {"checking retransfer on 255 with the turn-over unit stores row 2, columns 5 and 5, UV 0",
       [](Devmode& d) { d.Unit_turnover = 1; },
       {4650},
       {},
       {{10205, 1}, {20205, 1}},
       {{10205, true}, {20104, true}, {4681, true}, {4683, true}, {4659, true}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, 2);
         EXPECT_EQ(d.Printer_rt_speedA, 5);
         EXPECT_EQ(d.Printer_rt_speedB, 5);
         EXPECT_EQ(d.Printer_uv_speedA, 0);
         EXPECT_EQ(d.Printer_uv_speedB, 0);
       }},
      {"the same without the unit keeps the back side disabled and still stores column 5",
       nullptr,
       {4650},
       {},
       {{10205, 1}, {20205, 1}},
       {{10205, true}, {20205, false}, {4683, false}, {4682, false}, {4652, false}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, 2);
         EXPECT_EQ(d.Printer_rt_speedA, 5);
         // The back side gets its column from cell 20205 even though its controls are disabled
         // without the turn-over unit.
         EXPECT_EQ(d.Printer_rt_speedB, 5);
         EXPECT_EQ(d.Printer_uv_speedA, 0);
         EXPECT_EQ(d.Printer_uv_speedB, 0);
       }},
      {"a stored setting checks its cells; a UV speed of 255 is stored as 5",
       [](Devmode& d) { d.Unit_turnover = 1, retransfer(d, 3, 1, 4, 255, 2); },
       {},
       {},
       {{4650, 1}, {10301, 1}, {20304, 1}, {10205, 0}, {20205, 0}},
       {{10301, true}, {20304, true}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, 3);
         EXPECT_EQ(d.Printer_rt_speedA, 1);
         EXPECT_EQ(d.Printer_rt_speedB, 4);
         // Retransfer is on here, because the row is 3, so a UV speed of 255 cannot stand for a
         // cleared group and OK stores 5 in its place.
         EXPECT_EQ(d.Printer_uv_speedA, 5);
         EXPECT_EQ(d.Printer_uv_speedB, 2);
       }},
      {"front cell 10301 moves back cell 20104 to 20304; a back cell moves the front row",
       [](Devmode& d) { d.Unit_turnover = 1, retransfer(d, 1, 0, 4, 0, 0); },
       {10301},
       {{4681, 3}},
       {{10301, 1}, {10100, 0}, {20304, 1}, {20104, 0}},
       {},
       [](const Devmode& d) {
         // Both sides share Printer_rt_temp, so their rows must agree. The click moves the front
         // from 10100 to 10301; the back follows from 20104 to 20304 and keeps its column 4.
         EXPECT_EQ(d.Printer_rt_temp, 3);
         EXPECT_EQ(d.Printer_rt_speedA, 1);
         EXPECT_EQ(d.Printer_rt_speedB, 4);
         EXPECT_EQ(d.Printer_uv_speedA, 3);
       }},
      {"a back cell moves the front selection to its row",
       [](Devmode& d) { d.Unit_turnover = 1, retransfer(d, 3, 1, 4, 0, 0); },
       {20002},
       {},
       {{20002, 1}, {20304, 0}, {10001, 1}, {10301, 0}},
       {},
       [](const Devmode& d) {
         // The same rule in the other direction: back cell 20002 pulls the front from 10301 to
         // 10001, with column 1 kept.
         EXPECT_EQ(d.Printer_rt_temp, 0);
         EXPECT_EQ(d.Printer_rt_speedA, 1);
         EXPECT_EQ(d.Printer_rt_speedB, 2);
       }},
      {"without the turn-over unit the back side shows 20205 and its UV speed 0",
       [](Devmode& d) { retransfer(d, 1, 2, 3, 4, 4); },
       {},
       {},
       {{10102, 1}, {20205, 1}, {20103, 0}},
       {{20205, false}, {4683, false}, {4681, true}},
       [](const Devmode& d) {
         // The stored back column 3 and UV speed 4 are replaced by 5 and 0 on OK, while the
         // front's values stay as stored.
         EXPECT_EQ(d.Printer_rt_speedB, 5);
         EXPECT_EQ(d.Printer_uv_speedA, 4);
         EXPECT_EQ(d.Printer_uv_speedB, 0);
       }},
      {"a stored column outside the grid checks no cell and OK keeps it",
       [](Devmode& d) { d.Unit_turnover = 1, retransfer(d, 1, 9, 2, 0, 0); },
       {},
       {},
       {{10105, 0}, {10205, 0}, {20102, 1}},
       {},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, 1);
         // Column 9 would be cell 10109, which the grid does not have. With no front cell checked,
         // OK has no new column and leaves the 9 in place.
         EXPECT_EQ(d.Printer_rt_speedA, 9);
         EXPECT_EQ(d.Printer_rt_speedB, 2);
       }},
      {"a stored row far outside the grid checks no cell of another grid",
       [](Devmode& d) { d.Unit_remedy = 1, d.Unit_turnover = 1, retransfer(d, 200, 0, 0, 0, 0); },
       {},
       {},
       {{30000, 0}, {4672, 1}},
       {},
       [](const Devmode& d) {
         // Row 200 would give 10000 + 200 * 100 = 30000, the first cell of the bend remedy grid.
         // That cell must stay clear and the bend remedy must stay at 255.
         EXPECT_EQ(d.Printer_rt_temp, 200);
         EXPECT_EQ(d.Printer_cd_temp, kKeep);
       }},
      {"clearing retransfer stores 255 in all five fields",
       [](Devmode& d) { d.Unit_turnover = 1, retransfer(d, 1, 2, 3, 4, 4); },
       {4650},
       {},
       {},
       {{10102, false}, {20103, false}, {4681, false}, {4683, false}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, kKeep);
         EXPECT_EQ(d.Printer_rt_speedA, kKeep);
         EXPECT_EQ(d.Printer_rt_speedB, kKeep);
         EXPECT_EQ(d.Printer_uv_speedA, kKeep);
         EXPECT_EQ(d.Printer_uv_speedB, kKeep);
       }},
  };
  for (auto& c : cases) run(c);
}

TEST_F(PrinterSettingsDialogTest, BendRemedy) {
  const SettingsCase cases[] = {
      {"with the unit, checking bend remedy on 255 keeps Disable and stores 10 and 4",
       [](Devmode& d) { d.Unit_remedy = 1; },
       {4665},
       {},
       {{4672, 1}},
       {{4672, true}, {30504, true}, {4666, true}},
       [](const Devmode& d) {
         // Disable is stored as 10 with speed 4. It is a setting of its own, unlike 255, which
         // means that the group's box is clear.
         EXPECT_EQ(d.Printer_cd_temp, 10);
         EXPECT_EQ(d.Printer_cd_speed, 4);
       }},
      {"255 with the unit shows the group disabled but its box enabled",
       [](Devmode& d) { d.Unit_remedy = 1; },
       {},
       {},
       {{4665, 0}, {4672, 1}},
       {{4665, true}, {4672, false}, {30000, false}, {4671, false}},
       [](const Devmode& d) { EXPECT_EQ(d.Printer_cd_temp, kKeep); }},
      {"a stored cell is checked; another cell is stored",
       [](Devmode& d) { d.Unit_remedy = 1, d.Printer_cd_temp = 2, d.Printer_cd_speed = 3; },
       {30401},
       {},
       {{4665, 1}, {30401, 1}, {30203, 0}, {4672, 0}},
       {},
       [](const Devmode& d) {
         // Bend remedy cells start at 30000, so the click on 30401 gives row 4 and column 1,
         // replacing the stored cell 30203. It also leaves Disable unchecked.
         EXPECT_EQ(d.Printer_cd_temp, 4);
         EXPECT_EQ(d.Printer_cd_speed, 1);
       }},
      {"a stored 10 checks Disable",
       [](Devmode& d) { d.Unit_remedy = 1, d.Printer_cd_temp = 10, d.Printer_cd_speed = 4; },
       {},
       {},
       {{4665, 1}, {4672, 1}},
       {{30000, true}},
       [](const Devmode& d) { EXPECT_EQ(d.Printer_cd_temp, 10); }},
      {"without the unit the whole group, its box too, is disabled",
       [](Devmode& d) { d.Printer_cd_temp = 2, d.Printer_cd_speed = 3; },
       {},
       {},
       {{4665, 0}, {4672, 1}, {30203, 0}},
       {{4665, false}, {4672, false}, {30203, false}, {4666, false}},
       [](const Devmode& d) {
         // Without the unit the stored 2 and 3 are not kept: the group opens clear and disabled,
         // and OK writes 255 to both fields.
         EXPECT_EQ(d.Printer_cd_temp, kKeep);
         EXPECT_EQ(d.Printer_cd_speed, kKeep);
       }},
  };
  for (auto& c : cases) run(c);
}

TEST_F(PrinterSettingsDialogTest, AReadOnlySheetDisablesTheTableButEnabledCellsStayClickable) {
  // Clicking 10305 still counts on a sheet that is not editable: the front moves from row 1 to 3
  // and the back follows from 20103 to 20303. OK is enabled and stores the new row. The ink level
  // keeps its 4, with its box and bar disabled.
  run({"read-only",
       [](Devmode& d) {
         d.Unit_turnover = 1, d.Unit_remedy = 1, retransfer(d, 1, 2, 3, 1, 1), d.Printer_ymc_level = 4;
       },
       {10305},
       {},
       {{10305, 1}, {20303, 1}},
       {{4600, false},
        {4603, false},
        {4623, false},
        {4624, false},
        {4641, false},
        {4650, false},
        {4665, false},
        {4681, false},
        {4683, false},
        {4601, true},
        {IDOK, true}},
       [](const Devmode& d) {
         EXPECT_EQ(d.Printer_rt_temp, 3);
         EXPECT_EQ(d.Printer_rt_speedA, 5);
         EXPECT_EQ(d.Printer_ymc_level, 4);
       },
       false});
}

TEST_F(PrinterSettingsDialogTest, CancelStoresNothingAndHelpNamesTheControl) {
  dm().Unit_turnover = 1;
  // A full copy of the record, so that the comparison after Cancel covers every byte and not just
  // the settings clicked.
  const cpd::DevmodeWorkingRecord before = *record_;
  open(kPrinterSettingsDialogTemplate, PrinterSettingsDlgProc, u"Printer settings");
  EXPECT_TRUE(click(4600));
  EXPECT_TRUE(click(4650));
  EXPECT_TRUE(click(10301));
  // Fetched while the dialog is open, because the window value in the help log is compared with it
  // after the dialog has closed.
  HWND bar = item(4603);
  EXPECT_TRUE(ua::help(bar));
  EXPECT_EQ(close_with(IDCANCEL), IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
  auto help = log_lines("help.jsonl");
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0]["command"], HELP_WM_HELP);
  EXPECT_EQ(help[0]["window"], int64_t(reinterpret_cast<uintptr_t>(bar)));
  EXPECT_EQ(help[0]["file"], "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\cpdhelp.HLP");
  // The list pairs control numbers with help topics. The first 19 characters hold two pairs, and
  // they show that box 4600 and bar 4603 share topic 1601.
  EXPECT_EQ(help[0]["ids"].get<std::string>().substr(0, 19), "4600:1601,4603:1601");
}

}  // namespace
}  // namespace cpdui::testing
