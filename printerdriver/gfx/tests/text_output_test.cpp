// DrvTextOut on a five-layer page with the engine's own text output: black
// text and UV text go into their layers, everything else is drawn as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx_fixture.h"
#include "zrt/gdi/engine.h"

namespace {

using zrt::gdi::Font;
using zrt::gdi::TextRun;

constexpr LONG kWidth = 240, kHeight = 80, kStride = kWidth * 3;
constexpr size_t kLayer = size_t{kStride} * kHeight;
constexpr BYTE kPhoto[3] = {0x20, 0x80, 0xC0};

LOGFONTW Face(LONG height, BYTE italic) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfItalic = italic;
  lf.lfPitchAndFamily = 0x22;
  const std::u16string_view face = u"DejaVu Sans";
  std::memcpy(lf.lfFaceName, face.data(), face.size() * sizeof(WCHAR));
  return lf;
}

class TextOutput : public gfx_test::PdevTest {
 protected:
  void SetUp() override {
    PdevTest::SetUp();
    NewPage();
    page_ = so();
    page_->sizlBitmap = {kWidth, kHeight * 5};
    page_->cjBits = static_cast<ULONG>(bits_.size());
    page_->pvBits = page_->pvScan0 = bits_.data();
    page_->lDelta = kStride;
    page_->iBitmapFormat = BMF_24BPP;
    page_->iType = STYPE_BITMAP;
  }

  // A coloured page under the text, the other layers white.
  void NewPage() {
    bits_.assign(kLayer * 5, 0xFF);
    for (size_t i = 0; i < kLayer; ++i) bits_[i] = kPhoto[i % 3];
  }

  // Draws `text` in colour `color` through the hook, clipped to the page layer,
  // with an underline below the text.
  BOOL Draw(std::u16string_view text, ULONG color, BYTE italic = 0) {
    Font font(Face(-36, italic));
    EXPECT_TRUE(font.valid());
    TextRun run(font, text, POINTL{8, 50});
    zrt::gdi::Clip clip(RECTL{0, 0, kWidth, kHeight});
    BRUSHOBJ fore{color, nullptr, 0};
    RECTL extra[2] = {{8, 58, 120, 61}, {}};
    return cpdgfx::DrvTextOut(page_, run.get(), font.get(), clip.get(), extra, nullptr, &fore, nullptr, nullptr,
                              R2_COPYPEN | R2_COPYPEN << 8);
  }

  // Where the same call draws on a white page, over the whole page.
  std::vector<bool> InkOnWhite(std::u16string_view text, ULONG color, BYTE italic = 0) {
    std::vector<BYTE> white(kLayer, 0xFF);
    SURFOBJ plain = *page_;
    plain.dhpdev = nullptr;  // no device record: the engine draws it as given
    plain.sizlBitmap.cy = kHeight;
    plain.pvBits = plain.pvScan0 = white.data();
    SURFOBJ* saved = page_;
    page_ = &plain;
    EXPECT_TRUE(Draw(text, color, italic));
    page_ = saved;
    // Per byte, whether its pixel took any ink.
    std::vector<bool> ink(kLayer);
    for (size_t p = 0; p < kLayer; p += 3) {
      const bool inked = (white[p] & white[p + 1] & white[p + 2]) != 0xFF;
      ink[p] = ink[p + 1] = ink[p + 2] = inked;
    }
    return ink;
  }

  BYTE At(int layer, size_t i) const { return bits_[layer * kLayer + i]; }

  std::vector<BYTE> bits_;
  SURFOBJ* page_ = nullptr;
};

TEST_F(TextOutput, BlackTextKeepsItsInkAndThePageUnderIt) {
  dm().Print_side = 16;
  dm().Side[0].Print_mode = 3;
  pdev_->PassCounter = 1;
  // Italic glyphs reach past the text box; the capture still holds all of them.
  const std::u16string_view text = u"jfW_";
  const std::vector<bool> ink = InkOnWhite(text, 0, 1);
  ASSERT_TRUE(Draw(text, 0, 1));
  size_t inked = 0;
  for (size_t i = 0; i < kLayer; ++i) {
    if (ink[i]) {
      ++inked;
      ASSERT_EQ(At(0, i), 0) << i;
      ASSERT_EQ(At(1, i), 0) << i;
      ASSERT_EQ(At(2, i), kPhoto[i % 3]) << i;
    } else {
      ASSERT_EQ(At(0, i), kPhoto[i % 3]) << i;
      ASSERT_EQ(At(1, i), 0xFF) << i;
      ASSERT_EQ(At(2, i), 0xFF) << i;
    }
    ASSERT_EQ(At(4, i), 0xFF) << i;
  }
  EXPECT_GT(inked, 300u);
}

struct UvCase {
  const char* what;
  BYTE print_side;
  BYTE front_mode, front_uv;
  BYTE back_mode, back_uv;
  DWORD pass;
  bool captured;  // into layer 4 only; otherwise drawn on the page
};

TEST_F(TextOutput, TextInTheSidesUvColourGoesToTheUvLayerDuringUvPasses) {
  constexpr COLORREF kUvText = 0x00FF00FF;
  const UvCase cases[] = {
      {"YMC+UV pass", 16, 17, 17, 1, 16, 1, true},
      {"YMCK+UV pass", 16, 19, 19, 1, 16, 1, true},
      {"UV mode without text", 16, 17, 18, 1, 16, 1, false},
      {"separate UV page", 16, 17, 64, 1, 16, 2, false},
      {"colour-only side", 16, 1, 17, 1, 16, 1, false},
      {"back side's settings", 32, 1, 16, 18, 17, 2, true},
      {"front of the same card", 32, 1, 16, 18, 17, 1, false},
  };
  for (const UvCase& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    dm().Print_side = c.print_side;
    dm().Side[0].Print_mode = c.front_mode;
    dm().Side[0].UV_mode = c.front_uv;
    dm().Side[1].Print_mode = c.back_mode;
    dm().Side[1].UV_mode = c.back_uv;
    // Only the page's side has the colour as its UV text colour.
    const bool back = c.print_side == 32 && c.pass == 2;
    dm().Side[back ? 1 : 0].UV_text = kUvText;
    dm().Side[back ? 0 : 1].UV_text = 0x00123456;
    pdev_->PassCounter = c.pass;
    const std::vector<bool> ink = InkOnWhite(u"UV", kUvText);
    ASSERT_TRUE(Draw(u"UV", kUvText));
    size_t inked = 0;
    for (size_t i = 0; i < kLayer; ++i) {
      const BYTE drawn = static_cast<BYTE>(kUvText >> (8 * (i % 3)));
      inked += ink[i];
      ASSERT_EQ(At(0, i), ink[i] && !c.captured ? drawn : kPhoto[i % 3]) << i;
      ASSERT_EQ(At(4, i), ink[i] && c.captured ? drawn : 0xFF) << i;
      ASSERT_EQ(At(1, i), 0xFF) << i;
    }
    EXPECT_GT(inked, 100u);
  }
}

TEST_F(TextOutput, TildeTextIsNotDrawn) {
  dm().Encode_IC = 16;
  pdev_->PassCounter = 1;
  ASSERT_TRUE(Draw(u"~?4data", 0));
  EXPECT_EQ(pdev_->Records.held_count(), 1u) << "no job header yet";
  for (size_t i = 0; i < kLayer; ++i) ASSERT_EQ(At(0, i), kPhoto[i % 3]) << i;
}

}  // namespace
