// What the standard controls share: their models, notifications and painting.
#pragma once

#include <memory>

#include "json.h"
#include "ui_state.h"
#include "win/wingdi.h"

namespace zrt::ui {

template <class T>
std::shared_ptr<T> model_of(HWND hwnd) {
  std::lock_guard g(state().lock);
  auto w = window_locked(hwnd);
  return w ? std::dynamic_pointer_cast<T>(w->control) : nullptr;
}

template <class T>
std::shared_ptr<T> make_model(HWND hwnd) {
  auto m = std::make_shared<T>();
  std::lock_guard g(state().lock);
  if (auto w = window_locked(hwnd)) w->control = m;
  return m;
}

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// WM_COMMAND with the control's id and a notification code, to its parent.
void notify_parent(HWND control, int code);

// The painting of a control: begins the paint, asks the parent for the colours
// (WM_CTLCOLOR*), fills the background and selects the control's font.
class ControlPaint {
 public:
  ControlPaint(HWND hwnd, UINT ctlcolor);
  ~ControlPaint();
  HDC dc() const { return dc_; }
  const RECT& rect() const { return rect_; }
  HBRUSH brush() const { return brush_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
  RECT rect_{};
  HBRUSH brush_ = nullptr;
};

// An owner-drawn control's paint: WM_DRAWITEM to its parent with the control's DC.
void paint_owner_drawn(HWND hwnd, UINT type, UINT item_state);

void fill(HDC dc, RECT r, COLORREF color);
void frame(HDC dc, RECT r, COLORREF color);
// A sunken or raised 3-D frame of the plain style.
void frame3d(HDC dc, RECT r, bool sunken);
void draw_text(HDC dc, std::u16string_view text, RECT r, UINT format, COLORREF color);
// Draws an icon or bitmap handle of ours into the DC.
void draw_image(HDC dc, HANDLE image, bool icon, int x, int y);

// The text a control shows for a window's text (password edits mask it).
std::u16string window_text(HWND hwnd);

}  // namespace zrt::ui
