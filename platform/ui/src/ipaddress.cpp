// SysIPAddress32: four fields of 0 to 255 (or a range set per field). Typed
// digits that would take a field beyond its range are refused; a field is left
// by '.', by a fourth digit or by the arrows, and then the parent hears
// IPN_FIELDCHANGED (it may change the value). Every change sends EN_CHANGE.
#include <algorithm>
#include <optional>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Holds an address as four digit strings rather than numbers, so that a blank field stays distinct
// from 0. Messages enter through ipaddress_proc: typed characters go to type_char, whole addresses
// to set_all, and both store digits, repaint and send EN_CHANGE. The current field is changed
// through move_to, which calls notify_field for the field left if it was edited, and the parent's
// answer may rewrite that field. The state sits in the IpAddress model, looked up by window
// handle.
struct Field {
  std::u16string digits;
  int low = 0, high = 255;
  // A blank field gives nullopt. The writers in this code store nothing but ASCII digits, at most
  // three, which the narrowing copy and stoi rely on.
  std::optional<int> value() const {
    if (digits.empty()) return std::nullopt;
    return std::stoi(std::string(digits.begin(), digits.end()));
  }
};

struct IpAddress : Control {
  Field fields[4];
  // Index of the current field, 0 to 3. The four fields share one window, so this is the control's
  // own notion and not the system's keyboard focus.
  int focus = 0;
  bool edited = false;  // the focused field changed since it got the focus
  std::u16string text() const {
    std::u16string out;
    for (int i = 0; i < 4; ++i) out += (i ? u"." : u"") + (fields[i].digits.empty() ? u"0" : fields[i].digits);
    return out;
  }
  std::u16string shown(const std::u16string&) const override { return text(); }
  // Blank fields are dumped as null in "fields", though "address" shows them as 0.
  void dump(Json& out) const override {
    std::vector<std::string> f;
    for (auto& x : fields) f.push_back(x.value() ? std::to_string(*x.value()) : "null");
    out.raw("fields", json_array(f));
    out.number("field", focus);
    out.text("address", text());
  }
};

void notify_field(HWND hwnd, int field) {
  auto m = model_of<IpAddress>(hwnd);
  if (!m) return;
  Field& f = m->fields[field];
  // A blank field is reported as -1, which no typed value can equal.
  NMIPADDRESS n{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), IPN_FIELDCHANGED}, field, f.value().value_or(-1)};
  SendMessageW(GetParent(hwnd), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
  // The handler runs inside the send and may destroy the window, so the model is looked up afresh
  // before it is touched again.
  m = model_of<IpAddress>(hwnd);
  if (!m) return;
  // The parent may have changed the value: it is kept within the field's range.
  Field& g = m->fields[field];
  int was = g.value().value_or(-1);
  if (n.iValue != was) {
    // A negative answer blanks the field; any other is clamped, so 300 in a field of 0 to 255 is
    // stored as 255.
    if (n.iValue < 0) g.digits.clear();
    else {
      std::string s = std::to_string(std::clamp(n.iValue, g.low, g.high));
      g.digits.assign(s.begin(), s.end());
    }
    changed(hwnd, "text");
    InvalidateRect(hwnd, nullptr, TRUE);
  }
}

// Moves the caret to another field, telling the parent of the one left.
void move_to(HWND hwnd, int field) {
  auto m = model_of<IpAddress>(hwnd);
  if (!m || field < 0 || field > 3) return;
  int left = m->focus;
  bool edited = m->edited;
  // The new field and the cleared flag are stored before the parent is told, so a handler that
  // calls back into the control sees the move as done and the old field is not reported twice.
  m->focus = field;
  m->edited = false;
  changed(hwnd, "field");
  if (edited && left != field) notify_field(hwnd, left);
}

// Replaces all four fields at once with a single EN_CHANGE; nullopt blanks a field. Ranges are not
// checked here: IPM_SETADDRESS clamps its values first and WM_SETTEXT drops those outside.
void set_all(HWND hwnd, IpAddress& m, const std::optional<int> (&values)[4]) {
  for (int i = 0; i < 4; ++i) {
    if (!values[i]) m.fields[i].digits.clear();
    else {
      std::string s = std::to_string(*values[i]);
      m.fields[i].digits.assign(s.begin(), s.end());
    }
  }
  changed(hwnd, "text");
  InvalidateRect(hwnd, nullptr, TRUE);
  notify_parent(hwnd, EN_CHANGE);
}

void type_char(HWND hwnd, char16_t c) {
  auto m = model_of<IpAddress>(hwnd);
  if (!m) return;
  Field& f = m->fields[m->focus];
  // Space works like the dot. A blank field is not left this way, so a second dot typed by mistake
  // does not skip a field.
  if (c == u'.' || c == u' ') {
    if (!f.digits.empty() && m->focus < 3) move_to(hwnd, m->focus + 1);
    return;
  }
  if (c == 8) {  // Backspace
    if (!f.digits.empty()) {
      f.digits.pop_back();
      m->edited = true;
      changed(hwnd, "text");
      InvalidateRect(hwnd, nullptr, TRUE);
      // In an already blank field Backspace steps to the previous one without erasing there; the
      // next Backspace erases.
      notify_parent(hwnd, EN_CHANGE);
    } else if (m->focus > 0) {
      move_to(hwnd, m->focus - 1);
    }
    return;
  }
  if (c < u'0' || c > u'9') {
    MessageBeep(0);
    return;
  }
  // The field can be full when the user came back to it with an arrow key. The digit then goes to
  // the next field: with "192" current, typing 5 moves on and enters 5 there. The call repeats
  // while the fields met are full and ends at the last, which beeps. Calling anew also fetches the
  // model again after the parent was notified.
  if (f.digits.size() >= 3) {
    if (m->focus == 3) return MessageBeep(0), void();
    move_to(hwnd, m->focus + 1);
    return type_char(hwnd, c);
  }
  // A lone 0 is replaced, so typing 0 then 7 gives "7" and no leading zero builds up.
  std::u16string next = f.digits == u"0" ? std::u16string(1, c) : f.digits + c;
  int v = std::stoi(std::string(next.begin(), next.end()));
  // With a high of 255, "25" followed by 6 would make 256, so the field stays "25". The low bound
  // is not tested, because a first digit may lie below it and still grow into range.
  if (v > f.high) {
    MessageBeep(0);
    return;
  }
  f.digits = next;
  m->edited = true;
  changed(hwnd, "text");
  InvalidateRect(hwnd, nullptr, TRUE);
  notify_parent(hwnd, EN_CHANGE);
  // The third digit moves on by itself: typing 192168 fills two fields without a dot. The parent
  // gets EN_CHANGE before IPN_FIELDCHANGED.
  if (f.digits.size() == 3 && m->focus < 3) move_to(hwnd, m->focus + 1);
}

void paint(HWND hwnd, const IpAddress& m) {
  ControlPaint p(hwnd, WM_CTLCOLOREDIT);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  frame3d(dc, r, true);
  int w = (r.right - r.left) / 4;
  for (int i = 0; i < 4; ++i) {
    RECT f{r.left + i * w, r.top, r.left + (i + 1) * w, r.bottom};
    draw_text(dc, m.fields[i].digits, f, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_WINDOWTEXT));
    if (i < 3) {
      // The dot is centred on the border between two fields, in a box reaching 3 pixels to each
      // side.
      RECT dot{f.right - 3, r.top, f.right + 3, r.bottom};
      draw_text(dc, u".", dot, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_WINDOWTEXT));
    }
  }
}

}  // namespace

LRESULT CALLBACK ipaddress_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<IpAddress>(hwnd);
  // Messages that come before WM_NCCREATE find no model and get the default handling.
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      make_model<IpAddress>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case IPM_CLEARADDRESS: {
      std::optional<int> none[4];
      set_all(hwnd, *m, none);
      return 0;
    }
    case IPM_SETADDRESS: {
      auto a = static_cast<DWORD>(lp);
      // The first field is the highest byte: 0xC0A80001 gives 192, 168, 0 and 1. Values outside a
      // field's range are clamped, whereas WM_SETTEXT leaves such fields blank.
      std::optional<int> v[4] = {int(FIRST_IPADDRESS(a)), int(SECOND_IPADDRESS(a)), int(THIRD_IPADDRESS(a)),
                                 int(FOURTH_IPADDRESS(a))};
      for (int i = 0; i < 4; ++i) v[i] = std::clamp(*v[i], m->fields[i].low, m->fields[i].high);
      set_all(hwnd, *m, v);
      return TRUE;
    }
    case IPM_GETADDRESS: {
      DWORD a = 0;
      int filled = 0;
      for (int i = 0; i < 4; ++i) {
        auto v = m->fields[i].value();
        if (v) ++filled;
        // Blank fields are packed as 0; the returned count of filled fields tells the caller
        // whether there were any.
        a = (a << 8) | static_cast<DWORD>(v.value_or(0) & 0xFF);
      }
      if (auto* out = reinterpret_cast<DWORD*>(lp)) *out = a;
      return filled;
    }
    case IPM_SETRANGE: {
      if (wp > 3) return FALSE;
      Field& f = m->fields[wp];
      // The low byte is the lower bound: 0xC80A means 10 to 200. Reversed bounds are swapped, as
      // std::clamp requires low not above high. Digits already in the field are left as they are.
      f.low = LOBYTE(LOWORD(lp));
      f.high = HIBYTE(LOWORD(lp));
      if (f.low > f.high) std::swap(f.low, f.high);
      return TRUE;
    }
    case IPM_SETFOCUS:
      SetFocus(hwnd);
      move_to(hwnd, wp > 3 ? 0 : static_cast<int>(wp));
      return 0;
    case IPM_ISBLANK:
      return std::all_of(std::begin(m->fields), std::end(m->fields), [](auto& f) { return f.digits.empty(); });
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(m->text().size());
    case WM_GETTEXT: {
      auto t = m->text();
      if (!lp || wp == 0) return 0;
      size_t n = std::min(t.size(), static_cast<size_t>(wp) - 1);
      std::copy_n(t.data(), n, reinterpret_cast<LPWSTR>(lp));
      reinterpret_cast<LPWSTR>(lp)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETTEXT: {
      // "a.b.c.d": a field that is no number of its range stays blank.
      std::optional<int> v[4];
      std::u16string s = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      size_t at = 0;
      // A start equal to the length is allowed, so "1." reads a blank second field; substr would
      // throw beyond that. Text after the fourth field is ignored.
      for (int i = 0; i < 4 && at <= s.size(); ++i) {
        size_t dot = s.find(u'.', at);
        std::u16string part = s.substr(at, dot == std::u16string::npos ? std::u16string::npos : dot - at);
        // The limit of three digits keeps stoi from overflowing, and the digit test refuses signs
        // and spaces.
        if (!part.empty() && part.size() <= 3 && std::all_of(part.begin(), part.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
          int x = std::stoi(std::string(part.begin(), part.end()));
          if (x >= m->fields[i].low && x <= m->fields[i].high) v[i] = x;
        }
        if (dot == std::u16string::npos) break;
        at = dot + 1;
      }
      set_all(hwnd, *m, v);
      return TRUE;
    }
    case WM_CHAR: type_char(hwnd, static_cast<char16_t>(wp)); return 0;
    case WM_KEYDOWN:
      if (wp == VK_LEFT || wp == VK_RIGHT) {
        move_to(hwnd, std::clamp(m->focus + (wp == VK_LEFT ? -1 : 1), 0, 3));
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      RECT r = client_rect_of(hwnd);
      // At least 1, so a client area narrower than 4 pixels does not divide by zero. In one 200
      // wide, a click at 120 gives field 2.
      int w = std::max<LONG>(1, r.right / 4);
      move_to(hwnd, std::clamp(static_cast<int>(static_cast<short>(LOWORD(lp)) / w), 0, 3));
      return 0;
    }
    case WM_KILLFOCUS:
      if (m->edited) {
        // Cleared before the notification, so that the same edit is not reported again if the
        // handler causes another focus change.
        m->edited = false;
        notify_field(hwnd, m->focus);
      }
      return 0;
    // Asks the dialog manager to pass arrows and characters here; Tab is not asked for and still
    // moves between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: paint(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
