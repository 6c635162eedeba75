/*
 * Tests colour translation in the engine, through whole copies and through direct questions to
 * translation objects. The first test copies a one-row source, from 1 to 32 bpp, through an
 * optional Xlate and compares destination pixels whose red is in the low byte. The second builds
 * Xlates between palettes and checks their flags, table and single-colour answers.
 */
#include <memory>

#include "surface_fixture.h"
#include "zrt/gdi/engine.h"

namespace {

using gdi_test::Engine;
using gdi_test::Surface;
using zrt::gdi::Xlate;

// One source row and the pixels it must become. want may be shorter than the three pixels copied;
// the others are then not compared.
struct DepthCase {
  const char* name;
  ULONG format;
  std::vector<BYTE> row;  // the source's first row
  int xlate;              // 0 none, 1 colour table, 2 5-5-5, 3 5-6-5, 4 BGR, 5 10-10-10
  std::vector<ULONG> want;  // destination pixels, PAL_RGB
};

TEST_F(Engine, CopyTranslatesEveryBitDepth) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  std::vector<RGBQUAD> table(256);
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};  // B, G, R
  // Table entry 12 is B 12, G 243, R 6, so a source index of 12 must come out as 0x0CF306.
  auto colour = [](int i) { return ULONG(i / 2) | ULONG(255 - i) << 8 | ULONG(i) << 16; };  // as RGB bytes
  // Row bytes are in memory order, leftmost pixel in the high bits: 0x40 starts 0, 1, 0. The 5-bit
  // blue 0x10 widens by repeating its top bits, 0x80 | 0x04 = 0x84. The fourth byte 0x99 must not
  // show in the result.
  std::vector<DepthCase> cases{
      {"1 bpp", BMF_1BPP, {0x40}, 1, {colour(0), colour(1), colour(0)}},
      {"1 bpp plain", BMF_1BPP, {0x40}, 0, {0x000000, 0xFFFFFF, 0x000000}},
      {"4 bpp", BMF_4BPP, {0x3C, 0xF0}, 1, {colour(3), colour(12), colour(15)}},
      {"8 bpp", BMF_8BPP, {7, 200, 255}, 1, {colour(7), colour(200), colour(255)}},
      {"16 bpp 5-5-5", BMF_16BPP, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, 2, {0x0000FF, 0x00FF00, 0xFF0000}},
      {"16 bpp 5-6-5", BMF_16BPP, {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x00}, 3, {0x0000FF, 0x00FF00, 0x840000}},
      {"16 bpp plain", BMF_16BPP, {0x1F, 0x00}, 0, {0x0000FF}},
      {"24 bpp BGR", BMF_24BPP, {0x11, 0x22, 0x33, 0xFF, 0, 0}, 4, {0x112233, 0xFF0000}},
      {"24 bpp plain", BMF_24BPP, {0x11, 0x22, 0x33}, 0, {0x332211}},
      {"32 bpp 10-10-10", BMF_32BPP, {0x00, 0x00, 0xF0, 0x3F}, 5, {0x0000FF}},
      {"32 bpp BGR", BMF_32BPP, {0x11, 0x22, 0x33, 0x99, 0, 0, 0xFF, 0x99}, 4, {0x112233, 0x0000FF}},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface src(3, 1, c.format);
    std::copy(c.row.begin(), c.row.end(), src.row(0));
    // Stays null for kind 0, so that copy runs with no translation object.
    std::unique_ptr<Xlate> x;
    switch (c.xlate) {
      case 1: x = std::make_unique<Xlate>(std::span<const RGBQUAD>(table), rgb); break;
      case 2: x = std::make_unique<Xlate>(PAL_BITFIELDS, rgb, 0x7C00, 0x03E0, 0x001F); break;
      case 3: x = std::make_unique<Xlate>(PAL_BITFIELDS, rgb, 0xF800, 0x07E0, 0x001F); break;
      case 4: x = std::make_unique<Xlate>(PAL_BGR, rgb); break;
      case 5: x = std::make_unique<Xlate>(PAL_BITFIELDS, rgb, 0x3FF00000, 0x000FFC00, 0x000003FF); break;
    }
    Surface dst(3, 1);
    RECTL r{0, 0, 3, 1};
    POINTL at{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, x ? x->get() : nullptr, &r, &at));
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(dst.px(LONG(i), 0), c.want[i]) << "pixel " << i;
  }
  EngDeletePalette(rgb);
}

TEST_F(Engine, TranslationsBetweenPalettes) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  // The first entry is red FF, green 80, blue 00; with red moved to the low byte it reads 0x0080FF
  // below.
  ULONG colours[2] = {0x00FF8000, 0x00000011};  // 0x00RRGGBB, as in a colour table
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);

  Xlate same(rgb, rgb);
  EXPECT_TRUE(same.get()->flXlate & XO_TRIVIAL);
  Xlate swap(rgb, bgr);
  EXPECT_EQ(XLATEOBJ_iXlate(swap.get(), 0x332211), 0x112233u);
  Xlate table(indexed, rgb);
  EXPECT_TRUE(table.get()->flXlate & XO_TABLE);
  // Asserted, not just expected, because the next line indexes the table.
  ASSERT_EQ(table.get()->cEntries, 2u);
  EXPECT_EQ(table.get()->pulXlate[0], 0x0080FFu);
  EXPECT_EQ(XLATEOBJ_iXlate(table.get(), 1), 0x110000u);
  EXPECT_EQ(XLATEOBJ_iXlate(table.get(), 7), 0u);  // beyond the table
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x123456), 0x123456u);
  EngDeletePalette(indexed);
  EngDeletePalette(bgr);
  EngDeletePalette(rgb);
}

}  // namespace
