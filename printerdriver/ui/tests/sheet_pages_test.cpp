// The Encode, Laminate, Configuration and Version pages in the document
// sheet opened through the spooler, driven as a user drives them.
#include <algorithm>

#include "sheet_fixture.h"
#include "zrt/config.h"

namespace cpdui::testing {
namespace {

// Drives the Encode (104), Laminate (105), Configuration (106) and Version (107) pages of the
// document sheet. Installed units and stored choices go in through an edited DEVMODE, the pages
// are worked by clicks, typing and tab changes, and the DEVMODE copied out shows what the rules
// between units and boxes stored. Tests with a table open a new sheet for each row; Ok has to end
// one before the next opens, because the fixture keeps one thread, one window handle and one
// output buffer. Control states are read while the sheet is still up.
struct UnitSet {
  DWORD turnover, contactless, contact, iso, jis;
};
// Every unit except the JIS magnetic encoder, which stays 0 beside the ISO one.
constexpr UnitSet kAllUnits{1, 1, 1, 1, 0};

struct ControlState {
  int id;
  int checked;  // -1: not looked at
  int enabled;  // -1: not looked at
};

class PagesTest : public SheetTest {
 protected:
  // The printer's settings with `change` applied, as the sheet's input DEVMODE.
  template <class Change>
  std::vector<BYTE> InputWith(Change change) {
    auto record = Settings();
    change(record->Devmode);
    std::vector<BYTE> bytes(cpd::kDriverDevmodeSize);
    std::memcpy(bytes.data(), &record->Devmode, bytes.size());
    return bytes;
  }
  // The copy in input_ outlives the caller's vector while the sheet's thread reads it. `extra`
  // adds mode flags such as DM_NOPERMISSION to the three that a sheet with input and output needs.
  void OpenWith(std::vector<BYTE>& input, DWORD extra = 0) {
    input_ = input;
    OpenDocumentSheet(DM_PROMPT | DM_COPY | DM_MODIFY | extra, AsDevmode(input_));
  }
  // OK, and the DEVMODE it copied out.
  const cpd::DriverDevmode& Ok() {
    // Finish comes before the buffer is looked at, because the sheet's thread fills it while
    // closing. The result stays usable until output_ is assigned again.
    PressOk();
    EXPECT_EQ(Finish(), IDOK);
    return AsDriverDevmode(output_);
  }
  // A value of -1 skips that half of the check. A dump without "checked" reads as -1 and so fails
  // an expected state, whereas one without "enabled" counts as enabled.
  void ExpectStates(const std::vector<ControlState>& states, const std::string& label) {
    for (const auto& s : states) {
      auto j = Dump(Control(s.id));
      if (s.checked >= 0) {
        EXPECT_EQ(j.value("checked", -1), s.checked) << label << " control " << s.id;
      }
      if (s.enabled >= 0) {
        EXPECT_EQ(j.value("enabled", true), s.enabled != 0) << label << " control " << s.id;
      }
    }
  }
  std::vector<BYTE> input_;
};

// --- Encode page ---

struct EncodeStored {
  // The order matters: the rows fill these by position, so {49, 17, 4, 1, 3} means IC 49, magnetic
  // 17, sequence 4, wait 1 and retry 3.
  BYTE ic, magnetic, sequence, wait, retry;
};

struct EncodeCase {
  const char* name;
  UnitSet units;
  EncodeStored stored;
  std::vector<int> clicks;
  std::vector<ControlState> states;  // after the clicks
  EncodeStored expected;
};

TEST_F(PagesTest, EncodePageFollowsTheUnitsAndTheBoxes) {
  // The stored bytes are sums of boxes. IC 49 is 32 (box 3402) + 16 (box 3403) + 1 (the turn,
  // 3404); magnetic 17 is 16 (3406) + 1 (its turn, 3407). Without a turn-over unit the 1 is
  // dropped from both, giving 48 and 16. When the last encode box is cleared, sequence goes from 4
  // back to 1 and wait from 1 to 0, while retry keeps its value even though its list is disabled.
  const std::vector<EncodeCase> cases = {
      {"no turn-over unit: both turn boxes cleared and disabled",
       {0, 1, 1, 1, 0}, {49, 17, 4, 1, 3}, {},
       {{3402, 1, 1}, {3403, 1, 1}, {3404, 0, 0}, {3406, 1, 1}, {3407, 0, 0}},
       {48, 16, 4, 1, 3}},
      {"a turn without IC loads as nothing chosen",
       kAllUnits, {1, 0, 1, 0, 3}, {},
       {{3402, 0, 1}, {3403, 0, 1}, {3404, 0, 0}, {3413, 0, 0}, {3414, 0, 0}},
       {0, 0, 1, 0, 3}},
      {"clearing the last encode box clears the order and the wait",
       kAllUnits, {0, 16, 4, 1, 3}, {3406},
       {{3406, 0, 1}, {3413, 0, 0}, {3414, 0, 0}, {3409, -1, 0}, {3411, -1, 0}, {3416, -1, 0}},
       {0, 0, 1, 0, 3}},
      {"only a JIS magnetic encoder: no inline type",
       {1, 0, 0, 0, 1}, {0, 0, 1, 0, 3}, {3406},
       {{3402, 0, 0}, {3403, 0, 0}, {3406, 1, 1}, {3409, -1, 1}, {3416, -1, 0}, {3415, -1, 0}},
       {0, 16, 1, 0, 3}},
      {"clearing magnetic keeps the list selections",
       kAllUnits, {0, 16, 1, 0, 2}, {3406, 3402},
       {{3409, -1, 0}, {3402, 1, 1}, {3404, 0, 1}},
       {32, 0, 1, 0, 2}},
      {"no magnetic encoder: the box is cleared and disabled",
       {1, 1, 1, 0, 0}, {0, 17, 1, 0, 3}, {},
       {{3406, 0, 0}, {3407, 0, 0}, {3409, -1, 0}},
       {0, 0, 1, 0, 3}},
      {"contact IC with the turn, then magnetic first and print after",
       kAllUnits, {0, 0, 1, 0, 3}, {3403, 3404, 3413, 3414},
       {{3403, 1, 1}, {3404, 1, 1}, {3413, 1, 1}, {3414, 1, 1}},
       {17, 0, 4, 1, 3}},
  };
  for (const auto& c : cases) {
    auto input = InputWith([&](cpd::DriverDevmode& dm) {
      dm.Unit_turnover = c.units.turnover;
      dm.Unit_ic_conless = c.units.contactless;
      dm.Unit_ic_contact = c.units.contact;
      dm.Unit_mg_iso = c.units.iso;
      dm.Unit_ms_jis = c.units.jis;
      dm.Encode_IC = c.stored.ic;
      dm.Encode_magnetic = c.stored.magnetic;
      dm.Encode_sequence = c.stored.sequence;
      dm.Encode_wait = c.stored.wait;
      dm.Encode_retry = c.stored.retry;
    });
    OpenWith(input);
    ASSERT_NE(sheet_, nullptr) << c.name;
    ASSERT_NE(ShowPage(104), nullptr) << c.name;
    for (int id : c.clicks) EXPECT_TRUE(ua::click(Control(id))) << c.name << " " << id << ": " << ua::refusal();
    // Looked at before Ok, which closes the sheet and takes the controls with it.
    ExpectStates(c.states, c.name);
    const auto& out = Ok();
    EXPECT_EQ(out.Encode_IC, c.expected.ic) << c.name;
    EXPECT_EQ(out.Encode_magnetic, c.expected.magnetic) << c.name;
    EXPECT_EQ(out.Encode_sequence, c.expected.sequence) << c.name;
    EXPECT_EQ(out.Encode_wait, c.expected.wait) << c.name;
    EXPECT_EQ(out.Encode_retry, c.expected.retry) << c.name;
  }
}

// A stored value outside a list, or text typed into the list's field, chooses
// no row: leaving the page keeps the field.
TEST_F(PagesTest, ADropDownWithoutASelectionKeepsItsField) {
  auto input = InputWith([](cpd::DriverDevmode& dm) {
    dm.Unit_mg_iso = 1;
    dm.Encode_magnetic = 16;
    // The list shows selection -1 for 9. Storing that, or the first row, when the page is left
    // would lose the value.
    dm.Encode_retry = 9;       // no row of the list
    dm.Encode_coercivity = 1;  // "Hi-Co"
    dm.Laminate_mode = 0;
    // The laminator has to be present, or the list on page 105 would be disabled and refuse the
    // typing below.
    dm.Unit_laminate = 1;
  });
  OpenWith(input);
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(104), nullptr);
  EXPECT_EQ(Dump(Control(3409)).value("selection", 0), -1);
  // 1001 is the id of the edit field inside a combo box. Typed text that matches no row drops the
  // selection, so the list itself no longer says that coercivity is 1; the field has to keep it.
  ASSERT_TRUE(ua::type(ua::control(Control(3411), 1001), u"x")) << ua::refusal();
  ASSERT_NE(ShowPage(105), nullptr);
  ASSERT_TRUE(ua::type(ua::control(Control(5102), 1001), u"zz")) << ua::refusal();
  const auto& out = Ok();
  EXPECT_EQ(out.Encode_retry, 9);
  EXPECT_EQ(out.Encode_coercivity, 1);
  EXPECT_EQ(out.Laminate_mode, 0);
}

TEST_F(PagesTest, ThePagesComeInOrderAndVersionShowsTheDriver) {
  OpenDocumentSheet();
  ASSERT_NE(sheet_, nullptr);
  auto ids = PageIds();
  // The sheet has further pages, so the test asks for ascending template ids and for these four
  // among them, not for an exact list.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (int id : {104, 105, 106, 107}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  ASSERT_NE(ShowPage(107), nullptr);
  EXPECT_EQ(Dump(Control(3302))["text"], "ZRT6200 Card Printer Driver");
  EXPECT_EQ(Dump(Control(3303))["text"], "Version 8.01");
}

// --- Configuration and Laminate pages ---

TEST_F(PagesTest, ConfigurationForANonAdministratorIsReadOnly) {
  ASSERT_TRUE(zrt::config::set("user.admin", "0"));
  auto input = InputWith([](cpd::DriverDevmode& dm) {
    dm.Unit_turnover = 1;
    dm.Unit_laminate = 1;
    // Goes in as 1 and comes out as 0: the driver sets this field from the current user and does
    // not take the caller's word for it.
    dm.AdminUser = 1;
  });
  OpenWith(input);
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(106), nullptr);
  for (int id : {3502, 3503, 3504, 3505, 3506, 3507, 3508, 3509, 3512})
    EXPECT_FALSE(Dump(Control(id))["enabled"].get<bool>()) << id;
  EXPECT_FALSE(ua::click(Control(3509)));
  const auto& out = Ok();
  EXPECT_EQ(out.Unit_turnover, 1u);
  EXPECT_EQ(out.Unit_laminate, 1u);
  EXPECT_EQ(out.AdminUser, 0u);
}

// From version 6 on an administrator counts also when the process is not elevated.
TEST_F(PagesTest, ConfigurationForAnAdministratorWhoIsNotElevated) {
  ASSERT_TRUE(zrt::config::set("user.elevated", "0"));
  auto input = InputWith([](cpd::DriverDevmode& dm) { dm.Unit_laminate = 0; });
  OpenWith(input);
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(106), nullptr);
  EXPECT_TRUE(ua::click(Control(3509))) << ua::refusal();
  const auto& out = Ok();
  EXPECT_EQ(out.Unit_laminate, 1u);
  EXPECT_EQ(out.AdminUser, 1u);
}

struct ConfigurationCase {
  const char* name;
  UnitSet units;
  std::vector<int> clicks;
  std::vector<ControlState> states;
  DWORD turnover, contact, iso, jis;
};

TEST_F(PagesTest, ConfigurationRulesBetweenTheUnits) {
  // Contact IC keeps its kind in one field, so a click on JIS turns 1 into 2, while the magnetic
  // encoders have a field each. In the last row the click on 3502 clears the turn-over unit and
  // the ISO encoder with it; the click on 3508 then sets JIS to 1 and brings the unit back to 1,
  // ending at 1, 0, 0, 1.
  const std::vector<ConfigurationCase> cases = {
      {"an ISO magnetic encoder implies the turn-over unit", {0, 0, 0, 1, 0}, {},
       {{3507, 1, 1}, {3502, 1, 1}}, 1, 0, 1, 0},
      {"JIS contact replaces ISO contact", {1, 0, 1, 0, 0}, {3506},
       {{3505, 0, 1}, {3506, 1, 1}}, 1, 2, 0, 0},
      {"clearing the turn-over unit clears both magnetic encoders", {1, 0, 0, 1, 1}, {3502},
       {{3507, 0, 1}, {3508, 0, 1}}, 0, 0, 0, 0},
      {"a JIS magnetic encoder replaces the ISO one and brings the turn-over unit", {0, 0, 0, 1, 0}, {3502, 3508},
       {{3507, 0, 1}, {3508, 1, 1}, {3502, 1, 1}}, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    auto input = InputWith([&](cpd::DriverDevmode& dm) {
      dm.Unit_turnover = c.units.turnover;
      dm.Unit_ic_contact = c.units.contact;
      dm.Unit_mg_iso = c.units.iso;
      dm.Unit_ms_jis = c.units.jis;
    });
    OpenWith(input);
    ASSERT_NE(sheet_, nullptr) << c.name;
    ASSERT_NE(ShowPage(106), nullptr) << c.name;
    for (int id : c.clicks) EXPECT_TRUE(ua::click(Control(id))) << c.name << " " << id << ": " << ua::refusal();
    ExpectStates(c.states, c.name);
    const auto& out = Ok();
    EXPECT_EQ(out.Unit_turnover, c.turnover) << c.name;
    EXPECT_EQ(out.Unit_ic_contact, c.contact) << c.name;
    EXPECT_EQ(out.Unit_mg_iso, c.iso) << c.name;
    EXPECT_EQ(out.Unit_ms_jis, c.jis) << c.name;
  }
}

TEST_F(PagesTest, LaminateFollowsTheConfigurationPage) {
  auto input = InputWith([](cpd::DriverDevmode& dm) {
    dm.Unit_laminate = 1;
    // Stored values are not row numbers: 255 selects row 2, and choosing row 0 further down stores
    // 1.
    dm.Laminate_mode = 255;
  });
  OpenWith(input);
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(105), nullptr);
  EXPECT_TRUE(Dump(Control(5102))["enabled"].get<bool>());
  EXPECT_EQ(Dump(Control(5102)).value("selection", -1), 2);  // "Default"
  ASSERT_NE(ShowPage(106), nullptr);
  ASSERT_TRUE(ua::click(Control(3509))) << ua::refusal();  // the laminator goes
  // The Laminate page already exists by now, so it has to look at the unit again each time it is
  // shown, not just when it is created.
  ASSERT_NE(ShowPage(105), nullptr);
  EXPECT_FALSE(Dump(Control(5101))["enabled"].get<bool>());
  EXPECT_FALSE(Dump(Control(5102))["enabled"].get<bool>());
  ASSERT_NE(ShowPage(106), nullptr);
  ASSERT_TRUE(ua::click(Control(3509))) << ua::refusal();
  ASSERT_NE(ShowPage(105), nullptr);
  ASSERT_TRUE(ua::select(Control(5102), 0)) << ua::refusal();  // "Pass through"
  const auto& out = Ok();
  EXPECT_EQ(out.Laminate_mode, 1);
  EXPECT_EQ(out.Unit_laminate, 1u);
}

// The driver's own entry reaches the sheet as well: 1 after OK, 0 after Cancel.
TEST_F(PagesTest, DrvDocumentPropertiesWithPromptRunsTheSheet) {
  for (int button : {IDOK, IDCANCEL}) {
    // The filler is restored for both buttons. After OK the signature proves that a DEVMODE was
    // written; after Cancel the buffer must still lack it, which a leftover from the OK round
    // would spoil.
    output_ = DevmodeBuffer(0xA5);
    runner_ = std::thread([this] {
      result_ = drv_.DocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(output_), nullptr,
                                        DM_PROMPT | DM_COPY);
    });
    sheet_ = ua::wait_for_window(u"#32770");  // no spooler names it: the caption is the driver's own
    ASSERT_NE(sheet_, nullptr);
    ASSERT_TRUE(ua::click(GetDlgItem(sheet_, button))) << ua::refusal();
    EXPECT_EQ(Finish(), button == IDOK ? 1 : 0);
    EXPECT_EQ(AsDriverDevmode(output_).Signature == cpd::kDevmodeSignature, button == IDOK);
  }
}

// --- permission, help, picture ---

const std::vector<std::pair<int, std::vector<int>>> kHelpTables = {
    {104, {3402, 3403, 3404, 3406, 3407, 3409, 3411, 3412, 3413, 3414, 3416}},
    {105, {5102}},
    {106, {3502, 3503, 3504, 3505, 3506, 3507, 3508, 3509, 3512}},
};

TEST_F(PagesTest, WithoutPermissionEveryHelpTableControlIsDisabledAlsoAfterSwitching) {
  auto input = InputWith([](cpd::DriverDevmode& dm) {
    // With the units present the boxes would normally be enabled, so finding them disabled points
    // to the missing permission.
    dm.Unit_turnover = dm.Unit_ic_conless = dm.Unit_ic_contact = dm.Unit_mg_iso = dm.Unit_laminate = 1;
    dm.Encode_magnetic = 16;
  });
  OpenWith(input, DM_NOPERMISSION);
  ASSERT_NE(sheet_, nullptr);
  // The second round comes back to pages that were shown before, where following the units again
  // could re-enable a control.
  for (int round = 0; round < 2; ++round)
    for (const auto& [page, controls] : kHelpTables) {
      ASSERT_NE(ShowPage(page), nullptr);
      for (int id : controls) EXPECT_FALSE(Dump(Control(id))["enabled"].get<bool>()) << page << "/" << id;
    }
  // OK still copies the settings out, unchanged.
  const auto& out = Ok();
  EXPECT_EQ(out.Encode_magnetic, 16);
  EXPECT_EQ(out.Unit_laminate, 1u);
  EXPECT_EQ(out.Signature, cpd::kDevmodeSignature);
}

TEST_F(PagesTest, HelpOnAControlAsksWinHelpForItsTopic) {
  auto input = InputWith([](cpd::DriverDevmode& dm) { dm.Unit_laminate = 1; });
  OpenWith(input);
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(105), nullptr);
  HWND mode = Control(5102);
  ASSERT_TRUE(ua::help(mode)) << ua::refusal();
  auto lines = LogLines("help");
  ASSERT_FALSE(lines.empty());
  const auto& call = lines.back();
  // The whole log entry is searched as text, so the help file, the topic and the control id may
  // stand in any of its fields.
  EXPECT_NE(call.dump().find("cpdhelp.HLP"), std::string::npos) << call.dump();
  EXPECT_NE(call.dump().find("401"), std::string::npos) << call.dump();
  EXPECT_NE(call.dump().find("5102"), std::string::npos) << call.dump();
}

TEST_F(PagesTest, VersionPictureIsDrawnCentredInItsControl) {
  OpenDocumentSheet();
  ASSERT_NE(sheet_, nullptr);
  ASSERT_NE(ShowPage(107), nullptr);
  HWND picture = Control(3301);
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ua::capture(picture, rgb, width, height));
  // The card's face colour (40, 90, 170): its box in the control's pixels.
  int left = width, right = -1, top = height, bottom = -1;
  // Finds the smallest box around the face colour. The limits start inverted, so the first
  // matching pixel sets all four, and right stays -1 if none matches.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(y * width + x) * 3];
      // The colour must match exactly: a scaled or blended picture would lose pixels at its edge
      // and miss the sizes below.
      if (p[0] == 40 && p[1] == 90 && p[2] == 170) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  ASSERT_GE(right, 0) << "no picture in the control";
  // 160 x 100 with a 4-pixel white margin: the face spans 152 x 92.
  EXPECT_EQ(right - left + 1, 152);
  EXPECT_EQ(bottom - top + 1, 92);
  // Taking the 4-pixel margin off gives the picture's own corner. In a control 200 pixels wide the
  // picture starts at (200 - 160) / 2 = 20, so the face begins at 24 and ends at 175.
  EXPECT_EQ(left - 4, (width - 160) / 2);
  EXPECT_EQ(top - 4, (height - 100) / 2);
}

}  // namespace
}  // namespace cpdui::testing
