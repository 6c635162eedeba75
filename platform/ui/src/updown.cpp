// msctls_updown32: arrows that step a position within a range (which may run
// backwards: the default is 100 down to 0). With UDS_SETBUDDYINT the buddy's
// text follows the position; UDN_DELTAPOS lets the parent refuse a step.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Keeps a position between two bounds and moves it by steps, with an optional buddy window that
// shows it as text. Arrow clicks, arrow keys and kSlideMessage end in step, which reads the buddy,
// asks the parent, stores the position, rewrites the buddy and then sends the scroll messages.
// UDM_SETPOS stores a clamped position without asking the parent. set_buddy links and unlinks the
// two windows; with UDS_ARROWKEYS it puts buddy_proc in front of the buddy's own procedure, and
// window properties lead from there to that procedure and to this control.
constexpr int kArrowWidth = 16;
// Holds the buddy's former window procedure; its presence also marks the buddy as subclassed.
const char16_t kBuddyProp[] = u"zrt.updown.buddy";

struct UpDown : Control {
  int lower = 100, upper = 0, pos = 0, base = 10;
  HWND buddy = nullptr;
  // The bounds are sorted first because lower may be the larger: with the default 100 and 0, 30 is
  // in range.
  bool in_range(int p) const { return p >= std::min(lower, upper) && p <= std::max(lower, upper); }
  int clamp(int p) const { return std::clamp(p, std::min(lower, upper), std::max(lower, upper)); }
  void dump(Json& out) const override {
    out.number("min", lower);
    out.number("max", upper);
    out.number("pos", pos);
    out.number("base", base);
    char b[32];
    std::snprintf(b, sizeof b, "%p", static_cast<void*>(buddy));
    out.text("buddy", buddy ? std::string_view(b) : std::string_view(""));
  }
};

// Base 16 gives at least four digits and no separators, so 255 becomes 0x00FF.
std::u16string format(int value, int base, bool thousands) {
  char buf[32];
  if (base == 16) {
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return std::u16string(buf, buf + std::strlen(buf));
  }
  std::snprintf(buf, sizeof buf, "%d", value);
  std::string s = buf;
  if (thousands) {
    size_t digits_start = s[0] == '-' ? 1 : 0;
    // Inserts from the right: 1234567 becomes 1234,567 at index 4 and 1,234,567 at index 1.
    // Stopping above digits_start keeps -123456 from becoming -,123,456.
    for (int i = static_cast<int>(s.size()) - 3; i > static_cast<int>(digits_start); i -= 3)
      s.insert(static_cast<size_t>(i), ",");
  }
  return std::u16string(s.begin(), s.end());
}

// The buddy's number, or nothing when its text is not one.
bool parse(const std::u16string& text, int base, int& out) {
  std::string s;
  for (char16_t c : text)
    if (c != u',' && c != u' ') s += static_cast<char>(c);
  // For an empty string strtol would give 0 with nothing left over, so a blank buddy is rejected
  // here.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base == 16 ? 16 : 10);
  // Leftover characters make the whole text invalid, so 12a is not read as 12 in base 10.
  if (!end || *end) return false;
  out = static_cast<int>(v);
  return true;
}

void show_in_buddy(HWND hwnd, const UpDown& m) {
  if (!m.buddy || !(style_of(hwnd) & UDS_SETBUDDYINT)) return;
  SetWindowTextW(m.buddy, format(m.pos, m.base, !(style_of(hwnd) & UDS_NOTHOUSANDS)).c_str());
}

// Reads the buddy's number into the position when it holds one.
bool read_buddy(HWND hwnd, UpDown& m) {
  // Without a linked text there is nothing to disagree with the position, so this counts as
  // success.
  if (!m.buddy || !(style_of(hwnd) & UDS_SETBUDDYINT)) return true;
  int v = 0;
  if (!parse(window_text(m.buddy), m.base, v) || !m.in_range(v)) return false;
  m.pos = v;
  return true;
}

LRESULT CALLBACK buddy_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void place_by_buddy(HWND hwnd, HWND buddy) {
  DWORD style = style_of(hwnd);
  if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  RECT r{};
  GetWindowRect(buddy, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(buddy), &tl);
  // A buddy 100 wide at x 10 shrinks to 84; with UDS_ALIGNRIGHT the arrows then start at 94.
  int w = r.right - r.left, h = r.bottom - r.top;
  // The buddy gives up the arrows' width, on the side they go.
  if (style & UDS_ALIGNRIGHT) {
    MoveWindow(buddy, tl.x, tl.y, w - kArrowWidth, h, TRUE);
    MoveWindow(hwnd, tl.x + w - kArrowWidth, tl.y, kArrowWidth, h, TRUE);
  } else {
    MoveWindow(buddy, tl.x + kArrowWidth, tl.y, w - kArrowWidth, h, TRUE);
    MoveWindow(hwnd, tl.x, tl.y, kArrowWidth, h, TRUE);
  }
}

HWND set_buddy(HWND hwnd, UpDown& m, HWND buddy) {
  HWND old = m.buddy;
  if (old && IsWindow(old)) {
    if (auto prev = reinterpret_cast<WNDPROC>(GetPropW(old, kBuddyProp))) {
      SetWindowLongPtrW(old, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
      RemovePropW(old, kBuddyProp);
    }
  }
  m.buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
  // A buddy that already has the property is left alone: subclassing it twice would save
  // buddy_proc as its own predecessor, and a message passed on would then call itself without end.
  if (m.buddy && (style_of(hwnd) & UDS_ARROWKEYS) && !GetPropW(m.buddy, kBuddyProp)) {
    // The arrow keys in the buddy step the position: the buddy is subclassed.
    auto prev = SetWindowLongPtrW(m.buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buddy_proc));
    SetPropW(m.buddy, kBuddyProp, reinterpret_cast<HANDLE>(prev));
    SetPropW(m.buddy, u"zrt.updown.control", reinterpret_cast<HANDLE>(hwnd));
  }
  place_by_buddy(hwnd, m.buddy);
  show_in_buddy(hwnd, m);
  changed(hwnd, "buddy");
  return old;
}

// One step as a user's press of an arrow: UDN_DELTAPOS may refuse it.
void step(HWND hwnd, bool up) {
  auto m = model_of<UpDown>(hwnd);
  if (!m) return;
  // A number typed into the buddy becomes the starting point; if it cannot be used, the step
  // starts from the stored position.
  read_buddy(hwnd, *m);
  // Up means towards upper, so with the default range of 100 to 0 it lowers the position: 5
  // becomes 4.
  int dir = m->upper >= m->lower ? 1 : -1;
  int delta = up ? dir : -dir;
  NMUPDOWN n{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS}, m->pos, delta};
  if (SendMessageW(GetParent(hwnd), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n))) return;
  // The parent may have destroyed the control or changed its position during the notification.
  m = model_of<UpDown>(hwnd);
  if (!m) return;
  // The delta comes from the structure, since the parent may have changed iDelta in its handler.
  int to = m->pos + n.iDelta;
  if (!m->in_range(to)) {
    // With UDS_WRAP a step past one end lands on the other: in a range of 0 to 10, 10 + 1 = 11
    // gives 0.
    if (!(style_of(hwnd) & UDS_WRAP)) to = m->clamp(to);
    else to = to > std::max(m->lower, m->upper) ? std::min(m->lower, m->upper) : std::max(m->lower, m->upper);
  }
  // At the end of a range that does not wrap nothing moves, so the parent gets no scroll messages.
  if (to == m->pos) return;
  m->pos = to;
  changed(hwnd, "position");
  show_in_buddy(hwnd, *m);
  UINT scroll = (style_of(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  SendMessageW(GetParent(hwnd), scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(to)), reinterpret_cast<LPARAM>(hwnd));
  SendMessageW(GetParent(hwnd), scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(to)), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT CALLBACK buddy_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto prev = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kBuddyProp));
  auto control = reinterpret_cast<HWND>(GetPropW(hwnd, u"zrt.updown.control"));
  if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN) && IsWindow(control)) {
    step(control, wp == VK_UP);
    return 0;
  }
  // Adds the arrow keys to what the buddy's own procedure asks for; otherwise a dialog could use
  // them to move the focus.
  if (msg == WM_GETDLGCODE) return (prev ? CallWindowProcW(prev, hwnd, msg, wp, lp) : 0) | DLGC_WANTARROWS;
  // prev was read above, so this last message still reaches the buddy's own procedure after the
  // properties are gone.
  if (msg == WM_NCDESTROY) {
    RemovePropW(hwnd, kBuddyProp);
    RemovePropW(hwnd, u"zrt.updown.control");
  }
  return prev ? CallWindowProcW(prev, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

void paint(HWND hwnd) {
  ControlPaint p(hwnd, WM_CTLCOLORSTATIC);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  bool horz = style_of(hwnd) & UDS_HORZ;
  RECT a = r, b = r;
  if (horz) a.right = b.left = (r.left + r.right) / 2;
  else a.bottom = b.top = (r.top + r.bottom) / 2;
  for (RECT x : {a, b}) {
    fill(dc, x, GetSysColor(COLOR_BTNFACE));
    frame3d(dc, x, false);
  }
  draw_text(dc, horz ? u"<" : u"^", a, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
  draw_text(dc, horz ? u">" : u"v", b, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
}

}  // namespace

LRESULT CALLBACK updown_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<UpDown>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      make_model<UpDown>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CREATE:
      // UDS_AUTOBUDDY: the window made just before it, in the same parent.
      if (style_of(hwnd) & UDS_AUTOBUDDY) set_buddy(hwnd, *m, GetWindow(hwnd, GW_HWNDPREV));
      return 0;
    case UDM_SETBUDDY: return reinterpret_cast<LRESULT>(set_buddy(hwnd, *m, reinterpret_cast<HWND>(wp)));
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(m->buddy);
    case UDM_SETRANGE:
      m->upper = static_cast<short>(LOWORD(lp));
      m->lower = static_cast<short>(HIWORD(lp));
      changed(hwnd, "range");
      return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(m->upper), static_cast<WORD>(m->lower));
    case UDM_SETRANGE32:
      m->lower = static_cast<int>(wp);
      m->upper = static_cast<int>(lp);
      changed(hwnd, "range");
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = m->lower;
      if (lp) *reinterpret_cast<int*>(lp) = m->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = m->pos;
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
      m->pos = m->clamp(v);
      changed(hwnd, "position");
      show_in_buddy(hwnd, *m);
      return old;
    }
    case UDM_GETPOS: {
      // The high word is nonzero when the buddy's text is no number of the range.
      bool ok = read_buddy(hwnd, *m);
      return MAKELONG(static_cast<WORD>(m->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
      bool ok = read_buddy(hwnd, *m);
      if (lp) *reinterpret_cast<BOOL*>(lp) = !ok;
      return m->pos;
    }
    case UDM_SETBASE: {
      if (wp != 10 && wp != 16) return 0;
      int old = m->base;
      m->base = static_cast<int>(wp);
      show_in_buddy(hwnd, *m);
      return old;
    }
    case UDM_GETBASE: return m->base;
    case kSlideMessage: {
      // The automation's move: the arrow pressed until the position is there.
      int to = m->clamp(static_cast<int>(wp));
      // Each pass is one full step with its notification. The guard ends the loop if a parent that
      // alters iDelta keeps the position from settling on the target.
      for (int guard = 0; guard < 100000; ++guard) {
        auto now = model_of<UpDown>(hwnd);
        if (!now || now->pos == to) break;
        int before = now->pos;
        // Going from 0 to 30 in the default range needs the down arrow: the target is above, but
        // upper is below lower.
        bool up = (to > now->pos) == (now->upper >= now->lower);
        step(hwnd, up);
        now = model_of<UpDown>(hwnd);
        if (!now || now->pos == before) break;  // refused
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      RECT r = client_rect_of(hwnd);
      bool horz = style_of(hwnd) & UDS_HORZ;
      int at = horz ? static_cast<short>(LOWORD(lp)) : static_cast<short>(HIWORD(lp));
      int half = horz ? r.right / 2 : r.bottom / 2;
      // The upper (or right) arrow steps up.
      step(hwnd, horz ? at >= half : at < half);
      return 0;
    }
    case WM_KEYDOWN:
      if ((style_of(hwnd) & UDS_ARROWKEYS) && (wp == VK_UP || wp == VK_DOWN)) {
        step(hwnd, wp == VK_UP);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    // The buddy may outlive this control, so it gets its own procedure back here.
    case WM_DESTROY: set_buddy(hwnd, *m, nullptr); return 0;
    case WM_PAINT: paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
