// LISTBOX and COMBOBOX: items with their data, single and multiple selection,
// sorted lists, owner-drawn fixed items; a combo box's edit field (CBS_DROPDOWN,
// CBS_SIMPLE) is a child EDIT with the id 1001, as on Windows.
#include <algorithm>

#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

// Keeps the items, selection and scroll position of list boxes and combo boxes in a model per
// window and answers their messages from it. Each window procedure attaches its model at
// WM_NCCREATE and handles what is special to it; the item messages both have go to list_message,
// the combo's numbers translated by list_number first. Setting the selection by message tells the
// parent nothing, while the mouse, key and pick paths also notify it. A combo box copies the
// selected text into its edit child, with setting_text raised so that this is not taken for
// typing.
constexpr int kComboEditId = 1001;

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
};

// Texts that differ only by case are equal here, as neither is less than the other.
bool less_nocase(std::u16string_view a, std::u16string_view b) {
  auto fa = fold(a), fb = fold(b);
  return fa < fb;
}

// The items of a list or combo box; indexes are checked by every caller.
struct ItemList {
  std::vector<Item> items;
  // A negative int turned into WPARAM becomes huge, so this one comparison refuses both ends, and
  // any index when the list is empty.
  bool valid(WPARAM i) const { return static_cast<size_t>(i) < items.size(); }
  int count() const { return static_cast<int>(items.size()); }
  // Returns the index the item got. In a sorted list upper_bound puts it after its equals: adding
  // "pear" to "apple", "Pear" gives 2. This relies on the items being in order already.
  int add(bool sorted, Item item) {
    size_t at = items.size();
    if (sorted)
      at = size_t(std::upper_bound(items.begin(), items.end(), item,
                                   [](const Item& a, const Item& b) { return less_nocase(a.text, b.text); }) -
                  items.begin());
    items.insert(items.begin() + static_cast<long>(at), std::move(item));
    return static_cast<int>(at);
  }
  // -1 appends, and an index equal to the count is accepted too. Anything else outside the list
  // changes nothing and returns -1. The sort order is not looked at.
  int insert(int index, Item item) {
    if (index == -1) index = count();
    if (index < 0 || index > count()) return -1;
    items.insert(items.begin() + index, std::move(item));
    return index;
  }
  // After `start` (-1: from the first), wrapping; by prefix or whole text, without case.
  int find(int start, std::u16string_view text, bool exact, bool has_strings, ULONG_PTR data) const {
    int n = count();
    if (n == 0) return -1;
    // A start that is no item is treated as -1, so the search begins at the first item.
    if (start < -1 || start >= n) start = -1;
    auto key = fold(text);
    // The item at start is tried last: with three items and start 1 the order is 2, 0, 1; with -1
    // it is 0, 1, 2.
    for (int k = 1; k <= n; ++k) {
      int i = (start + k) % n;
      // Items without strings are matched by their data alone; text and exact play no part.
      if (!has_strings) {
        if (items[size_t(i)].data == data) return i;
        continue;
      }
      auto t = fold(items[size_t(i)].text);
      // A prefix longer than the item's text does not match, and an empty prefix matches the first
      // item tried.
      if (exact ? t == key : t.compare(0, key.size(), key) == 0) return i;
    }
    return -1;
  }
  std::string dump() const {
    std::vector<std::string> out;
    for (auto& it : items) {
      Json j;
      j.text("text", it.text);
      j.number("data", static_cast<int64_t>(it.data));
      j.flag("selected", it.selected);
      out.push_back(j.str());
    }
    return json_array(out);
  }
};

// A list box's items and selection; a combo box has one too.
struct ListModel : Control {
  ItemList list;
  int cur = -1;  // the selection of a single-selection list, the caret of a multiple one
  // Index of the first row drawn. Painting, hit testing and LB_GETITEMRECT all count rows from it.
  int top = 0;
  // Kept within 1 to 255 by both places that set it; the row loop in paint_items needs a positive
  // height to advance.
  int item_height = 16;
  bool focused = false;
  bool multiple = false;
  bool sorted = false;
  // When false, the LPARAM of the add, insert and find messages is the item's data and must not be
  // read as a pointer to text.
  bool has_strings = true;
  void dump(Json& out) const override {
    out.raw("items", list.dump());
    out.number("selection", cur);
    out.number("top", top);
    out.flag("multiple", multiple);
  }
};

struct ComboModel : ListModel {
  // Not used by a simple combo box, whose list is permanently visible: set_dropped returns early
  // for it.
  bool dropped = false;
  bool simple = false;
  bool list_only = false;
  // True while the control itself writes to the edit field; WM_COMMAND then ignores the EN_CHANGE
  // and EN_UPDATE this causes.
  bool setting_text = false;
  // Stays null for a drop-down list, which has no edit field, so uses of it test for null or for
  // the kind first.
  HWND edit = nullptr;
  void dump(Json& out) const override {
    ListModel::dump(out);
    out.flag("dropped", dropped);
    out.text("kind", simple ? "simple" : list_only ? "dropdownlist" : "dropdown");
  }
};

// A null string gives an item with empty text. A string item starts with data 0, to be set later
// by message; the text is copied, so the caller may free its own.
Item item_from(const ListModel& m, LPARAM lp) {
  Item it;
  if (m.has_strings) {
    auto* s = reinterpret_cast<LPCWSTR>(lp);
    it.text = s ? std::u16string(s) : std::u16string();
  } else {
    it.data = static_cast<ULONG_PTR>(lp);
  }
  return it;
}

// The messages list and combo boxes share (the combo's numbers mapped onto the list's).
LRESULT list_message(HWND hwnd, ListModel& m, UINT msg, WPARAM wp, LPARAM lp, int err) {
  auto& L = m.list;
  auto touched = [&](const char* what) {
    changed(hwnd, what);
    InvalidateRect(hwnd, nullptr, TRUE);
  };
  switch (msg) {
    case LB_ADDSTRING: {
      int at = L.add(m.sorted && m.has_strings, item_from(m, lp));
      // Keeps the selection on the same item: with item 2 selected, adding at 1 makes it 3.
      if (m.cur >= at && !m.multiple) ++m.cur;
      touched("items");
      return at;
    }
    case LB_INSERTSTRING: {
      // A WPARAM of -1 becomes the int -1 here and appends. A sorted list gets the item at the
      // given place, not in order.
      int at = L.insert(static_cast<int>(wp), item_from(m, lp));
      if (at < 0) return err;
      if (m.cur >= at && !m.multiple) ++m.cur;
      touched("items");
      return at;
    }
    case LB_DELETESTRING: {
      if (!L.valid(wp)) return err;
      int i = static_cast<int>(wp);
      L.items.erase(L.items.begin() + i);
      // Deleting the selected item leaves no selection; deleting one before it shifts the index,
      // so 3 becomes 2 when item 1 goes.
      if (m.cur == i) m.cur = -1;
      else if (m.cur > i) --m.cur;
      touched("items");
      return L.count();
    }
    case LB_RESETCONTENT:
      L.items.clear();
      m.cur = -1;
      m.top = 0;
      touched("items");
      return 0;
    case LB_GETCOUNT: return L.count();
    case LB_GETTEXT: {
      if (!L.valid(wp) || !lp) return err;
      auto& it = L.items[wp];
      if (!m.has_strings) {
        *reinterpret_cast<ULONG_PTR*>(lp) = it.data;
        return sizeof(ULONG_PTR);
      }
      // The caller's buffer holds LB_GETTEXTLEN + 1 characters, as Windows asks.
      auto* out = reinterpret_cast<LPWSTR>(lp);
      std::copy(it.text.begin(), it.text.end(), out);
      out[it.text.size()] = 0;
      return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETTEXTLEN:
      if (!L.valid(wp)) return err;
      // Without strings the length is the size of the data value, which is what LB_GETTEXT writes
      // in that case.
      return m.has_strings ? static_cast<LRESULT>(L.items[wp].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA: return L.valid(wp) ? static_cast<LRESULT>(L.items[wp].data) : err;
    case LB_SETITEMDATA:
      if (!L.valid(wp)) return err;
      L.items[wp].data = static_cast<ULONG_PTR>(lp);
      changed(hwnd, "items");
      return TRUE;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: {
      // Without strings LPARAM is a plain value, so no text view is made from it.
      auto* s = m.has_strings ? reinterpret_cast<LPCWSTR>(lp) : nullptr;
      int i = L.find(static_cast<int>(wp), s ? std::u16string_view(s) : std::u16string_view(),
                     msg == LB_FINDSTRINGEXACT, m.has_strings, static_cast<ULONG_PTR>(lp));
      return i < 0 ? err : i;
    }
    case LB_GETITEMHEIGHT: return m.item_height;
    case LB_SETITEMHEIGHT:
      // Refuses 0, which would stop the row loop from advancing, and heights above 255.
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return err;
      m.item_height = LOWORD(lp);
      touched("items");
      return 0;
    default: return err;
  }
}

// ------------------------------------------------------------------ list box

void select_single(HWND hwnd, ListModel& m, int index) {
  for (auto& it : m.list.items) it.selected = false;
  m.cur = m.list.valid(WPARAM(index)) ? index : -1;
  if (m.cur >= 0) {
    m.list.items[size_t(m.cur)].selected = true;
    int visible = 1;
    RECT r;
    // The 4 is the 2 pixel margin at top and bottom that painting leaves. A height of 100 with
    // rows of 16 gives 6 whole rows.
    if (GetClientRect(hwnd, &r)) visible = std::max<int>(1, (r.bottom - 4) / std::max(1, m.item_height));
    // Scrolls no further than needed: with 6 visible rows and top 0, selecting item 10 sets top to
    // 5, so it becomes the last whole row.
    if (m.cur < m.top) m.top = m.cur;
    else if (m.cur >= m.top + visible) m.top = m.cur - visible + 1;
  }
  changed(hwnd, "selection");
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A list box without LBS_NOTIFY sends its parent none of these codes.
void listbox_notify(HWND hwnd, int code) {
  if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, code);
}

// A user's click on an item: focus, selection, LBN_SELCHANGE.
void user_pick(HWND hwnd, ListModel& m, int index, bool double_click) {
  // Focus is taken even when the click hits no item, so LBN_SETFOCUS comes before any selection
  // code.
  if (GetFocus() != hwnd) SetFocus(hwnd);
  if (!m.list.valid(WPARAM(index)) || (style_of(hwnd) & LBS_NOSEL)) return;
  // In a multiple list a click toggles the item and notifies each time; in a single one a click on
  // the selected item sends no LBN_SELCHANGE.
  if (m.multiple) {
    m.list.items[size_t(index)].selected = !m.list.items[size_t(index)].selected;
    m.cur = index;
    changed(hwnd, "selection");
    InvalidateRect(hwnd, nullptr, TRUE);
    listbox_notify(hwnd, LBN_SELCHANGE);
  } else if (m.cur != index) {
    select_single(hwnd, m, index);
    listbox_notify(hwnd, LBN_SELCHANGE);
  }
  // Sent last, so the parent finds the selection already updated, and also when the selection did
  // not change.
  if (double_click) listbox_notify(hwnd, LBN_DBLCLK);
}

void paint_items(HWND hwnd, HDC dc, const ListModel& m, RECT area, UINT odt) {
  // These are list box style bits, tested on a combo box's window too; the odt check below keeps a
  // combo's rows on the text path.
  bool owner = (style_of(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  int y = area.top;
  // A row that begins inside the area is drawn even if its lower part reaches past the bottom.
  for (int i = m.top; i < m.list.count() && y < area.bottom; ++i) {
    const Item& it = m.list.items[size_t(i)];
    RECT r{area.left, y, area.right, y + m.item_height};
    if (owner && odt == ODT_LISTBOX) {
      // The parent paints the row itself and gets the item's data and state. ODS_FOCUS is set for
      // the current row while the list box has the focus.
      DRAWITEMSTRUCT di{odt, UINT(GetDlgCtrlID(hwnd)), UINT(i), ODA_DRAWENTIRE,
                        (it.selected ? ODS_SELECTED : 0u) | (m.focused && i == m.cur ? ODS_FOCUS : 0u),
                        hwnd, dc, r, it.data};
      SendMessageW(GetParent(hwnd), WM_DRAWITEM, GetDlgCtrlID(hwnd), reinterpret_cast<LPARAM>(&di));
    } else {
      if (it.selected) fill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
      RECT t = r;
      t.left += 2;
      draw_text(dc, it.text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                GetSysColor(it.selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
    y += m.item_height;
  }
}

void paint_listbox(HWND hwnd, const ListModel& m) {
  ControlPaint p(hwnd, WM_CTLCOLORLISTBOX);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if ((style_of(hwnd) & WS_BORDER) || (ex & WS_EX_CLIENTEDGE)) frame3d(dc, r, true);
  // The margin is applied with or without a frame; hit testing, LB_GETITEMRECT and select_single
  // count on the same 2 pixels.
  InflateRect(&r, -2, -2);
  paint_items(hwnd, dc, m, r, ODT_LISTBOX);
}

}  // namespace

LRESULT CALLBACK listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<ListModel>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      m = make_model<ListModel>(hwnd);
      DWORD style = static_cast<DWORD>(cs->style);
      // Extended selection is handled just like multiple selection: a click toggles one item.
      m->multiple = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
      m->sorted = (style & LBS_SORT) != 0;
      // An ordinary list has strings whatever its style says; an owner-drawn one needs
      // LBS_HASSTRINGS.
      m->has_strings = !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CREATE:
      if (style_of(hwnd) & LBS_OWNERDRAWFIXED) {
        RECT r;
        GetClientRect(hwnd, &r);
        // The default height is filled in beforehand, so a parent that ignores the message keeps
        // it. An answer outside 1 to 255 is dropped.
        MEASUREITEMSTRUCT mi{ODT_LISTBOX, UINT(GetDlgCtrlID(hwnd)), 0, UINT(r.right), UINT(m->item_height), 0};
        SendMessageW(GetParent(hwnd), WM_MEASUREITEM, GetDlgCtrlID(hwnd), reinterpret_cast<LPARAM>(&mi));
        if (mi.itemHeight > 0 && mi.itemHeight < 256) m->item_height = static_cast<int>(mi.itemHeight);
      }
      return 0;
    case LB_GETCURSEL:
      if (m->multiple) return m->cur;
      return m->cur >= 0 ? m->cur : LB_ERR;
    case LB_SETCURSEL: {
      if (m->multiple) return LB_ERR;
      int i = static_cast<int>(wp);
      select_single(hwnd, *m, i);
      // Passing -1 clears the selection and still returns LB_ERR, as Windows does.
      return m->list.valid(wp) ? i : LB_ERR;
    }
    case LB_GETSEL: return m->list.valid(wp) ? (m->list.items[wp].selected ? 1 : 0) : LB_ERR;
    case LB_SETSEL: {
      if (!m->multiple) return LB_ERR;
      int i = static_cast<int>(lp);
      // Here the index is in LPARAM and the new state in WPARAM; index -1 sets or clears all items
      // and leaves the caret alone.
      if (i == -1) {
        for (auto& it : m->list.items) it.selected = wp != 0;
      } else {
        if (!m->list.valid(WPARAM(i))) return LB_ERR;
        m->list.items[size_t(i)].selected = wp != 0;
        m->cur = i;
      }
      changed(hwnd, "selection");
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!m->multiple) return LB_ERR;
      return std::count_if(m->list.items.begin(), m->list.items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
      if (!m->multiple || !lp) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      int n = 0, max = static_cast<int>(wp);
      // Stops at the caller's capacity in WPARAM: with items 1, 4 and 6 selected and room for 2,
      // it writes 1 and 4 and returns 2.
      for (int i = 0; i < m->list.count() && n < max; ++i)
        if (m->list.items[size_t(i)].selected) out[n++] = i;
      return n;
    }
    case LB_SELECTSTRING: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      int i = m->list.find(static_cast<int>(wp), s ? std::u16string_view(s) : u"", false, m->has_strings,
                           static_cast<ULONG_PTR>(lp));
      if (i < 0) return LB_ERR;
      if (!m->multiple) select_single(hwnd, *m, i);
      return i;
    }
    case LB_GETTOPINDEX: return m->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted even for an empty list.
      if (!m->list.valid(wp) && wp != 0) return LB_ERR;
      m->top = static_cast<int>(wp);
      changed(hwnd, "top");
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_GETCARETINDEX: return m->cur < 0 ? 0 : m->cur;
    case LB_SETCARETINDEX:
      if (!m->list.valid(wp)) return LB_ERR;
      m->cur = static_cast<int>(wp);
      return 0;
    case LB_GETITEMRECT: {
      if (!m->list.valid(wp) || !lp) return LB_ERR;
      RECT c;
      GetClientRect(hwnd, &c);
      // Rows above the top get negative positions: with top 3 and rows of 16, item 1 starts at 2 -
      // 32 = -30.
      int y = 2 + (static_cast<int>(wp) - m->top) * m->item_height;
      *reinterpret_cast<RECT*>(lp) = {2, y, c.right - 2, y + m->item_height};
      return 0;
    }
    // Takes the same path as a mouse click, with the index in WPARAM and a non-zero LPARAM for a
    // double click.
    case kPickMessage: user_pick(hwnd, *m, static_cast<int>(wp), lp != 0); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int y = static_cast<SHORT>(HIWORD(lp));
      // With top 2 and rows of 16, a click at y 50 gives 2 + 48 / 16 = 5. Below the last item the
      // index is invalid, and user_pick then only takes the focus.
      int index = m->top + (y - 2) / std::max(1, m->item_height);
      user_pick(hwnd, *m, index, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      int n = m->list.count();
      if (n == 0 || m->multiple) return DefWindowProcW(hwnd, msg, wp, lp);
      // With no selection, -1, both Up and Down lead to item 0. At either end the index stays the
      // same, so the parent hears nothing.
      int to = m->cur;
      if (wp == VK_UP) to = std::max(0, m->cur - 1);
      else if (wp == VK_DOWN) to = std::min(n - 1, m->cur + 1);
      else if (wp == VK_HOME) to = 0;
      else if (wp == VK_END) to = n - 1;
      else return DefWindowProcW(hwnd, msg, wp, lp);
      if (to != m->cur) {
        select_single(hwnd, *m, to);
        listbox_notify(hwnd, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Stored before the parent is told, so a repaint made by its handler draws the focus state
      // correctly.
      m->focused = msg == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, TRUE);
      listbox_notify(hwnd, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_PAINT: paint_listbox(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default:
      // The cases above come first; list_message gets the rest of the range and returns LB_ERR for
      // numbers it does not handle.
      if (msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT) return list_message(hwnd, *m, msg, wp, lp, LB_ERR);
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// ----------------------------------------------------------------- combo box

namespace {

// Returns 0 for a message the two controls do not share, which the combo's default case takes as
// "not a list message".
UINT list_number(UINT cb) {
  switch (cb) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
    case CB_SETITEMHEIGHT: return LB_SETITEMHEIGHT;
    default: return 0;
  }
}

// The field shows the selected item's text (in the edit field when there is one).
void show_selection(HWND hwnd, ComboModel& m) {
  std::u16string text = m.cur >= 0 && m.list.valid(WPARAM(m.cur)) ? m.list.items[size_t(m.cur)].text : u"";
  if (m.edit) {
    m.setting_text = true;
    // The limit is for typing: an item's text shows whole.
    LRESULT limit = SendMessageW(m.edit, EM_GETLIMITTEXT, 0, 0);
    // A limit of 0 means the largest possible one. The old limit is read before this and put back
    // after the text is set.
    SendMessageW(m.edit, EM_LIMITTEXT, 0, 0);
    SetWindowTextW(m.edit, text.c_str());
    SendMessageW(m.edit, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    SendMessageW(m.edit, EM_SETSEL, 0, -1);
    m.setting_text = false;
  }
  // Stores the window's own text directly. Sending WM_SETTEXT to the combo instead would run its
  // handler, which searches the list or writes the edit field again.
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Does nothing when the state is already as asked, so CBN_DROPDOWN and CBN_CLOSEUP are not
// repeated. CBN_DROPDOWN goes out before the list counts as open, when the parent can still change
// the items; CBN_CLOSEUP follows the closing.
void set_dropped(HWND hwnd, ComboModel& m, bool dropped) {
  if (m.simple || m.dropped == dropped) return;
  if (dropped) notify_parent(hwnd, CBN_DROPDOWN);
  m.dropped = dropped;
  changed(hwnd, "dropped");
  InvalidateRect(hwnd, nullptr, TRUE);
  if (!dropped) notify_parent(hwnd, CBN_CLOSEUP);
}

// The user picks an item of the list: it is selected, then the list closes.
void combo_pick(HWND hwnd, ComboModel& m, int index) {
  if (GetFocus() != hwnd && GetFocus() != m.edit) SetFocus(hwnd);
  if (!m.list.valid(WPARAM(index))) return;
  // Opens the list first if it was closed, so the parent sees a full round: CBN_DROPDOWN,
  // CBN_SELCHANGE if the item is a new one, CBN_SELENDOK, CBN_CLOSEUP. An invalid index has
  // returned before any of these.
  set_dropped(hwnd, m, true);
  bool changed_sel = m.cur != index;
  if (changed_sel) {
    for (auto& it : m.list.items) it.selected = false;
    m.cur = index;
    m.list.items[size_t(index)].selected = true;
    // Updates the text before CBN_SELCHANGE, so a handler that reads it gets the new item.
    show_selection(hwnd, m);
    changed(hwnd, "selection");
    notify_parent(hwnd, CBN_SELCHANGE);
  }
  notify_parent(hwnd, CBN_SELENDOK);
  set_dropped(hwnd, m, false);
}

void paint_combo(HWND hwnd, const ComboModel& m) {
  ControlPaint p(hwnd, m.list_only ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  int field = m.simple ? std::min<int>(r.bottom, 21) : r.bottom;
  // The field is at most 21 pixels high, even in a taller window; CB_GETDROPPEDCONTROLRECT counts
  // with the same 21.
  RECT f{r.left, r.top, r.right, r.top + std::min<int>(field, 21)};
  fill(dc, f, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
  frame3d(dc, f, true);
  if (!m.simple) {
    RECT b{f.right - 18, f.top + 2, f.right - 2, f.bottom - 2};
    fill(dc, b, GetSysColor(COLOR_BTNFACE));
    frame3d(dc, b, false);
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Four rows of 7, 5, 3 and 1 pixels form the downward arrow.
    for (int k = 0; k < 4; ++k) fill(dc, RECT{cx - 3 + k, cy - 2 + k, cx + 4 - k, cy - 1 + k}, RGB(0, 0, 0));
  }
  // With the other kinds the edit child shows the text, so nothing is drawn for it here.
  if (m.list_only) {
    RECT t{f.left + 4, f.top, f.right - 20, f.bottom};
    std::u16string text = m.cur >= 0 && m.list.valid(WPARAM(m.cur)) ? m.list.items[size_t(m.cur)].text : u"";
    draw_text(dc, text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
              GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  // A simple combo box draws its list below the field, if the window is tall enough to leave room.
  if (m.simple && r.bottom > f.bottom + 2) {
    RECT l{r.left, f.bottom + 1, r.right, r.bottom};
    fill(dc, l, GetSysColor(COLOR_WINDOW));
    frame3d(dc, l, true);
    InflateRect(&l, -2, -2);
    paint_items(hwnd, dc, m, l, ODT_COMBOBOX);
  }
}

}  // namespace

LRESULT CALLBACK combobox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<ComboModel>(hwnd);
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      m = make_model<ComboModel>(hwnd);
      DWORD style = static_cast<DWORD>(cs->style);
      // The kind is a number in the two lowest bits, not separate flags: CBS_DROPDOWNLIST is 3 and
      // contains the bits of both others, hence the comparison for equality.
      m->simple = (style & 3) == CBS_SIMPLE;
      m->list_only = (style & 3) == CBS_DROPDOWNLIST;
      m->sorted = (style & CBS_SORT) != 0;
      m->has_strings = !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CREATE:
      if (!m->list_only) {
        RECT r;
        GetClientRect(hwnd, &r);
        DWORD es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ((style_of(hwnd) & CBS_UPPERCASE) ? ES_UPPERCASE : 0) |
                   ((style_of(hwnd) & CBS_LOWERCASE) ? ES_LOWERCASE : 0);
        // Leaves 24 pixels for the margin and the button: a client width of 120 gives an edit
        // field of 96, or 114 in a simple combo box, which has no button.
        m->edit = CreateWindowExW(0, u"Edit", nullptr, es, 3, 3, r.right - (m->simple ? 6 : 24), 15, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboEditId)), nullptr, nullptr);
      }
      return 0;
    case WM_SETFONT:
      if (m->edit) SendMessageW(m->edit, WM_SETFONT, wp, lp);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETTEXT:
      if (m->list_only) {
        // A drop-down list shows only its items: the text selects the item that has it.
        auto* s = reinterpret_cast<LPCWSTR>(lp);
        // Matches the whole text without regard to case, starting at the first item. Text that no
        // item has changes nothing and returns CB_ERR.
        int i = m->list.find(-1, s ? std::u16string_view(s) : u"", true, true, 0);
        if (i < 0) return CB_ERR;
        m->cur = i;
        show_selection(hwnd, *m);
        return TRUE;
      }
      // The edit field gets the text first, with its notifications silenced; DefWindowProcW then
      // stores the same text for the combo's own window.
      m->setting_text = true;
      SendMessageW(m->edit, WM_SETTEXT, wp, lp);
      m->setting_text = false;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      // The edit field holds what the user typed, so it answers for the text whenever it exists.
      if (m->edit) return SendMessageW(m->edit, msg, wp, lp);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == m->edit && m->edit && !m->setting_text) {
        if (HIWORD(wp) == EN_CHANGE) {
          // Copies the typed text to the combo's own window before the parent hears of the change.
          DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(window_text(m->edit).c_str()));
          notify_parent(hwnd, CBN_EDITCHANGE);
        } else if (HIWORD(wp) == EN_UPDATE) {
          notify_parent(hwnd, CBN_EDITUPDATE);
        } else if (HIWORD(wp) == EN_KILLFOCUS && GetFocus() != hwnd && m->focused) {
          m->focused = false;
          set_dropped(hwnd, *m, false);
          InvalidateRect(hwnd, nullptr, TRUE);
          notify_parent(hwnd, CBN_KILLFOCUS);
        }
      }
      return 0;
    case CB_GETCURSEL: return m->cur >= 0 ? m->cur : CB_ERR;
    case CB_SETCURSEL: {
      int i = static_cast<int>(wp);
      for (auto& it : m->list.items) it.selected = false;
      // An invalid index, -1 included, clears the selection, empties the text shown and returns
      // CB_ERR.
      m->cur = m->list.valid(wp) ? i : -1;
      if (m->cur >= 0) m->list.items[size_t(m->cur)].selected = true;
      show_selection(hwnd, *m);
      changed(hwnd, "selection");
      InvalidateRect(hwnd, nullptr, TRUE);
      return m->cur >= 0 ? m->cur : CB_ERR;
    }
    case CB_SELECTSTRING: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      int i = m->list.find(static_cast<int>(wp), s ? std::u16string_view(s) : u"", false, m->has_strings,
                           static_cast<ULONG_PTR>(lp));
      if (i < 0) return CB_ERR;
      SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return i;
    }
    case CB_LIMITTEXT:
      if (m->edit) SendMessageW(m->edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL: return m->edit ? SendMessageW(m->edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
      if (!m->edit) return CB_ERR;
      // The two halves of LPARAM are sign-extended, so an end of 0xFFFF becomes -1, which the edit
      // control takes as the end of the text.
      SendMessageW(m->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(lp))),
                   static_cast<SHORT>(HIWORD(lp)));
      return TRUE;
    case CB_SHOWDROPDOWN: set_dropped(hwnd, *m, wp != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return m->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lp) return CB_ERR;
      RECT r;
      GetWindowRect(hwnd, &r);
      // Room for the field and 1 to 8 rows: three items of 16 pixels give 21 + 48 = 69, and an
      // empty list still counts one row.
      r.bottom = r.top + 21 + m->item_height * std::clamp(m->list.count(), 1, 8);
      *reinterpret_cast<RECT*>(lp) = r;
      return TRUE;
    }
    case kPickMessage: combo_pick(hwnd, *m, static_cast<int>(wp)); return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd && GetFocus() != m->edit) SetFocus(hwnd);
      // A click anywhere on the combo's own window toggles the list, not just one on the button.
      set_dropped(hwnd, *m, !m->dropped);
      return 0;
    case WM_KEYDOWN: {
      int n = m->list.count();
      int to = m->cur;
      if (wp == VK_UP) to = std::max(0, m->cur - 1);
      else if (wp == VK_DOWN) to = std::min(n - 1, m->cur + 1);
      else if (wp == VK_F4) {
        set_dropped(hwnd, *m, !m->dropped);
        return 0;
      } else
        return DefWindowProcW(hwnd, msg, wp, lp);
      // With an empty list Down yields -1 and Up yields 0, so the count is tested as well as the
      // index.
      if (n && to != m->cur) {
        SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(to), 0);
        notify_parent(hwnd, CBN_SELCHANGE);
        // CB_SETCURSEL is silent, so the key path notifies by itself. While the list is open the
        // choice is not final, and CBN_SELENDOK is held back.
        if (!m->dropped) notify_parent(hwnd, CBN_SELENDOK);
      }
      return 0;
    }
    case WM_GETDLGCODE: {
      auto* in = reinterpret_cast<const MSG*>(lp);
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // An open list takes Enter and Esc to close itself.
      if (m->dropped && in && in->message == WM_KEYDOWN && (in->wParam == VK_RETURN || in->wParam == VK_ESCAPE))
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETFOCUS:
      // Set before the focus is passed on: SetFocus makes this window receive WM_KILLFOCUS at
      // once, and the check there leaves the flag standing.
      m->focused = true;
      if (m->edit) {
        SetFocus(m->edit);
        SendMessageW(m->edit, EM_SETSEL, 0, -1);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      notify_parent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Focus passing to its own edit field does not leave the combo box.
      if (reinterpret_cast<HWND>(wp) == m->edit && m->edit) return 0;
      m->focused = false;
      // An open list is closed first, so CBN_CLOSEUP reaches the parent before CBN_KILLFOCUS.
      set_dropped(hwnd, *m, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      notify_parent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_PAINT: paint_combo(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default:
      if (UINT l = list_number(msg)) return list_message(hwnd, *m, l, wp, lp, CB_ERR);
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
