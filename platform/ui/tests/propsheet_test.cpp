// Property sheets and wizards, driven as a user drives them (tabs, buttons,
// typing) through the automation API while the sheet runs on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "win/commctrl.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/user.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"
#include "zrt/ui_automation.h"

namespace {

namespace ua = zrt::ui::automation;

constexpr int kEdit = 1000;
constexpr int kMore = 1001;
constexpr int kFirstPage = 501;  // pages 501..504
constexpr int kInner = 510;
// Stored beside notification and PSM codes in Seen::code. Those are far from 1, so it cannot be
// taken for one of them.
constexpr UINT kInit = 1;  // WM_INITDIALOG in the log

#define BUTTON MAKEINTRESOURCEW(0x0080)
#define EDIT MAKEINTRESOURCEW(0x0081)

const DLGITEMTEMPLATEW kPageItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 7, 7, 100, 12, kEdit, EDIT, u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 25, 50, 14, kMore, BUTTON, u"More"},
};
// A page's caption is the text of its tab, and it is also the name that pStartPage is matched
// with.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;
// The order matters: entry n is registered as resource kFirstPage + n, and page_proc knows the
// same page as index n.
const DLGTEMPLATEW kPages[] = {
    {kPageStyle, 0, 2, 0, 0, 200, 100, u"General", 8, u"MS Shell Dlg", kPageItems, nullptr, nullptr},
    {kPageStyle, 0, 2, 0, 0, 200, 120, u"Paper", 8, u"MS Shell Dlg", kPageItems, nullptr, nullptr},
    {kPageStyle, 0, 2, 0, 0, 180, 100, u"Colour", 8, u"MS Shell Dlg", kPageItems, nullptr, nullptr},
    {kPageStyle, 0, 2, 0, 0, 200, 100, u"Done", 8, u"MS Shell Dlg", kPageItems, nullptr, nullptr},
};
const DLGITEMTEMPLATEW kInnerItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7, 7, 50, 14, IDOK, BUTTON, u"OK"},
};
const DLGTEMPLATEW kInnerTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE, 0, 1, 0, 0, 80, 30, u"Inner", 8,
                                  u"MS Shell Dlg", kInnerItems, nullptr, nullptr};
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kFirstPage + 0, &kPages[0], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kFirstPage + 1, &kPages[1], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kFirstPage + 2, &kPages[2], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kFirstPage + 3, &kPages[3], sizeof(DLGTEMPLATEW)},
    {RT_DIALOG, kInner, &kInnerTemplate, sizeof kInnerTemplate},
};
// Templates are found through instance(), which gets the module from the address of kPages, so the
// table is registered in the same module.
ZRT_MODULE_RESOURCES(kResources)
HINSTANCE instance() { return zrt::modules::instance_of(&kPages); }

// One thing a page was told. The default comparison lets a test compare a whole sequence with a
// vector.
struct Seen {
  int page;
  UINT code;
  LPARAM lparam;
  bool operator==(const Seen&) const = default;
};

// What each page answers, set by a test while the sheet runs; and what pages saw.
struct Pages {
  // Indexed by page number, 0 to 3. They are atomic since the test's thread writes them while the
  // sheet's thread reads them. Zero lets a notification go ahead, and for PSM_QUERYSIBLINGS it
  // passes the question on.
  std::atomic<LRESULT> set_active[4]{}, kill_active[4]{}, apply[4]{}, query_cancel[4]{}, wiz_next[4]{},
      wiz_back[4]{}, wiz_finish[4]{}, siblings[4]{};
  std::mutex lock;
  std::vector<Seen> seen;
  std::vector<LPARAM> init_tags;  // the appended tag of each record WM_INITDIALOG saw
  void add(Seen s) {
    std::lock_guard g(lock);
    seen.push_back(s);
  }
  // Empties the log as it hands it out, so the next check sees only what happened after this call.
  std::vector<Seen> take() {
    std::lock_guard g(lock);
    auto out = seen;
    seen.clear();
    return out;
  }
  // Called before a sheet is opened, so that no answer or log entry of an earlier sheet reaches
  // the next one.
  void reset() {
    for (auto* a : {set_active, kill_active, apply, query_cancel, wiz_next, wiz_back, wiz_finish, siblings})
      for (int i = 0; i < 4; ++i) a[i] = 0;
    std::lock_guard g(lock);
    seen.clear();
    init_tags.clear();
  }
};
// One object shared by the tests and page_proc, since a dialog procedure gets no pointer to the
// test's fixture.
Pages& pages() {
  static Pages p;
  return p;
}

// A page's record with bytes of the caller after it, as programs append their own.
struct TaggedPage {
  PROPSHEETPAGEW psp;
  LPARAM tag;
};

INT_PTR CALLBACK inner_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // lp is the sheet's handle, passed by page_proc; it is kept for the message sent when OK is
    // pressed.
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    // A dialog over a page tells the sheet with no page named.
    SendMessageW(reinterpret_cast<HWND>(GetWindowLongPtrW(dlg, DWLP_USER)), PSM_CHANGED, 0, 0);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  return FALSE;
}

// The log and the answers are found through the page's index, which is kept in DWLP_USER from
// WM_INITDIALOG on. A dialog procedure returns only whether it handled a message, so the real
// answers go through DWLP_MSGRESULT, followed by TRUE.
INT_PTR CALLBACK page_proc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  auto& P = pages();
  int index = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      auto* rec = reinterpret_cast<const TaggedPage*>(lp);
      index = static_cast<int>(rec->psp.lParam);
      SetWindowLongPtrW(page, DWLP_USER, index);
      // add() takes the lock and gives it back, so it must come before the guard below: std::mutex
      // cannot be taken twice by one thread.
      P.add({index, kInit, 0});
      std::lock_guard g(P.lock);
      // The tag is read only if dwSize says that it is there; -1 in the list would mean that the
      // sheet had dropped the caller's bytes.
      P.init_tags.push_back(rec->psp.dwSize >= sizeof(TaggedPage) ? rec->tag : -1);
      return TRUE;
    }
    case WM_COMMAND:
      // Typing in the edit is what marks the page as changed, and so what enables Apply.
      if (LOWORD(wp) == kEdit && HIWORD(wp) == EN_CHANGE) PropSheet_Changed(GetParent(page), page);
      if (LOWORD(wp) == kMore && HIWORD(wp) == BN_CLICKED)
        DialogBoxParamW(instance(), MAKEINTRESOURCEW(kInner), page, inner_proc,
                        reinterpret_cast<LPARAM>(GetParent(page)));
      return TRUE;
    case PSM_QUERYSIBLINGS:
      P.add({index, PSM_QUERYSIBLINGS, lp});
      SetWindowLongPtrW(page, DWLP_MSGRESULT, P.siblings[index]);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
      // Logged before the switch, so codes with no answer table, such as PSN_HELP and PSN_RESET,
      // are seen by the tests too.
      P.add({index, n->hdr.code, n->lParam});
      std::atomic<LRESULT>* answers = nullptr;
      switch (n->hdr.code) {
        case PSN_SETACTIVE: answers = P.set_active; break;
        case PSN_KILLACTIVE: answers = P.kill_active; break;
        case PSN_APPLY: answers = P.apply; break;
        case PSN_QUERYCANCEL: answers = P.query_cancel; break;
        case PSN_WIZNEXT: answers = P.wiz_next; break;
        case PSN_WIZBACK: answers = P.wiz_back; break;
        case PSN_WIZFINISH: answers = P.wiz_finish; break;
        default: return FALSE;
      }
      // The answer is read at the moment of the notification, so a test can change it between two
      // clicks on the same button.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, answers[index]);
      return TRUE;
    }
    default: return FALSE;
  }
}

// lParam tells page_proc which page it is, and the tag is a second value that the sheet knows
// nothing about: page 1 has lParam 1 and tag 7001.
TaggedPage record(int index) {
  TaggedPage t{};
  t.psp.dwSize = sizeof(TaggedPage);
  t.psp.hInstance = instance();
  t.psp.pszTemplate = MAKEINTRESOURCEW(kFirstPage + index);
  t.psp.pfnDlgProc = page_proc;
  t.psp.lParam = index;
  t.tag = 7000 + index;
  return t;
}

// With PSP_USEHEADERTITLE / SUBTITLE in `flags` the page has "Title <n>" / "Subtitle <n>".
HPROPSHEETPAGE make_page(int index, DWORD flags = 0) {
  static const char16_t* const kTitles[] = {u"Title 0", u"Title 1", u"Title 2", u"Title 3"};
  static const char16_t* const kSubtitles[] = {u"Subtitle 0", u"Subtitle 1", u"Subtitle 2", u"Subtitle 3"};
  TaggedPage r = record(index);
  r.psp.dwFlags |= flags;
  r.psp.pszHeaderTitle = kTitles[index];
  r.psp.pszHeaderSubTitle = kSubtitles[index];
  return CreatePropertySheetPageW(&r.psp);
}

// Runs a modal sheet on a thread of its own, as PropertySheetW does not return until the sheet
// ends, while the test acts as the user. A test sets page_flags_, start_name_ and parent_ first,
// then calls open(), drives the sheet, closes it and calls finish() for the result.
class SheetTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    pages().reset();
  }
  // A test may end with its sheet still up, on purpose or after a failed check. It is cancelled in
  // two ways and the thread is joined, since destroying a std::thread that is still joinable ends
  // the program. After finish() there is nothing to do here.
  void TearDown() override {
    if (runner_.joinable()) {
      if (IsWindow(sheet_)) PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
      if (IsWindow(sheet_)) PostMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      runner_.join();
    }
    TempRootTest::TearDown();
  }
  // Runs a sheet of `count` pages on its own thread; returns once it is shown.
  void open(int count, DWORD flags, const char16_t* caption, UINT start = 0) {
    // The records are built here, so page_flags_ has no effect on a sheet that is already open.
    // The arrays hold four pages, which is the limit for count.
    for (int i = 0; i < count; ++i) handles_[i] = make_page(i, page_flags_[i]);
    runner_ = std::thread([=, this] {
      PROPSHEETHEADERW h{};
      h.dwSize = sizeof h;
      h.dwFlags = flags;
      h.hwndParent = parent_;
      h.hInstance = instance();
      h.pszCaption = caption;
      h.nPages = static_cast<UINT>(count);
      // In Win32 the two start fields share a union, so only the one that the flag selects may be
      // set.
      if (flags & PSH_USEPSTARTPAGE) h.pStartPage = start_name_;
      else h.nStartPage = start;
      h.phpage = handles_;
      result_ = PropertySheetW(&h);
    });
    // The window is found by its caption, so the text must be what the sheet shows: "Settings"
    // becomes "Settings Properties" with PSH_PROPTITLE, while a wizard keeps it as given.
    std::u16string shown = caption;
    if ((flags & PSH_PROPTITLE) && !(flags & PSH_WIZARD)) shown += u" Properties";
    sheet_ = ua::wait_for_window(shown);
    ASSERT_NE(sheet_, nullptr);
  }
  // Waits for the sheet to end, so it must be told to close first. The join makes the result and
  // the last notifications ready to read, and lets open() be called again in the same test.
  INT_PTR finish() {
    runner_.join();
    return result_;
  }
  HWND button(int id) { return GetDlgItem(sheet_, id); }
  HWND tab() { return PropSheet_GetTabControl(sheet_); }
  HWND page() { return PropSheet_GetCurrentPageHwnd(sheet_); }
  // Null for a page that has not been made yet, which is how the tests see that pages are made
  // late.
  HWND page_at(int i) { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0)); }
  int current() { return static_cast<int>(SendMessageW(sheet_, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page()), 0)); }
  nlohmann::json sheet_state() { return nlohmann::json::parse(ua::dump(sheet_))["sheet"]; }
  // Takes the whole log and returns the matching part; the other codes are lost. Codes that a test
  // wants to compare must be asked for in one call.
  std::vector<Seen> seen_codes(std::vector<UINT> codes) {
    std::vector<Seen> out;
    for (auto& s : pages().take())
      if (std::find(codes.begin(), codes.end(), s.code) != codes.end()) out.push_back(s);
    return out;
  }

  HPROPSHEETPAGE handles_[4]{};
  DWORD page_flags_[4]{};                 // PSP_* added to each page's record
  const char16_t* start_name_ = nullptr;  // pStartPage with PSH_USEPSTARTPAGE
  HWND parent_ = nullptr;                 // the sheet's owner
  HWND sheet_ = nullptr;
  std::thread runner_;
  // -2 is none of the results the tests expect (-1, 0 and 1), so a sheet that never returned
  // cannot pass for one that did.
  std::atomic<INT_PTR> result_{-2};
};

// ----------------------------------------------------------------- records

TEST_F(SheetTest, RecordsOfTheWrongSizeAreRefused) {
  TaggedPage good = record(0);
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&good.psp);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char* name;
    DWORD size;
    UINT pages;
  } cases[] = {
      {"zero size", 0, 1},
      {"one short", sizeof(PROPSHEETHEADERW) - 4, 1},
      {"one long", sizeof(PROPSHEETHEADERW) + 8, 1},
      {"no pages", sizeof(PROPSHEETHEADERW), 0},
      {"too many pages", sizeof(PROPSHEETHEADERW), MAXPROPPAGES + 1},
  };
  for (auto& c : cases) {
    PROPSHEETHEADERW hdr{};
    hdr.dwSize = c.size;
    hdr.nPages = c.pages;
    hdr.phpage = &h;
    // Cleared before each call, so the error read afterwards belongs to this call and not to the
    // case before.
    SetLastError(0);
    EXPECT_EQ(PropertySheetW(&hdr), -1) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
  }
  EXPECT_EQ(PropertySheetW(nullptr), -1);
  // A page record shorter than the first version of the record.
  TaggedPage small = record(0);
  // Four bytes below the smallest record that is accepted.
  small.psp.dwSize = PROPSHEETPAGEW_V1_SIZE - 4;
  SetLastError(0);
  EXPECT_EQ(CreatePropertySheetPageW(&small.psp), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused sheets must not have taken the page: the handle can still be destroyed, once, and
  // a second time is refused.
  EXPECT_TRUE(DestroyPropertySheetPage(h));
  EXPECT_FALSE(DestroyPropertySheetPage(h));
}

TEST_F(SheetTest, ASheetWhosePageHasNoTemplateIsNotShown) {
  TaggedPage missing = record(0);
  // kResources has no dialog 999, so the page cannot be made.
  missing.psp.pszTemplate = MAKEINTRESOURCEW(999);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // With this flag the header points at page records and not at handles.
  h.dwFlags = PSH_PROPSHEETPAGE;
  h.nPages = 1;
  h.ppsp = &missing.psp;
  SetLastError(0);
  EXPECT_EQ(PropertySheetW(&h), -1);
  EXPECT_NE(GetLastError(), 0u);
  // No half-made sheet may stay behind after the failure.
  EXPECT_TRUE(ua::top_windows().empty());
}

// ------------------------------------------------------------------ sheets

TEST_F(SheetTest, PagesAreMadeAtFirstActivationWithTheirRecord) {
  // Starts at page 1, so that page 0 is shown to be made by its tab and not by being first.
  open(3, PSH_PROPTITLE, u"Settings", 1);
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(page_at(0), nullptr);
  EXPECT_EQ(page_at(2), nullptr);
  EXPECT_EQ(SendMessageW(tab(), TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(tab(), TCM_GETCURSEL, 0, 0), 1);
  ASSERT_TRUE(ua::select(tab(), 0));
  EXPECT_NE(page_at(0), nullptr);
  EXPECT_EQ(page_at(2), nullptr);
  // The old page is asked to be left before the new one is made, and page 2, which was not
  // visited, does not appear at all.
  EXPECT_EQ(seen_codes({kInit, PSN_SETACTIVE, PSN_KILLACTIVE}),
            (std::vector<Seen>{{1, kInit, 0}, {1, PSN_SETACTIVE, 0}, {1, PSN_KILLACTIVE, 0}, {0, kInit, 0},
                               {0, PSN_SETACTIVE, 0}}));
  {
    std::lock_guard g(pages().lock);
    // WM_INITDIALOG's record is the sheet's copy, with the caller's bytes after it.
    EXPECT_EQ(pages().init_tags, (std::vector<LPARAM>{7001, 7000}));
  }
  EXPECT_TRUE(IsWindowVisible(page_at(0)));
  EXPECT_FALSE(IsWindowVisible(page_at(1)));
}

TEST_F(SheetTest, APageThatRefusesToBeLeftKeepsItsTab) {
  open(3, PSH_PROPTITLE, u"Settings");
  // TRUE in answer to PSN_KILLACTIVE means that the page will not be left.
  pages().kill_active[0] = TRUE;
  ASSERT_TRUE(ua::select(tab(), 2));
  EXPECT_EQ(current(), 0);
  // The tab control moves its selection on the click, so the sheet has to set it back.
  EXPECT_EQ(SendMessageW(tab(), TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(page_at(2), nullptr);
  // PSM_SETCURSEL asks the page too.
  EXPECT_FALSE(PropSheet_SetCurSel(sheet_, nullptr, 1));
  // OK asks it first as well: the sheet stays.
  ASSERT_TRUE(ua::click(button(IDOK)));
  EXPECT_TRUE(IsWindow(sheet_));
  // The refusal comes before any page is asked to apply, so nothing has been saved when the sheet
  // stays open.
  EXPECT_TRUE(seen_codes({PSN_APPLY}).empty());
  pages().kill_active[0] = FALSE;
  ASSERT_TRUE(ua::select(tab(), 2));
  EXPECT_EQ(current(), 2);
}

TEST_F(SheetTest, OkAppliesEveryMadePageAndAnInvalidPageKeepsTheSheet) {
  open(3, PSH_PROPTITLE, u"Settings");
  // Makes pages 0 and 2 and leaves page 1 unmade, with page 2 current.
  ASSERT_TRUE(ua::select(tab(), 2));
  pages().take();
  // This answer keeps the sheet open on the page where the user is, page 2; PSNRET_INVALID below
  // goes to the refusing page, 0.
  pages().apply[0] = PSNRET_INVALID_NOCHANGEPAGE;
  ASSERT_TRUE(ua::click(button(IDOK)));
  EXPECT_TRUE(IsWindow(sheet_));
  EXPECT_EQ(current(), 2);
  pages().apply[0] = PSNRET_INVALID;
  ASSERT_TRUE(ua::click(button(IDOK)));
  EXPECT_EQ(current(), 0);  // the refusing page is shown
  pages().take();
  pages().apply[0] = PSNRET_NOERROR;
  ASSERT_TRUE(ua::click(button(IDOK)));
  // finish() comes before the log is read, so the notifications of closing are all in it.
  EXPECT_EQ(finish(), 1);
  // The current page is asked to be left, then each made page (not page 1) applies, closing.
  EXPECT_EQ(seen_codes({PSN_KILLACTIVE, PSN_APPLY}),
            (std::vector<Seen>{{0, PSN_KILLACTIVE, 0}, {0, PSN_APPLY, TRUE}, {2, PSN_APPLY, TRUE}}));
}

// The result tells the caller whether anything was saved: a cancel gives 0, but after Apply has
// been used it gives 1.
struct CancelCase {
  const char* name;
  bool apply_first;
  INT_PTR result;
};

TEST_F(SheetTest, CancelResetsEveryMadePage) {
  for (auto c : {CancelCase{"cancel", false, 0}, CancelCase{"apply then cancel", true, 1}}) {
    SCOPED_TRACE(c.name);
    pages().reset();
    open(2, PSH_PROPTITLE, u"Settings");
    ASSERT_TRUE(ua::select(tab(), 1));
    if (c.apply_first) {
      // Apply is disabled until a page has changed, so something is typed first. PSN_APPLY then
      // carries FALSE, as the sheet stays open, where OK sends TRUE.
      ASSERT_TRUE(ua::type(GetDlgItem(page(), kEdit), u"x"));
      ASSERT_TRUE(ua::click(button(IDC_PS_APPLYNOW)));
      EXPECT_EQ(seen_codes({PSN_APPLY}), (std::vector<Seen>{{0, PSN_APPLY, FALSE}, {1, PSN_APPLY, FALSE}}));
    }
    // Only the current page, 1, is asked whether the sheet may be cancelled. Once it agrees, both
    // made pages get PSN_RESET and none gets PSN_APPLY.
    pages().query_cancel[1] = TRUE;
    ASSERT_TRUE(ua::click(button(IDCANCEL)));
    EXPECT_TRUE(IsWindow(sheet_));
    pages().query_cancel[1] = FALSE;
    pages().take();
    ASSERT_TRUE(ua::click(button(IDCANCEL)));
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(seen_codes({PSN_QUERYCANCEL, PSN_RESET, PSN_APPLY}),
              (std::vector<Seen>{{1, PSN_QUERYCANCEL, 0}, {0, PSN_RESET, FALSE}, {1, PSN_RESET, FALSE}}));
  }
}

TEST_F(SheetTest, TheChangedStateFollowsPagesAndADialogOverAPage) {
  open(2, PSH_PROPTITLE, u"Settings");
  HWND apply = button(IDC_PS_APPLYNOW);
  EXPECT_FALSE(IsWindowEnabled(apply));
  // The edit's EN_CHANGE makes page_proc call PropSheet_Changed, which enables Apply.
  ASSERT_TRUE(ua::type(GetDlgItem(page(), kEdit), u"A4"));
  EXPECT_TRUE(IsWindowEnabled(apply));
  EXPECT_EQ(sheet_state()["changed"], true);
  PropSheet_UnChanged(sheet_, page());
  EXPECT_FALSE(IsWindowEnabled(apply));
  EXPECT_EQ(sheet_state()["changed"], false);
  // A dialog opened over the page says PSM_CHANGED without naming a page.
  ASSERT_TRUE(ua::click(GetDlgItem(page(), kMore)));
  HWND inner = ua::wait_for_window(u"Inner");
  ASSERT_NE(inner, nullptr);
  // The inner dialog is owned by a page, but being modal it disables the whole sheet.
  EXPECT_FALSE(IsWindowEnabled(sheet_));
  ASSERT_TRUE(ua::click(GetDlgItem(inner, IDOK)));
  // The dialog ends on the sheet's thread, so the test waits for it before it uses the sheet
  // again.
  ASSERT_TRUE(ua::wait_gone(inner));
  EXPECT_TRUE(IsWindowEnabled(apply));
  EXPECT_EQ(sheet_state()["changed"], true);
  ASSERT_TRUE(ua::click(apply));
  EXPECT_FALSE(IsWindowEnabled(apply));
  EXPECT_EQ(sheet_state()["changed"], false);
}

TEST_F(SheetTest, SheetMessages) {
  open(3, PSH_PROPTITLE, u"Settings");
  // The flag in wParam adds " Properties" to the new caption; without it the text is shown as
  // given.
  SendMessageW(sheet_, PSM_SETTITLEW, PSH_PROPTITLE, reinterpret_cast<LPARAM>(u"Printer"));
  EXPECT_NE(ua::wait_for_window(u"Printer Properties", 1000), nullptr);
  SendMessageW(sheet_, PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(u"Plain"));
  EXPECT_NE(ua::wait_for_window(u"Plain", 1000), nullptr);
  ASSERT_TRUE(ua::select(tab(), 1));
  pages().take();
  // Each made page is asked in turn until one answers.
  pages().siblings[1] = 42;
  // Page 0 answers 0, so page 1 is asked and its 42 ends the search. Page 2 is not made and is not
  // asked. The log keeps lParam, 6.
  EXPECT_EQ(SendMessageW(sheet_, PSM_QUERYSIBLINGS, 5, 6), 42);
  EXPECT_EQ(seen_codes({PSM_QUERYSIBLINGS}), (std::vector<Seen>{{0, PSM_QUERYSIBLINGS, 6}, {1, PSM_QUERYSIBLINGS, 6}}));
  // For changes that can no longer be undone: Cancel is disabled and OK reads "Close".
  SendMessageW(sheet_, PSM_CANCELTOCLOSE, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(button(IDCANCEL)));
  WCHAR text[16]{};
  GetWindowTextW(button(IDOK), text, 16);
  EXPECT_EQ(std::u16string(text), u"Close");
  // Goes by the template's id: 503 is the third page, index 2.
  EXPECT_EQ(SendMessageW(sheet_, PSM_IDTOINDEX, 0, kFirstPage + 2), 2);
  // The handle wins over the index: 0 is passed as well, but page 2 is shown.
  EXPECT_TRUE(PropSheet_SetCurSel(sheet_, handles_[2], 0));
  EXPECT_EQ(current(), 2);
  PropSheet_PressButton(sheet_, PSBTN_OK);
  EXPECT_EQ(finish(), 1);
}

TEST_F(SheetTest, AModelessSheetStaysUntilItsProgramDestroysIt) {
  for (int i = 0; i < 2; ++i) handles_[i] = make_page(i);
  PROPSHEETHEADERW h{};
  // The shorter first version of the header is accepted too.
  h.dwSize = PROPSHEETHEADERW_V1_SIZE;
  h.dwFlags = PSH_MODELESS | PSH_NOAPPLYNOW;
  h.pszCaption = u"Loose";
  h.nPages = 2;
  h.phpage = handles_;
  // With PSH_MODELESS the call returns at once with the window's handle, so no runner thread is
  // needed here.
  auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_TRUE(IsWindowVisible(sheet));
  EXPECT_EQ(GetDlgItem(sheet, IDC_PS_APPLYNOW), nullptr);
  EXPECT_NE(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
  SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  // After OK there is no current page, though the window still exists. This is the sign for a
  // program's message loop to destroy the sheet; PSM_GETRESULT then gives what a modal call would
  // have returned.
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
  EXPECT_EQ(SendMessageW(sheet, PSM_GETRESULT, 0, 0), 1);
  EXPECT_TRUE(DestroyWindow(sheet));
  // The sheet destroyed the pages it was given.
  EXPECT_FALSE(DestroyPropertySheetPage(handles_[0]));
}

// ----------------------------------------------------------------- wizards

TEST_F(SheetTest, AFourPageWizardSkipsRefusesJumpsAndFinishes) {
  // Set before open(), so it holds from the first move on. -1 in answer to PSN_SETACTIVE passes
  // over the page.
  pages().set_active[1] = -1;  // the second page is skipped both ways
  open(4, PSH_WIZARD, u"Setup");
  EXPECT_EQ(current(), 0);
  EXPECT_EQ(PropSheet_GetTabControl(sheet_), nullptr);
  // Buttons set from another thread, posted as programs do.
  std::thread([this] { PropSheet_SetWizButtons(sheet_, PSWIZB_NEXT); }).join();
  auto state = [&] { return sheet_state()["wizard_buttons"]; };
  // The buttons were set by a posted message, so the state is polled for about a second at most.
  // The later changes use SendMessageW, which waits, and need no polling.
  for (int i = 0; i < 200 && state() != PSWIZB_NEXT; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(IsWindowEnabled(button(IDC_PS_BACK)));
  EXPECT_TRUE(IsWindowEnabled(button(IDC_PS_NEXT)));
  EXPECT_FALSE(IsWindowVisible(button(IDC_PS_FINISH)));

  ASSERT_TRUE(ua::click(button(IDC_PS_NEXT)));
  EXPECT_EQ(current(), 2);
  // The first entry is from opening, as nothing had emptied the log. Page 1 gets PSN_SETACTIVE,
  // declines, and page 2 follows; page 1 gets no PSN_KILLACTIVE since it was never shown.
  EXPECT_EQ(seen_codes({PSN_WIZNEXT, PSN_KILLACTIVE, PSN_SETACTIVE}),
            (std::vector<Seen>{{0, PSN_SETACTIVE, 0}, {0, PSN_WIZNEXT, 0}, {0, PSN_KILLACTIVE, 0},
                               {1, PSN_SETACTIVE, 0}, {2, PSN_SETACTIVE, 0}}));
  // A refused Next stays; the Enter key is Next.
  pages().wiz_next[2] = -1;
  std::thread([this] { SendMessageW(sheet_, PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_NEXT); }).join();
  // The key presses the default button, Next here. The page is asked and its -1 keeps it in place,
  // so the log has just one PSN_WIZNEXT.
  ASSERT_TRUE(ua::press_key(sheet_, VK_RETURN));
  EXPECT_EQ(current(), 2);
  EXPECT_EQ(seen_codes({PSN_WIZNEXT}), (std::vector<Seen>{{2, PSN_WIZNEXT, 0}}));
  // Back skips the second page again.
  ASSERT_TRUE(ua::click(button(IDC_PS_BACK)));
  EXPECT_EQ(current(), 0);
  // A page id jumps.
  pages().wiz_next[0] = kFirstPage + 3;
  ASSERT_TRUE(ua::click(button(IDC_PS_NEXT)));
  // The answer was 501 + 3 = 504, the template id of page 3, so pages 1 and 2 are passed over.
  EXPECT_EQ(current(), 3);
  std::thread([this] { SendMessageW(sheet_, PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH); }).join();
  // Finish takes the place of Next unless the wizard has PSH_WIZARDHASFINISH.
  EXPECT_FALSE(IsWindowVisible(button(IDC_PS_NEXT)));
  EXPECT_TRUE(IsWindowEnabled(button(IDC_PS_FINISH)));
  // Finish refused, then taken.
  pages().wiz_finish[3] = TRUE;
  ASSERT_TRUE(ua::click(button(IDC_PS_FINISH)));
  EXPECT_TRUE(IsWindow(sheet_));
  pages().wiz_finish[3] = FALSE;
  pages().take();
  ASSERT_TRUE(ua::click(button(IDC_PS_FINISH)));
  EXPECT_EQ(finish(), 1);
  // Finishing asks only the last page; unlike OK on a sheet, it sends no PSN_APPLY to the others.
  EXPECT_EQ(seen_codes({PSN_WIZFINISH, PSN_APPLY, PSN_RESET}), (std::vector<Seen>{{3, PSN_WIZFINISH, 0}}));
}

TEST_F(SheetTest, AWizardsCancelAsksTheCurrentPage) {
  // With PSH_WIZARDHASFINISH, Finish is shown next to Next from the first page on.
  open(2, PSH_WIZARD | PSH_WIZARDHASFINISH, u"Setup");
  EXPECT_TRUE(IsWindowVisible(button(IDC_PS_FINISH)));
  EXPECT_TRUE(IsWindowVisible(button(IDC_PS_NEXT)));
  pages().query_cancel[0] = TRUE;
  // Escape works as Cancel and asks the page in the same way.
  ASSERT_TRUE(ua::press_key(sheet_, VK_ESCAPE));
  EXPECT_TRUE(IsWindow(sheet_));
  pages().query_cancel[0] = FALSE;
  ASSERT_TRUE(ua::click(button(IDCANCEL)));
  EXPECT_EQ(finish(), 0);
}

// ------------------------------------------------ help, header, pages, owner

TEST_F(SheetTest, HelpIsShownWhenAPageAsksAndGoesToTheCurrentPage) {
  // One page with this flag is enough for the whole sheet to get a Help button.
  page_flags_[1] = PSP_HASHELP;
  open(2, PSH_PROPTITLE, u"Settings");
  ASSERT_NE(button(IDHELP), nullptr);
  ASSERT_TRUE(ua::select(tab(), 1));
  pages().take();
  ASSERT_TRUE(ua::click(button(IDHELP)));
  // The message does the same as the click before it, so page 1, the current one, is told twice.
  SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_HELP, 0);
  EXPECT_EQ(seen_codes({PSN_HELP}), (std::vector<Seen>{{1, PSN_HELP, 0}, {1, PSN_HELP, 0}}));
  EXPECT_TRUE(IsWindow(sheet_));
  PropSheet_PressButton(sheet_, PSBTN_CANCEL);
  EXPECT_EQ(finish(), 0);
  // No page asks for it, nor the sheet: no Help button.
  page_flags_[1] = 0;
  // This sheet is left running; TearDown cancels it.
  open(2, PSH_PROPTITLE, u"Settings");
  EXPECT_EQ(button(IDHELP), nullptr);
}

TEST_F(SheetTest, AWizard97HeaderShowsEachPagesTitles) {
  constexpr int kHeaderTitle = 0x3026, kHeaderSubtitle = 0x3027;  // the sheet's header statics
  page_flags_[0] = PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
  page_flags_[1] = PSP_USEHEADERTITLE | PSP_HIDEHEADER;  // an outer page: no header
  page_flags_[2] = PSP_USEHEADERTITLE;
  open(3, PSH_WIZARD97 | PSH_HEADER, u"Setup");
  // Reads the header as a pair, title then subtitle; an item that is empty gives an empty string.
  auto texts = [&] {
    WCHAR t[64]{}, s[64]{};
    GetDlgItemTextW(sheet_, kHeaderTitle, t, 64);
    GetDlgItemTextW(sheet_, kHeaderSubtitle, s, 64);
    return std::make_pair(std::u16string(t), std::u16string(s));
  };
  EXPECT_EQ(texts(), std::make_pair(std::u16string(u"Title 0"), std::u16string(u"Subtitle 0")));
  SendMessageW(sheet_, PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT | PSWIZB_BACK);
  ASSERT_TRUE(ua::click(button(IDC_PS_NEXT)));
  // The page has a title, but PSP_HIDEHEADER blanks the header, so nothing of page 0 may remain.
  EXPECT_EQ(texts(), std::make_pair(std::u16string(), std::u16string()));
  ASSERT_TRUE(ua::click(button(IDC_PS_NEXT)));
  // make_page gave this page a subtitle as well, but without its flag it is not shown.
  EXPECT_EQ(texts(), std::make_pair(std::u16string(u"Title 2"), std::u16string()));
  // The page sits below the header.
  RECT pr{};
  GetWindowRect(page(), &pr);
  RECT hr{};
  GetWindowRect(GetDlgItem(sheet_, kHeaderSubtitle), &hr);
  EXPECT_GE(pr.top, hr.bottom);
  PropSheet_PressButton(sheet_, PSBTN_CANCEL);
  EXPECT_EQ(finish(), 0);
  // The old wizard has no header.
  open(2, PSH_WIZARD | PSH_HEADER, u"Setup");
  EXPECT_EQ(GetDlgItem(sheet_, kHeaderTitle), nullptr);
}

TEST_F(SheetTest, PagesAreAddedAndRemovedWhileTheSheetRuns) {
  open(2, PSH_PROPTITLE, u"Settings");
  // Not one of handles_: once it is added, the sheet owns it and destroys it with the page.
  HPROPSHEETPAGE extra = make_page(2);
  EXPECT_TRUE(PropSheet_AddPage(sheet_, extra));
  EXPECT_EQ(SendMessageW(tab(), TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(sheet_state()["pages"], 3);
  ASSERT_TRUE(ua::select(tab(), 2));
  EXPECT_EQ(current(), 2);
  HWND made = page();
  ASSERT_NE(made, nullptr);
  // The current page removed: the one before it is shown; its window goes with it.
  pages().take();
  PropSheet_RemovePage(sheet_, 2, nullptr);
  EXPECT_FALSE(IsWindow(made));
  EXPECT_EQ(SendMessageW(tab(), TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(SendMessageW(tab(), TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(seen_codes({PSN_SETACTIVE}), (std::vector<Seen>{{1, PSN_SETACTIVE, 0}}));
  // By handle; the removed page's handle is gone.
  PropSheet_RemovePage(sheet_, 0, handles_[0]);
  EXPECT_EQ(SendMessageW(tab(), TCM_GETITEMCOUNT, 0, 0), 1);
  // Page 1 is now the only page and has moved to index 0, so an index kept from before a removal
  // is no longer valid.
  EXPECT_EQ(current(), 0);
  // Removing the page destroyed it, so its handle can be neither destroyed again nor added again.
  EXPECT_FALSE(DestroyPropertySheetPage(handles_[0]));
  EXPECT_FALSE(PropSheet_AddPage(sheet_, handles_[0]));
  // Out of range: nothing happens.
  PropSheet_RemovePage(sheet_, 5, nullptr);
  EXPECT_EQ(sheet_state()["pages"], 1);
  PropSheet_PressButton(sheet_, PSBTN_OK);
  EXPECT_EQ(finish(), 1);
}

TEST_F(SheetTest, PStartPageNamesTheFirstPageShown) {
  struct Case {
    const char16_t* name;
    int shown;
  } cases[] = {{u"Colour", 2}, {u"Paper", 1}, {u"Nowhere", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(zrt::to_utf8(c.name));
    pages().reset();
    start_name_ = c.name;
    open(3, PSH_PROPTITLE | PSH_USEPSTARTPAGE, u"Settings");
    EXPECT_EQ(current(), c.shown);
    EXPECT_EQ(SendMessageW(tab(), TCM_GETCURSEL, 0, 0), c.shown);
    PropSheet_PressButton(sheet_, PSBTN_CANCEL);
    EXPECT_EQ(finish(), 0);
  }
}

TEST_F(SheetTest, AModalSheetWhoseOwnerRunsOnAnotherThread) {
  // The owner is an application's window whose thread runs its own message loop;
  // the sheet runs on a thread of its own, and the user drives it from a third.
  std::atomic<HWND> owner{nullptr};
  std::atomic<DWORD> app_thread{0};
  std::thread app([&] {
    app_thread = GetCurrentThreadId();
    // Made on the thread that will run its loop, as a window's messages go to the thread that made
    // it.
    owner = CreateWindowExW(0, u"#32770", u"Application", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200,
                            nullptr, nullptr, nullptr, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(owner);
  });
  ASSERT_NE(ua::wait_for_window(u"Application"), nullptr);
  parent_ = owner;
  open(2, PSH_PROPTITLE, u"Settings");
  // The owner belongs to another thread, and disabling it must work across threads all the same.
  EXPECT_EQ(GetWindow(sheet_, GW_OWNER), owner.load());
  EXPECT_NE(GetWindowThreadProcessId(sheet_, nullptr), app_thread.load());
  EXPECT_FALSE(IsWindowEnabled(owner)) << "the sheet's owner is disabled while it runs";
  EXPECT_EQ(ua::top_window(), sheet_);
  EXPECT_FALSE(ua::click(owner)) << "the user cannot reach the owner";
  ASSERT_TRUE(ua::type(GetDlgItem(page(), kEdit), u"A5"));
  EXPECT_TRUE(IsWindowEnabled(button(IDC_PS_APPLYNOW)));
  ASSERT_TRUE(ua::click(button(IDOK)));
  EXPECT_EQ(finish(), 1);
  // The owner is enabled again by the time PropertySheetW returns, so the application can be used
  // at once.
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The quit ends the application's loop, and that thread then destroys its own window before the
  // join returns.
  PostThreadMessageW(app_thread, WM_QUIT, 0, 0);
  app.join();
  EXPECT_FALSE(IsWindow(owner));
}

// ------------------------------------------------------------- tab control

class TabTest : public zrt::testing::TempRootTest {};

TEST_F(TabTest, TabMessages) {
  HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), -1);
  // B goes in first, A before it, and C at 5, past the end, which puts it last: the order is A, B,
  // C.
  for (auto [at, text] : {std::pair{0, u"B"}, std::pair{0, u"A"}, std::pair{5, u"C"}}) {
    std::u16string t = text;
    TCITEMW it{TCIF_TEXT | TCIF_PARAM, 0, 0, t.data(), 0, -1, 10};
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
  // The first tab inserted was current; it stays current as tabs go in before it.
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
  // Room for one character and the end mark. The question marks show that both places were
  // written.
  WCHAR buf[2]{u'?', u'?'};
  TCITEMW get{TCIF_TEXT | TCIF_PARAM, 0, 0, buf, 2, 0, 0};
  ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(buf[0], u'C');
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(get.lParam, 10);
  // Returns the tab that was current before, 1. An index past the end gives -1 and changes
  // nothing, so tab 2 stays current.
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 2, 0), 1);
  EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 3, 0), -1);
  EXPECT_TRUE(SendMessageW(tabs, TCM_DELETEITEM, 0, 0));
  // Tab 2 was current and a tab before it was deleted, so the same tab is now number 1.
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(SendMessageW(tabs, TCM_DELETEITEM, 7, 0));
  RECT r{0, 0, 300, 200};
  // FALSE turns the control's rectangle into the area below the tabs, and TRUE turns it back, so
  // the round trip must give the first rectangle again.
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  RECT back = r;
  SendMessageW(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
  EXPECT_GT(r.top, 0);
  EXPECT_EQ(back.top, 0);
  EXPECT_EQ(back.right, 300);
  DestroyWindow(tabs);
}

}  // namespace
