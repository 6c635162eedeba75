// CDialog over the dialog manager and data exchange, driven as a user would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "afx/afxwin.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace ua = zrt::ui::automation;

namespace {

// kRadio2 and kRadio3 count on from kRadio1 to 1005 and 1006, so the three radio ids stay
// consecutive and end just before kCombo at 1007.
enum : WORD { kName = 1001, kCount = 1002, kCheck = 1003, kRadio1 = 1004, kRadio2, kRadio3, kCombo = 1007 };
constexpr UINT kSettings = 500, kNest = 501;

// The order here is both the tab order and the grouping. WS_GROUP on the first radio button opens
// the group and WS_GROUP on the combo box closes it, so DDX_Radio sees exactly three buttons. An
// item put between them would change the group.
const DLGITEMTEMPLATEW kSettingsItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 5, 5, 80, 12, kName, MAKEINTRESOURCEW(0x81), u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 5, 20, 80, 12, kCount, MAKEINTRESOURCEW(0x81), u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 35, 80, 10, kCheck, MAKEINTRESOURCEW(0x80), u"Laminate"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 5, 48, 60, 10, kRadio1, MAKEINTRESOURCEW(0x80), u"Front"},
    {WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 5, 60, 60, 10, kRadio2, MAKEINTRESOURCEW(0x80), u"Back"},
    {WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 5, 72, 60, 10, kRadio3, MAKEINTRESOURCEW(0x80), u"Both"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 0, 5, 86, 80, 60, kCombo, MAKEINTRESOURCEW(0x85), u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 100, 5, 50, 14, IDOK, MAKEINTRESOURCEW(0x80), u"OK"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 100, 22, 50, 14, IDCANCEL, MAKEINTRESOURCEW(0x80), u"Cancel"},
};
const DLGTEMPLATEW kSettingsTemplate{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME, 0,
                                     static_cast<WORD>(std::size(kSettingsItems)), 0, 0, 160, 110, u"Settings", 8,
                                     u"MS Shell Dlg", kSettingsItems, nullptr, nullptr};
const DLGITEMTEMPLATEW kNestItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 5, 40, 14, IDOK, MAKEINTRESOURCEW(0x80), u"OK"}};
const DLGTEMPLATEW kNestTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 1, 0, 0, 80, 40, u"Nested", 8,
                                 u"MS Shell Dlg", kNestItems, nullptr, nullptr};
// The entries hold pointers to the templates, which in turn point to their item arrays, so all of
// these are objects of static lifetime.
const zrt::modules::ResourceEntry kDialogs[] = {
    {RT_DIALOG, kSettings, &kSettingsTemplate, sizeof kSettingsTemplate},
    {RT_DIALOG, kNest, &kNestTemplate, sizeof kNestTemplate},
};
ZRT_MODULE_RESOURCES(kDialogs)

class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg() : CDialog(kSettings) {}
  CString name = u"Card";
  int count = 7;
  int laminate = BST_CHECKED;
  // A zero-based position within the radio group, not a control id: 1 stands for kRadio2.
  int side = 1;
  int kind = 1;

 protected:
  // The strings must be in the list before the base class runs, because that is where the members
  // are put into the controls. With an empty list, DDX_CBIndex could not select entry 1. The combo
  // box has no sort style, so an index follows the order of insertion.
  BOOL OnInitDialog() override {
    for (const char16_t* k : {u"Plain", u"Magnetic", u"Contact IC"})
      SendDlgItemMessageW(m_hWnd, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
    return CDialog::OnInitDialog();
  }
  // Serves both directions, chosen by pDX. Each DDV check stands right after the DDX call for its
  // control, since a failure returns the focus to the control last prepared. It also leaves by an
  // exception: with 900 in the count field, laminate, side and kind are not read.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kName, name);
    DDV_MaxChars(pDX, name, 8);
    DDX_Text(pDX, kCount, count);
    DDV_MinMaxInt(pDX, count, 0, 500);
    DDX_Check(pDX, kCheck, laminate);
    DDX_Radio(pDX, kRadio1, side);
    DDX_CBIndex(pDX, kCombo, kind);
  }
};

class DialogTest : public zrt::testing::TempRootTest {};

// The object from FromHandle may be a temporary wrapper, so it is used at once and not kept.
std::string text_of(HWND dlg, int id) {
  CString s;
  CWnd::FromHandle(dlg)->GetDlgItemText(id, s);
  return zrt::to_utf8(s.view());
}

TEST_F(DialogTest, DataExchangeBothWaysWithARangeFailure) {
  CSettingsDlg dlg;
  std::string shown_name, shown_count;
  // The starting values differ from the expected ones, so if the user thread gives up early the
  // checks after the join fail too.
  UINT shown_check = 0, shown_radio = 0;
  LRESULT shown_kind = -1;
  bool stayed = false, focus_back = false;
  // DoModal holds its thread until the dialog ends, so the user's actions come from a second
  // thread. An ASSERT in here leaves just the lambda, not the test.
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Settings");
    ASSERT_NE(w, nullptr);
    shown_name = text_of(w, kName);
    shown_count = text_of(w, kCount);
    shown_check = IsDlgButtonChecked(w, kCheck);
    shown_radio = IsDlgButtonChecked(w, kRadio2);
    shown_kind = SendDlgItemMessageW(w, kCombo, CB_GETCURSEL, 0, 0);
    ASSERT_TRUE(ua::type(ua::control(w, kCount), u"900"));
    // This choice is made before the refused OK and not repeated, so side becoming 2 at the end
    // shows that the refusal left the controls as they were.
    ASSERT_TRUE(ua::click(ua::control(w, kRadio3)));
    ASSERT_TRUE(ua::answer(w, IDOK));
    stayed = IsWindow(w) && IsWindowVisible(w);
    focus_back = nlohmann::json::parse(ua::dump(ua::control(w, kCount)))["focus"] == true;
    ASSERT_TRUE(ua::type(ua::control(w, kCount), u"12"));
    ASSERT_TRUE(ua::tick(ua::control(w, kCheck), BST_UNCHECKED));
    ASSERT_TRUE(ua::select(ua::control(w, kCombo), 2));
    ASSERT_TRUE(ua::answer(w, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The results are written by the user thread, so they may be read only after the join.
  user.join();
  EXPECT_EQ(shown_name, "Card");
  EXPECT_EQ(shown_count, "7");
  EXPECT_EQ(shown_check, BST_CHECKED);
  EXPECT_EQ(shown_radio, BST_CHECKED);
  EXPECT_EQ(shown_kind, 1);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(focus_back);
  auto boxes = zrt::ui::recorded_message_boxes();
  // Two OKs but one box: 900 was refused, 12 went through silently.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Please enter an integer between 0 and 500.");
  EXPECT_EQ(dlg.count, 12);
  EXPECT_EQ(dlg.laminate, BST_UNCHECKED);
  EXPECT_EQ(dlg.side, 2);
  EXPECT_EQ(dlg.kind, 2);
  EXPECT_EQ(dlg.name, u"Card");
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, ModelessExchangeAndItsRefusals) {
  CSettingsDlg dlg;
  dlg.kind = 9;  // beyond the list: nothing selected, read back as -1
  // Create returns without a modal loop of its own, so this test can work the controls from its
  // own thread and call UpdateData itself.
  ASSERT_TRUE(dlg.Create(kSettings));
  EXPECT_EQ(SendDlgItemMessageW(dlg.m_hWnd, kCombo, CB_GETCURSEL, 0, 0), CB_ERR);
  // The prompts separate two stages. Blanks around 42 are skipped; "4x2" and the empty text fail
  // as numbers; "-1" is a number and fails the range check; 99999999999 does not fit an int, so it
  // gets the number prompt and not the range prompt.
  struct Case {
    const char16_t* name;
    const char16_t* count;
    bool ok;
    const char16_t* prompt;
  } cases[] = {
      {u"Card", u" 42 ", true, nullptr},
      {u"Card", u"4x2", false, u"Please enter an integer."},
      {u"Card", u"", false, u"Please enter an integer."},
      {u"Card", u"-1", false, u"Please enter an integer between 0 and 500."},
      {u"Card", u"99999999999", false, u"Please enter an integer."},
  };
  for (const auto& c : cases) {
    dlg.SetDlgItemText(kName, c.name);
    dlg.SetDlgItemText(kCount, c.count);
    // The recorded boxes add up over the cases, so each case is judged by the growth in their
    // number.
    size_t before = zrt::ui::recorded_message_boxes().size();
    EXPECT_EQ(dlg.UpdateData(TRUE) != FALSE, c.ok) << zrt::to_utf8(c.count);
    auto boxes = zrt::ui::recorded_message_boxes();
    if (c.ok) {
      EXPECT_EQ(boxes.size(), before);
    } else {
      // Stops the test before back() could be called on an empty list.
      ASSERT_EQ(boxes.size(), before + 1);
      EXPECT_EQ(boxes.back().text, c.prompt);
    }
  }
  // DDV_MaxChars gave the edit its limit when the values went in.
  dlg.SetDlgItemText(kName, u"TooLongName");
  dlg.SetDlgItemText(kCount, u"42");
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  // Eleven characters were set and eight come back: the name is cut to the limit, so UpdateData
  // has nothing to refuse.
  EXPECT_EQ(dlg.name, u"TooLongN");
  EXPECT_EQ(dlg.count, 42);
  EXPECT_EQ(dlg.kind, -1);
  // A text longer than allowed that came another way is refused.
  CDataExchange exchange(&dlg, TRUE);
  // No DDX call comes first here, so the control that a failure returns to has to be named by
  // hand.
  exchange.PrepareEditCtrl(kName);
  bool refused = false;
  try {
    DDV_MaxChars(&exchange, CString(u"123456789"), 8);
  } catch (CUserException* e) {
    refused = true;
    // The exception is caught by pointer, and the handler that ends it has to release it with
    // Delete.
    e->Delete();
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(zrt::ui::recorded_message_boxes().back().text, u"Please enter no more than 8 characters.");
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Each level opens the next from a posted message and ends with depth x 10.
class CNestDlg : public CDialog {
 public:
  // The log belongs to the caller, is shared by all levels and must outlive them.
  CNestDlg(int depth, std::vector<std::pair<int, INT_PTR>>* log) : CDialog(kNest), depth_(depth), log_(log) {}

 protected:
  BOOL OnInitDialog() override {
    // Posted and not sent, so it is handled once this dialog's modal loop runs. A direct call
    // would open the inner dialog while this one is still being initialised.
    PostMessage(WM_APP);
    return CDialog::OnInitDialog();
  }
  afx_msg LRESULT OnOpened(WPARAM, LPARAM) {
    if (depth_ < 3) {
      CNestDlg inner(depth_ + 1, log_);
      INT_PTR r = inner.DoModal();
      // Logged after the inner dialog has returned, so the deepest comes first: {3, 30}, then {2,
      // 20}. The top level's 10 is the result of the test's own DoModal and is not logged.
      log_->push_back({depth_ + 1, r});
    }
    EndDialog(depth_ * 10);
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  int depth_;
  std::vector<std::pair<int, INT_PTR>>* log_;
};

BEGIN_MESSAGE_MAP(CNestDlg, CDialog)
ON_MESSAGE(WM_APP, &CNestDlg::OnOpened)
END_MESSAGE_MAP()

TEST_F(DialogTest, DoModalNestedThreeDeep) {
  std::vector<std::pair<int, INT_PTR>> log;
  CNestDlg top(1, &log);
  EXPECT_EQ(top.DoModal(), 10);
  EXPECT_EQ(log, (std::vector<std::pair<int, INT_PTR>>{{3, 30}, {2, 20}}));
}

TEST_F(DialogTest, CancelAndAMissingTemplate) {
  CSettingsDlg dlg;
  std::thread user([] {
    HWND w = ua::wait_for_window(u"Settings");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(ua::type(ua::control(w, kCount), u"x"));  // not read on Cancel
    ASSERT_TRUE(ua::answer(w, IDCANCEL));
  });
  // Cancel ends the dialog without UpdateData(TRUE), so the "x" raises no prompt and count keeps
  // its 7.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  user.join();
  EXPECT_EQ(dlg.count, 7);
  CDialog missing(999u);
  // No template has the id 999, so no window is made and DoModal reports -1, which differs from
  // both button results.
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
