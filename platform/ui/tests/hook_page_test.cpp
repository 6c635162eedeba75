// The change hook and tab order through a page: what a front end relies on.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "toolkit_fixture.h"

namespace uitest {
namespace {

// Holds each report as a pair of window and change word. The subscriber and has() both take the
// lock, so a report may come in on another thread while the test reads.
struct Heard {
  std::mutex lock;
  std::vector<std::pair<HWND, std::string>> changes;
  bool has(HWND h, const std::string& what) {
    std::lock_guard g(lock);
    for (auto& c : changes)
      if (c.first == h && c.second == what) return true;
    return false;
  }
};

TEST_F(DemoDialogTest, EveryStateChangePassesTheChangeHook) {
  Heard heard;
  // The callback refers to `heard` on this stack, so the subscription must not outlive the test
  // body. The word is copied into a std::string as it is stored, so the list does not depend on
  // the pointer.
  int id = zrt::ui::subscribe_changes([&](HWND h, const char* what) {
    std::lock_guard g(heard.lock);
    heard.changes.emplace_back(h, what);
  });
  open();
  EXPECT_TRUE(heard.has(dlg_, "created"));
  ASSERT_TRUE(ua::click(item(demo::kAgree)));
  EXPECT_TRUE(heard.has(item(demo::kAgree), "checked"));
  EXPECT_TRUE(heard.has(item(demo::kAgree), "focus"));
  ASSERT_TRUE(ua::type(item(demo::kName), u"z"));
  EXPECT_TRUE(heard.has(item(demo::kName), "text"));
  SendDlgItemMessageW(dlg_, demo::kItems, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"more"));
  EXPECT_TRUE(heard.has(item(demo::kItems), "items"));
  EnableWindow(item(demo::kAsk), FALSE);
  EXPECT_TRUE(heard.has(item(demo::kAsk), "enabled"));
  ShowWindow(item(demo::kAsk), SW_HIDE);
  EXPECT_TRUE(heard.has(item(demo::kAsk), "visible"));
  zrt::ui::unsubscribe_changes(id);
  // The inner block gives the lock back before SetDlgItemTextW: if the hook were still called, its
  // callback would need the same lock.
  size_t before;
  {
    std::lock_guard g(heard.lock);
    before = heard.changes.size();
  }
  SetDlgItemTextW(dlg_, demo::kStatus, u"quiet");
  std::lock_guard g(heard.lock);
  EXPECT_EQ(heard.changes.size(), before);
}

const DLGITEMTEMPLATEW kPageItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 60, 12, 11, MAKEINTRESOURCEW(0x81), u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 20, 60, 10, 12, MAKEINTRESOURCEW(0x80), u"Box"},
};
// DS_CONTROL with WS_CHILD makes this a dialog that lives inside another; the test expects the
// toolkit to add WS_EX_CONTROLPARENT to it.
const DLGTEMPLATEW kPage{WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 0, 2, 5, 5, 80, 40, u"", 8, u"MS Shell Dlg",
                         kPageItems, nullptr, nullptr};
const DLGITEMTEMPLATEW kSheetItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 100, 60, 40, 14, IDOK, MAKEINTRESOURCEW(0x80), u"OK"},
};
const DLGTEMPLATEW kSheet{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 1, 0, 0, 150, 80, u"Sheet", 8, u"MS Shell Dlg",
                          kSheetItems, nullptr, nullptr};

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager; FALSE leaves other messages
// to its default handling.
INT_PTR CALLBACK quiet_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class PageTest : public zrt::testing::TempRootTest {};

TEST_F(PageTest, TabGoesThroughTheItemsOfAPageInsideADialog) {
  HWND sheet = CreateDialogIndirectParamW(nullptr, &kSheet, nullptr, quiet_proc, 0);
  ASSERT_NE(sheet, nullptr);
  HWND page = CreateDialogIndirectParamW(nullptr, &kPage, sheet, quiet_proc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), sheet);
  EXPECT_TRUE(GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  HWND edit = GetDlgItem(page, 11), box = GetDlgItem(page, 12), ok = GetDlgItem(sheet, IDOK);
  // The order is a ring across both windows: OK, edit, box, then OK again. Without
  // WS_EX_CONTROLPARENT the search would not go into the page. Backwards from the edit, the page's
  // first item, it leaves the page for OK.
  EXPECT_EQ(GetNextDlgTabItem(sheet, ok, FALSE), edit);
  EXPECT_EQ(GetNextDlgTabItem(sheet, edit, FALSE), box);
  EXPECT_EQ(GetNextDlgTabItem(sheet, box, FALSE), ok);
  EXPECT_EQ(GetNextDlgTabItem(sheet, edit, TRUE), ok);
  DestroyWindow(sheet);
  EXPECT_FALSE(IsWindow(page));
}

}  // namespace
}  // namespace uitest
