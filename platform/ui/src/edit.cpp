// EDIT: single and multi-line text with a limit, a selection, read-only,
// password masking, digits only (ES_NUMBER) and case conversion.
#include <algorithm>

#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

// Implements the text field control: edit_proc receives its messages and works on one Edit model
// per window. Typing, deleting and EM_REPLACESEL go through replace_selection, which applies the
// limit, copies the text to the window record and tells the parent, while WM_SETTEXT replaces the
// text as a whole. Caret moves go through set_selection, which clamps positions to the text.
// Lengths and positions count UTF-16 units.
constexpr size_t kSingleLineMax = 0x7FFFFFFE;

struct Edit : Control {
  size_t limit = kSingleLineMax;
  // sel_end is the caret. sel_start may be the larger of the two, so code that needs a range
  // orders them first.
  size_t sel_start = 0, sel_end = 0;
  char16_t password = 0;
  bool modified = false;
  bool focused = false;
  // A copy for dump, taken at creation and renewed by EM_SETREADONLY; the editing code reads the
  // window's live style instead.
  DWORD style = 0;
  std::u16string text;
  void dump(Json& out) const override {
    out.number("limit", static_cast<int64_t>(limit));
    out.number("sel_start", static_cast<int64_t>(sel_start));
    out.number("sel_end", static_cast<int64_t>(sel_end));
    out.flag("read_only", style & ES_READONLY);
    out.flag("number", style & ES_NUMBER);
    out.flag("multiline", style & ES_MULTILINE);
    out.flag("password", password != 0);
    out.flag("modified", modified);
  }
  // Masks any text passed in with an equal number of password characters, so its length still
  // shows.
  std::u16string shown(const std::u16string& t) const override {
    return password ? std::u16string(t.size(), password) : t;
  }
};

std::u16string shown(const Edit& m) {
  return m.password ? std::u16string(m.text.size(), m.password) : m.text;
}

void cut_to_limit(Edit& m, std::u16string& s) {
  if (s.size() > m.limit) s.resize(m.limit);
}

// Replaces the selection with `insert` as far as the limit lets it; the caret
// goes after it. EN_UPDATE and EN_CHANGE follow when the text changed.
void replace_selection(HWND hwnd, Edit& m, std::u16string insert, bool notify) {
  size_t a = std::min(m.sel_start, m.sel_end), b = std::max(m.sel_start, m.sel_end);
  a = std::min(a, m.text.size());
  b = std::min(b, m.text.size());
  // What remains under the limit once the selection is gone: limit 8, text 10 and selection 4
  // leave 2. The comparison avoids an unsigned wrap when the text is already over a limit lowered
  // later.
  size_t room = m.limit > m.text.size() - (b - a) ? m.limit - (m.text.size() - (b - a)) : 0;
  bool cut = insert.size() > room;
  if (cut) insert.resize(room);
  std::u16string before = m.text;
  m.text.replace(a, b - a, insert);
  m.sel_start = m.sel_end = a + insert.size();
  // Sent before the test for a change, so typing into a full field still reports EN_MAXTEXT.
  if (cut && notify) notify_parent(hwnd, EN_MAXTEXT);
  // Replacing a selection with the same text moves the caret but sets no modified flag and sends
  // no change notice.
  if (m.text == before) return;
  m.modified = true;
  {
    // The window record holds its own copy of the text. The lock is released before the parent is
    // notified, as its handler may call back into this window.
    std::lock_guard g(state().lock);
    if (auto w = window_locked(hwnd)) w->text = m.text;
  }
  changed(hwnd, "text");
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    notify_parent(hwnd, EN_UPDATE);
    notify_parent(hwnd, EN_CHANGE);
  }
}

void set_selection(HWND hwnd, Edit& m, long start, long end) {
  size_t n = m.text.size();
  // A negative start drops the selection and keeps the caret; a negative end means the end of the
  // text, so 0 and -1 select everything.
  if (start < 0) {
    m.sel_start = m.sel_end = std::min(m.sel_end, n);
  } else {
    m.sel_start = std::min<size_t>(size_t(start), n);
    m.sel_end = end < 0 ? n : std::min<size_t>(size_t(end), n);
  }
  changed(hwnd, "selection");
  InvalidateRect(hwnd, nullptr, TRUE);
}

void typed(HWND hwnd, Edit& m, char16_t c) {
  DWORD style = style_of(hwnd);
  if (style & ES_READONLY) {
    MessageBeep(0);
    return;
  }
  if (c == 0x08) {  // Backspace
    // Without a selection, the character before the caret is selected and then removed. At
    // position 0 nothing is selected and the text stays as it is.
    if (m.sel_start == m.sel_end && m.sel_start > 0) --m.sel_start;
    replace_selection(hwnd, m, u"", true);
    return;
  }
  if (c == u'\r' || c == u'\n') {
    if (!(style & ES_MULTILINE)) return;
    // Either character is stored as the pair CR LF, which is what EM_GETLINECOUNT counts.
    replace_selection(hwnd, m, u"\r\n", true);
    return;
  }
  if (c < 0x20 && c != u'\t') return;
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    // Refused as typed, with the warning beep.
    MessageBeep(0xFFFFFFFF);
    return;
  }
  // Converts the letters a to z by their distance of 32: 97 becomes 65. Other characters are left
  // alone.
  if (style & ES_UPPERCASE) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
  if (style & ES_LOWERCASE) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  replace_selection(hwnd, m, std::u16string(1, c), true);
}

void paint(HWND hwnd, const Edit& m) {
  ControlPaint p(hwnd, (style_of(hwnd) & ES_READONLY) || !IsWindowEnabled(hwnd) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  DWORD style = style_of(hwnd);
  DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if ((style & WS_BORDER) || (ex & WS_EX_CLIENTEDGE)) frame3d(dc, r, true);
  InflateRect(&r, -3, -2);
  if (style & WS_VSCROLL) {
    // The strip for the scroll bar is painted as a plain area, and the text rectangle is narrowed
    // to stay clear of it.
    RECT bar{r.right - 14, r.top, r.right + 1, r.bottom};
    fill(dc, bar, GetSysColor(COLOR_SCROLLBAR));
    r.right -= 16;
  }
  UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
  if (style & ES_CENTER) format |= DT_CENTER;
  else if (style & ES_RIGHT) format |= DT_RIGHT;
  draw_text(dc, shown(m), r, format, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  if (m.focused) {
    // The caret: a bar after the text before it.
    std::u16string before = shown(m).substr(0, std::min(m.sel_end, m.text.size()));
    SIZE size{};
    GetTextExtentPoint32W(dc, before.c_str(), int(before.size()), &size);
    int x = (format & DT_CENTER) ? r.left + (r.right - r.left) / 2 : r.left + size.cx;
    if (!(style & ES_MULTILINE)) fill(dc, RECT{x, r.top + 1, x + 1, r.bottom - 1}, RGB(0, 0, 0));
  }
}

}  // namespace

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<Edit>(hwnd);
  // Messages that arrive while the window has no model go to the default procedure; WM_NCCREATE is
  // let through because it makes the model.
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      m = make_model<Edit>(hwnd);
      m->style = static_cast<DWORD>(cs->style);
      if (cs->style & ES_PASSWORD) m->password = u'*';
      // The name may be an atom instead of a string pointer, and must not be read as text then.
      if (cs->lpszName && !is_atom(cs->lpszName)) m->text = cs->lpszName;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_SETTEXT: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      std::u16string text = s ? std::u16string(s) : std::u16string();
      cut_to_limit(*m, text);
      m->text = text;
      m->sel_start = m->sel_end = 0;
      m->modified = false;
      // The default procedure gets the shortened text, so the window's copy and the model agree.
      DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      // Unlike in replace_selection, both notices go out even if the new text equals the old one.
      notify_parent(hwnd, EN_UPDATE);
      notify_parent(hwnd, EN_CHANGE);
      return TRUE;
    }
    case WM_CHAR: typed(hwnd, *m, static_cast<char16_t>(wp)); return 0;
    case WM_KEYDOWN:
      switch (wp) {
        case VK_DELETE:
          if (style_of(hwnd) & ES_READONLY) return 0;
          // With no selection, Delete takes the character after the caret; at the end of the text
          // the range stays empty.
          if (m->sel_start == m->sel_end) m->sel_end = std::min(m->sel_end + 1, m->text.size());
          replace_selection(hwnd, *m, u"", true);
          return 0;
        case VK_LEFT:
          // Collapses any selection to one place before the caret. The test keeps the unsigned
          // position from wrapping at 0.
          if (m->sel_end > 0) set_selection(hwnd, *m, long(m->sel_end - 1), long(m->sel_end - 1));
          return 0;
        // May point one past the end; set_selection clamps it.
        case VK_RIGHT: set_selection(hwnd, *m, long(m->sel_end + 1), long(m->sel_end + 1)); return 0;
        case VK_HOME: set_selection(hwnd, *m, 0, 0); return 0;
        case VK_END: set_selection(hwnd, *m, long(m->text.size()), long(m->text.size())); return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETDLGCODE: {
      // DLGC_WANTARROWS keeps the arrow keys here instead of moving through the dialog, and
      // DLGC_HASSETSEL gets the text selected on focus.
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* in = reinterpret_cast<const MSG*>(lp);
      // Enter is claimed just for multi-line fields with ES_WANTRETURN; in others it presses the
      // dialog's default button.
      if ((style_of(hwnd) & ES_MULTILINE) && (style_of(hwnd) & ES_WANTRETURN) && in && in->message == WM_KEYDOWN &&
          in->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case EM_GETSEL: {
      auto a = static_cast<DWORD>(std::min(m->sel_start, m->sel_end));
      auto b = static_cast<DWORD>(std::max(m->sel_start, m->sel_end));
      if (wp) *reinterpret_cast<DWORD*>(wp) = a;
      if (lp) *reinterpret_cast<DWORD*>(lp) = b;
      // Each half of the result holds 16 bits, so positions above 65535 are capped there; the
      // pointers receive the larger values.
      return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    // The cast through int makes a 32-bit 0xFFFFFFFF in wp count as -1.
    case EM_SETSEL: set_selection(hwnd, *m, static_cast<long>(static_cast<int>(wp)), static_cast<long>(lp)); return 0;
    case EM_REPLACESEL: {
      auto* s = reinterpret_cast<LPCWSTR>(lp);
      // Works on a read-only field too, since that style is checked for typed keys and Delete.
      replace_selection(hwnd, *m, s ? std::u16string(s) : std::u16string(), true);
      return 0;
    }
    case EM_LIMITTEXT: {
      // 0 asks for the largest limit. Text already longer than a new limit is not shortened.
      m->limit = wp ? static_cast<size_t>(wp) : kSingleLineMax;
      changed(hwnd, "limit");
      return 0;
    }
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(m->limit);
    case EM_SETREADONLY: {
      DWORD style = style_of(hwnd);
      style = wp ? (style | ES_READONLY) : (style & ~ES_READONLY);
      SetWindowLongPtrW(hwnd, GWL_STYLE, style);
      m->style = style;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR:
      m->password = static_cast<char16_t>(wp);
      {
        DWORD style = style_of(hwnd);
        SetWindowLongPtrW(hwnd, GWL_STYLE, wp ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
      }
      changed(hwnd, "password");
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR: return m->password;
    case EM_GETMODIFY: return m->modified ? TRUE : FALSE;
    case EM_SETMODIFY: m->modified = wp != 0; return 0;
    case EM_GETLINECOUNT: {
      LRESULT lines = 1;
      // Written as i + 1 < size so that an empty text does not wrap below zero. "a\r\nb" counts as
      // 2 lines, an empty text as 1.
      for (size_t i = 0; i + 1 < m->text.size(); ++i)
        if (m->text[i] == u'\r' && m->text[i + 1] == u'\n') ++lines;
      return lines;
    }
    case EM_CANUNDO: return FALSE;
    case EM_EMPTYUNDOBUFFER:
    case EM_SCROLLCARET: return 0;
    case WM_SETFOCUS:
      m->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      notify_parent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      m->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      notify_parent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // The caret goes where the click is: after the text (fields here are wider than their texts).
      set_selection(hwnd, *m, long(m->text.size()), long(m->text.size()));
      return 0;
    case WM_LBUTTONDBLCLK: set_selection(hwnd, *m, 0, -1); return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_PAINT: paint(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
