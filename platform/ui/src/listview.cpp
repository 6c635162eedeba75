// SysListView32 in its four views (report, icon, small icon, list): columns
// with header texts, items with subitems and images, states (selected, focused, the state image of check boxes: 1 clear,
// 2 ticked) and data. LVN_ITEMCHANGING may refuse a change; LVN_ITEMCHANGED
// comes once for each change that really happens, never for one that does not.
#include <algorithm>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Painting, hit testing and paging all take their sizes from these constants through
// header_height, item_bounds and item_parts, so a changed size moves the drawing and the clickable
// area together.
constexpr int kHeaderHeight = 18;
constexpr int kRowHeight = 16;
constexpr int kCheckWidth = 16;
// The cells of the other views: an icon view's 32-pixel icon above its label,
// a small icon view's row of cells, a list view's columns.
constexpr int kIconCellWidth = 76, kIconCellHeight = 64, kIconSize = 32;
constexpr int kSmallCellWidth = 120;
constexpr int kListColumnWidth = 120;

struct Column {
  std::u16string text;
  int width = 60;
  int fmt = LVCFMT_LEFT;
};

struct Row {
  // May be shorter than the column list: it grows when a subitem's text is set, and text() reads a
  // missing entry as empty.
  std::vector<std::u16string> texts;  // the item's, then its subitems'
  // LVIS_ bits. The check box has no field of its own: it is the state image index inside
  // LVIS_STATEIMAGEMASK, 0x1000 for clear and 0x2000 for ticked.
  UINT state = 0;
  LPARAM param = 0;
  // An index into the view's image list; a negative value draws no image.
  int image = -1;
  const std::u16string& text(size_t sub) const {
    // Static so that the reference returned for a missing subitem stays valid after the call.
    static const std::u16string empty;
    return sub < texts.size() ? texts[sub] : empty;
  }
};

// The model behind one window, made in WM_NCCREATE and fetched with model_of. Code that sends a
// notification has to fetch it again afterwards, because the parent's handler may delete items or
// destroy the window.
struct ListView : Control {
  std::vector<Column> columns;
  std::vector<Row> rows;
  DWORD ex_style = 0;
  // Index of the item laid out first; item_bounds places the others relative to it. It stays 0 in
  // an empty list, and deletion clamps it to the last item.
  int top = 0;
  int list_width = kListColumnWidth;  // a list view's column width (LVM_SETCOLUMNWIDTH)
  // Indexed by the LVSIL_ value. LVM_SETIMAGELIST stores the caller's handle and hands back the
  // previous one without destroying it.
  HIMAGELIST images[3]{};
  // A negative index turns into a huge size_t and fails the same comparison, so -1 needs no test
  // of its own.
  bool valid(WPARAM i) const { return static_cast<size_t>(i) < rows.size(); }
  int count() const { return static_cast<int>(rows.size()); }
  void dump(Json& out) const override {
    std::vector<std::string> cols, items;
    for (auto& c : columns) {
      Json j;
      j.text("text", c.text);
      j.number("width", c.width);
      cols.push_back(j.str());
    }
    for (auto& r : rows) {
      Json j;
      j.text("text", r.text(0));
      std::vector<std::string> subs;
      // Runs to the longer of texts and columns: a row with one text under three columns still
      // reports two empty subitems.
      for (size_t i = 1; i < std::max<size_t>(r.texts.size(), columns.size()); ++i) subs.push_back(json_quote(r.text(i)));
      j.raw("subitems", json_array(subs));
      j.flag("selected", r.state & LVIS_SELECTED);
      j.flag("focused", r.state & LVIS_FOCUSED);
      if (ex_style & LVS_EX_CHECKBOXES) j.flag("checked", (r.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2u));
      j.number("data", static_cast<int64_t>(r.param));
      items.push_back(j.str());
    }
    out.raw("columns", json_array(cols));
    out.raw("items", json_array(items));
    // The first selected item, or -1; in a multiple selection the others show up in their own
    // "selected" flags.
    int sel = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].state & LVIS_SELECTED) {
        sel = static_cast<int>(i);
        break;
      }
    out.number("selection", sel);
    out.number("top", top);
  }
};

// Sends WM_NOTIFY synchronously and returns the parent's answer. For LVN_ITEMCHANGING a nonzero
// answer refuses the change; for LVN_DELETEALLITEMS it turns off the notification per item. The
// handler can call back into this control before this returns.
LRESULT notify(HWND hwnd, UINT code, int item, UINT new_state, UINT old_state, UINT what, LPARAM param) {
  NMLISTVIEW n{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code}, item, 0, new_state, old_state, what, {0, 0}, param};
  return SendMessageW(GetParent(hwnd), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Used for clicks and activation. With an item that is not valid, such as -1 for a click on empty
// space, the state and data fields stay 0.
void notify_activate(HWND hwnd, UINT code, int item) {
  auto m = model_of<ListView>(hwnd);
  NMITEMACTIVATE n{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), code}, item, 0, 0, 0, 0, {0, 0}, 0, 0};
  if (m && m->valid(static_cast<WPARAM>(item))) n.uNewState = m->rows[size_t(item)].state, n.lParam = m->rows[size_t(item)].param;
  SendMessageW(GetParent(hwnd), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

void redraw(HWND hwnd, const char* what) {
  changed(hwnd, what);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Changes an item's state bits in `mask` to `state`; the parent may refuse. True when it changed.
bool set_state(HWND hwnd, int item, UINT state, UINT mask) {
  // True also comes back when the bits already had the wanted value, and then nothing is sent.
  // False means a bad index, a refusal, or an item or window that vanished during a notification.
  auto m = model_of<ListView>(hwnd);
  if (!m || !m->valid(static_cast<WPARAM>(item))) return false;
  UINT old = m->rows[size_t(item)].state;
  // Bits outside the mask survive. With old 0x2 (selected), state 0x1 and mask 0x3 the result is
  // 0x1: focus gained, selection lost. With mask 0x1 it would be 0x3.
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  LPARAM param = m->rows[size_t(item)].param;
  if (notify(hwnd, LVN_ITEMCHANGING, item, now, old, LVIF_STATE, param)) return false;
  // The LVN_ITEMCHANGING handler may have removed the item or the window, so the earlier pointer
  // cannot be used any more.
  m = model_of<ListView>(hwnd);
  if (!m || !m->valid(static_cast<WPARAM>(item))) return false;
  // The focus is on one item at most.
  if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
    for (int i = 0; i < m->count(); ++i)
      if (i != item && (m->rows[size_t(i)].state & LVIS_FOCUSED)) set_state(hwnd, i, 0, LVIS_FOCUSED);
  m = model_of<ListView>(hwnd);
  if (!m || !m->valid(static_cast<WPARAM>(item))) return false;
  // Computed again from the present state, because taking the focus from another item sent
  // notifications whose handlers may have changed this one. If they already brought it to the
  // wanted state, no second LVN_ITEMCHANGED follows.
  old = m->rows[size_t(item)].state;
  now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  m->rows[size_t(item)].state = now;
  // The new state is stored before the parent hears of it, so a handler of LVN_ITEMCHANGED that
  // asks for the item's state reads the new value.
  redraw(hwnd, "selection");
  notify(hwnd, LVN_ITEMCHANGED, item, now, old, LVIF_STATE, param);
  return true;
}

bool single_sel(HWND hwnd) { return style_of(hwnd) & LVS_SINGLESEL; }

// Selecting an item in a single-selection list clears the others first.
bool select_item(HWND hwnd, int item, UINT state, UINT mask) {
  // Applies just when the call turns selection on; clearing it, or changing focus or check bits,
  // leaves the other items alone. Each item cleared goes through set_state, so the parent is told
  // of the deselections before the new selection.
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single_sel(hwnd)) {
    auto m = model_of<ListView>(hwnd);
    int n = m ? m->count() : 0;
    for (int i = 0; i < n; ++i)
      if (i != item) set_state(hwnd, i, 0, LVIS_SELECTED);
  }
  return set_state(hwnd, item, state, mask);
}

// Goes through set_state, so the parent can refuse a tick like any other state change. False
// without LVS_EX_CHECKBOXES or for an index out of range.
bool toggle_check(HWND hwnd, int item) {
  auto m = model_of<ListView>(hwnd);
  if (!m || !(m->ex_style & LVS_EX_CHECKBOXES) || !m->valid(static_cast<WPARAM>(item))) return false;
  // A state image other than 2 counts as clear, so an item with image 0 or 1 becomes ticked.
  bool ticked = (m->rows[size_t(item)].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2u);
  return set_state(hwnd, item, INDEXTOSTATEIMAGEMASK(ticked ? 1u : 2u), LVIS_STATEIMAGEMASK);
}

// A user's click on an item: it alone is selected and focused.
void user_pick(HWND hwnd, int item, bool dbl) {
  // Also reached through kPickMessage, so a pick sent as a message runs the same steps as a mouse
  // click. An item of -1 keeps the present selection and still reports the click.
  auto m = model_of<ListView>(hwnd);
  if (!m) return;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  // LVS_EX_TWOCLICKACTIVATE: a click on the item already selected activates it.
  bool again = m->valid(static_cast<WPARAM>(item)) && (m->rows[size_t(item)].state & LVIS_SELECTED);
  // The others are deselected first, then the item gets both bits in one set_state call, which
  // gives one LVN_ITEMCHANGED for it instead of two.
  if (m->valid(static_cast<WPARAM>(item))) {
    int n = m->count();
    for (int i = 0; i < n; ++i)
      if (i != item) set_state(hwnd, i, 0, LVIS_SELECTED);
    set_state(hwnd, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  notify_activate(hwnd, dbl ? NM_DBLCLK : NM_CLICK, m->valid(static_cast<WPARAM>(item)) ? item : -1);
  m = model_of<ListView>(hwnd);
  // Activation comes after the click notification, whose handler may have deleted the item.
  // `again` was read before the selection changed; read here it would be true on the first click
  // too.
  if (m && m->valid(static_cast<WPARAM>(item)) &&
      (dbl || (m->ex_style & LVS_EX_ONECLICKACTIVATE) || (again && (m->ex_style & LVS_EX_TWOCLICKACTIVATE))))
    notify_activate(hwnd, LVN_ITEMACTIVATE, item);
}

// A null pointer becomes an empty text, so callers can pass pszText straight from the message.
std::u16string text_of(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

void copy_text(const std::u16string& t, LPWSTR out, int cch) {
  if (!out || cch <= 0) return;
  // One place is kept for the terminator: "report" into a buffer of 5 gives "repo" and a zero. A
  // buffer of 1 receives just the zero.
  size_t n = std::min(t.size(), static_cast<size_t>(cch - 1));
  std::copy_n(t.data(), n, out);
  out[n] = 0;
}

// Searches strictly after `start`, or before it with LVNI_ABOVE, so -1 begins at item 0. All the
// wanted bits must be set together; with no state bits in the flags the next item matches at once.
// Returns -1 at the end, without wrapping round.
int next_item(const ListView& m, int start, UINT flags) {
  UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
  int step = (flags & LVNI_ABOVE) ? -1 : 1;
  for (int i = start + step; i >= 0 && i < m.count(); i += step)
    if ((m.rows[size_t(i)].state & want) == want) return i;
  return -1;
}

DWORD view_of(HWND hwnd) { return style_of(hwnd) & LVS_TYPEMASK; }

int header_height(HWND hwnd) {
  // Zero outside the report view or when the style hides the header, so callers can add or
  // subtract it without asking for the view.
  return view_of(hwnd) == LVS_REPORT && !(style_of(hwnd) & LVS_NOCOLUMNHEADER) ? kHeaderHeight : 0;
}

// How many items fit across (icon views: per row) and down (list: per column).
int across(HWND hwnd) {
  RECT r = client_rect_of(hwnd);
  DWORD v = view_of(hwnd);
  // At least 1 even in a window narrower than a cell, since item_bounds divides by this. A width
  // of 200 gives 200 / 76 = 2 icons in a row.
  if (v == LVS_ICON) return std::max<int>(1, r.right / kIconCellWidth);
  if (v == LVS_SMALLICON) return std::max<int>(1, r.right / kSmallCellWidth);
  return 1;
}
int down(HWND hwnd) {
  RECT r = client_rect_of(hwnd);
  int h = r.bottom - header_height(hwnd);
  // Counts whole rows. A report 200 pixels high with a header holds (200 - 18) / 16 = 11. The
  // minimum of 1 keeps item_bounds from dividing by zero in a tiny window.
  return std::max(1, h / (view_of(hwnd) == LVS_ICON ? kIconCellHeight : kRowHeight));
}

int per_page(HWND hwnd) {
  DWORD v = view_of(hwnd);
  if (v == LVS_LIST) {
    auto m = model_of<ListView>(hwnd);
    RECT r = client_rect_of(hwnd);
    // Whole columns: a client width of 300 with columns of 120 gives 2, so with 11 rows a page is
    // 22 items.
    int columns = std::max<int>(1, r.right / std::max(1, m ? m->list_width : kListColumnWidth));
    return down(hwnd) * columns;
  }
  return v == LVS_REPORT ? down(hwnd) : across(hwnd) * down(hwnd);
}

// An item's whole rectangle in the client area (the view's layout from the top item).
RECT item_bounds(HWND hwnd, const ListView& m, int i) {
  // Position counted from the top item, which sits in the first cell. It is negative for items
  // scrolled out above, so a report gives those a rectangle above the first row.
  int k = i - m.top;
  RECT c = client_rect_of(hwnd);
  switch (view_of(hwnd)) {
    case LVS_ICON: {
      int x = (k % across(hwnd)) * kIconCellWidth, y = (k / across(hwnd)) * kIconCellHeight;
      return {x, y, x + kIconCellWidth, y + kIconCellHeight};
    }
    case LVS_SMALLICON: {
      int x = (k % across(hwnd)) * kSmallCellWidth, y = (k / across(hwnd)) * kRowHeight;
      return {x, y, x + kSmallCellWidth, y + kRowHeight};
    }
    case LVS_LIST: {
      // Fills a column downwards before starting the next. With top 0 and 11 rows to a column,
      // item 13 lands in column 13 / 11 = 1 and row 13 % 11 = 2, at x 120 and y 32 for the default
      // width.
      int x = (k / down(hwnd)) * m.list_width, y = (k % down(hwnd)) * kRowHeight;
      return {x, y, x + m.list_width, y + kRowHeight};
    }
    default: {
      int y = header_height(hwnd) + k * kRowHeight, w = 0;
      for (auto& col : m.columns) w += col.width;
      // The row is as wide as its columns together, or the client area if that is wider, so a
      // click to the right of the last column still hits the item.
      return {0, y, std::max<int>(w ? w : 100, c.right), y + kRowHeight};
    }
  }
}

// The parts of an item: its check box, its image and its label.
struct ItemParts {
  // The rectangles are filled in for the view at hand; has_box and has_icon tell whether the box
  // and the icon are really there.
  RECT box{}, icon{}, label{};
  bool has_box = false, has_icon = false;
};

ItemParts item_parts(HWND hwnd, const ListView& m, int i) {
  ItemParts p;
  RECT b = item_bounds(hwnd, m, i);
  p.has_box = (m.ex_style & LVS_EX_CHECKBOXES) != 0;
  if (view_of(hwnd) == LVS_ICON) {
    p.has_icon = m.images[LVSIL_NORMAL] != nullptr;
    // Centres the icon: (76 - 32) / 2 = 22 pixels from the cell's left edge. The box then takes 8
    // to 20 on its left, and the label runs from 36 pixels below the cell's top to its bottom.
    int x = b.left + (kIconCellWidth - kIconSize) / 2;
    p.icon = {x, b.top + 2, x + kIconSize, b.top + 2 + kIconSize};
    p.box = {p.icon.left - 14, b.top + 2, p.icon.left - 2, b.top + 14};
    p.label = {b.left + 2, p.icon.bottom + 2, b.right - 2, b.bottom};
    return p;
  }
  p.has_icon = m.images[LVSIL_SMALL] != nullptr;
  // x moves right past each part that is present. With a box and an image the box takes 16 pixels
  // and the image 18, so the label starts at 34 + 3 = 37; with neither it starts at 3.
  int x = b.left;
  if (p.has_box) p.box = {x + 2, b.top + 2, x + kCheckWidth - 2, b.bottom - 2}, x += kCheckWidth;
  if (p.has_icon) p.icon = {x, b.top, x + 16, b.top + 16}, x += 18;
  // In a report the label ends with the first column, so it cannot run into the subitems; without
  // columns that width is taken as 100. The other views use the item's whole cell.
  int first = view_of(hwnd) == LVS_REPORT ? (m.columns.empty() ? 100 : m.columns[0].width) : b.right - b.left;
  p.label = {x + 3, b.top, b.left + first - 3, b.bottom};
  return p;
}

void paint_item(HWND hwnd, HDC dc, const ListView& m, int i, bool show_sel) {
  const Row& row = m.rows[size_t(i)];
  DWORD v = view_of(hwnd);
  ItemParts parts = item_parts(hwnd, m, i);
  RECT b = item_bounds(hwnd, m, i);
  // show_sel is false when the list lacks the focus and has no LVS_SHOWSELALWAYS; the item is then
  // drawn as unselected while its state stays as it is.
  bool sel = (row.state & LVIS_SELECTED) && show_sel;
  bool full = v == LVS_REPORT && (m.ex_style & LVS_EX_FULLROWSELECT);
  if (sel) {
    RECT band = parts.label;
    // With full row selection the band covers the subitems as well, up to the window's right edge;
    // otherwise it covers the label alone.
    if (full) band = {b.left, b.top, client_rect_of(hwnd).right, b.bottom};
    fill(dc, band, GetSysColor(COLOR_HIGHLIGHT));
  }
  // Drawn after the selection band, which in full row mode would otherwise cover the box.
  if (parts.has_box) {
    RECT box = parts.box;
    fill(dc, box, GetSysColor(COLOR_WINDOW));
    frame(dc, box, GetSysColor(COLOR_WINDOWTEXT));
    if ((row.state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2u)) {
      // The tick is a smaller filled square: the 12-pixel box shrinks by 3 on each side to 6.
      InflateRect(&box, -3, -3);
      fill(dc, box, GetSysColor(COLOR_WINDOWTEXT));
    }
  }
  if (parts.has_icon && row.image >= 0)
    ImageList_Draw(m.images[v == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL], row.image, dc, parts.icon.left, parts.icon.top,
                   ILD_NORMAL);
  UINT align = v == LVS_ICON ? DT_CENTER | DT_TOP : DT_LEFT | DT_VCENTER;
  COLORREF ink = GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  draw_text(dc, row.text(0), parts.label, align | DT_SINGLELINE, ink);
  if (v != LVS_REPORT) return;
  // The subitems in their columns.
  int x = m.columns.empty() ? 100 : m.columns[0].width;
  for (size_t c = 1; c < m.columns.size(); ++c) {
    int w = m.columns[c].width;
    RECT cell{x + 3, b.top, x + w - 3, b.bottom};
    // Subitems take the highlight text colour just when the band lies behind them, that is with
    // full row selection; otherwise they would be light text on the window colour.
    draw_text(dc, row.text(c), cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
              GetSysColor(sel && full ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    x += w;
  }
}

void paint(HWND hwnd, const ListView& m) {
  ControlPaint p(hwnd, WM_CTLCOLOREDIT);
  HDC dc = p.dc();
  // Without a device context there is nothing to draw on; the ControlPaint object still goes
  // through its destructor.
  if (!dc) return;
  RECT r = p.rect();
  fill(dc, r, GetSysColor(COLOR_WINDOW));
  // The header cells and the subitem cells both start at the left edge and add up the same column
  // widths, which keeps texts under their headers.
  if (header_height(hwnd)) {
    int x = r.left;
    for (auto& c : m.columns) {
      RECT h{x, r.top, x + c.width, r.top + kHeaderHeight};
      fill(dc, h, GetSysColor(COLOR_BTNFACE));
      frame3d(dc, h, false);
      InflateRect(&h, -3, 0);
      draw_text(dc, c.text, h, DT_LEFT | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
      x += c.width;
    }
  }
  bool show_sel = GetFocus() == hwnd || (style_of(hwnd) & LVS_SHOWSELALWAYS);
  for (int i = m.top; i < m.count(); ++i) {
    RECT b = item_bounds(hwnd, m, i);
    if (b.top >= r.bottom || b.left >= r.right) {
      // Outside the list view, items run downwards row by row, so the first one below the window
      // ends the loop. A list view fills columns, so an item too low may be followed by one at the
      // top of the next column; just passing the right edge ends it.
      if (view_of(hwnd) != LVS_LIST || b.left >= r.right) break;
      continue;
    }
    paint_item(hwnd, dc, m, i, show_sel);
  }
}

// The item under a point, and whether the point is on its check box; -1 for none.
int item_at(HWND hwnd, const ListView& m, POINT pt, bool& on_box) {
  on_box = false;
  for (int i = m.top; i < m.count(); ++i) {
    RECT b = item_bounds(hwnd, m, i);
    if (!PtInRect(&b, pt)) continue;
    ItemParts parts = item_parts(hwnd, m, i);
    RECT box = parts.box;
    // Widens the target beyond the drawn box. In a row view the box spans 2 to 14 pixels, so the
    // whole 16-pixel check cell counts as the box.
    if (parts.has_box) InflateRect(&box, 2, 2);
    on_box = parts.has_box && PtInRect(&box, pt);
    return i;
  }
  return -1;
}


}  // namespace

LRESULT CALLBACK listview_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<ListView>(hwnd);
  // Messages that arrive before WM_NCCREATE has made the model go to the default handler; the
  // cases below can therefore rely on m.
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      make_model<ListView>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case LVM_GETITEMCOUNT: return m->count();
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c) return -1;
      Column col;
      if (c->mask & LVCF_TEXT) col.text = text_of(c->pszText);
      if (c->mask & LVCF_WIDTH) col.width = c->cx;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      // An index past the end appends, and the column's real position is returned.
      int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(m->columns.size()));
      // A row {"a", "b", "c"} with a column inserted at 1 becomes {"a", "", "b", "c"}. Rows too
      // short to reach that position stay as they are, since a missing text reads as empty.
      m->columns.insert(m->columns.begin() + at, col);
      // Subitems move with their columns (the item's own text stays first).
      if (at > 0)
        for (auto& r : m->rows)
          if (r.texts.size() > size_t(at)) r.texts.insert(r.texts.begin() + at, u"");
      redraw(hwnd, "columns");
      return at;
    }
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c || wp >= m->columns.size()) return FALSE;
      Column& col = m->columns[wp];
      if (msg == LVM_GETCOLUMNW) {
        if (c->mask & LVCF_TEXT) copy_text(col.text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_WIDTH) c->cx = col.width;
        if (c->mask & LVCF_FMT) c->fmt = col.fmt;
        return TRUE;
      }
      if (c->mask & LVCF_TEXT) col.text = text_of(c->pszText);
      if (c->mask & LVCF_WIDTH) col.width = c->cx;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      redraw(hwnd, "columns");
      return TRUE;
    }
    case LVM_DELETECOLUMN: {
      if (wp >= m->columns.size()) return FALSE;
      m->columns.erase(m->columns.begin() + static_cast<long>(wp));
      // Deleting column 0 leaves the texts alone, because texts[0] is the item's own label and is
      // needed in the other views too.
      if (wp > 0)
        for (auto& r : m->rows)
          if (r.texts.size() > wp) r.texts.erase(r.texts.begin() + static_cast<long>(wp));
      redraw(hwnd, "columns");
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return wp < m->columns.size() ? m->columns[wp].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (view_of(hwnd) == LVS_LIST) {
        // A list view's one column width, for all its columns.
        int w = static_cast<short>(LOWORD(lp));
        m->list_width = w <= 0 ? kListColumnWidth : w;
        redraw(hwnd, "columns");
        return TRUE;
      }
      if (wp >= m->columns.size()) return FALSE;
      // The width is the signed low word: 0xFFFF reads as -1. Negative values, which ask for
      // automatic sizing, give a fixed 100.
      m->columns[wp].width = static_cast<short>(LOWORD(lp)) < 0 ? 100 : static_cast<int>(static_cast<short>(LOWORD(lp)));
      redraw(hwnd, "columns");
      return TRUE;
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lp);
      // An item is created by its label alone; subitem texts are added afterwards with
      // LVM_SETITEMTEXTW or LVM_SETITEMW.
      if (!it || it->iSubItem != 0) return -1;
      Row r;
      r.texts.push_back(it->mask & LVIF_TEXT ? text_of(it->pszText) : u"");
      if (it->mask & LVIF_PARAM) r.param = it->lParam;
      if (it->mask & LVIF_IMAGE) r.image = it->iImage;
      if (it->mask & LVIF_STATE) r.state = it->state & it->stateMask;
      // With check boxes on, a new item starts clear (image 1) unless the caller gave it a state
      // image.
      if ((m->ex_style & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1u);
      int at = std::clamp(it->iItem, 0, m->count());
      DWORD style = style_of(hwnd);
      if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        // A sorted list ignores the index asked for. The scan passes items with an equal key, so
        // equal texts keep their order of insertion: "b" into "a", "b", "c" goes to index 2.
        at = 0;
        auto key = fold(r.texts[0]);
        bool down = style & LVS_SORTDESCENDING;
        while (at < m->count() && (down ? fold(m->rows[size_t(at)].text(0)) >= key : fold(m->rows[size_t(at)].text(0)) <= key)) ++at;
      }
      LPARAM param = r.param;
      m->rows.insert(m->rows.begin() + at, std::move(r));
      // Inserting at or above the top item pushes it down by one, so top follows it and the view
      // does not jump. At top 0 it stays, so a new first item is visible.
      if (at <= m->top && m->top > 0) ++m->top;
      redraw(hwnd, "items");
      // Sent once the item is in place, so the handler can already address it by this index. A
      // state given at insertion causes no LVN_ITEMCHANGED.
      notify(hwnd, LVN_INSERTITEM, at, 0, 0, 0, param);
      return at;
    }
    case LVM_SETITEMW:
    case LVM_GETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || !m->valid(static_cast<WPARAM>(it->iItem)) || it->iSubItem < 0) return FALSE;
      Row& r = m->rows[size_t(it->iItem)];
      if (msg == LVM_GETITEMW) {
        if (it->mask & LVIF_TEXT) copy_text(r.text(static_cast<size_t>(it->iSubItem)), it->pszText, it->cchTextMax);
        if (it->mask & LVIF_PARAM) it->lParam = r.param;
        if (it->mask & LVIF_IMAGE) it->iImage = r.image;
        if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
        return TRUE;
      }
      if (it->mask & LVIF_TEXT) {
        size_t sub = static_cast<size_t>(it->iSubItem);
        // Setting subitem 3 of a row that has one text fills 1 and 2 with empty texts.
        if (r.texts.size() <= sub) r.texts.resize(sub + 1);
        r.texts[sub] = text_of(it->pszText);
        redraw(hwnd, "items");
      }
      // Image, data and state belong to the whole item, so with a subitem index other than 0 just
      // the text is taken.
      if (it->iSubItem == 0) {
        if (it->mask & LVIF_IMAGE) r.image = it->iImage;
        // Data that stays equal sends nothing. A real change asks the parent first and reports
        // afterwards, like a state change but with LVIF_PARAM.
        if ((it->mask & LVIF_PARAM) && r.param != it->lParam) {
          UINT st = r.state;
          if (notify(hwnd, LVN_ITEMCHANGING, it->iItem, st, st, LVIF_PARAM, r.param)) return FALSE;
          m = model_of<ListView>(hwnd);
          if (!m || !m->valid(static_cast<WPARAM>(it->iItem))) return FALSE;
          m->rows[size_t(it->iItem)].param = it->lParam;
          notify(hwnd, LVN_ITEMCHANGED, it->iItem, st, st, LVIF_PARAM, it->lParam);
        }
        // Goes through select_item so that a single-selection list drops its other selection here
        // as well.
        if (it->mask & LVIF_STATE) return select_item(hwnd, it->iItem, it->state, it->stateMask);
      }
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it || !m->valid(wp) || it->iSubItem < 0) return FALSE;
      Row& r = m->rows[wp];
      size_t sub = static_cast<size_t>(it->iSubItem);
      if (r.texts.size() <= sub) r.texts.resize(sub + 1);
      r.texts[sub] = text_of(it->pszText);
      redraw(hwnd, "items");
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || !m->valid(wp) || it->iSubItem < 0 || !it->pszText || it->cchTextMax <= 0) return 0;
      const std::u16string& t = m->rows[wp].text(static_cast<size_t>(it->iSubItem));
      copy_text(t, it->pszText, it->cchTextMax);
      // The number of characters copied, without the terminator: a text of 10 in a buffer of 5
      // returns 4.
      return static_cast<LRESULT>(std::min(t.size(), static_cast<size_t>(it->cchTextMax - 1)));
    }
    case LVM_GETNEXTITEM: return next_item(*m, static_cast<int>(wp), static_cast<UINT>(LOWORD(lp)));
    case LVM_GETITEMSTATE: return m->valid(wp) ? (m->rows[wp].state & static_cast<UINT>(lp)) : 0;
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<const LVITEMW*>(lp);
      if (!it) return FALSE;
      UINT state = it->state, mask = it->stateMask;
      // An index of -1 addresses the whole list.
      if (static_cast<int>(wp) == -1) {
        // Every item; a single-selection list cannot have them all selected.
        int n = m->count();
        bool ok = true;
        for (int i = 0; i < n; ++i) {
          if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single_sel(hwnd)) break;
          // set_state stands first in the expression so that it still runs after an earlier item
          // was refused; the result is false if one of them was.
          ok = set_state(hwnd, i, state, mask) && ok;
        }
        return ok;
      }
      return select_item(hwnd, static_cast<int>(wp), state, mask);
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(m->rows.begin(), m->rows.end(), [](auto& r) { return r.state & LVIS_SELECTED; });
    case LVM_DELETEITEM: {
      if (!m->valid(wp)) return FALSE;
      LPARAM param = m->rows[wp].param;
      // Sent while the item still exists, so the parent can read it and release what its data
      // refers to. The index is checked again afterwards because the handler may have changed the
      // list.
      notify(hwnd, LVN_DELETEITEM, static_cast<int>(wp), 0, 0, 0, param);
      m = model_of<ListView>(hwnd);
      if (!m || !m->valid(wp)) return FALSE;
      m->rows.erase(m->rows.begin() + static_cast<long>(wp));
      // Deleting the last item while it is on top moves top to the new last item, or to 0 in an
      // empty list.
      m->top = std::clamp(m->top, 0, std::max(0, m->count() - 1));
      redraw(hwnd, "items");
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      // A TRUE answer to LVN_DELETEALLITEMS spares the LVN_DELETEITEM of each.
      bool each = !notify(hwnd, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
      m = model_of<ListView>(hwnd);
      if (each && m) {
        for (int i = 0; i < m->count(); ++i) notify(hwnd, LVN_DELETEITEM, i, 0, 0, 0, m->rows[size_t(i)].param);
      }
      if ((m = model_of<ListView>(hwnd))) {
        m->rows.clear();
        m->top = 0;
      }
      redraw(hwnd, "items");
      return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = m->ex_style;
      // A zero mask means that lp replaces the whole extended style; otherwise just the masked
      // bits change.
      DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      m->ex_style = (old & ~mask) | (static_cast<DWORD>(lp) & mask);
      // Turning check boxes on gives items without a state image the clear one, and turning them
      // off removes the images, ticks included. This writes the state directly, without
      // notifications.
      if ((m->ex_style & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (auto& r : m->rows)
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1u);
      if (!(m->ex_style & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES))
        for (auto& r : m->rows) r.state &= ~LVIS_STATEIMAGEMASK;
      redraw(hwnd, "style");
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return m->ex_style;
    case LVM_ENSUREVISIBLE: {
      if (!m->valid(wp)) return FALSE;
      int i = static_cast<int>(wp), page = per_page(hwnd);
      // Scrolls as little as possible: an item above becomes the top, one below becomes the last
      // of the page. With top 0, a page of 11 and item 15, top becomes 15 - 11 + 1 = 5.
      if (i < m->top) m->top = i;
      else if (i >= m->top + page) m->top = i - page + 1;
      redraw(hwnd, "scroll");
      return TRUE;
    }
    case LVM_GETTOPINDEX: return m->top;
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || !m->valid(wp)) return FALSE;
      int i = static_cast<int>(wp);
      ItemParts parts = item_parts(hwnd, *m, i);
      // The caller names the wanted part in the left field, which the answer then overwrites.
      switch (r->left) {
        case LVIR_ICON: *r = parts.icon; break;
        case LVIR_LABEL: *r = parts.label; break;
        case LVIR_BOUNDS:
        case LVIR_SELECTBOUNDS: *r = item_bounds(hwnd, *m, i); break;
        default: return FALSE;
      }
      return TRUE;
    }
    case LVM_GETCOUNTPERPAGE: return per_page(hwnd);
    case LVM_FINDITEMW: {
      auto* f = reinterpret_cast<const LVFINDINFOW*>(lp);
      if (!f) return -1;
      // The search starts after wp, so -1 begins with the first item and passing the last result
      // continues from there.
      for (int i = static_cast<int>(wp) + 1; i < m->count(); ++i) {
        const Row& r = m->rows[size_t(i)];
        if ((f->flags & LVFI_PARAM) && r.param == f->lParam) return i;
        if ((f->flags & (LVFI_STRING | LVFI_PARTIAL)) && f->psz) {
          auto a = fold(r.text(0)), b = fold(f->psz);
          // A partial match compares the start of the label, so "rea" finds "readme"; without
          // LVFI_PARTIAL the whole label must be equal. Both sides go through fold first.
          if ((f->flags & LVFI_PARTIAL) ? a.compare(0, b.size(), b) == 0 : a == b) return i;
        }
      }
      return -1;
    }
    case LVM_SETIMAGELIST: {
      if (wp > 2) return 0;
      auto old = m->images[wp];
      m->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wp <= 2 ? reinterpret_cast<LRESULT>(m->images[wp]) : 0;
    case kPickMessage: user_pick(hwnd, static_cast<int>(wp), lp != 0); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The words are read as signed, since a captured or scripted mouse position may lie left of
      // or above the window.
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      bool on_box = false;
      // The header is excluded first, so a click on it counts as a click on no item.
      int item = pt.y < header_height(hwnd) ? -1 : item_at(hwnd, *m, pt, on_box);
      // A press on the box changes the tick and leaves the selection alone. A double click there
      // goes on to user_pick like one on the label.
      if (item >= 0 && on_box && msg == WM_LBUTTONDOWN) {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        toggle_check(hwnd, item);
        return 0;
      }
      user_pick(hwnd, item, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      // -1 when no item has the focus. Up and Down then both lead to item 0: max(0, -2) and
      // min(count - 1, 0).
      int focused = next_item(*m, -1, LVNI_FOCUSED);
      int to = -1;
      if (wp == VK_SPACE && focused >= 0) {
        toggle_check(hwnd, focused);
        return 0;
      }
      if (wp == VK_UP) to = std::max(0, focused - 1);
      else if (wp == VK_DOWN) to = std::min(m->count() - 1, focused + 1);
      else if (wp == VK_HOME) to = 0;
      else if (wp == VK_END) to = m->count() - 1;
      else if (wp == VK_RETURN && focused >= 0) {
        notify_activate(hwnd, LVN_ITEMACTIVATE, focused);
        return 0;
      } else return DefWindowProcW(hwnd, msg, wp, lp);
      // In an empty list Down and End give -1 while Up and Home give 0; this test stops both.
      if (to >= 0 && to < m->count()) {
        int n = m->count();
        for (int i = 0; i < n; ++i)
          if (i != to) set_state(hwnd, i, 0, LVIS_SELECTED);
        set_state(hwnd, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Scrolls once the selection is set, through the same message that programs use.
        SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(to), FALSE);
      }
      return 0;
    }
    case WM_SETFOCUS:
    // The selection may be drawn just while the list has the focus, so gaining or losing it needs
    // a repaint.
    case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: paint(hwnd, *m); return 0;
    // paint fills the whole background itself; erasing it before would make the list flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
