// The Print page in the document sheet opened through the spooler: what it
// shows for a stored record and the installed units, what it enables while the
// user works, what leaving it stores, and the dialogs its buttons open.
#include <filesystem>
#include <functional>
#include <utility>

#include "child_process.h"
#include "cpd/option_tables.h"
#include "sheet_fixture.h"
#include "test_files.h"
#include "win/icons.h"
#include "win/wingdi.h"
#include "usb_card_road.h"

#ifndef CPDUI_SCREENSHOTS
// Used when the build names no folder; being relative, it is then resolved against the working
// directory of the test run.
#define CPDUI_SCREENSHOTS "screenshots/cpdui"
#endif

namespace cpdui::testing {
namespace {

using Devmode = cpd::DriverDevmode;

// Print and both sides together make up Print_side: 0 with Print cleared, 16 for one side, 32 for
// both.
constexpr int kPrint = 3201, kBothSides = 3202, kBackFirst = 3203;
constexpr int kFrontMode = 3206, kFrontExtraction = 3209, kFrontPageSplit = 3210, kFrontOnlyText = 3211,
              kFrontAll = 3212, kFrontYmc = 3213, kFrontSecure = 3214, kFrontRotate = 3215;
// The controls of the back repeat those of the front with ids 12 higher, for example 3206 and 3218
// for the mode lists.
constexpr int kBackMode = 3218, kBackExtraction = 3221, kBackPageSplit = 3222, kBackOnlyText = 3223, kBackAll = 3224,
              kBackYmc = 3225, kBackSecure = 3226, kBackRotate = 3227;
// The area, colour, look up table and printer settings buttons are enabled through the box next to
// them. Dither and UV ink have no box and follow the print modes instead.
constexpr int kAreaBox = 3228, kAreaButton = 3229, kColorBox = 3230, kColorButton = 3231, kLutBox = 3232,
              kLutButton = 3233, kDither = 3235, kUvInk = 3237, kSettingsBox = 3238, kSettingsButton = 3239;

// Holds the page's control ids named above, for the read-only test to walk through. A control
// added to the page is not covered there until its id is added here.
const int kHelpControls[] = {3201, 3202, 3203, 3206, 3209, 3211, 3212, 3213, 3210, 3214, 3215, 3218, 3221, 3223, 3224,
                             3225, 3222, 3226, 3227, 3228, 3229, 3230, 3231, 3232, 3233, 3235, 3237, 3238, 3239};

// A test opens the sheet with OpenOver, works the Print page through the small helpers, and ends
// with Stored, which presses OK and hands back the resulting DEVMODE. The helpers and input_ are
// public because run_cases and the click functions of the cases work on the fixture from outside
// the class.
class PrintPageTest : public SheetTest {
 public:
  // Opens the sheet over `record` (its units included) and shows the Print page.
  void OpenOver(const std::function<void(Devmode&)>& stored, DWORD mode = DM_PROMPT | DM_COPY | DM_MODIFY) {
    // Each opening starts from fresh settings, so nothing a previous case stored can leak into the
    // next one. The callback runs last and can override whatever was set before it.
    input_ = Settings();
    input_->Devmode.Signature = cpd::kDevmodeSignature;
    if (stored) stored(input_->Devmode);
    // The sheet is given the DEVMODE inside input_, which therefore stays a member and is still
    // there for comparison after the sheet has closed.
    OpenDocumentSheet(mode, &input_->Devmode.dmPublic);
    ASSERT_NE(sheet_, nullptr);
    page_ = ShowPage(103);
    ASSERT_NE(page_, nullptr);
  }
  nlohmann::json Of(int id) { return Dump(Control(id)); }
  // The -1 matches neither a cleared nor a set box, so a control without a check state fails a
  // comparison with 0 or 1.
  int Checked(int id) { return Of(id).value("checked", -1); }
  // A dump without the field counts as disabled.
  bool Enabled(int id) { return Of(id).value("enabled", false); }
  bool Click(int id) { return ua::click(Control(id)); }
  // Tests name a mode by its stored number, while the list wants a row; the two differ, since the
  // numbers have gaps such as 3 to 17.
  bool SelectMode(int list, LONG mode) { return ua::select(Control(list), cpd::FindPrintModeIndex(mode)); }
  // OK copies the record out after the page stored its controls.
  const Devmode& Stored() {
    // OK closes the sheet, so the controls have to be examined before this call, and it can be
    // made once for each opening. The result is kept in output_ and should be read before the next
    // sheet is opened.
    PressOk();
    EXPECT_EQ(Finish(), IDOK);
    return AsDriverDevmode(output_);
  }
  HWND WaitForDialog(const char16_t* caption) {
    // A fatal assertion cannot be used in a function that returns a value, so a missing dialog is
    // only recorded here and the callers assert on the handle.
    HWND dialog = ua::wait_for_window(caption);
    EXPECT_NE(dialog, nullptr) << "no dialog";
    return dialog;
  }

  std::unique_ptr<cpd::DevmodeWorkingRecord> input_;
  // Set by OpenOver; a test that opens its sheet in another way leaves it null.
  HWND page_ = nullptr;
};

template <size_t N>
void put_name(WCHAR (&field)[N], std::u16string_view text) {
  // Clearing the whole field first leaves no remains of a longer name, and copying at most N - 1
  // characters keeps the terminating zero even when the text is too long.
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// Both fields are needed: a Print_side of 32 without the turn-over unit is shown as one side and
// stored as 16.
void two_sided(Devmode& d) {
  d.Unit_turnover = 1;
  d.Print_side = 32;
}

// One line of a table: a record to open, clicks to make, and what should then be seen and stored.
// The three functions may be null and the two lists empty, in which case that step is left out.
struct PageCase {
  const char* name;
  std::function<void(Devmode&)> stored;
  std::function<void(PrintPageTest&)> clicks;
  std::vector<std::pair<int, int>> checks;     // control, BST_* after the clicks
  std::vector<std::pair<int, bool>> enabling;  // control, enabled after the clicks
  std::function<void(const Devmode&)> after;   // what leaving the page stored
};

// The order matters: the controls are compared while the sheet is still open, and the stored
// record only after OK has closed it.
void run_cases(PrintPageTest& t, const std::vector<PageCase>& cases) {
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.OpenOver(c.stored);
    if (c.clicks) c.clicks(t);
    for (auto& [id, state] : c.checks) EXPECT_EQ(t.Checked(id), state) << "check of " << id;
    for (auto& [id, on] : c.enabling) EXPECT_EQ(t.Enabled(id), on) << "enabled " << id;
    // Called even for a case without an after function, because it also closes the sheet before
    // the next case opens its own.
    const Devmode& d = t.Stored();
    if (c.after) c.after(d);
  }
}

// Print_side and the back first flag, bit 0x10 of CardFlags, are worked out from the boxes when
// the page is left. The other bits are kept: 0x01 with back first set becomes 0x11. The flag is
// dropped whenever one side is stored, even though its disabled box still shows a check.
TEST_F(PrintPageTest, SidesAndTheTurnOverUnit) {
  run_cases(
      *this,
      {
          {"both sides with the turn-over unit",
           two_sided,
           nullptr,
           {{kPrint, 1}, {kBothSides, 1}},
           {{kBothSides, true}, {kBackFirst, true}, {kBackMode, true}, {kBackRotate, true}, {kBackExtraction, true}},
           [](const Devmode& d) { EXPECT_EQ(d.Print_side, 32); }},
          {"a stored 32 without the unit shows one side and stores 16",
           [](Devmode& d) { d.Unit_turnover = 0, d.Print_side = 32, d.CardFlags = 0x10; },
           nullptr,
           {{kPrint, 1}, {kBothSides, 0}, {kBackFirst, 1}},
           {{kBothSides, false}, {kBackFirst, false}, {kBackMode, false}, {kBackRotate, false}, {kFrontMode, true}},
           [](const Devmode& d) {
             EXPECT_EQ(d.Print_side, 16);
             EXPECT_EQ(d.CardFlags, 0x00);  // back first only with both sides
           }},
          {"the back first flag is stored only with both sides",
           [](Devmode& d) { two_sided(d), d.CardFlags = 0x01; },
           [](PrintPageTest& t) { EXPECT_TRUE(t.Click(kBackFirst)); },
           {{kBackFirst, 1}},
           {},
           [](const Devmode& d) { EXPECT_EQ(d.CardFlags, 0x11); }},
          {"clearing both sides disables the back and the back first box",
           [](Devmode& d) { two_sided(d), d.CardFlags = 0x10; },
           [](PrintPageTest& t) { EXPECT_TRUE(t.Click(kBothSides)); },
           {{kBothSides, 0}, {kBackFirst, 1}},
           {{kBackFirst, false}, {kBackMode, false}, {kBackSecure, false}, {kBackRotate, false}},
           [](const Devmode& d) {
             EXPECT_EQ(d.Print_side, 16);
             // The back first box was still checked when the sheet closed, so this shows that the
             // flag depends on both sides and not on the box alone.
             EXPECT_EQ(d.CardFlags, 0x00);
           }},
          {"clearing Print disables every other control and stores what they show",
           [](Devmode& d) {
             // The units are present and the look up table is switched on, so that these controls
             // would be enabled with Print set; what disables them below is Print alone.
             two_sided(d), d.Unit_setting = 1, d.Side[0].Print_rotate = 1, d.Side[1].Print_ksec = 1, d.LUT_flag = 1;
             d.Side[1].Print_k_mode = 64;
           },
           [](PrintPageTest& t) { EXPECT_TRUE(t.Click(kPrint)); },
           {{kPrint, 0}, {kFrontRotate, 1}, {kBackSecure, 1}, {kLutBox, 1}},
           {{kPrint, true},
            {kBothSides, false},
            {kBackFirst, false},
            {kFrontMode, false},
            {kFrontRotate, false},
            {kFrontExtraction, false},
            {kBackMode, false},
            {kAreaBox, false},
            {kLutBox, false},
            {kLutButton, false},
            {kDither, false},
            {kUvInk, false},
            {kSettingsBox, false},
            {kSettingsButton, false}},
           [](const Devmode& d) {
             EXPECT_EQ(d.Print_side, 0);
             // Disabled controls are still read when the page is left, so switching Print off
             // loses none of the choices made for either side.
             EXPECT_EQ(d.Side[0].Print_rotate, 1u);
             EXPECT_EQ(d.Side[1].Print_ksec, 1u);
             EXPECT_EQ(d.Side[1].Print_k_mode, 64);
             EXPECT_EQ(d.LUT_flag, 1u);
           }},
          {"a stored side 0 shows only Print; setting it enables the front again",
           [](Devmode& d) { d.Unit_turnover = 1, d.Print_side = 0; },
           [](PrintPageTest& t) {
             // The clicks run before the table's comparisons, so the state as loaded, with Print
             // still cleared, has to be checked here.
             EXPECT_FALSE(t.Enabled(kFrontMode));
             EXPECT_FALSE(t.Enabled(kBothSides));
             EXPECT_TRUE(t.Click(kPrint));
           },
           {{kPrint, 1}, {kBothSides, 0}},
           {{kBothSides, true},
            {kFrontMode, true},
            {kFrontExtraction, true},
            {kFrontSecure, true},
            {kBackMode, false},
            {kAreaBox, true},
            {kAreaButton, false},
            {kDither, true}},
           [](const Devmode& d) { EXPECT_EQ(d.Print_side, 16); }},
      });
}

// Print_k_mode combines the boxes of one side: 16 for only text, 32 for all, 1 more with the YMC
// box, and 64 for page split. So 33 shows extraction, all and YMC. The value 5 fits none of these;
// it is shown and stored as 17.
TEST_F(PrintPageTest, ResinKUseOfEachSide) {
  // One stored value, the check state each of the five controls should show for it, and the value
  // expected back after OK.
  struct KCase {
    BYTE stored;
    int extraction, onlyText, all, ymc, pageSplit;
    BYTE after;
  };
  const KCase kCases[] = {
      {16, 1, 1, 0, 0, 0, 16}, {32, 1, 0, 1, 0, 0, 32}, {33, 1, 0, 1, 1, 0, 33},
      {64, 0, 0, 0, 0, 1, 64}, {17, 1, 1, 0, 1, 0, 17}, {5, 1, 1, 0, 1, 0, 17},
  };
  for (const KCase& k : kCases) {
    SCOPED_TRACE("k_mode " + std::to_string(k.stored));
    // Both sides get the same value, so one set of expectations serves the front and the back.
    OpenOver([&](Devmode& d) { two_sided(d), d.Side[0].Print_k_mode = k.stored, d.Side[1].Print_k_mode = k.stored; });
    // The ids are matched to the names by position alone, so both arrays must keep the order
    // extraction, only text, all, YMC, page split.
    for (auto [extraction, onlyText, all, ymc, split] :
         {std::array{kFrontExtraction, kFrontOnlyText, kFrontAll, kFrontYmc, kFrontPageSplit},
          std::array{kBackExtraction, kBackOnlyText, kBackAll, kBackYmc, kBackPageSplit}}) {
      EXPECT_EQ(Checked(extraction), k.extraction);
      EXPECT_EQ(Checked(onlyText), k.onlyText);
      EXPECT_EQ(Checked(all), k.all);
      EXPECT_EQ(Checked(ymc), k.ymc);
      EXPECT_EQ(Checked(split), k.pageSplit);
      // Page split switches the choices that belong to extraction off.
      EXPECT_EQ(Enabled(onlyText), k.pageSplit == 0);
    }
    const Devmode& d = Stored();
    EXPECT_EQ(d.Side[0].Print_k_mode, k.after);
    EXPECT_EQ(d.Side[1].Print_k_mode, k.after);
  }
  // These cases change the choice by hand. Disabling a control because of the print mode differs
  // from clearing it: the checks stay and are stored, whereas page split really clears the choices
  // of extraction.
  run_cases(*this, {
                       {"page split then extraction again stores 17",
                        [](Devmode& d) { d.Side[0].Print_k_mode = 32; },
                        [](PrintPageTest& t) {
                          // The record starts with all checked. Page split clears that choice, so
                          // the return to extraction finds none and falls back to only text with
                          // YMC, 16 + 1 = 17. In the next case the choice is still there and stays
                          // 32.
                          EXPECT_TRUE(t.Click(kFrontPageSplit));
                          EXPECT_FALSE(t.Enabled(kFrontAll));
                          EXPECT_EQ(t.Checked(kFrontAll), 0);
                          EXPECT_TRUE(t.Click(kFrontExtraction));
                        },
                        {{kFrontExtraction, 1}, {kFrontOnlyText, 1}, {kFrontAll, 0}, {kFrontYmc, 1}},
                        {{kFrontOnlyText, true}, {kFrontAll, true}, {kFrontYmc, true}},
                        [](const Devmode& d) { EXPECT_EQ(d.Side[0].Print_k_mode, 17); }},
                       {"extraction with a choice already made changes nothing",
                        [](Devmode& d) { d.Side[0].Print_k_mode = 32; },
                        [](PrintPageTest& t) { EXPECT_TRUE(t.Click(kFrontExtraction)); },
                        {{kFrontAll, 1}, {kFrontYmc, 0}},
                        {},
                        [](const Devmode& d) { EXPECT_EQ(d.Side[0].Print_k_mode, 32); }},
                       {"mode 1. YMC disables the resin-K set and security erase but keeps and stores their checks",
                        [](Devmode& d) { d.Side[0].Print_k_mode = 33, d.Side[0].Print_ksec = 1; },
                        [](PrintPageTest& t) { EXPECT_TRUE(t.SelectMode(kFrontMode, 1)); },
                        {{kFrontExtraction, 1}, {kFrontAll, 1}, {kFrontYmc, 1}, {kFrontSecure, 1}},
                        {{kFrontExtraction, false},
                         {kFrontPageSplit, false},
                         {kFrontAll, false},
                         {kFrontSecure, false},
                         {kFrontRotate, true},
                         {kDither, false},
                         {kUvInk, false}},
                        [](const Devmode& d) {
                          EXPECT_EQ(d.Side[0].Print_mode, 1);
                          // 32 + 1, the value that was loaded, although the boxes behind it are
                          // disabled in this mode.
                          EXPECT_EQ(d.Side[0].Print_k_mode, 33);
                          EXPECT_EQ(d.Side[0].Print_ksec, 1u);
                        }},
                       {"mode 2. K keeps security erase but not extraction",
                        nullptr,
                        [](PrintPageTest& t) { EXPECT_TRUE(t.SelectMode(kFrontMode, 2)); },
                        {},
                        {{kFrontExtraction, false}, {kFrontSecure, true}, {kDither, true}, {kUvInk, false}},
                        [](const Devmode& d) { EXPECT_EQ(d.Side[0].Print_mode, 2); }},
                       {"a stored mode outside the table selects nothing and is kept",
                        [](Devmode& d) { d.Side[0].Print_mode = 7; },
                        nullptr,
                        {},
                        {{kFrontExtraction, false}, {kFrontSecure, false}},
                        [](const Devmode& d) { EXPECT_EQ(d.Side[0].Print_mode, 7); }},
                   });
}

// One side that prints K is enough to enable Dither, and one with a UV mode, such as 17 or 19, is
// enough for UV ink. The back counts only while it is printed, so clearing both sides leaves the
// front to decide.
TEST_F(PrintPageTest, DitherAndUvInkFollowTheModesOfThePrintedSides) {
  // In the last case the front mode 1 enables neither button. Both being on shows that the back's
  // mode 19 is taken into account at loading although the both sides box is cleared.
  run_cases(*this, {
                       {"Dither stays enabled for a YMC front when the back has K",
                        [](Devmode& d) { two_sided(d), d.Side[0].Print_mode = 1, d.Side[1].Print_mode = 3; },
                        nullptr,
                        {},
                        {{kDither, true}, {kUvInk, false}},
                        nullptr},
                       {"clearing both sides then disables it",
                        [](Devmode& d) { two_sided(d), d.Side[0].Print_mode = 1, d.Side[1].Print_mode = 3; },
                        [](PrintPageTest& t) { EXPECT_TRUE(t.Click(kBothSides)); },
                        {},
                        {{kDither, false}},
                        nullptr},
                       {"a UV back mode enables UV ink",
                        [](Devmode& d) { two_sided(d), d.Side[0].Print_mode = 2, d.Side[1].Print_mode = 1; },
                        [](PrintPageTest& t) { EXPECT_TRUE(t.SelectMode(kBackMode, 17)); },
                        {},
                        {{kUvInk, true}, {kDither, true}, {kBackSecure, false}},
                        [](const Devmode& d) { EXPECT_EQ(d.Side[1].Print_mode, 17); }},
                       {"a stored 32 counts without the unit at loading",
                        [](Devmode& d) { d.Print_side = 32, d.Side[0].Print_mode = 1, d.Side[1].Print_mode = 19; },
                        nullptr,
                        {{kBothSides, 0}},
                        {{kDither, true}, {kUvInk, true}},
                        nullptr},
                   });
}

// Each box is loaded from its own flag and written back to it, and its button follows it at once.
// The printer settings also need their unit: without it box and button are disabled, but the
// stored flag survives OK.
TEST_F(PrintPageTest, OptionBoxesAndThePrinterSettingsUnit) {
  run_cases(*this, {
                       {"each Settings... follows its box",
                        [](Devmode& d) { d.Area_flag = 1, d.Unit_setting = 1; },
                        [](PrintPageTest& t) {
                          // The area box starts set and the other two start cleared, so the same
                          // single click switches the first off and the others on.
                          EXPECT_TRUE(t.Click(kAreaBox));
                          EXPECT_TRUE(t.Click(kColorBox));
                          EXPECT_TRUE(t.Click(kSettingsBox));
                        },
                        {{kAreaBox, 0}, {kColorBox, 1}, {kSettingsBox, 1}},
                        {{kAreaButton, false}, {kColorButton, true}, {kLutButton, false}, {kSettingsButton, true}},
                        [](const Devmode& d) {
                          EXPECT_EQ(d.Area_flag, 0u);
                          EXPECT_EQ(d.Color_flag, 1u);
                          // This box was not clicked and must not pick up a change made to its
                          // neighbours.
                          EXPECT_EQ(d.LUT_flag, 0u);
                          EXPECT_EQ(d.Printer_flag, 1u);
                        }},
                       {"without the printer settings unit the box is disabled but shows the flag",
                        [](Devmode& d) { d.Unit_setting = 0, d.Printer_flag = 1; },
                        nullptr,
                        {{kSettingsBox, 1}},
                        {{kSettingsBox, false}, {kSettingsButton, false}},
                        [](const Devmode& d) { EXPECT_EQ(d.Printer_flag, 1u); }},
                   });
}

// The record has the units and flags that would enable the back, the look up table and the printer
// settings in a sheet that may be changed, so their being disabled comes from DM_NOPERMISSION.
TEST_F(PrintPageTest, AReadOnlySheetKeepsEveryControlDisabledAcrossPageSwitches) {
  OpenOver([](Devmode& d) { two_sided(d), d.Unit_setting = 1, d.Printer_flag = 1, d.LUT_flag = 1; },
           DM_PROMPT | DM_COPY | DM_MODIFY | DM_NOPERMISSION);
  // The second round looks at the page after it was left and shown again, when its controls might
  // be enabled afresh from the record.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int id : kHelpControls) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(Checked(kBothSides), 1);
    ASSERT_NE(ShowPage(107), nullptr);
    ASSERT_NE(ShowPage(103), nullptr);
  }
  // OK still works in a read-only sheet and gives back the two sides that were loaded.
  EXPECT_EQ(Stored().Print_side, 32);
}

// The dialogs work on the record the open sheet holds: a change confirmed in a dialog marks the
// sheet as changed, and it reaches the caller's DEVMODE only with the sheet's own OK.
TEST_F(PrintPageTest, TheButtonsOpenTheirDialogsOverTheSheetsRecord) {
  OpenOver([](Devmode& d) {
    d.Unit_setting = 1, d.Printer_flag = 1, d.LUT_flag = 1, d.Area_flag = 1, d.Color_flag = 1;
    d.Side[0].Print_mode = 19;  // UV ink needs a UV mode
    // Relies on the fields from Printer_ymc_level to Printer_uv_speedB being consecutive bytes;
    // the + 1 includes the last one. With 255 everywhere, a level that was not touched can be told
    // from the one moved to 5.
    std::fill(&d.Printer_ymc_level, &d.Printer_uv_speedB + 1, BYTE{255});
  });
  // Opening the sheet and showing the page must not count as a change, otherwise the check after
  // the first dialog would prove nothing.
  EXPECT_FALSE(Dump(sheet_)["sheet"]["changed"].get<bool>());
  ASSERT_TRUE(Click(kSettingsButton));
  HWND settings = WaitForDialog(u"Printer settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(ua::click(ua::control(settings, 4600)));
  EXPECT_TRUE(ua::move_slider(ua::control(settings, 4603), 5));
  EXPECT_TRUE(ua::answer(settings, IDOK));
  // The next button can be clicked only once the dialog is really gone, so each dialog is waited
  // for before going on.
  EXPECT_TRUE(ua::wait_gone(settings));
  EXPECT_TRUE(Dump(sheet_)["sheet"]["changed"].get<bool>());

  ASSERT_TRUE(Click(kDither));
  HWND dither = WaitForDialog(u"Dither");
  ASSERT_NE(dither, nullptr);
  EXPECT_TRUE(ua::move_slider(ua::control(dither, 4401), 30));
  EXPECT_TRUE(ua::answer(dither, IDOK));
  EXPECT_TRUE(ua::wait_gone(dither));

  ASSERT_TRUE(Click(kLutButton));
  HWND lut = WaitForDialog(u"Look up table");
  ASSERT_NE(lut, nullptr);
  EXPECT_TRUE(ua::answer(lut, IDCANCEL));
  EXPECT_TRUE(ua::wait_gone(lut));

  // These three are only opened and cancelled, to show that each button leads to the dialog with
  // its own caption.
  for (auto [button, caption] :
       {std::pair{kAreaButton, u"Printing area"}, std::pair{kColorButton, u"Color"}, std::pair{kUvInk, u"UV ink"}}) {
    ASSERT_TRUE(Click(button)) << ua::refusal();
    HWND dialog = WaitForDialog(caption);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(ua::answer(dialog, IDCANCEL));
    EXPECT_TRUE(ua::wait_gone(dialog));
  }

  const Devmode& d = Stored();
  EXPECT_EQ(d.Printer_ymc_level, 5);
  // Only the moved slider was stored; its neighbour keeps the value from the fill.
  EXPECT_EQ(d.Printer_k_level, 255);
  EXPECT_EQ(d.Printer_flag, 1u);
  // The single Dither slider is written to every entry of the array.
  for (DWORD a : d.Dither_adjust) EXPECT_EQ(a, 30u);
}

// Replaces an edit's text as a user does: emptied, then typed.
void Retype(HWND dialog, int id, std::u16string_view text) {
  HWND edit = ua::control(dialog, id);
  // Sent and not posted, so the edit is already empty when the typing starts.
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  EXPECT_TRUE(ua::type(edit, std::u16string(text))) << id << ": " << ua::refusal();
}

// An area added in "Printing area", the colour bars moved then "Default" and
// Cancel in "Color", a bitmap placed in "UV ink": the DEVMODE the sheet's OK
// gives back holds the areas and the image and the colour as it was.
TEST_F(PrintPageTest, AreaAndUvImageSetInTheDialogsComeBackWithTheColourUnchanged) {
  // An area with ink 2 on the front, placed in slot 3 so that its move to slot 0 can be seen.
  const cpd::AreaEntry stored{1, 30, 40, 50, 60, 2, 1};
  OpenOver([&](Devmode& d) {
    d.Area_flag = 1, d.Color_flag = 1;
    d.Side[0].Print_mode = 19, d.Side[0].UV_mode = 18;  // UV with the image files
    d.Area[3] = stored;
    // Values away from zero, so that a reset by the dialog's Default button could not pass for
    // unchanged settings.
    d.Color_brightness = 20, d.Color_contrast = -30, d.Color_gamma_r = 25, d.Color_hue_b = 5;
  });
  // The record as it was handed in, kept for the comparisons after OK.
  const Devmode& in = input_->Devmode;

  ASSERT_TRUE(Click(kAreaButton)) << ua::refusal();
  HWND area = WaitForDialog(u"Printing area");
  ASSERT_NE(area, nullptr);
  Retype(area, 4109, u"10.00"), Retype(area, 4110, u"5.00"), Retype(area, 4111, u"20.00"), Retype(area, 4112, u"10.00");
  // Row 1 of the list is stored as side 2, because the stored sides count from 1.
  ASSERT_TRUE(ua::select(ua::control(area, 4114), 1));  // "2. Back"
  ASSERT_TRUE(ua::click(ua::control(area, 4119))) << ua::refusal();
  // The area that was loaded and the one just added.
  EXPECT_EQ(SendMessageW(ua::control(area, 4101), LVM_GETITEMCOUNT, 0, 0), 2);
  ASSERT_TRUE(ua::answer(area, IDOK));
  ASSERT_TRUE(ua::wait_gone(area));

  ASSERT_TRUE(Click(kColorButton)) << ua::refusal();
  HWND color = WaitForDialog(u"Color");
  ASSERT_NE(color, nullptr);
  // Two sliders are moved and then reset, and Cancel has to discard all of it, including the
  // reset.
  EXPECT_TRUE(ua::move_slider(ua::control(color, 4204), 80));  // brightness
  EXPECT_TRUE(ua::move_slider(ua::control(color, 4225), 60));  // gamma red
  EXPECT_TRUE(ua::click(ua::control(color, 3001)));             // "Default"
  ASSERT_TRUE(ua::answer(color, IDCANCEL));
  ASSERT_TRUE(ua::wait_gone(color));

  const auto bmp = root() / "stamp.bmp";
  const auto bytes = cpd::planes::testing::MakeBmp(8, 4, 24, {}, {});
  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // dialog reads it.
  std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::filesystem::create_directories(root() / "etc");
  // The file dialog behind Select takes its answer from this file, so the path has to be written
  // before the button is clicked.
  std::ofstream(root() / "etc" / "file-dialog-answers") << bmp.string() << "\n";
  ASSERT_TRUE(Click(kUvInk)) << ua::refusal();
  HWND uv = WaitForDialog(u"UV ink");
  ASSERT_NE(uv, nullptr);
  ASSERT_TRUE(ua::click(ua::control(uv, 4540))) << ua::refusal();  // "Select"
  // The name, then the left and top position in millimetres.
  Retype(uv, 4537, u"stamp"), Retype(uv, 4544, u"30.00"), Retype(uv, 4545, u"20.00");
  ASSERT_TRUE(ua::click(ua::control(uv, 4549))) << ua::refusal();  // "Add"
  ASSERT_TRUE(ua::answer(uv, IDOK));
  ASSERT_TRUE(ua::wait_gone(uv));

  const Devmode& d = Stored();
  // The stored area first (rows packed from 0), then 10.00/5.00/20.00/10.00 mm at 300 dpi on the back.
  EXPECT_EQ(std::memcmp(&d.Area[0], &stored, sizeof stored), 0);
  // At 300 dpi 10.00 mm is 118.11 dots, 5.00 mm is 59.06 and 20.00 mm is 236.22, each rounded to
  // the nearest. Third and fourth come width and height, not the right and bottom edge; ink 1 is
  // the dialog's first choice, which the test leaves alone.
  const cpd::AreaEntry added{1, 118, 59, 236, 118, 1, 2};
  EXPECT_EQ(std::memcmp(&d.Area[1], &added, sizeof added), 0)
      << d.Area[1].left << ',' << d.Area[1].top << ' ' << d.Area[1].right << 'x' << d.Area[1].bottom << " ink "
      << d.Area[1].plane << " side " << d.Area[1].side;
  for (int n = 2; n < cpd::kAreaCount; ++n) EXPECT_EQ(d.Area[n].rc, 0) << n;
  // The dialog's OK writes the energies too, so they must come back as they were loaded.
  EXPECT_EQ(d.Area_a1_lv1, in.Area_a1_lv1);
  EXPECT_EQ(d.Area_a1_lv2, in.Area_a1_lv2);
  EXPECT_EQ(d.Area_a1_lv3, in.Area_a1_lv3);

  EXPECT_EQ(d.UV_image[0].rc, 1u);
  EXPECT_EQ(std::u16string(d.UV_image[0].name), u"stamp");
  // The stored path includes the test's own folder, so only the file name is looked for.
  EXPECT_NE(std::u16string(d.UV_image[0].file).find(u"stamp.bmp"), std::u16string::npos);
  // 30.00 mm is 354.33 dots and 20.00 mm is 236.22.
  EXPECT_EQ(d.UV_image[0].left, 354u);
  EXPECT_EQ(d.UV_image[0].top, 236u);
  EXPECT_EQ(d.UV_image[0].side, 1u);
  for (int n = 1; n < cpd::kUvImageCount; ++n) EXPECT_EQ(d.UV_image[n].rc, 0u) << n;

  EXPECT_EQ(d.Color_flag, 1u);
  // Compares the run of colour fields in one go, from the brightness up to LUT_flag. This holds
  // only as long as LUT_flag directly follows the last colour field.
  EXPECT_EQ(std::memcmp(&d.Color_brightness, &in.Color_brightness,
                        offsetof(Devmode, LUT_flag) - offsetof(Devmode, Color_brightness)),
            0)
      << "brightness " << d.Color_brightness << " gamma red " << d.Color_gamma_r;
}

// A sheet that may not change settings: its buttons do not open the dialogs,
// and a dialog opened by the page's command all the same disables its controls
// and leaves the DEVMODE as it came.
TEST_F(PrintPageTest, AReadOnlySheetsDialogsDisableTheirControls) {
  OpenOver(
      [](Devmode& d) {
        d.Area_flag = 1, d.Color_flag = 1, d.Side[0].Print_mode = 19, d.Side[0].UV_mode = 18;
        // Placed in slot 0 on purpose: the dialog's OK packs the areas even in a read-only sheet,
        // and from here there is nothing to move, so the array can be compared whole.
        d.Area[0] = {1, 30, 40, 50, 60, 1, 1};
        d.Color_hue_g = -15;
      },
      DM_PROMPT | DM_COPY | DM_MODIFY | DM_NOPERMISSION);
  // A button of the page, the caption of its dialog and the controls in it that must be disabled.
  struct DialogCase {
    int button;
    const char16_t* caption;
    std::vector<int> disabled;
  } const cases[] = {
      {kAreaButton, u"Printing area", {4101, 4109, 4110, 4111, 4112, 4113, 4114, 4119, 4120, 4121, 4126, 4127, 4128, 4129, 4130, 4131}},
      {kColorButton, u"Color", {4204, 4207, 4215, 4216, 4217, 4225, 4226, 4227, 3001}},
      {kUvInk, u"UV ink", {4502, 4519, 4504, 4508, 4525, 4514, 4532, 4534, 4537, 4540, 4544, 4549, 4553}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_FALSE(Click(c.button)) << "a disabled button took the click";
    // Posted and not sent, so that the test can go on and answer the dialog while the page is
    // still handling the command. The message carries what a real click on the button would.
    PostMessageW(page_, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), reinterpret_cast<LPARAM>(Control(c.button)));
    HWND dialog = WaitForDialog(c.caption);
    ASSERT_NE(dialog, nullptr);
    // The default is true here, so a control whose dump lacks the field fails the check.
    for (int id : c.disabled) EXPECT_FALSE(Dump(ua::control(dialog, id)).value("enabled", true)) << id;
    EXPECT_TRUE(Dump(ua::control(dialog, IDOK)).value("enabled", false));
    // OK and not Cancel, because the point is that even confirming the dialog leaves the settings
    // alone.
    ASSERT_TRUE(ua::answer(dialog, IDOK));
    ASSERT_TRUE(ua::wait_gone(dialog));
  }
  const Devmode& d = Stored();
  const Devmode& in = input_->Devmode;
  EXPECT_EQ(std::memcmp(d.Area, in.Area, sizeof d.Area), 0);
  EXPECT_EQ(std::memcmp(d.UV_image, in.UV_image, sizeof d.UV_image), 0);
  EXPECT_EQ(d.Color_hue_g, -15);
  EXPECT_EQ(d.Side[0].UV_mode, BYTE{18});
}

TEST_F(PrintPageTest, Screenshots) {
  // Qt's rendering when the front end is there; the first window of the process chooses it.
  ::setenv("ZRT_UI", "qt-offscreen", 1);
  const std::filesystem::path folder = CPDUI_SCREENSHOTS;
  std::filesystem::create_directories(folder);
  // Saves the picture and then captures the window again to make sure that something was drawn. As
  // a lambda returning nothing it may use fatal assertions, which leave only the lambda.
  auto shoot = [&](HWND window, const char* name) {
    const auto path = folder / name;
    ASSERT_TRUE(ua::screenshot(window, path.string())) << name;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(ua::capture(window, rgb, width, height));
    size_t differing = 0;
    // Compares each byte with the same colour channel of the first pixel. A window filled with one
    // colour gives 0; at 100 x 100 pixels, 30000 bytes, more than 300 have to differ.
    for (size_t i = 3; i < rgb.size(); ++i) differing += rgb[i] != rgb[i % 3];
    EXPECT_GT(differing, rgb.size() / 100) << name << " is blank";
  };
  OpenOver([](Devmode& d) {
    // Switches on what the page offers and fills two look up table entries, so that the pictures
    // show controls in use.
    two_sided(d), d.Unit_setting = 1, d.Printer_flag = 1, d.LUT_flag = 1, d.LUT_index = 1;
    put_name(d.LUT_name[0], u"Warm"), put_name(d.LUT_file[0], u"C:\\lut\\warm.csv");
    put_name(d.LUT_name[1], u"Cold"), put_name(d.LUT_file[1], u"C:\\lut\\cold.lut");
  });
  shoot(sheet_, "page-103.png");
  const std::pair<int, const char16_t*> dialogs[] = {
      {kLutButton, u"Look up table"}, {kDither, u"Dither"}, {kSettingsButton, u"Printer settings"}};
  // Matched to the dialogs above by position, so the two arrays have to be changed together.
  const char* names[] = {"dialog-133.png", "dialog-134.png", "dialog-136.png"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Click(dialogs[i].first));
    HWND dialog = WaitForDialog(dialogs[i].second);
    ASSERT_NE(dialog, nullptr);
    shoot(dialog, names[i]);
    EXPECT_TRUE(ua::answer(dialog, IDCANCEL));
    EXPECT_TRUE(ua::wait_gone(dialog));
  }
  // The dialogs were cancelled one by one, and the sheet is cancelled as well, so this test stores
  // nothing.
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
}

}  // namespace
}  // namespace cpdui::testing

namespace cpdui::testing {
namespace {

namespace fs = std::filesystem;

// The card image the emulator wrote, as 0xRRGGBB rows, read back through the
// platform's own image loader.
std::vector<uint32_t> ReadCardImage(const fs::path& png, int width, int height) {
  // Stays empty when the file cannot be loaded; the caller recognises a missing card by the size.
  std::vector<uint32_t> out;
  const std::string path = png.string();
  const std::u16string name(path.begin(), path.end());
  auto loaded = static_cast<HBITMAP>(LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!loaded) return out;
  BITMAPINFO info{};
  // The negative height asks for rows from the top down, so that y = 0 is the upper edge of the
  // card.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFrom = SelectObject(from, loaded), oldTo = SelectObject(to, copy);
  // Copying between two device contexts converts whatever format was loaded into the 24 bits per
  // pixel read below.
  BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
  const auto* row = static_cast<const uint8_t*>(bits);
  // Rows of a bitmap are padded to a multiple of four bytes: a width of 5 takes 15 bytes and a
  // stride of 16, while 1036 takes 3108 and needs no padding.
  const int stride = (width * 3 + 3) & ~3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + y * stride + x * 3;
      // The bytes lie in the order blue, green, red; the colour RGB(20, 40, 160) becomes 0x1428A0.
      out.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
  // A bitmap still selected into a device context cannot be deleted, so the old objects go back
  // first.
  SelectObject(from, oldFrom), SelectObject(to, oldTo);
  DeleteDC(from), DeleteDC(to);
  DeleteObject(copy), DeleteObject(loaded);
  return out;
}

// End to end: the Print page turns the front by half a turn and the printer
// settings dialog sets the YMC ink level to +2; a card printed with the DEVMODE
// OK gives goes through the graphics module, the despooler and the port monitor
// to the emulated printer.
TEST_F(PrintPageTest, ARotatedFrontAndAnInkLevelReachTheEmulatedPrinter) {
  zrt::emu::EmulatorServer emulator;
  zrt::emu::Printer* device = nullptr;
  HANDLE printer = nullptr;
  // A fatal failure inside the helper only leaves the helper; this wrapper makes it stop the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(AddUsbCardPrinter(emulator, root(), &device, &printer));

  // The printer's settings with the printer settings allowed, front only in YMCK.
  std::vector<BYTE> input = DevmodeBuffer();
  // Fetches the printer's own settings without showing a sheet, as a base for the changes below.
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, Text(u"Usb Card"), AsDevmode(input), nullptr, DM_COPY), IDOK);
  auto& in = *reinterpret_cast<Devmode*>(input.data());
  // The unit and the flag together enable the printer settings button, which the test needs
  // further down.
  in.Unit_setting = 1, in.Printer_flag = 1, in.Print_side = 16, in.Side[0].Print_mode = 3;
  // The call returns only when the sheet is closed, so it runs on a thread of its own while the
  // test works the windows. It uses input and printer by reference, and both have to outlive it.
  runner_ = std::thread([&] {
    result_ = DocumentPropertiesW(nullptr, printer, Text(u"Usb Card"), AsDevmode(output_), AsDevmode(input),
                                  DM_PROMPT | DM_COPY | DM_MODIFY);
  });
  sheet_ = ua::wait_for_window(u"Usb Card Properties");
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(103), nullptr);
  ASSERT_TRUE(Click(kFrontRotate));
  ASSERT_TRUE(Click(kSettingsButton));
  HWND settings = WaitForDialog(u"Printer settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(ua::click(ua::control(settings, 4600)));
  ASSERT_TRUE(ua::move_slider(ua::control(settings, 4603), 5));  // "+2"
  ASSERT_TRUE(ua::answer(settings, IDOK));
  ASSERT_TRUE(ua::wait_gone(settings));
  // Closes the sheet; from here on output_ holds the DEVMODE the card is printed with.
  const Devmode& chosen = Stored();
  ASSERT_EQ(chosen.Side[0].Print_rotate, 1u);
  ASSERT_EQ(chosen.Printer_ymc_level, 5);

  // A dark box in the top left corner of the layout.
  constexpr int kWidth = 1036, kHeight = 664;
  constexpr RECT kBox{60, 40, 360, 240};
  ASSERT_NO_FATAL_FAILURE(PrintBoxToUsbCard(AsDevmode(output_), u"turned card", kBox, RGB(20, 40, 160)));
  ClosePrinter(printer);

  // The front as the emulator printed it: the box lies in the bottom right corner.
  const auto image = ReadCardImage(root() / "output" / "usb0-1-card-000001-front.png", kWidth, kHeight);
  // An empty result means that no image file could be loaded.
  ASSERT_EQ(image.size(), size_t(kWidth) * kHeight) << "no card came out";
  auto inked = [&](int x, int y) { return image[size_t(y) * kWidth + x] != 0xFFFFFFu; };
  // Half a turn takes x to width - 1 - x and y to height - 1 - y. The centre of the box, 210,140,
  // is therefore looked for at 825,523, and its old place must have stayed white.
  EXPECT_TRUE(inked(kWidth - 1 - (kBox.left + kBox.right) / 2, kHeight - 1 - (kBox.top + kBox.bottom) / 2));
  EXPECT_FALSE(inked((kBox.left + kBox.right) / 2, (kBox.top + kBox.bottom) / 2));

  // The job's settings page (mode page 0x2B) carries the YMC level (setting 'H', page byte 10).
  std::vector<std::vector<uint8_t>> pages;
  // The size is tested before args[1] is read, because a logged command may have fewer arguments.
  for (const auto& e : device->log())
    if (e.name == "ModeSelect" && e.args.size() > 1 && e.args[1] == 0x2B) pages.push_back(e.bytes);
  // One job must send this page exactly once.
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GT(pages[0].size(), 10u);
  // The position chosen on the slider arrives unchanged in the page.
  EXPECT_EQ(pages[0][10], 5);
  EXPECT_EQ(pages[0][11], 0xFF) << "the resin K level is left to the printer";
}

}  // namespace
}  // namespace cpdui::testing
