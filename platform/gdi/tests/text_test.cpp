/*
 * Checks text output from face name to pixels: mapping names to installed families, borrowing
 * glyphs from other faces, and drawing on a baseline, under clips and over opaque boxes. A test
 * builds a Font from a LOGFONTW, lays a string out as a TextRun at a baseline origin, and passes
 * both to EngTextOut, mostly through draw(). The ink() box of a colour then tells where glyphs
 * landed. Limits are ranges where they depend on the face's design.
 */
#include <cstring>
#include <fstream>

#include "surface_fixture.h"
#include "zrt/gdi/engine.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;
using zrt::gdi::Font;
using zrt::gdi::TextRun;

// A negative height asks for that em size in pixels. The default 0x22 means variable pitch, swiss
// family. The structure starts zeroed and at most LF_FACESIZE - 1 units are copied, so a long name
// is cut and still terminated.
LOGFONTW logfont(std::u16string_view face, LONG height, BYTE pitchAndFamily = 0x22) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = pitchAndFamily;
  std::memcpy(lf.lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
  return lf;
}

// The box around every pixel of colour c (empty when there is none).
RECTL ink(const Surface& s, ULONG c) {
  // Starts inverted so the first match sets each side; with no match it stays that way, and right
  // < left marks it empty. Right and bottom are exclusive: a lone pixel at (3, 5) gives {3, 5, 4,
  // 6}.
  RECTL box{0x7FFFFFFF, 0x7FFFFFFF, -1, -1};
  for (LONG y = 0; y < s.so()->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < s.so()->sizlBitmap.cx; ++x)
      if (s.px(x, y) == c) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

BOOL draw(Surface& s, TextRun& run, Font& font, ULONG color, CLIPOBJ* pco = nullptr, RECTL* opaque = nullptr,
          RECTL* extra = nullptr) {
  // The back brush matters only when an opaque rectangle is given; rectangles in extra take the
  // text colour.
  BRUSHOBJ fore = solid(color), back = solid(0x00FFFF);
  return EngTextOut(s.so(), run.get(), font.get(), pco, extra, opaque, &fore, &back, nullptr, R2_COPYPEN);
}

TEST_F(Engine, FaceNamesMapToInstalledFamilies) {
  struct Case {
    std::u16string face;
    BYTE pitch;
    const char* family;
  } cases[] = {
      {u"Helvetica", 0x22, "DejaVu Sans"},
      {u"Courier", 0x31, "DejaVu Sans Mono"},
      {u"\uFF2D\uFF33 \u660E\u671D", 0x11, "DejaVu Serif"},
      {u"arial", 0, "DejaVu Sans"},
      {u"No Such Face", FF_ROMAN, "DejaVu Serif"},
      {u"", FIXED_PITCH, "DejaVu Sans Mono"},
  };
  for (const Case& c : cases) {
    // A name without a match falls back on the hints: FF_ROMAN gives the serif family and
    // FIXED_PITCH the mono one.
    EXPECT_EQ(zrt::gdi::map_face_name(c.face, c.pitch), c.family);
    // An installed family of the asked name may come first; the stand-in is
    // always there (the build installs it).
    Font asked(logfont(c.face, -42, c.pitch));
    EXPECT_TRUE(asked.valid());
    std::u16string family = zrt::to_utf16(c.family);
    Font standin(logfont(family, -42, c.pitch));
    ASSERT_TRUE(standin.valid());
    EXPECT_EQ(standin.family(), c.family);
  }
}

TEST_F(Engine, CharactersTheFaceLacksComeFromAnInstalledFaceThatHasThem) {
  struct Case {
    std::u16string face;
    char32_t ch;
    const char* family;  // nullptr: the font's own family
  } cases[] = {
      {u"\uFF2D\uFF33 \u660E\u671D", U'A', nullptr},           // MS Mincho: Latin from its stand-in
      {u"\uFF2D\uFF33 \u660E\u671D", U'\u65E5', "IPAMincho"},  // kanji from the Mincho face
      {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", U'\u3042', "IPAGothic"},
      {u"ms pgothic", U'\u672C', "IPAPGothic"},
  };
  for (const Case& c : cases) {
    Font font(logfont(c.face, -40));
    ASSERT_TRUE(font.valid());
    EXPECT_EQ(font.glyph_family(c.ch), c.family ? std::string(c.family) : font.family()) << uint32_t(c.ch);
    EXPECT_EQ(font.missing_glyphs(), 0u);
  }
  // A Latin face still draws Japanese text with some face that has it.
  Font arial(logfont(u"Arial", -40));
  // Which face supplies the kanji depends on what is installed, so the test asks for some face
  // other than the font's own.
  EXPECT_FALSE(arial.glyph_family(U'\u65E5').empty());
  EXPECT_NE(arial.glyph_family(U'\u65E5'), arial.family());

  Surface s(200, 80);
  s.fill(0xFFFFFF);
  Font mincho(logfont(u"\uFF2D\uFF33 \u660E\u671D", -40));
  TextRun run(mincho, u"\u65E5\u672C", POINTL{10, 60});
  ASSERT_TRUE(draw(s, run, mincho, 0x000000));
  RECTL box = ink(s, 0x000000);
  // At an em of 40 one kanji is about 40 wide, so a box wider than 60 takes two.
  EXPECT_GT(box.right - box.left, 60) << "both characters are drawn";
}

TEST_F(Engine, ACharacterNoFaceHasIsDrawnAsTheMissingGlyphAndCounted) {
  Font font(logfont(u"Arial", -40));
  ASSERT_TRUE(font.valid());
  const char32_t nowhere = 0x10FFFD;  // a private-use character no installed face defines
  Surface s(100, 80);
  s.fill(0xFFFFFF);
  TextRun run(font, u"\U0010FFFD\U0010FFFD", POINTL{10, 60});
  ASSERT_TRUE(draw(s, run, font, 0x000000));
  RECTL box = ink(s, 0x000000);
  EXPECT_GT(box.right, box.left) << "the missing glyph is drawn";
  EXPECT_EQ(font.glyph_family(nowhere), "");
  // The string holds the character twice and glyph_family() has looked it up once more, yet the
  // count stays 1.
  EXPECT_EQ(font.missing_glyphs(), 1u) << "counted once per character";
  std::ifstream log(zrt::root::subdir("log") / "debug.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("no installed face has U+10FFFD"), std::string::npos) << text;
}

TEST_F(Engine, GlyphLandsOnItsBaselineWithoutGreys) {
  Font font(logfont(u"DejaVu Sans", -40));
  ASSERT_TRUE(font.valid());
  Surface s(100, 80);
  s.fill(0xFFFFFF);
  TextRun run(font, u"H", POINTL{10, 60});
  ASSERT_TRUE(draw(s, run, font, 0x000000));
  RECTL box = ink(s, 0x000000);
  EXPECT_EQ(box.bottom, 60);  // ink ends on the baseline
  // 0.73 * 40 is about 29, so a top between 28 and 33 leaves some room for rounding.
  EXPECT_GE(box.top, 60 - 32);  // cap height about 0.73 em
  EXPECT_LE(box.top, 60 - 27);
  EXPECT_GE(box.left, 11);
  EXPECT_LE(box.left, 16);
  EXPECT_GE(box.right - box.left, 20);
  EXPECT_LE(box.right - box.left, 32);
  for (LONG y = 0; y < 80; ++y)
    for (LONG x = 0; x < 100; ++x) ASSERT_TRUE(s.px(x, y) == 0 || s.px(x, y) == 0xFFFFFF);

  // The next glyph starts one advance further on.
  Surface two(140, 80);
  two.fill(0xFFFFFF);
  TextRun pair(font, u"HH", POINTL{10, 60});
  ASSERT_TRUE(draw(two, pair, font, 0x000000));
  LONG advance = font.glyph(U'H').advance;
  EXPECT_EQ(pair.end().x, 10 + 2 * advance);
  // The second H repeats the first exactly one whole-pixel advance to the right.
  EXPECT_EQ(ink(two, 0).right, box.right + advance);
  EXPECT_EQ(run.get()->rclBkGround.top, 60 - font.ascent());
  // Metrics for text metrics and underlines, in the size's pixels.
  EXPECT_GE(font.ascent() + font.descent(), 40);
  EXPECT_LE(font.ascent() + font.descent(), 52);
  EXPECT_GT(font.average_width(), 15);
  EXPECT_LT(font.average_width(), 30);
  EXPECT_GE(font.underline_offset(), 1);
  EXPECT_LE(font.underline_offset(), 8);
  EXPECT_GE(font.underline_thickness(), 1);
  EXPECT_LE(font.underline_thickness(), 4);
}

TEST_F(Engine, TextIsClippedAndDrawnOverItsOpaqueBox) {
  Font font(logfont(u"DejaVu Sans Mono", -20, 0x31));
  Surface s(120, 40);
  TextRun run(font, u"MMMM", POINTL{5, 30});
  // Four mono cells of about 12 pixels from x = 5 would end near 53, so the edge at 30 has text to
  // cut; ink past 20 shows that the second M was started.
  zrt::gdi::Clip clip(RECTL{0, 0, 30, 40});
  RECTL opaque = run.get()->rclBkGround;
  ASSERT_TRUE(draw(s, run, font, 0x0000FF, clip.get(), &opaque));
  RECTL text = ink(s, 0x0000FF), back = ink(s, 0x00FFFF);
  EXPECT_LE(text.right, 30);
  EXPECT_GT(text.right, 20);
  EXPECT_EQ(back.left, 5);
  EXPECT_EQ(back.right, 30);
  EXPECT_EQ(back.top, 30 - font.ascent());
}

TEST_F(Engine, ExtraRectanglesUnderlineInTheTextColour) {
  Font font(logfont(u"DejaVu Sans", -20));
  Surface s(60, 40);
  TextRun run(font, u"ab", POINTL{5, 25});
  // An empty rectangle ends the list, as the call takes no count. The right edge is exclusive, so
  // x = 39 is painted and 40 is not.
  RECTL extra[2] = {{5, 27, 40, 29}, {0, 0, 0, 0}};
  ASSERT_TRUE(draw(s, run, font, 0xFF0000, nullptr, nullptr, extra));
  EXPECT_EQ(s.px(39, 28), 0xFF0000u);
  EXPECT_EQ(s.px(40, 28), 0u);
  // A solid colour of 0xFFFFFFFF marks a brush that isn't solid, which EngTextOut refuses for
  // text.
  BRUSHOBJ pattern = solid(0xFFFFFFFF);
  EXPECT_FALSE(EngTextOut(s.so(), run.get(), font.get(), nullptr, nullptr, nullptr, &pattern, nullptr, nullptr,
                          R2_COPYPEN));
}

TEST_F(Engine, StringObjectKeepsOneGlyphPerUnit) {
  Font font(logfont(u"DejaVu Sans", -20));
  std::u16string text = u"A\U0001F600B";
  TextRun run(font, text, POINTL{0, 20});
  STROBJ* so = run.get();
  ASSERT_EQ(so->cGlyphs, 4u);
  EXPECT_EQ(std::u16string(so->pwszOrg, so->cGlyphs), text);
  // The surrogate pair takes two entries; the second is an empty glyph with no advance, so B
  // starts at the same x.
  EXPECT_EQ(so->pgp[2].pgdf->pgb->sizlBitmap.cx, 0);  // second unit of the pair
  EXPECT_EQ(so->pgp[3].ptl.x, so->pgp[2].ptl.x);
  ULONG count = 0;
  GLYPHPOS* gp = nullptr;
  STROBJ_vEnumStart(so);
  // FALSE means no further batch follows: the four glyphs came in one go.
  EXPECT_FALSE(STROBJ_bEnum(so, &count, &gp));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(gp, so->pgp);
  // Given advances replace the font's.
  LONG dx[3] = {7, 9, 11};
  TextRun spaced(font, u"abc", POINTL{100, 20}, dx);
  // 100 + 7 + 9 = 116, and the last advance of 11 puts the end at 127.
  EXPECT_EQ(spaced.get()->pgp[2].ptl.x, 116);
  EXPECT_EQ(spaced.end().x, 127);
}

}  // namespace
