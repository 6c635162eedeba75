// Device contexts and GDI objects of the class library, drawing into windows
// and memory bitmaps; the pixels are read back as the automation sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "afx/afxwin.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace ua = zrt::ui::automation;

namespace {

// Paints a 60 by 40 window in known colours and reads single pixels back through the automation's
// capture. CCanvas draws a blue ground, a red square, a green line and a text in OnPaint, and
// counts its paints. The fixture creates the window before each GDI test and destroys it after.
// The tests then draw over that picture through client and memory DCs, so they call UpdateWindow
// first where the ground colours matter. The rectangle test at the end needs no window.
class CCanvas : public CWnd {
 public:
  int paints = 0;

 protected:
  afx_msg void OnPaint() {
    ++paints;
    // Constructing the paint DC validates the window's update region; without it WM_PAINT would
    // keep coming.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    dc.FillSolidRect(client, RGB(0, 0, 255));
    CBrush red(RGB(255, 0, 0));
    dc.FillRect(CRect(0, 0, 10, 10), &red);
    CPen green(PS_SOLID, 1, RGB(0, 255, 0));
    CPen* old = dc.SelectObject(&green);
    dc.MoveTo(0, 20);
    // LineTo leaves out its end point, so x = 60 colours the row up to the last column, 59.
    dc.LineTo(60, 20);
    // The pen is declared after the DC and so destroyed before it; it must not be selected any
    // more by then.
    dc.SelectObject(old);
    dc.SetBkMode(TRANSPARENT);
    CRect text(0, 24, 60, 40);
    dc.DrawText(u"Ready", -1, text, DT_LEFT | DT_SINGLELINE);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCanvas, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

class GdiTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // A popup without caption or border is all client area, so captured and client coordinates
    // agree.
    ASSERT_TRUE(canvas.CreateEx(0, nullptr, u"Canvas", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr));
  }
  void TearDown() override {
    canvas.DestroyWindow();
    TempRootTest::TearDown();
  }
  // The colour at (x, y) of the canvas as RGB.
  COLORREF pixel(int x, int y) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // CLR_INVALID equals none of the colours expected, so a failed capture or a point outside
    // fails the comparison.
    if (!ua::capture(canvas.m_hWnd, rgb, w, h) || x >= w || y >= h) return CLR_INVALID;
    // Three bytes a pixel, rows without padding: (5, 5) in a width of 60 starts at (5 * 60 + 5) *
    // 3 = 915.
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
  CCanvas canvas;
};

TEST_F(GdiTest, APaintDcInOnPaintAndAClientDcOutsideIt) {
  // Sends the pending WM_PAINT at once, so no message loop is needed.
  canvas.UpdateWindow();
  EXPECT_EQ(canvas.paints, 1);
  EXPECT_EQ(pixel(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(pixel(30, 10), RGB(0, 0, 255));
  EXPECT_EQ(pixel(30, 20), RGB(0, 255, 0));
  EXPECT_NE(ua::dump(canvas.m_hWnd).find("Ready"), std::string::npos);
  {
    // The block releases the DC before the pixel is read.
    CClientDC dc(&canvas);
    ASSERT_NE(dc.m_hDC, nullptr);
    dc.FillSolidRect(40, 0, 20, 10, RGB(255, 255, 0));
    EXPECT_EQ(dc.SetBkColor(0), RGB(255, 255, 0));  // the fill's colour became the background
  }
  EXPECT_EQ(pixel(50, 5), RGB(255, 255, 0));
  // Drawing through a client DC must not cause another paint.
  EXPECT_EQ(canvas.paints, 1);
}

TEST_F(GdiTest, AMemoryBitmapCopiedAndStretchedIntoTheWindow) {
  canvas.UpdateWindow();
  CClientDC screen(&canvas);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
  CBitmap bitmap;
  // Made compatible with the window's DC, not the memory one: a new memory DC holds a monochrome
  // bitmap, and a match to that would have no colours.
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 6, 4));
  BITMAP info{};
  ASSERT_EQ(bitmap.GetBitmap(&info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 6);
  EXPECT_EQ(info.bmHeight, 4);
  EXPECT_EQ(info.bmBitsPixel, 24);
  // Six pixels of 24 bits are 18 bytes, already a multiple of two.
  EXPECT_EQ(info.bmWidthBytes, 18);
  CBitmap* old = memory.SelectObject(&bitmap);
  ASSERT_NE(old, nullptr);
  memory.FillSolidRect(0, 0, 6, 4, RGB(0, 255, 0));
  memory.FillSolidRect(3, 0, 3, 4, RGB(255, 0, 255));
  EXPECT_TRUE(screen.BitBlt(0, 0, 6, 4, &memory, 0, 0, SRCCOPY));
  // Doubles both directions: the three green columns land on x 20 to 25, the three magenta ones on
  // 26 to 31.
  EXPECT_TRUE(screen.StretchBlt(20, 0, 12, 8, &memory, 0, 0, 6, 4, SRCCOPY));
  memory.SelectObject(old);
  EXPECT_EQ(pixel(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(pixel(4, 1), RGB(255, 0, 255));
  EXPECT_EQ(pixel(21, 6), RGB(0, 255, 0));
  EXPECT_EQ(pixel(30, 6), RGB(255, 0, 255));
  EXPECT_EQ(pixel(40, 6), RGB(0, 0, 255));  // beyond the copy

  // A buffer too small for the record is refused: nothing is written into it.
  BITMAP cut;
  // A known byte pattern makes any write by the refused call visible.
  std::memset(&cut, 0xAB, sizeof cut);
  EXPECT_EQ(bitmap.GetObject(4, &cut), 0);
  EXPECT_EQ(cut.bmType, static_cast<LONG>(0xABABABAB));
  // A null buffer asks only for the size needed.
  EXPECT_EQ(bitmap.GetObject(0, nullptr), static_cast<int>(sizeof(BITMAP)));
}

TEST_F(GdiTest, FontsSelectedAndTextMeasured) {
  CClientDC dc(&canvas);
  CFont font;
  ASSERT_TRUE(font.CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
  CFont* old = dc.SelectObject(&font);
  ASSERT_NE(old, nullptr);
  CSize one = dc.GetTextExtent(u"Card", 4);
  CSize two = dc.GetTextExtent(CString(u"Card Card"));
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(one.cy, 0);
  EXPECT_GT(two.cx, one.cx);
  EXPECT_EQ(two.cy, one.cy);
  CFont* back = dc.SelectObject(old);
  // Handles are compared, since the returned CFont need not be the same C++ object.
  EXPECT_EQ(back->m_hObject, font.m_hObject);
  LOGFONTW lf{};
  ASSERT_GT(font.GetLogFont(&lf), 0);
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  // A face longer than the record holds is cut with its terminator.
  CFont long_face;
  ASSERT_TRUE(long_face.CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                   u"A face name far longer than thirty-two characters"));
  ASSERT_GT(long_face.GetLogFont(&lf), 0);
  // The face field has 32 units, one of them for the terminator.
  EXPECT_EQ(std::u16string(lf.lfFaceName).size(), 31u);
}

TEST(RectTest, Geometry) {
  CRect r(10, 20, 40, 60);
  EXPECT_EQ(r.Width(), 30);
  EXPECT_EQ(r.Height(), 40);
  EXPECT_EQ(r.CenterPoint(), CPoint(25, 40));
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
  // The left and top edges belong to the rectangle, the right and bottom ones do not.
  EXPECT_FALSE(r.PtInRect(CPoint(40, 20)));
  CRect both;
  EXPECT_TRUE(both.IntersectRect(r, CRect(30, 0, 100, 30)));
  // The larger left and top and the smaller right and bottom: 30, 20, 40, 30.
  EXPECT_EQ(both, CRect(30, 20, 40, 30));
  EXPECT_FALSE(both.IntersectRect(r, CRect(50, 50, 60, 60)));
  // An empty intersection returns FALSE and also zeroes the target.
  EXPECT_TRUE(both.IsRectNull());
  EXPECT_TRUE(both.UnionRect(r, CRect(0, 0, 5, 5)));
  EXPECT_EQ(both, CRect(0, 0, 40, 60));
  CRect back(40, 60, 10, 20);
  back.NormalizeRect();
  EXPECT_EQ(back, r);
  r.DeflateRect(5, 5);
  r.OffsetRect(1, 1);
  // Deflating gives 15, 25, 35, 55; the offset then adds one to each.
  EXPECT_EQ(r, CRect(16, 26, 36, 56));
}

}  // namespace
