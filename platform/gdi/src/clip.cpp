// Regions as banded disjoint rectangles, and the clip object with its enumerator.
#include <algorithm>
#include <cstring>

#include "win/errors.h"
#include "win/lasterror.h"
#include "registry.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi {
namespace {

// Holds the address of each live Clip's CLIPOBJ, so Clip::from can tell them from records made
// elsewhere. As a function-local static it is built on first use, whichever Clip comes first.
Registry& clips() {
  static Registry r;
  return r;
}

// Right and bottom are exclusive, so an inverted rectangle counts as empty too.
bool empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;

// The merged spans of the rectangles that cover the band [y0, y1).
Spans band_spans(const std::vector<RECTL>& rects, LONG y0, LONG y1) {
  // combine_rects cuts bands at every top and bottom, so a rectangle either covers a band entirely
  // or misses it. Sorting lets each span be compared with the last merged one only; touching spans
  // join as well: [0,5), [3,8), [8,10) give [0,10).
  Spans spans;
  for (const RECTL& r : rects)
    if (r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
  std::sort(spans.begin(), spans.end());
  Spans merged;
  for (auto sp : spans) {
    if (!merged.empty() && sp.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, sp.second);
    else
      merged.push_back(sp);
  }
  return merged;
}

bool covers(const Spans& spans, LONG x) {
  for (auto sp : spans)
    if (x >= sp.first && x < sp.second) return true;
  return false;
}

std::vector<RECTL> non_empty(std::span<const RECTL> rects) {
  std::vector<RECTL> out;
  for (const RECTL& r : rects)
    if (!empty(r)) out.push_back(r);
  return out;
}

}  // namespace

// Cuts the plane into bands at every distinct top and bottom, and each band into intervals at
// every span edge, then keeps the intervals that op selects. The result is disjoint and ordered by
// top, then left. Uniting {0,0,10,10} with {5,5,15,15} gives bands 0-5, 5-10 and 10-15 with spans
// [0,10), [0,15) and [5,15).
std::vector<RECTL> combine_rects(std::span<const RECTL> first, std::span<const RECTL> second, RegionOp op) {
  std::vector<RECTL> a = non_empty(first), b = non_empty(second);
  std::vector<LONG> ys;
  for (const auto* list : {&a, &b})
    for (const RECTL& r : *list) {
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  auto keep = [op](bool in_a, bool in_b) {
    switch (op) {
      case RegionOp::unite: return in_a || in_b;
      case RegionOp::intersect: return in_a && in_b;
      case RegionOp::subtract: return in_a && !in_b;
      case RegionOp::exclusive: return in_a != in_b;
    }
    return false;
  };
  std::vector<RECTL> out;
  Spans previous;
  size_t previous_start = 0;  // first rectangle of the previous band in out
  LONG previous_bottom = 0;
  // Written as i + 1 < size because size - 1 would wrap around when both inputs are empty.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    Spans sa = band_spans(a, y0, y1), sb = band_spans(b, y0, y1);
    std::vector<LONG> xs;
    for (const Spans* sp : {&sa, &sb})
      for (auto v : *sp) {
        xs.push_back(v.first);
        xs.push_back(v.second);
      }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans result;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      // Every span edge is in xs, so testing an interval's left end answers for all of it.
      if (!keep(covers(sa, xs[k]), covers(sb, xs[k]))) continue;
      // Joining neighbours gives equal coverage equal spans, which the comparison with the band
      // above relies on.
      if (!result.empty() && result.back().second == xs[k])
        result.back().second = xs[k + 1];
      else
        result.emplace_back(xs[k], xs[k + 1]);
    }
    if (result.empty()) {
      previous.clear();
      continue;
    }
    if (result == previous && previous_bottom == y0) {
      // Same spans as the band above: grow those rectangles.
      for (size_t k = previous_start; k < out.size(); ++k) out[k].bottom = y1;
    } else {
      previous_start = out.size();
      for (auto sp : result) out.push_back(RECTL{sp.first, y0, sp.second, y1});
      previous = result;
    }
    previous_bottom = y1;
  }
  return out;
}

std::vector<RECTL> normalize_rects(std::span<const RECTL> rects) { return combine_rects(rects, {}, RegionOp::unite); }

std::vector<RECTL> intersect_rects(std::span<const RECTL> a, std::span<const RECTL> b) {
  return combine_rects(a, b, RegionOp::intersect);
}

// An unclipped object: DC_TRIVIAL with no rectangles stored, so enum_start hands out the bounds
// instead. The other constructors run this one first and then narrow it through set.
Clip::Clip() : head_{} {
  head_.self = this;
  clips().add(&head_.co);
  head_.co.iDComplexity = DC_TRIVIAL;
  head_.co.iFComplexity = FC_RECT;
  head_.co.iMode = TC_RECTANGLES;
  head_.co.rclBounds = RECTL{-0x7FFFFFF, -0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF};
}

Clip::~Clip() { clips().remove(&head_.co); }

Clip::Clip(const RECTL& rect) : Clip() { set(normalize_rects(std::span(&rect, 1))); }

Clip::Clip(std::span<const RECTL> rects) : Clip() { set(normalize_rects(rects)); }

// Expects disjoint, non-empty rectangles, as normalize_rects returns them, since their number
// alone decides the complexity: one is DC_RECT, two to four FC_RECT4, more FC_COMPLEX.
void Clip::set(std::vector<RECTL> rects) {
  rects_ = std::move(rects);
  CLIPOBJ& co = head_.co;
  if (rects_.empty()) {
    // Nothing visible: a rectangle clip with empty bounds.
    co.iDComplexity = DC_RECT;
    co.rclBounds = RECTL{0, 0, 0, 0};
    return;
  }
  RECTL b = rects_.front();
  for (const RECTL& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  co.rclBounds = b;
  co.iDComplexity = rects_.size() == 1 ? DC_RECT : DC_COMPLEX;
  co.iFComplexity = rects_.size() == 1 ? FC_RECT : (rects_.size() <= 4 ? FC_RECT4 : FC_COMPLEX);
}

Clip* Clip::from(const CLIPOBJ* pco) {
  // The lookup must come before the cast: only a registered CLIPOBJ sits at the start of a Head
  // with a self pointer to read.
  if (!pco || !clips().contains(pco)) return nullptr;
  return reinterpret_cast<const Head*>(pco)->self;
}

// Takes a sorted copy and rewinds, so enum_next walks a fixed list. A limit of 0 means no limit; a
// count above the limit is reported as 0xFFFFFFFF, yet all rectangles can still be enumerated.
ULONG Clip::enum_start(ULONG direction, ULONG limit) {
  order_ = rects_;
  if (head_.co.iDComplexity == DC_TRIVIAL) order_.assign(1, head_.co.rclBounds);
  bool leftward = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  bool upward = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  std::stable_sort(order_.begin(), order_.end(), [&](const RECTL& a, const RECTL& b) {
    if (a.top != b.top) return upward ? a.top > b.top : a.top < b.top;
    return leftward ? a.left > b.left : a.left < b.left;
  });
  next_ = 0;
  return limit && order_.size() > limit ? 0xFFFFFFFFu : static_cast<ULONG>(order_.size());
}

// TRUE means more remain, so the last batch arrives with FALSE and its c rectangles still count.
// With a 36-byte buffer, room is (36 - 4) / 16 = 2, and five rectangles come as 2, 2, 1.
BOOL Clip::enum_next(ULONG cj, ULONG* out) {
  auto* er = reinterpret_cast<ENUMRECTS*>(out);
  if (cj < sizeof(ULONG)) return FALSE;
  size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  size_t n = std::min(room, order_.size() - std::min(next_, order_.size()));
  er->c = static_cast<ULONG>(n);
  if (n) std::memcpy(er->arcl, order_.data() + next_, n * sizeof(RECTL));
  next_ += n;
  return next_ < order_.size() ? TRUE : FALSE;
}

}  // namespace zrt::gdi

using zrt::gdi::Clip;

ZRT_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  if (!pco) return 0;
  if (Clip* c = Clip::from(pco)) return c->enum_start(iDirection, cLimit);
  return 1;  // a record made elsewhere: its bounds are its one rectangle
}

ZRT_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  // A buffer of at least one ENUMRECTS has room for a rectangle, so every call advances and a loop
  // on the result ends.
  if (!pco || !pul || cj < sizeof(ENUMRECTS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Clip* c = Clip::from(pco)) return c->enum_next(cj, pul);
  auto* er = reinterpret_cast<ENUMRECTS*>(pul);
  er->c = 1;
  er->arcl[0] = pco->rclBounds;
  return FALSE;
}
