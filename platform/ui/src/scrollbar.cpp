// SCROLLBAR controls and the scroll bars of windows (WS_HSCROLL, WS_VSCROLL).
// A user's move sends WM_HSCROLL/WM_VSCROLL; the owner sets the position itself.
#include <algorithm>

#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

// The model behind one control. It holds the same WindowScroll that windows keep for their own
// bars, so apply and fill_info serve both.
struct ScrollBar : Control {
  WindowScroll info;
  bool vertical = false;
  void dump(Json& out) const override {
    out.number("min", info.min);
    out.number("max", info.max);
    out.number("page", info.page);
    out.number("pos", info.pos);
    out.flag("vertical", vertical);
  }
};

int clamp_pos(const WindowScroll& s, int pos) {
  // The last page must end at max: with 0 to 100 and a page of 10 the highest position is 91, and
  // with no page it is 100.
  int top = s.max - std::max(0, s.page - 1);
  // The inner max keeps the upper bound from falling below min when the page exceeds the range,
  // since std::clamp needs ordered bounds.
  return std::clamp(pos, s.min, std::max(s.min, top));
}

// Applies a SCROLLINFO; the position that results.
int apply(WindowScroll& s, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) s.min = si.nMin, s.max = si.nMax;
  // Comes after the range, because the page is capped at the new number of positions: 101 for 0 to
  // 100. Comparing as UINT caps a huge nPage instead of turning it negative.
  if (si.fMask & SIF_PAGE) s.page = static_cast<int>(std::min<UINT>(si.nPage, UINT(std::max(0, s.max - s.min + 1))));
  if (si.fMask & SIF_POS) s.pos = si.nPos;
  // Runs even without SIF_POS, since a smaller range or larger page can push the old position out.
  s.pos = clamp_pos(s, s.pos);
  return s.pos;
}

// Writes just the fields named in fMask; the caller's other fields stay as they were.
void fill_info(const WindowScroll& s, SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) si.nMin = s.min, si.nMax = s.max;
  if (si.fMask & SIF_PAGE) si.nPage = static_cast<UINT>(s.page);
  if (si.fMask & SIF_POS) si.nPos = s.pos;
  if (si.fMask & SIF_TRACKPOS) si.nTrackPos = s.track;
}

void paint(HWND hwnd, const ScrollBar& m) {
  ControlPaint p(hwnd, WM_CTLCOLORSCROLLBAR);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  fill(dc, r, GetSysColor(COLOR_SCROLLBAR));
  int length = m.vertical ? r.bottom - r.top : r.right - r.left;
  // At most a third of the length each, so a short bar still has room between its arrows.
  int arrow = std::min(16, length / 3);
  int span = std::max(1, m.info.max - m.info.min + 1);
  int track = length - 2 * arrow;
  // For a length of 232, range 0 to 100 and page 10, the track is 200 and the thumb 200 * 10 / 101
  // = 19. Without a page the thumb is 12.
  int thumb = std::max(8, m.info.page ? track * m.info.page / span : 12);
  // Counts the steps the position can take, at least 1 because it is a divisor. In the example
  // above it is 91, so position 91 puts the thumb at 16 + 181 = 197, ending at 216 where the far
  // arrow starts.
  int range = std::max(1, span - std::max(1, m.info.page));
  int at = arrow + (track - thumb) * (m.info.pos - m.info.min) / range;
  RECT a1 = m.vertical ? RECT{r.left, r.top, r.right, r.top + arrow} : RECT{r.left, r.top, r.left + arrow, r.bottom};
  RECT a2 = m.vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom}
                       : RECT{r.right - arrow, r.top, r.right, r.bottom};
  RECT t = m.vertical ? RECT{r.left, r.top + at, r.right, r.top + at + thumb}
                      : RECT{r.left + at, r.top, r.left + at + thumb, r.bottom};
  for (RECT b : {a1, a2, t}) {
    fill(dc, b, GetSysColor(COLOR_BTNFACE));
    frame3d(dc, b, false);
  }
}

// A user's move: the thumb goes through SB_THUMBTRACK to SB_THUMBPOSITION, then SB_ENDSCROLL.
void user_move(HWND hwnd, ScrollBar& m, int pos) {
  pos = clamp_pos(m.info, pos);
  HWND parent = GetParent(hwnd);
  UINT msg = m.vertical ? WM_VSCROLL : WM_HSCROLL;
  auto send = [&](int code, int p) {
    // The message has only 16 bits for the position, so 70000 arrives as 4464. An owner with a
    // larger range reads the full value through SIF_TRACKPOS.
    SendMessageW(parent, msg, MAKEWPARAM(code, static_cast<WORD>(p)), reinterpret_cast<LPARAM>(hwnd));
  };
  // Stored before the first message so that the owner can query it while handling SB_THUMBTRACK.
  m.info.track = pos;
  send(SB_THUMBTRACK, pos);
  send(SB_THUMBPOSITION, pos);
  send(SB_ENDSCROLL, 0);
}

}  // namespace

LRESULT CALLBACK scrollbar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<ScrollBar>(hwnd);
  // Without a model there is no state to work on; only WM_NCCREATE may go on, as it creates one.
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      m = make_model<ScrollBar>(hwnd);
      // The direction is read from the style once, at creation.
      m->vertical = (reinterpret_cast<const CREATESTRUCTW*>(lp)->style & SBS_VERT) != 0;
      m->info.max = 100;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<LPCSCROLLINFO>(lp);
      if (!si) return 0;
      int pos = apply(m->info, *si);
      changed(hwnd, "range");
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      // Returns the new, clamped position, whereas SBM_SETPOS and SBM_SETRANGE return the old one.
      return pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<LPSCROLLINFO>(lp);
      if (!si) return FALSE;
      fill_info(m->info, *si);
      return TRUE;
    }
    case SBM_SETPOS: {
      int old = m->info.pos;
      m->info.pos = clamp_pos(m->info, static_cast<int>(wp));
      changed(hwnd, "position");
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS: return m->info.pos;
    case SBM_SETRANGE: {
      int old = m->info.pos;
      m->info.min = static_cast<int>(wp);
      m->info.max = static_cast<int>(lp);
      m->info.pos = clamp_pos(m->info, m->info.pos);
      changed(hwnd, "range");
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = m->info.min;
      if (lp) *reinterpret_cast<int*>(lp) = m->info.max;
      return 0;
    case kSlideMessage: user_move(hwnd, *m, static_cast<int>(wp)); return 0;
    case WM_KEYDOWN: {
      HWND parent = GetParent(hwnd);
      UINT smsg = m->vertical ? WM_VSCROLL : WM_HSCROLL;
      // -1 means no scroll key, because SB_LINEUP itself is 0. Either pair of arrow keys works,
      // whatever the bar's direction.
      int code = -1;
      if (wp == VK_UP || wp == VK_LEFT) code = SB_LINEUP;
      else if (wp == VK_DOWN || wp == VK_RIGHT) code = SB_LINEDOWN;
      else if (wp == VK_PRIOR) code = SB_PAGEUP;
      else if (wp == VK_NEXT) code = SB_PAGEDOWN;
      else if (wp == VK_HOME) code = SB_TOP;
      else if (wp == VK_END) code = SB_BOTTOM;
      if (code < 0) return DefWindowProcW(hwnd, msg, wp, lp);
      // Keys only notify the parent; the position changes when the parent sets it.
      SendMessageW(parent, smsg, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(hwnd));
      SendMessageW(parent, smsg, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    case WM_LBUTTONDOWN:
      if ((style_of(hwnd) & WS_TABSTOP) && GetFocus() != hwnd) SetFocus(hwnd);
      return 0;
    // Asks the dialog code to leave the arrow keys to this control, so that they reach WM_KEYDOWN.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: paint(hwnd, *m); return 0;
    // Reports the background as erased, since paint fills the whole rectangle itself.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui

using namespace zrt::ui;

namespace {

// A window's own bar, or null for SB_CTL (the control keeps its own).
WindowScroll* own_bar_locked(HWND hwnd, int bar) {
  auto w = window_locked(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  // SB_HORZ and SB_VERT are 0 and 1 and index the array directly. Call with state().lock held, and
  // do not use the pointer after releasing it.
  return &w->scroll[bar];
}

}  // namespace

ZRT_API int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO)) return 0;
  // For SB_CTL, hwnd is the control itself. The message goes out before the lock is taken, so no
  // window procedure runs under it.
  if (nBar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
  int pos;
  {
    std::lock_guard g(state().lock);
    auto* s = own_bar_locked(hwnd, nBar);
    if (!s) return 0;
    pos = apply(*s, *lpsi);
  }
  changed(hwnd, "scroll");
  return pos;
}

ZRT_API BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO)) return FALSE;
  if (nBar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
  std::lock_guard g(state().lock);
  auto* s = own_bar_locked(hwnd, nBar);
  if (!s) return FALSE;
  fill_info(*s, *lpsi);
  return TRUE;
}

ZRT_API int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // Read first because SetScrollInfo returns the new position. If the read fails, the 0 set above
  // is what gets returned.
  GetScrollInfo(hWnd, nBar, &old);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, nPos, 0};
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return old.nPos;
}

ZRT_API int GetScrollPos(HWND hWnd, int nBar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // 0 can mean either position 0 or a failed query.
  return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

ZRT_API BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  // Only the range is named, so the page is kept, but apply still clamps the position: 80 becomes
  // 50 for a new range of 0 to 50 without a page.
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return TRUE;
}
