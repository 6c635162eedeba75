/*
 * Validates surfaces and turns them into row-addressed views, then supplies the pixel work shared
 * by the drawing calls. A caller first gets a Target, a colour and a ROP3 code from its arguments,
 * then a ClipList already cut to the surface, and hands runs inside those rectangles to apply_row.
 * The row functions do no bounds checks of their own, so that order has to be kept. Source pixels
 * take a separate path, through a Source and a Translator, and come out as 24-bit colours. Views
 * and translators borrow their pointers and must not outlive the objects they were made from.
 */
#include "raster.h"

#include <algorithm>
#include <cstring>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi::raster {

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool target(const SURFOBJ* pso, Target& t) {
  if (!pso || !pso->pvScan0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A valid surface of another depth gets its own error, so a caller can tell it from a bad
  // argument.
  if (pso->iBitmapFormat != BMF_24BPP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  t.scan0 = static_cast<BYTE*>(pso->pvScan0);
  // The stride keeps its sign, so row() also works for bitmaps whose rows run backwards in memory.
  t.delta = pso->lDelta;
  t.cx = pso->sizlBitmap.cx;
  t.cy = pso->sizlBitmap.cy;
  return true;
}

bool source(const SURFOBJ* pso, Source& s) {
  if (!pso || !pso->pvScan0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0 || pso->iBitmapFormat < BMF_1BPP ||
      pso->iBitmapFormat > BMF_32BPP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  s.scan0 = static_cast<const BYTE*>(pso->pvScan0);
  s.delta = pso->lDelta;
  s.cx = pso->sizlBitmap.cx;
  s.cy = pso->sizlBitmap.cy;
  s.format = pso->iBitmapFormat;
  return true;
}

void detach_if_same(Source& s, const Target& t, std::vector<BYTE>& copy) {
  if (s.scan0 != t.scan0) return;
  // The copy is laid out top row first with a positive stride, whatever the sign of the source's.
  // The source then points into the caller's vector, which must stay alive and unresized while it
  // is read.
  size_t row = size_t(s.delta < 0 ? -s.delta : s.delta);
  copy.resize(row * size_t(s.cy));
  for (LONG y = 0; y < s.cy; ++y) std::memcpy(copy.data() + row * size_t(y), s.row(y), row);
  s.scan0 = copy.data();
  s.delta = ptrdiff_t(row);
}

Translator::Translator(const XLATEOBJ* pxlo, ULONG format) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) {
    if (format == BMF_1BPP) kind_ = Kind::mono;
    if (format == BMF_16BPP) kind_ = Kind::rgb555;
    return;
  }
  // Without a table pointer the flag alone is not enough, and the object is tried as one of the
  // engine's own, then as a foreign one to be asked for each pixel.
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) {
    kind_ = Kind::table;
    table_ = pxlo->pulXlate;
    entries_ = pxlo->cEntries;
  } else if ((xlate_ = Xlate::from(pxlo))) {
    kind_ = xlate_->swaps_red_and_blue() ? Kind::swap : Kind::engine;
  } else {
    kind_ = Kind::foreign;
    foreign_ = const_cast<XLATEOBJ*>(pxlo);
  }
}

ULONG Translator::operator()(ULONG raw) const {
  switch (kind_) {
    case Kind::identity: return raw & 0xFFFFFF;
    // An index past the end of the table gives black instead of a read beyond it.
    case Kind::table: return raw < entries_ ? table_[raw] & 0xFFFFFF : 0;
    // The outer bytes trade places and green stays: 0x112233 becomes 0x332211.
    case Kind::swap: return (raw >> 16 & 0xFF) | (raw & 0xFF00) | (raw & 0xFF) << 16;
    case Kind::engine: return xlate_->translate(raw) & 0xFFFFFF;
    case Kind::foreign: return XLATEOBJ_iXlate(foreign_, raw) & 0xFFFFFF;
    case Kind::mono: return raw ? 0xFFFFFF : 0;
    case Kind::rgb555: {
      ULONG b = raw & 0x1F, g = (raw >> 5) & 0x1F, r = (raw >> 10) & 0x1F;
      // The top bits are repeated below, so that 31 becomes 255 and not 248; 16 becomes 132.
      return (b << 3 | b >> 2) | (g << 3 | g >> 2) << 8 | (r << 3 | r >> 2) << 16;
    }
  }
  return 0;
}

ULONG read_raw(const Source& s, LONG x, LONG y) {
  const BYTE* p = s.row(y);
  switch (s.format) {
    // The leftmost pixel is the highest bit. Pixel 10 is in byte 1, shifted down by 5.
    case BMF_1BPP: return (p[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4;
    case BMF_8BPP: return p[x];
    case BMF_16BPP: return p[2 * x] | p[2 * x + 1] << 8;
    case BMF_24BPP: return load3(p + 3 * x);
    case BMF_32BPP: {
      ULONG v;
      std::memcpy(&v, p + 4 * x, 4);
      return v;
    }
  }
  return 0;
}

// The common depths walk the row directly; the others go through read_raw pixel by pixel, with the
// same result.
void read_row(const Source& s, LONG x, LONG y, LONG n, const Translator& xlate, ULONG* out) {
  const BYTE* p = s.row(y);
  switch (s.format) {
    case BMF_24BPP:
      p += 3 * x;
      for (LONG i = 0; i < n; ++i, p += 3) out[i] = xlate(load3(p));
      return;
    case BMF_32BPP:
      p += 4 * x;
      for (LONG i = 0; i < n; ++i, p += 4) {
        ULONG v;
        std::memcpy(&v, p, 4);  // all 32 bits: bit fields may use the top byte
        out[i] = xlate(v);
      }
      return;
    case BMF_8BPP:
      for (LONG i = 0; i < n; ++i) out[i] = xlate(p[x + i]);
      return;
    default:
      for (LONG i = 0; i < n; ++i) out[i] = xlate(read_raw(s, x + i, y));
      return;
  }
}

RECTL ordered(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

RECTL window(int64_t dx, int64_t dy, LONG cx, LONG cy) {
  // The source is the destination plus the offset, so dx 5 with a width of 20 gives -5 to 15.
  // Results outside LONG are held at its limits.
  auto fit = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return RECTL{fit(-dx), fit(-dy), fit(cx - dx), fit(cy - dy)};
}

RECTL intersect(const RECTL& a, const RECTL& b) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Every empty result becomes all zeros, so callers never meet inverted edges.
  if (is_empty(r)) return RECTL{0, 0, 0, 0};
  return r;
}

// Rectangles that miss the area are dropped, so an empty list means there is nothing to draw. A
// null clip, or one neither complex nor rectangular, leaves the whole area.
ClipList clip_list(const CLIPOBJ* pco, const RECTL& area, const Target& t) {
  ClipList out;
  RECTL base = intersect(area, RECTL{0, 0, t.cx, t.cy});
  if (is_empty(base)) return out;
  if (pco && pco->iDComplexity == DC_COMPLEX) {
    if (const Clip* c = Clip::from(pco)) {
      for (const RECTL& r : c->rects()) {
        RECTL x = intersect(r, base);
        if (!is_empty(x)) out.rects.push_back(x);
      }
    } else {
      base = intersect(base, pco->rclBounds);  // a record the engine did not make: its bounds
      if (!is_empty(base)) out.rects.push_back(base);
    }
  } else if (pco && pco->iDComplexity == DC_RECT) {
    base = intersect(base, pco->rclBounds);
    if (!is_empty(base)) out.rects.push_back(base);
  } else {
    out.rects.push_back(base);
  }
  if (!out.rects.empty()) {
    // The bounds are the smallest box around the surviving rectangles. They may cover gaps between
    // them, so they serve for quick rejection and row limits but not as the clip itself.
    out.bounds = out.rects.front();
    for (const RECTL& r : out.rects) {
      out.bounds.left = std::min(out.bounds.left, r.left);
      out.bounds.top = std::min(out.bounds.top, r.top);
      out.bounds.right = std::max(out.bounds.right, r.right);
      out.bounds.bottom = std::max(out.bounds.bottom, r.bottom);
    }
  }
  return out;
}

bool row_visible(const ClipList& clips, LONG y) {
  for (const RECTL& r : clips.rects)
    if (y >= r.top && y < r.bottom) return true;
  return false;
}

ULONG rop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG r = 0;
  // Bit i of the code is the result for pattern, source and destination bits equal to bits 2, 1
  // and 0 of i. Code 0xCC has bits 2, 3, 6 and 7 set, exactly where the source is 1, and so copies
  // it.
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

bool mix_rop(MIX mix, BYTE& rop) {
  // The foreground operation is in the low byte; the rest of the mix is ignored.
  ULONG r2 = mix & 0xFF;
  if (r2 < R2_BLACK || r2 > R2_WHITE) return false;
  // The binary table is indexed by (pen, destination); the ternary one by
  // (pattern, source, destination) with the source ignored.
  ULONG table = r2 - 1;
  rop = 0;
  for (int i = 0; i < 8; ++i) {
    // Dropping the source bit from i leaves the index into the binary table. R2_COPYPEN is 13, so
    // table 12 has bits 2 and 3 set and gives 0xF0; R2_XORPEN gives 0x5A.
    int bit = ((i >> 2) << 1) | (i & 1);
    if ((table >> bit) & 1) rop |= BYTE(1 << i);
  }
  return true;
}

bool solid_color(const BRUSHOBJ* pbo, ULONG& color) {
  if (!pbo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // This has to be tested before the mask below, which would turn the marker into plain white.
  if (pbo->iSolidColor == 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_SUPPORTED);  // pattern brushes are not rendered by this engine
    return false;
  }
  color = pbo->iSolidColor & 0xFFFFFF;
  return true;
}

namespace {

// A missing source reads as 0. Results may carry set bits above 24, which store3 drops.
template <class F>
void each(BYTE* d, LONG n, const ULONG* s, F f) {
  for (LONG i = 0; i < n; ++i, d += 3) store3(d, f(s ? s[i] : 0, load3(d)));
}

}  // namespace

void apply_row(BYTE* d, LONG n, const ULONG* s, ULONG p, BYTE rop) {
  if (n <= 0) return;
  switch (rop) {
    case 0xAA: return;  // destination unchanged
    // The source row must be present here, as it is read without a null test.
    case 0xCC:
      for (LONG i = 0; i < n; ++i, d += 3) store3(d, s[i]);
      return;
    case 0xF0:
    case 0x00:
    case 0xFF: {
      ULONG c = rop == 0xF0 ? p : (rop == 0xFF ? 0xFFFFFF : 0);
      BYTE b0 = BYTE(c), b1 = BYTE(c >> 8), b2 = BYTE(c >> 16);
      // With three equal bytes, as in greys, black and white, the run can be set as plain memory.
      if (b0 == b1 && b1 == b2) {
        std::memset(d, b0, size_t(n) * 3);
        return;
      }
      for (LONG i = 0; i < n; ++i, d += 3) {
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
      }
      return;
    }
    case 0x55: return each(d, n, s, [](ULONG, ULONG D) { return ~D; });
    case 0x5A: return each(d, n, s, [p](ULONG, ULONG D) { return p ^ D; });
    case 0x66: return each(d, n, s, [](ULONG S, ULONG D) { return S ^ D; });
    case 0x88: return each(d, n, s, [](ULONG S, ULONG D) { return S & D; });
    case 0xEE: return each(d, n, s, [](ULONG S, ULONG D) { return S | D; });
    case 0x33: return each(d, n, s, [](ULONG S, ULONG) { return ~S; });
    case 0x44: return each(d, n, s, [](ULONG S, ULONG D) { return S & ~D; });
    case 0x11: return each(d, n, s, [](ULONG S, ULONG D) { return ~(S | D); });
    case 0xC0: return each(d, n, s, [p](ULONG S, ULONG) { return p & S; });
    case 0xBB: return each(d, n, s, [](ULONG S, ULONG D) { return ~S | D; });
    case 0xA0: return each(d, n, s, [p](ULONG, ULONG D) { return p & D; });
    case 0xFA: return each(d, n, s, [p](ULONG, ULONG D) { return p | D; });
    case 0x0F: return each(d, n, s, [p](ULONG, ULONG) { return ~p; });
    // The cases above are shortcuts for this general form and must give the same pixels as rop3.
    default: return each(d, n, s, [p, rop](ULONG S, ULONG D) { return rop3(rop, p, S, D); });
  }
}

// Rectangles are handled one after another, so a pixel lying in two of them would take the
// operation twice.
void fill_clips(const Target& t, const ClipList& clips, ULONG pat, BYTE rop) {
  for (const RECTL& r : clips.rects)
    for (LONG y = r.top; y < r.bottom; ++y) apply_row(t.row(y) + 3 * r.left, r.right - r.left, nullptr, pat, rop);
}

}  // namespace zrt::gdi::raster
