/*
 * Checks how BMP images are laid into the one-byte-per-dot UV plane: pixel formats, conversion to
 * grey, the no-printing colour, placement, clipping, choice of entries and error codes. A test
 * adds image bytes to the in-memory files, fills slots of `entries`, calls Make and then inspects
 * the plane, either as text through Rows or byte by byte. Make starts from an empty plane, while
 * files and entries persist between calls within a test. Grey is (30 R + 59 G + 11 B) / 100 in
 * integer arithmetic.
 */
#include <gtest/gtest.h>

#include "cpdplanes/uv_image.h"
#include "test_files.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;
using cpd::planes::testing::FailingFiles;
using cpd::planes::testing::MakeBmp;
using cpd::planes::testing::Put16;
using cpd::planes::testing::Put32;

namespace {

// Landscape 8 x 4 plane unless a test says otherwise.
const PlaneGeometry kGeometry{4, 8};
// A COLORREF holds red in its lowest byte, whereas the palette values given to MakeBmp are
// 0x00RRGGBB. The same red is therefore written 0xFF0000 in the palettes below.
constexpr uint32_t kRed = 0x0000FF;  // no-printing colour as COLORREF (red)

// Takes colours as R, G, B and stores them in the B, G, R order of 24-bit BMP rows. The row is not
// padded here, since MakeBmp does that.
std::vector<uint8_t> Bgr(std::initializer_list<std::array<uint8_t, 3>> rgb) {
  std::vector<uint8_t> row;
  for (auto& p : rgb) row.insert(row.end(), {p[2], p[1], p[0]});
  return row;
}

class UvImageTest : public zrt::testing::TempRootTest {
 protected:
  std::vector<uint8_t> plane = std::vector<uint8_t>(kGeometry.size(), 0);
  MemoryFiles files;
  std::array<UvImageEntry, 8> entries{};

  UvImageResult Make(int side = 1, bool portrait = false, PlaneGeometry g = kGeometry) {
    // Clears the plane first, so a second call in the same test shows nothing left from the one
    // before.
    plane.assign(g.size(), 0);
    return MakeUvImagePlane(entries, files, UvPlacement{g, portrait, kRed}, side, plane);
  }
  // The plane as rows of text, one digit per dot: '.' 0, '#' 255, else the value mod 10.
  std::vector<std::string> Rows(PlaneGeometry g = kGeometry) const {
    std::vector<std::string> out;
    for (int y = 0; y < g.rows; ++y) {
      std::string row;
      for (int x = 0; x < g.row_length; ++x) {
        const uint8_t v = plane[y * g.row_length + x];
        // Different amounts can share a digit: 100, 150 and 200 all print as '0'. Tests that need
        // the exact amount therefore read `plane` as well.
        row += v == 0 ? '.' : v == 255 ? '#' : char('0' + v % 10);
      }
      out.push_back(row);
    }
    return out;
  }
  using Rowset = std::vector<std::string>;
};

TEST_F(UvImageTest, TrueColourImageAtItsPositionWithTheNoPrintingColourLeftOut) {
  // 3 x 2 image: white, red (no-printing), (10, 20, 30) -> 18 / white, white, white.
  files.Add("a.bmp", MakeBmp(3, 2, 24, {}, {Bgr({{255, 255, 255}, {255, 0, 0}, {10, 20, 30}}),
                                             Bgr({{255, 255, 255}, {255, 255, 255}, {255, 255, 255}})}));
  // The fields are: in use, file name, left, top and card side. With left 3 and top 1, the image's
  // third pixel lands in row 1, column 5, and the red one leaves column 4 at 0 instead of its grey
  // 76.
  entries[0] = UvImageEntry{1, "a.bmp", 3, 1, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows(), (Rowset{"........", "...#.8..", "...###..", "........"}));
  EXPECT_EQ(plane[1 * 8 + 5], 18);
}

TEST_F(UvImageTest, SixteenAndThirtyTwoBitPixels) {
  // Pixels of 16 bits hold five bits per colour, red highest. 31 must widen to 255, or red would
  // not match the no-printing colour and white would not give 255. In the 32-bit image the fourth
  // byte, here 7, must not disturb that match.
  std::vector<uint8_t> row16(4);
  Put16(row16, 0, 0x7FFF);   // white
  Put16(row16, 2, 31 << 10);  // red, the no-printing colour
  files.Add("16.bmp", MakeBmp(2, 1, 16, {}, {row16}));
  std::vector<uint8_t> row32{255, 255, 255, 0, 0, 0, 255, 7};  // white; red with a fourth byte
  files.Add("32.bmp", MakeBmp(2, 1, 32, {}, {row32}));
  std::vector<uint8_t> green16(4);
  Put16(green16, 0, 31 << 5);  // full green: 59 x 255 / 100 = 150
  files.Add("g16.bmp", MakeBmp(1, 1, 16, {}, {green16}));
  entries[0] = UvImageEntry{1, "16.bmp", 0, 0, 1};
  entries[1] = UvImageEntry{1, "32.bmp", 0, 1, 1};
  entries[2] = UvImageEntry{1, "g16.bmp", 0, 2, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows(), (Rowset{"#.......", "#.......", "0.......", "........"}));
  EXPECT_EQ(plane[16], 150);
}

TEST_F(UvImageTest, PaletteImagesOfEightFourAndOneBit) {
  // 8 bits: entry 1 grey 100, entry 2 the no-printing colour, index 9 beyond the palette (black).
  files.Add("8.bmp", MakeBmp(4, 1, 8, {0xFFFFFF, 0x646464, 0xFF0000}, {{1, 2, 9, 0}}));
  // 4 bits, high nibble first: pixels 1, 0, 1.
  files.Add("4.bmp", MakeBmp(3, 1, 4, {0x000000, 0xFFFFFF}, {{0x10, 0x10}}));
  // 1 bit, highest bit first: pixels 1, 0, 0, 1, 1.
  files.Add("1.bmp", MakeBmp(5, 1, 1, {0x646464, 0xC8C8C8}, {{0x98}}));
  // Entry 0 reads 100, left out, black and white. Black and left out both give 0, so both show as
  // '.'. In the 4-bit image the fourth nibble lies beyond the width of 3 and is not laid.
  entries[0] = UvImageEntry{1, "8.bmp", 0, 0, 1};
  entries[1] = UvImageEntry{1, "4.bmp", 0, 1, 1};
  entries[2] = UvImageEntry{1, "1.bmp", 0, 2, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows(), (Rowset{"0..#....", "#.#.....", "00000...", "........"}));
  // 1-bit pixels take their entry's amount: 200, 100, 100, 200, 200.
  EXPECT_EQ(std::vector<uint8_t>(plane.begin() + 16, plane.begin() + 21), (std::vector<uint8_t>{200, 100, 100, 200, 200}));
}

TEST_F(UvImageTest, OneBitPaletteTurnsBlackAndWhiteAroundTheNoPrintingColour) {
  // Entry 1 is the no-printing colour: pixels 0 print UV, pixels 1 do not.
  files.Add("e1.bmp", MakeBmp(4, 1, 1, {0x123456, 0xFF0000}, {{0x50}}));  // 0 1 0 1
  // Entry 0 is the no-printing colour: the other way round.
  files.Add("e0.bmp", MakeBmp(4, 1, 1, {0xFF0000, 0x123456}, {{0x50}}));
  // With the no-printing colour in a two-entry palette, the other entry prints at full 255,
  // whatever its own colour. 0x123456 would otherwise give grey 45, as the amounts do in the 1-bit
  // image of the test above.
  entries[0] = UvImageEntry{1, "e1.bmp", 0, 0, 1};
  entries[1] = UvImageEntry{1, "e0.bmp", 0, 1, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows(), (Rowset{"#.#.....", ".#.#....", "........", "........"}));
}

TEST_F(UvImageTest, PortraitPlacementTurnsThePageAQuarterTurn) {
  files.Add("p.bmp", MakeBmp(2, 1, 24, {}, {Bgr({{255, 255, 255}, {100, 100, 100}})}));
  // The page's left offset counts up from the plane's last row and its top offset runs along the
  // row. Pixel 0 goes to (4 - 1 - 1) x 8 + 2 = 18 and pixel 1 one row higher, to 10.
  entries[0] = UvImageEntry{1, "p.bmp", 1, 2, 1};
  // Page width is the plane's 4 rows: pixel (0, j) goes to (4 - 1 - (1 + j)) x 8 + 2 + 0.
  EXPECT_EQ(Make(1, true).code, 0u);
  EXPECT_EQ(plane[18], 255);
  EXPECT_EQ(plane[10], 100);
  EXPECT_EQ(std::count_if(plane.begin(), plane.end(), [](uint8_t v) { return v != 0; }), 2);
}

TEST_F(UvImageTest, ImagesAreCutAtThePageEdges) {
  const auto white = Bgr({{255, 255, 255}, {255, 255, 255}, {255, 255, 255}});
  files.Add("w.bmp", MakeBmp(3, 3, 24, {}, {white, white, white}));
  // Of the 3 x 3 image, two columns and two rows still fit at left 6, top 2. Cutting an image,
  // even down to nothing, is not an error, so the code stays 0.
  entries[0] = UvImageEntry{1, "w.bmp", 6, 2, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows(), (Rowset{"........", "........", "......##", "......##"}));
  entries[0].left = 8;  // left edge past the page's width
  EXPECT_EQ(Make().code, 0u);
  EXPECT_FALSE(std::any_of(plane.begin(), plane.end(), [](uint8_t v) { return v; }));
  // Positions close to the 32-bit limit must not wrap round onto the page when the image size is
  // added.
  entries[0] = UvImageEntry{1, "w.bmp", 0xFFFFFFF0u, 0xFFFFFFF0u, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_FALSE(std::any_of(plane.begin(), plane.end(), [](uint8_t v) { return v; }));
}

TEST_F(UvImageTest, EntriesOfTheOtherSideAndAfterTheFirstUnusedOneAreLeftOut) {
  const auto white = Bgr({{255, 255, 255}});
  files.Add("w.bmp", MakeBmp(1, 1, 24, {}, {white}));
  // An entry for the other side is passed over and the search goes on, but an unused entry ends
  // it: entry 3 is never laid although it is in use.
  entries[0] = UvImageEntry{1, "w.bmp", 0, 0, 2};
  entries[1] = UvImageEntry{1, "w.bmp", 1, 0, 1};
  entries[2] = UvImageEntry{0, "w.bmp", 2, 0, 1};
  entries[3] = UvImageEntry{1, "w.bmp", 3, 0, 1};
  EXPECT_EQ(Make(1).code, 0u);
  EXPECT_EQ(Rows()[0], ".#......");
  EXPECT_EQ(Make(2).code, 0u);
  EXPECT_EQ(Rows()[0], "#.......");
  // With the first entry unused the list counts as empty, so entry 1 no longer prints either.
  entries[0].rc = 0;
  EXPECT_EQ(Make(1).code, 0u);
  EXPECT_EQ(Rows()[0], "........");
}

TEST_F(UvImageTest, AMissingFileAmongThreeStillLaysTheOthersAndIsReported) {
  const auto white = Bgr({{255, 255, 255}});
  files.Add("w.bmp", MakeBmp(1, 1, 24, {}, {white}));
  entries[0] = UvImageEntry{1, "w.bmp", 0, 0, 1};
  entries[1] = UvImageEntry{1, "gone.bmp", 1, 0, 1};
  entries[2] = UvImageEntry{1, "w.bmp", 2, 0, 1};
  // A file that can't be opened doesn't stop the run: entry 2 is still laid, and the result names
  // the failing entry by its index.
  const UvImageResult r = Make();
  EXPECT_EQ(r.code, kImageErrorOpen);
  EXPECT_EQ(r.error_index, 1);
  EXPECT_EQ(Rows()[0], "#.#.....");
}

TEST_F(UvImageTest, LaterImagesOverwriteEarlierOnes) {
  files.Add("w.bmp", MakeBmp(2, 1, 24, {}, {Bgr({{255, 255, 255}, {255, 255, 255}})}));
  // This pixel has the no-printing colour and still clears the white dot beneath it. Leaving out a
  // colour means writing 0, not keeping what an earlier image laid there, so the order of the
  // entries matters.
  files.Add("r.bmp", MakeBmp(1, 1, 24, {}, {Bgr({{255, 0, 0}})}));
  entries[0] = UvImageEntry{1, "w.bmp", 0, 0, 1};
  entries[1] = UvImageEntry{1, "r.bmp", 1, 0, 1};
  EXPECT_EQ(Make().code, 0u);
  EXPECT_EQ(Rows()[0], "#.......");
}

TEST_F(UvImageTest, BadFilesGiveTheirCode) {
  const auto good = MakeBmp(2, 2, 24, {}, {Bgr({{1, 2, 3}, {4, 5, 6}}), Bgr({{7, 8, 9}, {10, 11, 12}})});
  // Edits a copy, so that each case differs from the valid file in one respect and the next one
  // starts clean.
  auto with = [&](auto edit) {
    auto f = good;
    edit(f);
    return f;
  };
  auto short_palette_image = MakeBmp(8, 2, 8, {0xFFFFFF}, {});
  // Removes 9 of the 16 pixel bytes, leaving 7, so not even one row of 8 is complete.
  short_palette_image.resize(short_palette_image.size() - 9);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  // The valid file has 70 bytes: 54 of headers and two rows of 6 pixel bytes plus 2 of padding.
  // Cutting 2 bytes loses only padding of the last stored row and is accepted; cutting 3 loses a
  // pixel byte. The edits address header fields by offset: 10 data offset, 14 header size, 18
  // width, 22 height, 28 bit count, 30 compression, 46 colour count.
  const std::vector<Case> cases{
      {"not BM", with([](auto& f) { f[1] = 'X'; }), kImageErrorFormat},
      {"10 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 10), kImageErrorFormat},
      {"short information header", std::vector<uint8_t>(good.begin(), good.begin() + 40), kImageErrorFormat},
      {"pixel data short", std::vector<uint8_t>(good.begin(), good.end() - 3), kImageErrorFormat},
      {"only the row padding missing", std::vector<uint8_t>(good.begin(), good.end() - 2), 0},
      {"data offset past the file", with([](auto& f) { Put32(f, 10, 5000); }), kImageErrorFormat},
      {"top-down rows", with([](auto& f) { Put32(f, 22, uint32_t(-2)); }), kImageErrorFormat},
      {"compressed", with([](auto& f) { Put32(f, 30, 1); }), kImageErrorFormat},
      {"header size 12", with([](auto& f) { Put32(f, 14, 12); }), kImageErrorFormat},
      {"huge width", with([](auto& f) { Put32(f, 18, 0x7FFFFFFF); }), kImageErrorFormat},
      {"huge height", with([](auto& f) { Put32(f, 22, 0x7FFFFFFF); }), kImageErrorFormat},
      {"2 bits: nothing laid", with([](auto& f) { Put16(f, 28, 2); }), 0},
      {"24 bits with a colour count: nothing laid", with([](auto& f) { Put32(f, 46, 4); }), 0},
      {"palette header of 12 bytes", with([](auto& f) { Put16(f, 28, 8), Put32(f, 14, 12); }), kImageErrorFormat},
      {"palette data offset inside the headers",
       with([](auto& f) { Put16(f, 28, 8), Put32(f, 10, 20); }), kImageErrorFormat},
      {"palette pixel data short", short_palette_image, kImageErrorFormat},
  };
  for (const Case& c : cases) {
    files.Add("x.bmp", c.bytes);
    entries[0] = UvImageEntry{1, "x.bmp", 0, 0, 1};
    const UvImageResult r = Make();
    EXPECT_EQ(r.code, c.code) << c.what;
    // Without an error the index is -1, which keeps it apart from a failure in entry 0.
    EXPECT_EQ(r.error_index, c.code ? 0 : -1) << c.what;
  }
  // Serves the 54 header bytes and fails beyond them. The headers and the reported size are valid,
  // so the failure comes from reading pixels and must give the read code, not the format code.
  FailingFiles unreadable(good.size(), std::vector<uint8_t>(good.begin(), good.begin() + 54));
  entries[0] = UvImageEntry{1, "x.bmp", 0, 0, 1};
  plane.assign(kGeometry.size(), 0);
  EXPECT_EQ(MakeUvImagePlane(entries, unreadable, UvPlacement{kGeometry, false, kRed}, 1, plane).code,
            kImageErrorRead);
  // Reports 100 bytes, enough for the headers, but serves none, so reading the headers themselves
  // fails.
  FailingFiles no_header(100);
  EXPECT_EQ(MakeUvImagePlane(entries, no_header, UvPlacement{kGeometry, false, kRed}, 1, plane).code,
            kImageErrorRead);
}

TEST_F(UvImageTest, HeadersAreReadAsLittleEndianFields) {
  // Two palette entries put the data at 54 + 2 x 4 = 62. A row of 5 one-byte pixels is padded to
  // 8, which makes the file 62 + 24 bytes long. Width and height differ, so swapped fields would
  // be noticed.
  files.Add("h.bmp", MakeBmp(5, 3, 8, {0, 0}, {}, 2));
  auto f = files.Open("h.bmp");
  BmpFileHeader fh;
  BmpInfoHeader ih;
  ASSERT_EQ(ReadBmpHeaders(*f, fh, ih), 0u);
  EXPECT_EQ(fh.data_offset, 62u);
  EXPECT_EQ(fh.file_size, 62u + 8 * 3);
  EXPECT_EQ(ih.size, 40u);
  EXPECT_EQ(ih.width, 5);
  EXPECT_EQ(ih.height, 3);
  EXPECT_EQ(ih.bit_count, 8);
  EXPECT_EQ(ih.colors_used, 2u);
}

}  // namespace
