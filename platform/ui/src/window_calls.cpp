// Window state, focus, relations and geometry; system colours and metrics.
#include <algorithm>
#include <array>

#include "ui_state.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/wingdi.h"

namespace zrt::ui {

int caption_height(const Window& w) {
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a window
  // with only a border has no caption. A child counts as having none whatever its other bits say.
  return !(w.style & WS_CHILD) && (w.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
}

// Screen position of the client area's top left corner, found by adding up the origins of all
// parents. A captioned top-level window at (100, 50) with a child at (10, 20) puts the child's
// origin at (110, 70 + kCaptionHeight).
POINT client_origin_locked(const Window& w) {
  POINT p{w.rect.left, w.rect.top + caption_height(w)};
  if (w.parent)
    if (auto parent = window_locked(w.parent)) {
      POINT o = client_origin_locked(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  return p;
}

// The client area is measured from its own corner, so left and top are 0. A window lower than its
// caption gets height 0, not a negative one.
RECT client_rect_locked(const Window& w) {
  return RECT{0, 0, std::max<LONG>(0, w.rect.right - w.rect.left),
              std::max<LONG>(0, w.rect.bottom - w.rect.top - caption_height(w))};
}

// A window shows only if it and every parent above it have WS_VISIBLE, so hiding a parent hides
// its children without touching their styles.
bool visible_locked(const Window& w) {
  for (const Window* p = &w; p;) {
    if (!(p->style & WS_VISIBLE)) return false;
    auto parent = window_locked(p->parent);
    // The raw pointer outlives the local shared_ptr, which is fine while the lock is held because
    // the window table keeps its own reference. A parent that is not found ends the walk.
    p = parent.get();
  }
  return true;
}

namespace {

// One value for the whole process, guarded by state().lock. It may name a window that is already
// gone, which is why GetForegroundWindow looks it up before returning it.
HWND foreground = nullptr;

// The window's own level of the tree, itself included, as a copy. Children come in their parent's
// list order; top-level windows come in handle order, with message-only windows kept apart from
// ordinary ones.
std::vector<HWND> siblings_locked(const Window& w) {
  if (w.parent)
    if (auto parent = window_locked(w.parent)) return parent->children;
  std::vector<HWND> out;
  for (auto& [h, other] : state().windows)
    if (!other->parent && other->message_only == w.message_only) out.push_back(other->handle);
  return out;
}

// Both rectangles are copied under the lock and the messages are sent without it. WM_SIZE carries
// the client size, so a caption's height is already taken off.
void send_move_size(HWND hwnd, bool moved, bool sized) {
  RECT r{}, c{};
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return;
    r = w->rect;
    c = client_rect_locked(*w);
  }
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (sized) SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
}

// Indexed directly by the COLOR_ constants, so the order must not change: entry 5, COLOR_WINDOW,
// is white. The array's size is also the bound for GetSysColor and for the brush cache.
constexpr std::array<COLORREF, 31> kSysColors = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(10, 36, 106),
    RGB(212, 208, 200)};

}  // namespace

// A change of WS_VISIBLE, WS_DISABLED or WS_MINIMIZE: the window is repainted and
// listeners hear of it. Returns the style before.
DWORD change_style(HWND hwnd, DWORD set, DWORD clear, const char* what) {
  DWORD before;
  {
    std::lock_guard g(state().lock);
    auto w = window_locked(hwnd);
    if (!w) return 0;
    before = w->style;
    // Bits are cleared before others are set, so a bit named in both ends up set. Restoring a
    // window with WS_VISIBLE | WS_MINIMIZE leaves WS_VISIBLE alone.
    w->style = (w->style & ~clear) | set;
    // Without a real change there is no repaint and no notice. Callers compare the returned style
    // with what they asked for to learn whether they have messages to send.
    if (w->style == before) return before;
  }
  changed(hwnd, what);
  InvalidateRect(hwnd, nullptr, TRUE);
  // The parent shows through where a child was.
  if (HWND parent = GetAncestor(hwnd, GA_PARENT)) InvalidateRect(parent, nullptr, TRUE);
  return before;
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  auto w = find_window(hWnd);
  if (!w) return FALSE;
  DWORD before = change_style(hWnd, bEnable ? 0 : WS_DISABLED, bEnable ? WS_DISABLED : 0, "enabled");
  bool was_disabled = (before & WS_DISABLED) != 0;
  // True only when the call flips the state. Disabling an enabled window compares false with true
  // and goes on; disabling it again compares true with true and sends nothing.
  if (was_disabled != !bEnable) {
    if (!bEnable) {
      // A disabled window gives up the focus.
      HWND focus = nullptr;
      {
        std::lock_guard g(state().lock);
        if (auto q = queue_locked(w->thread_id)) focus = q->focus;
      }
      if (focus && (focus == hWnd || IsChild(hWnd, focus))) SetFocus(nullptr);
    }
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  }
  // The result tells the state before the call, not success: TRUE means the window had been
  // disabled.
  return was_disabled ? TRUE : FALSE;
}

ZRT_API BOOL IsWindowEnabled(HWND hWnd) {
  auto w = find_window(hWnd);
  std::lock_guard g(state().lock);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Translates the command into style bits to set and clear, then sends messages according to the
// style from before. The result is the former visibility, so FALSE is normal when a hidden window
// is shown.
ZRT_API BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  auto w = find_window(hWnd);
  if (!w) return FALSE;
  DWORD set = 0, clear = 0;
  switch (nCmdShow) {
    case SW_HIDE: clear = WS_VISIBLE; break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: set = WS_VISIBLE | WS_MINIMIZE; break;
    case SW_SHOWMAXIMIZED: set = WS_VISIBLE | WS_MAXIMIZE; clear = WS_MINIMIZE; break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT: set = WS_VISIBLE; clear = WS_MINIMIZE | WS_MAXIMIZE; break;
    // SW_SHOW, SW_SHOWNA and SW_SHOWNOACTIVATE land here: they make the window visible and leave a
    // minimised or maximised state as it is.
    default: set = WS_VISIBLE; break;
  }
  DWORD before = change_style(hWnd, set, clear, "visible");
  bool was = (before & WS_VISIBLE) != 0;
  bool now_visible = (nCmdShow != SW_HIDE);
  // Sent only when visibility flips. Minimising a window that is already visible changes its style
  // but sends no WM_SHOWWINDOW.
  if (was != now_visible) SendMessageW(hWnd, WM_SHOWWINDOW, now_visible ? TRUE : FALSE, 0);
  // Activation is for windows without WS_CHILD and for commands that do not ask to leave it alone.
  // It does not depend on a flip, so showing a visible window again can still activate it.
  if (now_visible && !(before & WS_CHILD) && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
      nCmdShow != SW_SHOWMINNOACTIVE)
    SetActiveWindow(hWnd);
  if (now_visible && !(before & WS_CHILD)) start_front_end();
  return was ? TRUE : FALSE;
}

ZRT_API BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard g(state().lock);
  auto w = window_locked(hWnd);
  return w && visible_locked(*w) ? TRUE : FALSE;
}

ZRT_API BOOL IsIconic(HWND hWnd) {
  std::lock_guard g(state().lock);
  auto w = window_locked(hWnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

// The queue is updated before any message goes out, so a handler that calls GetFocus on that
// thread already sees the new window. A null result means either no earlier focus or an invalid
// handle; the latter sets the last error.
ZRT_API HWND SetFocus(HWND hWnd) {
  std::shared_ptr<Queue> q;
  HWND old = nullptr;
  {
    std::lock_guard g(state().lock);
    if (hWnd) {
      auto w = checked_window_locked(hWnd);
      if (!w) return nullptr;
      q = queue_locked(w->thread_id);
    }
  }
  // A null handle names no window and so no thread; the focus to clear is then the calling
  // thread's. This also covers a window whose thread has no queue.
  if (!q) q = own_queue();
  {
    std::lock_guard g(state().lock);
    old = q->focus;
    if (old == hWnd) return old;
    q->focus = hWnd;
    // A dialog remembers the control that had the focus last.
    for (auto w = window_locked(hWnd); w && w->parent;) {
      auto parent = window_locked(w->parent);
      // The search stops at the nearest dialog above the control. A dialog that contains that one
      // keeps its own last_focus.
      if (parent && parent->dialog) {
        parent->dialog->last_focus = hWnd;
        break;
      }
      w = parent;
    }
  }
  // The loser hears first, and each side is told the other's handle. The lock has been released
  // since old was read, so that window may have been destroyed in between.
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  if (old) changed(old, "focus");
  if (hWnd) changed(hWnd, "focus");
  return old;
}

namespace {
// A field of the calling thread's queue, read or exchanged under the lock.
HWND thread_field(HWND Queue::*field, std::optional<HWND> set = std::nullopt) {
  auto q = own_queue();
  std::lock_guard g(state().lock);
  HWND old = (*q).*field;
  // The optional tells a plain read from a write of null: ReleaseCapture passes nullptr, which is
  // a value and clears the field, while GetCapture passes nothing.
  if (set) (*q).*field = *set;
  return old;
}
}  // namespace

ZRT_API HWND GetFocus() { return thread_field(&Queue::focus); }
ZRT_API HWND GetActiveWindow() { return thread_field(&Queue::active); }

// Works on the queue of the window's own thread, whichever thread calls. Unlike SetFocus it does
// not accept null: that fails the lookup and leaves the active window alone.
ZRT_API HWND SetActiveWindow(HWND hWnd) {
  std::shared_ptr<Queue> q;
  HWND old;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return nullptr;
    q = queue_locked(w->thread_id);
    if (!q) return nullptr;
    old = q->active;
    if (old == hWnd) return old;
    q->active = hWnd;
    foreground = hWnd;
  }
  // Deactivation goes out before activation, and each message carries the other window's handle in
  // lParam.
  if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd));
  SendMessageW(hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  changed(hWnd, "active");
  return old;
}

ZRT_API HWND GetForegroundWindow() {
  std::lock_guard g(state().lock);
  return window_locked(foreground) ? foreground : nullptr;
}

ZRT_API BOOL SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  // A child cannot be in the foreground itself, so its top-level window takes the place. No
  // activation message is sent here and the thread's active window stays as it was.
  HWND root = GetAncestor(hWnd, GA_ROOT);
  {
    std::lock_guard g(state().lock);
    foreground = root;
  }
  changed(root, "foreground");
  return TRUE;
}

ZRT_API BOOL FlashWindow(HWND hWnd, BOOL bInvert) {
  bool before;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    before = w->flashing;
    w->flashing = bInvert != FALSE;
  }
  changed(hWnd, "flash");
  return before ? TRUE : FALSE;
}

// Children and owner are answered from the record itself; the sibling commands need the list from
// siblings_locked. An unknown command reaches the end and sets ERROR_INVALID_PARAMETER, while
// having no such neighbour gives null without an error.
ZRT_API HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return nullptr;
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (uCmd == GW_OWNER) return w->parent ? nullptr : w->owner;
  if (uCmd == GW_ENABLEDPOPUP) return nullptr;
  auto list = siblings_locked(*w);
  if (list.empty()) return nullptr;
  if (uCmd == GW_HWNDFIRST) return list.front();
  if (uCmd == GW_HWNDLAST) return list.back();
  auto it = std::find(list.begin(), list.end(), hWnd);
  if (it == list.end()) return nullptr;
  // The iterator is stepped before it is compared and read, so the last sibling gives null and is
  // never read past.
  if (uCmd == GW_HWNDNEXT) return ++it == list.end() ? nullptr : *it;
  if (uCmd == GW_HWNDPREV) return it == list.begin() ? nullptr : *--it;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

ZRT_API HWND GetAncestor(HWND hWnd, UINT gaFlags) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return nullptr;
  // Gives the direct parent only, so the result is null for a top-level window even if it has an
  // owner.
  if (gaFlags == GA_PARENT) return w->parent;
  while (w->parent) {
    auto up = window_locked(w->parent);
    if (!up) break;
    w = up;
  }
  if (gaFlags == GA_ROOTOWNER) {
    // CreateWindowExW records a top-level window as the owner, so from the root on it is enough to
    // follow owners. A link to a window that is gone ends the climb at the last one found.
    while (w->owner) {
      auto up = window_locked(w->owner);
      if (!up) break;
      w = up;
    }
  }
  return w->handle;
}

// There is no record for a desktop window. A null handle stands for the screen in MapWindowPoints,
// whose origin is then (0, 0).
ZRT_API HWND GetDesktopWindow() { return nullptr; }

ZRT_API BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  bool moved = false, sized = false;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    if (!(uFlags & SWP_NOMOVE)) {
      moved = X != r.left || Y != r.top;
      // The move keeps the old size, and the size step below then starts from the moved corner.
      // Moving {10, 10, 110, 60} to (30, 40) gives {30, 40, 130, 90}; a size of 200 by 80 then
      // makes it {30, 40, 230, 120}.
      w->rect = {X, Y, X + (r.right - r.left), Y + (r.bottom - r.top)};
    }
    if (!(uFlags & SWP_NOSIZE)) {
      sized = cx != r.right - r.left || cy != r.bottom - r.top;
      w->rect.right = w->rect.left + std::max(0, cx);
      w->rect.bottom = w->rect.top + std::max(0, cy);
    }
  }
  // Setting the same rectangle again stays silent. This keeps a handler that repeats its own
  // position from sending itself messages without end.
  if (moved || sized) {
    changed(hWnd, "rect");
    InvalidateRect(hWnd, nullptr, TRUE);
    if (HWND parent = GetAncestor(hWnd, GA_PARENT)) InvalidateRect(parent, nullptr, TRUE);
    send_move_size(hWnd, moved, sized);
  }
  // Visibility comes after the geometry, so the window appears at its new place. SW_SHOWNA is used
  // because placing a window here must not activate it.
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

// The repaint flag is not used, because SetWindowPos invalidates the window and its parent
// whenever the rectangle changes.
ZRT_API BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

ZRT_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (w->parent)
    if (auto parent = window_locked(w->parent)) {
      // The stored rectangle counts from the parent's client corner. With that corner at (110,
      // 70), a child at {5, 5, 25, 15} is reported as {115, 75, 135, 85}; a top-level rectangle is
      // in screen coordinates already.
      POINT o = client_origin_locked(*parent);
      OffsetRect(&r, o.x, o.y);
    }
  *lpRect = r;
  return TRUE;
}

ZRT_API BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  *lpRect = client_rect_locked(*w);
  return TRUE;
}

namespace {
// Moves a point by the window's client origin (sign 1: to the screen).
BOOL shift_by_origin(HWND hwnd, LPPOINT p, int sign) {
  if (!p) return FALSE;
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hwnd);
  if (!w) return FALSE;
  POINT o = client_origin_locked(*w);
  p->x += sign * o.x;
  p->y += sign * o.y;
  return TRUE;
}
}  // namespace

ZRT_API BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) { return shift_by_origin(hWnd, lpPoint, -1); }
ZRT_API BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return shift_by_origin(hWnd, lpPoint, 1); }

// Any mapping is a single shift, worked out once from the two client origins. A null handle leaves
// its origin at (0, 0), the screen.
ZRT_API int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  POINT from{0, 0}, to{0, 0};
  {
    std::lock_guard g(state().lock);
    if (hWndFrom)
      if (auto w = checked_window_locked(hWndFrom)) from = client_origin_locked(*w);
    if (hWndTo)
      if (auto w = checked_window_locked(hWndTo)) to = client_origin_locked(*w);
  }
  // With origins (100, 80) and (30, 50) the shift is (70, 30), so the point (5, 5) becomes (75,
  // 35).
  LONG dx = from.x - to.x, dy = from.y - to.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // The shift is returned even when there are no points: dx in the low word, dy in the high word.
  // Negative values are kept in 16-bit two's complement.
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

ZRT_API HWND ChildWindowFromPoint(HWND hWndParent, POINT pt) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWndParent);
  if (!w) return nullptr;
  // Both the point and the children's rectangles count from the parent's client corner, so nothing
  // is converted. The search runs from the back, where the newest child stands, and hidden
  // children are hit too.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if (auto c = window_locked(*it); c && PtInRect(&c->rect, pt)) return c->handle;
  return hWndParent;
}

ZRT_API HWND WindowFromPoint(POINT pt) {
  std::lock_guard g(state().lock);
  HWND found = nullptr;
  // The table is ordered by handle and handles rise with creation, so a child comes after the
  // parent it was created under and replaces it as the result.
  for (auto& [h, w] : state().windows) {
    if (!visible_locked(*w) || w->message_only) continue;
    RECT r = w->rect;
    if (w->parent)
      if (auto parent = window_locked(w->parent)) {
        POINT o = client_origin_locked(*parent);
        OffsetRect(&r, o.x, o.y);
      }
    if (PtInRect(&r, pt)) found = w->handle;  // later (higher) windows win
  }
  return found;
}

// An index outside the table gives 0, which is also the value of black, so a caller cannot tell
// the two apart.
ZRT_API DWORD GetSysColor(int nIndex) {
  return nIndex >= 0 && static_cast<size_t>(nIndex) < kSysColors.size() ? kSysColors[size_t(nIndex)] : 0;
}

ZRT_API HBRUSH GetSysColorBrush(int nIndex) {
  static std::mutex lock;
  static std::array<HBRUSH, kSysColors.size()> brushes{};
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= kSysColors.size()) return nullptr;
  std::lock_guard g(lock);
  auto& b = brushes[size_t(nIndex)];
  // Each brush is made on first use and shared by every later caller, so it is not the caller's to
  // delete. If creation returns null, nothing is cached and the next call tries again.
  if (!b) b = CreateSolidBrush(kSysColors[size_t(nIndex)]);
  return b;
}

ZRT_API int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return kScreenWidth;
    case SM_CYSCREEN:
    case SM_CYMAXIMIZED: return kScreenHeight;
    case SM_CYFULLSCREEN: return kScreenHeight - kCaptionHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    // Zero agrees with client_rect_locked, which takes only the caption off a window and no frame.
    case SM_CYFRAME: return 0;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

ZRT_API BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}
ZRT_API BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
ZRT_API BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
ZRT_API BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  // Negative amounts shrink. Shrinking {0, 0, 10, 10} by 6 gives {6, 6, 4, 4}, which is inside out
  // and counts as empty.
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
// Left and top belong to the rectangle, right and bottom do not: {0, 0, 10, 10} holds (9, 9) but
// not (10, 10). Neighbours that share an edge therefore never both claim a point.
ZRT_API BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom ? TRUE : FALSE;
}
ZRT_API BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom ? TRUE : FALSE; }
ZRT_API BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // An empty result is brought to all zeros. {0, 0, 10, 10} and {10, 0, 20, 10} only touch, giving
  // {10, 0, 10, 10} before this line.
  if (IsRectEmpty(&r)) r = {};
  *d = r;
  return IsRectEmpty(&r) ? FALSE : TRUE;
}
ZRT_API BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle must not stretch the union: {0, 0, 0, 0} with {50, 50, 60, 60} gives the
  // second one, not {0, 0, 60, 60}.
  if (IsRectEmpty(a)) *d = *b;
  else if (IsRectEmpty(b)) *d = *a;
  else *d = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
             std::max(a->bottom, b->bottom)};
  return IsRectEmpty(d) ? FALSE : TRUE;
}

namespace {
// Lists each child directly before its own descendants, which is the order EnumChildWindows
// reports them in.
void descendants_locked(const Window& w, std::vector<HWND>& out) {
  for (HWND c : w.children)
    if (auto child = window_locked(c)) {
      out.push_back(c);
      descendants_locked(*child, out);
    }
}
}  // namespace

ZRT_API BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWndParent);
    if (!w || !fn) return FALSE;
    descendants_locked(*w, list);
  }
  // The callback runs without the lock on a list taken beforehand. Windows destroyed by an earlier
  // callback are skipped, and ones created meanwhile are not visited.
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lParam)) break;
  return TRUE;
}

ZRT_API BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam) {
  if (!fn) return FALSE;
  for (HWND h : broadcast_targets())
    if (IsWindow(h) && !fn(h, lParam)) break;
  return TRUE;
}

ZRT_API int GetClassNameW(HWND hWnd, LPWSTR buf, int size) {
  auto w = find_window(hWnd);
  if (!w || !buf || size <= 0) return 0;
  // The size includes the terminating zero: "Edit" in a buffer of 3 is cut to "Ed" and the result
  // is 2.
  size_t n = std::min<size_t>(w->cls->name.size(), size_t(size) - 1);
  std::copy_n(w->cls->name.data(), n, buf);
  buf[n] = 0;
  return static_cast<int>(n);
}

ZRT_API HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWndChild);
  if (!w) return nullptr;
  // Both windows are checked before anything is changed, so a bad handle leaves the tree as it
  // was.
  auto np = hWndNewParent ? checked_window_locked(hWndNewParent) : nullptr;
  if (hWndNewParent && !np) return nullptr;
  HWND old = w->parent;
  // Leaving the old list first means that naming the same parent again moves the child to the end
  // of the list and does not enter it twice. The rectangle's numbers stay, and from now on count
  // from the new parent.
  if (auto op = window_locked(old)) std::erase(op->children, hWndChild);
  w->parent = np ? np->handle : nullptr;
  if (np) np->children.push_back(hWndChild);
  changed(hWndChild, "parent");
  return old;
}

ZRT_API HWND SetCapture(HWND hWnd) { return thread_field(&Queue::capture, hWnd); }
ZRT_API HWND GetCapture() { return thread_field(&Queue::capture); }
ZRT_API BOOL ReleaseCapture() {
  thread_field(&Queue::capture, nullptr);
  return TRUE;
}
ZRT_API DWORD GetMessagePos() { return 0; }
ZRT_API LONG GetMessageTime() { return static_cast<LONG>(message_time()); }
