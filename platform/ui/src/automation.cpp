// The automation API: windows listed and dumped from their records, input given
// as a user gives it (posted to the window's thread, focus first, the controls'
// own notifications), screenshots from the windows' surfaces.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "controls.h"
#include "menus_internal.h"
#include "win/commctrl.h"
#include "win/ids.h"
#include "zrt/shell.h"
#include "zrt/ui_automation.h"
#include "zrt/ui_front_end.h"

namespace zrt::ui::automation {
namespace {

using namespace std::chrono_literals;

// A choice made through set_wait_for_user before the first question keeps the environment from
// being read at all.
std::atomic<int> wait_mode{-1};  // -1: from the environment

// Gives "0x1a2b" for the handle 0x1a2b. A 64-bit value needs 18 characters and the terminator, so
// the buffer cannot run short.
std::string handle_text(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

// Writes one window and, by recursion, everything below it. The caller holds the state lock for
// the whole walk; `focus` is passed down unchanged, so at most one window in the tree is flagged
// as focused.
void dump_locked(const Window& w, Json& j, HWND focus) {
  j.text("hwnd", handle_text(w.handle));
  // A top-level window reports 0 here, whatever its id field holds.
  j.number("id", w.parent ? w.id : 0);
  j.text("class", w.cls->name);
  j.text("text", w.control ? w.control->shown(w.text) : w.text);
  j.number("style", w.style);
  j.number("ex_style", w.ex_style);
  std::vector<std::string> rect = {std::to_string(w.rect.left), std::to_string(w.rect.top),
                                   std::to_string(w.rect.right), std::to_string(w.rect.bottom)};
  j.raw("rect", json_array(rect));
  j.flag("enabled", !(w.style & WS_DISABLED));
  j.flag("visible", visible_locked(w));
  j.flag("focus", focus == w.handle);
  if (w.control) w.control->dump(j);
  if (w.dialog) {
    j.number("template", w.dialog->template_id);
    // A dialog marked as ended no longer counts as modal, even while its record is still listed;
    // top_windows() applies the same test.
    j.flag("modal", w.dialog->modal && !w.dialog->ended);
    j.flag("message_box", w.dialog->message_box);
    if (!w.dialog->font_face.empty()) {
      j.text("font", w.dialog->font_face);
      j.number("font_pixels", w.dialog->font_pixels);
    }
  }
  // The cursor belongs to the thread's queue, so two top-level windows of one thread report the
  // same one. Child windows leave these fields out.
  if (!w.parent) {
    auto q = queue_locked(w.thread_id);
    std::string cursor = q ? cursor_name(q->cursor) : "";
    // No queue or an unnamed cursor reads as "arrow".
    j.text("cursor", cursor.empty() ? "arrow" : cursor);
    j.flag("waiting", cursor == "wait" || cursor == "appstarting");
    j.flag("flashing", w.flashing);
    if (w.menu) j.raw("menu", menu_json(w.menu));
  }
  std::vector<std::string> drawn;
  for (auto& t : w.drawn) drawn.push_back(json_quote(t));
  j.raw("drawn", json_array(drawn));
  std::vector<std::string> children;
  for (HWND c : w.children)
    if (auto child = window_locked(c)) {
      Json cj;
      dump_locked(*child, cj, focus);
      children.push_back(cj.str());
    }
  j.raw("children", json_array(children));
}

// Kept per thread: the reason must be fetched by the thread whose call was refused. A later
// success does not clear it; only refusal() does.
thread_local std::string why_refused;

// Returns false so that a caller can record the reason and fail in one statement.
bool refuse(std::string why) {
  why_refused = std::move(why);
  return false;
}

// A user's input can reach a window only when it and its ancestors are shown and enabled.
bool reachable(HWND hwnd) {
  // Held over the whole climb, so the styles and the parent chain are read as one state.
  std::lock_guard g(state().lock);
  auto w = window_locked(hwnd);
  if (!w) return refuse("the window is gone");
  if (!visible_locked(*w)) return refuse("the window is hidden");
  // The climb starts at the window itself. An enabled button in a disabled dialog therefore passes
  // the first round and is refused at its parent, with the second wording.
  for (auto p = w; p; p = window_locked(p->parent))
    if (p->style & WS_DISABLED) return refuse(p == w ? "the window is disabled" : "its window is disabled");
  return true;
}

// 0 stands for a window that no longer exists; deliver() relies on that to notice that its target
// has gone.
DWORD thread_of(HWND hwnd) {
  auto w = find_window(hwnd);
  return w ? w->thread_id : 0;
}

HWND focus_of_thread(DWORD thread) {
  std::lock_guard g(state().lock);
  auto q = queue_locked(thread);
  return q ? q->focus : nullptr;
}

// Runs this thread's messages as a modal loop would until `done`.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // Needed when the caller owns the target window: sleeping alone would leave the posted input
  // unhandled until the bound ran out.
  auto end = std::chrono::steady_clock::now() + bound;
  MSG msg;
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Peeking rather than blocking in GetMessageW lets `done` and the deadline be checked again
    // after an idle millisecond.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    // Messages posted to the thread carry no window; they have no root and go straight to
    // dispatch.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    bool is_dialog = false;
    // The lock covers the look-up alone, because IsDialogMessageW below can run window procedures.
    if (root) {
      std::lock_guard g(state().lock);
      auto w = window_locked(root);
      is_dialog = w && w->dialog;
    }
    // A message that IsDialogMessageW has taken, such as Tab or Enter, must not be dispatched a
    // second time.
    if (!is_dialog || !IsDialogMessageW(root, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Posts what a user's input makes on the window's thread (the messages, then
// `then` run there), and waits until the thread has taken all of it, even when
// the input opened a modal loop.
bool deliver(HWND hwnd, std::vector<MSG> posts, std::function<void()> then = nullptr) {
  // Read before anything is posted, since the input itself may destroy the window and the later
  // steps still need its thread.
  DWORD thread = thread_of(hwnd);
  if (!thread) return refuse("the window is gone");
  for (size_t i = 0; i < posts.size(); ++i) {
    const MSG& m = posts[i];
    if (PostMessageW(m.hwnd, m.message, m.wParam, m.lParam)) continue;
    // The first messages may have ended the window already (Enter on a dialog):
    // the rest has nobody to go to, and the input was taken.
    if (i > 0 && !IsWindow(m.hwnd)) break;
    return refuse("the window's queue refused the input");
  }
  if (then && !post_call(thread, make_call(std::move(then)))) return refuse("the window's thread has ended");
  // Shared with the posted call, which may run after this wait has timed out and returned; a local
  // flag would be gone by then.
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (!post_call(thread, make_call([done] { *done = true; }))) return true;  // the thread ended with the input
  // A thread cannot sleep while waiting for itself, so input to its own window is pumped here
  // instead.
  if (thread == GetCurrentThreadId()) {
    pump_until([&] { return done->load(); }, std::chrono::milliseconds(kRunTimeoutMs));
  } else {
    // Ends at the marker, at the time limit, or as soon as the window is no longer found on that
    // thread.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    while (!*done && std::chrono::steady_clock::now() < end && thread_of(hwnd) == thread)
      std::this_thread::sleep_for(1ms);
    // The window may be gone (a dialog that ended) and its thread with it.
    auto settle = std::chrono::steady_clock::now() + 200ms;
    while (!*done && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(1ms);
  }
  // Also reached after a time-out: true means the input was queued, not that its effects are
  // finished.
  return true;
}

MSG post(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return MSG{h, m, w, l, 0, {0, 0}, 0}; }

// A client rectangle starts at 0,0, so right and bottom are its size: 75 by 23 gives x 37 and y
// 11, packed as low and high word.
LPARAM centre(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return MAKELPARAM(r.right / 2, r.bottom / 2);
}

// Builds the whole click as one batch for deliver(), all at the centre of the client area. Left
// and right clicks differ only in the message numbers.
bool mouse(HWND hwnd, bool twice, bool right) {
  if (!reachable(hwnd)) return false;
  // A static without SS_NOTIFY lets the click through to its parent.
  DWORD_PTR hit = HTCLIENT;
  SendMessageTimeoutW(hwnd, WM_NCHITTEST, 0, 0, SMTO_NORMAL, kRunTimeoutMs, &hit);
  // HTTRANSPARENT is -1, so the unsigned result has to be made signed before it is compared.
  if (static_cast<LRESULT>(hit) == HTTRANSPARENT) return false;
  LPARAM at = centre(hwnd);
  // The cursor message goes first, as when the pointer arrives over the window, so a handler can
  // set its cursor before the press.
  std::vector<MSG> m = {post(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE))};
  UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
  m.push_back(post(hwnd, down, 0, at));
  m.push_back(post(hwnd, up, 0, at));
  // The second press arrives as a double-click message in place of another button-down: down, up,
  // double-click, up.
  if (twice) {
    m.push_back(post(hwnd, right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, 0, at));
    m.push_back(post(hwnd, up, 0, at));
  }
  return deliver(hwnd, m);
}

// A window that is gone yields no name and matches nothing. Both names pass through fold() before
// they are compared.
bool has_class(HWND hwnd, std::u16string_view name) {
  WCHAR cls[64];
  int n = GetClassNameW(hwnd, cls, 64);
  return n > 0 && fold(std::u16string_view(cls, size_t(n))) == fold(name);
}

// Sent rather than posted because the caller needs the answer, and because a text pointer in `lp`
// must stay valid until it is handled. The time limit keeps a stuck thread from holding the
// caller.
LRESULT ask(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL, kRunTimeoutMs, &r);
  return static_cast<LRESULT>(r);
}

void write_png(FILE* f, const std::vector<uint8_t>& rgb, int width, int height, bool& ok) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // setjmp returns 0 at first; a later libpng error jumps back here with another value and takes
  // the clean-up path. No object with a destructor is created after this point, so the jump skips
  // none.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    ok = false;
    return;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, top row first: with a width of 100, row 2 starts at byte 600.
  for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + size_t(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  ok = true;
}

// The caption band of a top-level window, drawn in a surface of its own.
void draw_caption(HWND hwnd, std::vector<uint8_t>& out, int width) {
  // `out` must hold at least kCaptionHeight rows of `width` RGB pixels; only those rows are
  // written. If a drawing object cannot be made, they keep what the caller put there.
  BITMAPINFO bmi{};
  // The negative height makes the bitmap top-down, so row 0 in memory is the top row, as in `out`.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -kCaptionHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!bm || !dc || !bits) {
    if (bm) DeleteObject(bm);
    if (dc) DeleteDC(dc);
    return;
  }
  HGDIOBJ old = SelectObject(dc, bm);
  bool active = GetForegroundWindow() == hwnd || GetActiveWindow() == hwnd;
  RECT r{0, 0, width, kCaptionHeight};
  FillRect(dc, &r, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
  std::u16string caption = window_text(hwnd);
  RECT t{4, 0, width - 4, kCaptionHeight};
  DrawTextW(dc, caption.c_str(), int(caption.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // Bitmap rows are padded to a multiple of four bytes: a width of 101 takes 303 bytes and a
  // stride of 304. The output has no such padding.
  int stride = (width * 3 + 3) & ~3;
  auto* p = static_cast<uint8_t*>(bits);
  for (int y = 0; y < kCaptionHeight; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* s = p + size_t(y) * stride + size_t(x) * 3;
      uint8_t* o = out.data() + (size_t(y) * width + x) * 3;
      // The bitmap stores blue, green, red; the picture wants red, green, blue.
      o[0] = s[2], o[1] = s[1], o[2] = s[0];
    }
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
}

struct Placed {
  HWND hwnd;
  POINT at;  // of its client area in the picture
};

// A parent is listed before its children, so copying in list order puts children on top. Offsets
// add up: a parent at 0,20 with a child at 10,5 places the child at 10,25. A hidden child drops
// its whole subtree.
void place_locked(const Window& w, POINT at, std::vector<Placed>& out) {
  out.push_back({w.handle, at});
  for (HWND c : w.children)
    if (auto child = window_locked(c); child && (child->style & WS_VISIBLE))
      place_locked(*child, POINT{at.x + child->rect.left, at.y + child->rect.top}, out);
}

}  // namespace

// Reading the reason also clears it, so a second call gives an empty string.
std::string refusal() { return std::exchange(why_refused, std::string()); }

void set_wait_for_user(bool wait) { wait_mode = wait ? 1 : 0; }

bool waits_for_user() {
  int m = wait_mode;
  // Only the exact value "1" turns waiting on. The answer is stored, so later changes to the
  // environment have no effect.
  if (m < 0) {
    const char* e = std::getenv("ZRT_UI_WAIT");
    m = e && std::string(e) == "1" ? 1 : 0;
    wait_mode = m;
  }
  return m == 1;
}

// A copy taken under one lock; a window in it may be gone by the time the caller looks.
// top_window() and wait_for_window() both choose by its order.
std::vector<TopWindow> top_windows() {
  std::vector<TopWindow> out;
  std::lock_guard g(state().lock);
  for (auto& [h, w] : state().windows) {
    if (w->parent || w->message_only || w->destroying) continue;
    TopWindow t;
    t.hwnd = w->handle;
    t.caption = w->text;
    t.class_name = w->cls->name;
    t.template_id = w->dialog ? w->dialog->template_id : 0;
    t.thread = w->thread_id;
    t.modal = w->dialog && w->dialog->modal && !w->dialog->ended;
    t.visible = visible_locked(*w);
    t.enabled = !(w->style & WS_DISABLED);
    t.owner = w->owner;
    out.push_back(std::move(t));
  }
  return out;
}

// Gives one JSON object, or an empty string if the window is gone when the call runs.
std::string dump(HWND hwnd) {
  std::string out;
  // Read on the window's own thread: its controls change their models there.
  run_on_window_thread(hwnd, [&] {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return;
    auto q = queue_locked(w->thread_id);
    Json j;
    dump_locked(*w, j, q ? q->focus : nullptr);
    out = j.str();
  });
  return out;
}

// Searches from the end of the list: first for a visible modal dialog, enabled or not, then for a
// visible window that is enabled.
HWND top_window() {
  auto list = top_windows();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->modal && it->visible) return it->hwnd;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->visible && it->enabled) return it->hwnd;
  return nullptr;
}

// Either the caption or the class name may match, and it must match in full. The list is read
// before the clock, so a timeout of 0 still looks once.
HWND wait_for_window(const std::u16string& caption, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto& t : top_windows())
      if (t.visible && (t.caption == caption || t.class_name == caption)) return t.hwnd;
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(5ms);
  }
}

bool wait_gone(HWND hwnd, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (IsWindow(hwnd)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Direct children are tried before their subtrees, so when an id is used twice, the one directly
// under the parent wins.
HWND control(HWND parent, int id) {
  std::lock_guard g(state().lock);
  std::function<HWND(HWND)> find = [&](HWND p) -> HWND {
    auto w = window_locked(p);
    if (!w) return nullptr;
    for (HWND c : w->children)
      if (auto child = window_locked(c); child && child->id == id) return c;
    for (HWND c : w->children)
      if (HWND found = find(c)) return found;
    return nullptr;
  };
  return find(parent);
}

bool click(HWND hwnd) { return mouse(hwnd, false, false); }
bool double_click(HWND hwnd) { return mouse(hwnd, true, false); }
bool right_click(HWND hwnd) { return mouse(hwnd, false, true); }

bool type(HWND hwnd, const std::u16string& text) {
  // A combo box's typing goes to its edit field.
  if (has_class(hwnd, u"ComboBox"))
    if (HWND edit = GetDlgItem(hwnd, 1001)) hwnd = edit;
  if (!reachable(hwnd)) return false;
  std::vector<MSG> m;
  // A field without the focus is clicked first, as a user would. One that has it is not, since a
  // click could move the caret or drop a selection.
  if (focus_of_thread(thread_of(hwnd)) != hwnd) {
    m.push_back(post(hwnd, WM_LBUTTONDOWN, 0, centre(hwnd)));
    m.push_back(post(hwnd, WM_LBUTTONUP, 0, centre(hwnd)));
  }
  // One message for each UTF-16 unit, so a character outside the basic plane goes as two.
  for (char16_t c : text) m.push_back(post(hwnd, WM_CHAR, c, 1));
  return deliver(hwnd, m);
}

bool press_key(HWND hwnd, int vk) {
  if (!IsWindow(hwnd)) return refuse("the window is gone");
  HWND root = GetAncestor(hwnd, GA_ROOT);
  // The top-level window is tested rather than `hwnd`, because the keys may go to another control
  // in it.
  if (!reachable(root)) return false;
  HWND focus = focus_of_thread(thread_of(hwnd));
  // Keys follow the focus while it is inside this top-level window; otherwise they go to the
  // window named by the caller.
  HWND target = focus && (focus == root || IsChild(root, focus)) ? focus : hwnd;
  bool shift = vk & kShift;
  // The key code is the low byte; kShift is a flag carried beside it. With it, the order is Shift
  // down, key down, key up, Shift up.
  int key = vk & 0xFF;
  std::vector<MSG> m;
  if (shift) m.push_back(post(target, WM_KEYDOWN, VK_SHIFT, 1));
  m.push_back(post(target, WM_KEYDOWN, static_cast<WPARAM>(key), 1));
  // Repeat count 1, with the two top bits that mark a key that was down and is being released.
  m.push_back(post(target, WM_KEYUP, static_cast<WPARAM>(key), 0xC0000001));
  if (shift) m.push_back(post(target, WM_KEYUP, VK_SHIFT, 0xC0000001));
  return deliver(target, m);
}

bool select(HWND hwnd, int index) {
  if (!reachable(hwnd)) return false;
  bool combo = has_class(hwnd, u"ComboBox");
  if (!combo && !has_class(hwnd, u"ListBox")) {
    // Another kind of list (a front end's or a common control's) takes the pick itself.
    return deliver(hwnd, {post(hwnd, kPickMessage, static_cast<WPARAM>(index), 0)});
  }
  // Three entries allow 0 to 2; anything else is turned down before a message is posted.
  int count = static_cast<int>(ask(hwnd, combo ? CB_GETCOUNT : LB_GETCOUNT));
  if (index < 0 || index >= count) return false;
  return deliver(hwnd, {post(hwnd, kPickMessage, static_cast<WPARAM>(index), 0)});
}

bool double_click_item(HWND hwnd, int index) {
  if (!reachable(hwnd)) return false;
  bool list = has_class(hwnd, u"ListBox");
  if (!list && !has_class(hwnd, u"SysListView32")) return refuse("not a list box or list view");
  int count = static_cast<int>(ask(hwnd, list ? LB_GETCOUNT : LVM_GETITEMCOUNT));
  if (index < 0 || index >= count) return refuse("no item " + std::to_string(index));
  // The same message as in select(), with 1 instead of 0 in its last parameter to make the pick a
  // double click.
  return deliver(hwnd, {post(hwnd, kPickMessage, static_cast<WPARAM>(index), 1)});
}

bool select_text(HWND hwnd, const std::u16string& text) {
  bool combo = has_class(hwnd, u"ComboBox");
  std::u16string copy = text;
  // -1 starts the search at the first item. A text that is not found comes back negative, and
  // nothing is selected.
  auto i = static_cast<int>(ask(hwnd, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(copy.c_str())));
  return i >= 0 && select(hwnd, i);
}

bool tick(HWND hwnd, int wanted) {
  // Up to three clicks, with the state read before each, so a box already right is left alone. A
  // three-state box going from 0 to 2 by way of 1 takes two.
  for (int k = 0; k < 3; ++k) {
    if (static_cast<int>(ask(hwnd, BM_GETCHECK)) == wanted) return true;
    if (!click(hwnd)) return false;
  }
  return static_cast<int>(ask(hwnd, BM_GETCHECK)) == wanted;
}

bool move_slider(HWND hwnd, int pos) {
  if (!reachable(hwnd)) return false;
  return deliver(hwnd, {post(hwnd, kSlideMessage, static_cast<WPARAM>(pos), 0)});
}

bool help(HWND hwnd) {
  if (!reachable(hwnd)) return false;
  // Runs on the window's thread and sends directly, because the message carries a pointer to a
  // local structure that must outlive its handling.
  return deliver(hwnd, {}, [hwnd] {
    HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(hwnd), hwnd, GetWindowContextHelpId(hwnd), {0, 0}};
    SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
  });
}

std::string tracked_menu() { return tracked_menu_json(); }

bool choose_menu(HWND hwnd, unsigned command) {
  // An open popup menu takes the command first, and `hwnd` is then not looked at.
  if (!tracked_menu_json().empty()) return answer_tracked_menu(command);
  if (!hwnd) return false;
  HWND root = GetAncestor(hwnd, GA_ROOT);
  HMENU menu = GetMenu(root);
  if (!menu || !menu_has_command(menu, command) || !reachable(root)) return false;
  return deliver(root, {}, [root, menu, command] {
    // Sent ahead of the command so that the window can update its menu, as it does when a user
    // opens it.
    SendMessageW(root, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    PostMessageW(root, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  });
}

bool answer(HWND hwnd, int id) {
  // Any control inside the box will do as `hwnd`; null means whatever top_window() picks.
  HWND box = hwnd ? GetAncestor(hwnd, GA_ROOT) : top_window();
  if (!box) return false;
  if (HWND button = GetDlgItem(box, id)) return click(button);
  if (id != IDCANCEL || !reachable(box)) return false;
  // No Cancel button: the close box.
  return deliver(box, {post(box, WM_SYSCOMMAND, SC_CLOSE, 0)});
}

bool click_tray(HWND owner, UINT id, TrayClick kind) {
  UINT callback = 0;
  for (auto& i : zrt::shell::tray_icons())
    if (i.owner == owner && i.id == id) callback = i.callback;
  // The owner is not tested with reachable(), so a hidden window can still receive clicks on its
  // icon.
  if (!callback) return refuse("no such tray icon, or it has no callback message");
  static const std::vector<UINT> kLeft = {WM_LBUTTONDOWN, WM_LBUTTONUP},
                                 kDouble = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
                                 kRight = {WM_RBUTTONDOWN, WM_RBUTTONUP};
  std::vector<MSG> m;
  for (UINT mouse : kind == TrayClick::left ? kLeft : kind == TrayClick::right ? kRight : kDouble)
    m.push_back(post(owner, callback, id, static_cast<LPARAM>(mouse)));
  return deliver(owner, m);
}


}  // namespace zrt::ui::automation

namespace zrt::ui::front_end {
namespace {

std::mutex capture_lock;
// Shared ownership keeps a function alive while a capture is running it, even if set_capture()
// replaces it meanwhile.
std::shared_ptr<const Capture> front_capture;

}  // namespace

void set_capture(Capture capture) {
  std::lock_guard g(capture_lock);
  // An empty function removes the front end's capture, and capture() goes back to the surfaces.
  front_capture = capture ? std::make_shared<const Capture>(std::move(capture)) : nullptr;
}

bool capture_surfaces(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height) {
  using namespace automation;
  bool ok = false;
  // Painted and read on the window's own thread, so the picture is whole.
  run_on_window_thread(hwnd, [&] {
    // Done before the lock is taken, because painting runs the window's own procedure.
    UpdateWindow(hwnd);
    std::vector<Placed> placed;
    int band = 0;
    RECT wr{};
    {
      std::lock_guard g(state().lock);
      auto w = window_locked(hwnd);
      if (!w) return;
      band = caption_height(*w);
      wr = w->rect;
      // Client areas start below the caption band, so the root is placed at 0,band and its
      // children follow from there.
      place_locked(*w, POINT{0, band}, placed);
    }
    width = std::max<LONG>(1, wr.right - wr.left);
    height = std::max<LONG>(1, wr.bottom - wr.top);
    // Without a caption band, the height comes from the client area instead of the window
    // rectangle.
    if (!band) height = std::max<LONG>(1, client_rect_of(hwnd).bottom);
    rgb.assign(size_t(width) * height * 3, 0);
    if (band) draw_caption(hwnd, rgb, width);
    for (auto& p : placed) {
      std::vector<uint8_t> px;
      int w = 0, h = 0;
      // A window whose surface cannot be read is skipped, and what lies beneath it stays in the
      // picture.
      if (!read_surface(p.hwnd, px, w, h)) continue;
      for (int y = 0; y < h; ++y) {
        int ty = p.at.y + y;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < w; ++x) {
          int tx = p.at.x + x;
          // Clipping is to the picture: in a width of 100, a child at x 90 and 20 wide gives only
          // its first 10 columns.
          if (tx < 0 || tx >= width) continue;
          std::memcpy(rgb.data() + (size_t(ty) * width + tx) * 3, px.data() + (size_t(y) * w + x) * 3, 3);
        }
      }
    }
    ok = true;
  });
  return ok;
}

}  // namespace zrt::ui::front_end

namespace zrt::ui::automation {

bool capture(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height) {
  // The pointer is copied under the lock and called outside it, so a slow capture does not hold up
  // set_capture(). If the front end declines, the surfaces are read instead.
  std::shared_ptr<const front_end::Capture> front;
  {
    std::lock_guard g(front_end::capture_lock);
    front = front_end::front_capture;
  }
  if (front && IsWindow(hwnd) && (*front)(hwnd, rgb, width, height)) return true;
  return front_end::capture_surfaces(hwnd, rgb, width, height);
}

bool screenshot(HWND hwnd, const std::string& png_path) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  // The picture is taken before the file is opened, so a failed capture leaves an existing file as
  // it was.
  if (!capture(hwnd, rgb, width, height)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(png_path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  bool ok = false;
  write_png(f.get(), rgb, width, height, ok);
  return ok;
}

}  // namespace zrt::ui::automation
