// Message maps with inheritance and windows over the window system.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui.h"

namespace {

// Checks how messages reach the handlers of CWnd classes and how window handles and objects are
// tied together. The test windows write a line to their calls list for each handler that runs, and
// the tests send or post messages and compare that list and the message results. One pair of
// classes shows how a derived message map falls back to its base, and a third class covers further
// kinds of map entry. The remaining tests cover the message queue, an exception leaving a handler,
// and attaching or subclassing a window that the library did not create.
constexpr UINT kListChanged = static_cast<UINT>(0u - 101u);
constexpr UINT kPrivate = WM_USER + 1;
// The number is handed out at run time, so it cannot be a constant, and its map entry uses
// ON_REGISTERED_MESSAGE rather than ON_MESSAGE.
const UINT kRegistered = RegisterWindowMessageW(u"ZRT_MFC_TEST_MESSAGE");

// The header a WM_NOTIFY record begins with.
struct Header {
  // Order and types match NMHDR, which lets OnListChanged read the record through this type.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// Base class of the routing tests. Its handlers add to calls, which CDerivedWnd inherits, so one
// list shows which class handled a message and in what order.
class CBaseWnd : public CWnd {
 public:
  std::vector<std::string> calls;

 protected:
  afx_msg void OnOk() { calls.push_back("base ok"); }
  afx_msg void OnApply() { calls.push_back("base apply"); }
  afx_msg void OnEditChange() { calls.push_back("base change"); }
  afx_msg LRESULT OnPrivate(WPARAM w, LPARAM) {
    calls.push_back("base private");
    // Adding wparam shows that the argument arrives and the result returns: 5 gives 105. It also
    // differs from the 1 that plain_proc answers.
    return 100 + static_cast<LRESULT>(w);
  }
  afx_msg void OnTimer(UINT_PTR id) {
    calls.push_back("timer " + std::to_string(id));
    // A timer repeats until it is killed, so without this line more entries could follow the
    // first.
    KillTimer(id);
  }
  // The value stored through result becomes what SendMessage returns, here 5.
  afx_msg void OnListChanged(NMHDR* header, LRESULT* result) {
    calls.push_back("notify " + std::to_string(reinterpret_cast<Header*>(header)->idFrom));
    *result = 5;
  }
  afx_msg void OnFail() { AfxThrowFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, u"C:\\card.ini"); }
  DECLARE_MESSAGE_MAP()
};

// CWnd is named as the class whose map is searched next. The control entries match on both id and
// notification code, so a double click on 1001 does not reach OnApply.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_BN_CLICKED(IDOK, &CBaseWnd::OnOk)
ON_BN_CLICKED(1001, &CBaseWnd::OnApply)
ON_EN_CHANGE(1002, &CBaseWnd::OnEditChange)
ON_COMMAND(1004, &CBaseWnd::OnFail)
ON_MESSAGE(kPrivate, &CBaseWnd::OnPrivate)
ON_WM_TIMER()
ON_NOTIFY(kListChanged, 1003, &CBaseWnd::OnListChanged)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
 public:
  // While false, OnClose only records the message, and the window outlives WM_CLOSE. The routing
  // test needs this to go on using the window after its table.
  bool allow_close = false;

 protected:
  // The base handler is not virtual. This one wins because the derived map has its own IDOK entry
  // and is searched first.
  afx_msg void OnOk() { calls.push_back("derived ok"); }
  afx_msg LRESULT OnRegistered(WPARAM, LPARAM l) {
    calls.push_back("registered");
    return l * 2;
  }
  afx_msg void OnClose() {
    calls.push_back("close");
    if (allow_close) CWnd::OnClose();  // the default destroys the window
  }
  afx_msg void OnDestroy() {
    calls.push_back("destroy");
    CWnd::OnDestroy();
  }
  afx_msg BOOL OnDeviceChange(UINT event, DWORD_PTR) {
    calls.push_back("device " + std::to_string(event));
    return TRUE;
  }
  // Runs last, after the window has been destroyed, so gone must follow destroy in the list.
  void PostNcDestroy() override { calls.push_back("gone"); }
  DECLARE_MESSAGE_MAP()
};

// Messages without an entry here, such as a click on 1001 or kPrivate, are looked up in the map of
// CBaseWnd.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
ON_BN_CLICKED(IDOK, &CDerivedWnd::OnOk)
ON_REGISTERED_MESSAGE(kRegistered, &CDerivedWnd::OnRegistered)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_DEVICECHANGE()
END_MESSAGE_MAP()

class WindowTest : public zrt::testing::TempRootTest {};

TEST_F(WindowTest, DerivedMapOverridesAndFallsBackToItsBase) {
  CDerivedWnd derived;
  CBaseWnd base;
  ASSERT_TRUE(derived.CreateEx(0, nullptr, u"derived", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr));
  ASSERT_TRUE(base.CreateEx(0, nullptr, u"base", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr));
  // An invented handle is enough, because OnListChanged reads only idFrom from the header.
  HWND control = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  Header header{control, 1003, kListChanged};
  // The result is compared for the derived window only. A WM_COMMAND gives 1 when a handler was
  // found and 0 when none was. Empty base_calls beside filled derived_calls mark messages that
  // only the derived map handles. The registered message returns 21 * 2 = 42, and the event 0x8000
  // is logged as 32768.
  struct Case {
    const char* what;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT derived_result;
    std::vector<std::string> derived_calls;
    std::vector<std::string> base_calls;
  } cases[] = {
      {"button overridden", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, 1, {"derived ok"}, {"base ok"}},
      {"button of the base", WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0, 1, {"base apply"}, {"base apply"}},
      {"other code of the button", WM_COMMAND, MAKEWPARAM(1001, BN_DOUBLECLICKED), 0, 0, {}, {}},
      {"edit change", WM_COMMAND, MAKEWPARAM(1002, EN_CHANGE), 0, 1, {"base change"}, {"base change"}},
      {"edit change of another id", WM_COMMAND, MAKEWPARAM(1009, EN_CHANGE), 0, 0, {}, {}},
      {"private message", kPrivate, 5, 0, 105, {"base private"}, {"base private"}},
      {"registered message", kRegistered, 0, 21, 42, {"registered"}, {}},
      {"notification", WM_NOTIFY, 1003, reinterpret_cast<LPARAM>(&header), 5, {"notify 1003"}, {"notify 1003"}},
      {"device change", WM_DEVICECHANGE, 0x8000, 0, TRUE, {"device 32768"}, {}},
      {"close refused", WM_CLOSE, 0, 0, 0, {"close"}, {}},
  };
  for (const auto& c : cases) {
    derived.calls.clear();
    base.calls.clear();
    EXPECT_EQ(derived.SendMessage(c.message, c.wparam, c.lparam), c.derived_result) << c.what;
    // CBaseWnd has no entry for WM_CLOSE, so the default handling would destroy its window.
    if (c.message != WM_CLOSE) base.SendMessage(c.message, c.wparam, c.lparam);
    EXPECT_EQ(derived.calls, c.derived_calls) << c.what;
    EXPECT_EQ(base.calls, c.base_calls) << c.what;
  }
  EXPECT_TRUE(IsWindow(derived.m_hWnd));

  // Messages without an entry reach the default procedure.
  derived.SetWindowText(u"new title");
  CString text(u"stale");
  derived.GetWindowText(text);
  EXPECT_EQ(text, u"new title");
  WCHAR small[4];
  // The size 4 includes the terminator, so three characters are copied and counted.
  EXPECT_EQ(derived.GetWindowText(small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"new");

  derived.calls.clear();
  derived.allow_close = true;
  // Kept apart because m_hWnd is null once the window is gone, and the handle is still needed for
  // the checks.
  HWND h = derived.m_hWnd;
  derived.SendMessage(WM_CLOSE);
  EXPECT_EQ(derived.calls, (std::vector<std::string>{"close", "destroy", "gone"}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(derived.m_hWnd, nullptr);
  // The destroyed handle must also leave the table of permanent objects, or a later lookup would
  // return this one.
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST_F(WindowTest, TimerAndPostedMessagesComeThroughTheQueue) {
  CBaseWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"timer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(wnd.SetTimer(9, 10, nullptr), 9u);
  EXPECT_TRUE(wnd.PostMessage(kPrivate, 1));
  // The deadline ends the loop if a message never arrives; the comparison after it then fails
  // instead of the test hanging.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg;
  while (wnd.calls.size() < 2 && std::chrono::steady_clock::now() < end) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The timer was set first, yet the posted message is expected first: a timer message is fetched
  // only when no posted one is waiting.
  EXPECT_EQ(wnd.calls, (std::vector<std::string>{"base private", "timer 9"}));
}

TEST_F(WindowTest, AHandlersExceptionIsShownAndTheMessageEnds) {
  CBaseWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"fails", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  // OnFail throws during this call. The exception must not come out of SendMessage; the message
  // ends with 0 and the error goes into a message box.
  EXPECT_EQ(wnd.SendMessage(WM_COMMAND, MAKEWPARAM(1004, 0)), 0);
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Access to C:\\card.ini was denied.");
  EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION);
}

// Every other entry kind, with the arguments its handler gets.
class CAllEntriesWnd : public CWnd {
 public:
  std::vector<std::string> calls;

 protected:
  void note(const std::string& s) { calls.push_back(s); }
  // Gives the address in decimal digits, so the device context 0x77 appears as 119 in the expected
  // text.
  static std::string hex(const void* p) { return std::to_string(reinterpret_cast<UINT_PTR>(p)); }
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item) { note("draw " + std::to_string(id) + " " + hex(item)); }
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item) { note("measure " + std::to_string(id) + " " + hex(item)); }
  // One entry serves the different color messages, and kind tells them apart: 6 for a static
  // control, 1 for an edit. The brush value 0x55 must come back as the message result.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    note("color " + hex(dc->m_hDC) + " " + hex(control->m_hWnd) + " " + std::to_string(kind));
    return reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(0x55));
  }
  afx_msg void OnPaint() { note("paint"); }
  afx_msg void OnSysCommand(UINT id, LPARAM l) { note("syscommand " + std::to_string(id) + " " + std::to_string(l)); }
  // bar is null when the message names no control, and is then logged as 0.
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    note("hscroll " + std::to_string(code) + " " + std::to_string(pos) + " " +
         hex(bar ? reinterpret_cast<CWnd*>(bar)->m_hWnd : nullptr));
  }
  afx_msg void OnComboChange() { note("combo change"); }
  afx_msg void OnComboOk() { note("combo ok"); }
  afx_msg void OnComboDrop() { note("combo drop"); }
  afx_msg void OnListChange() { note("list change"); }
  afx_msg void OnListFocus() { note("list focus"); }
  afx_msg void OnDouble() { note("double"); }
  afx_msg void OnEditLeft() { note("edit left"); }
  DECLARE_MESSAGE_MAP()
};

// Several entries share id 10 or 11, so the notification code in the high word of wparam has to
// pick the handler.
BEGIN_MESSAGE_MAP(CAllEntriesWnd, CWnd)
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_SYSCOMMAND()
ON_WM_HSCROLL()
ON_CBN_SELCHANGE(10, &CAllEntriesWnd::OnComboChange)
ON_CBN_SELENDOK(10, &CAllEntriesWnd::OnComboOk)
ON_CBN_DROPDOWN(10, &CAllEntriesWnd::OnComboDrop)
ON_LBN_SELCHANGE(11, &CAllEntriesWnd::OnListChange)
ON_LBN_SETFOCUS(11, &CAllEntriesWnd::OnListFocus)
ON_BN_DOUBLECLICKED(12, &CAllEntriesWnd::OnDouble)
ON_EN_KILLFOCUS(13, &CAllEntriesWnd::OnEditLeft)
END_MESSAGE_MAP()

TEST_F(WindowTest, EachEntryKindUnpacksItsArguments) {
  CAllEntriesWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"all", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr));
  CWnd bar;
  // A real window is needed here: the color and scroll messages carry its handle, and the color
  // handler uses the object found for it without a null check.
  ASSERT_TRUE(bar.Create(nullptr, u"bar", 0, RECT{0, 0, 10, 10}, &wnd, 20));
  auto bar_text = std::to_string(reinterpret_cast<UINT_PTR>(bar.m_hWnd));
  auto record = reinterpret_cast<LPARAM>(&wnd);  // any address stands for the record
  auto record_text = std::to_string(static_cast<UINT_PTR>(record));
  HDC dc = reinterpret_cast<HDC>(static_cast<UINT_PTR>(0x77));
  // The scroll code is the low word of wparam and the position the high word: MAKEWPARAM(4, 37)
  // logs 4 and 37. Drawing and measuring answer TRUE, commands 1, and the paint, system command
  // and scroll handlers 0.
  struct Case {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
    std::string call;
  } cases[] = {
      {WM_DRAWITEM, 20, record, TRUE, "draw 20 " + record_text},
      {WM_MEASUREITEM, 21, record, TRUE, "measure 21 " + record_text},
      {WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(bar.m_hWnd), 0x55,
       "color 119 " + bar_text + " 6"},
      {WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(bar.m_hWnd), 0x55,
       "color 119 " + bar_text + " 1"},
      {WM_PAINT, 0, 0, 0, "paint"},
      {WM_SYSCOMMAND, 16, 99, 0, "syscommand 16 99"},
      {WM_HSCROLL, MAKEWPARAM(4, 37), reinterpret_cast<LPARAM>(bar.m_hWnd), 0, "hscroll 4 37 " + bar_text},
      {WM_HSCROLL, MAKEWPARAM(8, 0), 0, 0, "hscroll 8 0 0"},
      {WM_COMMAND, MAKEWPARAM(10, CBN_SELCHANGE), 0, 1, "combo change"},
      {WM_COMMAND, MAKEWPARAM(10, CBN_SELENDOK), 0, 1, "combo ok"},
      {WM_COMMAND, MAKEWPARAM(10, CBN_DROPDOWN), 0, 1, "combo drop"},
      {WM_COMMAND, MAKEWPARAM(11, LBN_SELCHANGE), 0, 1, "list change"},
      {WM_COMMAND, MAKEWPARAM(11, LBN_SETFOCUS), 0, 1, "list focus"},
      {WM_COMMAND, MAKEWPARAM(12, BN_DOUBLECLICKED), 0, 1, "double"},
      {WM_COMMAND, MAKEWPARAM(13, EN_KILLFOCUS), 0, 1, "edit left"},
  };
  for (const auto& c : cases) {
    wnd.calls.clear();
    EXPECT_EQ(wnd.SendMessage(c.message, c.wparam, c.lparam), c.result) << c.call;
    // Comparing the whole list also catches a handler that runs twice or a second entry that
    // matches.
    EXPECT_EQ(wnd.calls, std::vector<std::string>{c.call});
  }
}

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Answers with a fixed 1, so the result of kPrivate tells whether this procedure or a message
  // map handled it.
  if (m == kPrivate) return 1;
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WindowTest, HandlesWrappersAndSubclassing) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = u"MfcPlainWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND raw = CreateWindowExW(0, u"MfcPlainWindow", u"raw", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(raw, nullptr);

  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
  // The number belongs to no window, so no wrapper may be made for it.
  EXPECT_EQ(CWnd::FromHandle(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xdead))), nullptr);
  CWnd* temp = CWnd::FromHandle(raw);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->GetSafeHwnd(), raw);
  EXPECT_EQ(CWnd::FromHandle(raw), temp);  // the same wrapper until the thread is idle
  // The temporary wrapper does not count as a permanent object, so this lookup stays empty.
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  CWinThread idle;
  // Idle processing drops the temporary wrappers, so temp must not be used from here on.
  idle.OnIdle(0);

  {
    CWnd attached;
    ASSERT_TRUE(attached.Attach(raw));
    EXPECT_EQ(CWnd::FromHandle(raw), &attached);
    CWnd second;
    // A handle belongs to one permanent object at a time, so the second attach is refused while
    // the first holds it.
    EXPECT_FALSE(second.Attach(raw));
    EXPECT_EQ(attached.Detach(), raw);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  }
  EXPECT_TRUE(IsWindow(raw));  // a detached object leaves the window alone

  CBaseWnd subclassed;
  // From here the message map sees the window's messages first: kPrivate with 2 gives 100 + 2 =
  // 102 instead of 1. A plain SendMessageW to the handle takes the same path.
  ASSERT_TRUE(subclassed.SubclassWindow(raw));
  EXPECT_EQ(subclassed.SendMessage(kPrivate, 2), 102);
  EXPECT_EQ(SendMessageW(raw, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0), 1);
  EXPECT_EQ(subclassed.calls, (std::vector<std::string>{"base private", "base ok"}));
  EXPECT_EQ(subclassed.UnsubclassWindow(), raw);
  EXPECT_EQ(SendMessageW(raw, kPrivate, 2, 0), 1);  // the window's own procedure again

  // A library window's child: parent, id, and its own class subclassed after creation.
  CDerivedWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
  CBaseWnd child;
  // The style passed is 0, so the WS_CHILD found below was added by Create. The class belongs to
  // plain_proc, yet kPrivate gives 101, which shows that the map is in front of it.
  ASSERT_TRUE(child.Create(u"MfcPlainWindow", u"child", 0, RECT{1, 2, 11, 12}, &parent, 77));
  EXPECT_EQ(child.GetParent(), &parent);
  EXPECT_EQ(child.GetDlgCtrlID(), 77);
  EXPECT_TRUE(child.GetStyle() & WS_CHILD);
  EXPECT_EQ(child.SendMessage(kPrivate, 1), 101);
  HWND child_handle = child.m_hWnd;
  // Destroying the parent takes the child window with it, and the child object must notice and
  // clear its own m_hWnd.
  parent.DestroyWindow();
  EXPECT_FALSE(IsWindow(child_handle));
  EXPECT_EQ(child.m_hWnd, nullptr);
  // The window goes before its class, because a class cannot be unregistered while one of its
  // windows exists.
  DestroyWindow(raw);
  UnregisterClassW(u"MfcPlainWindow", nullptr);
}

}  // namespace
