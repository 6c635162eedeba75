// CWnd members over the dialog-item, state, focus, style and geometry calls.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "zrt/testing/temp_root.h"

namespace {

// Drives CWnd through a dialog with real child windows and reads each change back. The first test
// is one long sequence on a single popup and its children: item lookup, text, button states,
// enabling, visibility, focus, styles and placement. Later steps build on the sizes and states
// left by earlier ones, so their order matters. The second test follows the cursor through nested
// wait cursors.
class WindowStateTest : public zrt::testing::TempRootTest {};

TEST_F(WindowStateTest, ItemsStateStyleAndPlace) {
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, u"dialog", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr));
  CWnd edit;
  // The rectangle makes the window 100 wide and 20 high, the sizes that the checks on width and
  // centring use.
  ASSERT_TRUE(edit.Create(nullptr, u"", WS_VISIBLE, RECT{10, 10, 110, 30}, &dialog, 1001));
  HWND check = CreateWindowExW(0, WC_BUTTONW, u"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 40, 80, 20,
                               dialog.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1002)), nullptr, nullptr);
  ASSERT_NE(check, nullptr);
  // The ids are consecutive because CheckRadioButton takes a group as its first and last id.
  for (int id : {1003, 1004, 1005})
    ASSERT_NE(CreateWindowExW(0, WC_BUTTONW, u"r", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 10, 10,
                              dialog.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr),
              nullptr);

  EXPECT_EQ(dialog.GetDlgItem(1001), &edit);
  // No CWnd was made for the check box, so only the handle of the returned wrapper can be
  // compared.
  EXPECT_EQ(dialog.GetDlgItem(1002)->m_hWnd, check);
  EXPECT_EQ(dialog.GetDlgItem(999), nullptr);

  dialog.SetDlgItemText(1001, u"ZRT6200");
  CString text;
  EXPECT_EQ(dialog.GetDlgItemText(1001, text), 7);
  EXPECT_EQ(text, u"ZRT6200");
  WCHAR small[4];
  // Four places hold three characters and the terminator, so ZRT6200 is cut to ZRT.
  EXPECT_EQ(dialog.GetDlgItemText(1001, small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"ZRT");
  // For a missing item the text is emptied, not left at its earlier value.
  EXPECT_EQ(dialog.GetDlgItemText(999, text), 0);
  EXPECT_TRUE(text.IsEmpty());
  dialog.SetDlgItemInt(1001, static_cast<UINT>(-42));
  BOOL ok = FALSE;
  // The number travels as a UINT but is written and read as signed, so -42 survives.
  EXPECT_EQ(static_cast<int>(dialog.GetDlgItemInt(1001, &ok)), -42);
  EXPECT_TRUE(ok);
  dialog.SetDlgItemText(1001, u"12x");
  dialog.GetDlgItemInt(1001, &ok);
  EXPECT_FALSE(ok);

  dialog.CheckDlgButton(1002, BST_CHECKED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(1002), BST_CHECKED);
  dialog.CheckRadioButton(1003, 1005, 1004);
  EXPECT_EQ(dialog.IsDlgButtonChecked(1003), 0u);
  EXPECT_EQ(dialog.IsDlgButtonChecked(1004), BST_CHECKED);

  edit.EnableWindow(FALSE);
  EXPECT_FALSE(edit.IsWindowEnabled());
  edit.EnableWindow();
  EXPECT_TRUE(edit.IsWindowEnabled());
  // A child counts as visible only if its parents are too, so the dialog has to be shown first.
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(edit.IsWindowVisible());
  edit.ShowWindow(SW_HIDE);
  EXPECT_FALSE(edit.IsWindowVisible());
  edit.ShowWindow(SW_SHOW);
  edit.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), &edit);

  EXPECT_TRUE(edit.ModifyStyle(0, WS_BORDER));
  EXPECT_TRUE(edit.GetStyle() & WS_BORDER);
  EXPECT_FALSE(edit.ModifyStyle(0, WS_BORDER));  // nothing changes
  EXPECT_TRUE(edit.ModifyStyleEx(0, WS_EX_CLIENTEDGE, SWP_FRAMECHANGED));
  EXPECT_TRUE(edit.GetExStyle() & WS_EX_CLIENTEDGE);

  RECT r{};
  edit.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 100);
  edit.GetClientRect(&r);
  EXPECT_EQ(r.left, 0);
  EXPECT_GT(r.right, 0);

  // A child centres in its parent's client area.
  RECT client{};
  dialog.GetClientRect(&client);
  edit.CenterWindow();
  RECT screen{}, parent{};
  edit.GetWindowRect(&screen);
  dialog.GetWindowRect(&parent);
  POINT at{screen.left, screen.top};
  // GetWindowRect gives screen coordinates, while the expected position is relative to the
  // dialog's client area.
  ScreenToClient(dialog.m_hWnd, &at);
  EXPECT_EQ(at.x, (client.right - 100) / 2);
  EXPECT_EQ(at.y, (client.bottom - 20) / 2);
  // An unowned popup centres on the screen.
  dialog.CenterWindow();
  dialog.GetWindowRect(&parent);
  // 300 and 200 are the size given to CreateEx.
  EXPECT_EQ(parent.left, (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
  EXPECT_EQ(parent.top, (GetSystemMetrics(SM_CYSCREEN) - 200) / 2);
}

TEST_F(WindowStateTest, WaitCursorIsCounted) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  SetCursor(arrow);
  CCmdTarget target;
  target.BeginWaitCursor();
  EXPECT_EQ(GetCursor(), wait);
  {
    // The count goes from 1 to 2 here and back to 1 at the end of the block, so the wait cursor
    // stays until EndWaitCursor brings it to 0.
    CWaitCursor inner;
    SetCursor(arrow);  // a message box or dialog may set its own
    inner.Restore();
    EXPECT_EQ(GetCursor(), wait);
  }
  EXPECT_EQ(GetCursor(), wait);  // still counted
  target.EndWaitCursor();
  EXPECT_EQ(GetCursor(), arrow);
  target.EndWaitCursor();  // one too many does nothing
  EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
