// Coordinates at the ends of their range reach the engine from drivers and
// applications; nothing may overflow or write outside the surface.
#include <climits>
#include <cstring>

#include "surface_fixture.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;

// Most calls here are checked only for their result: the point is that they return at all, with
// sums and differences that do not fit in 32 bits.
TEST_F(Engine, ExtremeCoordinatesStayInRange) {
  Surface d(8, 8), s(4, 4);
  s.fill(0xFFFFFF);
  BRUSHOBJ b = solid(0x00FF00);
  RECTL all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  POINTL far{INT_MIN, INT_MAX}, near{0, 0};
  EXPECT_TRUE(EngBitBlt(d.so(), s.so(), nullptr, nullptr, nullptr, &all, &far, nullptr, nullptr, nullptr, 0xCCCC));
  // Destination pixel (0, 0) would read source column 0 - INT_MIN = 2^31, one more than a LONG can
  // hold and far outside the 4 by 4 source.
  EXPECT_TRUE(EngBitBlt(d.so(), s.so(), nullptr, nullptr, nullptr, &all, &near, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(d.px(0, 0), 0u);  // the source starts far above and to the left
  // Stretches beyond 2^20 pixels a side are refused rather than half done.
  RECTL huge{0, 0, 1 << 22, 1 << 22}, big{-(1 << 19), 0, 1 << 19, 8}, src{0, 0, 4, 4};
  EXPECT_FALSE(EngStretchBlt(d.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &all, &all, nullptr, HALFTONE));
  EXPECT_FALSE(EngStretchBlt(d.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &huge, &src, nullptr, HALFTONE));
  EXPECT_FALSE(EngTransparentBlt(d.so(), s.so(), nullptr, nullptr, &all, &src, 0, 0));
  // The widest stretch accepted: from -2^19 to 2^19 is exactly 2^20 pixels. Column 7 falls near
  // the middle of the white source, so it must be drawn.
  EXPECT_TRUE(EngStretchBlt(d.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &big, &src, nullptr, HALFTONE));
  EXPECT_EQ(d.px(7, 7), 0xFFFFFFu);
  EXPECT_TRUE(EngLineTo(d.so(), nullptr, &b, INT_MIN, INT_MIN, INT_MAX, INT_MAX, nullptr, R2_COPYPEN));
  POINTFIX corners[3] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}};
  // A side of this parallelogram is nearly 2^32 sixteenths, or 2^28 pixels, yet the call must
  // succeed, unlike the oversized stretches above.
  EXPECT_TRUE(EngPlgBlt(d.so(), s.so(), nullptr, nullptr, nullptr, nullptr, nullptr, corners, &src, nullptr, 4));
  TRIVERTEX v[3] = {{INT_MIN, INT_MIN, 0, 0, 0, 0}, {INT_MAX, INT_MIN, 0, 0, 0, 0}, {INT_MIN, INT_MAX, 0, 0, 0, 0}};
  GRADIENT_TRIANGLE tri{0, 1, 2};
  GRADIENT_RECT gr{0, 1};
  EXPECT_TRUE(EngGradientFill(d.so(), nullptr, nullptr, v, 3, &tri, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  // Vertices 0 and 1 share the same y, so this rectangle has no height; an empty fill still counts
  // as success.
  EXPECT_TRUE(EngGradientFill(d.so(), nullptr, nullptr, v, 3, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));

  zrt::gdi::Path p;
  p.move_to(POINTFIX{INT_MIN, INT_MIN});
  p.line_to(POINTFIX{INT_MAX, INT_MIN});
  p.line_to(POINTFIX{INT_MAX, INT_MAX});
  p.bezier_to(POINTFIX{INT_MIN, INT_MAX}, POINTFIX{INT_MAX, INT_MIN}, POINTFIX{INT_MIN, INT_MIN});
  p.close_figure();
  // Rectangles are given in whole pixels, and INT_MAX * 16 does not fit the path's fixed-point
  // coordinates.
  p.add_rectangle(RECTL{INT_MIN, INT_MIN, INT_MAX, INT_MAX});
  EXPECT_TRUE(EngFillPath(d.so(), p.get(), nullptr, &b, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_TRUE(EngStrokePath(d.so(), p.get(), nullptr, nullptr, &b, nullptr, nullptr, R2_COPYPEN));

  LOGFONTW lf{};
  lf.lfHeight = -20;
  zrt::gdi::Font font(lf);
  LONG wide[2] = {INT_MAX, INT_MAX};
  zrt::gdi::TextRun run(font, u"WW", POINTL{INT_MAX - 5, INT_MIN + 5}, wide);
  // The start and the two advances add up to almost three times INT_MAX, so the end must stop at
  // the limit instead of wrapping to a negative value.
  EXPECT_EQ(run.end().x, INT_MAX);
  EXPECT_TRUE(EngTextOut(d.so(), run.get(), font.get(), nullptr, nullptr, nullptr, &b, nullptr, nullptr, R2_COPYPEN));
}

}  // namespace
