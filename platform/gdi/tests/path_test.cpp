/*
 * Draws paths, lines and clipped paint on small surfaces and compares the resulting pixels with
 * expected ones. A test builds a Path or passes end points, draws with a solid brush through an
 * engine call, then checks a text picture or single pixels. Surfaces start at 0, so a pixel that
 * was not drawn reads as 0. Two tests use an inverting mix, under which a pixel touched twice
 * would turn back to 0. Another test reads a path back through the enumeration calls without
 * drawing.
 */
#include "surface_fixture.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;
using zrt::gdi::Path;

// Whole pixels to the 28.4 fixed point that paths use, 16 units to a pixel: fx(2, 5) is (32, 80).
POINTFIX fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

TEST_F(Engine, FilledRectangleCoversItsPixelsExactly) {
  Surface d(6, 5);
  Path p;
  // Right and bottom are exclusive, so this covers columns 1 to 3 and rows 1 and 2.
  p.add_rectangle(RECTL{1, 1, 4, 3});
  EXPECT_EQ(p.get()->cCurves, 4u);
  EXPECT_TRUE(p.get()->fl & PO_ALL_INTEGERS);
  BRUSHOBJ b = solid(0xABCDEF);
  ASSERT_TRUE(EngFillPath(d.so(), p.get(), nullptr, &b, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  std::vector<std::string> want{"......", ".###..", ".###..", "......", "......"};
  EXPECT_EQ(d.picture(0xABCDEF), want);
}

// Pixel (3, 3) lies in both rectangles. A ray from it crosses two edges, an even number, so
// alternate mode leaves it out; both rectangles run the same way round, so its winding number is
// not zero and winding mode fills it.
TEST_F(Engine, FillModesDifferOnOverlaps) {
  Path p;
  p.add_rectangle(RECTL{0, 0, 4, 4});
  p.add_rectangle(RECTL{2, 2, 6, 6});
  BRUSHOBJ b = solid(0xFFFFFF);
  Surface alt(6, 6), wind(6, 6);
  ASSERT_TRUE(EngFillPath(alt.so(), p.get(), nullptr, &b, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  ASSERT_TRUE(EngFillPath(wind.so(), p.get(), nullptr, &b, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(alt.px(3, 3), 0u);
  EXPECT_EQ(wind.px(3, 3), 0xFFFFFFu);
  EXPECT_EQ(alt.px(1, 1), 0xFFFFFFu);
  EXPECT_EQ(alt.px(5, 5), 0xFFFFFFu);
  EXPECT_EQ(alt.px(5, 0), 0u);
}

TEST_F(Engine, LinesLeaveOutTheirLastPixel) {
  Surface d(6, 6);
  BRUSHOBJ b = solid(0x0000FF);
  ASSERT_TRUE(EngLineTo(d.so(), nullptr, &b, 0, 0, 4, 0, nullptr, R2_COPYPEN));
  // Draws (0, 2), (1, 3) and (2, 4); the end point (3, 5) stays clear.
  ASSERT_TRUE(EngLineTo(d.so(), nullptr, &b, 0, 2, 3, 5, nullptr, R2_COPYPEN));
  std::vector<std::string> want{"####..", "......", "#.....", ".#....", "..#...", "......"};
  EXPECT_EQ(d.picture(0x0000FF), want);
  // A line from far outside is cut to the surface.
  ASSERT_TRUE(EngLineTo(d.so(), nullptr, &b, -2000000000, 5, 2000000000, 5, nullptr, R2_COPYPEN));
  EXPECT_EQ(d.picture(0x0000FF)[5], "######");
}

// Each side leaves out its last pixel and the next side starts there, so a corner is drawn once. A
// corner drawn twice under R2_XORPEN would show as a gap.
TEST_F(Engine, ClosedOutlineInvertsEachPixelOnce) {
  Surface d(6, 5);
  Path p;
  p.add_polygon(std::vector<POINTL>{{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  BRUSHOBJ b = solid(0xFFFFFF);
  ASSERT_TRUE(EngStrokePath(d.so(), p.get(), nullptr, nullptr, &b, nullptr, nullptr, R2_XORPEN));
  std::vector<std::string> want{"#####.", "#...#.", "#...#.", "#####.", "......"};
  EXPECT_EQ(d.picture(0xFFFFFF), want);
}

TEST_F(Engine, WideLineCoversItsWidth) {
  Surface d(16, 10);
  Path p;
  p.move_to(fx(2, 5));
  p.line_to(fx(12, 5));
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iEndCap = ENDCAP_BUTT;
  la.iJoin = JOIN_MITER;
  // A geometric line takes its width from the float member of elWidth. Width 4 around y = 5 covers
  // rows 3 to 6, and butt caps add nothing beyond x = 2 and x = 12.
  la.elWidth.e = 4.0f;
  BRUSHOBJ b = solid(0x00FF00);
  ASSERT_TRUE(EngStrokePath(d.so(), p.get(), nullptr, nullptr, &b, nullptr, &la, R2_COPYPEN));
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 16; ++x)
      EXPECT_EQ(d.px(x, y) == 0x00FF00, x >= 2 && x < 12 && y >= 3 && y < 7) << x << "," << y;

  // A wide outline drawn with an inverting mix touches each pixel once,
  // and mitred corners stay square.
  Surface o(12, 12);
  Path r;
  r.add_rectangle(RECTL{3, 3, 9, 9});
  la.elWidth.e = 2.0f;
  // Width 2 puts the outer edge at 2 to 10 and the hole at 4 to 8. Pixel (3, 3) belongs to two
  // sides where they meet, so it would read 0 if each side were inverted separately.
  ASSERT_TRUE(EngStrokePath(o.so(), r.get(), nullptr, nullptr, &b, nullptr, &la, R2_XORPEN));
  EXPECT_EQ(o.px(2, 2), 0x00FF00u);
  EXPECT_EQ(o.px(3, 3), 0x00FF00u);
  EXPECT_EQ(o.px(4, 4), 0u);
  EXPECT_EQ(o.px(9, 9), 0x00FF00u);
  EXPECT_EQ(o.px(6, 2), 0x00FF00u);
  EXPECT_EQ(o.px(6, 1), 0u);
}

TEST_F(Engine, PaintFillsTheClipRegion) {
  Surface d(6, 4);
  RECTL parts[] = {{0, 0, 2, 2}, {4, 2, 6, 4}};
  // The two parts span the whole surface between them, so painting the clip's bounds instead of
  // its rectangles would fill the empty corners too.
  zrt::gdi::Clip clip(parts);
  BRUSHOBJ b = solid(0x202020);
  ASSERT_TRUE(EngPaint(d.so(), clip.get(), &b, nullptr, R2_COPYPEN));
  std::vector<std::string> want{"##....", "##....", "....##", "....##"};
  EXPECT_EQ(d.picture(0x202020), want);
  EXPECT_FALSE(EngPaint(d.so(), clip.get(), &b, nullptr, 0));  // no binary operation
}

TEST_F(Engine, StrokeAndFillDrawsBoth) {
  Surface d(6, 6);
  Path p;
  p.add_rectangle(RECTL{1, 1, 5, 5});
  BRUSHOBJ fill = solid(0x00FF00), pen = solid(0x0000FF);
  // The fill covers 1 to 4 and the outline runs along 1 to 5. Pixel (1, 1) is in both and shows
  // the pen, so the outline must be drawn over the fill.
  ASSERT_TRUE(EngStrokeAndFillPath(d.so(), p.get(), nullptr, nullptr, &pen, nullptr, &fill, nullptr, R2_COPYPEN,
                                   FP_ALTERNATEMODE));
  EXPECT_EQ(d.px(1, 1), 0x0000FFu);
  EXPECT_EQ(d.px(5, 3), 0x0000FFu);
  EXPECT_EQ(d.px(2, 2), 0x00FF00u);
  EXPECT_EQ(d.px(0, 0), 0u);
}

// The first figure comes back as two records, its line points and then its curve points, with the
// begin flag on the first and the end and close flags on the second.
TEST_F(Engine, PathEnumeratesSubpathsAndCurves) {
  Path p;
  p.move_to(fx(0, 0));
  p.line_to(fx(8, 0));
  p.bezier_to(fx(10, 0), fx(10, 8), fx(8, 8));
  p.close_figure();
  p.move_to(fx(20, 20));
  p.line_to(fx(21, 21));
  EXPECT_TRUE(p.get()->fl & PO_BEZIERS);
  PATHOBJ_vEnumStart(p.get());
  PATHDATA pd;
  EXPECT_TRUE(PATHOBJ_bEnum(p.get(), &pd));
  EXPECT_EQ(pd.flags & (PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH), PD_BEGINSUBPATH);
  ASSERT_EQ(pd.count, 2u);
  EXPECT_EQ(pd.pptfx[1].x, 8 * 16);
  EXPECT_TRUE(PATHOBJ_bEnum(p.get(), &pd));
  EXPECT_EQ(pd.flags, PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(pd.count, 3u);
  // FALSE means that no records follow, not that pd is empty: it still holds the last figure, so a
  // loop must use pd before it stops.
  EXPECT_FALSE(PATHOBJ_bEnum(p.get(), &pd));
  EXPECT_TRUE(pd.flags & PD_BEGINSUBPATH);
  EXPECT_TRUE(pd.flags & PD_ENDSUBPATH);
  EXPECT_EQ(pd.count, 2u);
  // An object that does not come from a Path has no points to enumerate and is refused.
  PATHOBJ foreign{};
  EXPECT_FALSE(PATHOBJ_bEnum(&foreign, &pd));
}

TEST_F(Engine, CurvedFigureIsFilledInside) {
  Surface d(20, 20);
  Path p;
  // A circle of radius 8 around (10, 10) from four curves.
  const LONG k = 71;  // 8 * 0.5523 * 16
  p.move_to(POINTFIX{18 * 16, 10 * 16});
  p.bezier_to(POINTFIX{18 * 16, 10 * 16 + k}, POINTFIX{10 * 16 + k, 18 * 16}, POINTFIX{10 * 16, 18 * 16});
  p.bezier_to(POINTFIX{10 * 16 - k, 18 * 16}, POINTFIX{2 * 16, 10 * 16 + k}, POINTFIX{2 * 16, 10 * 16});
  p.bezier_to(POINTFIX{2 * 16, 10 * 16 - k}, POINTFIX{10 * 16 - k, 2 * 16}, POINTFIX{10 * 16, 2 * 16});
  p.bezier_to(POINTFIX{10 * 16 + k, 2 * 16}, POINTFIX{18 * 16, 10 * 16 - k}, POINTFIX{18 * 16, 10 * 16});
  p.close_figure();
  BRUSHOBJ b = solid(0xFFFFFF);
  ASSERT_TRUE(EngFillPath(d.so(), p.get(), nullptr, &b, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(d.px(10, 10), 0xFFFFFFu);
  EXPECT_EQ(d.px(10, 3), 0xFFFFFFu);
  // Inside the circle's bounding box but outside the circle: the pixel's centre is 6.5 away on
  // both axes, about 9.2 from the middle against a radius of 8.
  EXPECT_EQ(d.px(3, 3), 0u);
  EXPECT_EQ(d.px(16, 16), 0u);
}

}  // namespace
