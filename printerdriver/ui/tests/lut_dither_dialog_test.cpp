// The look-up-table and dither dialogs over a working record.
#include <cstring>
#include <filesystem>
#include <functional>

#include "dialog_fixture.h"
#include "win/commdlg.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace cpdui::testing {
namespace {

using Devmode = cpd::DriverDevmode;
// Control ids of the look-up-table dialog, which must match its template. kTicked is the control
// whose text gives the index of the ticked row, -1 for none.
constexpr int kList = 4301, kTicked = 4302, kName = 4304, kFile = 4306;
constexpr int kSelect = 4307, kAdd = 4308, kDelete = 4309, kDeleteAll = 4310;

// Fills the slots from 0 on and leaves those behind the last row as they were. The rows must not
// outnumber the slots, kLutCount.
void entries(Devmode& d, std::initializer_list<std::pair<std::u16string, std::u16string>> rows) {
  int n = 0;
  for (auto& [name, file] : rows) {
    put_text(d.LUT_name[n], name);
    put_text(d.LUT_file[n], file);
    ++n;
  }
}

// Reads the list view through the automation dump and acts on it by row number.
class LutDialogTest : public DialogTest {
 public:
  void open_lut() { open(kLutDialogTemplate, LutDlgProc, u"Look up table"); }
  HWND list() { return item(kList); }
  // Takes a new dump at each call, so the result shows the list after the latest action and needs
  // the dialog to be open.
  nlohmann::json rows() { return control(kList)["items"]; }
  std::vector<bool> ticks() {
    std::vector<bool> out;
    for (auto& r : rows()) out.push_back(r.value("checked", false));
    return out;
  }
  // Selects a row and ticks or unticks it with Space, as a user does.
  void toggle(int row) {
    // The row is selected first because Space acts on the list's current row.
    ASSERT_TRUE(ua::select(list(), row)) << ua::refusal();
    ASSERT_TRUE(ua::press_key(list(), VK_SPACE));
  }
  // Prepares the file dialog's answer and must run before the Select button is clicked. The file
  // itself is created too, since the dialog asks for an existing one. Opening the answers file
  // truncates it, so an earlier answer is replaced.
  void answer_file(const std::u16string& windowsPath) {
    auto host = zrt::paths::to_host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "0,0\n";
    std::filesystem::create_directories(root() / "etc");
    std::ofstream(root() / "etc" / "file-dialog-answers") << zrt::to_utf8(windowsPath) << "\n";
  }
};

// One round of the dialog: stored goes into LUT_index before it opens, and actions may be empty
// for a round that just opens and confirms.
struct TickCase {
  const char* name;
  LONG stored;
  std::function<void(LutDialogTest&)> actions;
  std::vector<bool> ticks;  // after the actions
  LONG after;               // LUT.index after OK
  int rowsAfter;
};

TEST_F(LutDialogTest, OneTickAtMostAndTheStoredIndex) {
  // What OK stores is the ticked row's position at that moment. With 7 in a list of three rows
  // nothing is ticked and the 7 survives, even if a row is selected; once a tick is removed or its
  // row deleted, -1 is stored.
  const TickCase cases[] = {
      {"the stored index ticks its row", 1, nullptr, {false, true, false}, 1, 3},
      {"ticking another row unticks the first (below)",
       1,
       [](LutDialogTest& t) { t.toggle(2); },
       {false, false, true},
       2,
       3},
      {"ticking another row unticks the first (above)",
       2,
       [](LutDialogTest& t) { t.toggle(0); },
       {true, false, false},
       0,
       3},
      {"unticking the only ticked row leaves none",
       1,
       [](LutDialogTest& t) { t.toggle(1); },
       {false, false, false},
       -1,
       3},
      {"an index naming no row ticks nothing and is kept",
       7,
       [](LutDialogTest& t) { ASSERT_TRUE(ua::select(t.list(), 1)); },
       {false, false, false},
       7,
       3},
      {"deleting the ticked row leaves none ticked",
       1,
       [](LutDialogTest& t) {
         // Delete works on the selected row, not on the ticked one; here they are the same.
         ASSERT_TRUE(ua::select(t.list(), 1));
         ASSERT_TRUE(t.click(kDelete));
       },
       {false, false},
       -1,
       2},
      {"deleting another row moves the index to the ticked row",
       2,
       [](LutDialogTest& t) {
         // Warm leaves row 0, Cold and Flat move up, and the tick on Flat goes from row 2 to row
         // 1.
         ASSERT_TRUE(ua::select(t.list(), 0));
         ASSERT_TRUE(t.click(kDelete));
       },
       {false, true},
       1,
       2},
      {"delete all stores -1", 0, [](LutDialogTest& t) { ASSERT_TRUE(t.click(kDeleteAll)); }, {}, -1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, because OK in the one before wrote its shortened list back into the
    // record.
    entries(dm(), {{u"Warm", u"C:\\lut\\warm.csv"}, {u"Cold", u"C:\\lut\\cold.lut"}, {u"Flat", u"C:\\lut\\flat.csv"}});
    dm().LUT_index = c.stored;
    open_lut();
    // Calling an empty std::function would throw, and the first case has none.
    if (c.actions) c.actions(*this);
    EXPECT_EQ(ticks(), c.ticks);
    EXPECT_EQ(enabled(kDelete), c.rowsAfter > 0);
    EXPECT_EQ(enabled(kDeleteAll), c.rowsAfter > 0);
    EXPECT_TRUE(enabled(kAdd));
    EXPECT_EQ(close_with(IDOK), IDOK);
    EXPECT_EQ(dm().LUT_index, c.after);
    // The filled names must form one block from slot 0, with all remaining slots empty, so a
    // deletion leaves no gap.
    for (int n = 0; n < cpd::kLutCount; ++n) EXPECT_EQ(dm().LUT_name[n][0] != 0, n < c.rowsAfter) << n;
  }
}

TEST_F(LutDialogTest, TheListEndsAtTheFirstGapAndOkClearsWhatFollows) {
  // Slot 1 has a name but no file, and that already counts as the gap. Flat in slot 2 is not
  // shown, and OK clears it.
  entries(dm(), {{u"Warm", u"C:\\lut\\warm.csv"}, {u"Cold", u""}, {u"Flat", u"C:\\lut\\flat.csv"}});
  open_lut();
  auto shown = rows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["text"], "");  // the check box's column
  // The first column belongs to the check box, so the name is subitem 0 and the path subitem 1.
  EXPECT_EQ(shown[0]["subitems"][0], "Warm");
  EXPECT_EQ(shown[0]["subitems"][1], "C:\\lut\\warm.csv");
  auto columns = control(kList)["columns"];
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(text(kTicked), "-1");
  EXPECT_EQ(close_with(IDOK), IDOK);
  EXPECT_EQ(std::u16string(dm().LUT_name[0]), u"Warm");
  EXPECT_EQ(dm().LUT_name[1][0], 0);
  EXPECT_EQ(dm().LUT_file[2][0], 0);
  EXPECT_EQ(dm().LUT_name[2][0], 0);
}

TEST_F(LutDialogTest, NamesAndPathsAreCutToTheirFields) {
  // Both fields are filled to their last character, so the dialog has to stop at the field's end
  // by itself. 31 and 259 characters remain, which leaves room for the terminator.
  std::fill(std::begin(dm().LUT_name[0]), std::end(dm().LUT_name[0]), u'n');  // no terminator
  std::fill(std::begin(dm().LUT_file[0]), std::end(dm().LUT_file[0]), u'p');
  open_lut();
  EXPECT_EQ(rows()[0]["subitems"][0].get<std::string>(), std::string(31, 'n'));
  EXPECT_EQ(close_with(IDOK), IDOK);
  // Building a string from the field reads up to a terminator, so this also shows that OK wrote
  // one.
  EXPECT_EQ(std::u16string(dm().LUT_name[0]), std::u16string(31, u'n'));
  EXPECT_EQ(std::u16string(dm().LUT_file[0]), std::u16string(259, u'p'));
}

TEST_F(LutDialogTest, AddRefusesAnEmptyOrTakenNameAndAnEmptyPath) {
  entries(dm(), {{u"Warm", u"C:\\lut\\warm.csv"}});
  open_lut();
  EXPECT_TRUE(ua::type(item(kName), u"New"));
  EXPECT_TRUE(click(kAdd));  // no file yet
  // Prepared after the first Add, so that the first refusal is about the missing path with a valid
  // name in the box.
  answer_file(u"C:\\lut\\new.csv");
  EXPECT_TRUE(click(kSelect));
  EXPECT_EQ(text(kFile), "C:\\lut\\new.csv");
  // The box still holds the typed New; WM_SETTEXT replaces it whole.
  SendMessageW(item(kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Warm"));
  EXPECT_TRUE(click(kAdd));  // taken
  SendMessageW(item(kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  EXPECT_TRUE(click(kAdd));  // empty
  EXPECT_EQ(rows().size(), 1u);
  SendMessageW(item(kName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"warm"));
  EXPECT_TRUE(click(kAdd));  // differs only in case: accepted
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[1]["subitems"][0], "warm");
  // An added row arrives unticked and so does not change which table is in use.
  EXPECT_EQ(rows()[1]["checked"], false);
  EXPECT_EQ(close_with(IDOK), IDOK);
  EXPECT_EQ(std::u16string(dm().LUT_name[1]), u"warm");
  EXPECT_EQ(std::u16string(dm().LUT_file[1]), u"C:\\lut\\new.csv");

  auto boxes = log_lines("message-boxes.jsonl");
  // Three of the four attempts were refused, and the log keeps their order: no path, taken name,
  // empty name.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0]["text"], "The file you specified is invalid.");
  EXPECT_EQ(boxes[1]["text"], "The name you specified is invalid, or already exists.");
  EXPECT_EQ(boxes[2]["text"], "The name you specified is invalid, or already exists.");
  for (auto& b : boxes) {
    EXPECT_EQ(b["caption"], "Card Printer");
    // Masked, so that further style bits do not matter.
    EXPECT_EQ(b["type"].get<int64_t>() & (MB_ICONERROR | MB_SETFOREGROUND), MB_ICONERROR | MB_SETFOREGROUND);
  }
  auto dialogs = log_lines("common-dialogs.jsonl");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["filter"], "CSV files (*.CSV)|*.CSV|LUT files (*.LUT)|*.LUT");
  EXPECT_EQ(dialogs[0]["flags"].get<int64_t>() & OFN_FILEMUSTEXIST, OFN_FILEMUSTEXIST);
}

TEST_F(LutDialogTest, SixteenRowsDisableAddUntilOneIsDeleted) {
  // Fills all kLutCount slots, T0 to T15, so the list has no free row when it opens.
  for (int n = 0; n < cpd::kLutCount; ++n) {
    put_text(dm().LUT_name[n], u"T" + DecimalText(n));
    put_text(dm().LUT_file[n], u"C:\\lut\\t" + DecimalText(n) + u".csv");
  }
  open_lut();
  EXPECT_EQ(rows().size(), 16u);
  EXPECT_FALSE(enabled(kAdd));
  ASSERT_TRUE(ua::select(list(), 3));
  EXPECT_TRUE(click(kDelete));
  EXPECT_TRUE(enabled(kAdd));
  EXPECT_EQ(close_with(IDOK), IDOK);
  // Without T3 the later rows move up by one: T4 lands in slot 3, T15 in slot 14, and slot 15 is
  // emptied.
  EXPECT_EQ(std::u16string(dm().LUT_name[3]), u"T4");
  EXPECT_EQ(std::u16string(dm().LUT_name[14]), u"T15");
  EXPECT_EQ(dm().LUT_name[15][0], 0);
}

TEST_F(LutDialogTest, AReadOnlySheetDisablesTheListAndTheButtons) {
  entries(dm(), {{u"Warm", u"C:\\lut\\warm.csv"}});
  dm().LUT_index = 0;
  context_.Editable = FALSE;
  // Taken after the setup and before the dialog opens, so the comparison of bytes at the end finds
  // any write by the dialog.
  const cpd::DevmodeWorkingRecord before = *record_;
  open_lut();
  for (int id : {kList, kName, kFile, kSelect, kAdd, kDelete, kDeleteAll}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_FALSE(ua::select(list(), 0));
  // OK still ends a read-only dialog with IDOK; the difference is that the record stays as it was.
  EXPECT_EQ(close_with(IDOK), IDOK);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

class DitherDialogTest : public DialogTest {
 protected:
  void open_dither() { open(kDitherDialogTemplate, DitherDlgProc, u"Dither"); }
};

TEST_F(DitherDialogTest, TheLevelRunsFromDarkToLightAndOkWritesAllThree) {
  // The level shown is the stored value minus 20: 24 shows 4, the ends 10 and 30 show -10 and 10,
  // and the default 20 shows 0.
  struct Case {
    const char* name;
    DWORD stored;
    int slide;  // -1: none
    bool useDefault;
    const char* shown;
    DWORD after;
  };
  const Case cases[] = {
      {"the stored level", 24, -1, false, "4", 24},
      {"the dark end", 20, 10, false, "-10", 10},
      {"the light end", 12, 30, false, "10", 30},
      {"default", 13, -1, true, "0", 20},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three values start out different to show that the dialog reads the first one, 24 for a
    // level of 4, and that OK writes the result to all three.
    dm().Dither_adjust[0] = c.stored, dm().Dither_adjust[1] = 99, dm().Dither_adjust[2] = 98;
    // Non-zero, so that the clearing of the reserved fields on OK can be seen. DitherMode gets 5
    // for the opposite reason: it must survive.
    for (DWORD& r : dm().DitherReserved1) r = 7;
    for (DWORD& r : dm().DitherReserved2) r = 7;
    dm().DitherMode = 5;
    open_dither();
    if (c.slide >= 0) {
      EXPECT_TRUE(ua::move_slider(item(4401), c.slide));
    }
    if (c.useDefault) {
      EXPECT_TRUE(click(3001));
    }
    EXPECT_EQ(text(4402), c.shown);
    EXPECT_EQ(close_with(IDOK), IDOK);
    for (DWORD a : dm().Dither_adjust) EXPECT_EQ(a, c.after);
    for (DWORD r : dm().DitherReserved1) EXPECT_EQ(r, 0u);
    for (DWORD r : dm().DitherReserved2) EXPECT_EQ(r, 0u);
    EXPECT_EQ(dm().DitherMode, 5u);
  }
}

TEST_F(DitherDialogTest, ReadOnlyDisablesTheBarAndDefaultAndCancelStoresNothing) {
  context_.Editable = FALSE;
  // 25 is shown as 5, and OK on the read-only dialog leaves all three as they are.
  dm().Dither_adjust[0] = dm().Dither_adjust[1] = dm().Dither_adjust[2] = 25;
  open_dither();
  EXPECT_FALSE(enabled(4401));
  EXPECT_FALSE(enabled(3001));
  EXPECT_EQ(text(4402), "5");
  EXPECT_EQ(close_with(IDOK), IDOK);
  for (DWORD a : dm().Dither_adjust) EXPECT_EQ(a, 25u);

  context_.Editable = TRUE;
  // Taken once the first dialog has ended, so it covers the second one alone.
  const cpd::DevmodeWorkingRecord before = *record_;
  open_dither();
  // 11 differs from the stored 25, so a Cancel that stored the slider would change the record.
  EXPECT_TRUE(ua::move_slider(item(4401), 11));
  EXPECT_EQ(close_with(IDCANCEL), IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

}  // namespace
}  // namespace cpdui::testing
