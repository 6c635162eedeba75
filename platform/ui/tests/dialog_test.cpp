// The dialog manager: templates, modal loops, keyboard navigation, dialog items.
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "zrt/ui.h"

namespace uitest {
namespace {

// What a control must look like after the dialog manager has created it. The rectangle is in
// dialog units, with the width and height kept in right and bottom.
struct Expected {
  int id;
  const char16_t* cls;
  const char16_t* text;
  // Bits that must be present; others are ignored. A style whose value is zero, such as SBS_HORZ,
  // therefore matches whatever the control has.
  DWORD style_bits;
  RECT dlu;  // x, y, cx, cy
};

// A sample of the template's items: one of each kind, as the template gives them.
const Expected kExpected[] = {
    {demo::kName, u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {70, 5, 100, 12}},
    {demo::kCount, u"Edit", u"1", ES_NUMBER, {70, 21, 40, 12}},
    {demo::kAgree, u"Button", u"I &agree", BS_AUTOCHECKBOX, {7, 90, 80, 10}},
    {demo::kRed, u"Button", u"Red", WS_GROUP | BS_AUTORADIOBUTTON, {14, 116, 45, 10}},
    {demo::kGroup, u"Button", u"Colour", BS_GROUPBOX, {7, 104, 163, 44}},
    {demo::kColour, u"ComboBox", u"Red", CBS_DROPDOWNLIST, {180, 5, 80, 60}},
    {demo::kItems, u"ListBox", u"", LBS_NOTIFY, {180, 37, 80, 46}},
    {demo::kLevel, u"ScrollBar", u"", SBS_HORZ, {180, 90, 80, 10}},
    {demo::kPicture, u"Static", u"", SS_ICON, {180, 106, 20, 20}},
    {demo::kStatus, u"Static", u"Ready", SS_CENTER | SS_NOTIFY, {7, 154, 163, 8}},
    {IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON, {156, 186, 50, 14}},
};

TEST_F(DemoDialogTest, TemplateItemsHaveTheirIdsTextsStylesAndRectangles) {
  open();
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.id);
    HWND c = item(e.id);
    ASSERT_NE(c, nullptr);
    WCHAR cls[32], text[64];
    GetClassNameW(c, cls, 32);
    EXPECT_EQ(std::u16string(cls), e.cls);
    GetWindowTextW(c, text, 64);
    EXPECT_EQ(std::u16string(text), e.text);
    auto style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
    EXPECT_EQ(style & e.style_bits, e.style_bits);
    EXPECT_TRUE(style & WS_CHILD);
    // Turns the size into a corner before mapping: the name field's 70, 5, 100, 12 becomes 70, 5,
    // 170, 17, which MapDialogRect scales to pixels in place.
    RECT want{e.dlu.left, e.dlu.top, e.dlu.left + e.dlu.right, e.dlu.top + e.dlu.bottom};
    ASSERT_TRUE(MapDialogRect(dlg_, &want));
    RECT got;
    GetWindowRect(c, &got);
    // GetWindowRect answers in screen coordinates while the template counts from the dialog's
    // client area, so the client origin is subtracted before comparing.
    POINT origin{0, 0};
    ClientToScreen(dlg_, &origin);
    OffsetRect(&got, -origin.x, -origin.y);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  }
  auto t = tree();
  EXPECT_EQ(t["template"], demo::kDialog);
  EXPECT_EQ(t["modal"], true);
  // Items are children in template order, which is the tab order.
  EXPECT_EQ(t["children"][0]["id"], demo::kLabel);
  EXPECT_EQ(t["children"][1]["id"], demo::kName);
}

TEST_F(DemoDialogTest, InitDialogGivesTheFocusToTheFirstTabStop) {
  open();
  EXPECT_EQ(focus(), item(demo::kName));
  // DM_GETDEFID gives the id in the low word and a marker in the high word, hence LOWORD.
  EXPECT_EQ(LOWORD(SendMessageW(dlg_, DM_GETDEFID, 0, 0)), IDOK);
}

TEST_F(DemoDialogTest, DialogBaseUnitsComeFromTheTemplateFont) {
  open();
  // A dialog unit is a quarter of the base width and an eighth of the base height, so mapping 4 by
  // 8 yields the base units themselves. The bounds below accept a cell 4 to 9 pixels wide and 10
  // to 16 high.
  RECT r{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dlg_, &r));
  // One character cell of the template's 8-point face, not the system font's.
  EXPECT_GT(r.right, 3);
  EXPECT_LT(r.right, 10);
  EXPECT_GT(r.bottom, 9);
  EXPECT_LT(r.bottom, 17);
  EXPECT_EQ(HIWORD(GetDialogBaseUnits()) > 0, true);
}

// A row of key presses starting from the name field, and the id of the control that must have the
// focus after the last one.
struct KeyCase {
  const char* name;
  // Virtual key codes; Shift is combined into the same number with a bitwise or.
  std::vector<int> keys;
  int expected_focus;
};

TEST_F(DemoDialogTest, TabAndArrowsMoveTheFocusAsWindowsDoes) {
  // All cases run in one dialog, so the radio buttons keep their state from case to case. Six tabs
  // from the name field lead into the colour group; the checks after the loop depend on the
  // left-arrow case being the last that changes it.
  const KeyCase cases[] = {
      {"tab to the next tab stop", {VK_TAB}, demo::kCount},
      {"shift+tab wraps to the last", {VK_TAB | ua::kShift}, IDCANCEL},
      {"a disabled button is passed over", {VK_TAB | ua::kShift, VK_TAB | ua::kShift, VK_TAB | ua::kShift}, demo::kPopup},
      {"arrows stay in the radio group", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RIGHT}, demo::kGreen},
      {"arrows wrap inside the group", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_LEFT}, demo::kBlue},
      {"tab leaves the group", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB}, demo::kSmall},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the focus back to the common starting point, since the case before left it elsewhere.
    ASSERT_TRUE(ua::click(item(demo::kName)));
    for (int k : c.keys) ASSERT_TRUE(ua::press_key(dlg_, k));
    EXPECT_EQ(GetDlgCtrlID(focus()), c.expected_focus);
  }
  // The arrow into an automatic radio button chose it, and only within its group.
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kBlue), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kRed), BST_UNCHECKED);
  // The last case moves the focus onto the Small button by tab, and Large is still chosen: a tab,
  // unlike an arrow, does not select.
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kLarge), BST_CHECKED);
}

TEST_F(DemoDialogTest, EnterPressesTheDefaultButton) {
  open();
  // Leaves the focus in an edit control, so Enter has no focused push button to act on and goes to
  // the default one.
  ASSERT_TRUE(ua::type(item(demo::kName), u"x"));
  ASSERT_TRUE(ua::press_key(dlg_, VK_RETURN));
  EXPECT_EQ(finish(), IDOK);
}

TEST_F(DemoDialogTest, EnterOnAFocusedPushButtonPressesThatButton) {
  open();
  // With TRUE as the last argument the message takes a window handle instead of a direction. It is
  // used rather than SetFocus because it also updates the dialog's default button.
  SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDCANCEL)), TRUE);
  ASSERT_TRUE(ua::press_key(dlg_, VK_RETURN));
  EXPECT_EQ(finish(), IDCANCEL);
}

TEST_F(DemoDialogTest, EscapeIsCancel) {
  open();
  ASSERT_TRUE(ua::press_key(dlg_, VK_ESCAPE));
  EXPECT_EQ(finish(), IDCANCEL);
  EXPECT_FALSE(IsWindow(dlg_));
}

TEST_F(DemoDialogTest, ADisabledControlIgnoresClicksButItsCommandStillReachesTheDialog) {
  open();
  // The refused click must leave no trace: no notification recorded and the status text unchanged.
  EXPECT_FALSE(ua::click(item(demo::kDisabled)));
  EXPECT_TRUE(codes_of(demo::kDisabled).empty());
  EXPECT_EQ(text(demo::kStatus), "Ready");
  // Sent by the program, WM_COMMAND reaches the handler as on Windows.
  SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(demo::kDisabled, BN_CLICKED),
               reinterpret_cast<LPARAM>(item(demo::kDisabled)));
  EXPECT_EQ(text(demo::kStatus), "Disabled clicked");
  // A hidden control is out of the user's reach too.
  ShowWindow(item(demo::kAsk), SW_HIDE);
  EXPECT_FALSE(ua::click(item(demo::kAsk)));
}

TEST_F(DemoDialogTest, AClickMovesTheFocusBeforeTheNotification) {
  open();
  HWND agree = item(demo::kAgree);
  ASSERT_TRUE(ua::click(agree));
  EXPECT_EQ(focus(), agree);
  // The focus began in the name field, so its last notification has to be the loss of focus caused
  // by the click.
  EXPECT_EQ(codes_of(demo::kName).back(), EN_KILLFOCUS);
  EXPECT_EQ(codes_of(demo::kAgree), std::vector<int>({BN_CLICKED}));
}

// ---------------------------------------------------------------- nesting

struct Level {
  int depth;
  std::vector<std::pair<int, INT_PTR>>* log;
  std::vector<BOOL>* owner_enabled;
};

// The class 0x80 is the predefined ordinal for a button in a dialog template.
const DLGITEMTEMPLATEW kNestItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 5, 40, 14, IDOK, MAKEINTRESOURCEW(0x80), u"OK"}};
// Shared by all three levels; only the Level passed along tells them apart.
const DLGTEMPLATEW kNest{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 1, 0, 0, 80, 40, u"Nested", 8, u"MS Shell Dlg",
                         kNestItems, nullptr, nullptr};

// Opens the next level from inside its own message handling until depth 3, then each level ends
// itself. No input is needed, so the whole nest unwinds on its own.
INT_PTR CALLBACK nest_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    // Posted, not sent, so the next level opens only after initialisation has returned and this
    // dialog's own modal loop is running.
    PostMessageW(dlg, WM_APP, 0, 0);
    return TRUE;
  }
  if (msg == WM_APP) {
    auto* level = reinterpret_cast<Level*>(GetWindowLongPtrW(dlg, DWLP_USER));
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (owner) level->owner_enabled->push_back(IsWindowEnabled(owner));
    if (level->depth < 3) {
      // Lives on this stack frame, which is enough because DialogBoxIndirectParamW returns only
      // after the inner dialog has ended.
      Level inner{level->depth + 1, level->log, level->owner_enabled};
      INT_PTR r = DialogBoxIndirectParamW(nullptr, &kNest, dlg, nest_proc, reinterpret_cast<LPARAM>(&inner));
      // Logged by the parent after the child has ended, so the deepest level comes first.
      level->log->push_back({inner.depth, r});
      // The owner is enabled again once its modal child has gone.
      level->owner_enabled->push_back(IsWindowEnabled(dlg));
    }
    // The result tells the levels apart: 30 for the innermost, then 20 and 10.
    EndDialog(dlg, level->depth * 10);
    return TRUE;
  }
  return FALSE;
}

TEST_F(DemoDialogTest, ModalDialogsThreeDeepEndInOrderWithTheirResults) {
  std::vector<std::pair<int, INT_PTR>> log;
  std::vector<BOOL> enabled;
  Level top{1, &log, &enabled};
  INT_PTR r = DialogBoxIndirectParamW(nullptr, &kNest, nullptr, nest_proc, reinterpret_cast<LPARAM>(&top));
  // The outermost dialog has no parent to log it, so its result is checked here and the log holds
  // only the other two.
  EXPECT_EQ(r, 10);
  EXPECT_EQ(log, (std::vector<std::pair<int, INT_PTR>>{{3, 30}, {2, 20}}));
  // Levels 2 and 3 saw their owners disabled; each owner came back enabled.
  EXPECT_EQ(enabled, (std::vector<BOOL>{FALSE, FALSE, TRUE, TRUE}));
}

TEST_F(DemoDialogTest, AMessageBoxOverTheDialogDisablesItUntilAnswered) {
  open();
  ASSERT_TRUE(ua::click(item(demo::kAsk)));
  HWND box = ua::top_window();
  ASSERT_NE(box, dlg_);
  EXPECT_EQ(GetWindow(box, GW_OWNER), dlg_);
  EXPECT_FALSE(IsWindowEnabled(dlg_));
  // The owner cannot be used while its box is up.
  EXPECT_FALSE(ua::click(item(demo::kAgree)));
  auto t = nlohmann::json::parse(ua::dump(box));
  EXPECT_EQ(t["message_box"], true);
  EXPECT_EQ(t["text"], "Toolkit Demo");
  EXPECT_EQ(find_id(t, IDYES)["kind"], "default");
  ASSERT_TRUE(ua::answer(box, IDNO));
  // Waits for the box to go before looking at the owner, which is usable again only when the box
  // has ended.
  EXPECT_TRUE(ua::wait_gone(box));
  EXPECT_TRUE(IsWindowEnabled(dlg_));
  EXPECT_EQ(text(demo::kStatus), "Answer 7");
  auto boxes = zrt::ui::recorded_message_boxes();
  // Exactly one box is recorded, with the answer given above: IDNO is 7, which the status text
  // also shows.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[0].source, "user");
}

TEST_F(DemoDialogTest, DialogItemCallsReadAndWriteThroughTheControls) {
  open();
  // The call takes an unsigned value, so -42 travels as its bit pattern; TRUE makes it be written
  // and read with a sign.
  EXPECT_TRUE(SetDlgItemInt(dlg_, demo::kCount, static_cast<UINT>(-42), TRUE));
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg_, demo::kCount, &ok, TRUE)), -42);
  EXPECT_TRUE(ok);
  SetDlgItemTextW(dlg_, demo::kCount, u"12x");
  // The number style limits typing, not text set by the program, so "12x" gets in. Reading it
  // fails as a whole instead of yielding 12, and only the flag tells this 0 from a real zero.
  EXPECT_EQ(GetDlgItemInt(dlg_, demo::kCount, &ok, FALSE), 0u);
  EXPECT_FALSE(ok);
  // A text longer than the caller's buffer is cut and terminated.
  SetDlgItemTextW(dlg_, demo::kName, u"abcdefgh");
  // Filled with marks so that a missing terminator would show. Four places hold three characters
  // and the terminator, and the returned count leaves the terminator out.
  WCHAR small[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetDlgItemTextW(dlg_, demo::kName, small, 4), 3u);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(GetDlgItem(dlg_, 4242), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
}

}  // namespace
}  // namespace uitest
