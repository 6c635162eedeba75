// msctls_progress32: a bar filled from its range's low end to its position.
#include <algorithm>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Holds a progress bar's range, position, step and colour, and turns them into a filled rectangle.
// progress_proc creates this model at WM_NCCREATE, and later messages change it, keep the position
// inside the range and invalidate the window where the picture depends on the change. The painting
// itself happens at WM_PAINT, which reads the model without altering it.
struct Progress : Control {
  int low = 0, high = 100, pos = 0, step = 10;
  COLORREF bar = CLR_DEFAULT_BAR;
  static constexpr COLORREF CLR_DEFAULT_BAR = 0xFF000000;
  // std::clamp needs its low bound not above its high one; an inverted range such as 50 to 10
  // therefore pins the position at 50.
  int clamp(int p) const { return std::clamp(p, low, std::max(low, high)); }
  void dump(Json& out) const override {
    out.number("min", low);
    out.number("max", high);
    out.number("pos", pos);
    out.number("step", step);
  }
};

void paint(HWND hwnd, const Progress& m) {
  ControlPaint p(hwnd, WM_CTLCOLORSTATIC);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  frame3d(dc, r, true);
  InflateRect(&r, -2, -2);
  // At least 1, so an empty range does not divide by zero.
  long long span = std::max(1, m.high - m.low);
  bool vertical = style_of(hwnd) & PBS_VERTICAL;
  RECT done = r;
  if (vertical) done.top = r.bottom - static_cast<LONG>((r.bottom - r.top) * (m.pos - m.low) / span);
  else done.right = r.left + static_cast<LONG>((r.right - r.left) * (m.pos - m.low) / span);
  fill(dc, done, m.bar == Progress::CLR_DEFAULT_BAR ? GetSysColor(COLOR_HIGHLIGHT) : m.bar);
}

}  // namespace

LRESULT CALLBACK progress_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<Progress>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  auto moved = [&](int old) {
    changed(hwnd, "position");
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
  };
  auto set_range = [&](int low, int high) {
    // The old limits come back as two 16-bit halves, so larger values from PBM_SETRANGE32 are cut.
    LRESULT old = MAKELONG(static_cast<WORD>(m->low), static_cast<WORD>(m->high));
    m->low = low;
    m->high = high;
    // Uses the new limits, so they must be stored first.
    m->pos = m->clamp(m->pos);
    changed(hwnd, "range");
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
  };
  switch (msg) {
    case WM_NCCREATE:
      make_model<Progress>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case PBM_SETRANGE: return set_range(LOWORD(lp), HIWORD(lp));
    case PBM_SETRANGE32: return set_range(static_cast<int>(wp), static_cast<int>(lp));
    case PBM_GETRANGE: {
      if (auto* r = reinterpret_cast<PBRANGE*>(lp)) *r = {m->low, m->high};
      return wp ? m->low : m->high;
    }
    case PBM_SETPOS: {
      int old = m->pos;
      m->pos = m->clamp(static_cast<int>(wp));
      return moved(old);
    }
    case PBM_DELTAPOS: {
      int old = m->pos;
      m->pos = m->clamp(m->pos + static_cast<int>(wp));
      return moved(old);
    }
    case PBM_SETSTEP: {
      int old = m->step;
      m->step = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTEP: return m->step;
    case PBM_STEPIT: {
      // Past the end the bar starts again from the low end.
      int old = m->pos;
      int to = m->pos + m->step;
      int span = m->high - m->low;
      // With range 0 to 100, stepping 10 from 95 reaches 105 and wraps to 5; a step of -10 from 5
      // wraps to 95 on the next line.
      if (span > 0 && to > m->high) to = m->low + (to - m->low) % span;
      if (span > 0 && to < m->low) to = m->high - (m->low - to) % span;
      m->pos = m->clamp(to);
      return moved(old);
    }
    case PBM_GETPOS: return m->pos;
    case PBM_SETBARCOLOR: {
      COLORREF old = m->bar;
      m->bar = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old == Progress::CLR_DEFAULT_BAR ? 0xFF000000 : old;
    }
    case WM_PAINT: paint(hwnd, *m); return 0;
    // Claims the background as handled, so BeginPaint reports fErase as FALSE.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
