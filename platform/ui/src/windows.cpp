// Window classes, window records and their fields.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "ui_state.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace zrt::ui {

// Holds the tables of classes, windows and atoms behind one lock and runs a window's life from
// creation to removal. CreateWindowExW enters the record in the table before the procedure hears
// WM_NCCREATE and WM_CREATE, so handlers can already use their own handle. DestroyWindow sends two
// passes of messages over the tree, after which forget_window_locked cuts the links that other
// windows and the thread's queue hold. The lock is never held while a window procedure runs, so
// code looks the handle up again afterwards. Setting and reading text travels as messages that end
// in DefWindowProcW unless the window's procedure answers them itself.
State& state() {
  // Lives as long as the process: a thread's queue goes at the thread's end,
  // which may come while the process exits.
  static auto* s = new State;
  return *s;
}

// Makes the key under which classes, atoms and properties are stored, so their names match without
// regard to case. Only a to z are raised; an accented letter keeps its case and still tells two
// names apart.
std::u16string fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// Returns a shared pointer, so a record in use stays alive even after it is taken out of the
// table. A miss is silent; checked_window_locked is the variant that sets the last error.
std::shared_ptr<Window> window_locked(HWND hwnd) {
  auto& st = state();
  auto it = st.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == st.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> checked_window_locked(HWND hwnd) {
  auto w = window_locked(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// For callers that do not hold the lock yet. The pointer keeps the record alive after the return,
// but fields that can change must be read under the lock again.
std::shared_ptr<Window> find_window(HWND hwnd) {
  std::lock_guard g(state().lock);
  return checked_window_locked(hwnd);
}

std::optional<std::u16string> atom_name_locked(ATOM atom) {
  auto& names = state().atom_names;
  auto it = names.find(atom);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

namespace {

// The atoms dialog templates name the standard classes by.
const char16_t* system_class_name(LPCWSTR name) {
  if (!is_atom(name)) return nullptr;
  switch (atom_of(name)) {
    case 0x0080: return u"Button";
    case 0x0081: return u"Edit";
    case 0x0082: return u"Static";
    case 0x0083: return u"ListBox";
    case 0x0084: return u"ScrollBar";
    case 0x0085: return u"ComboBox";
    // The dialog class is named after its own atom: 0x8002 is 32770 in decimal.
    case 0x8002: return u"#32770";
    default: return nullptr;
  }
}

// The user atom table: class names and registered messages share it.
ATOM add_atom_locked(std::u16string_view name) {
  auto& st = state();
  auto key = fold(name);
  // The same name in any case gives the same atom, which is what lets separate callers agree on a
  // registered message.
  if (auto it = st.atoms.find(key); it != st.atoms.end()) return it->second;
  if (st.atom_names.size() >= 0x3FFF) return 0;
  // Numbers follow the table's size: the first name gets 0xC000 and the third 0xC002. Entries must
  // therefore never be removed, or a number would be given out twice. The limit above keeps the
  // last one at 0xFFFE, and a full table gives 0.
  ATOM atom = static_cast<ATOM>(0xC000 + st.atom_names.size());
  st.atoms.emplace(key, atom);
  // Lookup uses the folded key, while this table keeps the spelling of the first caller.
  st.atom_names.emplace(atom, std::u16string(name));
  return atom;
}

// Brings all three ways to name a class, a standard atom, a registered atom and a string, to the
// same folded key. The standard atoms are tried first because they are not in the user atom table.
std::shared_ptr<WindowClass> class_locked(LPCWSTR name) {
  auto& st = state();
  std::u16string key;
  if (auto system = system_class_name(name)) {
    key = fold(system);
  } else if (is_atom(name)) {
    auto n = atom_name_locked(atom_of(name));
    if (!n) return nullptr;
    key = fold(*n);
  } else {
    key = fold(name);
  }
  auto it = st.classes.find(key);
  return it == st.classes.end() ? nullptr : it->second;
}

ATOM register_class(const WNDCLASSEXW& wc) {
  // A class must be registered under a real string, so atoms and empty names are refused along
  // with a missing procedure. Extra bytes may be 0 to 40960 for the class and for each window.
  if (!wc.lpfnWndProc || !wc.lpszClassName || is_atom(wc.lpszClassName) || !*wc.lpszClassName ||
      wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbWndExtra > 40 * 1024 || wc.cbClsExtra > 40 * 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(state().lock);
  auto key = fold(wc.lpszClassName);
  // Checked before an atom is made, so a refused duplicate leaves the existing class and the atom
  // table untouched.
  if (state().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->atom = add_atom_locked(wc.lpszClassName);
  if (!cls->atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  cls->name = wc.lpszClassName;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->class_extra = wc.cbClsExtra;
  cls->window_extra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->background = wc.hbrBackground;
  cls->cursor = wc.hCursor;
  cls->icon = wc.hIcon;
  // A menu name given as text is copied, since the caller's buffer may not last as long as the
  // class. An atom is only a number inside the pointer and is kept as it is, so at most one of the
  // two fields is filled.
  if (wc.lpszMenuName && !is_atom(wc.lpszMenuName)) {
    cls->menu_name_text = wc.lpszMenuName;
  }
  cls->menu_name = wc.lpszMenuName && is_atom(wc.lpszMenuName) ? wc.lpszMenuName : nullptr;
  state().classes.emplace(key, cls);
  return cls->atom;
}

// A null filter matches any window. The title must match as a whole, though not in case; a part of
// it is not enough.
bool matches(const Window& w, LPCWSTR cls, LPCWSTR name) {
  if (cls) {
    if (is_atom(cls) ? w.cls->atom != atom_of(cls) : !zrt::paths::equal_nocase(w.cls->name, cls)) return false;
  }
  return !name || zrt::paths::equal_nocase(w.text, name);
}

// Pre-order WM_DESTROY, then post-order WM_NCDESTROY, as a tree goes down.
void send_destroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return;
    // Marks every window on the way down, so a handler that calls DestroyWindow on one of them
    // gets TRUE at once and does not start a second teardown.
    w->destroying = true;
    // Copied because the WM_DESTROY handler runs without the lock and may change the list.
    children = w->children;
  }
  call_window(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) send_destroy(c);
}

void send_ncdestroy(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return;
    children = w->children;
  }
  // Children go first, so a parent's WM_NCDESTROY arrives when the children listed here have been
  // removed.
  for (HWND c : children) send_ncdestroy(c);
  call_window(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard g(state().lock);
  // The record leaves the table only after WM_NCDESTROY, so that handler can still read its
  // window's fields. The new lookup covers a handler that has already had the window removed.
  if (auto w = window_locked(hwnd)) forget_window_locked(w);
}

// Atom 5 becomes "#5", the same key as the string "#5"; the name "Foo" becomes "FOO".
std::u16string prop_key(LPCWSTR name) {
  return is_atom(name) ? u"#" + zrt::to_utf16(std::to_string(atom_of(name))) : fold(name);
}

// A window's extra bytes at an index, or null with ERROR_INVALID_INDEX.
std::byte* extra_locked(Window& w, int index) {
  // The whole LONG_PTR must fit. With 16 extra bytes and an eight-byte LONG_PTR, index 8 is the
  // last one accepted, since 9 + 8 is 17.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  return w.extra.data() + index;
}

// Pointers and numbers need different casts, and the branch is chosen at compile time. Going into
// a narrower field such as a style keeps only the low bits of the value.
template <class T>
LONG_PTR exchange_field(T& field, LONG_PTR value) {
  LONG_PTR old;
  if constexpr (std::is_pointer_v<T>) {
    old = reinterpret_cast<LONG_PTR>(field);
    field = reinterpret_cast<T>(value);
  } else {
    old = static_cast<LONG_PTR>(field);
    field = static_cast<T>(value);
  }
  return old;
}

using Props = std::vector<std::pair<std::u16string, HANDLE>>;

// Returns the end of the list when the key is absent. The iterator is good only until the list
// changes.
Props::iterator prop_locked(Window& w, const std::u16string& key) {
  return std::find_if(w.props.begin(), w.props.end(), [&](const auto& p) { return p.first == key; });
}

// GetPropW and RemovePropW.
HANDLE read_prop(HWND hwnd, LPCWSTR name, bool remove) {
  if (!name) return nullptr;
  auto key = prop_key(name);
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hwnd);
  if (!w) return nullptr;
  auto it = prop_locked(*w, key);
  if (it == w->props.end()) return nullptr;
  // The value is read before the erase, which would invalidate the iterator. The handle goes back
  // to the caller, who still has to dispose of whatever it stands for.
  HANDLE v = it->second;
  if (remove) w->props.erase(it);
  return v;
}

}  // namespace

// Compares parents only, so a window is not its own descendant, and ownership does not count.
bool is_descendant_locked(HWND ancestor, HWND hwnd) {
  for (auto w = window_locked(hwnd); w && w->parent;) {
    if (w->parent == ancestor) return true;
    w = window_locked(w->parent);
  }
  return false;
}

void forget_window_locked(const std::shared_ptr<Window>& w) {
  auto& st = state();
  // Works on a copy because each child, while being forgotten, erases itself from this very list.
  for (HWND c : std::vector<HWND>(w->children))
    if (auto child = window_locked(c)) forget_window_locked(child);
  if (auto parent = window_locked(w->parent)) std::erase(parent->children, w->handle);
  // Owned windows outlive the owner at this point and simply become unowned, so none keeps a
  // handle that no longer leads anywhere.
  for (auto& [h, other] : st.windows)
    if (other->owner == w->handle) other->owner = nullptr;
  free_surface(w->surface);
  // The thread's queue may be gone already. If it is there, nothing in it may still name this
  // window: not the focus, active or capture fields, nor timers or posted messages.
  if (auto q = queue_locked(w->thread_id)) {
    if (q->focus == w->handle) q->focus = nullptr;
    if (q->active == w->handle) q->active = nullptr;
    if (q->capture == w->handle) q->capture = nullptr;
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == w->handle; });
    std::erase_if(q->posted, [&](const MSG& m) {
      if (m.hwnd != w->handle) return false;
      // A posted kRunMessage refers to a call through wParam. The message will not be delivered
      // now, so the call is dropped along with it.
      if (m.message == kRunMessage) drop_call(m.wParam);
      return true;
    });
  }
  // This count is what UnregisterClassW checks; without the decrement a class could never be
  // unregistered once it had been used.
  --w->cls->windows;
  // The table's reference goes here, so the caller must pass a pointer of its own and not the
  // table's entry, which this line destroys.
  st.windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

LRESULT call_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // kRunMessage runs a stored call and never reaches the window procedure, so it works whatever
  // the window is.
  if (message == kRunMessage) return run_call(wparam) ? 1 : 0;
  WNDPROC proc;
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return 0;
    // Only the pointer is fetched under the lock. The procedure runs without it, and the message
    // still goes to this procedure if another thread replaces it meanwhile.
    proc = w->proc;
  }
  return proc(hwnd, message, wparam, lparam);
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Widens the older structure so that both calls share the checks in register_class. The last
  // field, the small icon, does not exist there and is null.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,         wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,     wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName,  wc->lpszClassName, nullptr};
  return register_class(ex);
}

ZRT_API ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return register_class(*wc);
}

ZRT_API BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(state().lock);
  auto cls = class_locked(name);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Live windows still use the class's name and procedure, so the class stays until the last of
  // them is forgotten.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // Only the class goes; its atom stays in the table, and registering the same name later gives
  // the same atom again.
  state().classes.erase(fold(cls->name));
  return TRUE;
}

ZRT_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                             int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                             LPVOID lpParam) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Comes before the class lookup, so that a standard class can be found even by the first window
  // created.
  register_system_classes();
  auto queue = own_queue();
  auto w = std::make_shared<Window>();
  {
    std::lock_guard g(state().lock);
    auto cls = class_locked(lpClassName);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it must not be looked up as a parent.
    bool message_only = hWndParent == HWND_MESSAGE;
    std::shared_ptr<Window> parent;
    if (hWndParent && !message_only) {
      parent = window_locked(hWndParent);
      if (!parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if ((dwStyle & WS_CHILD) && !parent && !message_only) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto& st = state();
    w->handle = reinterpret_cast<HWND>(st.next_handle);
    // Handles only rise, so the table's order is the order of creation, which WindowFromPoint and
    // FindWindowExW build on.
    st.next_handle += 2;
    w->cls = cls;
    w->proc = cls->proc;
    w->message_only = message_only;
    w->style = dwStyle;
    w->ex_style = dwExStyle;
    w->instance = hInstance;
    w->extra.resize(static_cast<size_t>(cls->window_extra));
    // The creating thread owns the window: its queue holds the focus and timers, and DestroyWindow
    // accepts calls from that thread alone.
    w->thread_id = queue->thread_id;
    // CW_USEDEFAULT is the lowest int and would ruin the sums, so it counts as 0. X 10 with width
    // 100 gives right 110; a default width gives an empty rectangle.
    auto coord = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
    w->rect = {coord(X), coord(Y), coord(X) + coord(nWidth), coord(Y) + coord(nHeight)};
    if (parent && (dwStyle & WS_CHILD)) {
      w->parent = parent->handle;
      // For a child the hMenu argument carries the control's number, not a menu.
      w->id = reinterpret_cast<LONG_PTR>(hMenu);
      parent->children.push_back(w->handle);
    } else if (parent) {
      // A top-level window is owned by its would-be parent's top-level window.
      auto root = parent;
      while (root->parent)
        if (auto up = window_locked(root->parent)) root = up;
        else break;
      w->owner = root->handle;
    }
    if (!(dwStyle & WS_CHILD)) w->menu = hMenu;
    ++cls->windows;
    st.windows.emplace(reinterpret_cast<uintptr_t>(w->handle), w);
  }
  HWND hwnd = w->handle;
  // The fields follow the structure's own order, height before width and Y before X. They carry
  // the caller's raw arguments, CW_USEDEFAULT included, and the structure lives only as long as
  // this call.
  CREATESTRUCTW cs{lpParam,
                   hInstance,
                   hMenu,
                   hWndParent,
                   nHeight,
                   nWidth,
                   Y,
                   X,
                   static_cast<LONG>(dwStyle),
                   lpWindowName,
                   lpClassName,
                   dwExStyle};
  // A procedure that answers 0 here refuses the window. It hears WM_NCDESTROY but no WM_DESTROY,
  // since WM_CREATE was never sent.
  if (!call_window(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    call_window(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard g(state().lock);
    if (auto again = window_locked(hwnd)) forget_window_locked(again);
    return nullptr;
  }
  // After WM_CREATE the window counts as fully made, so a refusal with -1 takes the normal way
  // down through DestroyWindow.
  if (call_window(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A handler may have destroyed its own window during creation and still answered with success.
  if (!IsWindow(hwnd)) return nullptr;
  changed(hwnd, "created");
  if (dwStyle & WS_VISIBLE) InvalidateRect(hwnd, nullptr, TRUE);
  return hwnd;
}

ZRT_API HWND CreateWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                           int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  return CreateWindowExW(0, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu, hInstance,
                         lpParam);
}

ZRT_API BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread_id != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A teardown is already under way, as when a WM_DESTROY handler calls DestroyWindow again.
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Owned windows of the same thread go down before their owner. They are collected first
    // because destroying them changes the table; those of other threads stay and lose their owner
    // in forget_window_locked.
    for (auto& [h, other] : state().windows)
      if (other->owner == hWnd && other->thread_id == w->thread_id) owned.push_back(other->handle);
  }
  for (HWND o : owned) DestroyWindow(o);
  // Listeners are told while the record is still in the table, so they can look the window up.
  changed(hWnd, "destroyed");
  send_destroy(hWnd);
  send_ncdestroy(hWnd);
  return TRUE;
}

ZRT_API LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // The title is stored during WM_NCCREATE, so it is there by the time WM_CREATE arrives. A
      // procedure that handles WM_NCCREATE without calling this gets no stored title.
      if (cs && cs->lpszName && !is_atom(cs->lpszName)) {
        std::lock_guard g(state().lock);
        if (auto w = window_locked(hWnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard g(state().lock);
        auto w = window_locked(hWnd);
        if (!w) return FALSE;
        auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->text = text ? std::u16string(text) : std::u16string();
      }
      changed(hWnd, "text");
      InvalidateRect(hWnd, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!buf || wParam == 0) return 0;
      std::lock_guard g(state().lock);
      auto w = window_locked(hWnd);
      // The count in wParam includes the terminating zero: "Hello" with wParam 4 gives "Hel" and
      // returns 3. A count of 0 was turned away above because subtracting 1 would wrap round.
      size_t n = w ? std::min<size_t>(w->text.size(), wParam - 1) : 0;
      if (n) std::memcpy(buf, w->text.data(), n * sizeof(WCHAR));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard g(state().lock);
      auto w = window_locked(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    default: return default_window_message(hWnd, Msg, wParam, lParam);
  }
}

ZRT_API LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Calls the given procedure directly, not the window's current one. A subclassing procedure
  // needs this to pass messages on without calling itself.
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

ZRT_API BOOL IsWindow(HWND hWnd) {
  std::lock_guard g(state().lock);
  return window_locked(hWnd) ? TRUE : FALSE;
}

ZRT_API BOOL IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard g(state().lock);
  return hWndParent && is_descendant_locked(hWndParent, hWnd) ? TRUE : FALSE;
}

ZRT_API HWND GetParent(HWND hWnd) {
  auto w = find_window(hWnd);
  if (!w) return nullptr;
  std::lock_guard g(state().lock);
  // The style decides which link is meant: a child answers with its parent, any other window with
  // its owner.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

ZRT_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  auto w = find_window(hWnd);
  if (!w) return 0;
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return w->thread_id;
}

ZRT_API LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  auto w = find_window(hWnd);
  if (!w) return 0;
  std::lock_guard g(state().lock);
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
  }
  // The cases above are the fixed negative indexes; whatever is left is taken as a byte offset
  // into the window's extra bytes.
  std::byte* slot = extra_locked(*w, nIndex);
  if (!slot) return 0;
  LONG_PTR v;
  // Copied bytewise because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&v, slot, sizeof v);
  return v;
}

ZRT_API LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR value) {
  auto w = find_window(hWnd);
  if (!w) return 0;
  // A previous value of 0 is told from a failure by the last error.
  SetLastError(0);
  std::lock_guard g(state().lock);
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      // Null is refused because call_window would otherwise call it with the next message.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      return exchange_field(w->proc, value);
    case GWLP_HINSTANCE: return exchange_field(w->instance, value);
    case GWLP_HWNDPARENT:
      // Changes the owner of a top-level window.
      if (w->style & WS_CHILD) return reinterpret_cast<LONG_PTR>(w->parent);
      return exchange_field(w->owner, value);
    case GWLP_ID: return exchange_field(w->id, value);
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      LONG_PTR before = nIndex == GWL_STYLE ? exchange_field(w->style, value) : exchange_field(w->ex_style, value);
      w->needs_paint = w->erase = true;
      // Covers the whole window in its own coordinates: a rectangle of {10, 20, 110, 70} gives {0,
      // 0, 100, 50}.
      w->update = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
      style_changed_later(hWnd);
      return before;
    }
    case GWLP_USERDATA: return exchange_field(w->user_data, value);
  }
  std::byte* slot = extra_locked(*w, nIndex);
  if (!slot) return 0;
  std::memcpy(&old, slot, sizeof old);
  std::memcpy(slot, &value, sizeof value);
  return old;
}

// Cuts the value to 32 bits, so on a 64-bit build a pointer does not come through whole.
ZRT_API LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
ZRT_API LONG SetWindowLongW(HWND hWnd, int nIndex, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, value));
}

ZRT_API HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  std::lock_guard g(state().lock);
  bool message_only = hWndParent == HWND_MESSAGE;
  if (hWndParent && !message_only && !window_locked(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto& windows = state().windows;
  auto it = windows.begin();
  if (hWndChildAfter) {
    // Resumes at the first handle above the given one. That works even when the window has since
    // been destroyed, so a loop can pass each result back in to visit every match once.
    it = windows.upper_bound(reinterpret_cast<uintptr_t>(hWndChildAfter));
  }
  for (; it != windows.end(); ++it) {
    const Window& w = *it->second;
    // The three scopes exclude each other: message-only windows, direct children of one parent, or
    // ordinary top-level windows.
    bool in_scope = message_only ? w.message_only
                    : hWndParent ? w.parent == hWndParent
                                 : !w.message_only && !w.parent;
    if (in_scope && matches(w, lpszClass, lpszWindow)) return w.handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

ZRT_API HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

ZRT_API HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow) {
  // An atom stays an atom; names are UTF-8, the ANSI code page here.
  std::u16string cls = lpszClass && !IS_INTRESOURCE(lpszClass) ? zrt::to_utf16(lpszClass) : std::u16string();
  std::u16string name = lpszWindow ? zrt::to_utf16(lpszWindow) : std::u16string();
  // A null class stays null, meaning any class; an empty string would be a filter of its own.
  // Otherwise the pointer leads into a local string that lives until the search returns.
  LPCWSTR wide_class = !lpszClass ? nullptr
                       : IS_INTRESOURCE(lpszClass) ? reinterpret_cast<LPCWSTR>(lpszClass)
                                                   : cls.c_str();
  return FindWindowExW(hWndParent, hWndChildAfter, wide_class, lpszWindow ? name.c_str() : nullptr);
}

ZRT_API HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return FindWindowExA(nullptr, nullptr, lpClassName, lpWindowName);
}

ZRT_API BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Sent as a message and not written to the record, so a window whose procedure handles its own
  // text can take it.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

ZRT_API int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpString || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

ZRT_API int GetWindowTextLengthW(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

ZRT_API BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  if (!lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto key = prop_key(lpString);
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  // A key has one entry: setting it again replaces the value in place, and the earlier handle is
  // not returned.
  if (auto it = prop_locked(*w, key); it != w->props.end()) it->second = hData;
  else w->props.emplace_back(key, hData);
  return TRUE;
}

ZRT_API HANDLE GetPropW(HWND hWnd, LPCWSTR lpString) { return read_prop(hWnd, lpString, false); }
ZRT_API HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString) { return read_prop(hWnd, lpString, true); }

ZRT_API UINT RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || is_atom(lpString) || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(state().lock);
  // Message numbers and class atoms come from one table, so a message registered under a class's
  // name gets that class's number. The result is 0 when the table is full.
  return add_atom_locked(lpString);
}
