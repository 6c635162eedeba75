// What every window does by default beyond its text, the change hook, calls run
// on a window's own thread, and the classes the window system brings.
#include <algorithm>
#include <set>

#include "commctrl_internal.h"
#include "controls.h"
#include "ui_state.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/wingdi.h"
#include "zrt/ui_automation.h"

namespace zrt::ui {
namespace {

// Keeps the change listeners, runs functions on a window's own thread, answers messages a window
// leaves unhandled and registers the built-in classes. A cross-thread call travels as a pointer in
// the wparam of kRunMessage: make_call records it in live_calls, and whoever erases it from there
// owns it and deletes it. Listeners and calls each have their own mutex, apart from the window
// state's lock. Message handlers copy what they need under the state lock and release it before
// they paint, send messages or report a change.
std::mutex listeners_lock;
std::vector<std::pair<int, ChangeListener>> listeners;
int next_listener = 1;

struct Call {
  std::function<void()> fn;
};
// Only calls made here run: a posted kRunMessage of someone else is dropped.
std::mutex calls_lock;
std::set<std::shared_ptr<Call>*> live_calls;

HBRUSH class_brush(HBRUSH b) {
  auto v = reinterpret_cast<uintptr_t>(b);
  // Values 1 to 31 are colour indexes plus one, not handles: 6 gives index 5, COLOR_WINDOW. Zero
  // stays null and means no background.
  if (v > 0 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));  // (HBRUSH)(COLOR_x + 1)
  return b;
}

LRESULT send_help(HWND hwnd) {
  HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(hwnd), hwnd, GetWindowContextHelpId(hwnd), {0, 0}};
  GetCursorPos(&hi.MousePos);
  return SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
}

}  // namespace

// Listeners run on the calling thread with listeners_lock held. The mutex is not recursive, so a
// listener must not subscribe, unsubscribe or call changed itself.
void changed(HWND hwnd, const char* what) {
  std::lock_guard g(listeners_lock);
  for (auto& [id, fn] : listeners) fn(hwnd, what);
}

int subscribe_changes(ChangeListener listener) {
  std::lock_guard g(listeners_lock);
  listeners.emplace_back(next_listener, std::move(listener));
  // The guard is still held while the id is read and advanced, so two threads cannot get the same
  // one. Ids start at 1.
  return next_listener++;
}

void unsubscribe_changes(int id) {
  std::lock_guard g(listeners_lock);
  std::erase_if(listeners, [&](const auto& l) { return l.first == id; });
}

// Wraps the function in a heap-allocated holder whose address serves both as message parameter and
// as key in live_calls. The caller must hand it to run_call or drop_call, or erase and delete it
// as run_on_window_thread does on failure.
void* make_call(std::function<void()> fn) {
  auto* holder = new std::shared_ptr<Call>(std::make_shared<Call>(Call{std::move(fn)}));
  std::lock_guard g(calls_lock);
  live_calls.insert(holder);
  return holder;
}

bool run_call(WPARAM wparam) {
  auto* holder = reinterpret_cast<std::shared_ptr<Call>*>(wparam);
  {
    std::lock_guard g(calls_lock);
    // The pointer is looked up before it is dereferenced, so an unknown or already claimed value
    // just returns false. Erasing under the lock lets one thread alone claim the call.
    if (!live_calls.erase(holder)) return false;
  }
  // The copy keeps the call alive after the holder is gone. The function runs without calls_lock,
  // so it may make further calls itself.
  std::shared_ptr<Call> call = *holder;
  delete holder;
  call->fn();
  return true;
}

// Discards a call without running it; one that run_call has already claimed is left alone.
void drop_call(WPARAM wparam) {
  auto* holder = reinterpret_cast<std::shared_ptr<Call>*>(wparam);
  std::lock_guard g(calls_lock);
  if (live_calls.erase(holder)) delete holder;
}

// Runs fn on the thread that owns the window and waits for it. False means the window is unknown
// or completion was not seen; after a timeout fn may already have started and may still finish
// later.
bool run_on_window_thread(HWND hwnd, const std::function<void()>& fn) {
  auto w = find_window(hwnd);
  if (!w) return false;
  // On the owning thread fn runs directly, with no message and no timeout.
  if (w->thread_id == GetCurrentThreadId()) {
    fn();
    return true;
  }
  // Shared with the lambda because a call that began before the timeout may set the flag after
  // this function has returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  void* call = make_call([fn, done] {
    fn();
    *done = true;
  });
  DWORD_PTR result = 0;
  // Bounded: a thread that does not look at its queue is not waited for forever.
  if (!SendMessageTimeoutW(hwnd, kRunMessage, reinterpret_cast<WPARAM>(call), 0, SMTO_NORMAL, kRunTimeoutMs,
                           &result)) {
    std::lock_guard g(calls_lock);
    auto* holder = static_cast<std::shared_ptr<Call>*>(call);
    if (live_calls.erase(holder)) delete holder;  // never started
    return false;
  }
  // The message can be answered without the call having run, so the flag decides, not the send's
  // success.
  return *done;
}

LRESULT default_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but the pair validates the update region; without it WM_PAINT would keep
      // coming back.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard g(state().lock);
        auto w = window_locked(hwnd);
        if (!w) return 0;
        brush = class_brush(w->cls->background);
      }
      // Zero tells the sender that the background was not erased.
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
      return 1;
    }
    case WM_SETFONT: {
      {
        std::lock_guard g(state().lock);
        auto w = window_locked(hwnd);
        if (!w) return 0;
        w->font = reinterpret_cast<HFONT>(wparam);
      }
      // Reported after the state lock's scope has ended, so listeners do not run under it.
      changed(hwnd, "font");
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard g(state().lock);
      auto w = window_locked(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      HICON old;
      {
        std::lock_guard g(state().lock);
        auto w = window_locked(hwnd);
        if (!w) return 0;
        // Slot 1 holds the big icon and slot 0 any other size asked for. WM_GETICON falls back to
        // the other slot when its own is empty, while WM_SETICON returns the handle it replaced.
        auto& slot = w->icons[wparam == ICON_BIG ? 1 : 0];
        old = slot;
        if (message == WM_GETICON) return reinterpret_cast<LRESULT>(slot ? slot : w->icons[wparam == ICON_BIG ? 0 : 1]);
        slot = reinterpret_cast<HICON>(lparam);
      }
      changed(hwnd, "icon");
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      // A child passes them up to its parent.
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(hwnd)) return SendMessageW(parent, message, wparam, lparam);
      return 0;
    case WM_RBUTTONUP: {
      // Coordinates are signed 16-bit values: a low word of 0xFFFB is -5, not 65531. They are
      // turned into screen coordinates, which WM_CONTEXTMENU carries.
      POINT p{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      ClientToScreen(hwnd, &p);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_F1) send_help(hwnd);
      // The position -1, -1 marks a menu asked for by keyboard rather than by mouse.
      if (wparam == VK_APPS) SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SETCURSOR: {
      // The parent is asked first and can settle the cursor for its children by returning nonzero;
      // otherwise the window's class cursor applies, over the client area.
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(hwnd))
          if (SendMessageW(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
      HCURSOR cursor;
      {
        std::lock_guard g(state().lock);
        auto w = window_locked(hwnd);
        cursor = w ? w->cls->cursor : nullptr;
      }
      if (LOWORD(lparam) == HTCLIENT && cursor) {
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // Edits and list boxes get the window colour, the others the button face. Text background
      // and returned brush use the same colour, so text blends into the filled area.
      bool white = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_SYSCOMMAND:
      // The low four bits are reserved for the system and must be masked off: 0xF061 becomes
      // 0xF060, SC_CLOSE.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
      }
      return 0;
    default: return 0;
  }
}

// Safe to call repeatedly and from several threads, as call_once lets the registration run a
// single time.
void register_system_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct Entry {
      const char16_t* name;
      WNDPROC proc;
      int extra;
      UINT style;
      HBRUSH brush;
    };
    // Null brushes make the default WM_ERASEBKGND return 0 for these classes, so their procedures
    // fill their own background. The dialog class reserves DLGWINDOWEXTRA bytes, which DefDlgProcW
    // needs in each window.
    const Entry classes[] = {
        {u"Button", button_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"Edit", edit_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"Static", static_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"ListBox", listbox_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"ComboBox", combobox_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"ComboLBox", listbox_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"ScrollBar", scrollbar_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"SysTabControl32", tabctrl_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"msctls_trackbar32", trackbar_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"msctls_updown32", updown_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"msctls_progress32", progress_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"SysIPAddress32", ipaddress_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"SysListView32", listview_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"ComboBoxEx32", comboex_proc, 0, CS_DBLCLKS | CS_GLOBALCLASS, nullptr},
        {u"#32770", DefDlgProcW, DLGWINDOWEXTRA, CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS, nullptr},
    };
    for (auto& e : classes) {
      WNDCLASSW wc{};
      wc.style = e.style;
      wc.lpfnWndProc = e.proc;
      wc.cbWndExtra = e.extra;
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = e.brush;
      wc.lpszClassName = e.name;
      RegisterClassW(&wc);
    }
  });
}

}  // namespace zrt::ui
