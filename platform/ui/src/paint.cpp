// Painting: every window has a surface of the GDI stand-in (its client area,
// 24 bits), invalid areas bring WM_PAINT when the queue is otherwise empty, and
// DrawTextW and the edge and focus helpers draw into any DC.
#include <algorithm>
#include <cstring>
#include <map>

#include "ui_state.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/wingdi.h"

namespace zrt::ui {
namespace {

// Gives a window a memory bitmap with its own DC and runs the cycle that fills it. InvalidateRect
// grows a window's update rectangle and wakes its thread's queue, window_to_paint_locked finds a
// window due for painting, and BeginPaint takes over the pending state and hands out the DC;
// UpdateWindow sends WM_PAINT without waiting for the queue. Window state is guarded by
// state().lock and the map from DC to window by dc_lock. Where both are held, state().lock is
// taken first, and messages are sent with neither held here.
std::mutex dc_lock;
std::map<HDC, HWND> dc_windows;  // the window of each window DC

// Gives the window a surface of its client size (a new one blank, in the class
// background's colour when it has one, else the dialog face).
void ensure_surface_locked(Window& w) {
  RECT c = client_rect_locked(w);
  // An empty client area still gets a 1 x 1 bitmap, so a minimised or zero-sized window has a DC
  // to draw into.
  int width = std::max<LONG>(1, c.right), height = std::max<LONG>(1, c.bottom);
  auto& s = w.surface;
  // An unchanged size keeps the DC handle, so one given out earlier stays usable. A size change
  // deletes the old handle together with the old surface.
  if (s.dc && s.width == width && s.height == height) return;
  Surface fresh;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // The negative height makes the bitmap top-down, so row y begins at y * stride, as the loops
  // here and in read_surface assume.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  fresh.bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  fresh.dc = CreateCompatibleDC(nullptr);
  // On failure the half-built surface is released and the window keeps what it had, which may be
  // nothing; window_dc then returns null and read_surface false.
  if (!fresh.bitmap || !fresh.dc || !bits) {
    free_surface(fresh);
    return;
  }
  fresh.old_bitmap = SelectObject(fresh.dc, fresh.bitmap);
  fresh.bits = static_cast<uint8_t*>(bits);
  fresh.width = width;
  fresh.height = height;
  // DIB rows are padded to four bytes: a width of 5 needs 15 bytes and gets a stride of 16.
  fresh.stride = (width * 3 + 3) & ~3;
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = fresh.bits + size_t(y) * fresh.stride + size_t(x) * 3;
      p[0] = GetBValue(face), p[1] = GetGValue(face), p[2] = GetRValue(face);
    }
  // Keep what was drawn, as far as it fits.
  if (s.bits) {
    // The two surfaces have different strides, so rows are copied one by one. Going from 10 x 10
    // to 6 x 20 keeps 10 rows of 18 bytes.
    int rows = std::min(s.height, height), bytes = std::min(s.width, width) * 3;
    for (int y = 0; y < rows; ++y)
      std::memcpy(fresh.bits + size_t(y) * fresh.stride, s.bits + size_t(y) * s.stride, size_t(bytes));
  }
  // Must come before dc_lock is taken below: free_surface locks it too, and a std::mutex cannot be
  // locked twice by one thread.
  free_surface(s);
  s = fresh;
  std::lock_guard g(dc_lock);
  dc_windows[s.dc] = w.handle;
}

// A DC handed out starts from the defaults.
void reset_dc(HDC dc) {
  // Calls for the same window share one DC, so pens, colours or a clip region left by an earlier
  // user would otherwise affect the next one's drawing.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SelectClipRgn(dc, nullptr);
}

HDC window_dc(HWND hwnd) {
  HDC dc;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hwnd);
    if (!w) return nullptr;
    ensure_surface_locked(*w);
    dc = w->surface.dc;
  }
  if (dc) reset_dc(dc);
  return dc;
}

}  // namespace

void free_surface(Surface& s) {
  if (s.dc) {
    {
      // The map entry goes before the DC does, because GDI may reuse a handle value and a stale
      // entry would tie a new DC to this window.
      std::lock_guard g(dc_lock);
      dc_windows.erase(s.dc);
    }
    // A bitmap cannot be deleted while it is selected into a DC, so the DC gets its original
    // bitmap back first.
    SelectObject(s.dc, s.old_bitmap);
    DeleteDC(s.dc);
  }
  if (s.bitmap) DeleteObject(s.bitmap);
  s = Surface{};
}

// The caller holds state().lock. Nothing is cleared here, so a window is found again until
// BeginPaint or ValidateRect resets needs_paint.
HWND window_to_paint_locked(DWORD thread_id) {
  for (auto& [h, w] : state().windows)
    if (w->thread_id == thread_id && w->needs_paint && !w->destroying && visible_locked(*w)) return w->handle;
  return nullptr;
}

HWND window_of_dc(HDC dc) {
  std::lock_guard g(dc_lock);
  auto it = dc_windows.find(dc);
  return it == dc_windows.end() ? nullptr : it->second;
}

// The pixels of a window as RGB rows, painted first on the window's own thread.
bool read_surface(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hwnd);
  if (!w) return false;
  ensure_surface_locked(*w);
  auto& s = w->surface;
  if (!s.bits) return false;
  width = s.width;
  height = s.height;
  // The result has no row padding, so a width of 5 takes 15 bytes a row here. The loop also swaps
  // the bitmap's blue, green, red order. The lock is held throughout, so the surface cannot be
  // replaced during the copy.
  rgb.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s.bits + size_t(y) * s.stride + size_t(x) * 3;
      uint8_t* o = rgb.data() + (size_t(y) * width + x) * 3;
      o[0] = p[2], o[1] = p[1], o[2] = p[0];
    }
  return true;
}

}  // namespace zrt::ui

using namespace zrt::ui;

// A screen DC is not entered in dc_windows, which is how ReleaseDC later tells it from a window's
// DC.
ZRT_API HDC GetDC(HWND hWnd) {
  if (!hWnd) {
    // The screen: a DC of its own each time, released with ReleaseDC.
    HDC dc = CreateCompatibleDC(nullptr);
    return dc;
  }
  return window_dc(hWnd);
}

ZRT_API HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

ZRT_API int ReleaseDC(HWND hWnd, HDC hDC) {
  if (!hDC) return 0;
  // A window's DC belongs to its surface and survives the release; a DC that is not in the map is
  // deleted.
  if (!hWnd || !window_of_dc(hDC)) {
    if (!window_of_dc(hDC)) DeleteDC(hDC);
    return 1;
  }
  return 1;
}

ZRT_API HWND WindowFromDC(HDC hDC) { return window_of_dc(hDC); }

ZRT_API BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  if (!hWnd) return TRUE;  // the whole screen: nothing of ours to mark
  std::vector<HWND> children;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    RECT c = client_rect_locked(*w);
    RECT r = lpRect ? *lpRect : c;
    // Clipping to the client area keeps rcPaint inside the surface.
    IntersectRect(&r, &r, &c);
    if (!w->needs_paint) w->update = r;
    else UnionRect(&w->update, &w->update, &r);
    if (!IsRectEmpty(&c)) w->needs_paint = true;
    // A request to erase sticks: a later call with bErase FALSE does not withdraw it, and
    // BeginPaint is what consumes it.
    if (bErase) w->erase = true;
    // The owning thread may be asleep waiting for messages, and has to look again to find the
    // paint.
    if (auto q = queue_locked(w->thread_id)) q->wake.notify_all();
    // Children lie over the parent: repainting it repaints them (no WS_CLIPCHILDREN here).
    if (!lpRect) children = w->children;
  }
  // Runs after the lock is released, since the recursion takes it again. A partial rectangle
  // leaves the list empty, so children are then left alone.
  for (HWND c : children) InvalidateRect(c, nullptr, bErase);
  changed(hWnd, "paint");
  return TRUE;
}

ZRT_API BOOL ValidateRect(HWND hWnd, const RECT*) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  // The rectangle argument is not looked at: the whole pending update is dropped. A pending erase
  // stays for the next BeginPaint.
  w->needs_paint = false;
  w->update = {};
  return TRUE;
}

ZRT_API BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  if (lpRect) *lpRect = w->needs_paint ? w->update : RECT{};
  return w->needs_paint ? TRUE : FALSE;
}

ZRT_API HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  bool erase;
  RECT update;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return nullptr;
    erase = w->erase;
    update = w->needs_paint ? w->update : RECT{};
    // The pending state is taken and cleared before any drawing, so an InvalidateRect made while
    // painting counts as a new request.
    w->needs_paint = w->erase = false;
    w->update = {};
    ++w->paints_begun;
    // The list holds the strings DrawTextW has put in the window; without an erase the earlier
    // ones stay and new ones are added.
    if (erase) w->drawn.clear();
  }
  HDC dc = window_dc(hWnd);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  ps->rcPaint = update;
  // fErase tells the painter that the background is still to be erased: TRUE when an erase was due
  // and the WM_ERASEBKGND handler returned 0.
  ps->fErase = erase && !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? TRUE : FALSE;
  return dc;
}

ZRT_API BOOL EndPaint(HWND hWnd, const PAINTSTRUCT*) {
  // There is no DC to give back, as it stays with the surface; listeners are told that the pixels
  // are new.
  changed(hWnd, "pixels");
  return TRUE;
}

ZRT_API BOOL UpdateWindow(HWND hWnd) {
  std::vector<HWND> children;
  bool paint;
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    paint = w->needs_paint && visible_locked(*w);
    children = w->children;
  }
  // Sent directly and outside the lock, because the handler calls BeginPaint, which locks again.
  // Children are visited even when the parent had nothing to paint.
  if (paint) SendMessageW(hWnd, WM_PAINT, 0, 0);
  for (HWND c : children) UpdateWindow(c);
  return TRUE;
}

ZRT_API BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN, UINT flags) {
  // The order matters: with RDW_INVALIDATE and RDW_UPDATENOW together, the area is marked first
  // and then painted before the call returns.
  if (flags & RDW_INVALIDATE) InvalidateRect(hWnd, lprcUpdate, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(hWnd, lprcUpdate);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hWnd);
  return TRUE;
}

namespace {

struct Line {
  std::u16string text;
  int width;
};

int text_width(HDC dc, std::u16string_view s) {
  SIZE size{};
  GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.data()), static_cast<int>(s.size()), &size);
  return size.cx;
}

// Removes "&" prefixes ("&&" is one "&"); the marked letter is not underlined here.
std::u16string strip_prefixes(std::u16string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "&File" becomes "File" and "A&&B" becomes "A&B"; a lone "&" at the end is dropped.
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    else if (s[i] == u'&') continue;
    out += s[i];
  }
  return out;
}

std::vector<Line> layout(HDC dc, std::u16string_view text, UINT format, int max_width) {
  std::vector<Line> lines;
  auto add = [&](std::u16string_view s) { lines.push_back({std::u16string(s), text_width(dc, s)}); };
  std::vector<std::u16string_view> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.push_back(text);
  } else {
    size_t start = 0;
    // Running one step past the end flushes the last paragraph, so an empty text still yields one
    // empty line. "\r\n" counts as a single break.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
        paragraphs.push_back(text.substr(start, i - start));
        if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  for (auto p : paragraphs) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || text_width(dc, p) <= max_width) {
      add(p);
      continue;
    }
    // Breaks between words; a word wider than the line stays whole.
    size_t begin = 0;
    while (begin < p.size()) {
      size_t end = begin, last_fit = std::u16string_view::npos;
      while (end <= p.size()) {
        size_t next = p.find(u' ', end);
        if (next == std::u16string_view::npos) next = p.size();
        // The first word is accepted whatever its width, which guarantees progress. With unit-wide
        // letters and a limit of 7, "aaa bbb ccc" gives "aaa bbb" and then "ccc".
        if (text_width(dc, p.substr(begin, next - begin)) > max_width && last_fit != std::u16string_view::npos) break;
        last_fit = next;
        if (next == p.size()) break;
        end = next + 1;
      }
      add(p.substr(begin, last_fit - begin));
      begin = last_fit;
      while (begin < p.size() && p[begin] == u' ') ++begin;
    }
  }
  return lines;
}

}  // namespace

ZRT_API int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!hdc || !lprc || !lpchText) return 0;
  std::u16string_view raw(lpchText, cchText < 0 ? std::char_traits<char16_t>::length(lpchText) : size_t(cchText));
  std::u16string text = (format & DT_NOPREFIX) ? std::u16string(raw) : strip_prefixes(raw);
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  int line_height = std::max<LONG>(1, tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0));
  auto lines = layout(hdc, text, format, lprc->right - lprc->left);
  int total = line_height * static_cast<int>(lines.size());
  // Measuring draws and records nothing. The old width has already served as the wrapping limit;
  // three lines of 16 then set the bottom 48 below the top.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto& l : lines) widest = std::max(widest, l.width);
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + total;
    return total;
  }
  int y = lprc->top;
  if (format & DT_SINGLELINE) {
    // Vertical placement applies to single lines: a line of 16 in a height of 20 starts 2 below
    // the top.
    if (format & DT_VCENTER) y = lprc->top + (lprc->bottom - lprc->top - line_height) / 2;
    else if (format & DT_BOTTOM) y = lprc->bottom - line_height;
  }
  // Saving the DC lets RestoreDC undo the clip below, which could otherwise only be narrowed
  // further by later calls.
  int saved = SaveDC(hdc);
  if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, lprc->left, lprc->top, lprc->right, lprc->bottom);
  UINT align = SetTextAlign(hdc, TA_TOP | TA_LEFT);
  for (auto& l : lines) {
    int x = lprc->left;
    if (format & DT_CENTER) x = lprc->left + (lprc->right - lprc->left - l.width) / 2;
    else if (format & DT_RIGHT) x = lprc->right - l.width;
    if (!l.text.empty()) TextOutW(hdc, x, y, l.text.c_str(), static_cast<int>(l.text.size()));
    y += line_height;
  }
  SetTextAlign(hdc, align);
  RestoreDC(hdc, saved);
  // Keeps the text, prefixes already removed, in the window's list. window_of_dc has let go of
  // dc_lock by the time state().lock is taken, which preserves the lock order.
  if (HWND w = window_of_dc(hdc); w && !text.empty()) {
    std::lock_guard g(state().lock);
    if (auto win = window_locked(w)) win->drawn.push_back(text);
  }
  return total;
}

ZRT_API BOOL DrawEdge(HDC hdc, LPRECT r, UINT edge, UINT flags) {
  if (!hdc || !r) return FALSE;
  auto line = [&](int x0, int y0, int x1, int y1, int color) {
    RECT l{x0, y0, x1, y1};
    FillRect(hdc, &l, GetSysColorBrush(color));
  };
  // The outer edge decides for mixed styles: EDGE_ETCHED has a sunken outer edge and is drawn
  // sunken, EDGE_BUMP a raised one.
  bool raised = (edge & (BDR_RAISEDOUTER | BDR_RAISEDINNER)) != 0 && !(edge & BDR_SUNKENOUTER);
  int light = raised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
  int dark = raised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
  if (flags & BF_TOP) line(r->left, r->top, r->right, r->top + 1, light);
  if (flags & BF_LEFT) line(r->left, r->top, r->left + 1, r->bottom, light);
  // FillRect leaves out the right and bottom coordinates, hence the - 1. Drawn last, the dark
  // sides take the corners they share with the light ones.
  if (flags & BF_BOTTOM) line(r->left, r->bottom - 1, r->right, r->bottom, dark);
  if (flags & BF_RIGHT) line(r->right - 1, r->top, r->right, r->bottom, dark);
  return TRUE;
}

ZRT_API int FrameRect(HDC hdc, const RECT* r, HBRUSH brush) {
  if (!hdc || !r || !brush) return 0;
  RECT sides[] = {{r->left, r->top, r->right, r->top + 1},
                  {r->left, r->bottom - 1, r->right, r->bottom},
                  {r->left, r->top, r->left + 1, r->bottom},
                  {r->right - 1, r->top, r->right, r->bottom}};
  for (auto& s : sides) FillRect(hdc, &s, brush);
  return 1;
}

ZRT_API BOOL DrawFocusRect(HDC hdc, const RECT* r) {
  if (!hdc || !r) return FALSE;
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 0));
  // A dotted frame: every other pixel of each side.
  for (int x = r->left; x < r->right; x += 2) {
    RECT t{x, r->top, x + 1, r->top + 1}, u{x, r->bottom - 1, x + 1, r->bottom};
    FillRect(hdc, &t, b);
    FillRect(hdc, &u, b);
  }
  for (int y = r->top; y < r->bottom; y += 2) {
    RECT t{r->left, y, r->left + 1, y + 1}, u{r->right - 1, y, r->right, y + 1};
    FillRect(hdc, &t, b);
    FillRect(hdc, &u, b);
  }
  DeleteObject(b);
  return TRUE;
}
