// Image decoding: the pixels of good files, and a clear refusal of bad ones.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

#include "image.h"
#include "zrt/testing/temp_root.h"

namespace cardprint {
namespace {

// Writes the low 16 bits of `v`, low byte first as BMP headers store numbers. It overwrites bytes
// in place, so `b` must already reach that far.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8 & 0xFF;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = v >> (8 * i) & 0xFF;
}

// A BMP with the given pixel rows (already padded) and colour table.
std::vector<uint8_t> Bmp(int width, int height, int bits, std::vector<uint8_t> palette, std::vector<uint8_t> rows) {
  // 54 bytes are the 14-byte file header and the 40-byte information header; the colour table and
  // the pixel rows follow.
  std::vector<uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Where the pixel rows start: a table of three colours is 12 bytes, which gives 66.
  Put32(b, 10, static_cast<uint32_t>(54 + palette.size()));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  // A negative height goes through the cast as two's complement, so -1 is stored as 0xFFFFFFFF; it
  // marks rows stored top first.
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(bits));
  // Colours in the table, at four bytes each; 0 for the 24-bit files, which have none.
  Put32(b, 46, static_cast<uint32_t>(palette.size() / 4));
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), rows.begin(), rows.end());
  // The file size can be filled in only now that all parts are in place.
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// Pixel (x, y) as 0xRRGGBB.
uint32_t Px(const Image& img, int x, int y) {
  // Rows are found by stride, which includes their padding; within a row each pixel is three bytes
  // in the order blue, green, red.
  const uint8_t* p = img.bgr.data() + static_cast<size_t>(y) * img.stride() + 3 * x;
  return p[2] << 16 | p[1] << 8 | p[0];
}

// 2 x 2, bottom-up: the file's first row is the image's bottom row.
std::vector<uint8_t> Bmp24() {
  // Each row is two pixels of three bytes plus two bytes of padding. Bytes are in the order blue,
  // green, red, so 0, 0, 255 is red.
  return Bmp(2, 2, 24, {}, {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red, green */
                            255, 0, 0, 255, 255, 255, 0, 0 /* top: blue, white */});
}

TEST(Bmp, TwentyFourBitBottomUpRowsComeTopFirst) {
  std::string error;
  auto img = DecodeBmp(Bmp24(), error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->stride(), 8u);
  EXPECT_EQ(Px(*img, 0, 0), 0x0000FFu);
  EXPECT_EQ(Px(*img, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(*img, 0, 1), 0xFF0000u);
  EXPECT_EQ(Px(*img, 1, 1), 0x00FF00u);
}

TEST(Bmp, PalettedTopDownAndOneBitImagesUseTheirColourTable) {
  std::string error;
  // Height -1 makes the single row top-down. Table entries are blue, green, red, 0, so 0x33, 0x22,
  // 0x11 is colour 0x112233; the row holds indices 1, 2, 0 and one padding byte.
  auto eight = Bmp(3, -1, 8, {0, 0, 0, 0, 0x33, 0x22, 0x11, 0, 0xFF, 0xFF, 0xFF, 0}, {1, 2, 0, 0});
  auto img = DecodeBmp(eight, error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(Px(*img, 0, 0), 0x112233u);
  EXPECT_EQ(Px(*img, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(*img, 2, 0), 0u);
  // The highest bit is the leftmost pixel. Ten pixels need a second byte, where pixel 8 is the top
  // bit (0) and pixel 9 the next one (1), so the last check fails if the decoder stops after one
  // byte.
  auto one = Bmp(10, 1, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0b10000000, 0b01000000, 0, 0});
  img = DecodeBmp(one, error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(Px(*img, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(*img, 1, 0), 0u);
  EXPECT_EQ(Px(*img, 9, 0), 0xFFFFFFu);
}

struct BadBmp {
  const char* name;
  // A plain function pointer, which the captureless lambdas below convert to, so each bad file is
  // built only when its test runs.
  std::vector<uint8_t> (*make)();
  const char* error;
};

class BadBmpTest : public ::testing::TestWithParam<BadBmp> {};

TEST_P(BadBmpTest, IsRefused) {
  std::string error;
  EXPECT_FALSE(DecodeBmp(GetParam().make(), error));
  // Only a part of the message is compared, enough to show that the file was refused for the
  // intended reason.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Where a case starts from Bmp24, it is valid but for the bytes changed, so the refusal comes from
// them. Offset 10 is the pixel data offset, 14 the header size, 18 the width and 22 the height.
// 0x80000000 is the smallest 32-bit integer, whose negation does not fit in an int. 100000 x
// 100000 is 10,000,000,000 pixels, more than 32 bits hold, while 8000 x 8000 is 64,000,000 and
// overflows nothing.
const BadBmp kBadBmps[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, "cut short"},
    {"HeadersCut", [] { auto b = Bmp24(); b.resize(40); return b; }, "cut short"},
    {"PixelsCut", [] { auto b = Bmp24(); b.resize(b.size() - 1); return b; }, "pixel data"},
    {"CoreHeader", [] { auto b = Bmp24(); Put32(b, 14, 12); return b; }, "information header"},
    {"HeaderPastEnd", [] { auto b = Bmp24(); Put32(b, 14, 0x7FFFFFF0); return b; }, "information header"},
    {"OffsetPastEnd", [] { auto b = Bmp24(); Put32(b, 10, 0xFFFFFFF0); return b; }, "pixel data"},
    {"OffsetInsideHeader", [] { auto b = Bmp24(); Put32(b, 10, 20); return b; }, "pixel data"},
    {"ZeroWidth", [] { auto b = Bmp24(); Put32(b, 18, 0); return b; }, "no pixels"},
    {"NegativeWidth", [] { auto b = Bmp24(); Put32(b, 18, 0xFFFFFFFE); return b; }, "no pixels"},
    {"MinimumHeight", [] { auto b = Bmp24(); Put32(b, 22, 0x80000000); return b; }, "larger than"},
    {"HugeSides", [] { auto b = Bmp24(); Put32(b, 18, 100000); Put32(b, 22, 100000); return b; }, "larger than"},
    {"TooManyPixels", [] { auto b = Bmp24(); Put32(b, 18, 8000); Put32(b, 22, 8000); return b; }, "larger than"},
    {"SixteenBits", [] { auto b = Bmp24(); Put16(b, 28, 16); return b; }, "16 bits per pixel"},
    {"Compressed", [] { auto b = Bmp24(); Put32(b, 30, 1); return b; }, "compressed"},
    {"TwoPlanes", [] { auto b = Bmp24(); Put16(b, 26, 2); return b; }, "2 planes"},
    {"PaletteTooLarge", [] { return Bmp(1, 1, 1, std::vector<uint8_t>(12, 0), {0, 0, 0, 0}); }, "colour table of 3"},
    {"PalettePastEnd",
     [] { auto b = Bmp(1, 1, 8, {0, 0, 0, 0}, {0, 0, 0, 0}); Put32(b, 46, 200); b.resize(60); return b; },
     "colour table runs past"},
    {"IndexOutsideTable", [] { return Bmp(1, 1, 8, {0, 0, 0, 0}, {1, 0, 0, 0}); }, "colour 1 of a table of 1"},
};

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, BadBmpTest, ::testing::ValuesIn(kBadBmps),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> Png(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = format;
  png_alloc_size_t size = 0;
  // Without a buffer the call only reports the size needed; the second call writes the file. Row
  // stride 0 means the pixel rows are packed without padding.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second call sets `size` to the bytes really written.
  out.resize(size);
  return out;
}

TEST(Png, ColoursArriveAndTransparencyShowsWhite) {
  std::string error;
  // The second pixel is blue with alpha 0, so a decoder that merely dropped the alpha would give
  // blue instead of white.
  auto img = DecodePng(Png(2, 1, PNG_FORMAT_RGBA, {255, 0, 0, 255, 0, 0, 255, 0}), error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(Px(*img, 0, 0), 0xFF0000u);
  EXPECT_EQ(Px(*img, 1, 0), 0xFFFFFFu);
}

TEST(Png, CutShortOrCorruptDataIsRefused) {
  std::vector<uint8_t> pixels(64 * 64 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const auto good = Png(64, 64, PNG_FORMAT_RGB, pixels);
  std::string error;
  // The undamaged file has to decode first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(DecodePng(good, error)) << error;
  auto cut = good;
  cut.resize(good.size() / 2);
  EXPECT_FALSE(DecodePng(cut, error));
  EXPECT_NE(error.find("damaged PNG"), std::string::npos) << error;
  auto header = good;
  // Offset 16 comes after the 8-byte signature and the chunk's 4-byte length and 4-byte type. It
  // is the top byte of the big-endian width, so 64 becomes 0x7F000040.
  header[16] = 0x7F;  // a width beyond what libpng accepts
  EXPECT_FALSE(DecodePng(header, error));
  EXPECT_FALSE(DecodePng(std::vector<uint8_t>{}, error));
}

// Encodes an image of one flat colour in memory. The standard error handler ends the process on a
// libjpeg error, so there is no failure to return.
std::vector<uint8_t> Jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = r;
    row[3 * x + 1] = g;
    row[3 * x + 2] = b;
  }
  // The same row is written every time; jpeg_write_scanlines advances next_scanline, which ends
  // the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // `mem` and `size` are final only after jpeg_finish_compress. The buffer comes from malloc and
  // is not released by jpeg_destroy_compress, so it is copied and freed here.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

TEST(Jpeg, ColoursArriveNearlyUnchanged) {
  std::string error;
  auto img = DecodeJpeg(Jpeg(16, 8, 200, 40, 90), error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->height, 8);
  const uint32_t p = Px(*img, 5, 5);
  // JPEG is lossy even for a flat colour, through colour conversion and rounding, so each channel
  // may be off by up to 4.
  EXPECT_NEAR(static_cast<int>(p >> 16), 200, 4);
  EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 40, 4);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 90, 4);
}

TEST(Jpeg, CutShortOrGarbageDataIsRefused) {
  const auto good = Jpeg(64, 64, 10, 20, 30);
  std::string error;
  auto cut = good;
  cut.resize(good.size() / 2);
  EXPECT_FALSE(DecodeJpeg(cut, error));
  EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
  auto tail_cut = good;
  tail_cut.resize(good.size() - 20);  // the header is whole, the pixels are not
  // By default libjpeg only warns about data that ends early and fills in the missing pixels, so
  // the decoder must treat this as an error itself.
  EXPECT_FALSE(DecodeJpeg(tail_cut, error));
  EXPECT_EQ(error, "damaged JPEG data");
  // The first bytes are a valid JPEG start marker, so the refusal has to come from what follows
  // them.
  EXPECT_FALSE(DecodeJpeg(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02}, error));
  EXPECT_NE(error.find("unreadable JPEG"), std::string::npos) << error;
  EXPECT_FALSE(DecodeJpeg(std::vector<uint8_t>{}, error));
}

class ImageFile : public zrt::testing::TempRootTest {};

TEST_F(ImageFile, TheContentNotTheNameSelectsTheDecoder) {
  std::string error;
  const auto bmp = Bmp24();
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // it is loaded.
  std::ofstream(root() / "photo.png", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
  auto img = LoadImageFile(root() / "photo.png", error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(Px(*img, 1, 1), 0x00FF00u);
  std::ofstream(root() / "notes.txt") << "hello";
  EXPECT_FALSE(LoadImageFile(root() / "notes.txt", error));
  EXPECT_EQ(error, "not a PNG, JPEG or BMP image");
  EXPECT_FALSE(LoadImageFile(root() / "absent.jpg", error));
  EXPECT_EQ(error, "cannot read the file");
  // A folder exists but has no bytes to read; it must give the same message as an absent file.
  EXPECT_FALSE(LoadImageFile(root(), error));
  EXPECT_EQ(error, "cannot read the file");
}

}  // namespace
}  // namespace cardprint
