/*
 * Checks the basic rules of windows: class registration, the messages of creation and destruction,
 * window fields, searches and properties. Windows come from the fixture's make() or from classes
 * that a test registers itself, and results are compared with return values and last-error codes.
 * Window procedures pass messages to logging_proc, and the order tests read them back through
 * log().of() and compare whole sequences. A test that registers its own class removes it again,
 * since class names must be unique and a class can't go while it has windows.
 */
#include <future>
#include <string>
#include <thread>

#include "ui_fixture.h"

namespace {

using namespace uitest;

class WindowsTest : public UiTest {};

TEST_F(WindowsTest, ClassesAreUniqueByNameAndStayWhileTheyHaveWindows) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = logging_proc;
  // The fixture has already registered this name in another case, so the call must fail.
  wc.lpszClassName = u"zrttestwindow";  // names compare without case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXW ex{};
  // A size that doesn't match the structure is refused before anything is registered, so the name
  // is still free for the second attempt.
  ex.cbSize = sizeof ex - 8;
  ex.lpfnWndProc = logging_proc;
  ex.lpszClassName = u"Other";
  EXPECT_EQ(RegisterClassExW(&ex), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ex.cbSize = sizeof ex;
  ATOM other = RegisterClassExW(&ex);
  EXPECT_NE(other, 0);
  EXPECT_NE(other, atom_);

  // By atom as well as by name.
  HWND w = CreateWindowW(MAKEINTRESOURCEW(atom_), u"by atom", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // The window just made keeps the class in use; the refusal leaves the class registered.
  EXPECT_FALSE(UnregisterClassW(kClass, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(w);

  // Removal also ignores case. The second call fails because the first one took the class away,
  // and creation by that name then fails too.
  EXPECT_TRUE(UnregisterClassW(u"other", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"Other", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(CreateWindowW(u"Other", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// Checks the creation data from inside WM_CREATE, then hands the message on so that it is logged
// and handled as usual.
LRESULT CALLBACK checking_create(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    // Points at the test's local variable, which is still alive because CreateWindowExW returns
    // only after this message.
    EXPECT_EQ(*static_cast<int*>(cs->lpCreateParams), 5);
    EXPECT_EQ(std::u16string(cs->lpszName), u"Caption");
    EXPECT_EQ(cs->cx, 30);
    EXPECT_EQ(cs->cy, 40);
    EXPECT_EQ(cs->style, static_cast<LONG>(WS_POPUP));
    // The default handling of WM_NCCREATE has set the text.
    WCHAR buf[16];
    // The returned length leaves out the terminating null.
    EXPECT_EQ(GetWindowTextW(h, buf, 16), 7);
  }
  return logging_proc(h, m, w, l);
}

TEST_F(WindowsTest, CreationSendsNcCreateThenCreateWithTheCreateStruct) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = checking_create;
  wc.lpszClassName = u"Checking";
  ASSERT_NE(RegisterClassW(&wc), 0);
  int param = 5;
  HWND h = CreateWindowExW(0, u"Checking", u"Caption", WS_POPUP, 1, 2, 30, 40, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(h, nullptr);
  // The filter keeps the order of arrival, so the indexes show which message came first.
  auto created = log().of({WM_NCCREATE, WM_CREATE});
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].message, WM_NCCREATE);
  EXPECT_EQ(created[1].message, WM_CREATE);

  // Five characters include the terminating null, so the text is cut to four.
  WCHAR buf[5];
  EXPECT_EQ(GetWindowTextW(h, buf, 5), 4);
  EXPECT_EQ(std::u16string(buf), u"Capt");
  EXPECT_TRUE(SetWindowTextW(h, u"New"));
  EXPECT_EQ(GetWindowTextLengthW(h), 3);
  DestroyWindow(h);
  UnregisterClassW(u"Checking", nullptr);
}

// Logs first and refuses afterwards, so the refused message itself appears in the log. Returning
// -1 from WM_CREATE makes the system destroy the window.
LRESULT CALLBACK refuse_create(HWND h, UINT m, WPARAM w, LPARAM l) {
  logging_proc(h, m, w, l);
  return m == WM_CREATE ? -1 : DefWindowProcW(h, m, w, l);
}
// Refuses one step earlier. WM_CREATE was never sent, so no WM_DESTROY follows either; only
// WM_NCDESTROY does.
LRESULT CALLBACK refuse_nccreate(HWND h, UINT m, WPARAM w, LPARAM l) {
  logging_proc(h, m, w, l);
  return m == WM_NCCREATE ? FALSE : DefWindowProcW(h, m, w, l);
}

TEST_F(WindowsTest, RefusedCreationLeavesNoWindow) {
  struct Case {
    WNDPROC proc;
    std::vector<UINT> messages;
  } cases[] = {
      {refuse_create, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
      {refuse_nccreate, {WM_NCCREATE, WM_NCDESTROY}},
  };
  for (auto& c : cases) {
    // Each case compares every logged message, so entries from the case before must go first.
    log().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = u"Refusing";
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(CreateWindowW(u"Refusing", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    std::vector<UINT> got;
    for (auto& s : log().of()) got.push_back(s.message);
    EXPECT_EQ(got, c.messages);
    EXPECT_EQ(FindWindowW(u"Refusing", nullptr), nullptr);
    EXPECT_TRUE(UnregisterClassW(u"Refusing", nullptr));  // no window is left of it
  }
}

TEST_F(WindowsTest, DestroyGoesDownTheTreeAndTakesOwnedWindowsFirst) {
  HWND parent = make(u"parent");
  HWND child = make(u"child", parent, WS_CHILD, 10);
  HWND grandchild = make(u"grandchild", child, WS_CHILD, 11);
  // With WS_POPUP the given window becomes the owner, not the parent, so popup is no child of it
  // but still dies with it.
  HWND popup = make(u"popup", parent, WS_POPUP);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetParent(popup), parent);  // the owner
  EXPECT_TRUE(IsChild(parent, grandchild));
  EXPECT_FALSE(IsChild(parent, popup));
  log().clear();

  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> got;
  // WM_DESTROY goes from the parent down, so a window still has its children when it gets it.
  // WM_NCDESTROY comes back from the bottom up, when the children are gone. The owned popup gets
  // both before the parent gets either.
  for (auto& s : log().of({WM_DESTROY, WM_NCDESTROY})) got.emplace_back(s.hwnd, s.message);
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{popup, WM_DESTROY},
                                                     {popup, WM_NCDESTROY},
                                                     {parent, WM_DESTROY},
                                                     {child, WM_DESTROY},
                                                     {grandchild, WM_DESTROY},
                                                     {grandchild, WM_NCDESTROY},
                                                     {child, WM_NCDESTROY},
                                                     {parent, WM_NCDESTROY}}));
  for (HWND h : {parent, child, grandchild, popup}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, OnlyTheOwningThreadDestroysAWindow) {
  HWND h = make();
  // Both start at values the checks below reject, so they pass only if the thread really set them.
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread([&] {
    ok = DestroyWindow(h);
    // The last error is kept per thread, so it must be read on the thread that made the call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(h));
}

// Answers one message itself and passes the others to the procedure it replaced, as a subclass
// does.
LRESULT CALLBACK subclass_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 9) return 99;
  return CallWindowProcW(logging_proc, h, m, w, l);
}

TEST_F(WindowsTest, WindowFieldsReadAndWrite) {
  HWND parent = make(u"p");
  HWND h = make(u"c", parent, WS_CHILD | WS_VISIBLE, 42);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_ID), 42);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(parent));

  // Indexes 0 and 8 are byte offsets into the window's extra bytes, each holding an 8-byte value.
  // The user data value needs more than 32 bits, so storing it in a shorter field would fail the
  // check.
  struct Case {
    int index;
    LONG_PTR value;
  } cases[] = {{GWLP_USERDATA, 0x1234567890}, {GWLP_ID, 7}, {GWL_EXSTYLE, 0x200}, {0, -5}, {8, 77}};
  for (auto& c : cases) {
    LONG_PTR before = GetWindowLongPtrW(h, c.index);
    EXPECT_EQ(SetWindowLongPtrW(h, c.index, c.value), before) << c.index;
    EXPECT_EQ(GetWindowLongPtrW(h, c.index), c.value) << c.index;
  }
  // Extra bytes end at the class's cbWndExtra (16).
  for (int bad : {9, 16, -100}) {
    // Zero is also a valid former value, so only the error code tells failure; clearing it first
    // rules out a stale one. Offset 9 fails because its 8 bytes would end at 17, beyond the 16
    // there are.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(h, bad, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << bad;
  }

  // The former procedure comes back, as a subclass needs it to pass messages on.
  auto old = SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(logging_proc));
  EXPECT_EQ(SendMessageW(h, WM_USER + 9, 0, 0), 99);

  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(0x4321), GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, MessageOnlyWindowsAreFoundOnlyUnderHwndMessage) {
  HWND top = make(u"Status Monitor");
  HWND hidden = make(u"Check Device Remove", HWND_MESSAGE);
  HWND second = make(u"Check Device Remove", HWND_MESSAGE);
  // HWND_MESSAGE is not reported as a parent.
  EXPECT_EQ(GetParent(hidden), nullptr);

  // The second argument is the window to search after, so passing each hit back in walks the
  // matches: hidden, then second, then none.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClass, u"check device remove"), hidden);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, hidden, kClass, u"Check Device Remove"), second);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, second, kClass, nullptr), nullptr);
  // A plain search covers top-level windows only. All three windows share kClass, yet the next
  // search by class finds top alone.
  EXPECT_EQ(FindWindowW(nullptr, u"Check Device Remove"), nullptr);
  EXPECT_EQ(FindWindowW(kClass, nullptr), top);
  EXPECT_EQ(FindWindowW(MAKEINTRESOURCEW(atom_), u"STATUS monitor"), top);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"NoSuchClass", nullptr), nullptr);
  EXPECT_EQ(FindWindowA("ZrtTestWindow", nullptr), top);
  EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, nullptr, "Check Device Remove"), hidden);

  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hidden, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
}

TEST_F(WindowsTest, ChildrenAreFoundInCreationOrder) {
  HWND parent = make(u"dialog");
  HWND a = make(u"OK", parent, WS_CHILD, 1);
  HWND b = make(u"Cancel", parent, WS_CHILD, 2);
  // A top-level window, which the searches under parent must not return.
  make(u"other", nullptr);
  EXPECT_EQ(FindWindowExW(parent, nullptr, nullptr, nullptr), a);
  EXPECT_EQ(FindWindowExW(parent, a, nullptr, nullptr), b);
  EXPECT_EQ(FindWindowExW(parent, nullptr, nullptr, u"cancel"), b);
  EXPECT_EQ(FindWindowExW(parent, b, nullptr, nullptr), nullptr);
}

TEST_F(WindowsTest, PropertiesBelongToTheirWindow) {
  HWND a = make(u"a"), b = make(u"b");
  int x = 0, y = 0;
  EXPECT_TRUE(SetPropW(a, u"Ctx", &x));
  // Names compare without case, so this replaces the pointer to x with the one to y.
  EXPECT_TRUE(SetPropW(a, u"ctx", &y));  // the same property
  EXPECT_EQ(GetPropW(a, u"CTX"), &y);
  EXPECT_EQ(GetPropW(b, u"Ctx"), nullptr);
  // Removing a property hands back the stored pointer; the data behind it stays the caller's.
  EXPECT_EQ(RemovePropW(a, u"Ctx"), &y);
  EXPECT_EQ(GetPropW(a, u"Ctx"), nullptr);
}

}  // namespace
