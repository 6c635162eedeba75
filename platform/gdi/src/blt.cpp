// Block transfers onto 24-bit bitmaps: bit blits with ROP4, copies, stretches,
// parallelogram, transparent and alpha blits, gradient fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "raster.h"
#include "win/errors.h"
#include "win/lasterror.h"

using namespace zrt::gdi::raster;

namespace {

// Source column (or row) of each destination column over a stretch, nearest
// pixel; `first` is the first destination column wanted.
std::vector<LONG> nearest_map(LONG first, LONG count, LONG dstStart, LONG dstLen, LONG srcStart, LONG srcLen,
                              bool mirror, LONG srcLimit) {
  std::vector<LONG> map(static_cast<size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    int64_t rel = first + i - dstStart;
    if (mirror) rel = dstLen - 1 - rel;
    int64_t s = srcStart + (2 * rel + 1) * srcLen / (2 * int64_t{dstLen});
    map[i] = static_cast<LONG>(std::clamp<int64_t>(s, 0, srcLimit - 1));
  }
  return map;
}

// Halftone taps of each destination column over a stretch: the area average
// of the source pixels under it when shrinking, linear interpolation between
// the two nearest source pixels when enlarging.
struct Taps {
  std::vector<LONG> count;         // per destination column: number of taps
  std::vector<ULONG> offset;       // into weights
  std::vector<LONG> index;         // source column of each tap
  std::vector<ULONG> weight;       // each column's weights sum to 65536
};

Taps area_taps(LONG first, LONG count, LONG dstStart, LONG dstLen, LONG srcStart, LONG srcLen, bool mirror,
               LONG srcLimit) {
  Taps t;
  for (LONG i = 0; i < count; ++i) {
    int64_t rel = first + i - dstStart;
    if (mirror) rel = dstLen - 1 - rel;
    t.offset.push_back(static_cast<ULONG>(t.weight.size()));
    auto tap = [&](int64_t k, ULONG w) {
      t.index.push_back(static_cast<LONG>(std::clamp<int64_t>(srcStart + k, 0, srcLimit - 1)));
      t.weight.push_back(w);
    };
    if (dstLen > srcLen) {
      // The pixel's centre in source pixels, less a half: 2u = ((2 rel + 1) srcLen - dstLen) / dstLen.
      int64_t num = (2 * rel + 1) * srcLen - dstLen, den = 2 * int64_t{dstLen};
      int64_t k0 = num < 0 ? 0 : num / den;
      ULONG frac = num < 0 ? 0 : static_cast<ULONG>((num - k0 * den) * 65536 / den);
      if (frac == 0 || k0 + 1 >= srcLen) {
        tap(k0, 65536);
      } else {
        tap(k0, 65536 - frac);
        tap(k0 + 1, frac);
      }
      t.count.push_back(static_cast<LONG>(t.weight.size() - t.offset.back()));
      continue;
    }
    // The column's footprint in units of 1/dstLen source pixels.
    int64_t a = rel * srcLen, b = (rel + 1) * srcLen;
    int64_t k0 = a / dstLen, k1 = (b + dstLen - 1) / dstLen;
    ULONG sum = 0;
    size_t heaviest = t.weight.size();
    for (int64_t k = k0; k < k1; ++k) {
      int64_t overlap = std::min(b, (k + 1) * dstLen) - std::max(a, k * dstLen);
      if (overlap <= 0) continue;
      ULONG w = static_cast<ULONG>(overlap * 65536 / srcLen);
      tap(k, w);
      if (w > t.weight[heaviest]) heaviest = t.weight.size() - 1;
      sum += w;
    }
    if (heaviest < t.weight.size()) t.weight[heaviest] += 65536 - sum;
    t.count.push_back(static_cast<LONG>(t.weight.size() - t.offset.back()));
  }
  return t;
}

// One source row filtered across: per column, each channel's weighted sum of its
// nx taps, divided by 256. NX, when not 0, is nx known in advance (an enlarging
// stretch has two taps a column).
template <LONG NX>
void filter_columns(const ULONG* src, const LONG* xi, const ULONG* xw, LONG columns, LONG nx, ULONG* out) {
  const LONG n = NX ? NX : nx;
  for (LONG i = 0; i < columns; ++i, xi += n, xw += n, out += 3) {
    ULONG c0 = 0, c1 = 0, c2 = 0;
    for (LONG k = 0; k < n; ++k) {
      ULONG p = src[xi[k]], w = xw[k];
      c0 += (p & 0xFF) * w;
      c1 += ((p >> 8) & 0xFF) * w;
      c2 += ((p >> 16) & 0xFF) * w;
    }
    out[0] = c0 >> 8;
    out[1] = c1 >> 8;
    out[2] = c2 >> 8;
  }
}

struct RopSpec {
  BYTE rop;
  ULONG pat = 0;
};

bool rop_spec(DWORD rop4, const BRUSHOBJ* pbo, RopSpec& spec) {
  spec.rop = BYTE(rop4);
  return !uses_pattern(spec.rop) || solid_color(pbo, spec.pat);
}

// The geometry of a stretch: both rectangles ordered, the mirroring, and the
// rectangles to draw in.
struct Geometry {
  RECTL d, sr;
  LONG W, H, SW, SH;
  bool mx, my;
  ClipList clips;
};

// Rectangles beyond this size are refused (keeps the arithmetic in range).
constexpr int64_t kMaxStretch = 1 << 20;

enum class Fit { refused, nothing, draw };

Fit geometry(const Target& t, const CLIPOBJ* pco, const RECTL& dst, const RECTL& src, Geometry& g) {
  g.mx = (dst.right < dst.left) != (src.right < src.left);
  g.my = (dst.bottom < dst.top) != (src.bottom < src.top);
  g.d = ordered(dst);
  g.sr = ordered(src);
  int64_t sizes[4] = {int64_t{g.d.right} - g.d.left, int64_t{g.d.bottom} - g.d.top, int64_t{g.sr.right} - g.sr.left,
                      int64_t{g.sr.bottom} - g.sr.top};
  for (int64_t v : sizes)
    if (v > kMaxStretch) return Fit::refused;
  for (int64_t v : sizes)
    if (v <= 0) return Fit::nothing;
  g.W = LONG(sizes[0]);
  g.H = LONG(sizes[1]);
  g.SW = LONG(sizes[2]);
  g.SH = LONG(sizes[3]);
  g.clips = clip_list(pco, g.d, t);
  return g.clips.empty() ? Fit::nothing : Fit::draw;
}

// TRUE when there is nothing to draw, FALSE (with the last error) when refused.
BOOL undrawn(Fit fit) { return fit == Fit::refused ? fail(ERROR_INVALID_PARAMETER) : TRUE; }

BOOL stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
             RECTL* prclSrc, ULONG iMode, const RopSpec& spec) {
  Target t;
  Source s;
  if (!target(psoDest, t) || !source(psoSrc, s)) return FALSE;
  if (!prclDest || !prclSrc) return fail(ERROR_INVALID_PARAMETER);
  if (psoMask) return fail(ERROR_NOT_SUPPORTED);
  Geometry g;
  if (Fit fit = geometry(t, pco, *prclDest, *prclSrc, g); fit != Fit::draw) return undrawn(fit);
  std::vector<BYTE> own;
  detach_if_same(s, t, own);
  const RECTL &d = g.d, &sr = g.sr;
  const LONG W = g.W, H = g.H, SW = g.SW, SH = g.SH;
  const bool mx = g.mx, my = g.my;
  const ClipList& clips = g.clips;
  const RECTL& b = clips.bounds;
  LONG BW = b.right - b.left;
  Translator xlate(pxlo, s.format);
  std::vector<ULONG> row(BW), src;

  auto emit = [&](LONG y) {
    for_spans(clips, y, [&](LONG x0, LONG x1) {
      apply_row(t.row(y) + 3 * x0, x1 - x0, row.data() + (x0 - b.left), spec.pat, spec.rop);
    });
  };

  if (iMode != HALFTONE) {
    auto xs = nearest_map(b.left, BW, d.left, W, sr.left, SW, mx, s.cx);
    auto ys = nearest_map(b.top, b.bottom - b.top, d.top, H, sr.top, SH, my, s.cy);
    LONG lo = *std::min_element(xs.begin(), xs.end()), hi = *std::max_element(xs.begin(), xs.end());
    src.resize(hi - lo + 1);
    LONG cached = -1;
    for (LONG y = b.top; y < b.bottom; ++y) {
      if (!row_visible(clips, y)) continue;
      LONG sy = ys[y - b.top];
      if (sy != cached) {
        read_row(s, lo, sy, hi - lo + 1, xlate, src.data());
        for (LONG i = 0; i < BW; ++i) row[i] = src[xs[i] - lo];
        cached = sy;
      }
      emit(y);
    }
    return TRUE;
  }

  // Halftone: separably (columns, then rows), each destination pixel is the
  // area average of the source pixels under it, or interpolated between two.
  Taps tx = area_taps(b.left, BW, d.left, W, sr.left, SW, mx, s.cx);
  Taps ty = area_taps(b.top, b.bottom - b.top, d.top, H, sr.top, SH, my, s.cy);
  LONG lo = *std::min_element(tx.index.begin(), tx.index.end());
  LONG hi = *std::max_element(tx.index.begin(), tx.index.end());
  src.resize(hi - lo + 1);
  // Every column gets as many taps as the widest one (the extra taps weigh
  // nothing), so that a source row runs without a tap loop of its own size.
  const LONG nx = *std::max_element(tx.count.begin(), tx.count.end());
  std::vector<LONG> xi(size_t(nx) * BW);
  std::vector<ULONG> xw(size_t(nx) * BW, 0);
  for (LONG i = 0; i < BW; ++i)
    for (LONG k = 0; k < nx && tx.count[i] > 0; ++k) {
      const ULONG tap = tx.offset[i] + ULONG(std::min(k, tx.count[i] - 1));
      xi[size_t(i) * nx + k] = tx.index[tap] - lo;
      if (k < tx.count[i]) xw[size_t(i) * nx + k] = tx.weight[tap];
    }
  // Source rows, filtered across: three channels per column, times 256. A row is
  // kept in one of as many slots as a destination row uses rows; a slot is taken
  // over from the row used longest ago, never from one the current row uses.
  const size_t line_len = 3 * size_t(BW);
  const LONG slots = *std::max_element(ty.count.begin(), ty.count.end());
  std::vector<ULONG> lines(size_t(slots) * line_len);
  std::vector<LONG> line_row(slots, -1), line_used(slots, -1);
  auto line = [&](LONG sy, LONG r) -> const ULONG* {
    LONG slot = 0;
    while (slot < slots && line_row[slot] != sy) ++slot;
    if (slot == slots) {
      slot = LONG(std::min_element(line_used.begin(), line_used.end()) - line_used.begin());
      read_row(s, lo, sy, hi - lo + 1, xlate, src.data());
      ULONG* out = lines.data() + size_t(slot) * line_len;
      if (nx == 2)
        filter_columns<2>(src.data(), xi.data(), xw.data(), BW, nx, out);
      else
        filter_columns<0>(src.data(), xi.data(), xw.data(), BW, nx, out);
      line_row[slot] = sy;
    }
    line_used[slot] = r;
    return lines.data() + size_t(slot) * line_len;
  };
  // Channel values times 256, weights summing to 65536: sums stay below 2^32
  // (at most 255 x 256 x 65536), and so does the rounding added to them.
  std::vector<ULONG> acc(line_len);
  std::vector<BYTE> bytes(line_len);
  for (LONG y = b.top; y < b.bottom; ++y) {
    if (!row_visible(clips, y)) continue;
    LONG r = y - b.top;
    ULONG off = ty.offset[r];
    LONG n = ty.count[r];
    BYTE* __restrict out = bytes.data();
    if (n == 1) {
      // One source row makes the whole destination row: no sums.
      const ULONG* __restrict c = line(ty.index[off], r);
      for (size_t i = 0; i < line_len; ++i) out[i] = BYTE(std::min<ULONG>(255, (c[i] + 128) >> 8));
    } else if (n == 2) {
      const ULONG* __restrict c0 = line(ty.index[off], r);
      const ULONG* __restrict c1 = line(ty.index[off + 1], r);
      const ULONG w0 = ty.weight[off], w1 = ty.weight[off + 1];
      for (size_t i = 0; i < line_len; ++i)
        out[i] = BYTE(std::min<ULONG>(255, (c0[i] * w0 + c1[i] * w1 + (1u << 23)) >> 24));
    } else {
      ULONG* __restrict a = acc.data();
      for (LONG k = 0; k < n; ++k) {
        const ULONG* __restrict c = line(ty.index[off + k], r);
        const ULONG w = ty.weight[off + k];
        if (k == 0)
          for (size_t i = 0; i < line_len; ++i) a[i] = c[i] * w;
        else
          for (size_t i = 0; i < line_len; ++i) a[i] += c[i] * w;
      }
      for (size_t i = 0; i < line_len; ++i) out[i] = BYTE(std::min<ULONG>(255, (a[i] + (1u << 23)) >> 24));
    }
    // The bytes are the pixels in the destination's order: a copy takes them as they are.
    for_spans(clips, y, [&](LONG x0, LONG x1) {
      const BYTE* from = bytes.data() + 3 * size_t(x0 - b.left);
      if (spec.rop == 0xCC) {
        std::memcpy(t.row(y) + 3 * x0, from, 3 * size_t(x1 - x0));
        return;
      }
      for (LONG x = x0; x < x1; ++x) row[x - b.left] = load3(from + 3 * size_t(x - x0));
      apply_row(t.row(y) + 3 * x0, x1 - x0, row.data() + (x0 - b.left), spec.pat, spec.rop);
    });
  }
  return TRUE;
}

}  // namespace

ZRT_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4) {
  Target t;
  if (!target(psoTrg, t)) return FALSE;
  if (!prclTrg) return fail(ERROR_INVALID_PARAMETER);
  BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
  bool masked = fg != bg;
  const RECTL orig = ordered(*prclTrg);
  RECTL area = orig;
  ULONG pat = 0;
  if ((uses_pattern(fg) || (masked && uses_pattern(bg))) && !solid_color(pbo, pat)) return FALSE;

  bool need_src = uses_source(fg) || (masked && uses_source(bg));
  Source s;
  // Offsets from destination to source and mask coordinates; whatever their
  // size, only destination pixels whose source exists are drawn, and those
  // offsets then fit a LONG.
  int64_t sdx64 = 0, sdy64 = 0, mdx64 = 0, mdy64 = 0;
  if (need_src) {
    if (!source(psoSrc, s)) return FALSE;
    if (!pptlSrc) return fail(ERROR_INVALID_PARAMETER);
    sdx64 = int64_t{pptlSrc->x} - orig.left;
    sdy64 = int64_t{pptlSrc->y} - orig.top;
    area = intersect(area, window(sdx64, sdy64, s.cx, s.cy));
  }
  Source m;
  if (masked) {
    if (!source(psoMask, m)) return FALSE;
    if (m.format != BMF_1BPP) return fail(ERROR_INVALID_PARAMETER);
    mdx64 = int64_t{pptlMask ? pptlMask->x : 0} - orig.left;
    mdy64 = int64_t{pptlMask ? pptlMask->y : 0} - orig.top;
    area = intersect(area, window(mdx64, mdy64, m.cx, m.cy));
  }
  ClipList clips = clip_list(pco, area, t);
  if (clips.empty()) return TRUE;
  const RECTL& b = clips.bounds;
  const LONG sdx = LONG(sdx64), sdy = LONG(sdy64), mdx = LONG(mdx64), mdy = LONG(mdy64);
  LONG BW = b.right - b.left;
  Translator xlate(pxlo, need_src ? s.format : BMF_24BPP);
  bool plain_copy = need_src && !masked && fg == 0xCC && s.format == BMF_24BPP && (!pxlo || (pxlo->flXlate & XO_TRIVIAL));
  // A copy within one bitmap runs upwards when the source lies above.
  bool upward = need_src && psoSrc->pvScan0 == psoTrg->pvScan0 && sdy < 0;
  std::vector<ULONG> row(need_src ? BW : 0);
  for (LONG i = 0; i < b.bottom - b.top; ++i) {
    LONG y = upward ? b.bottom - 1 - i : b.top + i;
    if (!row_visible(clips, y)) continue;
    if (plain_copy) {
      for_spans(clips, y, [&](LONG x0, LONG x1) {
        std::memmove(t.row(y) + 3 * x0, s.row(y + sdy) + 3 * (x0 + sdx), 3 * size_t(x1 - x0));
      });
      continue;
    }
    if (need_src) read_row(s, b.left + sdx, y + sdy, BW, xlate, row.data());
    for_spans(clips, y, [&](LONG x0, LONG x1) {
      const ULONG* sp = need_src ? row.data() + (x0 - b.left) : nullptr;
      BYTE* dp = t.row(y) + 3 * x0;
      if (!masked) return apply_row(dp, x1 - x0, sp, pat, fg);
      for (LONG x = x0; x < x1; ++x, dp += 3) {
        BYTE rop = read_raw(m, x + mdx, y + mdy) ? fg : bg;
        store3(dp, rop3(rop, pat, sp ? sp[x - x0] : 0, load3(dp)));
      }
    });
  }
  return TRUE;
}

ZRT_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         POINTL* pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

ZRT_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                           POINTL* pptlMask, ULONG iMode) {
  return stretch(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, prclSrc, iMode, RopSpec{0xCC});
}

ZRT_API BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                              XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                              RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  RopSpec spec;
  if (!rop_spec(rop4, pbo, spec)) return FALSE;
  if (!uses_source(spec.rop)) {
    // Without a source the stretch is a plain fill of the destination.
    Target t;
    if (!target(psoDest, t)) return FALSE;
    if (!prclDest) return fail(ERROR_INVALID_PARAMETER);
    fill_clips(t, clip_list(pco, ordered(*prclDest), t), spec.pat, spec.rop);
    return TRUE;
  }
  return stretch(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, prclSrc, iMode, spec);
}

ZRT_API BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                       ULONG iMode) {
  Target t;
  Source s;
  if (!target(psoTrg, t) || !source(psoSrc, s)) return FALSE;
  if (!pptfx || !prcl) return fail(ERROR_INVALID_PARAMETER);
  if (psoMsk) return fail(ERROR_NOT_SUPPORTED);
  RECTL sr = intersect(ordered(*prcl), RECTL{0, 0, s.cx, s.cy});
  if (is_empty(sr)) return TRUE;
  // Corners A (source top left), B (top right), C (bottom left), in pixels.
  double ax = pptfx[0].x / 16.0, ay = pptfx[0].y / 16.0;
  double ux = pptfx[1].x / 16.0 - ax, uy = pptfx[1].y / 16.0 - ay;
  double vx = pptfx[2].x / 16.0 - ax, vy = pptfx[2].y / 16.0 - ay;
  double det = ux * vy - uy * vx;
  if (std::fabs(det) < 1e-9) return TRUE;
  double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
  auto edge = [](double v) { return LONG(std::clamp(v, -1e9, 1e9)); };
  RECTL box{edge(std::floor(*std::min_element(xs, xs + 4))), edge(std::floor(*std::min_element(ys, ys + 4))),
            edge(std::ceil(*std::max_element(xs, xs + 4))), edge(std::ceil(*std::max_element(ys, ys + 4)))};
  ClipList clips = clip_list(pco, box, t);
  std::vector<BYTE> own;
  detach_if_same(s, t, own);
  Translator xlate(pxlo, s.format);
  LONG SW = sr.right - sr.left, SH = sr.bottom - sr.top;
  for (const RECTL& r : clips.rects)
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        double px = x + 0.5 - ax, py = y + 0.5 - ay;
        double u = (px * vy - py * vx) / det, v = (ux * py - uy * px) / det;
        if (u < 0 || v < 0 || u >= 1 || v >= 1) continue;
        LONG sx = sr.left + std::min(SW - 1, LONG(u * SW)), sy = sr.top + std::min(SH - 1, LONG(v * SH));
        store3(t.row(y) + 3 * x, xlate(read_raw(s, sx, sy)));
      }
  return TRUE;
}

namespace {

// Calls fn(destination pixel, source x, source y) over a nearest-pixel stretch.
template <class F>
BOOL each_stretched(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, RECTL* prclDst, RECTL* prclSrc, Source& s,
                    F&& fn) {
  Target t;
  if (!target(psoDst, t) || !source(psoSrc, s)) return FALSE;
  if (!prclDst || !prclSrc) return fail(ERROR_INVALID_PARAMETER);
  Geometry g;
  if (Fit fit = geometry(t, pco, *prclDst, *prclSrc, g); fit != Fit::draw) return undrawn(fit);
  std::vector<BYTE> own;
  detach_if_same(s, t, own);
  const ClipList& clips = g.clips;
  const RECTL& b = clips.bounds;
  auto xs = nearest_map(b.left, b.right - b.left, g.d.left, g.W, g.sr.left, g.SW, g.mx, s.cx);
  auto ys = nearest_map(b.top, b.bottom - b.top, g.d.top, g.H, g.sr.top, g.SH, g.my, s.cy);
  for (const RECTL& r : clips.rects)
    for (LONG y = r.top; y < r.bottom; ++y) {
      BYTE* p = t.row(y) + 3 * r.left;
      for (LONG x = r.left; x < r.right; ++x, p += 3) fn(p, xs[x - b.left], ys[y - b.top]);
    }
  return TRUE;
}

}  // namespace

ZRT_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                               RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  Source s;
  std::optional<Translator> xlate;
  return each_stretched(psoDst, psoSrc, pco, prclDst, prclSrc, s, [&](BYTE* p, LONG sx, LONG sy) {
    if (!xlate) xlate.emplace(pxlo, s.format);
    ULONG raw = read_raw(s, sx, sy);
    if (raw != iTransColor) store3(p, (*xlate)(raw));
  });
}

ZRT_API BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                           RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  if (!pBlendObj || pBlendObj->BlendFunction.BlendOp != AC_SRC_OVER) return fail(ERROR_INVALID_PARAMETER);
  const BLENDFUNCTION bf = pBlendObj->BlendFunction;
  Source s;
  std::optional<Translator> xlate;
  return each_stretched(psoDest, psoSrc, pco, prclDest, prclSrc, s, [&](BYTE* p, LONG sx, LONG sy) {
    if (!xlate) xlate.emplace(pxlo, s.format);
    ULONG raw = read_raw(s, sx, sy);
    ULONG c = (*xlate)(raw);
    ULONG ca = bf.SourceConstantAlpha;
    bool per_pixel = (bf.AlphaFormat & AC_SRC_ALPHA) && s.format == BMF_32BPP;
    // Per-pixel alpha comes with premultiplied colours.
    ULONG a = per_pixel ? ((raw >> 24) * ca + 127) / 255 : ca;
    for (int i = 0; i < 3; ++i) {
      ULONG sc = (c >> (8 * i)) & 0xFF;
      ULONG scaled = per_pixel ? (sc * ca + 127) / 255 : (sc * a + 127) / 255;
      ULONG v = scaled + (p[i] * (255 - a) + 127) / 255;
      p[i] = BYTE(std::min<ULONG>(v, 255));
    }
  });
}

ZRT_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                             PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  Target t;
  if (!target(psoDest, t)) return FALSE;
  if (!pVertex || !pMesh || ulMode > GRADIENT_FILL_TRIANGLE) return fail(ERROR_INVALID_PARAMETER);
  // Vertex colours are RGB; the translation (if any) takes COLORREFs to the device.
  Translator xlate(pxlo, BMF_32BPP);
  auto color = [&](double r, double g, double b) {
    auto c8 = [](double v) { return ULONG(std::clamp(v, 0.0, 65535.0)) >> 8; };
    return xlate(c8(r) | c8(g) << 8 | c8(b) << 16);
  };
  for (ULONG m = 0; m < nMesh; ++m) {
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
      const auto& tri = static_cast<const GRADIENT_TRIANGLE*>(pMesh)[m];
      if (tri.Vertex1 >= nVertex || tri.Vertex2 >= nVertex || tri.Vertex3 >= nVertex)
        return fail(ERROR_INVALID_PARAMETER);
      const TRIVERTEX& a = pVertex[tri.Vertex1];
      const TRIVERTEX& b = pVertex[tri.Vertex2];
      const TRIVERTEX& c = pVertex[tri.Vertex3];
      double bx = double(b.x) - a.x, by = double(b.y) - a.y, cx = double(c.x) - a.x, cy = double(c.y) - a.y;
      double det = bx * cy - cx * by;
      if (det == 0) continue;
      RECTL box{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                std::max({a.y, b.y, c.y})};
      ClipList clips = clip_list(pco, box, t);
      for (const RECTL& r : clips.rects)
        for (LONG y = r.top; y < r.bottom; ++y)
          for (LONG x = r.left; x < r.right; ++x) {
            double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
            double wb = (px * cy - cx * py) / det;
            double wc = (bx * py - px * by) / det;
            double wa = 1 - wb - wc;
            if (wa < 0 || wb < 0 || wc < 0) continue;
            store3(t.row(y) + 3 * x, color(wa * a.Red + wb * b.Red + wc * c.Red,
                                           wa * a.Green + wb * b.Green + wc * c.Green,
                                           wa * a.Blue + wb * b.Blue + wc * c.Blue));
          }
      continue;
    }
    const auto& gr = static_cast<const GRADIENT_RECT*>(pMesh)[m];
    if (gr.UpperLeft >= nVertex || gr.LowerRight >= nVertex) return fail(ERROR_INVALID_PARAMETER);
    const TRIVERTEX& a = pVertex[gr.UpperLeft];
    const TRIVERTEX& b = pVertex[gr.LowerRight];
    RECTL box = ordered(RECTL{a.x, a.y, b.x, b.y});
    bool horizontal = ulMode == GRADIENT_FILL_RECT_H;
    // The colour runs from the first vertex to the second along the axis.
    double from = horizontal ? a.x : a.y, len = horizontal ? double(b.x) - a.x : double(b.y) - a.y;
    ClipList clips = clip_list(pco, box, t);
    for (const RECTL& r : clips.rects)
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
          double f = len ? ((horizontal ? x : y) + 0.5 - from) / len : 0;
          f = std::clamp(f, 0.0, 1.0);
          store3(t.row(y) + 3 * x, color(a.Red + f * (b.Red - a.Red), a.Green + f * (b.Green - a.Green),
                                         a.Blue + f * (b.Blue - a.Blue)));
        }
  }
  return TRUE;
}
