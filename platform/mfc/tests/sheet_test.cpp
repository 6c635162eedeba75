// Property sheets and wizards of the class library, driven as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <functional>
#include <thread>

#include "afx/afxdlgs.h"
#include "win/ids.h"
#include "win/clock.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace ua = zrt::ui::automation;

namespace {

// Runs property sheets modally on the test's thread while a second thread plays the user, finding
// the window by title, typing, clicking and noting what it sees. The page classes count their
// notifications and can refuse them, so a test can compare the sheet's moves with what the pages
// answered. Notes are written by the user thread and compared only after DoModal has returned and
// the thread is joined, so they need no lock. The same pages serve as wizard steps and as tabs,
// with a last test for an owner window of another thread.
enum : WORD { kEdit = 1101, kCheck = 1102, kCopies = 1103 };
constexpr UINT kNamePage = 600, kOptionsPage = 601, kDonePage = 602;

const DLGITEMTEMPLATEW kEditItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 10, 10, 100, 12, kEdit, MAKEINTRESOURCEW(0x81), u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 30, 40, 12, kCopies, MAKEINTRESOURCEW(0x81), u""}};
const DLGITEMTEMPLATEW kCheckItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 10, 100, 10, kCheck, MAKEINTRESOURCEW(0x80), u"Laminate"}};
const DLGITEMTEMPLATEW kTextItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 10, 10, 150, 10, 0xFFFF, MAKEINTRESOURCEW(0x82), u"Click Finish."}};
const DLGTEMPLATEW kNameTemplate{WS_CHILD | DS_SETFONT, 0, 2, 0, 0, 200, 100, u"Name", 8, u"MS Shell Dlg",
                                 kEditItems, nullptr, nullptr};
const DLGTEMPLATEW kOptionsTemplate{WS_CHILD | DS_SETFONT, 0, 1, 0, 0, 200, 100, u"Options", 8, u"MS Shell Dlg",
                                    kCheckItems, nullptr, nullptr};
const DLGTEMPLATEW kDoneTemplate{WS_CHILD | DS_SETFONT, 0, 1, 0, 0, 200, 100, u"Done", 8, u"MS Shell Dlg",
                                 kTextItems, nullptr, nullptr};
const zrt::modules::ResourceEntry kPages[] = {
    {RT_DIALOG, kNamePage, &kNameTemplate, sizeof kNameTemplate},
    {RT_DIALOG, kOptionsPage, &kOptionsTemplate, sizeof kOptionsTemplate},
    {RT_DIALOG, kDonePage, &kDoneTemplate, sizeof kDoneTemplate},
};
ZRT_MODULE_RESOURCES(kPages)

// The wait for what another thread does, bounded by a number of looks.
bool eventually(const std::function<bool()>& condition) {
  // 2000 looks with 5 ms between them wait at least ten seconds; one more look follows the last
  // sleep.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    Sleep(5);
  }
  return condition();
}

// Valid only while the page has its window, since the sheet is found as that window's parent. The
// cast is unchecked.
CPropertySheet* sheet_of(CWnd* page) { return static_cast<CPropertySheet*>(page->GetParent()); }

// A name of at most 8 characters; Next is refused without one.
class CNamePage : public CPropertyPage {
 public:
  CNamePage() : CPropertyPage(kNamePage) {}
  CString name;
  int copies = 1;
  int applied = 0;
  int resets = 0;
  int cancel_refusals = 0;  // so many Cancel presses are refused

 protected:
  BOOL OnInitDialog() override {
    // The base call moves the members into the controls, which already sends change notifications.
    BOOL r = CPropertyPage::OnInitDialog();
    shown = true;  // the members went in: a change from now on is the user's
    return r;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kEdit, name);
    // A DDV check has to follow the DDX call of its own control, because it acts on the control
    // handled last.
    DDV_MaxChars(pDX, name, 8);
    DDX_Text(pDX, kCopies, copies);
    // A value outside 1 to 99 shows a message, puts the focus back on the control and breaks off
    // the exchange.
    DDV_MinMaxInt(pDX, copies, 1, 99);
  }
  BOOL OnSetActive() override {
    // Only a wizard has these buttons. The first page offers Next without Back.
    if (sheet_of(this)->IsWizard()) sheet_of(this)->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
  }
  LRESULT OnWizardNext() override {
    CString typed;
    // Asks the control itself, as the member is not filled until the page is left.
    GetDlgItemText(kEdit, typed);
    if (typed.IsEmpty()) {
      AfxMessageBox(u"Enter a name.");
      // -1 keeps the wizard on this page.
      return -1;
    }
    return CPropertyPage::OnWizardNext();
  }
  BOOL OnApply() override {
    ++applied;
    return CPropertyPage::OnApply();
  }
  // Counts only; the tests use it to see whether Cancel reached this page.
  void OnReset() override { ++resets; }
  BOOL OnQueryCancel() override {
    // Counts down, so with 1 the first Cancel is refused and the second goes through.
    if (cancel_refusals == 0) return TRUE;
    --cancel_refusals;
    return FALSE;
  }
  afx_msg void OnNameChanged() {
    // Without this check, filling the controls would enable Apply before the user has done
    // anything.
    if (!shown) return;
    SetModified();
  }
  DECLARE_MESSAGE_MAP()

 private:
  bool shown = false;
};

BEGIN_MESSAGE_MAP(CNamePage, CPropertyPage)
ON_EN_CHANGE(kEdit, &CNamePage::OnNameChanged)
END_MESSAGE_MAP()

class COptionsPage : public CPropertyPage {
 public:
  COptionsPage() : CPropertyPage(kOptionsPage) {}
  bool skip = false;
  int activations = 0;
  int laminate = BST_CHECKED;
  int applied = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, kCheck, laminate); }
  BOOL OnSetActive() override {
    // Counted before the answer, so refused activations are included.
    ++activations;
    // FALSE makes the sheet pass over this page and try the next one in the same direction.
    return skip ? FALSE : CPropertyPage::OnSetActive();
  }
  BOOL OnApply() override {
    ++applied;
    return CPropertyPage::OnApply();
  }
};

// Finish is offered only once a worker thread has finished its work.
class CDonePage : public CPropertyPage {
 public:
  CDonePage() : CPropertyPage(kDonePage) {}
  int finishes = 0;
  int refuse_finishes = 0;

 protected:
  BOOL OnSetActive() override {
    CPropertySheet* sheet = sheet_of(this);
    // Has to come before the worker starts, or it could take away the Finish button the worker has
    // just offered.
    sheet->SetWizardButtons(PSWIZB_BACK);
    AfxBeginThread(
        [](LPVOID p) -> UINT {
          // Runs on the worker thread and replaces the whole button set, so Back is named again.
          static_cast<CPropertySheet*>(p)->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
          return 0;
        },
        sheet);
    return CPropertyPage::OnSetActive();
  }
  BOOL OnWizardFinish() override {
    // Counts refused presses as well.
    ++finishes;
    if (refuse_finishes > 0) {
      --refuse_finishes;
      return FALSE;
    }
    return CPropertyPage::OnWizardFinish();
  }
};

class SheetTest : public zrt::testing::TempRootTest {};

// Gets the window of the current page and has the sheet turn it into an index; -1 when there is no
// page.
int current_index(HWND sheet) {
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  return page ? static_cast<int>(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0)) : -1;
}

bool enabled(HWND sheet, int id) { return IsWindowEnabled(GetDlgItem(sheet, id)) != FALSE; }

TEST_F(SheetTest, AWizardSkipsAPageRefusesNextAndFinishesAfterAWorker) {
  CPropertySheet sheet(u"Card Wizard");
  CNamePage name;
  COptionsPage options;
  CDonePage done;
  options.skip = true;
  done.refuse_finishes = 1;
  sheet.AddPage(&name);
  sheet.AddPage(&options);
  sheet.AddPage(&done);
  sheet.SetWizardMode();
  EXPECT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(sheet.GetPage(1), &options);
  // Known before any window exists.
  EXPECT_EQ(sheet.GetActiveIndex(), 0);

  struct Seen {
    int first = -1, after_refusal = -1, after_next = -1, after_back = -1, after_refused_finish = -1;
    bool finish_after_worker = false;
    CPropertyPage* active = nullptr;
  } seen;
  // Started before DoModal, which blocks this thread until the wizard closes. A failing ASSERT in
  // the lambda ends only the lambda.
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Card Wizard");
    ASSERT_NE(w, nullptr);
    seen.first = current_index(w);
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_NEXT)));  // no name yet
    seen.after_refusal = current_index(w);
    ASSERT_TRUE(ua::type(ua::control(w, kEdit), u"Ada"));
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_NEXT)));
    seen.after_next = current_index(w);
    seen.active = sheet.GetActivePage();
    // The worker offers Finish at a moment of its own, so the state is polled.
    ASSERT_TRUE(eventually([&] { return enabled(w, IDC_PS_FINISH); }));
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_BACK)));
    seen.after_back = current_index(w);
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_NEXT)));
    // Showing the page again has reset the buttons to Back alone and started a new worker, so the
    // wait is repeated.
    ASSERT_TRUE(eventually([&] { return enabled(w, IDC_PS_FINISH); }));
    seen.finish_after_worker = true;
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_FINISH)));  // refused once by the page
    seen.after_refused_finish = current_index(w);
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_FINISH)));
  });
  // The accepted Finish ends the loop; joining after it makes the notes complete.
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  user.join();
  EXPECT_EQ(seen.first, 0);
  EXPECT_EQ(seen.after_refusal, 0);
  EXPECT_EQ(seen.after_next, 2);  // the options page refused to be shown
  EXPECT_EQ(seen.active, &done);
  EXPECT_EQ(seen.after_back, 0);  // skipped going back too
  EXPECT_TRUE(seen.finish_after_worker);
  EXPECT_EQ(seen.after_refused_finish, 2);
  // The refused press and the accepted one.
  EXPECT_EQ(done.finishes, 2);
  EXPECT_EQ(options.activations, 3);  // Next, Back, Next
  auto boxes = zrt::ui::recorded_message_boxes();
  // Only the first Next, pressed without a name, showed a message.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Enter a name.");
  EXPECT_EQ(name.name, u"Ada");  // read as the page was left
  // The objects outlive their windows, and their handles are cleared.
  EXPECT_EQ(sheet.m_hWnd, nullptr);
  EXPECT_EQ(name.m_hWnd, nullptr);
}

// A page names where Next goes by its template id.
class CJumpPage : public CNamePage {
 protected:
  // Replaces the base's check too, so Next works here with an empty name.
  LRESULT OnWizardNext() override { return kDonePage; }
};

TEST_F(SheetTest, NextMayJumpToAPageByItsTemplateAndCancelEndsTheWizard) {
  CPropertySheet sheet(u"Jump Wizard");
  CJumpPage first;
  COptionsPage options;
  CDonePage done;
  sheet.AddPage(&first);
  sheet.AddPage(&options);
  sheet.AddPage(&done);
  sheet.SetWizardMode();
  int landed = -1;
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Jump Wizard");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_NEXT)));
    landed = current_index(w);
    ASSERT_TRUE(ua::click(ua::control(w, IDCANCEL)));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  user.join();
  // The index of the last page; the template id was turned into a position.
  EXPECT_EQ(landed, 2);
  // A jump does not ask the page in between, unlike a skip, where it is activated and refuses.
  EXPECT_EQ(options.activations, 0);
  EXPECT_EQ(done.finishes, 0);
}

TEST_F(SheetTest, TabsKeepAPageWithABadValueThenApplyAndOk) {
  CPropertySheet sheet(u"Card");
  // PSH_PROPTITLE adds the word "Properties", which is why the window is looked up as "Card
  // Properties".
  sheet.SetTitle(u"Card", PSH_PROPTITLE);
  CNamePage name;
  COptionsPage options;
  name.name = u"Ada";
  name.cancel_refusals = 1;
  sheet.AddPage(&name);
  sheet.AddPage(&options);
  struct Seen {
    std::string title;
    // Each start value is the opposite of what is expected, so a step that was never reached fails
    // its check.
    bool apply_at_start = true, apply_after_change = false, apply_after_apply = true, open_after_cancel = false;
    int after_bad_value = -1, after_good_value = -1, applied_once = -1;
    bool focus_on_copies = false;
  } seen;
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Card Properties");
    ASSERT_NE(w, nullptr);
    seen.apply_at_start = enabled(w, IDC_PS_APPLYNOW);
    HWND tabs = PropSheet_GetTabControl(w);
    ASSERT_TRUE(ua::type(ua::control(w, kEdit), u"Gracehopper"));  // cut to the limit by DDV_MaxChars
    seen.apply_after_change = enabled(w, IDC_PS_APPLYNOW);
    ASSERT_TRUE(ua::type(ua::control(w, kCopies), u"900"));
    // Leaving the tab runs the page's data exchange. 900 is out of range, so the first page stays
    // and the focus goes to the copies field.
    ASSERT_TRUE(ua::select(tabs, 1));
    seen.after_bad_value = current_index(w);
    seen.focus_on_copies = nlohmann::json::parse(ua::dump(ua::control(w, kCopies)))["focus"] == true;
    ASSERT_TRUE(ua::type(ua::control(w, kCopies), u"3"));
    ASSERT_TRUE(ua::select(tabs, 1));
    seen.after_good_value = current_index(w);
    ASSERT_TRUE(ua::tick(ua::control(w, kCheck), BST_UNCHECKED));
    // Apply is still enabled by the change on the first page; the options page itself never calls
    // SetModified.
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_APPLYNOW)));
    seen.applied_once = name.applied;
    seen.apply_after_apply = enabled(w, IDC_PS_APPLYNOW);
    ASSERT_TRUE(ua::select(tabs, 0));
    ASSERT_TRUE(ua::click(ua::control(w, IDCANCEL)));  // refused by the first page
    seen.open_after_cancel = IsWindowVisible(w) != FALSE;
    ASSERT_TRUE(ua::click(ua::control(w, IDOK)));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  user.join();
  EXPECT_FALSE(seen.apply_at_start);
  EXPECT_TRUE(seen.apply_after_change);
  EXPECT_EQ(seen.after_bad_value, 0);
  EXPECT_TRUE(seen.focus_on_copies);
  EXPECT_EQ(seen.after_good_value, 1);
  EXPECT_EQ(seen.applied_once, 1);
  EXPECT_FALSE(seen.apply_after_apply);
  EXPECT_TRUE(seen.open_after_cancel);
  // Once for Apply and once for OK. Both pages are told, whichever is in front.
  EXPECT_EQ(name.applied, 2);
  EXPECT_EQ(options.applied, 2);
  // A refused Cancel stops before the pages are reset.
  EXPECT_EQ(name.resets, 0);
  // The eleven letters typed are cut to eight.
  EXPECT_EQ(name.name, u"Gracehop");
  EXPECT_EQ(name.copies, 3);
  EXPECT_EQ(options.laminate, BST_UNCHECKED);
  auto boxes = zrt::ui::recorded_message_boxes();
  // The bad number is the only thing that showed a message; the refused Cancel shows none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Please enter an integer between 1 and 99.");
}

TEST_F(SheetTest, CancelResetsThePagesAndKeepsTheMembers) {
  CPropertySheet sheet(u"Settings Sheet");
  CNamePage name;
  COptionsPage options;
  name.name = u"Ada";
  sheet.AddPage(&name);
  sheet.AddPage(&options);
  // With no window yet this only chooses the starting page, so the name page never gets a window.
  ASSERT_TRUE(sheet.SetActivePage(1));
  int started_on = -1;
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Settings Sheet");
    ASSERT_NE(w, nullptr);
    started_on = current_index(w);
    ASSERT_TRUE(ua::tick(ua::control(w, kCheck), BST_UNCHECKED));
    ASSERT_TRUE(ua::click(ua::control(w, IDCANCEL)));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  user.join();
  EXPECT_EQ(started_on, 1);
  // The box was unticked, but Cancel does not move the controls into the members.
  EXPECT_EQ(options.laminate, BST_CHECKED);
  EXPECT_EQ(name.resets, 0);  // never made, so never told
  EXPECT_EQ(name.m_hWnd, nullptr);
}

// The owner is the window of another thread (a launcher's, say): it is
// disabled while the wizard runs and enabled again after it.
TEST_F(SheetTest, AWizardOverAnOwnerOfAnotherThread) {
  // Atomic because the launcher thread sets these while the test's thread polls.
  std::atomic<HWND> owner{nullptr};
  std::atomic<DWORD> owner_thread{0};
  std::thread launcher([&] {
    // Stored before the window handle, so whoever sees a handle can rely on the thread id as well.
    owner_thread = GetCurrentThreadId();
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Launcher", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    owner = wnd.m_hWnd;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // A window can be destroyed only by the thread that made it.
    wnd.DestroyWindow();
  });
  // The sheet needs the owner's handle at construction, so the launcher's window has to exist
  // first.
  ASSERT_TRUE(eventually([&] { return owner.load() != nullptr; }));
  CPropertySheet sheet(u"Remote Wizard", CWnd::FromHandle(owner));
  CDonePage done;
  sheet.AddPage(&done);
  sheet.SetWizardMode();
  bool owner_enabled_meanwhile = true;
  HWND sheet_owner = nullptr;
  std::thread user([&] {
    HWND w = ua::wait_for_window(u"Remote Wizard");
    ASSERT_NE(w, nullptr);
    owner_enabled_meanwhile = IsWindowEnabled(owner) != FALSE;
    sheet_owner = GetWindow(w, GW_OWNER);
    // The only page starts with Back alone; its worker brings Finish.
    ASSERT_TRUE(eventually([&] { return enabled(w, IDC_PS_FINISH); }));
    ASSERT_TRUE(ua::click(ua::control(w, IDC_PS_FINISH)));
  });
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  user.join();
  EXPECT_FALSE(owner_enabled_meanwhile);
  EXPECT_EQ(sheet_owner, owner.load());
  // Checked before the launcher is told to quit, while the owner still exists.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(done.finishes, 1);
  // WM_QUIT makes GetMessageW return 0, which ends the launcher's loop and lets the join return.
  PostThreadMessageW(owner_thread, WM_QUIT, 0, 0);
  launcher.join();
}

}  // namespace
