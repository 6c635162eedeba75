// The rasteriser's common parts: surfaces as pixel rows, colour translation
// of source pixels, clip rectangles, raster operations on 24-bit rows.
#pragma once

#include <vector>

#include "win/winddi.h"

namespace zrt::gdi {
class Xlate;
}

namespace zrt::gdi::raster {

// A 24-bit bitmap the engine draws into.
struct Target {
  BYTE* scan0 = nullptr;
  ptrdiff_t delta = 0;
  LONG cx = 0, cy = 0;
  BYTE* row(LONG y) const { return scan0 + y * delta; }
};
// False (with the last error set) unless the surface is a 24-bit bitmap with bits.
bool target(const SURFOBJ* pso, Target& t);

// A bitmap of any supported format that the engine reads from.
struct Source {
  const BYTE* scan0 = nullptr;
  ptrdiff_t delta = 0;
  LONG cx = 0, cy = 0;
  ULONG format = 0;
  const BYTE* row(LONG y) const { return scan0 + y * delta; }
  bool contains(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < cx && y < cy; }
};
bool source(const SURFOBJ* pso, Source& s);
// Calls that read their source in another order than they write (stretches)
// read a source that is their target from this copy.
void detach_if_same(Source& s, const Target& t, std::vector<BYTE>& copy);

// Source pixel value to device colour. Without a translation, direct colours
// pass unchanged (16-bit ones read as 5-5-5), a 1-bit source gives black
// and white, and indices pass as they are.
class Translator {
 public:
  Translator(const XLATEOBJ* pxlo, ULONG format);
  ULONG operator()(ULONG raw) const;

 private:
  enum class Kind { identity, table, swap, engine, foreign, mono, rgb555 } kind_ = Kind::identity;
  const ULONG* table_ = nullptr;
  ULONG entries_ = 0;
  const Xlate* xlate_ = nullptr;
  XLATEOBJ* foreign_ = nullptr;
};

// The raw value of a pixel; (x, y) must lie inside the bitmap.
ULONG read_raw(const Source& s, LONG x, LONG y);
// n pixels from (x, y) to device colours; the run must lie inside the bitmap.
void read_row(const Source& s, LONG x, LONG y, LONG n, const Translator& xlate, ULONG* out);

// The rectangles to draw in: inside `area`, the clip and the surface.
struct ClipList {
  std::vector<RECTL> rects;
  RECTL bounds{0, 0, 0, 0};
  bool empty() const { return rects.empty(); }
};
ClipList clip_list(const CLIPOBJ* pco, const RECTL& area, const Target& t);

// Calls fn(x0, x1) for each span of row y inside the list.
template <class F>
void for_spans(const ClipList& clips, LONG y, F&& fn) {
  for (const RECTL& r : clips.rects)
    if (y >= r.top && y < r.bottom) fn(r.left, r.right);
}
bool row_visible(const ClipList& clips, LONG y);

RECTL ordered(const RECTL& r);
// The destination coordinates whose source, at this offset, lies inside a cx by cy bitmap.
RECTL window(int64_t dx, int64_t dy, LONG cx, LONG cy);
RECTL intersect(const RECTL& a, const RECTL& b);
inline bool is_empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Raster operations: a ROP3 code over pattern, source and destination bits.
inline bool uses_source(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
inline bool uses_pattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }
ULONG rop3(BYTE rop, ULONG p, ULONG s, ULONG d);
// The ROP3 of a MIX's foreground binary operation; false for an invalid mix.
bool mix_rop(MIX mix, BYTE& rop);
// A solid brush's colour; false (last error set) for a missing or pattern brush.
bool solid_color(const BRUSHOBJ* pbo, ULONG& color);

inline ULONG load3(const BYTE* p) { return p[0] | p[1] << 8 | ULONG(p[2]) << 16; }
inline void store3(BYTE* p, ULONG c) {
  p[0] = BYTE(c);
  p[1] = BYTE(c >> 8);
  p[2] = BYTE(c >> 16);
}

// Applies a ROP3 to n pixels of a 24-bit row; src may be null when unused.
void apply_row(BYTE* dst, LONG n, const ULONG* src, ULONG pat, BYTE rop);
// Fills every clip rectangle with a pattern colour under a ROP3.
void fill_clips(const Target& t, const ClipList& clips, ULONG pat, BYTE rop);

// Sets the last error and returns FALSE.
BOOL fail(DWORD error);

}  // namespace zrt::gdi::raster
