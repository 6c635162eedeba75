// msctls_trackbar32: a slider that keeps its own position and tells its parent
// of each move (WM_HSCROLL, or WM_VSCROLL with TBS_VERT) with its handle.
#include <algorithm>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Holds a slider's range, position and step sizes, answers the TBM_ messages from them and draws a
// channel with a thumb. The TBM_ setters change the model without telling the parent, while keys,
// clicks and kSlideMessage go through user_move, which stores the new position first and then
// notifies. A new position passes through clamp, which yields the minimum when the minimum is
// above the maximum. paint and the click handler use the same scale, with 8 pixels kept free at
// both ends of the channel.
struct TrackBar : Control {
  int min = 0, max = 100, pos = 0, line = 1, page = 20, freq = 1;
  bool vertical = false;
  std::vector<int> tics;  // set by TBM_SETTIC, besides the automatic ones
  int clamp(int p) const { return std::clamp(p, min, std::max(min, max)); }
  void dump(Json& out) const override {
    out.number("min", min);
    out.number("max", max);
    out.number("pos", pos);
    out.number("line", line);
    out.number("page", page);
    out.flag("vertical", vertical);
  }
};

int tic_count(HWND hwnd, const TrackBar& m) {
  DWORD style = style_of(hwnd);
  if (style & TBS_NOTICKS) return 0;
  int n = 2 + static_cast<int>(m.tics.size());  // the ends always
  // Counts the two ends plus the steps of freq strictly between them: 0..100 with freq 10 gives 2
  // + 99 / 10 = 11. Subtracting 1 keeps the maximum from being counted twice.
  if ((style & TBS_AUTOTICKS) && m.freq > 0) n = 2 + std::max(0, (m.max - m.min - 1) / m.freq);
  return n;
}

void paint(HWND hwnd, const TrackBar& m) {
  ControlPaint p(hwnd, WM_CTLCOLORSTATIC);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  int length = (m.vertical ? r.bottom - r.top : r.right - r.left) - 16;
  // At least 1, since an empty range would otherwise divide by zero below.
  int span = std::max(1, m.max - m.min);
  // In a control 216 wide, length is 200, so position 25 of 0..100 lands at 8 + 50 = 58. The
  // product is taken in 64 bits because length times a large position can exceed an int.
  int at = 8 + static_cast<int>(static_cast<long long>(length) * (m.pos - m.min) / span);
  RECT channel = m.vertical ? RECT{r.right / 2 - 2, 8, r.right / 2 + 2, r.bottom - 8}
                            : RECT{8, r.bottom / 2 - 2, r.right - 8, r.bottom / 2 + 2};
  frame3d(dc, channel, true);
  RECT thumb = m.vertical ? RECT{r.left + 2, at - 4, r.right - 2, at + 4} : RECT{at - 4, r.top + 2, at + 4, r.bottom - 2};
  fill(dc, thumb, GetSysColor(COLOR_BTNFACE));
  frame3d(dc, thumb, false);
}

void notify(HWND hwnd, const TrackBar& m, int code) {
  // Only the thumb codes carry the position, cut to 16 bits; for the others the parent has to ask
  // with TBM_GETPOS.
  bool with_pos = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  SendMessageW(GetParent(hwnd), m.vertical ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(code, with_pos ? static_cast<WORD>(m.pos) : 0), reinterpret_cast<LPARAM>(hwnd));
}

// A user's move: the position changes, then the parent hears of it and of the end.
void user_move(HWND hwnd, int code, int to) {
  auto m = model_of<TrackBar>(hwnd);
  if (!m) return;
  // Clamping here lets callers pass a target outside the range: position 10 less a page of 20
  // gives -10, stored as 0 in the default range.
  m->pos = m->clamp(to);
  changed(hwnd, "position");
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, *m, code);
  if (code == TB_THUMBTRACK) notify(hwnd, *m, TB_THUMBPOSITION);
  notify(hwnd, *m, TB_ENDTRACK);
}

}  // namespace

LRESULT CALLBACK trackbar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<TrackBar>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  auto redraw = [&](const char* what) {
    changed(hwnd, what);
    // For the setters that use this, wParam is the redraw flag; the change is reported either way.
    if (wp) InvalidateRect(hwnd, nullptr, TRUE);
  };
  switch (msg) {
    case WM_NCCREATE:
      m = make_model<TrackBar>(hwnd);
      m->vertical = (reinterpret_cast<const CREATESTRUCTW*>(lp)->style & TBS_VERT) != 0;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case TBM_GETPOS: return m->pos;
    case TBM_GETRANGEMIN: return m->min;
    case TBM_GETRANGEMAX: return m->max;
    case TBM_SETPOS:
      m->pos = m->clamp(static_cast<int>(lp));
      redraw("position");
      return 0;
    case TBM_SETRANGE:
      // The words are signed, so a low word of 0xFFF6 gives a minimum of -10. Both ends are stored
      // before the position is clamped to them.
      m->min = static_cast<short>(LOWORD(lp));
      m->max = static_cast<short>(HIWORD(lp));
      m->pos = m->clamp(m->pos);
      redraw("range");
      return 0;
    case TBM_SETRANGEMIN:
      m->min = static_cast<int>(lp);
      m->pos = m->clamp(m->pos);
      redraw("range");
      return 0;
    case TBM_SETRANGEMAX:
      m->max = static_cast<int>(lp);
      m->pos = m->clamp(m->pos);
      redraw("range");
      return 0;
    case TBM_SETTICFREQ:
      m->freq = std::max(1, static_cast<int>(wp));
      // wParam holds the frequency here, not a redraw flag, so the repaint is asked for directly.
      changed(hwnd, "ticks");
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_SETTIC:
      if (static_cast<int>(lp) < m->min || static_cast<int>(lp) > m->max) return FALSE;
      m->tics.push_back(static_cast<int>(lp));
      return TRUE;
    case TBM_CLEARTICS: m->tics.clear(); return 0;
    case TBM_GETNUMTICS: return tic_count(hwnd, *m);
    case TBM_GETTIC:
      return wp < m->tics.size() ? m->tics[wp] : -1;
    case TBM_SETLINESIZE: {
      int old = m->line;
      m->line = static_cast<int>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return m->line;
    case TBM_SETPAGESIZE: {
      int old = m->page;
      m->page = static_cast<int>(lp);
      return old;
    }
    case TBM_GETPAGESIZE: return m->page;
    case kSlideMessage: user_move(hwnd, TB_THUMBTRACK, static_cast<int>(wp)); return 0;
    case WM_KEYDOWN: {
      // Up and Left go towards the minimum, as on Windows.
      switch (wp) {
        case VK_LEFT: case VK_UP: user_move(hwnd, TB_LINEUP, m->pos - m->line); return 0;
        case VK_RIGHT: case VK_DOWN: user_move(hwnd, TB_LINEDOWN, m->pos + m->line); return 0;
        case VK_PRIOR: user_move(hwnd, TB_PAGEUP, m->pos - m->page); return 0;
        case VK_NEXT: user_move(hwnd, TB_PAGEDOWN, m->pos + m->page); return 0;
        case VK_HOME: user_move(hwnd, TB_TOP, m->min); return 0;
        case VK_END: user_move(hwnd, TB_BOTTOM, m->max); return 0;
        default: return DefWindowProcW(hwnd, msg, wp, lp);
      }
    }
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // A click beside the thumb moves a page towards it.
      RECT r = client_rect_of(hwnd);
      int at = m->vertical ? static_cast<short>(HIWORD(lp)) : static_cast<short>(LOWORD(lp));
      // A control 16 pixels long or shorter would make the divisor zero or negative.
      int length = std::max(1, static_cast<int>((m->vertical ? r.bottom : r.right)) - 16);
      // The inverse of the scale in paint: a click at 108 in a control 216 wide gives 100 * 100 /
      // 200 = 50, so a thumb at 25 moves one page of 20 to 45.
      int value = m->min + static_cast<int>(static_cast<long long>(at - 8) * (m->max - m->min) / length);
      if (value < m->pos) user_move(hwnd, TB_PAGEUP, m->pos - m->page);
      else if (value > m->pos) user_move(hwnd, TB_PAGEDOWN, m->pos + m->page);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: paint(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
