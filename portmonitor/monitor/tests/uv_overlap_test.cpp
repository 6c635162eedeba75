// The UV overlap rule on small planes against a direct reference that visits
// each inked byte's 5 x 5 neighbourhood.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "card_print.h"

namespace pm_test {
namespace {

using namespace spool_stream;
using Planes = std::map<uint32_t, std::vector<uint8_t>>;

// One byte per dot, so a plane here is 23 x 17 = 391 bytes, small enough to walk every
// neighbourhood. Width and height differ, so an index computed with the wrong one lands on a
// different byte.
pm::PlaneGeometry Small() {
  pm::PlaneGeometry g;
  g.width = 23;
  g.height = 17;
  g.guard = {12, 3, 3, 6};
  g.moved_guard = {1, 14, 3, 6};
  return g;
}

pm::SideRecordSet MakeSet(const Planes& planes, uint32_t uv_value) {
  pm::SideRecordSet set;
  for (const auto& [code, bytes] : planes) {
    // Only the UV record carries the option value in its last field; the other planes get 0 there.
    SpoolCommandRecord h{code, uint32_t(bytes.size()), 0, 0, code == kPlaneUv ? uv_value : 0};
    std::vector<BYTE> r(sizeof h + bytes.size());
    std::memcpy(r.data(), &h, sizeof h);
    std::memcpy(r.data() + sizeof h, bytes.data(), bytes.size());
    set.records[size_t(pm::SideRecordSet::SlotOf(code))] = std::move(r);
  }
  // The low byte is the rule and bits 8 to 11 become the high nibble of the position: 0x101 gives
  // rule 1 and position 0x10, 0x200 gives rule 0 and position 0x20.
  set.overlap_rule = uint8_t(uv_value & 0xFF);
  set.uv_position = uint8_t(((uv_value >> 8) & 0xF) << 4);
  return set;
}

Planes PlanesOf(const pm::SideRecordSet& set) {
  Planes out;
  // Skips the 20-byte record header that MakeSet put before the bytes. A plane without a record
  // gets no entry, so comparing two maps also catches a plane that was added or dropped.
  for (uint32_t code : {kPlaneYellow, kPlaneMagenta, kPlaneCyan, kPlaneBlack, kPlaneUv})
    if (const auto* r = set.Find(code)) out[code] = std::vector<uint8_t>(r->begin() + 20, r->end());
  return out;
}

// The rule as written: each inked byte and its clipped 5 x 5 neighbourhood.
struct Reference {
  pm::PlaneGeometry g;
  bool InGuard(size_t i, bool moved) const {
    const auto& r = moved ? g.moved_guard : g.guard;
    size_t y = i / g.width, x = i % g.width;
    return y >= r.row && y < r.row + r.rows && x >= r.col && x < r.col + r.cols;
  }
  template <class F>
  void Around(size_t i, F f) const {
    // Signed, so that row 0 minus 2 becomes negative and is clipped below instead of wrapping to a
    // huge index. At byte 0 only 9 of the 25 neighbours remain.
    long y = long(i / g.width), x = long(i % g.width);
    for (long dy = -2; dy <= 2; ++dy)
      for (long dx = -2; dx <= 2; ++dx) {
        long yy = y + dy, xx = x + dx;
        if (yy >= 0 && xx >= 0 && yy < long(g.height) && xx < long(g.width)) f(size_t(yy) * g.width + size_t(xx));
      }
  }
  // Returns 1 to accept and 2 for a conflict. Rule 0 only inspects; any other rule erases in p
  // itself and ends in 1. Apart from a set with no K, yellow, magenta or cyan, p must hold a UV
  // plane as large as the others, because uv is indexed with their positions.
  INT32 Run(Planes& p, uint8_t rule, bool moved) const {
    bool has_k = p.count(kPlaneBlack);
    // Colour counts only when all three planes are present; with yellow and cyan alone, just the K
    // steps run.
    bool colour = p.count(kPlaneYellow) && p.count(kPlaneMagenta) && p.count(kPlaneCyan);
    if (!has_k && !p.count(kPlaneYellow) && !p.count(kPlaneMagenta) && !p.count(kPlaneCyan)) return 1;
    auto& uv = p[kPlaneUv];
    const uint32_t cmy[] = {kPlaneYellow, kPlaneMagenta, kPlaneCyan};
    if (rule == 0) {
      if (has_k) {
        auto& k = p[kPlaneBlack];
        for (size_t i = 0; i < k.size(); ++i) {
          if (!k[i]) continue;
          // K ink inside the guard region is a conflict by itself, even when the UV plane is
          // blank.
          if (InGuard(i, moved)) return 2;
          bool hit = false;
          Around(i, [&](size_t n) { hit = hit || uv[n]; });
          if (hit) return 2;
        }
      }
      if (colour) {
        for (uint32_t c : cmy)
          for (size_t i = 0; i < p[c].size(); ++i)
            if (p[c][i] && InGuard(i, moved)) return 2;
        // This walks out from the UV bytes, not from the ink. The neighbourhood is symmetric, so
        // it finds the same pairs.
        for (size_t i = 0; i < uv.size(); ++i) {
          if (!uv[i]) continue;
          bool hit = false;
          for (uint32_t c : cmy) Around(i, [&](size_t n) { hit = hit || p[c][n]; });
          if (hit) return 2;
        }
      }
      return 1;
    }
    if (has_k) {
      auto& k = p[kPlaneBlack];
      // The guard region is cleared first, so K ink that is removed here no longer erases the UV
      // around it.
      for (size_t i = 0; i < k.size(); ++i)
        if (InGuard(i, moved)) k[i] = 0;
      for (size_t i = 0; i < k.size(); ++i)
        if (k[i]) Around(i, [&](size_t n) { uv[n] = 0; });
    }
    // From here uv is already thinned by the K pass, so UV erased there no longer removes colour.
    if (colour) {
      for (uint32_t c : cmy)
        for (size_t i = 0; i < p[c].size(); ++i)
          if (InGuard(i, moved)) p[c][i] = 0;
      for (size_t i = 0; i < uv.size(); ++i)
        if (uv[i])
          Around(i, [&](size_t n) {
            for (uint32_t c : cmy) p[c][n] = 0;
          });
    }
    return 1;
  }
};

// Sparse random ink so both outcomes occur.
std::vector<uint8_t> Sparse(std::mt19937& rng, size_t n, int per_mille) {
  std::vector<uint8_t> p(n, 0);
  // Ink values start at 1, so a chosen byte is never left blank.
  std::uniform_int_distribution<int> d(0, 999), v(1, 255);
  for (auto& b : p)
    if (d(rng) < per_mille) b = uint8_t(v(rng));
  return p;
}

TEST(UvOverlapTest, MatchesTheNeighbourhoodRuleOnRandomPlanes) {
  const auto g = Small();
  const size_t n = g.width * g.height;
  std::mt19937 rng(7);
  // Indexed by verdict. The ASSERT_EQ before the increment ends the test on a mismatch, so only 1
  // or 2 is used as an index.
  int results[3] = {};
  for (int round = 0; round < 400; ++round) {
    Planes p;
    int shape = round % 4;  // K and CMY; K only; CMY only; K and two colours
    // Runs from 5 to 44 inked bytes per thousand, about 2 to 17 of the 391, and stays the same for
    // four rounds so that each shape meets each density.
    int density = 5 + (round / 4) % 40;
    p[kPlaneUv] = Sparse(rng, n, density);
    if (shape != 2) p[kPlaneBlack] = Sparse(rng, n, density);
    if (shape == 0 || shape == 2) {
      for (uint32_t c : {kPlaneYellow, kPlaneMagenta, kPlaneCyan}) p[c] = Sparse(rng, n, density);
    }
    if (shape == 3) p[kPlaneYellow] = Sparse(rng, n, density), p[kPlaneCyan] = Sparse(rng, n, density);
    uint8_t rule = uint8_t(round % 2);
    // True for rounds 0, 1, 6, 7, 12, 13 and so on; it must agree with the position bits put into
    // value.
    bool moved = (round / 2) % 3 == 0;
    uint32_t value = rule | (moved ? 0x100u : 0x200u);
    auto set = MakeSet(p, value);
    // Run erases in place, so it works on a copy; the set already holds its own bytes.
    Planes want = p;
    INT32 expected = Reference{g}.Run(want, rule, moved);
    INT32 got = pm::CheckUvOverlap(set, g);
    ASSERT_EQ(got, expected) << "round " << round;
    // Under rule 0 the reference changes nothing, so this also requires the check to leave the
    // planes untouched.
    ASSERT_EQ(PlanesOf(set), want) << "round " << round;
    ++results[got];
  }
  // Without both verdicts among the rounds, the comparison would exercise only one side of the
  // rule.
  EXPECT_GT(results[1], 0);
  EXPECT_GT(results[2], 0);
}

TEST(UvOverlapTest, TheKEraseComesBeforeTheColourAgainstUv) {
  // UV next to K is erased first, so colour next to that UV survives.
  const auto g = Small();
  const size_t n = g.width * g.height;
  Planes p;
  for (uint32_t c : {kPlaneYellow, kPlaneMagenta, kPlaneCyan, kPlaneBlack, kPlaneUv}) p[c].assign(n, 0);
  // K at row 2, column 2 and UV at row 3, column 3 are one step apart each way, within the reach
  // of 2, so rule 1 erases the UV byte and keeps the K.
  p[kPlaneBlack][2 * g.width + 2] = 9;
  p[kPlaneUv][3 * g.width + 3] = 9;
  p[kPlaneYellow][3 * g.width + 6] = 9;
  auto set = MakeSet(p, 1);
  EXPECT_EQ(pm::CheckUvOverlap(set, g), 1);
  auto after = PlanesOf(set);
  EXPECT_EQ(after[kPlaneUv][3 * g.width + 3], 0);
  EXPECT_EQ(after[kPlaneYellow][3 * g.width + 6], 9);
  EXPECT_EQ(after[kPlaneBlack][2 * g.width + 2], 9);
}

TEST(UvOverlapTest, PlaneCombinationsDecideBeforeAnyByteIsRead) {
  struct Case {
    std::vector<uint32_t> codes;
    uint8_t rule;
    INT32 expected;
  } cases[] = {
      {{kPlaneBlack}, 0, 0},
      {{kPlaneArea, kPlaneDerived}, 0, pm::kStatusRibbonMismatch},
      {{kPlaneUv, kPlaneArea}, 0, pm::kStatusRibbonMismatch},
      {{kPlaneUv}, 0, 1},
      {{kPlaneUv, kPlaneBlack}, 7, 2},
      {{kPlaneUv, kPlaneBlack}, 0, 1},
  };
  for (const auto& c : cases) {
    Planes p;
    // Four zero bytes per plane, far short of the 391 of Small, so the expected results rest on
    // the planes present and the rule, not on ink. UV with K gives 1 under rule 0 but 2 under rule
    // 7.
    for (uint32_t code : c.codes) p[code].assign(4, 0);
    auto set = MakeSet(p, c.rule);
    EXPECT_EQ(pm::CheckUvOverlap(set, Small()), c.expected) << c.codes.size() << " rule " << int(c.rule);
  }
}

TEST(UvOverlapTest, TheStandardGuardRegionMovesWithUvPositionOne) {
  // K ink at row 20, column 800: inside the moved guard region only.
  Planes p;
  // The UV plane stays blank throughout, so a verdict of 2 can come only from K ink in the guard
  // region.
  p[kPlaneUv].assign(size_t(kPlaneWidth) * kPlaneHeight, 0);
  p[kPlaneBlack].assign(size_t(kPlaneWidth) * kPlaneHeight, 0);
  p[kPlaneBlack][20 * kPlaneWidth + 800] = 1;
  auto normal = MakeSet(p, 0x200);
  EXPECT_EQ(pm::CheckUvOverlap(normal), 1);
  auto moved = MakeSet(p, 0x100);
  EXPECT_EQ(pm::CheckUvOverlap(moved), 2);
  // The first dot is cleared so that the last case has a single inked byte, at row 644, column
  // 271, which the unmoved region must catch.
  p[kPlaneBlack][20 * kPlaneWidth + 800] = 0;
  p[kPlaneBlack][644 * kPlaneWidth + 271] = 1;
  auto corner = MakeSet(p, 0x200);
  EXPECT_EQ(pm::CheckUvOverlap(corner), 2);
}

}  // namespace
}  // namespace pm_test
