/*
 * Checks the engine's stretching, blending, gradient and parallelogram calls pixel by pixel on
 * tiny surfaces held in memory. A test typically writes source pixels into a Surface, calls an Eng
 * function and reads the destination back, relying on new engine bits being zero where a
 * background of 0 is expected. The small cases have expected colours worked out from geometry; the
 * last test hashes whole destinations against recorded values, so it also notices changes in the
 * arithmetic that the others tolerate.
 */
#include <cstdlib>

#include "surface_fixture.h"
#include "win/errors.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;

BOOL stretch(Surface& d, Surface& s, RECTL dst, RECTL src, ULONG mode, CLIPOBJ* pco = nullptr) {
  return EngStretchBlt(d.so(), s.so(), nullptr, pco, nullptr, nullptr, nullptr, &dst, &src, nullptr, mode);
}

// Compares the three colour bytes one at a time, since a difference of whole numbers would mix
// channels: 0x7F7F7F and 0x808080 are 0x010101 apart yet pass with a tolerance of 1.
bool near(ULONG a, ULONG b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(Engine, ColourOnColourEnlargesByRepeatingPixels) {
  Surface s(2, 2);
  s.set(0, 0, 0x0000AA);
  s.set(1, 0, 0x00BB00);
  s.set(0, 1, 0xCC0000);
  s.set(1, 1, 0xDDDDDD);
  Surface d(4, 4);
  ASSERT_TRUE(stretch(d, s, RECTL{0, 0, 4, 4}, RECTL{0, 0, 2, 2}, COLORONCOLOR));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(d.px(x, y), s.px(x / 2, y / 2)) << x << "," << y;
}

TEST_F(Engine, InvertedRectangleMirrors) {
  Surface s(4, 1);
  for (int i = 0; i < 4; ++i) s.set(i, 0, ULONG(i + 1));
  Surface d(4, 1);
  // Left 4 and right 0 ask for a mirror image, so destination pixel 0 takes source pixel 3, whose
  // value is 4. At equal size, halftone may not blend neighbours either.
  ASSERT_TRUE(stretch(d, s, RECTL{4, 0, 0, 1}, RECTL{0, 0, 4, 1}, COLORONCOLOR));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.px(i, 0), ULONG(4 - i));
  Surface h(4, 1);
  ASSERT_TRUE(stretch(h, s, RECTL{4, 0, 0, 1}, RECTL{0, 0, 4, 1}, HALFTONE));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h.px(i, 0), ULONG(4 - i));
}

TEST_F(Engine, HalftoneAveragesWhereColourOnColourPicks) {
  // Columns alternate black and white; halving them gives grey in halftone
  // and one of the two in colour-on-colour.
  Surface s(8, 2);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 8; ++x) s.set(x, y, x % 2 ? 0xFFFFFF : 0x000000);
  Surface h(4, 1), c(4, 1);
  ASSERT_TRUE(stretch(h, s, RECTL{0, 0, 4, 1}, RECTL{0, 0, 8, 2}, HALFTONE));
  ASSERT_TRUE(stretch(c, s, RECTL{0, 0, 4, 1}, RECTL{0, 0, 8, 2}, COLORONCOLOR));
  for (LONG x = 0; x < 4; ++x) {
    // Each destination pixel covers one black and one white column, a mean of 127.5; the tolerance
    // of 1 leaves the rounding direction open.
    EXPECT_TRUE(near(h.px(x, 0), 0x808080, 1)) << std::hex << h.px(x, 0);
    EXPECT_TRUE(c.px(x, 0) == 0 || c.px(x, 0) == 0xFFFFFF);
  }
}

TEST_F(Engine, HalftoneSmoothsWhenEnlarging) {
  Surface s(2, 1);
  s.set(1, 0, 0xFFFFFF);
  Surface d(8, 2), c(8, 2);
  ASSERT_TRUE(stretch(d, s, RECTL{0, 0, 8, 2}, RECTL{0, 0, 2, 1}, HALFTONE));
  ASSERT_TRUE(stretch(c, s, RECTL{0, 0, 8, 2}, RECTL{0, 0, 2, 1}, COLORONCOLOR));
  // Pixel centres at 3/8 of a source pixel from the edges and beyond keep the
  // edge pixels; between the two source centres the grey rises linearly.
  const ULONG want[8] = {0x00, 0x00, 0x20, 0x60, 0x9F, 0xDF, 0xFF, 0xFF};
  // Destination centre x lies at (x + 0.5) / 4 in the source, whose own centres are 0.5 and 1.5.
  // For x = 2 that is 0.625, an eighth of the way, and 255 / 8 is about 0x20. Multiplying by
  // 0x010101 copies the grey into the three channels.
  for (LONG x = 0; x < 8; ++x) {
    EXPECT_TRUE(near(d.px(x, 0), want[x] * 0x010101, 1)) << x << ": " << std::hex << d.px(x, 0);
    EXPECT_EQ(d.px(x, 1), d.px(x, 0));
  }
  EXPECT_EQ(c.px(3, 0), 0u);
  EXPECT_EQ(c.px(4, 0), 0xFFFFFFu);
}

TEST_F(Engine, HalftoneKeepsAFlatColourAtAnyRatio) {
  Surface s(3, 5);
  s.fill(0x123456);
  // From 3 by 5 these enlarge both ways, shrink both ways, and enlarge across while shrinking
  // down. Exact equality means the filter may lose nothing to rounding on a flat colour.
  for (RECTL dst : {RECTL{0, 0, 7, 11}, RECTL{0, 0, 2, 3}, RECTL{1, 1, 6, 4}}) {
    Surface d(7, 11);
    ASSERT_TRUE(stretch(d, s, dst, RECTL{0, 0, 3, 5}, HALFTONE));
    for (LONG y = dst.top; y < dst.bottom; ++y)
      for (LONG x = dst.left; x < dst.right; ++x) ASSERT_EQ(d.px(x, y), 0x123456u) << x << "," << y;
    // The far corner belongs to the first rectangle alone; for the others it must keep its initial
    // zero.
    EXPECT_EQ(d.px(6, 10), dst.right == 7 ? 0x123456u : 0u);
  }
}

TEST_F(Engine, StretchIsClippedAndKeepsSourceInBounds) {
  Surface s(2, 2);
  s.fill(0x445566);
  Surface d(6, 6);
  zrt::gdi::Clip clip(RECTL{2, 2, 4, 4});
  // The source rectangle runs past the bitmap: its edge pixels repeat.
  ASSERT_TRUE(stretch(d, s, RECTL{0, 0, 6, 6}, RECTL{0, 0, 5, 5}, HALFTONE, clip.get()));
  std::vector<std::string> want{"......", "......", "..##..", "..##..", "......", "......"};
  EXPECT_EQ(d.picture(0x445566), want);
  EXPECT_EQ(EngStretchBlt(d.so(), s.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3),
            FALSE);
}

TEST_F(Engine, StretchWithinOneSurfaceReadsTheOriginal) {
  // Doubling the top half over the whole column overwrites its own source.
  for (ULONG mode : {ULONG(COLORONCOLOR), ULONG(HALFTONE)}) {
    // Rows 0 to 3 hold 0x10 to 0x40. Copying downwards in place would store 0x10 in row 1 before
    // row 2 reads it, so row 2 would come out as 0x10 instead of 0x20.
    Surface d(1, 8);
    for (LONG y = 0; y < 4; ++y) d.set(0, y, ULONG(y + 1) * 0x10);
    RECTL dst{0, 0, 1, 8}, src{0, 0, 1, 4};
    ASSERT_TRUE(EngStretchBlt(d.so(), d.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, mode));
    // Row 2 has its centre at 2.5 / 2 = 1.25 in the source, three quarters of the way from row 0's
    // centre to row 1's: 0x10 + 0.75 * 0x10 = 0x1C. Colour-on-colour takes source row 2 / 2 = 1
    // whole.
    EXPECT_EQ(d.px(0, 2), mode == HALFTONE ? 0x1Cu : 0x20u) << mode;  // between rows 0 and 1 in halftone
    EXPECT_EQ(d.px(0, 7), 0x40u) << mode;
  }
}

TEST_F(Engine, StretchWithRopCombinesSourceAndPattern) {
  Surface s(1, 1);
  s.set(0, 0, 0x00FF00);
  Surface d(2, 2);
  d.fill(0x0000FF);
  BRUSHOBJ b = solid(0xFF0000);
  RECTL dst{0, 0, 2, 2}, src{0, 0, 1, 1};
  // SRCPAINT: source OR destination.
  ASSERT_TRUE(EngStretchBltROP(d.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr,
                               COLORONCOLOR, nullptr, 0xEEEE));
  EXPECT_EQ(d.px(1, 1), 0x00FFFFu);
  // PATCOPY needs no source.
  ASSERT_TRUE(EngStretchBltROP(d.so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr,
                               HALFTONE, &b, 0xF0F0));
  EXPECT_EQ(d.px(0, 0), 0xFF0000u);
}

TEST_F(Engine, TransparentBlitSkipsTheTransparentColour) {
  Surface s(2, 1);
  s.set(0, 0, 0x00FF00);
  s.set(1, 0, 0x123456);
  Surface d(4, 1);
  d.fill(0x777777);
  RECTL dst{0, 0, 4, 1}, src{0, 0, 2, 1};
  // Doubled across, the key colour covers destination pixels 0 and 1, which keep the background;
  // the other source pixel lands unblended on 2 and 3.
  ASSERT_TRUE(EngTransparentBlt(d.so(), s.so(), nullptr, nullptr, &dst, &src, 0x00FF00, 0));
  EXPECT_EQ(d.px(0, 0), 0x777777u);
  EXPECT_EQ(d.px(1, 0), 0x777777u);
  EXPECT_EQ(d.px(2, 0), 0x123456u);
  EXPECT_EQ(d.px(3, 0), 0x123456u);
}

TEST_F(Engine, AlphaBlendWithConstantAndPerPixelAlpha) {
  Surface s24(1, 1);
  s24.set(0, 0, 0xFFFFFF);
  Surface d(1, 1);
  RECTL r{0, 0, 1, 1};
  // Without AC_SRC_ALPHA the constant 128 weighs the whole source: white over black gives 255 *
  // 128 / 255 = 0x80.
  BLENDOBJ half{{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(EngAlphaBlend(d.so(), s24.so(), nullptr, nullptr, &r, &r, &half));
  EXPECT_TRUE(near(d.px(0, 0), 0x808080, 1));

  Surface s32(2, 1, BMF_32BPP);
  // Colour bytes are premultiplied by the alpha in the fourth byte, so the result is source + (255
  // - alpha) * destination / 255: 0x40 + 127 = 0xBF over white.
  const BYTE px[8] = {0x40, 0x40, 0x40, 0x80, 0, 0, 0, 0};  // half-covered grey; fully transparent
  std::copy(px, px + 8, s32.row(0));
  Surface w(2, 1);
  w.fill(0xFFFFFF);
  RECTL r2{0, 0, 2, 1};
  BLENDOBJ per_pixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(w.so(), s32.so(), nullptr, nullptr, &r2, &r2, &per_pixel));
  EXPECT_TRUE(near(w.px(0, 0), 0xBFBFBF, 1)) << std::hex << w.px(0, 0);
  EXPECT_EQ(w.px(1, 0), 0xFFFFFFu);
}

TEST_F(Engine, GradientFillsRectanglesAndTriangles) {
  Surface d(4, 4);
  // Channels are 16 bits wide, so 0xFF00 stands for a full 8-bit 0xFF. The lower right vertex is
  // exclusive, which leaves row 1 untouched.
  TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {4, 1, 0, 0, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(EngGradientFill(d.so(), nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
  // Red to blue from left to right; without a translation the device is RGB.
  EXPECT_GT(d.px(0, 0) & 0xFF, 0xC0u);
  EXPECT_LT(d.px(0, 0) >> 16, 0x40u);
  EXPECT_LT(d.px(3, 0) & 0xFF, 0x40u);
  EXPECT_GT(d.px(3, 0) >> 16, 0xC0u);
  EXPECT_EQ(d.px(0, 1), 0u);

  Surface t(8, 8);
  TRIVERTEX tv[3] = {{0, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {8, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {0, 8, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_TRIANGLE tri{0, 1, 2};
  ASSERT_TRUE(EngGradientFill(t.so(), nullptr, nullptr, tv, 3, &tri, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(t.px(1, 1), 0xFFFFFFu);
  EXPECT_EQ(t.px(6, 6), 0u);
  // With three vertices the highest index is 2; index 3 must fail the call instead of reading past
  // tv.
  GRADIENT_TRIANGLE bad{0, 1, 3};
  EXPECT_FALSE(EngGradientFill(t.so(), nullptr, nullptr, tv, 3, &bad, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
}

TEST_F(Engine, ParallelogramBlitCopiesAndTurns) {
  Surface s(4, 4);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) s.set(x, y, ULONG(1 + x + 4 * y));
  RECTL src{0, 0, 4, 4};
  Surface same(4, 4);
  // POINTFIX counts sixteenths of a pixel. The three points say where the source's top left, top
  // right and bottom left corners land.
  POINTFIX straight[3] = {{0, 0}, {4 * 16, 0}, {0, 4 * 16}};
  ASSERT_TRUE(EngPlgBlt(same.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, straight, &src, nullptr, 4));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(same.px(x, y), s.px(x, y));
  // A quarter turn clockwise: the source's top row becomes the right column.
  Surface turned(4, 4);
  // The top left goes to (4, 0), the top right to (4, 4) and the bottom left to (0, 0), so
  // destination (0, 0) receives the source's (0, 3).
  POINTFIX quarter[3] = {{4 * 16, 0}, {4 * 16, 4 * 16}, {0, 0}};
  ASSERT_TRUE(EngPlgBlt(turned.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, quarter, &src, nullptr, 4));
  for (LONG i = 0; i < 4; ++i) EXPECT_EQ(turned.px(3, i), s.px(i, 0)) << i;
  EXPECT_EQ(turned.px(0, 0), s.px(0, 3));
}

}  // namespace

namespace {

// FNV-1a over the destination's pixels.
uint64_t digest(const Surface& s) {
  // Reads three bytes per pixel, row by row, so stride padding stays out of the result; the
  // surface must be 24-bit.
  uint64_t h = 14695981039346656037ull;
  for (LONG y = 0; y < s.so()->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < 3 * s.so()->sizlBitmap.cx; ++x) h = (h ^ s.row(y)[x]) * 1099511628211ull;
  return h;
}

TEST_F(Engine, HalftoneStretchesGiveTheirKnownPixels) {
  // The recorded digests depend on the source noise, the background, the clip and the brush below;
  // changing one of those means recording new values.
  struct Case {
    const char* what;
    RECTL dst, src;
    bool clipped;
    DWORD rop4;
    ULONG mode;
    uint64_t digest;
  };
  const Case cases[] = {
      {"enlarged twice", {0, 0, 64, 46}, {0, 0, 32, 23}, false, 0xCCCC, HALFTONE, 0x51b6ee07ba12f98dull},
      {"shrunk", {0, 0, 20, 11}, {0, 0, 37, 23}, false, 0xCCCC, HALFTONE, 0x9a40435cef4f0ae1ull},
      {"shrunk across, enlarged down", {3, 1, 30, 47}, {0, 0, 37, 20}, false, 0xCCCC, HALFTONE, 0xa6f52b95137d38d1ull},
      {"mirrored across", {60, 0, 5, 40}, {0, 0, 37, 23}, false, 0xCCCC, HALFTONE, 0x997129f5a0f798f7ull},
      {"mirrored down, uneven", {0, 45, 50, 2}, {2, 3, 35, 21}, false, 0xCCCC, HALFTONE, 0xb13e8e493449c2e9ull},
      {"clipped", {0, 0, 64, 48}, {0, 0, 37, 23}, true, 0xCCCC, HALFTONE, 0xb7e30d247dc51f74ull},
      {"source beyond the bitmap", {0, 0, 64, 48}, {-4, -3, 40, 26}, false, 0xCCCC, HALFTONE, 0x7013603412569d24ull},
      {"same size", {5, 5, 42, 28}, {0, 0, 37, 23}, false, 0xCCCC, HALFTONE, 0x7b242e1b85c40a59ull},
      {"shrunk by more than three", {1, 2, 11, 8}, {0, 0, 37, 23}, false, 0xCCCC, HALFTONE, 0x585f37653a4606e6ull},
      {"source or destination", {0, 0, 64, 46}, {0, 0, 32, 23}, false, 0xEEEE, HALFTONE, 0x1ab824cbcfceb8f9ull},
      {"source and pattern", {2, 0, 61, 41}, {1, 1, 36, 22}, true, 0xC0C0, HALFTONE, 0x6b846bfd9955b641ull},
      {"colour on colour", {0, 0, 64, 46}, {0, 0, 37, 23}, false, 0xCCCC, COLORONCOLOR, 0x7d4c309c0fa7b45dull},
  };
  Surface s(37, 23);
  uint32_t seed = 12345;
  for (LONG y = 0; y < 23; ++y)
    for (LONG x = 0; x < 37; ++x) {
      // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run.
      seed = seed * 1103515245 + 12345;
      s.set(x, y, (seed >> 8) & 0xFFFFFF);
    }
  for (const Case& c : cases) {
    Surface d(64, 48);
    // An uneven background, redrawn for each case, makes untouched pixels and destination-reading
    // operations count in the digest. The products stay within a byte, 63 * 4 = 252 and 47 * 5 =
    // 235, so channels don't spill over.
    for (LONG y = 0; y < 48; ++y)
      for (LONG x = 0; x < 64; ++x) d.set(x, y, ULONG(x * 4) | ULONG(y * 5) << 8 | 0x400000);
    zrt::gdi::Clip clip(RECTL{10, 7, 41, 30});
    BRUSHOBJ brush = solid(0x3366CC);
    RECTL dst = c.dst, src = c.src;
    ASSERT_TRUE(EngStretchBltROP(d.so(), s.so(), nullptr, c.clipped ? clip.get() : nullptr, nullptr, nullptr, nullptr,
                                 &dst, &src, nullptr, c.mode, &brush, c.rop4))
        << c.what;
    EXPECT_EQ(digest(d), c.digest) << c.what;
  }
}

}  // namespace
