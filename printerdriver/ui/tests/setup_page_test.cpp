// The Setup page in the document sheet opened through the spooler: the
// turn-over boxes, the copies check, "Load ..." and "Save ..." of settings
// profiles with the common file dialogs answered from the root's answer file.
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include "child_process.h"
#include "profile_format.h"
#include "sheet_fixture.h"
#include "win/commdlg.h"
#include "win/msgbox.h"
#include "win/wingdi.h"
#include "usb_card_road.h"
#include "zrt/text.h"
#include "zrt/ui.h"

namespace cpdui::testing {
namespace {

namespace fs = std::filesystem;

// Runs the Setup page (template 102) inside a document sheet that lives on a thread of its own,
// and judges it by what a user would see and by the DEVMODE it hands back. A test prepares an
// input DEVMODE, queues answers for the file dialogs, works the controls, closes the sheet and
// waits with Finish. The output is read after Finish, because until then the sheet's thread may
// still write it. Message boxes, file dialogs and help calls are checked through logs under the
// test root that grow over a whole test, so loops that count boxes delete the log first.
enum : int {
  kPortrait = 3115,
  kLandscape = 3116,
  kCopiesEdit = 3119,
  kCopiesSpin = 3120,
  kTurnAfterLoading = 3122,
  kTurnBeforeEjection = 3123,
  kLoad = 3124,
  kSave = 3125,
};

constexpr UINT kErrorBox = MB_ICONERROR | MB_SETFOREGROUND;

// Binary mode keeps CR LF as stored. A file that cannot be opened reads as an empty string, so the
// card test checks fs::exists first.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory iterator gives no fixed order, so the names are sorted before they are compared with
// a literal list. The full listing also exposes temporary files a save might leave behind.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SetupPageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    profiles_ = root() / "drives" / "c" / "Profiles";
    fs::create_directories(profiles_);
  }

  // Opens the sheet over the printer's settings as an application changed them.
  void OpenWith(const std::function<void(cpd::DriverDevmode&)>& edit, DWORD mode = DM_PROMPT | DM_COPY | DM_MODIFY) {
    // The default mode includes DM_MODIFY because DocumentPropertiesW takes settings from an input
    // DEVMODE when that flag is given; without it the edits would not reach the sheet.
    auto record = Settings();
    edit(record->Devmode);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record->Devmode);
    // The bytes go into a member, not a local: OpenDocumentSheet returns while DocumentPropertiesW
    // is still running on the other thread with a pointer to them.
    input_.assign(bytes, bytes + cpd::kDriverDevmodeSize);
    OpenDocumentSheet(mode, AsDevmode(input_));
    ASSERT_NE(sheet_, nullptr);
    page_ = PropSheet_GetCurrentPageHwnd(sheet_);
    ASSERT_EQ(Dump(page_)["template"], 102);
  }
  void Open() {
    OpenWith([](cpd::DriverDevmode&) {});
  }
  const cpd::DriverDevmode& Output() const { return AsDriverDevmode(output_); }
  const cpd::DriverDevmode& Input() const { return AsDriverDevmode(input_); }

  // The next common file dialog's answer: a file of the profile folder, or "cancel".
  void AnswerFileDialog(const std::string& answer) {
    // Answers are appended one per line and must be written before the click that opens the
    // dialog. The temporary stream closes at the end of the statement, which puts the line on disk
    // in time. "card.dat" becomes C:\Profiles\card.dat, while "cancel" is written bare.
    fs::create_directories(root() / "etc");
    std::ofstream(root() / "etc" / "file-dialog-answers", std::ios::app)
        << (answer == "cancel" ? answer : "C:\\Profiles\\" + answer) << "\n";
  }
  void Click(int id) { ASSERT_TRUE(ua::click(Control(id))) << ua::refusal(); }
  // WM_SETTEXT empties the field first. The new text is then typed, so the edit's length limit
  // applies to it as it does to a user's keys; an empty text leaves the field empty.
  void SetCopiesText(const std::u16string& text) {
    HWND edit = Control(kCopiesEdit);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    ASSERT_TRUE(ua::type(edit, text)) << ua::refusal();
  }
  bool SheetChanged() { return Dump(sheet_)["sheet"]["changed"].get<bool>(); }
  bool HasFocus(int id) { return Dump(Control(id))["focus"].get<bool>(); }
  std::vector<nlohmann::json> Boxes() { return LogLines("message-boxes"); }
  std::vector<nlohmann::json> FileDialogs() { return LogLines("common-dialogs"); }
  // A profile of the printer's settings changed by `edit`, as Save would write it.
  void WriteProfile(const char* name, const std::function<void(cpd::DriverDevmode&)>& edit) {
    auto record = Settings();
    edit(record->Devmode);
    const std::u16string path = u"C:\\Profiles\\" + zrt::to_utf16(name);
    ASSERT_EQ(WriteProfileFile(path.c_str(), record->Devmode, PageValuesOf(record->Devmode)),
              ProfileWriteResult::kWritten);
  }
  // The first argument is just a label for the failure message and is compared with nothing. The
  // log must hold exactly one box, so earlier entries have to be gone.
  void ExpectOneBox(UINT stringText, const std::string& text, UINT type) {
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << stringText;
    EXPECT_EQ(boxes[0]["text"], text);
    EXPECT_EQ(boxes[0]["caption"], "Card Printer");
    EXPECT_EQ(boxes[0]["type"], type);
  }

  fs::path profiles_;
  std::vector<BYTE> input_;
  HWND page_ = nullptr;
};

// One row of the turn-over test. In CardFlags the rows treat 0x02 as the turn after loading and
// 0x01 as the turn before ejection; 0x10 belongs to neither box and has to survive.
struct TurnOverCase {
  const char* name;
  DWORD unit;
  BYTE flags;
  bool click;  // the user clicks "Turns over the card after loading"
  int shownChecked;
  bool enabled;
  BYTE stored;
};

TEST_F(SetupPageTest, TurnOverBoxesFollowTheUnit) {
  // With a unit, 0x13 comes back whole, and a click on the checked box turns 0x03 into 0x01.
  // Without a unit the box is cleared and disabled, and 0x13 loses both turn bits, leaving 0x10.
  const TurnOverCase cases[] = {
      {"unit, both bits", 1, 0x13, false, BST_CHECKED, true, 0x13},
      {"unit, the user clears the turn after loading", 1, 0x03, true, BST_CHECKED, true, 0x01},
      {"unit, before ejection only", 1, 0x01, false, BST_UNCHECKED, true, 0x01},
      {"no unit", 0, 0x13, false, BST_UNCHECKED, false, 0x10},
  };
  for (const TurnOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWith([&](cpd::DriverDevmode& d) {
      d.Unit_turnover = c.unit;
      d.Print_side = 32;
      d.CardFlags = c.flags;
    });
    for (int pass = 0; pass < 2; ++pass) {  // at creation, and after another page was shown
      const auto after = Dump(Control(kTurnAfterLoading));
      EXPECT_EQ(after["checked"], c.shownChecked);
      EXPECT_EQ(after["enabled"], c.enabled);
      // This box is hidden yet still carries a state: checked when a unit is present and 0x01 is
      // set. For 0x13 without a unit it reads unchecked.
      const auto before = Dump(Control(kTurnBeforeEjection));
      EXPECT_FALSE(before["visible"].get<bool>());
      EXPECT_EQ(before["checked"], c.unit && (c.flags & 0x01) ? BST_CHECKED : BST_UNCHECKED);
      ASSERT_NE(ShowPage(107), nullptr);
      ASSERT_NE(ShowPage(102), nullptr);
    }
    if (c.click) Click(kTurnAfterLoading);
    PressOk();
    EXPECT_EQ(Finish(), IDOK);
    EXPECT_EQ(Output().CardFlags, c.stored);
    // Back to the filler, so bytes from this case cannot satisfy the checks of the next one.
    output_ = DevmodeBuffer(0xA5);
  }
}

TEST_F(SetupPageTest, CopiesOutsideTheRangeKeepThePage) {
  // Text beyond the edit's three characters stands for what a paste could bring.
  for (const std::u16string text : {u"0", u"", u"1000", u"-5"}) {
    SCOPED_TRACE(zrt::to_utf8(text));
    fs::remove(root() / "log" / "message-boxes.jsonl");
    Open();
    // The page limits the edit to three characters, which would cut "1000" to an acceptable "100".
    // A limit of four lets the text through to the range check.
    SendMessageW(Control(kCopiesEdit), EM_LIMITTEXT, 4, 0);
    SetCopiesText(text);
    // ShowPage gives the window of whichever page is current after the tab was selected, so
    // getting page_ back means the sheet refused to leave it.
    EXPECT_EQ(ShowPage(107), page_);  // the page is kept
    ExpectOneBox(421, "Please enter an integer between 1 and 999.", kErrorBox);
    EXPECT_TRUE(HasFocus(kCopiesEdit));
    PressOk();  // refused the same way: the sheet stays
    EXPECT_TRUE(IsWindow(sheet_));
    EXPECT_EQ(Boxes().size(), 2u);
    PressCancel();
    EXPECT_EQ(Finish(), IDCANCEL);
  }
}

TEST_F(SetupPageTest, LeavingThePageStoresCopiesOrientationAndTheirJobFields) {
  Open();
  SetCopiesText(u"12x");
  Click(kPortrait);
  EXPECT_TRUE(SheetChanged());
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  // One value lives in the driver's field, the job field and the public DEVMODE field. All three
  // are checked because leaving the page has to keep them equal.
  EXPECT_EQ(Output().Copies, 12u);
  EXPECT_EQ(Output().JobCopies, 12u);
  EXPECT_EQ(Output().dmPublic.dmCopies, 12);
  EXPECT_EQ(Output().Orientation, 1u);
  EXPECT_EQ(Output().JobOrientation, 1u);
  EXPECT_EQ(Output().dmPublic.dmOrientation, 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SetupPageTest, PageShowsTheRecordWithItsLimits) {
  OpenWith([](cpd::DriverDevmode& d) {
    d.dmPublic.dmOrientation = 1;
    d.dmPublic.dmCopies = 37;
  });
  EXPECT_EQ(Dump(Control(kPortrait))["checked"], BST_CHECKED);
  EXPECT_EQ(Dump(Control(kLandscape))["checked"], BST_UNCHECKED);
  const auto edit = Dump(Control(kCopiesEdit));
  EXPECT_EQ(edit["text"], "37");
  EXPECT_EQ(edit["limit"], 3);
  const auto spin = Dump(Control(kCopiesSpin));
  EXPECT_EQ(spin["min"], 1);
  EXPECT_EQ(spin["max"], 999);
  EXPECT_FALSE(SheetChanged());  // setting the page up is no change
  Click(kCopiesEdit);
  ASSERT_TRUE(ua::press_key(Control(kCopiesEdit), VK_UP));
  EXPECT_EQ(Dump(Control(kCopiesEdit))["text"], "38");
  EXPECT_TRUE(SheetChanged());
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  EXPECT_EQ(Output().Copies, 38u);
}

TEST_F(SetupPageTest, SaveWritesOverAnExistingProfileWithoutAQuestion) {
  std::ofstream(profiles_ / "card.dat") << "[Device]\r\nprinter=old\r\n";
  OpenWith([](cpd::DriverDevmode& d) {
    d.Unit_turnover = 1;
    d.Side[0].Print_mode = 2;
  });
  // These edits are still just in the controls when Save is clicked, since the page has not been
  // left. Save has to pick them up there: they appear as copies=7, orientation=1 and load_r=2,
  // while modeA=2 comes from the record's Print_mode.
  SetCopiesText(u"7");
  Click(kPortrait);
  Click(kTurnAfterLoading);
  AnswerFileDialog("card.dat");
  Click(kSave);
  EXPECT_TRUE(Boxes().empty());
  const auto dialogs = FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["call"], "GetSaveFileNameW");
  // Equality, not a bit test: OFN_OVERWRITEPROMPT must be absent, or the dialog itself would ask
  // about the existing file.
  EXPECT_EQ(dialogs[0]["flags"], OFN_HIDEREADONLY);
  EXPECT_EQ(dialogs[0]["filter"], "Printer Profile (*.dat)|*.dat");
  EXPECT_EQ(dialogs[0]["def_ext"], "dat");
  EXPECT_EQ(dialogs[0]["owner"], reinterpret_cast<intptr_t>(page_));
  const std::string text = ReadBytes(profiles_ / "card.dat");
  for (const char* line : {"printer=ZRT6200 Card Printer Driver", "orientation=1", "copies=7", "load_r=2", "modeA=2"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(FolderEntries(profiles_), std::vector<std::string>{"card.dat"});
  EXPECT_TRUE(SheetChanged());
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

TEST_F(SetupPageTest, SaveRefusesCopiesThatLeavingThePageRefuses) {
  Open();
  SetCopiesText(u"0");
  // An answer is ready so that a dialog opened in spite of the refusal could go on to create the
  // file, which the checks below would find.
  AnswerFileDialog("never.dat");
  Click(kSave);
  ExpectOneBox(421, "Please enter an integer between 1 and 999.", kErrorBox);
  EXPECT_TRUE(HasFocus(kCopiesEdit));
  EXPECT_TRUE(FileDialogs().empty());
  EXPECT_TRUE(FolderEntries(profiles_).empty());
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

TEST_F(SetupPageTest, FailedSaveKeepsTheEarlierProfileAndLeavesNoOtherFile) {
  WriteProfile("kept.dat", [](cpd::DriverDevmode&) {});
  const std::string earlier = ReadBytes(profiles_ / "kept.dat");
  // An application's DEVMODE gave a look-up table a name the profile functions refuse.
  OpenWith([](cpd::DriverDevmode& d) { std::u16string(u"two\nlines").copy(d.LUT_name[3], 31); });
  for (const char* name : {"kept.dat", "new.dat"}) {
    SCOPED_TRACE(name);
    fs::remove(root() / "log" / "message-boxes.jsonl");
    AnswerFileDialog(name);
    Click(kSave);
    ExpectOneBox(655, "The data cannot be written.", kErrorBox);
    EXPECT_TRUE(HasFocus(kSave));
  }
  EXPECT_EQ(ReadBytes(profiles_ / "kept.dat"), earlier);
  EXPECT_EQ(FolderEntries(profiles_), std::vector<std::string>{"kept.dat"});

  fs::remove(root() / "log" / "message-boxes.jsonl");
  AnswerFileDialog("missing\\x.dat");
  Click(kSave);
  ExpectOneBox(654, "The file you specified cannot be created.", kErrorBox);
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

TEST_F(SetupPageTest, LoadCommitsTheProfileAndShowsIt) {
  WriteProfile("front-k.dat", [](cpd::DriverDevmode& d) {
    d.Unit_turnover = 1;
    d.Orientation = 1;
    d.Copies = 25;
    d.CardFlags = 0x02;
    d.Side[0].Print_mode = 2;
    d.Color_brightness = 30;
  });
  OpenWith([](cpd::DriverDevmode& d) { d.CardFlags = 0x01; });
  AnswerFileDialog("front-k.dat");
  Click(kLoad);
  // No answer is scripted for the question here and the load still goes through. A single logged
  // box also means that no error followed it.
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "Are you sure you want to load the settings?");
  EXPECT_EQ(boxes[0]["type"], MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
  const auto dialogs = FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["call"], "GetOpenFileNameW");
  EXPECT_EQ(dialogs[0]["flags"], OFN_FILEMUSTEXIST);
  EXPECT_EQ(Dump(Control(kPortrait))["checked"], BST_CHECKED);
  EXPECT_EQ(Dump(Control(kCopiesEdit))["text"], "25");
  EXPECT_EQ(Dump(Control(kTurnAfterLoading))["checked"], BST_CHECKED);
  EXPECT_TRUE(Dump(Control(kTurnAfterLoading))["enabled"].get<bool>());
  EXPECT_TRUE(SheetChanged());
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  // None of this page's controls edits Print_mode or Color_brightness, so these two show that the
  // load reached the rest of the record.
  EXPECT_EQ(Output().Side[0].Print_mode, 2);
  EXPECT_EQ(Output().Color_brightness, 30);
  EXPECT_EQ(Output().Copies, 25u);
  EXPECT_EQ(Output().dmPublic.dmCopies, 25);
  EXPECT_EQ(Output().CardFlags, 0x02);  // the turn before ejection does not come from a profile
}

TEST_F(SetupPageTest, LoadThatEndsEarlyOrIsRefusedChangesNothingButMarksTheSheet) {
  WriteProfile("good.dat", [](cpd::DriverDevmode& d) { d.Side[0].Print_mode = 2; });
  std::ofstream(profiles_ / "bad.dat") << "[Setup]\r\ncopies=1000\r\n[LUT]\r\nindex=100\r\n";
  struct Case {
    const char* name;
    const char* answer;
    int question;  // 0: no question expected
    const char* message;
  };
  const Case cases[] = {
      {"cancel in the file dialog", "cancel", 0, nullptr},
      {"no to the question", "good.dat", IDNO, nullptr},
      {"a refused file", "bad.dat", IDYES, "The file you specified is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "log" / "message-boxes.jsonl");
    Open();
    AnswerFileDialog(c.answer);
    // An answer is queued just where a question is expected, so that none is left over for a later
    // case.
    if (c.question) zrt::ui::script_message_box_answers({c.question});
    EXPECT_FALSE(SheetChanged());
    Click(kLoad);
    EXPECT_TRUE(SheetChanged());
    const auto boxes = Boxes();
    // Cancel gives 0 boxes, No gives 1, and the refused file gives 2: the question and then the
    // error.
    ASSERT_EQ(boxes.size(), (c.question ? 1u : 0u) + (c.message ? 1u : 0u));
    if (c.message) {
      EXPECT_EQ(boxes.back()["text"], c.message);
      EXPECT_EQ(boxes.back()["type"], kErrorBox);
      EXPECT_TRUE(HasFocus(kLoad));
    }
    PressOk();
    EXPECT_EQ(Finish(), IDOK);
    const auto expected = Settings();
    EXPECT_EQ(std::memcmp(output_.data(), &expected->Devmode, cpd::kDriverDevmodeSize), 0);
    output_ = DevmodeBuffer(0xA5);
  }
}

TEST_F(SetupPageTest, SheetThatMayNotChangeSettingsDisablesThePage) {
  WriteProfile("good.dat", [](cpd::DriverDevmode&) {});
  // The unit is present, so the turn box is disabled by the missing permission and not by a
  // missing unit.
  OpenWith([](cpd::DriverDevmode& d) { d.Unit_turnover = 1; }, DM_PROMPT | DM_COPY | DM_MODIFY | DM_NOPERMISSION);
  for (int pass = 0; pass < 2; ++pass) {
    for (int id : {kPortrait, kLandscape, kCopiesEdit, kCopiesSpin, kTurnAfterLoading, kTurnBeforeEjection, kLoad, kSave})
      EXPECT_FALSE(Dump(Control(id))["enabled"].get<bool>()) << id;
    ASSERT_NE(ShowPage(107), nullptr);
    ASSERT_NE(ShowPage(102), nullptr);
  }
  AnswerFileDialog("good.dat");
  EXPECT_FALSE(ua::click(Control(kLoad)));
  EXPECT_TRUE(FileDialogs().empty());
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

TEST_F(SetupPageTest, HelpOnAControlGoesToTheDriverHelpFile) {
  Open();
  ASSERT_TRUE(ua::help(Control(kCopiesEdit)));
  const auto help = LogLines("help");
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0]["command"], HELP_WM_HELP);
  EXPECT_NE(help[0]["file"].get<std::string>().find("cpdhelp.HLP"), std::string::npos);
  // Pairs of control id and help topic: 3119:106 sends the copies edit to topic 106. Both
  // orientation buttons share topic 105, and the spin has no pair.
  EXPECT_EQ(help[0]["ids"], "3115:105,3116:105,3119:106,3122:107,3123:108,3124:111,3125:112");
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

// End to end: a profile loaded in the document sheet of a printer on a USB
// port of the port monitor, and a card printed with the DEVMODE OK gives, through
// the graphics module and the despooler, to the emulated printer.
TEST_F(SetupPageTest, LoadedProfilePrintsItsPanelModeOnTheEmulatedPrinter) {
  zrt::emu::EmulatorServer emulator;
  HANDLE printer = nullptr;
  // A fatal assertion inside a helper ends just that helper; the macro makes it end this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(AddUsbCardPrinter(emulator, root(), nullptr, &printer));

  // The profile: front only, in black ("2. K").
  WriteProfile("front-k.dat", [](cpd::DriverDevmode& d) {
    d.Print_side = 16;
    d.Side[0].Print_mode = 2;
  });
  AnswerFileDialog("front-k.dat");
  zrt::ui::script_message_box_answers({IDYES});
  // The fixture's opener is tied to its own printer and caption, so the call is made here for "Usb
  // Card". The name is a writable array because the API takes a non-const pointer, and it lives as
  // long as the call.
  runner_ = std::thread([&] {
    WCHAR name[] = u"Usb Card";
    result_ = DocumentPropertiesW(nullptr, printer, name, AsDevmode(output_), nullptr, DM_PROMPT | DM_COPY);
  });
  sheet_ = ua::wait_for_window(u"Usb Card Properties");
  ASSERT_NE(sheet_, nullptr);
  Click(kLoad);
  PressOk();
  ASSERT_EQ(Finish(), IDOK);
  ASSERT_EQ(Output().Side[0].Print_mode, 2);

  // The box is drawn in a red colour, so a front made of K alone shows that the loaded mode, not
  // the drawing, decided the panels.
  ASSERT_NO_FATAL_FAILURE(PrintBoxToUsbCard(AsDevmode(output_), u"profile card", {100, 100, 900, 300}, RGB(200, 30, 30)));
  ClosePrinter(printer);

  const fs::path record = root() / "output" / "usb0-1-card-000001.json";
  ASSERT_TRUE(fs::exists(record)) << "no card came out";
  const auto card = nlohmann::json::parse(ReadBytes(record));
  EXPECT_EQ(card["front"]["panels"], nlohmann::json::array({"K"}));
  EXPECT_EQ(card["back"]["panels"], nlohmann::json::array());
}

// The screenshot goes through the Qt front end (offscreen) when it is built;
// the front end is chosen with the process's first window.
class SetupPageScreenshotTest : public SetupPageTest {
 protected:
  // ZRT_UI is set ahead of the base SetUp, which falls back to "headless" if it finds the variable
  // unset.
  void SetUp() override {
    ::setenv("ZRT_UI", "qt-offscreen", 1);
    SetupPageTest::SetUp();
  }
  void TearDown() override {
    SetupPageTest::TearDown();
    ::unsetenv("ZRT_UI");
  }
};

TEST_F(SetupPageScreenshotTest, PageIsDrawn) {
  OpenWith([](cpd::DriverDevmode& d) {
    d.Unit_turnover = 1;
    d.CardFlags = 0x02;
    d.dmPublic.dmOrientation = 1;
    d.dmPublic.dmCopies = 5;
  });
  // build/<tree>/bin/cpdui_tests -> build/<tree>/screenshots/cpdui
  const fs::path folder = fs::canonical("/proc/self/exe").parent_path().parent_path() / "screenshots" / "cpdui";
  fs::create_directories(folder);
  ASSERT_TRUE(ua::screenshot(page_, (folder / "page-102.png").string()));
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ua::capture(page_, rgb, width, height));
  ASSERT_GT(width * height, 0);
  std::set<uint32_t> colours;
  size_t drawn = 0;
  // Three bytes make a pixel, packed into one number: 40, 90, 170 becomes 0x285AAA. The first
  // pixel serves as the background, and drawn counts the pixels that differ from it.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) ++drawn;
  }
  EXPECT_GT(colours.size(), 3u);
  // One pixel in a hundred: a 400 x 300 page needs more than 1200 drawn pixels. A blank page fails
  // here and at the colour count.
  EXPECT_GT(drawn, static_cast<size_t>(width * height / 100));
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

}  // namespace
}  // namespace cpdui::testing
