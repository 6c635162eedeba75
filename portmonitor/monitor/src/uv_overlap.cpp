// The UV overlap rule of a side: K and UV must keep two rows and columns
// apart, and colour must keep that distance from UV. A neighbourhood test is
// a dilated mask: the inked bytes of one plane grown by two rows and columns,
// made in two separable passes.
#include <algorithm>

#include "card_print.h"
#include "spool_stream.h"

namespace pm {
namespace {

constexpr size_t kHeader = sizeof(spool_stream::SpoolCommandRecord);
constexpr size_t kReach = 2;  // the neighbourhood is 5 x 5

// The plane bytes of a record (empty when the set has none).
std::span<BYTE> PlaneBytes(SideRecordSet& set, uint32_t code) {
  int slot = SideRecordSet::SlotOf(code);
  if (slot < 0) return {};
  auto& r = set.records[size_t(slot)];
  if (r.size() <= kHeader) return {};
  return std::span<BYTE>(r).subspan(kHeader);
}

// 1 where a byte of the plane within kReach rows and columns is not 0.
std::vector<uint8_t> Dilate(std::span<const BYTE> plane, const PlaneGeometry& g) {
  const size_t w = g.width, h = g.height, n = w * h;
  std::vector<uint8_t> row_pass(n, 0), out(n, 0);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      size_t i = y * w + x;
      if (i >= plane.size() || plane[i] == 0) continue;
      for (size_t c = x >= kReach ? x - kReach : 0; c <= std::min(w - 1, x + kReach); ++c) row_pass[y * w + c] = 1;
    }
  }
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      if (!row_pass[y * w + x]) continue;
      for (size_t r = y >= kReach ? y - kReach : 0; r <= std::min(h - 1, y + kReach); ++r) out[r * w + x] = 1;
    }
  }
  return out;
}

bool AnyWhere(std::span<const BYTE> plane, const std::vector<uint8_t>& mask) {
  for (size_t i = 0; i < plane.size() && i < mask.size(); ++i)
    if (plane[i] && mask[i]) return true;
  return false;
}

void ClearWhere(std::span<BYTE> plane, const std::vector<uint8_t>& mask) {
  for (size_t i = 0; i < plane.size() && i < mask.size(); ++i)
    if (mask[i]) plane[i] = 0;
}

// Visits the guard region's bytes that the plane holds; stops when f says so.
template <class F>
bool ForGuard(std::span<BYTE> plane, const PlaneGeometry& g, const PlaneGeometry::Region& r, F f) {
  for (size_t y = r.row; y < r.row + r.rows && y < g.height; ++y)
    for (size_t x = r.col; x < r.col + r.cols && x < g.width; ++x) {
      size_t i = y * g.width + x;
      if (i < plane.size() && f(plane[i])) return true;
    }
  return false;
}

bool InkInGuard(std::span<BYTE> plane, const PlaneGeometry& g, const PlaneGeometry::Region& r) {
  return ForGuard(plane, g, r, [](BYTE& b) { return b != 0; });
}

void ClearGuard(std::span<BYTE> plane, const PlaneGeometry& g, const PlaneGeometry::Region& r) {
  ForGuard(plane, g, r, [](BYTE& b) {
    b = 0;
    return false;
  });
}

}  // namespace

INT32 CheckUvOverlap(SideRecordSet& set, const PlaneGeometry& g) {
  using namespace spool_stream;
  bool uv_present = set.Find(kPlaneUv), area = set.Find(kPlaneArea);
  if (!uv_present) return area && set.Find(kPlaneDerived) ? kStatusRibbonMismatch : 0;
  if (area) return kStatusRibbonMismatch;
  bool k_present = set.Find(kPlaneBlack);
  bool colour = set.Find(kPlaneYellow) && set.Find(kPlaneMagenta) && set.Find(kPlaneCyan);
  if (!k_present && !set.Find(kPlaneYellow) && !set.Find(kPlaneMagenta) && !set.Find(kPlaneCyan)) return 1;
  const auto& guard = set.uv_position == 16 ? g.moved_guard : g.guard;
  auto uv = PlaneBytes(set, kPlaneUv), k = PlaneBytes(set, kPlaneBlack);
  std::span<BYTE> cmy[] = {PlaneBytes(set, kPlaneYellow), PlaneBytes(set, kPlaneMagenta),
                           PlaneBytes(set, kPlaneCyan)};
  if (set.overlap_rule == 0) {
    if (k_present && (InkInGuard(k, g, guard) || AnyWhere(uv, Dilate(k, g)))) return 2;
    if (colour) {
      for (auto p : cmy)
        if (InkInGuard(p, g, guard)) return 2;
      auto near_uv = Dilate(uv, g);
      for (auto p : cmy)
        if (AnyWhere(p, near_uv)) return 2;
    }
    return 1;
  }
  if (set.overlap_rule == 1) {
    if (k_present) {
      ClearGuard(k, g, guard);
      ClearWhere(uv, Dilate(k, g));
    }
    if (colour) {
      for (auto p : cmy) ClearGuard(p, g, guard);
      auto near_uv = Dilate(uv, g);
      for (auto p : cmy) ClearWhere(p, near_uv);
    }
    return 1;
  }
  return 2;
}

}  // namespace pm
