// SysTabControl32: a row of tabs above a display area. A user's change of tab
// asks the parent first (TCN_SELCHANGING, TRUE keeps the tab), then tells it
// (TCN_SELCHANGE); TCM_SETCURSEL notifies nobody, as on Windows.
#include <algorithm>

#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Keeps a list of tabs with one current index, answers the TCM_ messages from that model and draws
// the row. Clicks, arrow keys, kPickMessage and TCM_SETCURFOCUS meet in user_select, which puts
// the choice to the parent; TCM_SETCURSEL writes the model directly. Painting, hit tests and
// TCM_GETITEMRECT share tab_rects, so a click is matched against the same rectangles that are
// drawn. WM_NCCREATE makes the model, and without one a message goes to DefWindowProcW.
constexpr int kTabHeight = 20;

struct Tab {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct TabModel : Control {
  std::vector<Tab> tabs;
  int cur = -1;
  int focus = -1;
  // A negative index cast to an unsigned type becomes huge, so this one comparison rejects it too.
  bool valid(WPARAM i) const { return static_cast<size_t>(i) < tabs.size(); }
  void dump(Json& out) const override {
    std::vector<std::string> items;
    for (auto& t : tabs) items.push_back(json_quote(t.text));
    out.raw("items", json_array(items));
    out.number("selection", cur);
  }
};

// The tabs' rectangles in one row, each as wide as its text.
std::vector<RECT> tab_rects(HWND hwnd, const TabModel& m) {
  std::vector<RECT> out;
  HDC dc = GetDC(hwnd);
  auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  int x = 2;
  for (auto& t : m.tabs) {
    SIZE s{};
    GetTextExtentPoint32W(dc, t.text.c_str(), static_cast<int>(t.text.size()), &s);
    // Text 50 pixels wide gives a tab of 66, and text of 10 is raised to the minimum of 40. A tab
    // starts where the last one ended, so a first tab of 66 spans x 2 to 68 and the next starts at
    // 68.
    int w = std::max<int>(40, static_cast<int>(s.cx) + 16);
    out.push_back({x, 2, x + w, kTabHeight});
    x += w;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return out;
}

void paint(HWND hwnd, const TabModel& m) {
  ControlPaint p(hwnd, WM_CTLCOLORSTATIC);
  HDC dc = p.dc();
  if (!dc) return;
  RECT area = p.rect();
  area.top = kTabHeight;
  frame3d(dc, area, false);
  auto rects = tab_rects(hwnd, m);
  for (size_t i = 0; i < rects.size(); ++i) {
    RECT r = rects[i];
    bool sel = static_cast<int>(i) == m.cur;
    // The current tab grows from y 2..20 to 0..21; its last row covers the top edge of the display
    // area, drawn before the tabs, so the two look joined.
    if (sel) r.top -= 2, r.bottom += 1;
    fill(dc, r, GetSysColor(sel ? COLOR_WINDOW : COLOR_BTNFACE));
    DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    draw_text(dc, m.tabs[i].text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
  }
}

LRESULT notify(HWND hwnd, UINT code) {
  NMHDR h{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code};
  return SendMessageW(GetParent(hwnd), WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
}

// A user's choice of a tab.
void user_select(HWND hwnd, int index) {
  auto m = model_of<TabModel>(hwnd);
  if (!m || !m->valid(static_cast<WPARAM>(index)) || index == m->cur) return;
  if (notify(hwnd, TCN_SELCHANGING)) return;
  // The parent's handler may have deleted tabs or destroyed the control, so the model and the
  // index are checked again.
  m = model_of<TabModel>(hwnd);
  if (!m || !m->valid(static_cast<WPARAM>(index))) return;
  // Stored before TCN_SELCHANGE, so that a parent asking TCM_GETCURSEL in its handler gets the new
  // tab.
  m->cur = m->focus = index;
  changed(hwnd, "selection");
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, TCN_SELCHANGE);
}

void fill_item(const Tab& t, TCITEMW& it) {
  if (it.mask & TCIF_TEXT && it.pszText && it.cchTextMax > 0) {
    // cchTextMax counts the terminator: a buffer of 5 takes at most 4 characters and the zero.
    size_t n = std::min(t.text.size(), static_cast<size_t>(it.cchTextMax - 1));
    std::copy_n(t.text.data(), n, it.pszText);
    it.pszText[n] = 0;
  }
  if (it.mask & TCIF_IMAGE) it.iImage = t.image;
  if (it.mask & TCIF_PARAM) it.lParam = t.param;
  if (it.mask & TCIF_STATE) it.dwState = t.state & it.dwStateMask;
}

// Fields outside the mask keep their value, so a tab inserted without TCIF_IMAGE keeps image -1.
void apply_item(Tab& t, const TCITEMW& it) {
  if (it.mask & TCIF_TEXT) t.text = it.pszText ? std::u16string(it.pszText) : std::u16string();
  if (it.mask & TCIF_IMAGE) t.image = it.iImage;
  if (it.mask & TCIF_PARAM) t.param = it.lParam;
  // Only the bits in dwStateMask change: state 3 with mask 6 and dwState 4 becomes 5.
  if (it.mask & TCIF_STATE) t.state = (t.state & ~it.dwStateMask) | (it.dwState & it.dwStateMask);
}

}  // namespace

LRESULT CALLBACK tabctrl_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<TabModel>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  auto redraw = [&](const char* what) {
    changed(hwnd, what);
    InvalidateRect(hwnd, nullptr, TRUE);
  };
  switch (msg) {
    case WM_NCCREATE:
      make_model<TabModel>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(m->tabs.size());
    case TCM_INSERTITEMW: {
      auto* it = reinterpret_cast<const TCITEMW*>(lp);
      if (!it) return -1;
      // An index past the end appends: 99 with three tabs becomes 3.
      int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(m->tabs.size()));
      Tab t;
      apply_item(t, *it);
      m->tabs.insert(m->tabs.begin() + at, std::move(t));
      // The first tab becomes the current one; later ones keep the current tab in place.
      if (m->cur < 0) m->cur = 0;
      else if (at <= m->cur) ++m->cur;
      redraw("items");
      return at;
    }
    case TCM_SETITEMW: {
      auto* it = reinterpret_cast<const TCITEMW*>(lp);
      if (!it || !m->valid(wp)) return FALSE;
      apply_item(m->tabs[wp], *it);
      redraw("items");
      return TRUE;
    }
    case TCM_GETITEMW: {
      auto* it = reinterpret_cast<TCITEMW*>(lp);
      if (!it || !m->valid(wp)) return FALSE;
      fill_item(m->tabs[wp], *it);
      return TRUE;
    }
    case TCM_DELETEITEM: {
      if (!m->valid(wp)) return FALSE;
      int i = static_cast<int>(wp);
      m->tabs.erase(m->tabs.begin() + i);
      // With tab 3 current, deleting tab 1 makes it index 2, still the same tab. Deleting the
      // current one leaves none selected, and the parent is not notified.
      if (i < m->cur) --m->cur;
      else if (i == m->cur) m->cur = -1;
      redraw("items");
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      m->tabs.clear();
      m->cur = m->focus = -1;
      redraw("items");
      return TRUE;
    case TCM_GETCURSEL: return m->cur;
    case TCM_SETCURSEL: {
      if (!m->valid(wp)) return -1;
      int old = m->cur;
      m->cur = m->focus = static_cast<int>(wp);
      redraw("selection");
      return old;
    }
    case TCM_GETCURFOCUS: return m->focus;
    case TCM_SETCURFOCUS:
      if (m->valid(wp)) user_select(hwnd, static_cast<int>(wp));
      return 0;
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      auto rects = tab_rects(hwnd, *m);
      if (!r || wp >= rects.size()) return FALSE;
      *r = rects[wp];
      return TRUE;
    }
    // The two directions undo each other: {0,0,100,100} grows to {-4,-24,104,104} for TRUE, and
    // FALSE brings that back.
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      // TRUE: the window for a display area; FALSE: the display area of a window.
      if (wp) r->left -= 4, r->right += 4, r->top -= kTabHeight + 4, r->bottom += 4;
      else r->left += 4, r->right -= 4, r->top += kTabHeight + 4, r->bottom -= 4;
      return 0;
    }
    case kPickMessage: user_select(hwnd, static_cast<int>(wp)); return 0;
    case WM_LBUTTONDOWN: {
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      auto rects = tab_rects(hwnd, *m);
      for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], pt)) {
          if (!(style_of(hwnd) & TCS_FOCUSNEVER)) SetFocus(hwnd);
          user_select(hwnd, static_cast<int>(i));
          break;
        }
      return 0;
    }
    case WM_KEYDOWN:
      // With no current tab (-1) Right picks tab 0; at either end of the row the key goes to the
      // default procedure.
      if (wp == VK_LEFT && m->cur > 0) user_select(hwnd, m->cur - 1);
      else if (wp == VK_RIGHT && m->cur + 1 < static_cast<int>(m->tabs.size())) user_select(hwnd, m->cur + 1);
      else return DefWindowProcW(hwnd, msg, wp, lp);
      return 0;
    // Without this a dialog would use the arrow keys to move the focus between its controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: paint(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
