// The printing-area dialog over a working record: the bounds of a new area,
// millimetres and dots, the packed entries, the per-side peel-off limit, the
// energies, Cancel and a read-only sheet.
#include "print_dialogs.h"

#include "area_uv_fixture.h"

namespace cpdui::testing {
namespace {

// Control ids of the dialog. Names without a value count on from the one before, so kY to kSide
// are 4110 to 4114 and kE3 is 4128; reordering them changes which control a test works on.
enum : int {
  kList = 4101, kDots = 4102, kX = 4109, kY, kW, kH, kInk, kSide,
  kAdd = 4119, kDelete, kDeleteAll, kE1 = 4126, kE2, kE3, kE1Spin = 4129,
};
// What an unused entry looks like after OK: rc 0, no rectangle, and -1 for ink and side, which
// count from 1 in a used entry.
const cpd::AreaEntry kEmpty{0, 0, 0, 0, 0, -1, -1};

// Each test prepares the record, opens the dialog, works its controls and presses a button, then
// reads the outcome through dm() or record_. An area shows up in two lists, kList in millimetres
// and kDots in dots, whose rows have to stay in step.
class PrintAreaDialogTest : public AreaUvDialogTest {
 protected:
  HWND Open() { return AreaUvDialogTest::Open(kPrintAreaDialogTemplate, PrintAreaDlgProc, u"Printing area"); }
  // Only fills the four edits; the values are not judged until Add is clicked.
  void Type(const char16_t* x, const char16_t* y, const char16_t* w, const char16_t* h) {
    SetText(kX, x), SetText(kY, y), SetText(kW, w), SetText(kH, h);
  }
  void Energies(const char16_t* e1, const char16_t* e2, const char16_t* e3) {
    SetText(kE1, e1), SetText(kE2, e2), SetText(kE3, e3);
  }
};

// Compares raw bytes, so the -1 marks of an unused entry count as much as its rectangle.
bool Same(const cpd::AreaEntry& a, const cpd::AreaEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// X may reach 87.40, and position plus size may not pass 87.50 across: 80.00 + 7.51 = 87.51 is
// refused with 535 although both values pass alone. A width of 87.51 is already refused by the
// width check, with 533, before the sum is looked at. Text that is no number fails like a width
// that is too small.
TEST_F(PrintAreaDialogTest, AddChecksTheBoundsOfTheCardInOrder) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Text(kX), u"0.00");
  struct Case {
    const char16_t *x, *y, *w, *h;
    UINT message;  // 0: added
    int focus;
  } const cases[] = {
      {u"87.41", u"0", u"0.10", u"0.10", 531, kX},
      {u"87.40", u"0", u"0.10", u"0.10", 0, 0},  // X + W = 87.50
      {u"0", u"55.91", u"1", u"1", 532, kY},
      {u"-1", u"0", u"1", u"1", 531, kX},
      {u"0", u"0", u"0.09", u"1", 533, kW},
      {u"0", u"0", u"abc", u"1", 533, kW},
      {u"0", u"0", u"87.51", u"1", 533, kW},
      {u"0", u"0", u"1", u"56.01", 534, kH},
      {u"0", u"0", u"1", u"0.00", 534, kH},
      {u"80.00", u"0", u"7.51", u"1", 535, kX},
      {u"0", u"50.00", u"1", u"6.01", 536, kY},
      // the first failing check wins
      {u"99", u"99", u"0", u"0", 531, kX},
  };
  int rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x, c.x + std::char_traits<char16_t>::length(c.x)) + " " +
                 std::to_string(c.message));
    Type(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(Click(kAdd));
    if (c.message) {
      EXPECT_EQ(TakeMessage(), String(c.message));
      EXPECT_EQ(FocusedId(), c.focus);
    } else {
      EXPECT_EQ(TakeMessage(), u"");
      ++rows;
    }
    // A refused area must leave both lists alone, so the counts are compared after each case and
    // not only after the one that adds.
    EXPECT_EQ(Rows(kList), rows);
    EXPECT_EQ(Rows(kDots), rows);
  }
  EXPECT_EQ(Cell(kList, 0, 1), u"87.40");
  // 87.40 mm x 300 / 25.4 = 1032.28, which gives 1032 dots.
  EXPECT_EQ(Cell(kDots, 0, 1), u"1032");
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, u"Card Printer");
  // The mask keeps the icon and foreground bits and leaves the button and default-button bits out
  // of the comparison.
  EXPECT_EQ(boxes.back().type & 0x000F00F0u, unsigned(MB_ICONERROR | MB_SETFOREGROUND));
}

// Dots come from the truncated hundredths, rounded to the nearest: 0.28 mm is 3.31 dots and gives
// 3, 1 mm is 11.81 and gives 12.
TEST_F(PrintAreaDialogTest, MillimetresBecomeDotsAndComeBackRounded) {
  ASSERT_NE(Open(), nullptr);
  Type(u"0.29", u"10.00", u"10.00", u"1");
  ASSERT_TRUE(Click(kAdd));
  EXPECT_EQ(Cell(kList, 0, 1), u"0.28") << "0.29 x 100 truncates to 28 hundredths";
  EXPECT_EQ(Cell(kList, 0, 2), u"10.00");
  EXPECT_EQ(Cell(kList, 0, 5), u"1");
  EXPECT_EQ(Cell(kList, 0, 6), u"1");
  EXPECT_EQ(Cell(kDots, 0, 2), u"118");
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_TRUE(Same(dm().Area[0], cpd::AreaEntry{1, 3, 118, 118, 12, 1, 1}));
  for (int n = 1; n < 8; ++n) EXPECT_TRUE(Same(dm().Area[n], kEmpty)) << n;

  // The second opening starts from the stored dots, so the cells show their worth and not what was
  // typed: 3 dots are 0.254 mm, shown as 0.25, and 12 dots are 1.016 mm, shown as 1.02.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Cell(kList, 0, 1), u"0.25");
  EXPECT_EQ(Cell(kList, 0, 2), u"9.99");
  EXPECT_EQ(Cell(kList, 0, 4), u"1.02");
  EXPECT_EQ(Cell(kDots, 0, 2), u"118");
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_TRUE(Same(dm().Area[0], cpd::AreaEntry{1, 3, 118, 118, 12, 1, 1})) << "untouched rows keep their dots";
}

TEST_F(PrintAreaDialogTest, UsedEntriesArePackedFromZeroAndTheRestEmptied) {
  dm().Area[1] = {1, 10, 20, 30, 40, 2, 1};
  dm().Area[4] = {1, 50, 60, 70, 80, 1, 2};
  dm().Area[6] = {1, 90, 91, 92, 93, 1, 1};
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Rows(kList), 3);
  EXPECT_EQ(Cell(kDots, 1, 1), u"50");
  // Row 0 stands for Area[1], the first used entry; with it gone, the former entries 4 and 6 must
  // land in 0 and 1 in their old order.
  ASSERT_TRUE(SelectRow(kList, 0));
  ASSERT_TRUE(Click(kDelete));
  ASSERT_EQ(Rows(kList), 2);
  ASSERT_EQ(Rows(kDots), 2);
  EXPECT_EQ(Cell(kDots, 0, 1), u"50") << "the hidden row goes with its visible row";
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_TRUE(Same(dm().Area[0], cpd::AreaEntry{1, 50, 60, 70, 80, 1, 2}));
  EXPECT_TRUE(Same(dm().Area[1], cpd::AreaEntry{1, 90, 91, 92, 93, 1, 1}));
  for (int n = 2; n < 8; ++n) EXPECT_TRUE(Same(dm().Area[n], kEmpty)) << n;
}

// Add depends on the ink and side chosen at the moment: only peel-off areas on the chosen side are
// counted against MaxAreasPerSide, and the count is taken again after each choice, Add and Delete.
TEST_F(PrintAreaDialogTest, PeelOffLimitPerSideTurnsAddOffAndOn) {
  dm().MaxAreasPerSide = 2;
  dm().Area[0] = {1, 0, 0, 10, 10, 1, 1};
  dm().Area[1] = {1, 20, 0, 10, 10, 1, 1};
  ASSERT_NE(Open(), nullptr);
  EXPECT_FALSE(Enabled(kAdd)) << "peel-off on the front already holds two";
  EXPECT_TRUE(Enabled(kDelete));
  ASSERT_TRUE(ua::select(item(kSide), 1));  // back
  EXPECT_TRUE(Enabled(kAdd));
  ASSERT_TRUE(ua::select(item(kSide), 0));
  EXPECT_FALSE(Enabled(kAdd));
  ASSERT_TRUE(ua::select(item(kInk), 1));  // YMCK
  EXPECT_TRUE(Enabled(kAdd));
  Type(u"1", u"1", u"1", u"1");
  ASSERT_TRUE(Click(kAdd));
  EXPECT_TRUE(Enabled(kAdd)) << "YMCK areas do not count";
  ASSERT_TRUE(ua::select(item(kInk), 0));
  EXPECT_FALSE(Enabled(kAdd));
  ASSERT_TRUE(SelectRow(kList, 1));
  ASSERT_TRUE(Click(kDelete));
  EXPECT_TRUE(Enabled(kAdd)) << "one peel-off area left on the front";
  ASSERT_TRUE(Click(kDeleteAll));
  EXPECT_EQ(Rows(kList), 0);
  EXPECT_EQ(Rows(kDots), 0);
  EXPECT_TRUE(Enabled(kAdd));
  EXPECT_FALSE(Enabled(kDelete));
  EXPECT_FALSE(Enabled(kDeleteAll));
}

TEST_F(PrintAreaDialogTest, WithEightPerSideOnlyTheListLimitStopsAdd) {
  ASSERT_EQ(dm().MaxAreasPerSide, 8);
  ASSERT_NE(Open(), nullptr);
  EXPECT_FALSE(Enabled(kDelete));
  EXPECT_FALSE(Enabled(kDeleteAll));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Enabled(kAdd)) << i;
    Type(u"1", u"1", u"1", u"1");
    ASSERT_TRUE(Click(kAdd));
  }
  EXPECT_EQ(Rows(kList), 8);
  EXPECT_FALSE(Enabled(kAdd));
  // Eight peel-off areas on the front reach the per-side limit as well. Choosing the other ink
  // lifts that one, so Add staying off shows the limit of the list itself.
  ASSERT_TRUE(ua::select(item(kInk), 1));
  EXPECT_FALSE(Enabled(kAdd)) << "a choice changes nothing at eight rows";
  ASSERT_EQ(Press(IDOK), IDOK);
  for (int n = 0; n < 8; ++n) EXPECT_EQ(dm().Area[n].rc, 1) << n;
}

// Each energy must lie in 1 to 255 and none may exceed the one before; equal values pass. A value
// out of range takes the focus to its own edit, a wrong order takes it to the first.
TEST_F(PrintAreaDialogTest, EnergiesAreCheckedBeforeAnythingIsStored) {
  dm().Area_a1_lv1 = 225, dm().Area_a1_lv2 = 160, dm().Area_a1_lv3 = 150;
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Text(kE1), u"225");
  EXPECT_EQ(Text(kE3), u"150");
  // UDM_GETRANGE returns the upper limit in the low word and the lower limit in the high word.
  EXPECT_EQ(SendMessageW(item(kE1Spin), UDM_GETRANGE, 0, 0), MAKELONG(255, 1));
  Type(u"1", u"1", u"1", u"1");
  ASSERT_TRUE(Click(kAdd));
  struct Case {
    const char16_t *e1, *e2, *e3;
    int focus;
  } const cases[] = {
      {u"200", u"210", u"100", kE1}, {u"0", u"1", u"1", kE1},     {u"255", u"", u"1", kE2},
      {u"10", u"5", u"0", kE3},      {u"200", u"100", u"150", kE1}, {u"100", u"100", u"101", kE1},
  };
  for (const Case& c : cases) {
    Energies(c.e1, c.e2, c.e3);
    ASSERT_TRUE(Click(IDOK));
    EXPECT_EQ(TakeMessage(), String(437));
    EXPECT_EQ(FocusedId(), c.focus);
    ASSERT_NE(ua::top_window(), nullptr);
  }
  // The area added above is still only in the list, which shows that the energies are checked
  // before the areas are written.
  EXPECT_EQ(dm().Area[0].rc, 0) << "nothing stored while the energies are wrong";
  EXPECT_EQ(dm().Area_a1_lv1, 225u);
  Energies(u"250", u"200", u"200");
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Area_a1_lv1, 250u);
  EXPECT_EQ(dm().Area_a1_lv2, 200u);
  EXPECT_EQ(dm().Area_a1_lv3, 200u);
  EXPECT_EQ(dm().Area[0].rc, 1);
}

TEST_F(PrintAreaDialogTest, CancelAfterAddOrDeleteLeavesTheRecord) {
  dm().Area[0] = {1, 10, 20, 30, 40, 1, 1};
  // A copy by value, taken before the dialog opens, so that the final comparison covers the whole
  // record and not only the areas.
  const cpd::DevmodeWorkingRecord before = *record_;
  ASSERT_NE(Open(), nullptr);
  Type(u"1", u"1", u"1", u"1");
  ASSERT_TRUE(Click(kAdd));
  ASSERT_TRUE(SelectRow(kList, 0));
  ASSERT_TRUE(Click(kDelete));
  SetText(kE1, u"99");
  EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

TEST_F(PrintAreaDialogTest, ReadOnlySheetDisablesEditingAndOkStoresTheSame) {
  context_.Editable = FALSE;
  dm().Area[2] = {1, 10, 20, 30, 40, 1, 1};
  ASSERT_NE(Open(), nullptr);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (int id : {int(kList), int(kX), int(kY), int(kW), int(kH), int(kInk), int(kSide), int(kAdd), int(kDelete),
                 int(kDeleteAll), int(kE1), int(kE2), int(kE3), int(kE1Spin), kE1Spin + 1,
                 kE1Spin + 2})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(IDOK));
  EXPECT_TRUE(Enabled(IDCANCEL));
  cpd::DevmodeWorkingRecord expected = *record_;
  // OK still packs the entries in a read-only sheet, so the one in slot 2 is expected in slot 0.
  expected.Devmode.Area[0] = expected.Devmode.Area[2];
  expected.Devmode.Area[2] = kEmpty;
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(std::memcmp(&expected, record_.get(), sizeof expected), 0) << "the areas packed, nothing else";
}

// Without a card size even a small area near the corner fails, and at the first check, with the
// same message as an X past the edge.
TEST_F(PrintAreaDialogTest, PaperWithoutGeometryRefusesEveryArea) {
  dm().CardPaperId = 999;
  ASSERT_NE(Open(), nullptr);
  Type(u"1", u"1", u"1", u"1");
  ASSERT_TRUE(Click(kAdd));
  EXPECT_EQ(TakeMessage(), String(531));
  EXPECT_EQ(FocusedId(), kX);
  EXPECT_EQ(Rows(kList), 0);
}

}  // namespace
}  // namespace cpdui::testing
