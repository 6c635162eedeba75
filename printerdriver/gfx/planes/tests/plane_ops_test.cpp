/*
 * Checks the operations on card planes, which are stored row by row with one byte per dot:
 * geometry lookup, reversal, inversion, clearing and energy filling of print areas, grey
 * conversion and diffusion to black and white. The area tests put a PrintArea into a slot of
 * AreaSettings, run the operation on a uniformly filled plane and compare the changed dots with
 * limits worked out by hand. Diffusion is compared with small planes traced by hand and with a
 * plain reference kernel that keeps every error in an array. The tests build their own planes and
 * pass no data to one another.
 */
#include <gtest/gtest.h>

#include <climits>
#include <numeric>

#include "cpdplanes/plane_ops.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;

namespace {

class PlaneOpsTest : public zrt::testing::TempRootTest {};

// Dots of a plane that hold `value`, as "row,col" in reading order.
std::vector<std::pair<int, int>> Where(const std::vector<uint8_t>& p, PlaneGeometry g, uint8_t value) {
  // Walks rows first and columns second, in the same order as Rect, so the two lists can be
  // compared with == without sorting.
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < g.row_length; ++x)
      if (p[y * g.row_length + x] == value) out.emplace_back(y, x);
  return out;
}

// The rectangle [x0, x1) x [y0, y1) as dots.
std::vector<std::pair<int, int>> Rect(int x0, int y0, int x1, int y1) {
  // The bounds are half-open: Rect(2, 1, 5, 3) gives columns 2 to 4 of rows 1 and 2, six dots.
  // Equal or reversed bounds give an empty list.
  std::vector<std::pair<int, int>> out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.emplace_back(y, x);
  return out;
}

TEST_F(PlaneOpsTest, StandardCardGeometry) {
  auto g = PlaneGeometryForPaper(256);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->rows, 664);
  EXPECT_EQ(g->row_length, 1036);
  EXPECT_EQ(g->size(), 687904u);
  EXPECT_FALSE(PlaneGeometryForPaper(9));
}

TEST_F(PlaneOpsTest, TurnReversesThePlaneAndTwiceRestoresIt) {
  std::vector<uint8_t> p{1, 2, 3, 4, 5};
  ASSERT_TRUE(TurnPlane(p));
  EXPECT_EQ(p, (std::vector<uint8_t>{5, 4, 3, 2, 1}));
  std::vector<uint8_t> card(PlaneGeometry{}.size());
  std::iota(card.begin(), card.end(), 0);
  const auto before = card;
  TurnPlane(card);
  EXPECT_EQ(card.front(), before.back());
  TurnPlane(card);
  EXPECT_EQ(card, before);
  EXPECT_FALSE(TurnPlane({}));
  // Every length around the eight-byte steps.
  for (size_t n = 1; n <= 40; ++n) {
    // Lengths 1 to 40 cover zero to five whole eight-byte steps with every possible remainder. The
    // values start at 1 and don't repeat, so a byte that is lost, doubled or left at zero shows
    // up.
    std::vector<uint8_t> v(n), want(n);
    std::iota(v.begin(), v.end(), 1);
    std::reverse_copy(v.begin(), v.end(), want.begin());
    TurnPlane(v);
    EXPECT_EQ(v, want) << n;
  }
}

TEST_F(PlaneOpsTest, InvertAndNonZero) {
  // The planes have lengths 3, 1 and 1, and the call must accept that. A value v becomes 255 - v,
  // so 100 gives 155.
  std::vector<uint8_t> r{0, 255, 100}, g{1}, b{2};
  ASSERT_TRUE(InvertColorPlanes(r, g, b));
  EXPECT_EQ(r, (std::vector<uint8_t>{255, 0, 155}));
  EXPECT_EQ(g[0], 254);
  std::vector<uint8_t> zero(100, 0);
  EXPECT_FALSE(IsPlaneNonZero(zero));
  // Sets the very last of 100 bytes. It lies behind the last multiple of eight, 96, so a scan that
  // dropped the remainder would miss it.
  zero[99] = 1;
  EXPECT_TRUE(IsPlaneNonZero(zero));
  EXPECT_FALSE(IsPlaneNonZero({}));
}

// The numbers in `area` are, in order: in use, left, top, width, height, kind (1 peel-off, 2 YMCK)
// and card side. `side` is the side being processed, and `cleared` lists the dots expected to
// become 0, in reading order.
struct AreaCase {
  const char* what;
  PrintArea area;
  int side;
  std::vector<std::pair<int, int>> cleared;
};

class ClearAreasTest : public PlaneOpsTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(ClearAreasTest, ClearsTheClippedRectangle) {
  const PlaneGeometry g{20, 16};
  const AreaCase& c = GetParam();
  AreaSettings s;
  // Slots 0 to 4 keep their defaults, so the area has to be found beyond them. The plane starts at
  // 0xFF, which makes each 0 found afterwards a cleared dot.
  s.areas[5] = c.area;
  std::vector<uint8_t> plane(g.size(), 0xFF);
  ASSERT_TRUE(ClearAreas(s, plane, g, c.side));
  EXPECT_EQ(Where(plane, g, 0), c.cleared) << c.what;
}

// A YMCK area is cut at the plane's edges: left -2 with width 4 leaves columns 0 and 1. A peel-off
// area begins 4 columns and 6 rows earlier and grows by 8 columns and 12 rows, so left 6, width 2
// covers columns 2 to 11. Its start is raised to 0 before the size is added: left 3, width 1 gives
// columns 0 to 8, not 0 to 7. The INT_MIN and INT_MAX cases need sums that can't overflow an int.
INSTANTIATE_TEST_SUITE_P(
    Areas, ClearAreasTest,
    ::testing::Values(
        AreaCase{"YMCK area exactly", {1, 2, 1, 3, 2, 2, 1}, 1, Rect(2, 1, 5, 3)},
        AreaCase{"YMCK area past the right edge stays in its rows", {1, 14, 3, 5, 2, 2, 1}, 1, Rect(14, 3, 16, 5)},
        AreaCase{"negative left and top", {1, -2, -1, 4, 3, 2, 2}, 2, Rect(0, 0, 2, 2)},
        AreaCase{"past the last row", {1, 0, 19, 2, 5, 2, 1}, 1, Rect(0, 19, 2, 20)},
        AreaCase{"peel-off area with its margin", {1, 6, 8, 2, 1, 1, 1}, 1, Rect(2, 2, 12, 15)},
        AreaCase{"margin at the edge starts at 0", {1, 3, 5, 1, 1, 1, 1}, 1, Rect(0, 0, 9, 13)},
        AreaCase{"margin clipped to the plane", {1, 10, 12, 20, 20, 1, 1}, 1, Rect(6, 6, 16, 20)},
        AreaCase{"huge width and height", {1, 0, 0, INT_MAX, INT_MAX, 2, 1}, 1, Rect(0, 0, 16, 20)},
        AreaCase{"far outside", {1, INT_MIN, INT_MAX, INT_MAX, 10, 1, 1}, 1, {}},
        AreaCase{"negative width", {1, 4, 4, -3, 2, 2, 1}, 1, {}},
        AreaCase{"other side", {1, 2, 1, 3, 2, 2, 2}, 1, {}},
        AreaCase{"not in use", {0, 2, 1, 3, 2, 2, 1}, 1, {}}),
    [](const ::testing::TestParamInfo<AreaCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PlaneOpsTest, EnergyRowsThenRampDownToTheLastLevel) {
  const PlaneGeometry g{30, 10};
  AreaSettings s;
  s.a1_lv1 = 225, s.a1_lv2 = 160, s.a1_lv3 = 100;
  // Height 12 splits into five rows at lv1 and seven ramp rows, hence the divisor 7. Integer
  // division makes row 10 160 - 60 / 7 = 152, and row 15 ends at 109, so lv3 itself is not
  // reached. Row 16 must be 0 again.
  s.areas[0] = PrintArea{1, 2, 12, 3, 12, 1, 1};
  s.areas[1] = PrintArea{1, 0, 0, 10, 30, 2, 1};  // a YMCK area has no energy
  std::vector<uint8_t> plane(g.size(), 0);
  ASSERT_TRUE(FillAreaEnergy(s, plane, g, 1));
  // s = 12 - 8 = 4: rows 4..8 at lv1, rows 9..15 ramp 160 - 60 (r - 9) / 7.
  const std::vector<int> want_rows{0, 0, 0, 0, 225, 225, 225, 225, 225, 160, 152, 143, 135, 126, 118, 109, 0};
  for (int y = 0; y < static_cast<int>(want_rows.size()); ++y)
    for (int x = 0; x < g.row_length; ++x)
      EXPECT_EQ(plane[y * g.row_length + x], (x >= 2 && x < 5) ? want_rows[y] : 0) << "row " << y << " col " << x;
}

TEST_F(PlaneOpsTest, EnergyCases) {
  const PlaneGeometry g{30, 10};
  // Rows start at top - 8, but not before 0: top 4 with height 6 fills rows 0 to 5, five at lv1
  // and one on the ramp. `last_value` is expected at column x0 of the last filled row.
  struct Case {
    const char* what;
    PrintArea area;
    uint32_t lv2, lv3;
    int first_row, last_row;  // rows that get energy, -1 none
    int x0, x1;
    uint8_t last_value;
  };
  for (const Case& c : std::vector<Case>{
           {"top 4 starts at row 0", {1, 0, 4, 2, 6, 1, 1}, 160, 160, 0, 5, 0, 2, 160},
           {"ramp raised to lv3", {1, 0, 20, 2, 9, 1, 1}, 50, 100, 12, 20, 0, 2, 100},
           {"lv1 rows clipped at the last row", {1, 0, 35, 2, 9, 1, 1}, 160, 160, 27, 29, 0, 2, 225},
           {"negative left", {1, -5, 8, 7, 6, 1, 1}, 160, 160, 0, 5, 0, 2, 160},
           {"past the right edge", {1, 8, 8, 7, 6, 1, 1}, 160, 160, 0, 5, 8, 10, 160},
           {"left past the plane", {1, 10, 8, 7, 6, 1, 1}, 160, 160, -1, -1, 0, 0, 0},
       }) {
    AreaSettings s;
    // lv1 is not set, so the 225 expected by the clipped case is the default of AreaSettings. With
    // lv2 = 50 below lv3 = 100, the ramp must be lifted to 100 instead of starting at 50.
    s.a1_lv2 = c.lv2, s.a1_lv3 = c.lv3;
    s.areas[7] = c.area;
    std::vector<uint8_t> plane(g.size(), 0);
    ASSERT_TRUE(FillAreaEnergy(s, plane, g, 1)) << c.what;
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.row_length; ++x) {
        const bool inside = y >= c.first_row && y <= c.last_row && x >= c.x0 && x < c.x1;
        EXPECT_EQ(plane[y * g.row_length + x] != 0, inside) << c.what << " row " << y << " col " << x;
      }
    if (c.last_row >= 0) {
      EXPECT_EQ(plane[c.last_row * g.row_length + c.x0], c.last_value) << c.what;
    }
  }
}

TEST_F(PlaneOpsTest, DiffusionOfASmallPlaneByHand) {
  const PlaneGeometry g{3, 6};
  // Rows 0 and 1 threshold; in row 2 columns 2 and 3 take the errors of the rows above.
  std::vector<uint8_t> grey(g.size(), 100), out(g.size());
  ASSERT_TRUE(DiffuseBlack(grey, out, g));
  // The black dots above and to the left carry an error of 100 and the weights add up to 48, so
  // column 2 gets 100 + 100 = 200 and prints white with error -55. Column 3 gets (41 x 100 - 7 x
  // 55) / 48 = 77, and 177 is white too. The outer columns take no error and stay black.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0}));
  // Errors of -55 everywhere: at row 2 column 3 the sum is -3025 / 48 = -63.02,
  // truncated toward zero to -63, so 192 - 63 = 129 still prints white.
  std::vector<uint8_t> light(g.size(), 200);
  // Index 15 is row 2, column 3. Rounding down to -64 would give 128, which is not above the
  // threshold, and the dot would turn black.
  light[15] = 192;
  ASSERT_TRUE(DiffuseBlack(light, out, g));
  EXPECT_EQ(out, std::vector<uint8_t>(g.size(), 255));
}

// The diffusion as written: each dot's error from the twelve neighbours' errors.
std::vector<uint8_t> DiffuseAsWritten(const std::vector<uint8_t>& grey, PlaneGeometry g) {
  const int w = g.row_length;
  std::vector<int> err(grey.size());
  std::vector<uint8_t> out(grey.size());
  // Reads errors already stored, so dots must be visited in reading order: the kernel reaches two
  // dots back in the same row and two rows up.
  auto E = [&](int y, int x) { return err[y * w + x]; };
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < w; ++x) {
      const int gv = grey[y * w + x];
      // Stays 0 in the first two rows and in the two columns at either edge, where the kernel
      // would reach outside the plane. Those dots still record an error for their neighbours.
      int e = 0;
      if (y >= 2 && x >= 2 && x < w - 2)
        e = (7 * E(y, x - 1) + 5 * E(y, x - 2) + 3 * E(y - 1, x - 2) + 5 * E(y - 1, x - 1) + 7 * E(y - 1, x) +
             5 * E(y - 1, x + 1) + 3 * E(y - 1, x + 2) + 1 * E(y - 2, x - 2) + 3 * E(y - 2, x - 1) +
             5 * E(y - 2, x) + 3 * E(y - 2, x + 1) + 1 * E(y - 2, x + 2)) /
            48;
      const int v = gv + e;
      out[y * w + x] = v > 128 ? 255 : 0;
      err[y * w + x] = y < 2 ? (gv >= 129 ? gv - 255 : gv) : v - out[y * w + x];
    }
  return out;
}

TEST_F(PlaneOpsTest, DiffusionAgreesWithTheKernelAsWritten) {
  // Even and odd row counts, rows narrower than the kernel, and the card itself.
  for (PlaneGeometry g : {PlaneGeometry{40, 57}, PlaneGeometry{41, 57}, PlaneGeometry{1, 5}, PlaneGeometry{3, 1},
                          PlaneGeometry{4, 2}, PlaneGeometry{5, 3}, PlaneGeometry{6, 4}, PlaneGeometry{7, 5},
                          PlaneGeometry{9, 8}, PlaneGeometry{12, 9}, PlaneGeometry{18, 40}, PlaneGeometry{19, 47},
                          PlaneGeometry{35, 3}, PlaneGeometry{664, 1036}}) {
    std::vector<uint8_t> grey(g.size()), out(g.size());
    // A fixed seed gives the same grey plane on every run; the unsigned arithmetic wraps by
    // definition.
    uint32_t seed = 1;
    for (auto& v : grey) v = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    const auto expected = DiffuseAsWritten(grey, g);
    for (Diffusion how : {Diffusion::fastest, Diffusion::row_by_row}) {
      // 7 is neither of the two output values, so a dot that was never written fails the
      // comparison.
      std::fill(out.begin(), out.end(), 7);
      ASSERT_TRUE(DiffuseBlack(grey, out, g, how));
      EXPECT_EQ(out, expected) << g.rows << " x " << g.row_length << (how == Diffusion::fastest ? " fastest" : "");
    }
    // Grey near the threshold and at both ends keeps the errors at their extremes.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : uint8_t(127 + i % 3);
    std::vector<uint8_t> rows(g.size());
    ASSERT_TRUE(DiffuseBlack(grey, out, g, Diffusion::fastest));
    ASSERT_TRUE(DiffuseBlack(grey, rows, g, Diffusion::row_by_row));
    EXPECT_EQ(out, DiffuseAsWritten(grey, g)) << g.rows << " x " << g.row_length;
    EXPECT_EQ(rows, out) << g.rows << " x " << g.row_length;
  }
}

TEST_F(PlaneOpsTest, DiffusionOfWhiteBlackAndGrey) {
  const PlaneGeometry g{};
  std::vector<uint8_t> out(g.size());
  ASSERT_TRUE(DiffuseBlack(std::vector<uint8_t>(g.size(), 255), out, g));
  EXPECT_EQ(std::count(out.begin(), out.end(), 255), static_cast<ptrdiff_t>(g.size()));
  ASSERT_TRUE(DiffuseBlack(std::vector<uint8_t>(g.size(), 0), out, g));
  EXPECT_FALSE(IsPlaneNonZero(out));
  // A uniform grey keeps its density within 1 %, outside the undiffused columns.
  for (uint8_t level : {64, 128, 200}) {
    ASSERT_TRUE(DiffuseBlack(std::vector<uint8_t>(g.size(), level), out, g));
    size_t white = 0, dots = 0;
    // Skips the two rows and the two columns at either edge that receive no error; they are merely
    // thresholded and would distort the average. The tolerance 2.55 is 1 % of 255.
    for (int y = 2; y < g.rows; ++y)
      for (int x = 2; x < g.row_length - 2; ++x, ++dots) white += out[y * g.row_length + x] == 255;
    EXPECT_NEAR(255.0 * white / dots, level, 2.55) << int(level);
  }
  EXPECT_FALSE(DiffuseBlack(std::vector<uint8_t>(10), out, g));
}

TEST_F(PlaneOpsTest, GreyForBlack) {
  std::vector<uint8_t> a{255, 250, 100, 0}, b{255, 250, 100, 0}, c{255, 240, 0, 255}, grey(4);
  GreyForBlack(a, b, c, grey);
  // (30 x 250 + 59 x 250 + 11 x 240) / 100 = 248; (30 + 59) x 100 / 100 = 89.
  EXPECT_EQ(grey, (std::vector<uint8_t>{255, 248, 89, 28}));
  // An equal grey of 252 keeps its weighted value of 252, yet 255 is expected: near-white is
  // lifted to full white, while 248 above stays as it is.
  std::vector<uint8_t> near_white{252}, g1(1);
  GreyForBlack(near_white, near_white, near_white, g1);
  EXPECT_EQ(g1[0], 255);
}

}  // namespace
