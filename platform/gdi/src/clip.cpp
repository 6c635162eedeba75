// Regions as banded disjoint rectangles, and the clip object with its enumerator.
#include <algorithm>
#include <cstring>

#include "win/errors.h"
#include "win/lasterror.h"
#include "registry.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi {
namespace {

Registry& clips() {
  static Registry r;
  return r;
}

bool empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

std::vector<RECTL> normalize_rects(std::span<const RECTL> rects) {
  std::vector<RECTL> in;
  std::vector<LONG> ys;
  for (const RECTL& r : rects) {
    if (empty(r)) continue;
    in.push_back(r);
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<RECTL> out;
  std::vector<std::pair<LONG, LONG>> spans, previous;
  size_t previous_start = 0;  // first rectangle of the previous band in out
  LONG previous_bottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    spans.clear();
    for (const RECTL& r : in)
      if (r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto s : spans) {
      if (!merged.empty() && s.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, s.second);
      else
        merged.push_back(s);
    }
    if (merged.empty()) {
      previous.clear();
      continue;
    }
    if (merged == previous && previous_bottom == y0) {
      // Same spans as the band above: grow those rectangles.
      for (size_t k = previous_start; k < out.size(); ++k) out[k].bottom = y1;
    } else {
      previous_start = out.size();
      for (auto s : merged) out.push_back(RECTL{s.first, y0, s.second, y1});
      previous = merged;
    }
    previous_bottom = y1;
  }
  return out;
}

std::vector<RECTL> intersect_rects(std::span<const RECTL> a, std::span<const RECTL> b) {
  std::vector<RECTL> parts;
  for (const RECTL& p : a)
    for (const RECTL& q : b) {
      RECTL r{std::max(p.left, q.left), std::max(p.top, q.top), std::min(p.right, q.right),
              std::min(p.bottom, q.bottom)};
      if (!empty(r)) parts.push_back(r);
    }
  return normalize_rects(parts);
}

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
  if (!pco || !clips().contains(pco)) return nullptr;
  return reinterpret_cast<const Head*>(pco)->self;
}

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
