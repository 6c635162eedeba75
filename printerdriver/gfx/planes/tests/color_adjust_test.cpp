/*
 * Checks the colour adjustment on separate planes and on interleaved blue-green-red pixels, which
 * must give identical results. Hand-computed cases cover single pixels, and StepByStep serves as
 * an independent reference for a large set of random dots. Further tests cover refused input and
 * the separate K gamma call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "color_cases.h"
#include "cpdplanes/plane_ops.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;
using namespace cpd::planes::testing;

namespace {

// Runs one pixel through three separate planes and through a blue-green-red pixel.
std::pair<Rgb, Rgb> Adjust(const ColorAdjustment& adj, Rgb in) {
  // The adjustment works in place, so each layout gets its own copy of the input. EXPECT is used
  // because ASSERT cannot appear in a function that returns a value.
  std::vector<uint8_t> r{uint8_t(in.r)}, g{uint8_t(in.g)}, b{uint8_t(in.b)};
  EXPECT_TRUE(AdjustColors(adj, SeparatePlanes(r, g, b)));
  std::vector<uint8_t> bgr{uint8_t(in.b), uint8_t(in.g), uint8_t(in.r)};
  EXPECT_TRUE(AdjustColors(adj, InterleavedBgr(bgr)));
  return {Rgb{r[0], g[0], b[0]}, Rgb{bgr[2], bgr[1], bgr[0]}};
}

class ColorAdjustTest : public zrt::testing::TempRootTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorAdjustTest, HandComputedPixelInBothLayouts) {
  const ColorCase& c = GetParam();
  auto [planes, interleaved] = Adjust(c.adj, c.in);
  EXPECT_EQ(planes, c.out) << c.what;
  EXPECT_EQ(interleaved, c.out) << c.what;
}

// GoogleTest allows only letters, digits and underscores in these names, so the index is used and
// the case's text goes into the failure message.
INSTANTIATE_TEST_SUITE_P(Steps, ColorAdjustTest, ::testing::ValuesIn(ColorCases()),
                         [](const ::testing::TestParamInfo<ColorCase>& info) { return "case" + std::to_string(info.index); });

// The adjustment taken step by step for each dot, as the steps are written.
Rgb StepByStep(const ColorAdjustment& a, Rgb p) {
  // Only the input dot is tested; a dot that reaches white or black in a later step still goes
  // through the rest.
  if ((p.r == 255 && p.g == 255 && p.b == 255) || (p.r == 0 && p.g == 0 && p.b == 0)) return p;
  auto clamp = [](double v) { return int(std::clamp(v, 0.0, 255.0)); };
  // Integer division drops the fraction: 15 gives 3825 / 100 = 38, and -70 gives -178.
  int off = std::clamp(a.brightness, -100, 100) * 255 / 100;
  if (a.brightness) p = {std::clamp(p.r + off, 0, 255), std::clamp(p.g + off, 0, 255), std::clamp(p.b + off, 0, 255)};
  if (a.contrast) {
    // The slope is the tangent of an angle in degrees, pivoting on 127.5. Contrast 0 is 45
    // degrees, slope 1; contrast 60 is 72 degrees, slope about 3.08, which takes 100 to 42.
    double x = std::tan(std::atan(1.0) / 45.0 * (0.45 * a.contrast + 45));
    auto c = [&](int i) { return clamp(std::trunc((i - 127.5) * x + 127.5)); };
    p = {c(p.r), c(p.g), c(p.b)};
  }
  auto gamma = [](uint32_t v, int i) {
    if (i == 0) return 0;
    // Gamma is given in tenths, so 10 is neutral and 20 gives exponent 0.5. The exponent is
    // rounded to float before widening, and that can matter where a result is truncated.
    float e = 1.0f / (float(v) / 10.0f);
    return int(std::min(255.0, std::trunc(std::pow(i / 255.0, double(e)) * 255.0 + 0.5)));
  };
  if (a.gamma_r != 10) p.r = gamma(a.gamma_r, p.r);
  if (a.gamma_g != 10) p.g = gamma(a.gamma_g, p.g);
  if (a.gamma_b != 10) p.b = gamma(a.gamma_b, p.b);
  // A adds h percent of the channel and B takes away half that share. For value 200 and h 40 the
  // share is 80: A gives 280, clamped to 255, and B gives 160.
  auto m = [](int i, int h) { return std::clamp(i * h / 100, -255, 255); };
  auto A = [&](int i, int h) { return std::clamp(i + m(i, h), 0, 255); };
  auto B = [&](int i, int h) { return std::clamp(i - m(i, h) / 2, 0, 255); };
  // Each hue step works on the result of the one before, so their order matters. The braces read
  // all three old channels before p is replaced.
  if (a.hue_r) p = {A(p.r, a.hue_r), B(p.g, a.hue_r), B(p.b, a.hue_r)};
  if (a.hue_g) p = {B(p.r, a.hue_g), A(p.g, a.hue_g), B(p.b, a.hue_g)};
  if (a.hue_b) p = {B(p.r, a.hue_b), B(p.g, a.hue_b), A(p.b, a.hue_b)};
  return p;
}

class ColorAdjustImageTest : public zrt::testing::TempRootTest {};

TEST_F(ColorAdjustImageTest, PlanesAndInterleavedPixelsAgreeWithTheStepsOnEveryDot) {
  std::mt19937 rng(7);
  const size_t n = 4096;
  std::vector<uint8_t> r(n), g(n), b(n), bgr(3 * n);
  for (size_t i = 0; i < n; ++i) {
    r[i] = uint8_t(rng()), g[i] = uint8_t(rng()), b[i] = uint8_t(rng());
    // Random bytes would hardly ever form pure white or black, so both are planted to exercise the
    // skip. Dot 0 matches both conditions and ends up black.
    if (i % 97 == 0) r[i] = g[i] = b[i] = 255;
    if (i % 89 == 0) r[i] = g[i] = b[i] = 0;
  }
  for (const ColorAdjustment& adj : {ColorAdjustment{15, -30, 14, 8, 25, 40, -20, 10},
                                     ColorAdjustment{-70, 60, 10, 10, 10, -100, 100, -55}}) {
    auto pr = r, pg = g, pb = b;
    // Refilled for each adjustment, because the previous round overwrote it; r, g and b stay
    // unchanged as input for the reference.
    for (size_t i = 0; i < n; ++i) bgr[3 * i] = b[i], bgr[3 * i + 1] = g[i], bgr[3 * i + 2] = r[i];
    ASSERT_TRUE(AdjustColors(adj, SeparatePlanes(pr, pg, pb)));
    ASSERT_TRUE(AdjustColors(adj, InterleavedBgr(bgr)));
    for (size_t i = 0; i < n; ++i) {
      const Rgb want = StepByStep(adj, Rgb{r[i], g[i], b[i]});
      ASSERT_EQ((Rgb{pr[i], pg[i], pb[i]}), want) << "dot " << i;
      ASSERT_EQ((Rgb{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]}), want) << "dot " << i;
    }
  }
}

TEST_F(ColorAdjustImageTest, RefusesMissingChannelsAndEmptyPlanes) {
  std::vector<uint8_t> p(4, 9), empty;
  // One empty plane is enough for a refusal, even when the other two hold data.
  EXPECT_FALSE(AdjustColors(ColorAdjustment{}, SeparatePlanes(p, p, empty)));
  EXPECT_FALSE(AdjustColors(ColorAdjustment{}, ColorChannels{nullptr, p.data(), p.data(), 1, 4}));
  EXPECT_FALSE(AdjustKGamma({20, 20, 20}, InterleavedBgr(empty)));
}

TEST_F(ColorAdjustImageTest, KGammaUsesTheThreeDitherValuesAndSkipsWhiteAndBlack) {
  std::vector<uint8_t> r{128, 255, 0, 10}, g{128, 255, 0, 10}, b{128, 255, 0, 10};
  ASSERT_TRUE(AdjustKGamma({20, 10, 5}, SeparatePlanes(r, g, b)));
  // Gamma 2.0 on red, none on green, 0.5 on blue: 255 x (128/255)^2 + 0.5 = 64.75.
  EXPECT_EQ(r, (std::vector<uint8_t>{181, 255, 0, 50}));
  EXPECT_EQ(g, (std::vector<uint8_t>{128, 255, 0, 10}));
  // The last dot shows the rounding: on red, 10 gives 50.998, cut to 50; on blue it gives 0.89,
  // cut to 0.
  EXPECT_EQ(b, (std::vector<uint8_t>{64, 255, 0, 0}));
}

}  // namespace
