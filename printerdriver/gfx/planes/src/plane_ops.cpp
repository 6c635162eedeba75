#include "cpdplanes/plane_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cpd::planes {
namespace {

const PaperGeometryRow kPaperGeometryTable[] = {
    {u"Standard", 256, 560, 875, 220, 344, 664, 1036},
};

using Table = ToneTable;

uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

Table Identity() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

Table GammaTable(uint32_t value) {
  float g = static_cast<float>(value) / 10.0f;
  float e = g > 0.0f ? 1.0f / g : 1.0f;
  Table t{};
  t[0] = 0;
  for (int i = 1; i < 256; ++i) {
    double v = std::pow(i / 255.0, static_cast<double>(e)) * 255.0 + 0.5;
    t[i] = static_cast<uint8_t>(std::min(255.0, std::trunc(v)));
  }
  return t;
}

Table ContrastTable(int32_t c) {
  Table t{};
  if (c <= -100) {
    for (int i = 0; i < 256; ++i) t[i] = i < 128 ? 127 : 128;
  } else if (c >= 100) {
    for (int i = 0; i < 256; ++i) t[i] = i < 128 ? 0 : 255;
  } else {
    const double rad = std::atan(1.0) / 45.0;
    const double x = std::tan(rad * (0.45 * c + 45.0));
    for (int i = 0; i < 256; ++i) {
      double v = std::trunc((i - 127.5) * x + 127.5);
      t[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return t;
}

// A raises the channel the hue names, B lowers the other two by half as much.
void HueTables(int32_t h, Table& a, Table& b) {
  for (int i = 0; i < 256; ++i) {
    int64_t m = std::clamp<int64_t>(static_cast<int64_t>(i) * h / 100, -255, 255);
    a[i] = Clamp255(i + m);
    b[i] = Clamp255(i - m / 2);
  }
}

Table Compose(const Table& first, const Table& then) {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = then[first[i]];
  return t;
}

bool Valid(const ColorChannels& ch) { return ch.red && ch.green && ch.blue && ch.count > 0 && ch.stride > 0; }

// Every step is a map of one channel, so the whole adjustment is one table per
// channel; only the white and black test looks at the dot as a whole.
void ApplyTables(const ColorChannels& ch, const Table& tr, const Table& tg, const Table& tb) {
  uint8_t* r = ch.red;
  uint8_t* g = ch.green;
  uint8_t* b = ch.blue;
  const size_t s = ch.stride;
  for (size_t n = 0; n < ch.count; ++n, r += s, g += s, b += s) {
    const uint8_t vr = *r, vg = *g, vb = *b;
    // Chosen without a branch, as photographs mix both unpredictably.
    const bool keep = IsPureWhiteOrBlack(vr, vg, vb);
    *r = keep ? vr : tr[vr];
    *g = keep ? vg : tg[vg];
    *b = keep ? vb : tb[vb];
  }
}

}  // namespace

const PaperGeometryRow* FindPaperGeometry(int32_t paper_id) {
  for (const auto& row : kPaperGeometryTable)
    if (row.paper_id == paper_id) return &row;
  return nullptr;
}

std::optional<PlaneGeometry> PlaneGeometryForPaper(int32_t paper_id) {
  const PaperGeometryRow* row = FindPaperGeometry(paper_id);
  if (!row) return std::nullopt;
  return PlaneGeometry{row->short_dots, row->long_dots};
}

ColorChannels SeparatePlanes(std::span<uint8_t> red, std::span<uint8_t> green, std::span<uint8_t> blue) {
  size_t n = std::min({red.size(), green.size(), blue.size()});
  return ColorChannels{red.data(), green.data(), blue.data(), 1, n};
}

ColorChannels InterleavedBgr(std::span<uint8_t> pixels) {
  if (pixels.size() < 3) return {};
  return ColorChannels{pixels.data() + 2, pixels.data() + 1, pixels.data(), 3, pixels.size() / 3};
}

bool AdjustColors(const ColorAdjustment& adj, const ColorChannels& ch) {
  if (!Valid(ch)) return false;
  Table tr = Identity(), tg = Identity(), tb = Identity();
  auto all = [&](const Table& t) {
    tr = Compose(tr, t);
    tg = Compose(tg, t);
    tb = Compose(tb, t);
  };
  if (adj.brightness != 0) {
    const int64_t off = std::clamp(adj.brightness, -100, 100) * 255 / 100;
    Table t{};
    for (int i = 0; i < 256; ++i) t[i] = Clamp255(i + off);
    all(t);
  }
  if (adj.contrast != 0) all(ContrastTable(adj.contrast));
  if (adj.gamma_r != 10) tr = Compose(tr, GammaTable(adj.gamma_r));
  if (adj.gamma_g != 10) tg = Compose(tg, GammaTable(adj.gamma_g));
  if (adj.gamma_b != 10) tb = Compose(tb, GammaTable(adj.gamma_b));
  Table a{}, b{};
  if (adj.hue_r != 0) {
    HueTables(adj.hue_r, a, b);
    tr = Compose(tr, a), tg = Compose(tg, b), tb = Compose(tb, b);
  }
  if (adj.hue_g != 0) {
    HueTables(adj.hue_g, a, b);
    tr = Compose(tr, b), tg = Compose(tg, a), tb = Compose(tb, b);
  }
  if (adj.hue_b != 0) {
    HueTables(adj.hue_b, a, b);
    tr = Compose(tr, b), tg = Compose(tg, b), tb = Compose(tb, a);
  }
  ApplyTables(ch, tr, tg, tb);
  return true;
}

std::array<ToneTable, 3> KGammaTables(const std::array<uint32_t, 3>& dither_adjust) {
  std::array<ToneTable, 3> t;
  for (size_t i = 0; i < 3; ++i) t[i] = dither_adjust[i] != 10 ? GammaTable(dither_adjust[i]) : Identity();
  return t;
}

bool AdjustKGamma(const std::array<uint32_t, 3>& dither_adjust, const ColorChannels& ch) {
  if (!Valid(ch)) return false;
  const auto t = KGammaTables(dither_adjust);
  ApplyTables(ch, t[0], t[1], t[2]);
  return true;
}

void InvertPlane(std::span<uint8_t> plane) {
  for (uint8_t& v : plane) v = static_cast<uint8_t>(255 - v);
}

bool InvertColorPlanes(std::span<uint8_t> red, std::span<uint8_t> green, std::span<uint8_t> blue) {
  if (red.empty() || green.empty() || blue.empty()) return false;
  InvertPlane(red);
  InvertPlane(green);
  InvertPlane(blue);
  return true;
}

bool TurnPlane(std::span<uint8_t> plane) {
  if (plane.empty()) return false;
  // Eight bytes from each end at a time, byte-swapped, then the middle bytes.
  uint8_t* lo = plane.data();
  uint8_t* hi = plane.data() + plane.size();
  while (hi - lo >= 16) {
    uint64_t a, b;
    std::memcpy(&a, lo, 8);
    std::memcpy(&b, hi - 8, 8);
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
    std::memcpy(lo, &b, 8);
    std::memcpy(hi - 8, &a, 8);
    lo += 8;
    hi -= 8;
  }
  std::reverse(lo, hi);
  return true;
}

bool IsPlaneNonZero(std::span<const uint8_t> plane) {
  size_t i = 0;
  for (; i + 8 <= plane.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, plane.data() + i, 8);
    if (w) return true;
  }
  for (; i < plane.size(); ++i)
    if (plane[i]) return true;
  return false;
}

namespace {

// A rectangle of dots [x0, x1) x [y0, y1), already within the plane.
struct Rect {
  int64_t x0, y0, x1, y1;
};

Rect Clip(int64_t x0, int64_t y0, int64_t x1, int64_t y1, PlaneGeometry g) {
  Rect r{std::max<int64_t>(x0, 0), std::max<int64_t>(y0, 0), std::min<int64_t>(x1, g.row_length),
         std::min<int64_t>(y1, g.rows)};
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

void FillRows(std::span<uint8_t> plane, PlaneGeometry g, int64_t x0, int64_t x1, int64_t y, uint8_t value) {
  auto first = plane.begin() + static_cast<ptrdiff_t>(y * g.row_length + x0);
  std::fill(first, first + static_cast<ptrdiff_t>(x1 - x0), value);
}

bool PlaneFits(std::span<uint8_t> plane, PlaneGeometry g) {
  return !plane.empty() && g.rows > 0 && g.row_length > 0 && plane.size() >= g.size();
}

}  // namespace

bool ClearAreas(const AreaSettings& settings, std::span<uint8_t> plane, PlaneGeometry g, int side) {
  if (!PlaneFits(plane, g)) return false;
  for (const PrintArea& a : settings.areas) {
    if (a.rc != 1 || a.side != side) continue;
    Rect r{};
    if (a.plane == 2) {
      r = Clip(a.left, a.top, int64_t{a.left} + a.width, int64_t{a.top} + a.height, g);
    } else {
      // Other planes are cleared with a margin around the area.
      const int64_t x0 = a.left <= 4 ? 0 : int64_t{a.left} - 4;
      const int64_t y0 = a.top <= 6 ? 0 : int64_t{a.top} - 6;
      r = Clip(x0, y0, x0 + a.width + 8, y0 + a.height + 12, g);
    }
    for (int64_t y = r.y0; y < r.y1; ++y) FillRows(plane, g, r.x0, r.x1, y, 0);
  }
  return true;
}

bool FillAreaEnergy(const AreaSettings& settings, std::span<uint8_t> plane, PlaneGeometry g, int side) {
  if (!PlaneFits(plane, g)) return false;
  const int64_t lv1 = settings.a1_lv1, lv2 = settings.a1_lv2, lv3 = settings.a1_lv3;
  for (const PrintArea& a : settings.areas) {
    if (a.rc != 1 || a.side != side || a.plane != 1) continue;
    const int64_t s = a.top <= 8 ? 0 : int64_t{a.top} - 8;
    const int64_t end = std::min<int64_t>(s + a.height, g.rows);
    const Rect cols = Clip(a.left, 0, int64_t{a.left} + a.width, 0, g);
    if (cols.x1 <= cols.x0) continue;
    for (int64_t y = s; y < std::min<int64_t>(s + 5, g.rows); ++y)
      FillRows(plane, g, cols.x0, cols.x1, y, static_cast<uint8_t>(lv1));
    const int64_t span = end - s - 5;
    for (int64_t y = s + 5; y < end; ++y) {
      int64_t v = lv2 - (lv2 - lv3) * (y - s - 5) / span;
      if (v < lv3) v = lv3;
      FillRows(plane, g, cols.x0, cols.x1, y, static_cast<uint8_t>(v));
    }
  }
  return true;
}

void GreyForBlack(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> c,
                  std::span<uint8_t> grey) {
  const size_t n = std::min({a.size(), b.size(), c.size(), grey.size()});
  for (size_t i = 0; i < n; ++i) grey[i] = GreyOfDot(a[i], b[i], c[i]);
}

namespace {

// One dot of the diffusion: the dot for grey value `in` plus the diffused error
// trunc((7 left + rest) / 48), where left is the error of the dot to its left and
// rest the sum of the other taps; gives the dot's own error. The dot is chosen
// without a branch (dithered dots are unpredictable), and the division is a
// multiply that the left error enters at once. Exact while |7 left + rest| < 2^17;
// errors stay within -128..128, so it is at most 6144.
constexpr int64_t kDiv48 = 43691;  // ceil(2^21 / 48)
inline int DiffuseDot(int in, int left, int rest, uint8_t* out) {
  const int64_t n = 7 * int64_t{left} + rest;
  const int e = static_cast<int>(((int64_t{left} * (7 * kDiv48) + int64_t{rest} * kDiv48) >> 21) + (n < 0));
  const int v = in + e;
  const int dot = ((128 - v) >> 31) & 255;  // 255 when v > 128
  *out = static_cast<uint8_t>(dot);
  return v - dot;
}

// The weighted errors of the row just above (3 5 7 5 3) and of two rows above (1 3 5 3 1).
template <typename T>
int NearRow(const T* e, ptrdiff_t x) {
  return 3 * e[x - 2] + 5 * e[x - 1] + 7 * e[x] + 5 * e[x + 1] + 3 * e[x + 2];
}
template <typename T>
int FarRow(const T* e, ptrdiff_t x) {
  return e[x - 2] + 3 * e[x - 1] + 5 * e[x] + 3 * e[x + 1] + e[x + 2];
}

// The first two rows: thresholded, their errors kept in e0 and e1.
template <typename T>
void ThresholdRows(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry g, T* e0, T* e1) {
  const size_t w = static_cast<size_t>(g.row_length);
  for (int y = 0; y < std::min(g.rows, 2); ++y) {
    T* e = y == 0 ? e0 : e1;
    for (size_t x = 0; x < w; ++x) e[x] = static_cast<T>(DiffuseDot(grey[y * w + x], 0, 0, &out[y * w + x]));
  }
}

// Row by row, for any row length.
void DiffuseRows(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry g) {
  const size_t w = static_cast<size_t>(g.row_length);
  std::vector<int> rows(4 * w, 0);
  int* e2 = rows.data();
  int* e1 = e2 + w;
  int* e0 = e1 + w;
  int* above = e0 + w;
  ThresholdRows(grey, out, g, e2, e1);
  for (int y = 2; y < g.rows; ++y) {
    const uint8_t* in = grey.data() + static_cast<size_t>(y) * w;
    uint8_t* o = out.data() + static_cast<size_t>(y) * w;
    // The rows above do not depend on this row's errors: summed apart, so that
    // only the two left neighbours stay in the serial part.
    for (size_t x = 2; x + 2 < w; ++x) above[x] = NearRow(e1, ptrdiff_t(x)) + FarRow(e2, ptrdiff_t(x));
    int left1 = 0, left2 = 0;
    for (size_t x = 0; x < w; ++x) {
      const bool inner = x >= 2 && x + 2 < w;
      const int e = DiffuseDot(in[x], inner ? left1 : 0, inner ? 5 * left2 + above[x] : 0, &o[x]);
      e0[x] = e;
      left2 = left1;
      left1 = e;
    }
    int* t = e2;
    e2 = e1;
    e1 = e0;
    e0 = t;
  }
}

#if defined(__x86_64__)
// Sixteen rows at once, one in each 16-bit lane of an AVX2 register: lane i works
// on row y + i, kSkew columns behind lane i - 1, so that the errors it needs from
// the two rows above are there, and the serial chain from dot to dot carries
// sixteen rows. Step t is column t - 3 i of lane i; a lane outside its row
// computes what no dot uses.
constexpr int kLanes = 16;
constexpr ptrdiff_t kSkew = 3;
constexpr ptrdiff_t kSpan = kSkew * (kLanes - 1);
constexpr ptrdiff_t kPad = 8;  // zeros around the rows above, for the taps at the edges

// Eight rows of eight 16-bit values become eight columns, and back.
inline void Transpose8(__m128i r[8]) {
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    b[4 * i] = _mm_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
  }
}

// One step's sixteen lanes in memory.
struct Lanes {
  int16_t v[kLanes];
};
__attribute__((target("avx2"))) inline __m256i Load(const Lanes& l) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l.v));
}
__attribute__((target("avx2"))) inline void Store(Lanes& l, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.v), x);
}

// Each lane takes the value of the lane before it; lane 0 gets 0.
__attribute__((target("avx2"))) inline __m256i LaneUp(__m256i x) {
  return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 14);
}

__attribute__((target("avx2"))) void DiffuseLanes(std::span<const uint8_t> grey, std::span<uint8_t> out,
                                                  PlaneGeometry g) {
  const ptrdiff_t w = g.row_length;
  const ptrdiff_t steps = (w + kSpan + 7) / 8 * 8;
  // Errors of the two rows above the band, by column, with zeros around them.
  std::vector<int16_t> above(2 * (steps + 2 * kPad), 0);
  int16_t* p2 = above.data() + kPad;
  int16_t* p1 = p2 + steps + 2 * kPad;
  // Per step: the band's input, errors and dots, which lanes take an error (not
  // within two of an edge), and what lanes 0 and 1 take from the rows above.
  std::vector<Lanes> in(steps), err(steps), dots(steps), inner(steps), outer(steps);
  std::vector<int16_t> outer0(steps, 0), outer1(steps, 0);
  // The band's rows, each starting kSkew columns after the one before it.
  std::vector<uint8_t> rows_in(kLanes * steps, 0), rows_out(kLanes * steps, 0);
  const __m256i lane_column =
      _mm256_setr_epi16(0, -3, -6, -9, -12, -15, -18, -21, -24, -27, -30, -33, -36, -39, -42, -45);
  for (ptrdiff_t t = 0; t < steps; ++t) {
    const __m256i c = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(t)), lane_column);
    Store(inner[t], _mm256_and_si256(_mm256_cmpgt_epi16(c, _mm256_set1_epi16(1)),
                                                      _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(w - 2)), c)));
  }
  ThresholdRows(grey, out, g, p2, p1);
  const __m256i k3 = _mm256_set1_epi16(3), k5 = _mm256_set1_epi16(5), k7 = _mm256_set1_epi16(7);
  const __m256i div48 = _mm256_set1_epi16(5462);  // ceil(2^18 / 48): exact for |n| < 8192
  const __m256i threshold = _mm256_set1_epi16(128), white = _mm256_set1_epi16(255);
  for (int y = 2; y < g.rows; y += kLanes) {
    const int rows = std::min(kLanes, g.rows - y);
    for (int i = 0; i < rows; ++i)
      std::memcpy(rows_in.data() + i * steps + kSkew * i, grey.data() + size_t(y + i) * size_t(w), size_t(w));
    for (ptrdiff_t t = 0; t < steps; t += 8) {
      __m128i lo[8], hi[8];
      for (int i = 0; i < 8; ++i) {
        const auto* a = reinterpret_cast<const __m128i*>(rows_in.data() + i * steps + t);
        const auto* b = reinterpret_cast<const __m128i*>(rows_in.data() + (i + 8) * steps + t);
        lo[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(a), _mm_setzero_si128());
        hi[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(b), _mm_setzero_si128());
      }
      Transpose8(lo);
      Transpose8(hi);
      for (int j = 0; j < 8; ++j) Store(in[t + j], _mm256_set_m128i(hi[j], lo[j]));
    }
    // Lane 0 takes both rows above from the band before, lane 1 the far one.
    for (ptrdiff_t t = 2; t + 2 < w; ++t) outer0[t] = static_cast<int16_t>(NearRow(p1, t) + FarRow(p2, t));
    for (ptrdiff_t t = 2; t + 2 < w; ++t) outer1[t + kSkew] = static_cast<int16_t>(FarRow(p1, t));
    for (ptrdiff_t t = 0; t < steps; ++t)
      Store(outer[t], _mm256_setr_epi16(outer0[t], outer1[t], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // The errors of the last eight steps, newest first; a lane's row above is the
    // lane before it (one lane up), kSkew steps earlier.
    __m256i e1 = _mm256_setzero_si256(), e2 = e1, e3 = e1, e4 = e1, e5 = e1, e6 = e1, e7 = e1, e8 = e1;
    for (ptrdiff_t t = 0; t < steps; ++t) {
      const __m256i near = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e5, k3), _mm256_mullo_epi16(e4, k5)),
                                            _mm256_add_epi16(_mm256_mullo_epi16(e3, k7), _mm256_mullo_epi16(e2, k5)));
      const __m256i far = _mm256_add_epi16(
          _mm256_add_epi16(e8, _mm256_mullo_epi16(e7, k3)),
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e6, k5), _mm256_mullo_epi16(e5, k3)), e4));
      // The near row is one lane up, the far row two.
      __m256i rest = LaneUp(_mm256_add_epi16(near, LaneUp(far)));
      rest = _mm256_add_epi16(rest, Load(outer[t]));
      rest = _mm256_add_epi16(rest, _mm256_mullo_epi16(e2, k5));
      // The previous step: the left neighbour (7) and, one lane up, the row above's x + 2 (3).
      const __m256i n = _mm256_add_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(e1, k7), LaneUp(_mm256_mullo_epi16(e1, k3))), rest);
      __m256i e = _mm256_sub_epi16(_mm256_srai_epi16(_mm256_mulhi_epi16(n, div48), 2), _mm256_srai_epi16(n, 15));
      e = _mm256_and_si256(e, Load(inner[t]));
      const __m256i v = _mm256_add_epi16(Load(in[t]), e);
      const __m256i dot = _mm256_and_si256(_mm256_cmpgt_epi16(v, threshold), white);
      e8 = e7, e7 = e6, e6 = e5, e5 = e4, e4 = e3, e3 = e2, e2 = e1;
      e1 = _mm256_sub_epi16(v, dot);
      Store(err[t], e1);
      Store(dots[t], dot);
    }
    for (ptrdiff_t t = 0; t < steps; t += 8) {
      __m128i lo[8], hi[8];
      for (int j = 0; j < 8; ++j) {
        const __m256i d = Load(dots[t + j]);
        lo[j] = _mm256_castsi256_si128(d);
        hi[j] = _mm256_extracti128_si256(d, 1);
      }
      Transpose8(lo);
      Transpose8(hi);
      for (int i = 0; i < 8; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows_out.data() + i * steps + t), _mm_packus_epi16(lo[i], lo[i]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows_out.data() + (i + 8) * steps + t),
                         _mm_packus_epi16(hi[i], hi[i]));
      }
    }
    for (int i = 0; i < rows; ++i)
      std::memcpy(out.data() + size_t(y + i) * size_t(w), rows_out.data() + i * steps + kSkew * i, size_t(w));
    // The band's last two rows are the rows above the next band.
    if (rows == kLanes)
      for (ptrdiff_t c = 0; c < w; ++c) {
        p2[c] = err[c + kSkew * (kLanes - 2)].v[kLanes - 2];
        p1[c] = err[c + kSkew * (kLanes - 1)].v[kLanes - 1];
      }
  }
}

bool HasLanes() { return __builtin_cpu_supports("avx2"); }
#else
void DiffuseLanes(std::span<const uint8_t>, std::span<uint8_t>, PlaneGeometry) {}
bool HasLanes() { return false; }
#endif

}  // namespace

bool DiffuseBlack(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry g) {
  return DiffuseBlack(grey, out, g, Diffusion::fastest);
}

bool DiffuseBlack(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry g, Diffusion how) {
  if (g.rows <= 0 || g.row_length <= 0 || grey.size() < g.size() || out.size() < g.size()) return false;
  // The lanes count columns in 16 bits.
  if (how == Diffusion::fastest && g.row_length < 16000 && HasLanes())
    DiffuseLanes(grey, out, g);
  else
    DiffuseRows(grey, out, g);
  return true;
}

}  // namespace cpd::planes
