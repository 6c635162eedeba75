// Every drawing call, with random arguments, changes no pixel outside its clip.
#include <random>

#include "surface_fixture.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;

// Return values are ignored, because many random calls are invalid and may be refused. What must
// hold is that a call, refused or not, leaves the pixels outside the clip as they were.
TEST_F(Engine, RandomCallsStayInsideTheirClip) {
  // A fixed seed repeats the same sequence of numbers from run to run, so the round number from
  // SCOPED_TRACE leads back to a failure.
  std::mt19937 rng(20261219);
  auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The corners are left unsorted, so a and b below can be mirrored or empty. Only the clip's
  // parts are put in order.
  auto rect = [&](int lo, int hi) { return RECTL{num(lo, hi), num(lo, hi), num(lo, hi), num(lo, hi)}; };
  Surface src(9, 7), mask(9, 7, BMF_1BPP), src8(9, 7, BMF_8BPP);
  for (LONG y = 0; y < 7; ++y) {
    for (LONG x = 0; x < 9; ++x) src.set(x, y, ULONG(rng()) & 0xFFFFFF);
    // Nine mask pixels take two bytes in a row.
    for (LONG i = 0; i < 2; ++i) mask.row(y)[i] = BYTE(rng());
    for (LONG i = 0; i < 9; ++i) src8.row(y)[i] = BYTE(rng());
  }
  LOGFONTW lf{};
  lf.lfHeight = -9;
  zrt::gdi::Font font(lf);

  int drawn = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<RECTL> parts;
    for (int i = num(1, 3); i > 0; --i) {
      // Reaches past the 16 by 16 surface on both sides, so the surface's edge is tested along
      // with the clip's.
      RECTL r = rect(-2, 18);
      parts.push_back(RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                            std::max(r.top, r.bottom)});
    }
    zrt::gdi::Clip clip(parts);
    // A separate list of the clip's rectangles, against which each pixel is judged after the call.
    std::vector<RECTL> inside = zrt::gdi::normalize_rects(parts);
    Surface d(16, 16);
    // Gives the 256 pixels different values, from 0x5A5A00 to 0x5A5AFF, so a pixel moved from
    // elsewhere on the surface is noticed as well as a newly drawn one.
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 16; ++x) d.set(x, y, 0x5A5A00 + ULONG(x + 16 * y));
    std::vector<ULONG> before(256);
    for (LONG i = 0; i < 256; ++i) before[i] = d.px(i % 16, i / 16);

    BRUSHOBJ brush = solid(ULONG(rng()) & 0xFFFFFF);
    RECTL a = rect(-4, 20), b = rect(-3, 12);
    POINTL p{num(-5, 12), num(-5, 10)}, q{num(-5, 12), num(-5, 10)};
    ULONG rop4 = ULONG(num(0, 0xFFFF));
    CLIPOBJ* pco = clip.get();
    switch (num(0, 8)) {
      case 0:
        EngBitBlt(d.so(), num(0, 1) ? src.so() : src8.so(), num(0, 1) ? mask.so() : nullptr, pco, nullptr, &a, &p, &q,
                  &brush, nullptr, rop4);
        break;
      case 1:
        EngStretchBltROP(d.so(), src.so(), nullptr, pco, nullptr, nullptr, nullptr, &a, &b, nullptr,
                         num(0, 1) ? HALFTONE : COLORONCOLOR, &brush, rop4);
        break;
      case 2: {
        zrt::gdi::Path path;
        std::vector<POINTL> pts;
        for (int i = num(2, 6); i > 0; --i) pts.push_back(POINTL{num(-4, 20), num(-4, 20)});
        path.add_polygon(pts);
        LINEATTRS la{};
        la.fl = num(0, 1) ? LA_GEOMETRIC : 0;
        la.elWidth.e = float(num(1, 5));
        la.iJoin = ULONG(num(0, 2));
        la.iEndCap = ULONG(num(0, 2));
        EngStrokeAndFillPath(d.so(), path.get(), pco, nullptr, &brush, &la, &brush, nullptr, MIX(num(1, 16)),
                             num(0, 1) ? FP_WINDINGMODE : FP_ALTERNATEMODE);
        break;
      }
      case 3:
        EngLineTo(d.so(), pco, &brush, num(-30, 40), num(-30, 40), num(-30, 40), num(-30, 40), nullptr, MIX(num(1, 16)));
        break;
      case 4: {
        POINTFIX fx[3];
        // Fixed-point coordinates with 16 steps to a pixel: -64 to 320 is -4 to 20 pixels, the
        // range the other shapes use.
        for (auto& f : fx) f = POINTFIX{num(-64, 320), num(-64, 320)};
        EngPlgBlt(d.so(), src.so(), nullptr, pco, nullptr, nullptr, nullptr, fx, &b, nullptr, HALFTONE);
        break;
      }
      case 5: {
        TRIVERTEX v[3];
        // Three vertices serve all modes; the rectangle modes use only the first two.
        for (auto& t : v) t = TRIVERTEX{num(-4, 20), num(-4, 20), COLOR16(rng()), COLOR16(rng()), COLOR16(rng()), 0};
        GRADIENT_TRIANGLE tri{0, 1, 2};
        GRADIENT_RECT gr{0, 1};
        ULONG mode = ULONG(num(0, 2));
        EngGradientFill(d.so(), pco, nullptr, v, 3, mode == GRADIENT_FILL_TRIANGLE ? static_cast<PVOID>(&tri) : &gr, 1,
                        nullptr, nullptr, mode);
        break;
      }
      case 6: {
        BLENDOBJ blend{{AC_SRC_OVER, 0, BYTE(num(0, 255)), 0}};
        EngAlphaBlend(d.so(), src.so(), pco, nullptr, &a, &b, &blend);
        break;
      }
      case 7:
        // The transparent colour is taken from the source itself, so at least one source pixel
        // counts as transparent.
        EngTransparentBlt(d.so(), src.so(), pco, nullptr, &a, &b, src.px(0, 0), 0);
        break;
      case 8: {
        zrt::gdi::TextRun run(font, u"Wg", POINTL{num(-10, 20), num(-5, 25)});
        EngTextOut(d.so(), run.get(), font.get(), pco, nullptr, &a, &brush, &brush, nullptr, R2_COPYPEN);
        break;
      }
    }
    bool changed = false;
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 16; ++x) {
        changed = changed || d.px(x, y) != before[x + 16 * y];
        bool visible = false;
        // Right and bottom are outside, as in the engine. Another reading here would wrongly
        // excuse or accuse the pixels along the edge.
        for (const RECTL& r : inside) visible = visible || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        if (!visible) {
          ASSERT_EQ(d.px(x, y), before[x + 16 * y]) << x << "," << y;
        }
      }
    drawn += changed;
  }
  // Guards the test itself: if the engine refused everything, no pixel would change and the check
  // above would pass without proving anything. More than 150 of the 400 rounds must alter the
  // surface.
  EXPECT_GT(drawn, 150);  // most calls draw something inside their clip
}

}  // namespace
