/*
 * Checks the engine's raster calls on small surfaces in memory: raster operations, colour byte
 * order, clips, region arithmetic, overlapping copies, masks and refused arguments. A test sets
 * pixels, makes an engine call and compares the result through px, row or picture. Colours are
 * handed over in the surface's own format, since the engine writes them unconverted. Rectangles
 * are half-open, with right and bottom outside, and the expected pictures and areas rest on that.
 */
#include "surface_fixture.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;

// The ternary operation written bit by bit, as its code's table says.
ULONG reference_rop(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG r = 0;
  for (int bit = 0; bit < 24; ++bit) {
    // Pattern counts 4, source 2 and destination 1 in the index into the operation's eight-bit
    // table. For 0xF0 the bits 4 to 7 are set, so the result is 1 exactly where the pattern is.
    // Stopping at 24 bits leaves the top byte 0, like a 24-bit pixel.
    int index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
    r |= ULONG((rop >> index) & 1) << bit;
  }
  return r;
}

TEST_F(Engine, EveryRop3CombinesPatternSourceAndDestination) {
  const ULONG pat = 0x0F33C5;
  // Together with the pattern these pixels meet all eight input combinations, so a wrong table bit
  // cannot hide. Pixel 0 covers six of them; pixel 2 adds the two with source and destination both
  // 1, at bit 17 with the pattern 1 and at bit 20 with it 0.
  const ULONG src[4] = {0x00FF00, 0xA5A5A5, 0x123456, 0xFFFFFF};
  const ULONG dst[4] = {0x0000FF, 0x5A5A5A, 0xFEDCBA, 0x000000};
  Surface s(4, 1);
  for (int i = 0; i < 4; ++i) s.set(i, 0, src[i]);
  for (int rop = 0; rop < 256; ++rop) {
    Surface d(4, 1);
    for (int i = 0; i < 4; ++i) d.set(i, 0, dst[i]);
    RECTL r{0, 0, 4, 1};
    POINTL at{0, 0};
    BRUSHOBJ b = solid(pat);
    // Without a mask the foreground and background operations must agree, so the same code fills
    // both bytes.
    ASSERT_TRUE(EngBitBlt(d.so(), s.so(), nullptr, nullptr, nullptr, &r, &at, nullptr, &b, nullptr,
                          ROP4(rop | rop << 8)))
        << rop;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(d.px(i, 0), reference_rop(BYTE(rop), pat, src[i], dst[i])) << "rop " << rop << " pixel " << i;
  }
}

TEST_F(Engine, SolidColourIsWrittenInThePalettesByteOrder) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  struct Case {
    HPALETTE pal;
    ULONG solid;
    BYTE bytes[3];
  } cases[] = {
      {rgb, 0x0000FF, {0xFF, 0x00, 0x00}},  // red as 0x00BBGGRR: bytes red, green, blue
      {bgr, 0xFF0000, {0x00, 0x00, 0xFF}},  // red as 0x00RRGGBB: bytes blue, green, red
      {rgb, 0x563412, {0x12, 0x34, 0x56}},
      {bgr, 0x123456, {0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    Surface d(2, 2);
    BRUSHOBJ b = solid(c.solid);
    RECTL r{0, 0, 2, 2};
    ASSERT_TRUE(EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &b, nullptr, 0xF0F0));
    // Byte 3 of row 1 begins the second pixel of the second row, so a wrong pixel size or row
    // stride would show here too.
    EXPECT_EQ(d.row(1)[3], c.bytes[0]);
    EXPECT_EQ(d.row(1)[4], c.bytes[1]);
    EXPECT_EQ(d.row(1)[5], c.bytes[2]);
  }
  // The application side gets the brush colour from the palette.
  EXPECT_EQ(zrt::gdi::device_color(rgb, RGB(255, 0, 0)), 0x0000FFu);
  EXPECT_EQ(zrt::gdi::device_color(bgr, RGB(255, 0, 0)), 0xFF0000u);
  EngDeletePalette(rgb);
  EngDeletePalette(bgr);
}

TEST_F(Engine, RectangleClipLimitsAFill) {
  Surface d(6, 4);
  zrt::gdi::Clip clip(RECTL{1, 1, 4, 3});
  EXPECT_EQ(clip.get()->iDComplexity, DC_RECT);
  BRUSHOBJ b = solid(0x010203);
  RECTL r{0, 0, 6, 4};
  ASSERT_TRUE(EngBitBlt(d.so(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, &b, nullptr, 0xF0F0));
  std::vector<std::string> want{"......", ".###..", ".###..", "......"};
  EXPECT_EQ(d.picture(0x010203), want);
}

TEST_F(Engine, ComplexClipTouchesEachPixelOnce) {
  // Two overlapping rectangles: an inverting fill must invert the overlap once.
  RECTL parts[] = {{0, 0, 5, 3}, {3, 1, 7, 5}};
  zrt::gdi::Clip clip(parts);
  EXPECT_EQ(clip.get()->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip.get()->rclBounds.right, 7);
  Surface d(8, 6);
  RECTL r{0, 0, 8, 6};
  // 0x5555 inverts the destination and needs neither brush nor source. Pixels start at 0 and
  // become 0xFFFFFF; the overlap, columns 3 and 4 of rows 1 and 2, would be back at 0 if it were
  // drawn once per rectangle.
  ASSERT_TRUE(EngBitBlt(d.so(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x5555));
  std::vector<std::string> want{"#####...", "#######.", "#######.", "...####.", "...####.", "........"};
  EXPECT_EQ(d.picture(0xFFFFFF), want);
}

TEST_F(Engine, ClipEnumerationFollowsDirectionAndBufferSize) {
  RECTL parts[] = {{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 4, 2, 6}};
  zrt::gdi::Clip clip(parts);
  CLIPOBJ* pco = clip.get();
  // The region has three rectangles, more than the limit of 2, so the count is reported as
  // 0xFFFFFFFF. A limit of 0 on the next line means no limit and gives the true 3.
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_LEFTUP, 0), 3u);
  // Room for two rectangles, so three take two calls. The result tells whether more remain: the
  // last call returns FALSE and still delivers one, so a caller must use the buffer before testing
  // the result.
  struct {
    ULONG c;
    RECTL arcl[2];
  } buf;
  EXPECT_TRUE(CLIPOBJ_bEnum(pco, sizeof(buf), reinterpret_cast<ULONG*>(&buf)));
  ASSERT_EQ(buf.c, 2u);
  EXPECT_EQ(buf.arcl[0].top, 4);  // bottom band first
  EXPECT_EQ(buf.arcl[1].left, 4);  // then right to left
  EXPECT_FALSE(CLIPOBJ_bEnum(pco, sizeof(buf), reinterpret_cast<ULONG*>(&buf)));
  ASSERT_EQ(buf.c, 1u);
  EXPECT_EQ(buf.arcl[0].left, 0);
  EXPECT_EQ(buf.arcl[0].top, 0);

  // A clip record the engine did not make enumerates its bounds.
  CLIPOBJ mine{};
  mine.iDComplexity = DC_RECT;
  mine.rclBounds = RECTL{1, 2, 3, 4};
  EXPECT_EQ(CLIPOBJ_cEnumStart(&mine, FALSE, CT_RECTANGLES, CD_ANY, 0), 1u);
  EXPECT_FALSE(CLIPOBJ_bEnum(&mine, sizeof(buf), reinterpret_cast<ULONG*>(&buf)));
  EXPECT_EQ(buf.c, 1u);
  EXPECT_EQ(buf.arcl[0].bottom, 4);
}

TEST_F(Engine, RegionsNormaliseToDisjointBands) {
  // The third rectangle has no width and has to vanish. The overlap of the other two is merged
  // into the middle band, which runs from 0 to 6.
  RECTL parts[] = {{0, 0, 4, 4}, {2, 2, 6, 6}, {10, 0, 10, 5}};
  auto rects = zrt::gdi::normalize_rects(parts);
  // Bands: [0,2) one span, [2,4) merged span, [4,6) one span.
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].right, 4);
  EXPECT_EQ(rects[1].left, 0);
  EXPECT_EQ(rects[1].right, 6);
  EXPECT_EQ(rects[2].left, 2);
  RECTL other[] = {{3, 0, 10, 3}};
  // Cutting with 3 to 10 by 0 to 3 leaves 3 to 4 in the first band and 3 to 6 in the second,
  // shortened to bottom 3. The third band starts at 4 and drops out.
  auto cut = zrt::gdi::intersect_rects(rects, other);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].left, 3);
  EXPECT_EQ(cut[0].right, 4);
  EXPECT_EQ(cut[0].bottom, 2);
  EXPECT_EQ(cut[1].right, 6);
  EXPECT_EQ(cut[1].bottom, 3);
}

TEST_F(Engine, RegionsSubtractAndExclude) {
  using zrt::gdi::RegionOp;
  RECTL outer[] = {{0, 0, 10, 10}}, hole[] = {{3, 3, 6, 6}};
  auto ring = zrt::gdi::combine_rects(outer, hole, RegionOp::subtract);
  ASSERT_EQ(ring.size(), 4u);  // above, left, right, below
  EXPECT_EQ(ring[0].bottom, 3);
  EXPECT_EQ(ring[1].right, 3);
  EXPECT_EQ(ring[2].left, 6);
  EXPECT_EQ(ring[3].top, 6);
  EXPECT_TRUE(zrt::gdi::combine_rects(hole, outer, RegionOp::subtract).empty());
  RECTL a[] = {{0, 0, 4, 4}}, b[] = {{2, 2, 6, 6}};
  auto x = zrt::gdi::combine_rects(a, b, RegionOp::exclusive);
  int64_t area = 0;
  for (const RECTL& r : x) area += int64_t(r.right - r.left) * (r.bottom - r.top);
  // The 2 by 2 overlap belongs to neither side, so it is taken off both squares: 24 is left. The
  // sum is right only if the resulting rectangles do not overlap.
  EXPECT_EQ(area, 16 + 16 - 2 * 4);
  // A clip built from the ring leaves the hole alone.
  zrt::gdi::Clip clip(ring);
  Surface d(10, 10);
  BRUSHOBJ brush = solid(0x0F0F0F);
  EXPECT_TRUE(EngPaint(d.so(), clip.get(), &brush, nullptr, R2_COPYPEN));
  EXPECT_EQ(d.px(4, 4), 0u);
  EXPECT_EQ(d.px(2, 4), 0x0F0F0Fu);
}

TEST_F(Engine, CopyWithinOneSurfaceHandlesOverlap) {
  Surface h(8, 1);
  for (int i = 0; i < 8; ++i) h.set(i, 0, ULONG(i + 1));
  RECTL r{2, 0, 8, 1};
  POINTL from{0, 0};
  // A plain left-to-right copy would read pixels it had just written and repeat 1, 2 along the
  // row. The result must look as if the source had been saved first.
  ASSERT_TRUE(EngCopyBits(h.so(), h.so(), nullptr, nullptr, &r, &from));
  const ULONG want[8] = {1, 2, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.px(i, 0), want[i]);

  // Downwards with an inverting ROP: rows are read before they are written.
  Surface v(1, 6);
  for (int i = 0; i < 6; ++i) v.set(0, i, ULONG(i + 1));
  RECTL down{0, 1, 1, 6};
  ASSERT_TRUE(EngBitBlt(v.so(), v.so(), nullptr, nullptr, nullptr, &down, &from, nullptr, nullptr, nullptr, 0x3333));
  // Row i receives the inverse of row i - 1, which held the value i.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(v.px(0, i), (~ULONG(i)) & 0xFFFFFF) << i;
}

TEST_F(Engine, BlitDrawsOnlyWhereTheSourceExists) {
  Surface s(4, 4);
  s.fill(0x00FF00);
  Surface d(8, 8);
  RECTL r{0, 0, 8, 8};
  // Only a 2 by 2 corner of the source remains from (2, 2) on, so the rest of the 8 by 8 target
  // keeps its 0.
  POINTL from{2, 2};
  ASSERT_TRUE(EngCopyBits(d.so(), s.so(), nullptr, nullptr, &r, &from));
  std::vector<std::string> want{"##......", "##......", "........", "........",
                                "........", "........", "........", "........"};
  EXPECT_EQ(d.picture(0x00FF00), want);
  // A negative origin shifts the source inward: target (2, 2) reads source (0, 0) and (5, 5) reads
  // (3, 3), while (1, 1) and (6, 6) fall outside it.
  POINTL negative{-2, -2};
  Surface d2(8, 8);
  ASSERT_TRUE(EngCopyBits(d2.so(), s.so(), nullptr, nullptr, &r, &negative));
  EXPECT_EQ(d2.px(1, 1), 0u);
  EXPECT_EQ(d2.px(2, 2), 0x00FF00u);
  EXPECT_EQ(d2.px(5, 5), 0x00FF00u);
  EXPECT_EQ(d2.px(6, 6), 0u);
}

// The low byte of the ROP4 applies where the mask is 1 and the high byte where it is 0. In 0xAAF0
// that is 0xF0, the pattern, and 0xAA, the unchanged destination. Mask bits are read from the high
// end, so 0xA0 selects pixels 0 and 2.
TEST_F(Engine, MaskSelectsForegroundAndBackgroundRops) {
  Surface mask(4, 1, BMF_1BPP);
  mask.row(0)[0] = 0xA0;  // 1 0 1 0
  Surface d(4, 1);
  d.fill(0x111111);
  RECTL r{0, 0, 4, 1};
  BRUSHOBJ b = solid(0x00AA00);
  POINTL m{0, 0};
  // Foreground (mask 1): pattern; background (mask 0): destination kept.
  ASSERT_TRUE(EngBitBlt(d.so(), nullptr, mask.so(), nullptr, nullptr, &r, nullptr, &m, &b, nullptr, 0xAAF0));
  EXPECT_EQ(d.px(0, 0), 0x00AA00u);
  EXPECT_EQ(d.px(1, 0), 0x111111u);
  EXPECT_EQ(d.px(2, 0), 0x00AA00u);
  EXPECT_EQ(d.px(3, 0), 0x111111u);
}

TEST_F(Engine, BlitRefusesWhatItCannotDraw) {
  Surface d(4, 4), d32(4, 4, BMF_32BPP);
  RECTL r{0, 0, 4, 4};
  // 0xFFFFFFFF as the solid colour marks a brush that is not solid, so the engine has no single
  // colour to write.
  BRUSHOBJ pattern = solid(0xFFFFFFFF);
  SetLastError(0);
  EXPECT_FALSE(EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &pattern, nullptr, 0xF0F0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  // The remaining refusals: a copy without a source, two different operations without a mask to
  // choose between them, a 32-bit target even for an operation without inputs, and a missing
  // target rectangle.
  EXPECT_FALSE(EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xAAF0));
  EXPECT_FALSE(EngBitBlt(d32.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(EngBitBlt(d.so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
}

}  // namespace
