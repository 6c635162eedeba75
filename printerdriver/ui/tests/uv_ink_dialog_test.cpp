// The UV ink dialog over a working record: the modes per side, the text colour
// check, the colour and file dialogs, and the image rows (bounds, names, dots,
// packing, the limit of eight).
#include "print_dialogs.h"
#include "uv_ink_dialog.h"

#include <fstream>
#include <sstream>

#include "area_uv_fixture.h"

namespace cpdui::testing {
namespace {

// These tests drive the UV ink dialog as a user would and judge it by the working record it leaves
// behind. A test writes fields of the record through dm(), opens the dialog on it, works the
// controls, and closes with OK or Cancel before reading the record again. The record outlives each
// dialog, so a second Open in the same test starts from what the first one stored. Answers for the
// colour and file dialogs are written to files under the state root before the click that needs
// them, and the calls are read back from a log there.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// Lets a failed colour comparison print as "255,128,0".
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << ',' << c.g << ',' << c.b; }

// Front ids; the back side's are 16 above.
enum : int {
  // The ids count up from 4502 to kMacPosition at 4516, so the order of the names is part of their
  // values.
  kExtraction = 4502, kPageSplit, kText, kTextSwatch, kTextValue, kTextRgb, kTextChoose, kFile,
  kBackLabel, kBackSwatch, kBackValue, kBackRgb, kBackChoose, kMacLabel, kMacPosition,
};
// Moves the front range to 4518 to 4532, which stays clear of the image group starting at 4534.
constexpr int kBack = 16;
enum : int {
  // Unnamed ids lie between the runs, so kXEdit, kAdd and kPanels restart the count explicitly.
  kImageList = 4534, kImageDots, kNameLabel, kName, kFileLabel, kFilePath, kSelect,
  kXEdit = 4544, kYEdit, kSideList, kAdd = 4549, kDelete, kDeleteAll, kPanels = 4553,
};

class UvInkDialogTest : public AreaUvDialogTest {
 protected:
  // Hides the base class's Open and fixes its template, procedure and title.
  HWND Open() { return AreaUvDialogTest::Open(kUvInkDialogTemplate, UvInkDlgProc, u"UV ink"); }
  bool Checked(int id) { return SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Leaves the side list at its current choice. Only the click is asserted, not that a row was
  // added: callers look at TakeMessage() and the row count to tell a refusal from a success.
  void AddImage(const std::u16string& name, const std::u16string& file, const std::u16string& x,
                const std::u16string& y) {
    SetText(kName, name), SetText(kFilePath, file), SetText(kXEdit, x), SetText(kYEdit, y);
    ASSERT_TRUE(Click(kAdd));
  }
  // Writes a row straight into the record, bypassing the dialog's checks. The copies take no
  // terminator (the path is exactly 11 characters), so the entry must be zeroed beforehand, and n
  // must be below eight.
  void SetImage(int n, const char16_t* name, DWORD left, DWORD top, DWORD side) {
    cpd::UvImageEntry& e = dm().UV_image[n];
    e.rc = 1, e.left = left, e.top = top, e.side = side;
    std::char_traits<char16_t>::copy(e.name, name, std::char_traits<char16_t>::length(name));
    std::char_traits<char16_t>::copy(e.file, u"C:\\logo.bmp", 11);
  }
  // The colour in the middle of a swatch as its window shows it.
  Rgb Swatch(int id) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // ASSERT_TRUE can't be used in a function that returns a value, so the size check below keeps
    // a failed capture from indexing an empty buffer.
    EXPECT_TRUE(ua::capture(item(id), rgb, w, h));
    if (w <= 0 || h <= 0) return {};
    // Rows follow one another at three bytes a pixel: for a 20 by 10 swatch the middle is (5 * 20
    // + 10) * 3 = 330.
    const size_t at = (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
  // Yields an empty string if the log does not exist.
  std::string Log(const char* name) const {
    std::stringstream text;
    text << std::ifstream(root() / "log" / name).rdbuf();
    return text.str();
  }
  // Replaces any earlier answer. The temporary stream closes at the end of the statement, so the
  // line is on disk before the next click.
  void Answer(const char* file, const std::string& line) const {
    std::filesystem::create_directories(root() / "etc");
    std::ofstream(root() / "etc" / file) << line << "\n";
  }
};

TEST_F(UvInkDialogTest, ModesComeBackFromTheControls) {
  struct Case {
    // As the cases show, 16 is extraction, to which Text adds 1 and File adds 2, while 64 is page
    // split. The last case, 5, is none of these and comes back as 16.
    BYTE mode, stored;
    bool extraction, text, file;
  } const cases[] = {
      {16, 16, true, false, false}, {17, 17, true, true, false}, {18, 18, true, false, true},
      {19, 19, true, true, true},   {64, 64, false, false, false}, {5, 16, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // The front stays at 16, without File, so the state of Add below depends on the back side
    // alone.
    dm().Side[0].UV_mode = 16, dm().Side[1].UV_mode = c.mode;
    // Neither black nor white, so OK is not refused in the cases with Text.
    dm().Side[1].UV_text = 0x123456;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Checked(kExtraction + kBack), c.extraction);
    EXPECT_EQ(Checked(kPageSplit + kBack), !c.extraction);
    EXPECT_EQ(Checked(kText + kBack), c.text);
    EXPECT_EQ(Checked(kFile + kBack), c.file);
    EXPECT_EQ(Enabled(kText + kBack), c.extraction);
    EXPECT_EQ(Enabled(kTextChoose + kBack), c.text);
    EXPECT_EQ(Enabled(kAdd), c.file) << "the image group follows the sides' File";
    ASSERT_EQ(Press(IDOK), IDOK);
    EXPECT_EQ(dm().Side[1].UV_mode, c.stored);
    EXPECT_EQ(dm().Side[0].UV_mode, 16);
  }
}

TEST_F(UvInkDialogTest, PageSplitDisablesTheImagesWhenTheOtherSideHasNoFiles) {
  dm().Side[0].UV_mode = 19, dm().Side[1].UV_mode = 18;
  dm().Side[0].UV_text = 0x0000FF;
  ASSERT_NE(Open(), nullptr);
  // Page split clears and disables Text and File on its own side only.
  ASSERT_TRUE(Click(kPageSplit));
  EXPECT_FALSE(Checked(kText));
  EXPECT_FALSE(Checked(kFile));
  EXPECT_FALSE(Enabled(kText));
  EXPECT_FALSE(Enabled(kFile));
  EXPECT_FALSE(Enabled(kTextChoose));
  EXPECT_TRUE(Enabled(kImageList)) << "the back side still places files";
  EXPECT_TRUE(Enabled(kAdd));
  ASSERT_TRUE(Click(kPageSplit + kBack));
  for (int id : {int(kImageList), int(kName), int(kFilePath), int(kXEdit), int(kYEdit), int(kSideList),
                 int(kSelect), int(kNameLabel), int(kAdd), int(kDelete), int(kDeleteAll)})
    EXPECT_FALSE(Enabled(id)) << id;
  // Returning to extraction enables the boxes again but does not restore their ticks, hence 18 and
  // not 19 at the end once File alone is ticked.
  ASSERT_TRUE(Click(kExtraction));
  EXPECT_TRUE(Enabled(kText));
  EXPECT_FALSE(Checked(kFile));
  ASSERT_TRUE(ua::tick(item(kFile), BST_CHECKED));
  EXPECT_TRUE(Enabled(kAdd));
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Side[0].UV_mode, 18);
  EXPECT_EQ(dm().Side[1].UV_mode, 64);
}

TEST_F(UvInkDialogTest, BlackOrWhiteTextColourIsRefused) {
  struct Case {
    int side;
    COLORREF color;
  } const cases[] = {{0, 0}, {0, 0xFFFFFF}, {1, 0}, {1, 0xFFFFFF}};
  for (const Case& c : cases) {
    // Traces as 0, 1, 100 or 101: the side in the hundreds, white as 1.
    SCOPED_TRACE(c.side * 100 + int(c.color & 1));
    const int base = c.side * kBack;
    // The record is kept between cases, so both sides are reset before one gets Text and its
    // colour.
    dm().Side[0].UV_mode = dm().Side[1].UV_mode = 16;
    dm().Side[c.side].UV_mode = 17;
    dm().Side[c.side].UV_text = c.color;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Text(kTextRgb + base), c.color ? u"R:255 G:255 B:255" : u"R:0 G:0 B:0");
    // Click and not Press, because the refused OK must leave the dialog open for the steps that
    // follow.
    ASSERT_TRUE(Click(IDOK));
    EXPECT_EQ(TakeMessage(), String(666));
    EXPECT_EQ(FocusedId(), kTextChoose + base);
    ASSERT_TRUE(ua::tick(item(kText + base), BST_UNCHECKED));
    EXPECT_FALSE(Enabled(kTextChoose + base));
    ASSERT_EQ(Press(IDOK), IDOK) << "without Text the colour is not checked";
    EXPECT_EQ(dm().Side[c.side].UV_mode, 16);
  }
}

TEST_F(UvInkDialogTest, ColourDialogOpensOnBlackAndItsChoiceIsStored) {
  dm().Side[0].UV_mode = 17, dm().Side[0].UV_text = 0x00FF00, dm().Side[1].UV_backcolor = 0x00AA00;
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Text(kTextRgb), u"R:0 G:255 B:0");
  EXPECT_EQ(Text(kTextValue), u"65280");
  // The answer is written red first, while a COLORREF holds red in its low byte: #FF8000 becomes
  // 0x0080FF, which is 128 * 256 + 255 = 33023.
  Answer("colour-dialog-answers", "#FF8000");
  ASSERT_TRUE(Click(kTextChoose));
  EXPECT_EQ(Text(kTextRgb), u"R:255 G:128 B:0");
  EXPECT_EQ(Text(kTextValue), u"33023");
  EXPECT_EQ(Swatch(kTextSwatch), (Rgb{255, 128, 0}));
  EXPECT_EQ(Swatch(kBackSwatch + kBack), (Rgb{0, 170, 0})) << "painted from its hidden edit";
  Answer("colour-dialog-answers", "cancel");
  ASSERT_TRUE(Click(kBackChoose + kBack));
  EXPECT_EQ(Text(kBackRgb + kBack), u"R:0 G:170 B:0") << "a cancelled choice changes nothing";
  const std::string log = Log("common-dialogs.jsonl");
  // Both calls, the accepted and the cancelled one, must start from 0 with sixteen black custom
  // colours, although the fields held green values at the time.
  const std::regex call(R"re("call":\s*"ChooseColorW"[^\n]*"flags":\s*3,[^\n]*"initial":\s*0,[^\n]*"custom":\s*"000000(,000000){15}")re");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), call), std::sregex_iterator()), 2) << log;
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Side[0].UV_text, 0x0080FFu);
  EXPECT_EQ(dm().Side[1].UV_backcolor, 0x00AA00u);
}

TEST_F(UvInkDialogTest, SelectPutsTheChosenBitmapPathInTheFileField) {
  dm().Side[0].UV_mode = 18;
  const auto bmp = root() / "logo.bmp";
  // The file has to exist to be accepted; these two bytes are enough content.
  std::ofstream(bmp) << "BM";
  ASSERT_NE(Open(), nullptr);
  Answer("file-dialog-answers", bmp.string());
  ASSERT_TRUE(Click(kSelect));
  const std::u16string path = Text(kFilePath);
  EXPECT_NE(path.find(u"logo.bmp"), std::u16string::npos);
  const std::string log = Log("common-dialogs.jsonl");
  EXPECT_NE(log.find("BMP files (*.bmp)"), std::string::npos) << log;
  EXPECT_NE(log.find("*.bmp"), std::string::npos) << log;
  Answer("file-dialog-answers", (root() / "missing.bmp").string());
  ASSERT_TRUE(Click(kSelect));
  EXPECT_EQ(Text(kFilePath), path) << "a file that does not exist is refused";
}

TEST_F(UvInkDialogTest, PositionsAreHeldToTheCardsLongSide) {
  dm().Side[0].UV_mode = 18;
  ASSERT_NE(Open(), nullptr);
  struct Case {
    const char16_t *name, *x, *y;
    int focus;  // 0: added
  } const cases[] = {
      {u"a", u"87.40", u"87.40", 0},  // Y too is held to the bound of X
      {u"b", u"87.41", u"0", kXEdit},  {u"c", u"0", u"87.41", kYEdit}, {u"d", u"-0.01", u"0", kXEdit},
      {u"e", u"x", u"0", kXEdit},      {u"f", u"10.00", u"0.29", 0},
  };
  // Counts accepted rows only. The four refused cases leave both lists alone, so "f" lands in row
  // 1.
  int rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(rows);
    AddImage(c.name, u"C:\\logo.bmp", c.x, c.y);
    if (c.focus) {
      EXPECT_EQ(TakeMessage(), String(669));
      EXPECT_EQ(FocusedId(), c.focus);
    } else {
      EXPECT_EQ(TakeMessage(), u"");
      ++rows;
    }
    EXPECT_EQ(Rows(kImageList), rows);
    EXPECT_EQ(Rows(kImageDots), rows);
  }
  EXPECT_EQ(Cell(kImageList, 1, 3), u"10.00");
  // The typed 0.29 is expected back as 0.28: in double arithmetic 0.29 * 100 is just under 29, so
  // cutting to hundredths loses one.
  EXPECT_EQ(Cell(kImageList, 1, 4), u"0.28");
  // The figures fit 300 dots to 25.4 mm with the fraction cut: 10.00 gives 118.1, so 118, and
  // 87.40 gives 1032.3, so 1032.
  EXPECT_EQ(Cell(kImageDots, 1, 1), u"118");
  EXPECT_EQ(Cell(kImageDots, 1, 2), u"3");
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().UV_image[0].left, 1032u);
  EXPECT_EQ(dm().UV_image[0].top, 1032u);
  EXPECT_EQ(dm().UV_image[1].left, 118u);
  EXPECT_EQ(dm().UV_image[1].side, 1u);

  // Only dots are stored, so reopening works the text out again: 118 * 25.4 / 300 = 9.99, no
  // longer the 10.00 that was typed.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Cell(kImageList, 1, 3), u"9.99");
  EXPECT_EQ(Cell(kImageList, 1, 1), u"f");
  EXPECT_EQ(Cell(kImageList, 1, 2), u"C:\\logo.bmp");
}

TEST_F(UvInkDialogTest, PaperWithoutGeometryRefusesThePosition) {
  dm().Side[0].UV_mode = 18;
  // With this paper even 1, 1 is refused, a position other tests here add without trouble. Focus
  // goes to X, the first of the two fields.
  dm().CardPaperId = 7;
  ASSERT_NE(Open(), nullptr);
  AddImage(u"a", u"C:\\logo.bmp", u"1", u"1");
  EXPECT_EQ(TakeMessage(), String(669));
  EXPECT_EQ(FocusedId(), kXEdit);
  EXPECT_EQ(Rows(kImageList), 0);
}

TEST_F(UvInkDialogTest, NamesMustDifferExactlyAndAFileIsNeeded) {
  // File on the back side alone is enough to enable the image group.
  dm().Side[1].UV_mode = 19, dm().Side[1].UV_text = 0x0000FF;
  ASSERT_NE(Open(), nullptr);
  AddImage(u"Logo", u"C:\\a.bmp", u"1", u"1");
  AddImage(u"logo", u"C:\\b.bmp", u"1", u"1");
  EXPECT_EQ(TakeMessage(), u"") << "names differing in case are two names";
  AddImage(u"Logo", u"C:\\c.bmp", u"1", u"1");
  EXPECT_EQ(TakeMessage(), String(667));
  EXPECT_EQ(FocusedId(), kName);
  // An empty name gets the same message as a duplicate.
  AddImage(u"", u"C:\\c.bmp", u"1", u"1");
  EXPECT_EQ(TakeMessage(), String(667));
  AddImage(u"Stamp", u"", u"1", u"1");
  EXPECT_EQ(TakeMessage(), String(668));
  EXPECT_EQ(FocusedId(), kSelect);
  EXPECT_EQ(Rows(kImageList), 2);
  // Shorter than the 31 characters a stored name can show, so a name from the record may be longer
  // than one typed here.
  SetText(kName, std::u16string(40, u'n'));
  EXPECT_EQ(Text(kName).size(), 30u) << "the Name field holds 30 characters";
}

TEST_F(UvInkDialogTest, TheEighthImageIsTheLast) {
  dm().Side[0].UV_mode = 18;
  ASSERT_NE(Open(), nullptr);
  EXPECT_FALSE(Enabled(kDelete));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Enabled(kAdd)) << i;
    // Names run from "a" to "h", since a repeated name would be refused.
    AddImage(std::u16string(1, char16_t(u'a' + i)), u"C:\\logo.bmp", u"1", u"1");
  }
  EXPECT_FALSE(Enabled(kAdd));
  EXPECT_TRUE(Enabled(kDeleteAll));
  ASSERT_TRUE(Click(kDeleteAll));
  EXPECT_EQ(Rows(kImageList), 0);
  EXPECT_EQ(Rows(kImageDots), 0);
  EXPECT_TRUE(Enabled(kAdd));
  EXPECT_FALSE(Enabled(kDelete));
}

TEST_F(UvInkDialogTest, DeletingTheSecondOfThreePacksTheRows) {
  dm().Side[0].UV_mode = 18;
  SetImage(0, u"one", 10, 11, 1);
  SetImage(1, u"two", 20, 21, 2);
  // 1031 dots would not survive a trip through the displayed text: it shows as 87.29, which
  // converts back to 1030. Finding 1031 after OK proves that the dots were kept.
  SetImage(2, u"three", 1031, 1, 2);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Rows(kImageList), 3);
  EXPECT_EQ(Cell(kImageDots, 2, 1), u"1031");
  // Rows count from 0, so this is "two".
  ASSERT_TRUE(SelectRow(kImageList, 1));
  ASSERT_TRUE(Click(kDelete));
  EXPECT_EQ(Cell(kImageDots, 1, 1), u"1031");
  ASSERT_EQ(Press(IDOK), IDOK);
  const cpd::UvImageEntry& a = dm().UV_image[0];
  const cpd::UvImageEntry& b = dm().UV_image[1];
  EXPECT_EQ(std::u16string(a.name), u"one");
  EXPECT_EQ(std::u16string(b.name), u"three");
  EXPECT_EQ(std::u16string(b.file), u"C:\\logo.bmp");
  EXPECT_EQ(b.left, 1031u) << "untouched rows keep their dots";
  EXPECT_EQ(b.top, 1u);
  EXPECT_EQ(b.side, 2u);
  const cpd::UvImageEntry empty{};
  // Slot 2 held "three" before the rows moved up, so it must have been wiped, not just left
  // behind.
  for (int n = 2; n < 8; ++n)
    EXPECT_EQ(std::memcmp(&dm().UV_image[n], &empty, sizeof empty), 0) << n;
}

TEST_F(UvInkDialogTest, StoredNamesAndPathsWithoutAnEndAreReadOnlyUpToTheirFields) {
  dm().Side[0].UV_mode = 18;
  cpd::UvImageEntry& e = dm().UV_image[0];
  e.rc = 1, e.left = 10, e.top = 20, e.side = 1;
  // Fills the arrays to the last element, leaving no terminator for a reader to stop at.
  std::fill(std::begin(e.name), std::end(e.name), u'n');
  std::fill(std::begin(e.file), std::end(e.file), u'f');
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Rows(kImageList), 1);
  EXPECT_EQ(Cell(kImageList, 0, 1), std::u16string(31, u'n'));
  EXPECT_EQ(Cell(kImageList, 0, 2), std::u16string(259, u'f'));
  ASSERT_EQ(Press(IDOK), IDOK);
  // Building a string from the bare array is possible here only because OK has stored a terminated
  // copy; e refers into the record and sees it.
  EXPECT_EQ(std::u16string(e.name), std::u16string(31, u'n'));
  EXPECT_EQ(std::u16string(e.file), std::u16string(259, u'f'));
  EXPECT_EQ(e.left, 10u);
  EXPECT_EQ(e.top, 20u);
}

TEST_F(UvInkDialogTest, ListsWithoutAChoiceKeepTheirValueAndCancelStoresNothing) {
  dm().Side[0].UV_position = 9;  // in no row of the list
  dm().Side[1].UV_position = 2;
  dm().UV_print = 3;
  ASSERT_NE(Open(), nullptr);
  // A value missing from the list leaves it without a selection, and OK then keeps the stored 9.
  EXPECT_EQ(SendMessageW(item(kMacPosition), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(Text(kMacPosition + kBack), u"Lower Left");
  EXPECT_EQ(Text(kPanels), u"2 Panels");
  // Row 0 stores 1, so the list's row number is not itself the stored value.
  ASSERT_TRUE(ua::select(item(kPanels), 0));
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Side[0].UV_position, 9);
  EXPECT_EQ(dm().Side[1].UV_position, 2);
  EXPECT_EQ(dm().UV_print, 1u);

  // A full copy taken after the OK above, so the comparison covers only what the cancelled dialog
  // might have written.
  const cpd::DevmodeWorkingRecord before = *record_;
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(ua::select(item(kMacPosition + kBack), 0));
  ASSERT_TRUE(Click(kPageSplit));
  EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

TEST_F(UvInkDialogTest, ReadOnlySheetDisablesTheHelpTableControls) {
  context_.Editable = FALSE;
  // Extraction, Text and File are all on for the front, so its controls would be enabled in an
  // editable sheet and their disabled state comes from Editable.
  dm().Side[0].UV_mode = 19, dm().Side[0].UV_text = 0x0000FF;
  const cpd::DevmodeWorkingRecord before = *record_;
  ASSERT_NE(Open(), nullptr);
  for (int id : {int(kExtraction), int(kPageSplit + kBack), int(kText), int(kTextChoose), int(kFile + kBack),
                 int(kBackChoose), int(kMacPosition + kBack), int(kImageList), int(kName), int(kSelect), int(kAdd),
                 int(kPanels)})
    EXPECT_FALSE(Enabled(id)) << id;
  // OK still closes a read-only sheet, but must leave the record the same byte for byte.
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

}  // namespace
}  // namespace cpdui::testing
