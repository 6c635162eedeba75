#include "cpdplanes/plane_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace cpd::planes {
namespace {

const PaperGeometryRow kPaperGeometryTable[] = {
    {u"Standard", 256, 560, 875, 220, 344, 664, 1036},
};

using Table = std::array<uint8_t, 256>;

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
    // Pure white and pure black keep their values; chosen without a branch, as
    // photographs mix both unpredictably.
    const bool keep = (vr & vg & vb) == 255 || (vr | vg | vb) == 0;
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

bool AdjustKGamma(const std::array<uint32_t, 3>& dither_adjust, const ColorChannels& ch) {
  ColorAdjustment adj;
  adj.gamma_r = dither_adjust[0];
  adj.gamma_g = dither_adjust[1];
  adj.gamma_b = dither_adjust[2];
  return AdjustColors(adj, ch);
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
  for (size_t i = 0; i < n; ++i) {
    unsigned v = (30u * a[i] + 59u * b[i] + 11u * c[i]) / 100u;
    grey[i] = v >= 250 ? 255 : static_cast<uint8_t>(v);
  }
}

bool DiffuseBlack(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry g) {
  if (g.rows <= 0 || g.row_length <= 0 || grey.size() < g.size() || out.size() < g.size()) return false;
  const size_t w = static_cast<size_t>(g.row_length);
  // Errors of the current row (e0), the previous one (e1) and the one before (e2),
  // and the weighted sum of the two rows above for each column.
  std::vector<int> rows(4 * w, 0);
  int* e0 = rows.data();
  int* e1 = e0 + w;
  int* e2 = e1 + w;
  int* above = e2 + w;
  for (int y = 0; y < g.rows; ++y) {
    const uint8_t* in = grey.data() + static_cast<size_t>(y) * w;
    uint8_t* o = out.data() + static_cast<size_t>(y) * w;
    if (y < 2) {
      for (size_t x = 0; x < w; ++x) {
        o[x] = in[x] > 128 ? 255 : 0;
        e0[x] = in[x] >= 129 ? in[x] - 255 : in[x];
      }
    } else {
      // The rows above do not depend on this row's errors: summed apart, so that
      // only the two left neighbours stay in the serial part.
      for (size_t x = 2; x + 2 < w; ++x)
        above[x] = 3 * e1[x - 2] + 5 * e1[x - 1] + 7 * e1[x] + 5 * e1[x + 1] + 3 * e1[x + 2] + 1 * e2[x - 2] +
                   3 * e2[x - 1] + 5 * e2[x] + 3 * e2[x + 1] + 1 * e2[x + 2];
      int left1 = 0, left2 = 0;  // errors of columns x - 1 and x - 2
      for (size_t x = 0; x < w; ++x) {
        const int e = (x >= 2 && x + 2 < w) ? (7 * left1 + 5 * left2 + above[x]) / 48 : 0;
        const int v = in[x] + e;
        const int dot = v > 128 ? 255 : 0;
        o[x] = static_cast<uint8_t>(dot);
        e0[x] = v - dot;
        left2 = left1;
        left1 = v - dot;
      }
    }
    // The rows of errors move up by one.
    int* t = e2;
    e2 = e1;
    e1 = e0;
    e0 = t;
  }
  return true;
}

}  // namespace cpd::planes
