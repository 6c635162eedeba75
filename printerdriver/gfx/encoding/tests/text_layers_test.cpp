/*
 * Checks that text drawn onto a five-layer bitmap ends up in the right layers. DrawTextIntoLayers
 * works only inside given bounds, so the table compares its output byte for byte with
 * WholeSurface, a simple reference that captures the full bitmap. Both draw the same FakeText onto
 * the same Photo. Further tests look at single pixels and at how ChooseTextCapture picks the
 * capture.
 */
#include "cpdencoding/text_layers.h"

#include <gtest/gtest.h>

#include <vector>

namespace cpd::encoding {
namespace {

// A row has 38 * 3 = 114 pixel bytes and 6 of padding, so code that mixes up width and stride
// gives wrong bytes.
constexpr LONG kWidth = 38, kStride = 120, kRows = 30;  // rows padded past the last pixel
constexpr size_t kLayer = size_t(kStride) * kRows;

// The page as drawn in layer 0 and something different in every other layer.
std::vector<BYTE> Photo() {
  std::vector<BYTE> bits(5 * kLayer);
  // The remainder stays below 251, so no page byte equals the 0xFF that marks undrawn background.
  // At the same offset, neighbouring layers differ by 131 modulo 251: byte 0 is 0 in layer 0 and
  // 131 in layer 1.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>((i * 7 + i / kLayer * 31) % 251);
  return bits;
}

// What the engine draws for the string: glyph bytes inside the text box, and an
// opaque background that stays white.
struct FakeText {
  TextBounds box;
  BOOL result = TRUE;
  // Draws into layer 0 only, clipped to the page. It leaves glyph bytes behind even when it
  // returns FALSE, so a failed capture has something to undo.
  BOOL operator()(std::vector<BYTE>& bits) const {
    for (LONG y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, kRows); ++y)
      for (LONG x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, kWidth); ++x)
        for (int c = 0; c < 3; ++c) {
          size_t i = size_t(y) * kStride + size_t(x) * 3 + c;
          // The three bytes are 0, 0x40 and 0x80, never 0xFF, so a glyph byte cannot be mistaken
          // for background.
          if ((x + y) % 3 == 0) bits[i] = static_cast<BYTE>(c * 0x40);  // glyph: black and greys
        }
    return result;
  }
};

// The capture over the whole bitmap, as a reference for the bounded one.
BOOL WholeSurface(TextCapture kind, std::vector<BYTE>& bits, const FakeText& text) {
  if (kind == TextCapture::none) return text(bits);
  // The page is set aside and the bitmap made white, so that after drawing, a byte other than 0xFF
  // must belong to the text.
  std::vector<BYTE> first = bits;
  std::fill(bits.begin(), bits.end(), BYTE{0xFF});
  BOOL r = text(bits);
  if (r)
    for (size_t i = 0; i < kLayer; ++i) {
      if (bits[i] == 0xFF) continue;
      if (kind == TextCapture::black) {
        // The page byte has to reach layer 2 before the glyph overwrites it in layer 0 two lines
        // below.
        first[2 * kLayer + i] = first[i];
        first[kLayer + i] = bits[i];
        first[i] = bits[i];
      } else {
        first[4 * kLayer + i] = bits[i];
      }
    }
  // This also runs after a failed drawing, when first is still the unchanged page.
  bits = first;
  return r;
}

struct CaptureCase {
  const char* what;
  TextCapture kind;
  TextBounds box;
  BOOL result;
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.what; }

class BoundedCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(BoundedCapture, GivesTheSameSurfaceAsTheWholeBitmapCapture) {
  const CaptureCase& c = GetParam();
  FakeText text{c.box, c.result};
  std::vector<BYTE> expected = Photo();
  BOOL expected_result = WholeSurface(c.kind, expected, text);
  std::vector<BYTE> bits = Photo();
  LayeredSurface surface{bits, kStride, kWidth};
  // The text box united with an extra rectangle that the string does not reach.
  TextBounds bounds = c.box.united({c.box.left, c.box.top, c.box.left + 1, c.box.top + 1});
  EXPECT_EQ(DrawTextIntoLayers(c.kind, surface, bounds, [&] { return text(bits); }), expected_result) << c.what;
  // The comparison covers all five layers and the row padding, so a stray write outside the bounds
  // is found too.
  EXPECT_TRUE(bits == expected) << c.what;
}

// Several boxes leave the 38 by 30 page: {30, 25, 90, 90} shrinks to columns 30 to 37 and rows 25
// to 29, while {50, 0, 70, 10} has no pixel on it and must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCapture,
    ::testing::Values(CaptureCase{"black text", TextCapture::black, {3, 4, 20, 12}, TRUE},
                      CaptureCase{"uv text", TextCapture::uv, {3, 4, 20, 12}, TRUE},
                      CaptureCase{"other text", TextCapture::none, {3, 4, 20, 12}, TRUE},
                      CaptureCase{"failed drawing restores the page", TextCapture::black, {0, 0, 10, 10}, FALSE},
                      CaptureCase{"failed uv drawing", TextCapture::uv, {0, 0, 10, 10}, FALSE},
                      CaptureCase{"bounds past the edges", TextCapture::black, {-5, -3, 60, 45}, TRUE},
                      CaptureCase{"uv bounds past the edges", TextCapture::uv, {30, 25, 90, 90}, TRUE},
                      CaptureCase{"bounds outside the page", TextCapture::black, {50, 0, 70, 10}, TRUE}));

TEST(TextLayers, BlackTextLandsInLayersZeroAndOneWithThePageUnderItInLayerTwo) {
  std::vector<BYTE> bits = Photo();
  const std::vector<BYTE> photo = bits;
  LayeredSurface surface{bits, kStride, kWidth};
  FakeText text{{2, 2, 6, 6}};
  ASSERT_TRUE(DrawTextIntoLayers(TextCapture::black, surface, text.box, [&] { return text(bits); }));
  // Glyph pixels are those where x + y divides by 3: 3 + 3 = 6 does, 4 + 3 = 7 does not.
  size_t glyph = 3 * kStride + 3 * 3;  // (3, 3): a glyph pixel, blue byte 0
  size_t blank = 3 * kStride + 4 * 3;  // (4, 3): background of the string
  EXPECT_EQ(bits[glyph], 0);
  EXPECT_EQ(bits[kLayer + glyph], 0);
  EXPECT_EQ(bits[2 * kLayer + glyph], photo[glyph]);
  EXPECT_EQ(bits[blank], photo[blank]);
  EXPECT_EQ(bits[kLayer + blank], photo[kLayer + blank]);
}

TEST(TextLayers, UvTextIsFoundOnlyInLayerFour) {
  std::vector<BYTE> bits = Photo();
  const std::vector<BYTE> photo = bits;
  LayeredSurface surface{bits, kStride, kWidth};
  FakeText text{{2, 2, 6, 6}};
  ASSERT_TRUE(DrawTextIntoLayers(TextCapture::uv, surface, text.box, [&] { return text(bits); }));
  // The added 1 selects the second byte of the pixel, which the text draws as 0x40.
  size_t glyph = 3 * kStride + 3 * 3 + 1;
  EXPECT_TRUE(std::equal(bits.begin(), bits.begin() + kLayer, photo.begin())) << "the visible page is unchanged";
  EXPECT_EQ(bits[4 * kLayer + glyph], 0x40);
}

TEST(TextLayers, TheCaptureFollowsTheBrushThePassAndTheUvSettings) {
  // The first argument must equal this colour exactly; one more is already too much. Black is
  // decided earlier, even in a pass where UV capture is possible.
  const COLORREF uv = 0x00FF00FF;
  EXPECT_EQ(ChooseTextCapture(0, 1, 16, uv), TextCapture::black);
  EXPECT_EQ(ChooseTextCapture(0, 5, 17, 0), TextCapture::black) << "black wins";
  for (int kind : {5, 6, 7}) {
    EXPECT_EQ(ChooseTextCapture(uv, kind, 17, uv), TextCapture::uv) << kind;
    EXPECT_EQ(ChooseTextCapture(uv, kind, 19, uv), TextCapture::uv) << kind;
  }
  EXPECT_EQ(ChooseTextCapture(uv, 3, 17, uv), TextCapture::none) << "a separate UV page draws normally";
  EXPECT_EQ(ChooseTextCapture(uv, 5, 18, uv), TextCapture::none);
  EXPECT_EQ(ChooseTextCapture(uv + 1, 5, 17, uv), TextCapture::none);
  EXPECT_EQ(ChooseTextCapture(kNoSolidColor, 5, 17, uv), TextCapture::none) << "a pattern brush";
}

}  // namespace
}  // namespace cpd::encoding
