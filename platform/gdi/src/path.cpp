// Paths, and the fills and strokes drawn from them: polygons filled at pixel
// centres (alternate or winding), cosmetic one-pixel lines that leave out
// their last pixel, and wide geometric lines drawn as the union of their parts.
#include <algorithm>
#include <cmath>

#include "raster.h"
#include "registry.h"
#include "win/errors.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi {
namespace {

// The static is finished inside the first Path's constructor, so at exit it is destroyed after any
// static Path that still has to remove itself.
Registry& paths() {
  static Registry r;
  return r;
}

// An integer coordinate in 28.4, held to what 28.4 can carry.
FIX to_fix(LONG v) { return FIX(std::clamp<LONG>(v, INT32_MIN / 16, INT32_MAX / 16) * 16); }
POINTFIX to_fix(POINTL p) { return POINTFIX{to_fix(p.x), to_fix(p.y)}; }

}  // namespace

Path::Path() : head_{} {
  // The back pointer lets from() return from a bare PATHOBJ to its Path. The cast there holds only
  // while po sits at the very start of Head.
  head_.self = this;
  paths().add(&head_.po);
}

Path::~Path() { paths().remove(&head_.po); }

Path* Path::from(const PATHOBJ* ppo) {
  // The registry compares addresses only, so an unknown pointer is turned away before anything
  // behind it is read.
  if (!ppo || !paths().contains(ppo)) return nullptr;
  return reinterpret_cast<const Head*>(ppo)->self;
}

void Path::move_to(POINTFIX p) {
  // A move that follows a move replaces the start point, so no empty subpath is left between them.
  // After close_figure the next move begins a new subpath.
  if (open_ && subpaths_.back().segments.empty())
    subpaths_.back().start = p;
  else
    subpaths_.push_back(Subpath{p, {}, false});
  open_ = true;
  update_head();
}

void Path::line_to(POINTFIX p) {
  // After a closed figure the line starts from that figure's start point. On an empty path it
  // starts at p itself, which gives a line of zero length.
  if (!open_) move_to(subpaths_.empty() ? p : subpaths_.back().start);
  subpaths_.back().segments.push_back(Segment{false, {}, {}, p});
  update_head();
}

void Path::bezier_to(POINTFIX c1, POINTFIX c2, POINTFIX p) {
  // Without a current point on an empty path, the first control point doubles as the start.
  if (!open_) move_to(subpaths_.empty() ? c1 : subpaths_.back().start);
  subpaths_.back().segments.push_back(Segment{true, c1, c2, p});
  update_head();
}

void Path::close_figure() {
  // Closing twice, or closing an empty path, changes nothing. The closing line is not stored as a
  // segment; the flag stands for it and each reader adds the line itself.
  if (!open_) return;
  subpaths_.back().closed = true;
  open_ = false;
  update_head();
}

// Three lines and the closing flag make four curves in the record. Filled at pixel centres, the
// right and bottom edges stay out: 0,0,2,2 covers pixels 0 and 1 in both directions.
void Path::add_rectangle(const RECTL& r) {
  move_to(to_fix(POINTL{r.left, r.top}));
  line_to(to_fix(POINTL{r.right, r.top}));
  line_to(to_fix(POINTL{r.right, r.bottom}));
  line_to(to_fix(POINTL{r.left, r.bottom}));
  close_figure();
}

void Path::add_polygon(std::span<const POINTL> points) {
  if (points.empty()) return;
  move_to(to_fix(points[0]));
  for (size_t i = 1; i < points.size(); ++i) line_to(to_fix(points[i]));
  close_figure();
}

// The count and flags are worked out anew from all subpaths, so each method that changes the path
// must end here or the PATHOBJ seen by callers goes stale.
void Path::update_head() {
  ULONG curves = 0;
  bool beziers = false, integers = true;
  // A 28.4 value is a whole pixel when it divides by 16. One fractional point, control points
  // included, clears PO_ALL_INTEGERS for the whole path.
  auto whole = [&](POINTFIX p) { integers = integers && (p.x % 16 == 0) && (p.y % 16 == 0); };
  for (const Subpath& s : subpaths_) {
    whole(s.start);
    if (s.closed && !s.segments.empty()) ++curves;  // the closing line
    for (const Segment& g : s.segments) {
      ++curves;
      beziers = beziers || g.bezier;
      whole(g.end);
      if (g.bezier) whole(g.c1), whole(g.c2);
    }
  }
  head_.po.cCurves = curves;
  head_.po.fl = (beziers ? PO_BEZIERS : 0) | (integers ? PO_ALL_INTEGERS : 0);
}

// Turns each subpath into a list of points in 28.4. The closing line is only flagged, so the start
// point is not repeated at the end.
std::vector<Path::Figure> Path::flatten() const {
  std::vector<Figure> out;
  for (const Subpath& s : subpaths_) {
    Figure f;
    f.closed = s.closed;
    f.points.push_back(s.start);
    POINTFIX cur = s.start;
    for (const Segment& g : s.segments) {
      if (g.bezier) {
        auto dist = [](POINTFIX a, POINTFIX b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); };
        double len = dist(cur, g.c1) + dist(g.c1, g.c2) + dist(g.c2, g.end);
        // The chord count grows with the square root of the control polygon's length in pixels:
        // 100 pixels give 20 chords, 4 or fewer give 4, and 1024 or more give 64.
        int n = std::clamp(static_cast<int>(std::sqrt(len / 16.0) * 2), 4, 64);
        for (int i = 1; i < n; ++i) {
          double t = double(i) / n, u = 1 - t;
          // These are the cubic Bernstein weights, which add up to 1; halfway along they are 1/8,
          // 3/8, 3/8 and 1/8.
          double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          f.points.push_back(POINTFIX{FIX(std::lround(a * cur.x + b * g.c1.x + c * g.c2.x + d * g.end.x)),
                                      FIX(std::lround(a * cur.y + b * g.c1.y + c * g.c2.y + d * g.end.y))});
        }
      }
      // The end point is added as stored rather than computed, so rounding cannot open a gap to
      // the next segment.
      f.points.push_back(g.end);
      cur = g.end;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Takes a snapshot of the path as records. Later edits show up only after another start, and a new
// start also invalidates the point pointers handed out by enum_next.
void Path::enum_start() {
  records_.clear();
  next_record_ = 0;
  for (const Subpath& s : subpaths_) {
    size_t first = records_.size();
    records_.push_back(Record{PD_BEGINSUBPATH | PD_RESETSTYLE, {s.start}});
    for (const Segment& g : s.segments) {
      Record* last = &records_.back();
      if (records_.size() - 1 == first && last->points.size() == 1) {
        // The start point's record takes the first segment's kind.
        if (g.bezier) last->flags |= PD_BEZIERS;
      } else if (((last->flags & PD_BEZIERS) != 0) != g.bezier) {
        // A record's flags hold for all its points, so a change between lines and curves needs a
        // new one. A start point followed by a line, a curve and a line gives records of 2, 3 and
        // 1 points.
        records_.push_back(Record{g.bezier ? PD_BEZIERS : 0u, {}});
        // The push may have moved the records, so the old pointer must not be used again.
        last = &records_.back();
      }
      if (g.bezier) {
        last->points.push_back(g.c1);
        last->points.push_back(g.c2);
      }
      last->points.push_back(g.end);
    }
    // A subpath held in one record carries both the begin and the end flag; this also covers a
    // lone start point.
    records_.back().flags |= PD_ENDSUBPATH | (s.closed ? PD_CLOSEFIGURE : 0);
  }
}

// TRUE means that more records follow, so the last one arrives together with FALSE and a caller
// must use the data before it tests the result. An empty path gives a count of 0 at once.
BOOL Path::enum_next(PATHDATA* ppd) {
  if (next_record_ >= records_.size()) {
    ppd->flags = 0;
    ppd->count = 0;
    ppd->pptfx = nullptr;
    return FALSE;
  }
  Record& r = records_[next_record_++];
  ppd->flags = r.flags;
  ppd->count = static_cast<ULONG>(r.points.size());
  // The points still belong to the path, and are lent until the next enum_start or the path's end.
  ppd->pptfx = r.points.data();
  return next_record_ < records_.size() ? TRUE : FALSE;
}

}  // namespace zrt::gdi

using namespace zrt::gdi;
using namespace zrt::gdi::raster;

namespace {

struct PointD {
  double x, y;
};
using Polygon = std::vector<PointD>;  // in pixels

// Fills polygons (closed implicitly) at pixel centres.
void fill_polygons(const Target& t, const ClipList& clips, const std::vector<Polygon>& polys, bool winding, ULONG color,
                   BYTE rop) {
  // Edges are stored with y0 above y1; dir keeps the direction in which the outline ran, which the
  // winding rule needs.
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double top = 1e300, bottom = -1e300;
  for (const Polygon& p : polys) {
    for (size_t i = 0; i < p.size(); ++i) {
      PointD a = p[i], b = p[(i + 1) % p.size()];
      // A horizontal edge crosses no row of centres, and would divide by zero in the crossing
      // formula.
      if (a.y == b.y) continue;
      if (a.y < b.y)
        edges.push_back(Edge{a.x, a.y, b.x, b.y, 1});
      else
        edges.push_back(Edge{b.x, b.y, a.x, a.y, -1});
      top = std::min({top, a.y, b.y});
      bottom = std::max({bottom, a.y, b.y});
    }
  }
  if (edges.empty()) return;
  // The first row is the one whose centre is at or below the top, and the end row is left out.
  // From 1.5 to 3.5 these are rows 1 and 2.
  LONG y0 = std::max<LONG>(clips.bounds.top, LONG(std::ceil(std::max(top, -1e9) - 0.5)));
  LONG y1 = std::min<LONG>(clips.bounds.bottom, LONG(std::ceil(std::min(bottom, 1e9) - 0.5)));
  std::vector<std::pair<double, int>> xs;
  for (LONG y = y0; y < y1; ++y) {
    if (!row_visible(clips, y)) continue;
    double yc = y + 0.5;
    xs.clear();
    // The lower end of an edge is excluded, so a vertex lying exactly on a row of centres counts
    // once where the outline passes through, and twice or not at all at a peak.
    for (const Edge& e : edges)
      if (e.y0 <= yc && yc < e.y1) xs.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    std::sort(xs.begin(), xs.end());
    int count = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      count += xs[i].second;
      // Two overlapping rectangles of the same direction give running counts 1, 2 and 1 across a
      // row. Winding fills all three gaps, while alternate leaves out the middle one.
      bool inside = winding ? count != 0 : (i % 2 == 0);
      if (!inside) continue;
      // Pixels whose centres lie in [xa, xb).
      double xa = std::max(xs[i].first, -1e9), xb = std::min(xs[i + 1].first, 1e9);
      // With xa 2.5 and xb 5.5 this gives pixels 2, 3 and 4. Neighbouring spans therefore meet
      // without a gap or a shared pixel, which matters for mixes such as XOR.
      LONG px0 = LONG(std::ceil(xa - 0.5)), px1 = LONG(std::ceil(xb - 0.5));
      for_spans(clips, y, [&](LONG c0, LONG c1) {
        LONG a = std::max(px0, c0), b = std::min(px1, c1);
        if (a < b) apply_row(t.row(y) + 3 * a, b - a, nullptr, color, rop);
      });
    }
  }
}

bool inside(const ClipList& clips, LONG x, LONG y) {
  for (const RECTL& r : clips.rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// A one-pixel line that leaves out its last pixel.
void cosmetic_line(const Target& t, const ClipList& clips, LONG x0, LONG y0, LONG x1, LONG y1, ULONG color, BYTE rop) {
  if (clips.empty()) return;
  const RECTL& b = clips.bounds;
  // Ends up to this far outside the clip are walked in full, so that the pixels chosen do not
  // depend on the clip. Only farther lines are cut, where rounding the new ends may shift the
  // slope a little.
  constexpr LONG kFar = 1 << 20;
  auto far = [&](LONG x, LONG y) { return x < b.left - kFar || x > b.right + kFar || y < b.top - kFar || y > b.bottom + kFar; };
  if (far(x0, y0) || far(x1, y1)) {
    // Cut the line to the visible box first, so that no far-away run is walked.
    double t0 = 0, t1 = 1, dx = double(x1) - x0, dy = double(y1) - y0;
    // This is Liang-Barsky clipping: a negative p enters at an edge and raises t0, a positive one
    // leaves and lowers t1, and an empty range rejects the line. From x -2000001 with dx 4000000
    // and a left bound of 0, t0 becomes 0.5 and the new start is -1.
    auto cut = [&](double p, double q) {
      if (p == 0) return q >= 0;
      double r = q / p;
      if (p < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
      return t0 <= t1;
    };
    if (!cut(-dx, x0 - (b.left - 1.0)) || !cut(dx, (b.right + 1.0) - x0) || !cut(-dy, y0 - (b.top - 1.0)) ||
        !cut(dy, (b.bottom + 1.0) - y0))
      return;
    LONG nx0 = LONG(std::lround(x0 + t0 * dx)), ny0 = LONG(std::lround(y0 + t0 * dy));
    LONG nx1 = LONG(std::lround(x0 + t1 * dx)), ny1 = LONG(std::lround(y0 + t1 * dy));
    // The box reaches one pixel beyond the visible one, so a cut end is never drawn anyway.
    x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
  }
  // The Bresenham terms are kept in 64 bits, since the difference of two LONGs may not fit in one.
  // dy is held negative so that a single error value serves both axes.
  int64_t dx = std::llabs(int64_t{x1} - x0), dy = -std::llabs(int64_t{y1} - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = x0, y = y0;
  // One step is taken per pixel of the longer axis and the end pixel is not drawn. From (0,0) to
  // (3,1) this sets (0,0), (1,0) and (2,1); a line of zero length sets nothing.
  int64_t steps = std::max(dx, -dy);
  for (int64_t i = 0; i < steps; ++i) {
    if (inside(clips, LONG(x), LONG(y))) {
      BYTE* p = t.row(LONG(y)) + 3 * x;
      // The source operand is given as 0, because the codes made by mix_rop do not depend on it.
      store3(p, rop3(rop, color, 0, load3(p)));
    }
    // Both tests must see the error as it was before the step; when both pass, the step is
    // diagonal.
    int64_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Halves round upwards, so 24 (1.5) gives 2 and -24 gives -1. The wider type keeps the added 8
// from overflowing.
LONG round_fix(FIX v) { return LONG((int64_t{v} + 8) >> 4); }

// Parts are merged by the winding rule, so all must turn the same way. Two overlapping parts of
// opposite direction would count 1 - 1 = 0 and leave a hole.
void make_positive(Polygon& p) {
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const PointD &a = p[i], &b = p[(i + 1) % p.size()];
    area += a.x * b.y - b.x * a.y;
  }
  if (area < 0) std::reverse(p.begin(), p.end());
}

Polygon disc(PointD c, double r) {
  // The corner count follows the radius: 5 gives 20 corners, 2 or less gives 8, and 16 or more
  // gives 64.
  int n = std::clamp(static_cast<int>(r * 4), 8, 64);
  Polygon p;
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    p.push_back(PointD{c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return p;
}

// The parts of a wide line: a quadrilateral per segment, joins and caps.
std::vector<Polygon> widen(const std::vector<Path::Figure>& figures, const LINEATTRS& la) {
  double h = la.elWidth.e / 2;
  double limit = la.eMiterLimit > 1 ? la.eMiterLimit : 10;
  std::vector<Polygon> parts;
  for (const Path::Figure& f : figures) {
    std::vector<PointD> pts;
    for (POINTFIX p : f.points) {
      PointD q{p.x / 16.0, p.y / 16.0};
      // Repeated points are dropped because dir() divides by the distance between neighbours.
      if (pts.empty() || q.x != pts.back().x || q.y != pts.back().y) pts.push_back(q);
    }
    // A closed figure with fewer than three points left is treated as an open line and gets caps.
    bool closed = f.closed && pts.size() > 2;
    // A figure that was led back to its start by hand would otherwise have a closing segment of
    // zero length.
    if (closed && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
    // A figure shrunk to one point has no direction, so only a round cap can draw it, as a dot.
    if (pts.size() == 1) {
      if (la.iEndCap == ENDCAP_ROUND) parts.push_back(disc(pts[0], h));
      continue;
    }
    size_t n = closed ? pts.size() : pts.size() - 1;
    auto dir = [&](size_t i) {
      PointD a = pts[i], b = pts[(i + 1) % pts.size()];
      double len = std::hypot(b.x - a.x, b.y - a.y);
      return PointD{(b.x - a.x) / len, (b.y - a.y) / len};
    };
    for (size_t i = 0; i < n; ++i) {
      PointD a = pts[i], b = pts[(i + 1) % pts.size()], d = dir(i);
      if (!closed && la.iEndCap == ENDCAP_SQUARE) {
        if (i == 0) a = PointD{a.x - d.x * h, a.y - d.y * h};
        if (i == n - 1) b = PointD{b.x + d.x * h, b.y + d.y * h};
      }
      PointD nrm{-d.y * h, d.x * h};
      Polygon q{{a.x + nrm.x, a.y + nrm.y}, {b.x + nrm.x, b.y + nrm.y}, {b.x - nrm.x, b.y - nrm.y}, {a.x - nrm.x, a.y - nrm.y}};
      parts.push_back(std::move(q));
    }
    // Joins at the inner vertices (every vertex of a closed figure).
    for (size_t i = closed ? 0 : 1; i < (closed ? pts.size() : pts.size() - 1); ++i) {
      PointD v = pts[i];
      PointD din = dir((i + pts.size() - 1) % pts.size()), dout = dir(i);
      if (la.iJoin == JOIN_ROUND) {
        parts.push_back(disc(v, h));
        continue;
      }
      PointD n1{-din.y, din.x}, n2{-dout.y, dout.x};
      // Only the outer side of a turn has a gap to close.
      double cross = din.x * dout.y - din.y * dout.x;
      std::vector<double> sides = cross > 0 ? std::vector<double>{-1.0}
                                  : cross < 0 ? std::vector<double>{1.0}
                                              : std::vector<double>{1.0, -1.0};
      for (double side : sides) {
        PointD p1{v.x + side * n1.x * h, v.y + side * n1.y * h}, p2{v.x + side * n2.x * h, v.y + side * n2.y * h};
        double c = n1.x * n2.x + n1.y * n2.y;
        // c is the cosine of the turn, and the root is the mitre length over the line width. A
        // right angle gives 1.41 and puts the tip at h along both axes; a turn beyond the limit,
        // or a reversal where 1 + c vanishes, gets a bevel.
        if (la.iJoin == JOIN_MITER && 1 + c > 1e-9 && std::sqrt(2 / (1 + c)) <= limit) {
          PointD m{v.x + side * h * (n1.x + n2.x) / (1 + c), v.y + side * h * (n1.y + n2.y) / (1 + c)};
          parts.push_back(Polygon{v, p1, m, p2});
        } else {
          parts.push_back(Polygon{v, p1, p2});
        }
      }
    }
    if (!closed && la.iEndCap == ENDCAP_ROUND) {
      parts.push_back(disc(pts.front(), h));
      parts.push_back(disc(pts.back(), h));
    }
  }
  for (Polygon& p : parts) make_positive(p);
  return parts;
}

std::vector<Polygon> polygons_of(const std::vector<Path::Figure>& figures) {
  std::vector<Polygon> out;
  for (const auto& f : figures) {
    Polygon p;
    for (POINTFIX q : f.points) p.push_back(PointD{q.x / 16.0, q.y / 16.0});
    // Fewer than three points enclose no area. The closed flag is not consulted, because a fill
    // closes open figures too.
    if (p.size() > 2) out.push_back(std::move(p));
  }
  return out;
}

RECTL whole(const Target& t) { return RECTL{0, 0, t.cx, t.cy}; }

// The target, path, raster operation and colour of a path call.
struct PathCall {
  Target t;
  Path* path = nullptr;
  BYTE rop = 0;
  ULONG color = 0;
};

// A path call without a path (paint, lines) passes a null path record.
bool prepare(SURFOBJ* pso, PATHOBJ* ppo, BRUSHOBJ* pbo, MIX mix, PathCall& c, bool needs_path = true) {
  // All checks come before any drawing, and each failure has set the last error by the time it
  // returns.
  if (!target(pso, c.t)) return false;
  c.path = Path::from(ppo);
  if ((needs_path && !c.path) || !mix_rop(mix, c.rop)) return fail(ERROR_INVALID_PARAMETER);
  return solid_color(pbo, c.color);
}

BOOL fill(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix, FLONG flOptions) {
  PathCall c;
  if (!prepare(pso, ppo, pbo, mix, c)) return FALSE;
  fill_polygons(c.t, clip_list(pco, whole(c.t), c.t), polygons_of(c.path->flatten()),
                (flOptions & FP_WINDINGMODE) != 0, c.color, c.rop);
  return TRUE;
}

BOOL stroke(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, const LINEATTRS* la, MIX mix) {
  PathCall c;
  if (!prepare(pso, ppo, pbo, mix, c)) return FALSE;
  const Target& t = c.t;
  const ULONG color = c.color;
  const BYTE rop = c.rop;
  ClipList clips = clip_list(pco, whole(t), t);
  auto figures = c.path->flatten();
  if (la && (la->fl & LA_GEOMETRIC) && la->elWidth.e > 1.0f) {
    // Winding is required whatever the path's own fill mode, because the overlapping parts must
    // come out as one shape.
    fill_polygons(t, clips, widen(figures, *la), true, color, rop);
    return TRUE;
  }
  for (const auto& f : figures) {
    size_t n = f.points.size();
    // Each segment leaves its last pixel to the next one, so a joint is drawn once even under XOR.
    // The end of an open figure stays unset.
    for (size_t i = 0; i + 1 < n; ++i)
      cosmetic_line(t, clips, round_fix(f.points[i].x), round_fix(f.points[i].y), round_fix(f.points[i + 1].x),
                    round_fix(f.points[i + 1].y), color, rop);
    if (f.closed && n > 1)
      cosmetic_line(t, clips, round_fix(f.points[n - 1].x), round_fix(f.points[n - 1].y), round_fix(f.points[0].x),
                    round_fix(f.points[0].y), color, rop);
  }
  return TRUE;
}

}  // namespace

ZRT_API void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (Path* p = Path::from(ppo)) p->enum_start();
}

ZRT_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* p = Path::from(ppo);
  // FALSE is also the normal answer for the last record; on this path ppd is left unwritten and
  // the last error is set.
  if (!p || !ppd) return fail(ERROR_INVALID_PARAMETER);
  return p->enum_next(ppd);
}

ZRT_API BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PathCall c;
  if (!prepare(pso, nullptr, pbo, mix, c, false)) return FALSE;
  fill_clips(c.t, clip_list(pco, whole(c.t), c.t), c.color, c.rop);
  return TRUE;
}

ZRT_API BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                         FLONG flOptions) {
  return fill(pso, ppo, pco, pbo, mix, flOptions);
}

ZRT_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                           POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  return stroke(pso, ppo, pco, pbo, plineattrs, mix);
}

ZRT_API BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                  LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                  FLONG flOptions) {
  // The stroke goes on top of the fill with the same mix. A failed fill skips the stroke, but a
  // failed stroke leaves the fill in place.
  return fill(pso, ppo, pco, pboFill, mixFill, flOptions) && stroke(pso, ppo, pco, pboStroke, plineattrs, mixFill);
}

ZRT_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                       RECTL* prclBounds, MIX mix) {
  PathCall c;
  if (!prepare(pso, nullptr, pbo, mix, c, false)) return FALSE;
  cosmetic_line(c.t, clip_list(pco, whole(c.t), c.t), x1, y1, x2, y2, c.color, c.rop);
  return TRUE;
}
