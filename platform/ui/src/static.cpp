// STATIC: text left, centred or right with line breaks, icons, bitmaps, frames
// and rectangles; SS_NOTIFY makes clicks into notifications.
#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

// The model of one window, made in WM_NCCREATE. It holds the image handle without freeing it;
// set_image() hands the old one back to its caller.
struct Static : Control {
  HANDLE image = nullptr;
  UINT image_type = IMAGE_ICON;
  void dump(Json& out) const override {
    if (image) out.number("image", static_cast<int64_t>(reinterpret_cast<uintptr_t>(image)));
  }
};

// The type is a number in the low style bits, not a set of flags, so it has to be masked out and
// compared as a whole.
UINT kind_of(HWND hwnd) { return style_of(hwnd) & SS_TYPEMASK; }

HANDLE set_image(HWND hwnd, HANDLE image, UINT type) {
  auto m = model_of<Static>(hwnd);
  // Null means either that the window has no model or that it had no image before.
  if (!m) return nullptr;
  HANDLE old = m->image;
  m->image = image;
  m->image_type = type;
  changed(hwnd, "image");
  InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

void paint(HWND hwnd, const Static& m) {
  UINT kind = kind_of(hwnd);
  // Handled before ControlPaint is made, so only one of the two paints the window.
  if (kind == SS_OWNERDRAW) {
    paint_owner_drawn(hwnd, ODT_STATIC, 0);
    return;
  }
  ControlPaint p(hwnd, WM_CTLCOLORSTATIC);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  switch (kind) {
    case SS_ICON:
    case SS_BITMAP:
      if (m.image) draw_image(dc, m.image, m.image_type != IMAGE_BITMAP, r.left, r.top);
      return;
    case SS_BLACKRECT: fill(dc, r, GetSysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: fill(dc, r, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: fill(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: frame(dc, r, GetSysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: frame(dc, r, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: frame(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
    // An etched line is one pixel thick along the top or left edge, however large the control is.
    case SS_ETCHEDHORZ: fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_ETCHEDVERT: fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
  }
  // Only text kinds get this far. One that is not centred, right or left gets no word breaking.
  UINT format = (style_of(hwnd) & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  if (kind == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
  else if (kind == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
  else if (kind == SS_LEFT) format |= DT_WORDBREAK;
  // DT_VCENTER works only together with DT_SINGLELINE in DrawText, so a vertically centred text
  // stays on one line.
  if (style_of(hwnd) & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
  draw_text(dc, window_text(hwnd), r, format, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
}

}  // namespace

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      make_model<Static>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CREATE: {
      // An icon or bitmap static names its image by the text: a resource id or name.
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      UINT kind = static_cast<UINT>(cs->style) & SS_TYPEMASK;
      // is_atom() must be asked first: a resource id is a small number stored in the pointer, and
      // reading through it would crash.
      if ((kind == SS_ICON || kind == SS_BITMAP) && cs->lpszName && (is_atom(cs->lpszName) || *cs->lpszName)) {
        HANDLE image = kind == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, cs->lpszName))
                                       : static_cast<HANDLE>(LoadBitmapW(cs->hInstance, cs->lpszName));
        if (image) set_image(hwnd, image, kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP);
      }
      return 0;
    }
    case STM_SETICON: return reinterpret_cast<LRESULT>(set_image(hwnd, reinterpret_cast<HANDLE>(wp), IMAGE_ICON));
    case STM_GETICON:
    case STM_GETIMAGE: {
      auto m = model_of<Static>(hwnd);
      return m ? reinterpret_cast<LRESULT>(m->image) : 0;
    }
    // The type comes in wParam and the handle in lParam, while STM_SETICON carries its handle in
    // wParam.
    case STM_SETIMAGE: return reinterpret_cast<LRESULT>(set_image(hwnd, reinterpret_cast<HANDLE>(lp), static_cast<UINT>(wp)));
    // Without SS_NOTIFY the mouse passes through to the window underneath, so a label does not
    // swallow clicks.
    case WM_NCHITTEST: return (style_of(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN: return 0;
    case WM_LBUTTONUP:
      if (style_of(hwnd) & SS_NOTIFY) notify_parent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style_of(hwnd) & SS_NOTIFY) notify_parent(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (style_of(hwnd) & SS_NOTIFY) notify_parent(hwnd, wp ? STN_ENABLE : STN_DISABLE);
      // Repainted because the text colour depends on whether the window is enabled.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_PAINT: {
      auto m = model_of<Static>(hwnd);
      // Without a model the area is still marked as painted; otherwise Windows would keep sending
      // WM_PAINT.
      if (m) paint(hwnd, *m);
      else ValidateRect(hwnd, nullptr);
      return 0;
    }
    // Reports the background as erased, so DefWindowProcW does not erase it.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
