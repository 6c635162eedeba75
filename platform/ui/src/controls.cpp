// Helpers of the standard controls.
#include "controls.h"

#include <nlohmann/json.hpp>

#include "win/ids.h"

namespace zrt::ui {

// Helpers that the standard controls use to notify their parent, paint themselves and read their
// text. A control makes a ControlPaint for the length of its WM_PAINT: the constructor opens the
// paint and prepares the DC, the drawing functions then work on that DC, and the destructor closes
// the paint. Owner-drawn controls use paint_owner_drawn instead, which leaves the drawing to the
// parent.
void notify_parent(HWND control, int code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

ControlPaint::ControlPaint(HWND hwnd, UINT ctlcolor) : hwnd_(hwnd) {
  dc_ = BeginPaint(hwnd, &ps_);
  GetClientRect(hwnd, &rect_);
  if (!dc_) return;
  HWND parent = GetParent(hwnd);
  if (parent)
    brush_ = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlcolor, reinterpret_cast<WPARAM>(dc_),
                                                   reinterpret_cast<LPARAM>(hwnd)));
  // Reached when there is no parent or it answered the colour message with zero, so the default
  // colours fill the background.
  if (!brush_) brush_ = reinterpret_cast<HBRUSH>(DefWindowProcW(hwnd, ctlcolor, reinterpret_cast<WPARAM>(dc_),
                                                                reinterpret_cast<LPARAM>(hwnd)));
  FillRect(dc_, &rect_, brush_);
  auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  SelectObject(dc_, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc_, TRANSPARENT);
}

ControlPaint::~ControlPaint() {
  // Matches the constructor, which stops early when BeginPaint gives no DC.
  if (dc_) EndPaint(hwnd_, &ps_);
}

void paint_owner_drawn(HWND hwnd, UINT type, UINT item_state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  DRAWITEMSTRUCT di{type, UINT(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE, item_state, hwnd, dc, {}, 0};
  GetClientRect(hwnd, &di.rcItem);
  SendMessageW(GetParent(hwnd), WM_DRAWITEM, GetDlgCtrlID(hwnd), reinterpret_cast<LPARAM>(&di));
  EndPaint(hwnd, &ps);
}

void fill(HDC dc, RECT r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void frame(HDC dc, RECT r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

void frame3d(HDC dc, RECT r, bool sunken) {
  DrawEdge(dc, &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // DrawEdge got r unchanged, so this second frame lies one pixel inside the outer edge.
  InflateRect(&r, -1, -1);
  frame(dc, r, sunken ? GetSysColor(COLOR_3DDKSHADOW) : GetSysColor(COLOR_3DLIGHT));
}

void draw_text(HDC dc, std::u16string_view text, RECT r, UINT format, COLORREF color) {
  COLORREF old = SetTextColor(dc, color);
  // The view need not end in a zero, so a terminated copy is passed; it lives until the call
  // returns.
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(std::u16string(text).c_str()), static_cast<int>(text.size()), &r, format);
  SetTextColor(dc, old);
}

std::u16string window_text(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One extra unit holds the terminator that GetWindowTextW writes; the resize below cuts it off
  // again.
  std::u16string s(size_t(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(size_t(std::max(0, got)));
  return s;
}

}  // namespace zrt::ui

namespace zrt::ui {

std::string json_quote(std::string_view s) {
  // Text that is not UTF-8 is kept with replacement characters, never refused.
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zrt::ui
