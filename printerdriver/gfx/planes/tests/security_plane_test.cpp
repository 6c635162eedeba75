#include <gtest/gtest.h>

#include "cpdplanes/security_plane.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;

namespace {

class SecurityPlaneTest : public zrt::testing::TempRootTest {};

// One strip of 60 rows and four rows below it, 24 columns.
const PlaneGeometry kPortrait{64, 24};

struct Dot {
  int row, col;
  uint8_t value;
};

std::vector<uint8_t> Plane(PlaneGeometry g, const std::vector<Dot>& dots, bool transposed = false) {
  std::vector<uint8_t> p(g.size(), 0);
  for (const Dot& d : dots) p[transposed ? d.col * g.row_length + d.row : d.row * g.row_length + d.col] = d.value;
  return p;
}

// Column groups: a single column (1), a run of two (3, 4), a run of five (6..10),
// and the strip's last two columns (22, 23), of which only 22 forms a run; row 62
// lies below the last whole strip.
const std::vector<Dot> kBlack{{0, 1, 5},  {59, 1, 6},  {0, 3, 1},  {5, 4, 2},  {0, 6, 1},  {0, 7, 2},
                              {0, 8, 4},  {0, 9, 8},   {0, 10, 16}, {7, 22, 3}, {9, 23, 4}, {62, 3, 9}};
const std::vector<Dot> kDerived{
    {0, 1, 5},  {59, 1, 6},                                         // single column stays
    {0, 3, 1},  {5, 3, 2},   {0, 4, 1}, {5, 4, 2},                  // mirrored and ORed, too short to swap
    {0, 6, 21}, {0, 7, 10}, {0, 8, 21}, {0, 9, 10}, {0, 10, 17},    // mirrored, then quarters swapped
    {7, 22, 3}, {9, 23, 4}, {62, 3, 9}};                            // untouched

TEST_F(SecurityPlaneTest, MirrorsAndSwapsRunsInStripsOfRows) {
  auto source = Plane(kPortrait, kBlack);
  std::vector<uint8_t> out(kPortrait.size(), 0xEE);
  ASSERT_TRUE(DeriveSecurityPlane(out, source, kPortrait, 1));
  EXPECT_EQ(out, Plane(kPortrait, kDerived));
}

TEST_F(SecurityPlaneTest, LandscapeWorksOnStripsOfColumns) {
  const PlaneGeometry landscape{kPortrait.row_length, kPortrait.rows};
  auto source = Plane(landscape, kBlack, true);
  std::vector<uint8_t> out(landscape.size());
  ASSERT_TRUE(DeriveSecurityPlane(out, source, landscape, 2));
  EXPECT_EQ(out, Plane(landscape, kDerived, true));
}

TEST_F(SecurityPlaneTest, EmptyBlackGivesAnEmptyPlane) {
  std::vector<uint8_t> source(PlaneGeometry{}.size(), 0), out(source.size(), 1);
  ASSERT_TRUE(DeriveSecurityPlane(out, source, PlaneGeometry{}, 2));
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<ptrdiff_t>(out.size()));
  EXPECT_FALSE(DeriveSecurityPlane(out, source, PlaneGeometry{}, 3));
  EXPECT_FALSE(DeriveSecurityPlane(std::span<uint8_t>(out).first(10), source, PlaneGeometry{}, 1));
}

TEST_F(SecurityPlaneTest, PatternFileIsOredInUpToThePlaneSize) {
  MemoryFiles files;
  std::vector<uint8_t> derived{0x80, 0x80, 0x80, 0x80}, temp(4);
  ApplySecurityPattern(files, "cpdhelp.ks", derived, temp);
  EXPECT_EQ(derived, (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80}));
  files.Add("cpdhelp.ks", {1, 2});
  ApplySecurityPattern(files, "cpdhelp.ks", derived, temp);
  EXPECT_EQ(derived, (std::vector<uint8_t>{0x81, 0x82, 0x80, 0x80}));
  files.Add("cpdhelp.ks", {1, 2, 4, 8, 16, 32});
  ApplySecurityPattern(files, "cpdhelp.ks", derived, temp);
  EXPECT_EQ(derived, (std::vector<uint8_t>{0x81, 0x82, 0x84, 0x88}));
}

}  // namespace
