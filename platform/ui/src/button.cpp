// BUTTON: push, default push, check boxes (two and three states), radio buttons
// (auto radios of a group from WS_GROUP in creation order), group boxes and
// owner-drawn buttons.
#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

// Keeps the state of each button window in a model, paints from it and tells the parent about
// clicks. A press by mouse, space bar or BM_CLICK sets the pushed state; the release clears it and
// goes on to clicked, which updates the check state of the auto styles before it notifies the
// parent. Check and pushed states change through setters that do nothing for an equal value and
// otherwise report the change and ask for a repaint, so the drawing is left to WM_PAINT.
// WM_NCCREATE has to run first, because it makes the model.
struct Button : Control {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  // The handle belongs to whoever sent BM_SETIMAGE: it is stored and handed back, and nothing here
  // destroys it.
  HANDLE image = nullptr;
  UINT image_type = IMAGE_BITMAP;
  // A copy for dump, which has no window handle to ask. WM_NCCREATE and BM_SETSTYLE write it; the
  // message code reads the window's own style through style_of.
  UINT style = 0;
  void dump(Json& out) const override {
    // Indexed by the low four style bits, so there are 16 names and no index can run past the end.
    // BS_AUTORADIOBUTTON is 9 and gives "autoradio".
    static const char* kinds[] = {"push",  "default", "checkbox", "autocheckbox", "radio", "3state",
                                  "auto3state", "groupbox", "user", "autoradio", "pushbox", "ownerdraw",
                                  "push", "push", "push", "push"};
    out.text("kind", kinds[style & BS_TYPEMASK]);
    out.number("checked", check);
    out.flag("pushed", pushed);
  }
};

// The types are numbers and not separate bits, so they must be masked and compared whole:
// BS_AUTOCHECKBOX (3) contains the bits of BS_DEFPUSHBUTTON (1).
UINT type_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }
bool is_radio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool is_check(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }

// Shared by BM_SETCHECK and user clicks. It sends nothing to the parent; BN_CLICKED comes from
// clicked.
void set_check(HWND hwnd, UINT check) {
  auto m = model_of<Button>(hwnd);
  if (!m || m->check == check) return;
  m->check = check;
  changed(hwnd, "checked");
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The other auto radio buttons of the group go off when one is clicked.
void clear_group(HWND hwnd) {
  // The group runs from the item with WS_GROUP before it to the next one, in
  // creation order, hidden and disabled items included.
  HWND first = hwnd;
  // Without a WS_GROUP item before it, the walk ends at the first sibling, which then starts the
  // group.
  for (HWND p = GetWindow(hwnd, GW_HWNDPREV); p; p = GetWindow(p, GW_HWNDPREV)) {
    first = p;
    if (style_of(p) & WS_GROUP) break;
  }
  // A button that starts a group itself has just been walked past into the previous group, so the
  // start is put back.
  if (style_of(hwnd) & WS_GROUP) first = hwnd;
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The first item usually carries WS_GROUP itself and must not end the loop. With A(group) B C
    // D(group) and a click on C, the loop visits A, B and C and stops at D.
    if (c != first && (style_of(c) & WS_GROUP)) break;
    WCHAR cls[16];
    GetClassNameW(c, cls, 16);
    // The class is compared before the type because other control classes use the same low style
    // bits for other things.
    if (c != hwnd && std::u16string_view(cls) == u"Button" && type_of(c) == BS_AUTORADIOBUTTON)
      set_check(c, BST_UNCHECKED);
  }
}

// A click of the user (or BM_CLICK): auto styles change their state, then BN_CLICKED.
void clicked(HWND hwnd) {
  auto m = model_of<Button>(hwnd);
  if (!m) return;
  // Types without a case here keep their check state; their parent decides on BN_CLICKED and sends
  // BM_SETCHECK.
  switch (type_of(hwnd)) {
    case BS_AUTOCHECKBOX: set_check(hwnd, m->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Unchecked 0 goes to checked 1, then to indeterminate 2, then back to 0.
    case BS_AUTO3STATE: set_check(hwnd, (m->check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
      set_check(hwnd, BST_CHECKED);
      clear_group(hwnd);
      break;
  }
  // Sent last, so a parent that asks for BM_GETCHECK in its handler gets the new state.
  notify_parent(hwnd, BN_CLICKED);
}

// The early return also keeps the key repeat of a held space bar from repainting the button each
// time.
void set_pushed(HWND hwnd, bool pushed) {
  auto m = model_of<Button>(hwnd);
  if (!m || m->pushed == pushed) return;
  m->pushed = pushed;
  changed(hwnd, "pushed");
  InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd) {
  auto m = model_of<Button>(hwnd);
  UINT t = type_of(hwnd);
  DWORD style = style_of(hwnd);
  bool enabled = IsWindowEnabled(hwnd);
  if (t == BS_OWNERDRAW) {
    paint_owner_drawn(hwnd, ODT_BUTTON, (m && m->pushed ? ODS_SELECTED : 0u) | (m && m->focused ? ODS_FOCUS : 0u) |
                                            (enabled ? 0u : ODS_DISABLED));
    return;
  }
  ControlPaint p(hwnd, WM_CTLCOLORBTN);
  HDC dc = p.dc();
  if (!dc || !m) return;
  RECT r = p.rect();
  std::u16string text = window_text(hwnd);
  COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // BS_PUSHLIKE counts for check boxes and radio buttons alone; these then look like a push button
  // that stays down while checked.
  bool pushlike = (style & BS_PUSHLIKE) && (is_check(t) || is_radio(t));
  if (t == BS_GROUPBOX) {
    // The frame starts 7 pixels down so that its top line runs behind the label. With r.left 0 and
    // a text 40 pixels wide, the gap from 6 to 50 is painted over that line before the text is
    // drawn.
    RECT box{r.left, r.top + 7, r.right, r.bottom};
    frame(dc, box, GetSysColor(COLOR_BTNSHADOW));
    RECT label{r.left + 8, r.top, r.right - 8, r.top + 16};
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    RECT gap{label.left - 2, r.top, label.left + size.cx + 2, r.top + 16};
    FillRect(dc, &gap, p.brush());
    draw_text(dc, text, label, DT_LEFT | DT_SINGLELINE | DT_TOP, ink);
    return;
  }
  // Type values above BS_OWNERDRAW have no look of their own and are drawn as push buttons, as
  // dump names them.
  if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_PUSHBOX || pushlike || t > BS_OWNERDRAW) {
    bool down = m->pushed || (pushlike && m->check == BST_CHECKED);
    fill(dc, r, GetSysColor(COLOR_BTNFACE));
    if (style & BS_FLAT) frame(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    else frame3d(dc, r, down);
    if (t == BS_DEFPUSHBUTTON) frame(dc, r, RGB(0, 0, 0));
    if (m->image) {
      draw_image(dc, m->image, m->image_type == IMAGE_ICON, r.left + 4, r.top + 3);
    }
    RECT tr = r;
    if (down) OffsetRect(&tr, 1, 1);
    draw_text(dc, text, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink);
    if (m->focused) {
      RECT f = r;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
    return;
  }
  // Check boxes and radio buttons: a 13-pixel box or circle, then the text.
  int size = 13;
  int top = r.top + (r.bottom - r.top - size) / 2;
  bool left_text = (style & BS_LEFTTEXT) != 0;
  // BS_LEFTTEXT puts the box at the right edge: in a client area 100 wide it covers 87 to 100, and
  // the text ends at 83.
  RECT box{left_text ? r.right - size : r.left, top, left_text ? r.right : r.left + size, top + size};
  fill(dc, box, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  frame3d(dc, box, true);
  COLORREF mark = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  if (m->check == BST_CHECKED) {
    RECT in = box;
    // The insets leave a mark of 5 by 5 pixels for radio buttons and 7 by 7 for check boxes.
    InflateRect(&in, is_radio(t) ? -4 : -3, is_radio(t) ? -4 : -3);
    fill(dc, in, mark);
  } else if (m->check == BST_INDETERMINATE) {
    RECT in = box;
    InflateRect(&in, -3, -3);
    fill(dc, in, GetSysColor(COLOR_BTNSHADOW));
  }
  RECT tr = r;
  if (left_text) tr.right -= size + 4;
  else tr.left += size + 4;
  draw_text(dc, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
  if (m->focused && !text.empty()) {
    RECT f = tr;
    InflateRect(&f, 1, -1);
    DrawFocusRect(dc, &f);
  }
}

}  // namespace

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto m = make_model<Button>(hwnd);
      m->style = reinterpret_cast<const CREATESTRUCTW*>(lp)->style;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    // The dialog manager uses this answer to move the default button and to handle arrow keys
    // among radios; a group box answers as a static.
    case WM_GETDLGCODE: {
      UINT t = type_of(hwnd);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW || t == BS_PUSHBOX) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (is_radio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK: {
      auto m = model_of<Button>(hwnd);
      return m && (is_check(type_of(hwnd)) || is_radio(type_of(hwnd))) ? m->check : 0;
    }
    case BM_SETCHECK: {
      UINT t = type_of(hwnd);
      UINT v = static_cast<UINT>(wp);
      // A button with two states takes indeterminate as checked, so paint never has to show a
      // third state for it.
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      if (is_check(t) || is_radio(t)) set_check(hwnd, v & 3);
      return 0;
    }
    case BM_GETSTATE: {
      auto m = model_of<Button>(hwnd);
      if (!m) return 0;
      // The parts do not overlap: checked 1, pushed 4 and focus 8 together give 13.
      return m->check | (m->pushed ? BST_PUSHED : 0) | (m->focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: set_pushed(hwnd, wp != 0); return 0;
    case BM_SETSTYLE: {
      // Only the low word, which holds the BS_ bits, is replaced; WS_VISIBLE, WS_GROUP and the
      // other high bits stay.
      DWORD style = (style_of(hwnd) & ~0xFFFFu) | static_cast<DWORD>(wp & 0xFFFF);
      SetWindowLongPtrW(hwnd, GWL_STYLE, style);
      if (auto m = model_of<Button>(hwnd)) m->style = style;
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // As a user's click: nothing on a disabled button.
      if (!IsWindowEnabled(hwnd)) return 0;
      // Going through the mouse messages gives the same focus change, pushed state and
      // notification as a real click.
      SendMessageW(hwnd, WM_LBUTTONDOWN, 0, 0);
      SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_SETIMAGE: {
      auto m = model_of<Button>(hwnd);
      if (!m) return 0;
      HANDLE old = m->image;
      m->image = reinterpret_cast<HANDLE>(lp);
      m->image_type = static_cast<UINT>(wp);
      changed(hwnd, "image");
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: {
      auto m = model_of<Button>(hwnd);
      return m ? reinterpret_cast<LRESULT>(m->image) : 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT t = type_of(hwnd);
      // Other types fall through and take the double click as a second press, so fast clicking on
      // a check box toggles it each time.
      if (is_radio(t) || t == BS_OWNERDRAW || (style_of(hwnd) & BS_NOTIFY)) {
        notify_parent(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    }
    case WM_LBUTTONDOWN:
      if (type_of(hwnd) == BS_GROUPBOX) return 0;
      if (GetFocus() != hwnd) SetFocus(hwnd);
      set_pushed(hwnd, true);
      return 0;
    case WM_LBUTTONUP: {
      auto m = model_of<Button>(hwnd);
      if (!m || !m->pushed) return 0;
      // Cleared before the parent is told: its handler may run a message loop of its own, and a
      // further release must not count as another click.
      set_pushed(hwnd, false);
      clicked(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) {
        set_pushed(hwnd, true);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_KEYUP:
      if (wp == VK_SPACE) {
        auto m = model_of<Button>(hwnd);
        if (m && m->pushed) {
          set_pushed(hwnd, false);
          clicked(hwnd);
        }
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      auto m = model_of<Button>(hwnd);
      if (m) m->focused = msg == WM_SETFOCUS;
      // Losing the focus cancels a press under way; the later button or key release finds pushed
      // false and does nothing.
      if (msg == WM_KILLFOCUS) set_pushed(hwnd, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      if (style_of(hwnd) & BS_NOTIFY) notify_parent(hwnd, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
