// Drawing through the application side onto the page surface of a driver
// that hooks nothing: the engine draws, the tests read the pixels.
#include <array>

#include "printer_fixture.h"
#include "win/errors.h"

namespace {

using gdi_test::page_color;
using gdi_test::PageView;
using gdi_test::PrinterTest;

// Draws through the public GDI calls on a page of a test printer and compares pixels of the
// surface kept in the driver's record with expected colours. The fixture opens a document with
// page(), turns a COLORREF into the page's palette order with c(), and ends the document with
// close(). Dib holds bitmap headers with their colour table, and image_bits fills matching pixels
// for the depth test. The tests go from fills, clipping and blits to DIB formats, text, lines and
// refused input, and the last one checks process exit.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

class DrawTest : public PrinterTest {
 protected:
  // Ends a document that is still open before the base class tears down, also when a failed ASSERT
  // left the test early.
  void TearDown() override {
    close();
    PrinterTest::TearDown();
  }
  // A printer DC on the first page of a document.
  HDC page(bool bgr, LONG w = 64, LONG h = 48) {
    // Tests that loop over both palette formats call page() again, so the former document has to
    // end before rec_ and dc_ are overwritten.
    close();
    rec_ = record(u"Plain");
    bgr_ = bgr;
    dc_ = open(u"Plain", bgr ? DWORD(gdi_test::kBgrPalette) : 0u, w, h);
    EXPECT_NE(dc_, nullptr);
    EXPECT_GT(start(dc_), 0);
    return dc_;
  }
  void close() {
    if (!dc_) return;
    EXPECT_GT(EndDoc(dc_), 0);
    // The exchange leaves dc_ null, so the later close() from page() or TearDown does nothing
    // instead of ending the same document twice.
    DeleteDC(std::exchange(dc_, nullptr));
  }
  PageView view() const { return PageView(rec_->surface); }
  struct Px {
    LONG x, y;
    COLORREF color;
  };
  void expect_pixels(std::initializer_list<Px> pixels) const {
    auto v = view();
    for (const Px& p : pixels) EXPECT_EQ(v.px(p.x, p.y), c(p.color)) << p.x << "," << p.y;
  }
  ULONG c(COLORREF color) const { return page_color(color, bgr_); }
  void fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    EXPECT_TRUE(FillRect(dc, &r, b));
    DeleteObject(b);
  }
  // No pixel of the driver's second page (below the page area) was drawn.
  void expect_below_page_untouched(LONG h) {
    auto v = view();
    // Starts at row h, the first one past the page, and goes to the end of the surface. White is
    // 0xFFFFFF in both palette orders, so it needs no c().
    for (LONG y = h; y < v.height(); ++y)
      for (LONG x = 0; x < v.width(); ++x) ASSERT_EQ(v.px(x, y), 0xFFFFFFu) << x << "," << y;
  }

  gdi_test::Record* rec_ = nullptr;
  HDC dc_ = nullptr;
  bool bgr_ = false;
};

// A BITMAPINFO with room for 256 colours or three masks.
struct Dib {
  // The header has to come first with the colours directly behind it, because info() passes the
  // address of the whole struct as a BITMAPINFO. Masks for BI_BITFIELDS go in the same place as
  // the colours.
  BITMAPINFOHEADER h{};
  RGBQUAD colors[256]{};
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
  Dib(LONG w, LONG height, WORD bpp, DWORD compression = BI_RGB) {
    h.biSize = sizeof h;
    h.biWidth = w;
    // A positive height means the bottom row is stored first, a negative one the top row.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    h.biCompression = compression;
  }
  // RGBQUAD starts with blue, the reverse of a COLORREF, so the channels are taken out one by one.
  void color(int i, COLORREF c) { colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }
};

TEST_F(DrawTest, FillsRopsAndRectanglesInBothPaletteFormats) {
  for (bool bgr : {false, true}) {
    SCOPED_TRACE(bgr ? "PAL_BGR" : "PAL_RGB");
    HDC dc = page(bgr);
    // inv is the complement of red in each channel: 255 - 200 = 55, 255 - 10 = 245, 255 - 20 =
    // 235.
    const COLORREF red = RGB(200, 10, 20), inv = RGB(55, 245, 235);
    fill(dc, RECT{4, 4, 20, 12}, red);
    // The right and bottom edges are not part of a filled rectangle: 4 to 20 ends at column 19,
    // and 4 to 12 at row 11.
    expect_pixels({{4, 4, red}, {19, 11, red}, {20, 11, kWhite}, {19, 12, kWhite}});
    // Covers columns 10 to 29, half on the red rectangle and half on white paper. Red turns into
    // inv at (10, 8), and white into black at (25, 9).
    EXPECT_TRUE(PatBlt(dc, 10, 8, 20, 2, DSTINVERT));
    HBRUSH brush = CreateSolidBrush(red);
    HGDIOBJ old = SelectObject(dc, brush);
    // White paper XOR the red brush gives the complement of red, hence inv at (3, 21).
    EXPECT_TRUE(PatBlt(dc, 0, 20, 4, 2, PATINVERT));
    EXPECT_FALSE(PatBlt(dc, 0, 20, 4, 2, SRCCOPY));  // PatBlt has no source
    // Outline by the black pen on the last pixels, inside by the brush.
    EXPECT_TRUE(Rectangle(dc, 30, 20, 40, 30));
    SelectObject(dc, GetStockObject(NULL_PEN));
    // Without a pen the rectangle also loses the column and row where the outline would end. Right
    // 50 and bottom 26 therefore fill up to (48, 24), and (49, 25) stays white.
    EXPECT_TRUE(Rectangle(dc, 44, 20, 50, 26));
    SetROP2(dc, R2_NOT);
    // R2_NOT ignores the brush colour and inverts the paper. With the null pen still selected,
    // (52, 20) turns black and (55, 23) is left out.
    EXPECT_TRUE(Rectangle(dc, 52, 20, 56, 24));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    EXPECT_TRUE(Rectangle(dc, 57, 20, 61, 24));  // outline and inside each inverted once
    SetROP2(dc, R2_COPYPEN);
    expect_pixels({{10, 8, inv}, {25, 9, kBlack}, {3, 21, inv}, {30, 25, kBlack},
                   {39, 25, kBlack}, {35, 29, kBlack}, {35, 25, red}, {40, 25, kWhite},
                   {48, 24, red}, {49, 25, kWhite}, {52, 20, kBlack}, {55, 23, kWhite},
                   {57, 20, kBlack}, {60, 23, kBlack}, {58, 21, kBlack}});
    SelectObject(dc, old);
    DeleteObject(brush);
    // Reaches far past the 64 x 48 page on every side, so it must be cut to the page: the corner
    // (63, 47) is filled, but the rows below it are not.
    fill(dc, RECT{-100, -100, 1000, 1000}, kBlue);
    EXPECT_EQ(view().px(63, 47), c(kBlue));
    expect_below_page_untouched(48);
  }
}

TEST_F(DrawTest, ClipRegionsAndSavedStatesLimitDrawing) {
  HDC dc = page(false, 16, 8);
  EXPECT_EQ(IntersectClipRect(dc, 2, 1, 14, 7), SIMPLEREGION);
  // Cuts columns 6 to 9 of rows 3 and 4 out of the clip rectangle. What remains is no longer one
  // rectangle, hence COMPLEXREGION.
  EXPECT_EQ(ExcludeClipRect(dc, 6, 3, 10, 5), COMPLEXREGION);
  int saved = SaveDC(dc);
  EXPECT_EQ(saved, 1);
  HRGN tiny = CreateRectRgn(0, 0, 1, 1);
  // Changes the clip after SaveDC, so RestoreDC has to bring the region with the hole back. If it
  // did not, the black fill below would reach one pixel at most.
  EXPECT_EQ(SelectClipRgn(dc, tiny), SIMPLEREGION);
  SetTextColor(dc, kRed);
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_FALSE(RestoreDC(dc, 1));  // already restored
  fill(dc, RECT{0, 0, 16, 8}, kBlack);
  std::vector<std::string> expected = {"................", "..############..", "..############..",
                                       "..####....####..", "..####....####..", "..############..",
                                       "..############..", "................"};
  EXPECT_EQ(view().picture(c(kBlack), 0, 8), expected);
  // A clip region outside the page leaves nothing to draw.
  HRGN away = CreateRectRgn(100, 100, 200, 200);
  // The region does not meet the page, so the result is empty. The red fill that follows must
  // leave the black picture as it was.
  EXPECT_EQ(SelectClipRgn(dc, away), NULLREGION);
  fill(dc, RECT{0, 0, 16, 8}, kRed);
  EXPECT_EQ(view().picture(c(kBlack), 0, 8), expected);
  // A null region drops the selected clip and leaves the plain page. Without this step the next
  // intersection would still be empty.
  EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
  // Blits are clipped the same way.
  EXPECT_EQ(IntersectClipRect(dc, 2, 1, 14, 7), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(dc, 6, 3, 10, 5), COMPLEXREGION);
  Dib one(1, 1, 24);
  // One blue, green, red pixel and a padding byte, since DIB rows are multiples of four bytes.
  const BYTE red[4] = {0, 0, 0xFF, 0};
  // The target runs from -5 to 34 both ways and so covers the whole 16 x 8 page. Only the clip
  // region shapes the result, which must match the picture of the fill.
  EXPECT_EQ(StretchDIBits(dc, -5, -5, 40, 40, 0, 0, 1, 1, red, one.info(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(view().picture(c(kRed), 0, 8), expected);
  DeleteObject(tiny);
  DeleteObject(away);
  expect_below_page_untouched(8);
}

TEST_F(DrawTest, BlitsFromMemoryDcsTranslateToThePage) {
  for (bool bgr : {false, true}) {
    SCOPED_TRACE(bgr ? "PAL_BGR" : "PAL_RGB");
    HDC dc = page(bgr, 32, 16);
    HDC mem = CreateCompatibleDC(dc);
    ASSERT_NE(mem, nullptr);
    // The negative height makes the section top-down, so the first 12 bytes of bits are the upper
    // row. Four pixels of three bytes need no padding.
    Dib dib(4, -2, 24);
    void* bits = nullptr;
    HBITMAP hdib = CreateDIBSection(mem, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(hdib, nullptr);
    ASSERT_NE(bits, nullptr);
    const COLORREF yellow = RGB(255, 255, 0), cyan = RGB(0, 255, 255), magenta = RGB(255, 0, 255);
    const COLORREF colors[8] = {kRed, kGreen, kBlue, kWhite, kBlack, yellow, cyan, magenta};
    for (int i = 0; i < 8; ++i) {
      BYTE* p = static_cast<BYTE*>(bits) + (i / 4) * 12 + (i % 4) * 3;  // rows of 12 bytes
      p[0] = GetBValue(colors[i]);
      p[1] = GetGValue(colors[i]);
      p[2] = GetRValue(colors[i]);
    }
    HGDIOBJ old = SelectObject(mem, hdib);
    EXPECT_NE(old, nullptr);
    EXPECT_TRUE(BitBlt(dc, 1, 1, 4, 2, mem, 0, 0, SRCCOPY));
    // Starts at column 2 of the second source row, which is colours 6 and 7, cyan and magenta.
    EXPECT_TRUE(BitBlt(dc, 10, 1, 2, 1, mem, 2, 1, SRCCOPY));
    fill(dc, RECT{20, 1, 24, 2}, RGB(0x0F, 0xF0, 0x3C));
    // ANDs red, green, blue and white with the filled colour. Red keeps its 0x0F, green its 0xF0,
    // and white leaves the colour unchanged. The source has to be in the page's order before the
    // AND, or red and blue would be mixed up.
    EXPECT_TRUE(BitBlt(dc, 20, 1, 4, 1, mem, 0, 0, SRCAND));
    // Doubles both directions, so each source pixel covers 2 x 2 page pixels. (7, 11) comes from
    // source pixel (3, 1), magenta.
    EXPECT_TRUE(StretchBlt(dc, 0, 8, 8, 4, mem, 0, 0, 4, 2, SRCCOPY));
    expect_pixels({{1, 1, kRed}, {2, 1, kGreen}, {3, 1, kBlue}, {2, 2, yellow},
                   {10, 1, cyan}, {11, 1, magenta}, {20, 1, RGB(0x0F, 0, 0)}, {21, 1, RGB(0, 0xF0, 0)},
                   {23, 1, RGB(0x0F, 0xF0, 0x3C)}, {0, 8, kRed}, {1, 9, kRed}, {2, 8, kGreen},
                   {7, 11, magenta}});
    // Drawing into the DIB section keeps its blue-green-red order.
    fill(mem, RECT{3, 1, 4, 2}, RGB(0x10, 0x20, 0x30));
    // Row 1 starts at byte 12 and pixel 3 lies 9 bytes further on. Blue, 0x30, comes first there
    // whatever the page's format is.
    const BYTE* p = static_cast<const BYTE*>(bits) + 12 + 9;
    EXPECT_EQ(p[0], 0x30);
    EXPECT_EQ(p[2], 0x10);

    // A compatible bitmap is in the page's format.
    HBITMAP compat = CreateCompatibleBitmap(dc, 4, 4);
    // Selecting the new bitmap returns the DIB section and releases it from the DC, which the
    // DeleteObject near the end relies on.
    EXPECT_EQ(SelectObject(mem, compat), hdib);
    EXPECT_FALSE(DeleteObject(compat));  // selected
    fill(mem, RECT{0, 0, 4, 4}, RGB(1, 2, 3));
    EXPECT_TRUE(BitBlt(dc, 28, 0, 4, 4, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(view().px(30, 2), c(RGB(1, 2, 3)));
    // One bitmap is in one DC at a time.
    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, compat), nullptr);
    DeleteDC(other);

    // Takes compat out of the DC first, since deleting it while selected was refused above.
    SelectObject(mem, old);
    EXPECT_TRUE(DeleteObject(compat));
    EXPECT_TRUE(DeleteObject(hdib));
    DeleteDC(mem);
    expect_below_page_untouched(16);
  }
}

TEST_F(DrawTest, StretchModesPickOrAverageSourcePixels) {
  HDC dc = page(false, 32, 16);
  Dib dib(2, -1, 24);
  BYTE pair[8] = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};  // black, white
  // The setter returns the mode it replaces, so this also shows that a new DC starts with
  // BLACKONWHITE.
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 2, 0, 0, 2, 1, pair, dib.info(), DIB_RGB_COLORS, SRCCOPY), 1);
  // Eight page pixels are spread over two source pixels. The centre of page pixel 4 falls at 4.5 *
  // 2 / 8 = 1.125, between the source centres 0.5 and 1.5, so a grey is expected there. The end
  // pixels 0 and 7 lie outside those centres and stay pure.
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(dc, 0, 4, 8, 1, 0, 0, 2, 1, pair, dib.info(), DIB_RGB_COLORS, SRCCOPY), 1);

  Dib wide(4, -1, 24);
  BYTE stripes[12] = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  // Halves the width, so each page pixel covers one black and one white source pixel. Their mean
  // is 127 or 128, and the limits of 126 and 129 leave room for rounding.
  EXPECT_EQ(StretchDIBits(dc, 0, 8, 2, 1, 0, 0, 4, 1, stripes, wide.info(), DIB_RGB_COLORS, SRCCOPY), 1);
  SetStretchBltMode(dc, COLORONCOLOR);
  // This mode drops pixels instead of mixing them. Either source pixel is accepted, but no grey.
  EXPECT_EQ(StretchDIBits(dc, 0, 10, 2, 1, 0, 0, 4, 1, stripes, wide.info(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(SetStretchBltMode(dc, 9), 0);

  auto v = view();
  EXPECT_EQ(v.picture(c(kBlack), 0, 2, 0, 8), (std::vector<std::string>{"####....", "####...."}));
  EXPECT_EQ(v.px(0, 4), c(kBlack));
  EXPECT_EQ(v.px(7, 4), c(kWhite));
  // The image has no colour, so the low channel is enough to judge the grey.
  ULONG mid = v.px(4, 4) & 0xFF;
  EXPECT_GT(mid, 0u);
  EXPECT_LT(mid, 255u);  // interpolated
  for (LONG x = 0; x < 2; ++x) {
    ULONG g = v.px(x, 8) & 0xFF;
    EXPECT_GE(g, 126u);  // black and white averaged
    EXPECT_LE(g, 129u);
    ULONG picked = v.px(x, 10);
    EXPECT_TRUE(picked == c(kBlack) || picked == c(kWhite));
  }
}

// A 2 x 2 image red, green / blue, white in each DIB format, both row orders.
struct DepthCase {
  const char* name;
  WORD bpp;
  DWORD compression;
};

std::vector<BYTE> image_bits(const DepthCase& k, Dib& dib, bool bottom_up) {
  const COLORREF px[4] = {kRed, kGreen, kBlue, kWhite};
  // Rounds a row of two pixels up to whole 32-bit units: 24 bits per pixel give (48 + 31) / 32 * 4
  // = 8 bytes, and 1 bit gives 4.
  const LONG stride = LONG((2 * k.bpp + 31) / 32 * 4);
  std::vector<BYTE> bits(size_t(stride) * 2, 0);
  // The indexes fit in four bits and leave unset black entries between them, so an index that is
  // off by one does not find a colour of the image.
  const BYTE index[4] = {3, 7, 9, 15};
  // One bit has room for two colours, so entry 0 is red and entry 1 blue, and the image becomes
  // red, blue / blue, red. Deeper tables put the four colours at the spread indexes.
  if (k.bpp <= 8)
    for (int i = 0; i < 4; ++i) dib.color(k.bpp == 1 ? i % 2 : index[i], k.bpp == 1 ? (i % 2 ? kBlue : kRed) : px[i]);
  if (k.compression == BI_BITFIELDS) {
    // These masks describe the same blue, green, red byte order as plain 32-bit pixels, so both
    // formats can share the default branch below.
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    std::memcpy(dib.colors, masks, sizeof masks);
  }
  for (int i = 0; i < 4; ++i) {
    int row = i / 2, col = i % 2;
    // i counts pixels from the top left. For a bottom-up image the row is swapped here, so the
    // picture on the page is the same in both orders.
    BYTE* r = bits.data() + (bottom_up ? 1 - row : row) * stride;
    COLORREF c = px[i];
    switch (k.bpp) {
      case 1:
        // The highest bit is the leftmost pixel: the upper row gets 0x40 and the lower row 0x80.
        if ((i == 1 || i == 2)) r[0] |= BYTE(0x80 >> col);  // red blue / blue red
        break;
      // The left pixel takes the high four bits, so indexes 3 and 7 make the byte 0x37.
      case 4: r[0] |= BYTE(index[i] << (col ? 0 : 4)); break;
      case 8: r[col] = index[i]; break;
      case 16: {
        // Five bits per channel with blue lowest, the layout of BI_RGB at this depth. The channels
        // are 0 or 255, so 31 scales back to exactly 255 and no rounding shows in the comparison.
        WORD v = WORD((GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | GetBValue(c) >> 3);
        std::memcpy(r + 2 * col, &v, 2);
        break;
      }
      default: {
        BYTE* p = r + col * (k.bpp / 8);
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
        if (k.bpp == 32) p[3] = 0x80;  // not alpha: ignored
      }
    }
  }
  return bits;
}

TEST_F(DrawTest, DibsOfEveryDepthTranslateToThePage) {
  const DepthCase cases[] = {{"1", 1, BI_RGB},   {"4", 4, BI_RGB},   {"8", 8, BI_RGB},
                             {"16", 16, BI_RGB}, {"24", 24, BI_RGB}, {"32", 32, BI_RGB},
                             {"32 fields", 32, BI_BITFIELDS}};
  for (bool bgr : {false, true}) {
    HDC dc = page(bgr, 64, 8);
    LONG x = 0;
    for (const DepthCase& k : cases) {
      for (bool bottom_up : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + (bottom_up ? " bottom-up" : " top-down") + (bgr ? " BGR" : " RGB"));
        Dib dib(2, bottom_up ? 2 : -2, k.bpp, k.compression);
        auto bits = image_bits(k, dib, bottom_up);
        ASSERT_EQ(StretchDIBits(dc, x, 0, 2, 2, 0, 0, 2, 2, bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 2);
        // One source pixel at (0, 0): the lower-left one of a bottom-up DIB.
        ASSERT_EQ(StretchDIBits(dc, x, 4, 1, 1, 0, 0, 1, 1, bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 1);
        auto v = view();
        bool mono = k.bpp == 1;
        EXPECT_EQ(v.px(x, 0), c(kRed));
        // The one-bit image has neither green nor white, so its right column is expected to be
        // blue over red.
        EXPECT_EQ(v.px(x + 1, 0), c(mono ? kBlue : kGreen));
        EXPECT_EQ(v.px(x, 1), c(kBlue));
        EXPECT_EQ(v.px(x + 1, 1), c(mono ? kRed : kWhite));
        EXPECT_EQ(v.px(x, 4), c(bottom_up ? kBlue : kRed));
        // Two columns for the image and one gap. Seven formats in two row orders take 14 * 3 = 42
        // columns of the 64 on the page.
        x += 3;
      }
    }
  }
}

TEST_F(DrawTest, SetDibitsToDeviceDrawsBandsOfABottomUpDib) {
  HDC dc = page(false, 8, 8);
  fill(dc, RECT{0, 0, 8, 8}, kBlack);
  Dib dib(2, 4, 24);
  // Rows from the top: red, green, blue, white; stored bottom row first.
  const COLORREF rows[4] = {kRed, kGreen, kBlue, kWhite};
  std::vector<BYTE> bits(8 * 4);
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 2; ++col) {
      // Rows take 8 bytes, 6 of pixels and 2 of padding. Red, the top row, lands last at byte 24
      // and white at byte 0.
      BYTE* p = bits.data() + (3 - r) * 8 + col * 3;
      p[0] = GetBValue(rows[r]);
      p[1] = GetGValue(rows[r]);
      p[2] = GetRValue(rows[r]);
    }
  EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 2, 4, 0, 0, 0, 2, bits.data(), dib.info(), DIB_RGB_COLORS), 2);
  expect_pixels({{1, 4, kWhite}, {2, 3, kBlue}, {1, 2, kBlack}});
  EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 2, 4, 0, 0, 2, 2, bits.data() + 16, dib.info(), DIB_RGB_COLORS), 2);
  auto v = view();
  EXPECT_EQ(v.px(1, 1), c(kRed));
  EXPECT_EQ(v.px(2, 2), c(kGreen));
  EXPECT_EQ(v.px(3, 1), c(kBlack));
}

TEST_F(DrawTest, GlyphsOfAKnownFontLandAtTheirPlaces) {
  HDC dc = page(false, 200, 100);
  LOGFONTW lf{};
  // A negative height sets the em size, here 40 pixels, and not the height of the text cell.
  lf.lfHeight = -40;
  lf.lfWeight = FW_NORMAL;
  std::u16string face = u"DejaVu Sans";
  // The terminating zero comes from lf being cleared, as copy writes the letters alone.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  EXPECT_NE(old, nullptr);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"H", 1, &size));
  EXPECT_EQ(size.cy, tm.tmHeight);
  // The advance of H in this font is about 0.75 em, or 30 pixels; a fallback font could fall
  // outside the limits.
  EXPECT_GT(size.cx, 20);
  EXPECT_LT(size.cx, 35);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0x80));

  // Top-left alignment: the baseline is the ascent below y.
  ASSERT_TRUE(TextOutW(dc, 10, 10, u"H", 1));
  RECTL box = view().ink(c(RGB(0, 0, 0x80)), 100);
  EXPECT_EQ(box.bottom, 10 + tm.tmAscent);
  // 0.73 * 40 is about 29 pixels above the baseline. The limits of 27 and 32 allow for hinting and
  // rounding.
  EXPECT_GE(box.top, 10 + tm.tmAscent - 32);  // cap height about 0.73 em
  EXPECT_LE(box.top, 10 + tm.tmAscent - 27);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.left, 15);
  EXPECT_LE(box.right, 10 + size.cx);

  // Baseline and right alignment.
  fill(dc, RECT{0, 0, 200, 100}, kWhite);
  EXPECT_EQ(SetTextAlign(dc, TA_BASELINE | TA_RIGHT), UINT(TA_TOP | TA_LEFT));
  ASSERT_TRUE(TextOutW(dc, 190, 80, u"H", 1));
  box = view().ink(c(RGB(0, 0, 0x80)), 100);
  EXPECT_EQ(box.bottom, 80);
  EXPECT_LE(box.right, 190);
  // The text cell ends at x = 190, and the ink stops a little earlier because of the space at the
  // right of the letter.
  EXPECT_GE(box.right, 185);

  // An opaque background fills the text's cell with the background colour;
  // ETO_CLIPPED keeps the glyph inside its rectangle.
  fill(dc, RECT{0, 0, 200, 100}, kWhite);
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, kGreen);
  ASSERT_TRUE(TextOutW(dc, 100, 10, u"H", 1));
  RECTL cell = view().ink(c(kGreen), 100);
  EXPECT_EQ(cell.left, 100);
  EXPECT_EQ(cell.top, 10);
  EXPECT_EQ(cell.bottom, 10 + size.cy);
  // Left opaque, the background would be painted in the next text call too.
  SetBkMode(dc, TRANSPARENT);
  fill(dc, RECT{0, 0, 200, 100}, kWhite);
  RECT clip{10, 50, 20, 100};
  ASSERT_TRUE(ExtTextOutW(dc, 10, 50, ETO_CLIPPED, &clip, u"H", 1, nullptr));
  box = view().ink(c(RGB(0, 0, 0x80)), 100);
  EXPECT_GE(box.left, 10);
  // H is more than 20 pixels wide, so the rectangle of 10 cuts through its crossbar and the ink
  // ends exactly at the clip edge.
  EXPECT_EQ(box.right, 20);
  EXPECT_FALSE(ExtTextOutW(dc, 0, 0, ETO_GLYPH_INDEX, nullptr, u"H", 1, nullptr));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(font));
}

TEST_F(DrawTest, LinesAndPolygonsFollowThePen) {
  HDC dc = page(false, 32, 16);
  MoveToEx(dc, 2, 2, nullptr);
  // The end point is not drawn: 2 to 10 colours columns 2 to 9, the eight marks in the picture
  // below. The current position still moves to 10, which the next MoveToEx reports.
  ASSERT_TRUE(LineTo(dc, 10, 2));
  POINT cp{};
  MoveToEx(dc, 0, 0, &cp);
  EXPECT_EQ(cp.x, 10);
  // A width of 3 is centred on the line, so y = 8 covers rows 7 to 9.
  HPEN thick = CreatePen(PS_SOLID, 3, kBlue);
  HGDIOBJ old = SelectObject(dc, thick);
  MoveToEx(dc, 14, 8, nullptr);
  ASSERT_TRUE(LineTo(dc, 28, 8));
  SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(dc, red);
  POINT tri[3] = {{0, 6}, {10, 6}, {0, 15}};
  // With the null pen this is the brush alone. The slanted edge is at about x = 1 in row 14, so
  // (9, 14) lies outside and stays white, while (2, 8) is inside.
  ASSERT_TRUE(Polygon(dc, tri, 3));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  POINT zig[3] = {{20, 12}, {25, 12}, {25, 15}};
  ASSERT_TRUE(Polyline(dc, zig, 3));
  // A single point makes no line, and the call fails.
  EXPECT_FALSE(Polyline(dc, zig, 1));
  auto v = view();
  EXPECT_EQ(v.picture(c(kBlack), 2, 3, 0, 12), (std::vector<std::string>{"..########.."}));
  EXPECT_EQ(v.px(20, 7), c(kBlue));
  EXPECT_EQ(v.px(20, 9), c(kBlue));
  EXPECT_EQ(v.px(20, 11), c(kWhite));
  EXPECT_EQ(v.px(2, 8), c(kRed));
  EXPECT_EQ(v.px(9, 14), c(kWhite));
  EXPECT_EQ(v.px(22, 12), c(kBlack));
  EXPECT_EQ(v.px(25, 14), c(kBlack));
  SelectObject(dc, old);
  // The red brush is still selected, so it is replaced before it is deleted, as the pen was by
  // old.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(thick);
  DeleteObject(red);
}

TEST_F(DrawTest, BadBitmapsAndObjectsAreRefused) {
  HDC dc = page(false, 8, 8);
  BYTE bits[64] = {};
  struct Bad {
    const char* what;
    WORD bpp;
    DWORD compression;
    DWORD used;
    LONG width;
    UINT usage;
  } cases[] = {
      {"depth", 7, BI_RGB, 0, 2, DIB_RGB_COLORS},        {"too many colours", 8, BI_RGB, 300, 2, DIB_RGB_COLORS},
      {"fields on 24", 24, BI_BITFIELDS, 0, 2, DIB_RGB_COLORS}, {"no width", 24, BI_RGB, 0, 0, DIB_RGB_COLORS},
      {"palette colours", 8, BI_RGB, 0, 2, DIB_PAL_COLORS}, {"compressed", 8, 1 /*RLE8*/, 0, 2, DIB_RGB_COLORS},
  };
  // Both ways in must refuse the same headers, StretchDIBits with 0 and CreateDIBSection with
  // null. Among them, 300 colours are more than the 256 that 8 bits can index.
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    Dib dib(b.width, 2, b.bpp, b.compression);
    dib.h.biClrUsed = b.used;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), b.usage, SRCCOPY), 0);
    EXPECT_EQ(CreateDIBSection(dc, dib.info(), b.usage, nullptr, nullptr, 0), nullptr);
  }
  Dib ok(2, 2, 24);
  // Its address serves as a non-null section handle, which is refused even though the header is
  // good.
  int section = 0;
  EXPECT_EQ(CreateDIBSection(dc, ok.info(), DIB_RGB_COLORS, nullptr, &section, 0), nullptr);
  // A good bitmap alone is not enough: a target 268435456 pixels wide must be refused as well.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 1 << 28, 2, 0, 0, 2, 2, bits, ok.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, ok.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  ok.h.biSizeImage = 8;  // two rows need 16 bytes
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, ok.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  ok.h.biSizeImage = 16;
  // Source rectangles reaching past the image read nothing outside it.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, -4, -4, 20, 20, bits, ok.info(), DIB_RGB_COLORS, SRCCOPY), 20);
  // This source lies wholly outside the image, yet the call counts as done and returns 2.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 5, 5, 2, 2, bits, ok.info(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 9, 9, 3, -2, 0, 2, bits, ok.info(), DIB_RGB_COLORS), 2);
  HDC src = CreateCompatibleDC(dc);
  HBITMAP small = CreateCompatibleBitmap(dc, 2, 2);
  SelectObject(src, small);
  // The same holds for a memory DC: the source starts left of the 2 x 2 bitmap and runs past its
  // other sides.
  EXPECT_TRUE(BitBlt(dc, 0, 0, 8, 8, src, -3, 1, SRCCOPY));
  EXPECT_TRUE(StretchBlt(dc, 0, 0, 8, 8, src, 1, 1, 9, 9, SRCCOPY));
  // The DC goes first because the bitmap is still selected in it.
  DeleteDC(src);
  DeleteObject(small);
  // Stock objects survive DeleteObject; unknown handles fail.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(SelectObject(dc, GetStockObject(BLACK_BRUSH)), nullptr);
  // A DC handle is not accepted here; DCs are ended with DeleteDC.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(dc)));
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  EXPECT_EQ(GetStockObject(99), nullptr);
  EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
  // A memory DC without a bitmap has nothing to draw on.
  HDC mem = CreateCompatibleDC(nullptr);
  RECT r{0, 0, 1, 1};
  EXPECT_FALSE(FillRect(mem, &r, HBRUSH(GetStockObject(BLACK_BRUSH))));
  // The depth can be asked for even though the fill has just failed for want of a bitmap.
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 24);
  DeleteDC(mem);
}

// An application that exits without deleting its DC exits cleanly.
TEST_F(PrinterTest, ExitWithAFontInAnUndeletedDcIsClean) {
  // The child process measures text so that the DC has used a font, then calls exit, which runs
  // static destructors while the DC is still alive. A crash there would change the exit code; code
  // 1 means that the setup failed.
  EXPECT_EXIT(
      {
        HDC dc = CreateCompatibleDC(nullptr);
        SIZE size{};
        if (!dc || !GetTextExtentPoint32W(dc, u"x", 1, &size)) std::exit(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
