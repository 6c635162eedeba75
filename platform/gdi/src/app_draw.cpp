// Drawing calls of a DC: each becomes one engine or hook call (through the
// dispatcher) on the DC's surface, clipped to the device area and the clip
// region, with colours in the surface's palette. Logical units are pixels.
#include <algorithm>
#include <cstring>

#include "app.h"
#include "raster.h"
#include "win/errors.h"

namespace zrt::gdi::app {
namespace {

// Coordinates beyond this many pixels are refused, so 28.4 points and
// rectangle sides stay in range.
constexpr int64_t kMaxCoord = (int64_t{1} << 26);

// The limits are exclusive. At 2^26 pixels a 28.4 value is 2^30, which leaves a 32-bit FIX room
// for the half-pixel offset. The 64-bit parameter lets callers pass sums and differences that
// would overflow an int.
bool in_range(int64_t v) { return v > -kMaxCoord && v < kMaxCoord; }

// One drawing call's target: the surface, its palette and the clip.
struct Draw {
  std::shared_ptr<DC> dc;
  SURFOBJ* so = nullptr;
  HPALETTE pal = nullptr;
  std::vector<RECTL> rects;
  std::unique_ptr<Clip> clip;  // null: nothing is visible
  POINTL origin{0, 0};         // brush and halftone origin

  ULONG color(COLORREF c) const { return device_color(pal, c); }
  BRUSHOBJ solid(COLORREF c) const { return BRUSHOBJ{color(c), nullptr, 0}; }
  // Needs a non-null clip: callers return early on an empty one before they build a call.
  CLIPOBJ* pco() const { return clip->get(); }
  // A MIX has the foreground operation in its low byte and the background one in the next; both
  // get the DC's mode, so R2_COPYPEN (13) becomes 0x0D0D.
  MIX mix() const { return MIX(dc->st.rop2) | MIX(dc->st.rop2) << 8; }

  // Replaces the visible region and its clip object together, so they cannot disagree. An empty
  // region leaves clip null, since a clip object with no rectangles stands for no clipping at all.
  void set_rects(std::vector<RECTL> r) {
    rects = std::move(r);
    clip.reset();
    if (rects.size() == 1)
      clip = std::make_unique<Clip>(rects[0]);
    else if (!rects.empty())
      clip = std::make_unique<Clip>(std::span<const RECTL>(rects));
  }
  void restrict(const RECTL& r) { set_rects(intersect_rects(rects, std::span(&r, 1))); }
};

// Resolves the DC into a target, with the last error set on failure. A printer DC without a
// surface reports that no document is started, a memory DC an invalid handle. An empty visible
// region still returns true, so callers must test d.clip themselves.
bool begin(HDC hdc, Draw& d) {
  d.dc = dc_or_fail(hdc);
  if (!d.dc) return false;
  d.so = d.dc->target();
  if (!d.so) return failed(d.dc->printer ? DWORD(ERROR_SPL_NO_STARTDOC) : DWORD(ERROR_INVALID_HANDLE), false);
  d.pal = d.dc->palette();
  d.set_rects(d.dc->visible());
  return true;
}

RECTL ordered_rect(LONG l, LONG t, LONG r, LONG b) { return RECTL{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

// A ROP4 has one ROP3 for pixels where the mask is set and one where it is clear. These calls pass
// no mask, so both bytes are equal: 0xCC gives 0xCCCC.
ROP4 rop4_of(BYTE rop3) { return ROP4(rop3) | ROP4(rop3) << 8; }

// The ROP3 of the DC's binary raster operation for a brush fill.
BYTE brush_rop(const Draw& d) {
  BYTE rop = 0xF0;
  raster::mix_rop(d.mix(), rop);
  return rop;
}

// A pattern fill of a rectangle with the brush; a null brush draws nothing.
BOOL fill(Draw& d, const RECTL& r, const BrushObject& brush, BYTE rop3) {
  if (!d.clip || r.left >= r.right || r.top >= r.bottom) return TRUE;
  // A null brush stops just the operations that read the pattern; DSTINVERT or BLACKNESS still
  // change the destination.
  if (brush.null && raster::uses_pattern(rop3)) return TRUE;
  BRUSHOBJ bo = d.solid(brush.color);
  RECTL rect = r;
  return dispatch::bit_blt(d.so, nullptr, nullptr, d.pco(), nullptr, &rect, nullptr, nullptr, &bo, &d.origin,
                           rop4_of(rop3));
}

LINEATTRS line_attrs(const PenObject& pen) {
  LINEATTRS la{};
  // elWidth is a union read according to fl: a geometric line has a float width, a cosmetic one an
  // integer. Widths 0 and 1 both give a one-pixel cosmetic line.
  if (pen.width > 1) {
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = FLOATL(pen.width);
    la.eMiterLimit = 10.0f;
  } else {
    la.elWidth.l = 1;
  }
  return la;
}

// Points of a path: a wide pen is centred on the pixels of its points (the
// engine fills the area between pixel corners), so its path runs through
// pixel centres.
POINTFIX fix(const POINT& p, bool centre) {
  // Sixteen units make a pixel, so 8 is half of one: x = 3 becomes 48 on the pixel corner or 56 at
  // its centre.
  FIX half = centre ? 8 : 0;
  return POINTFIX{p.x * 16 + half, p.y * 16 + half};
}

bool points_in_range(const POINT* pts, int n) {
  if (!pts || n < 2) return false;
  for (int i = 0; i < n; ++i)
    if (!in_range(pts[i].x) || !in_range(pts[i].y)) return false;
  return true;
}

void add_figure(Path& path, const POINT* pts, int n, bool closed, bool centre) {
  path.move_to(fix(pts[0], centre));
  for (int i = 1; i < n; ++i) path.line_to(fix(pts[i], centre));
  if (closed) path.close_figure();
}

// Strokes with the pen and fills with the brush (either may be null).
BOOL draw_figure(Draw& d, const POINT* pts, int n, bool closed, bool filled) {
  if (!d.clip) return TRUE;
  const PenObject& pen = *d.dc->st.pen;
  const BrushObject& brush = *d.dc->st.brush;
  bool stroke = !pen.null(), do_fill = filled && !brush.null;
  if (!stroke && !do_fill) return TRUE;
  Path path;
  // Centring applies when a wide pen strokes alone. With a fill, one path serves both, and moving
  // it by half a pixel would shift the filled area too.
  add_figure(path, pts, n, closed, stroke && !do_fill && pen.width > 1);
  LINEATTRS la = line_attrs(pen);
  BRUSHOBJ pen_bo = d.solid(pen.color), brush_bo = d.solid(brush.color);
  if (stroke && do_fill)
    return dispatch::stroke_and_fill_path(d.so, path.get(), d.pco(), nullptr, &pen_bo, &la, &brush_bo, &d.origin,
                                          d.mix(), FP_ALTERNATEMODE);
  if (do_fill)
    return dispatch::fill_path(d.so, path.get(), d.pco(), &brush_bo, &d.origin, d.mix(), FP_ALTERNATEMODE);
  return dispatch::stroke_path(d.so, path.get(), d.pco(), nullptr, &pen_bo, &d.origin, &la, d.mix());
}

// A blit from a source surface: a plain copy or a ROP at the same size, or a
// stretch. Rectangles may be mirrored (left > right or top > bottom).
BOOL blit(Draw& d, SURFOBJ* src, HPALETTE src_pal, RECTL dst, RECTL sr, DWORD rop) {
  BYTE rop3 = BYTE(rop >> 16);
  const BrushObject& brush = *d.dc->st.brush;
  // Operations such as PATCOPY never read the source, so src may be null here and mirroring means
  // nothing; ordering the destination is enough.
  if (!raster::uses_source(rop3)) return fill(d, ordered_rect(dst.left, dst.top, dst.right, dst.bottom), brush, rop3);
  if (!src) return failed(ERROR_INVALID_PARAMETER, FALSE);
  // The source rectangle is kept well ordered; a mirror shows in the destination.
  if (sr.left > sr.right) {
    std::swap(sr.left, sr.right);
    // Swapping the destination too keeps the source and destination edges paired: source 10..0
    // onto 0..10 becomes 0..10 onto 10..0. If both were mirrored, the swaps cancel the mirror and
    // the same-size path stays open.
    std::swap(dst.left, dst.right);
  }
  if (sr.top > sr.bottom) {
    std::swap(sr.top, sr.bottom);
    std::swap(dst.top, dst.bottom);
  }
  if (!d.clip || dst.left == dst.right || dst.top == dst.bottom || sr.left == sr.right || sr.top == sr.bottom)
    return TRUE;
  Xlate xlate(src_pal, d.pal);
  BRUSHOBJ bo = d.solid(brush.color);
  const ROP4 rop4 = rop4_of(rop3);
  // A mirrored destination fails the left < right test, so it takes the stretch path even at equal
  // size.
  bool same = dst.left < dst.right && dst.top < dst.bottom && dst.right - dst.left == sr.right - sr.left &&
              dst.bottom - dst.top == sr.bottom - sr.top;
  if (same) {
    POINTL from{sr.left, sr.top};
    // 0xCCCC is a plain source copy. copy_bits is chosen when either surface hooks copies; a copy
    // between unhooked surfaces goes through bit_blt with the same ROP.
    if (rop4 == 0xCCCC && ((surface_hooks(d.so->hsurf) | surface_hooks(src->hsurf)) & HOOK_COPYBITS))
      return dispatch::copy_bits(d.so, src, d.pco(), xlate.get(), &dst, &from);
    return dispatch::bit_blt(d.so, src, nullptr, d.pco(), xlate.get(), &dst, &from, nullptr, &bo, &d.origin, rop4);
  }
  ULONG mode = ULONG(d.dc->st.stretch_mode);
  if (rop4 == 0xCCCC)
    return dispatch::stretch_blt(d.so, src, nullptr, d.pco(), xlate.get(), nullptr, &d.origin, &dst, &sr, nullptr,
                                 mode);
  return dispatch::stretch_blt_rop(d.so, src, nullptr, d.pco(), xlate.get(), nullptr, &d.origin, &dst, &sr, nullptr,
                                   mode, &bo, rop4);
}

// The 64-bit parameters keep x + w from wrapping during the test. Once it passes, callers can add
// the same values as plain ints. Extents may be negative, which means a mirrored rectangle.
bool rect_in_range(int64_t x, int64_t y, int64_t w, int64_t h) {
  return in_range(x) && in_range(y) && in_range(w) && in_range(h) && in_range(x + w) && in_range(y + h);
}

std::shared_ptr<Font> realize(DC& dc) {
  auto font = dc.font();
  if (!font->valid()) return failed(ERROR_NOT_SUPPORTED, nullptr);
  return font;
}

std::vector<LONG> advances(const INT* dx, UINT n) { return dx ? std::vector<LONG>(dx, dx + n) : std::vector<LONG>{}; }

}  // namespace
}  // namespace zrt::gdi::app

using namespace zrt::gdi;
using namespace zrt::gdi::app;

ZRT_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

ZRT_API BOOL LineTo(HDC hdc, int x, int y) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  // The position moves to the end point before the early returns below, so a null pen or an empty
  // clip still advances it for the next LineTo.
  POINT from = std::exchange(d.dc->st.pos, POINT{x, y});
  const PenObject& pen = *d.dc->st.pen;
  if (pen.null() || !d.clip) return TRUE;
  POINT pts[2] = {from, POINT{x, y}};
  if (!points_in_range(pts, 2)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  if (pen.width > 1) return draw_figure(d, pts, 2, false, false);
  BRUSHOBJ bo = d.solid(pen.color);
  RECTL bounds = ordered_rect(from.x, from.y, x, y);
  // Both end points lie inside the bounds and RECTL excludes right and bottom: a vertical line
  // from (2, 3) to (2, 9) gets 2..3 by 3..10, where without the step its width would be zero.
  ++bounds.right;
  ++bounds.bottom;
  return dispatch::line_to(d.so, d.pco(), &bo, from.x, from.y, x, y, &bounds, d.mix());
}

ZRT_API BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  if (!points_in_range(apt, cpt)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  return draw_figure(d, apt, cpt, false, false);
}

ZRT_API BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  if (!points_in_range(apt, cpt)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  return draw_figure(d, apt, cpt, true, true);
}

// The brush fills the inside without the right and bottom edges; the pen
// outlines the rectangle on its last pixels, as a Windows rectangle is drawn.
ZRT_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  if (!rect_in_range(left, top, int64_t{right} - left, int64_t{bottom} - top))
    return failed(ERROR_INVALID_PARAMETER, FALSE);
  RECTL r = ordered_rect(left, top, right, bottom);
  if (!d.clip || r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
  // Inside a one-pixel outline, so that no pixel is drawn twice (XOR modes).
  const PenObject& pen = *d.dc->st.pen;
  // For 0, 0, 10, 10 a one-pixel pen covers pixels 0 and 9, and the fill takes 1 to 8. A wide or
  // null pen gives no inset, so the fill starts at 0 and still ends before pixel 9.
  LONG inset = !pen.null() && pen.width <= 1 ? 1 : 0;
  BOOL ok = fill(d, RECTL{r.left + inset, r.top + inset, r.right - 1, r.bottom - 1}, *d.dc->st.brush, brush_rop(d));
  if (pen.null()) return ok;
  POINT pts[4] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
  Path path;
  add_figure(path, pts, 4, true, pen.width > 1);
  LINEATTRS la = line_attrs(pen);
  BRUSHOBJ bo = d.solid(pen.color);
  // The stroke is on the left of &&, so the outline is drawn even if the fill failed, and the
  // result still reports that failure.
  return dispatch::stroke_path(d.so, path.get(), d.pco(), nullptr, &bo, &d.origin, &la, d.mix()) && ok;
}

ZRT_API int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  Draw d;
  if (!begin(hdc, d)) return 0;
  auto brush = lookup_as<BrushObject>(hbr);
  if (!lprc || !brush) return failed(ERROR_INVALID_PARAMETER, 0);
  return fill(d, RECTL{lprc->left, lprc->top, lprc->right, lprc->bottom}, *brush, 0xF0);
}

ZRT_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  BYTE rop3 = BYTE(rop >> 16);
  if (raster::uses_source(rop3) || !rect_in_range(x, y, w, h)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  return fill(d, ordered_rect(x, y, x + w, y + h), *d.dc->st.brush, rop3);
}

ZRT_API BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                        int wSrc, int hSrc, DWORD rop) {
  Draw d;
  if (!begin(hdcDest, d)) return FALSE;
  if (!rect_in_range(xDest, yDest, wDest, hDest) || !rect_in_range(xSrc, ySrc, wSrc, hSrc))
    return failed(ERROR_INVALID_PARAMETER, FALSE);
  SURFOBJ* src = nullptr;
  HPALETTE src_pal = nullptr;
  if (raster::uses_source(BYTE(rop >> 16))) {
    auto sdc = dc_or_fail(hdcSrc);
    if (!sdc) return FALSE;
    src = sdc->target();
    src_pal = sdc->palette();
    if (!src) return failed(ERROR_INVALID_PARAMETER, FALSE);
  }
  return blit(d, src, src_pal, RECTL{xDest, yDest, xDest + wDest, yDest + hDest},
              RECTL{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc}, rop);
}

ZRT_API BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

ZRT_API int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                          int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                          DWORD rop) {
  Draw d;
  if (!begin(hdc, d)) return 0;
  if (!lpBits || !rect_in_range(xDest, yDest, DestWidth, DestHeight) || !rect_in_range(xSrc, ySrc, SrcWidth, SrcHeight))
    return failed(ERROR_INVALID_PARAMETER, 0);
  auto dib = make_dib(lpbmi, iUsage, lpBits);
  if (!dib) return 0;
  LONG rows = dib->so->sizlBitmap.cy;
  RECTL sr{xSrc, ySrc, xSrc + SrcWidth, ySrc + SrcHeight};
  // With 100 rows, ySrc = 10 and SrcHeight = 20, the rows counted from the top are 70 to 90. A
  // negative SrcHeight gives a reversed pair, which blit treats as a mirror.
  if (lpbmi->bmiHeader.biHeight > 0) {
    // Bottom-up: ySrc counts from the bottom row upwards.
    sr.top = rows - (ySrc + SrcHeight);
    sr.bottom = rows - ySrc;
  }
  if (!blit(d, dib->so, dib->palette.get(), RECTL{xDest, yDest, xDest + DestWidth, yDest + DestHeight}, sr, rop))
    return 0;
  return std::abs(SrcHeight);
}

// `cLines` rows of the DIB starting at `StartScan` (counted from the bottom
// for a bottom-up DIB, from the top for a top-down one) are in lpvBits.
ZRT_API int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                              UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
  Draw d;
  if (!begin(hdc, d)) return 0;
  if (!lpvBits || !lpbmi || cLines == 0 || !rect_in_range(xDest, yDest, w, h) || !rect_in_range(xSrc, ySrc, 0, 0) ||
      !in_range(int64_t{StartScan} + cLines))
    return failed(ERROR_INVALID_PARAMETER, 0);
  // The buffer has just cLines rows, so that count replaces the header's height; using the full
  // height would read beyond the band.
  auto dib = make_dib(lpbmi, ColorUse, lpvBits, LONG(cLines));
  if (!dib) return 0;
  // The source rows present: [a, b) in the DIB's own row numbering.
  int64_t a = std::max<int64_t>(ySrc, StartScan), b = std::min<int64_t>(int64_t{ySrc} + h, int64_t{StartScan} + cLines);
  // No requested row is in this band. That is a success, so a caller sending a DIB in bands gets
  // the same result for each.
  if (a >= b) return int(cLines);
  LONG n = LONG(b - a), dst_top, row_top;
  // Take ySrc = 0, h = 100, StartScan = 20 and cLines = 30: a = 20, b = 50, n = 30. Bottom-up rows
  // count from the foot of the rectangle, so the band lands at yDest + 50; top-down it lands at
  // yDest + 20. Both start at row 0 of the band.
  if (lpbmi->bmiHeader.biHeight > 0) {
    dst_top = LONG(yDest + (int64_t{ySrc} + h - b));
    row_top = LONG(int64_t{StartScan} + cLines - b);
  } else {
    dst_top = LONG(yDest + (a - ySrc));
    row_top = LONG(a - StartScan);
  }
  RECTL dst{xDest, dst_top, LONG(xDest + int64_t{w}), dst_top + n};
  RECTL sr{xSrc, row_top, LONG(xSrc + int64_t{w}), row_top + n};
  return blit(d, dib->so, dib->palette.get(), dst, sr, SRCCOPY) ? int(cLines) : 0;
}

ZRT_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                         const INT* lpDx) {
  Draw d;
  if (!begin(hdc, d)) return FALSE;
  if (options & ETO_GLYPH_INDEX) return failed(ERROR_NOT_SUPPORTED, FALSE);
  if ((c && !lpString) || c > (1u << 20) || !in_range(x) || !in_range(y)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  DcState& st = d.dc->st;
  RECTL box{};
  if (lprect) box = ordered_rect(lprect->left, lprect->top, lprect->right, lprect->bottom);
  // Narrowing happens first and may leave no clip at all; the text is still measured below so that
  // the current position advances.
  if (lprect && (options & ETO_CLIPPED)) d.restrict(box);
  auto font = realize(*d.dc);
  if (!font) return FALSE;
  std::u16string_view text(lpString ? lpString : u"", c);
  std::vector<LONG> dx = advances(lpDx, c);
  const bool update = st.text_align & TA_UPDATECP;
  const POINT at = update ? st.pos : POINT{x, y};
  const UINT h_align = st.text_align & TA_CENTER, v_align = st.text_align & TA_BASELINE;
  // This first layout at the origin finds the width, which the horizontal alignment needs before
  // the real start point is known.
  LONG width = TextRun(*font, text, POINTL{0, 0}, dx).end().x;
  LONG ox = at.x - (h_align == TA_RIGHT ? width : h_align == TA_CENTER ? width / 2 : 0);
  // TextRun wants the baseline. With ascent 12, descent 3 and y = 100, top alignment gives 112 and
  // bottom alignment 97.
  LONG oy = v_align == TA_BASELINE ? at.y : v_align == TA_BOTTOM ? at.y - font->descent() : at.y + font->ascent();
  if (update && h_align != TA_CENTER) st.pos.x = h_align == TA_RIGHT ? at.x - width : at.x + width;
  if (!d.clip) return TRUE;

  TextRun run(*font, text, POINTL{ox, oy}, dx);
  BRUSHOBJ fore = d.solid(st.text_color), back = d.solid(st.bk_color);
  RECTL opaque{};
  bool has_opaque = true;
  // An explicit opaque rectangle takes precedence over the background box of the text, so at most
  // one background is painted.
  if (lprect && (options & ETO_OPAQUE))
    opaque = box;
  else if (st.bk_mode == OPAQUE && c)
    opaque = run.get()->rclBkGround;
  else
    has_opaque = false;
  if (c == 0) {
    if (!has_opaque) return TRUE;
    return dispatch::bit_blt(d.so, nullptr, nullptr, d.pco(), nullptr, &opaque, nullptr, nullptr, &back, &d.origin,
                             0xF0F0);
  }
  // Underline and strike-out, ended by an empty rectangle.
  RECTL extra[3] = {};
  // At most two entries are filled, so one zeroed rectangle remains as the terminator.
  size_t n = 0;
  const LOGFONTW lf = d.dc->logfont();
  LONG thick = font->underline_thickness();
  if (lf.lfUnderline) {
    LONG top = oy + font->underline_offset() - thick / 2;
    extra[n++] = RECTL{ox, top, ox + width, top + thick};
  }
  if (lf.lfStrikeOut) {
    LONG top = oy - font->ascent() / 3 - thick / 2;
    extra[n++] = RECTL{ox, top, ox + width, top + thick};
  }
  // 0x0D0D is R2_COPYPEN in both bytes: text ignores the DC's ROP2.
  return dispatch::text_out(d.so, run.get(), font->get(), d.pco(), n ? extra : nullptr, has_opaque ? &opaque : nullptr,
                            &fore, &back, &d.origin, 0x0D0D);
}

ZRT_API BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  // Checked before the cast, which would turn -1 into 4294967295.
  if (c < 0) return failed(ERROR_INVALID_PARAMETER, FALSE);
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, UINT(c), nullptr);
}

ZRT_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return FALSE;
  if (!psizl || c < 0 || c > (1 << 20) || (c && !lpString)) return failed(ERROR_INVALID_PARAMETER, FALSE);
  auto font = realize(*dc);
  if (!font) return FALSE;
  TextRun run(*font, std::u16string_view(lpString ? lpString : u"", size_t(c)), POINTL{0, 0});
  *psizl = SIZE{run.end().x, font->ascent() + font->descent()};
  return TRUE;
}

ZRT_API BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return FALSE;
  if (!lptm) return failed(ERROR_INVALID_PARAMETER, FALSE);
  auto font = realize(*dc);
  if (!font) return FALSE;
  LOGFONTW lf = dc->logfont();
  TEXTMETRICW tm{};
  tm.tmAscent = font->ascent();
  tm.tmDescent = font->descent();
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // A negative lfHeight is the character height without internal leading, so the rest is the
  // leading: 15 + (-12) = 3. Other requests report 0.
  tm.tmInternalLeading = lf.lfHeight < 0 ? std::max<LONG>(0, tm.tmHeight + lf.lfHeight) : 0;
  tm.tmAveCharWidth = font->average_width();
  tm.tmMaxCharWidth = LONG(font->get()->cxMax);
  tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = LONG(font->get()->sizLogResPpi.cx);
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x20;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  tm.tmPitchAndFamily = lf.lfPitchAndFamily;
  tm.tmCharSet = lf.lfCharSet;
  *lptm = tm;
  return TRUE;
}
