// Image strips cut into image lists, the list view's four views drawing their
// items' images where LVM_GETITEMRECT says and taking clicks there, and the
// extended combo box drawing its current item's image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "win/commctrl.h"
#include "win/user.h"
#include "win/wingdi.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace {

namespace ua = zrt::ui::automation;
using namespace std::chrono_literals;

// The colours differ and none is black, so one sampled pixel tells which image was drawn, and a
// draw that leaves a zeroed bitmap untouched matches none of them.
const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};

// A strip of `count` cells of size x size, cell k in kColours[k % 3].
HBITMAP strip(int size, int count) {
  // GetObjectDescribesBitmapsAndFonts counts on a bitmap made for this memory DC having 24 bits a
  // pixel.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, size * count, size);
  HGDIOBJ old = SelectObject(dc, bm);
  for (int k = 0; k < count; ++k) {
    HBRUSH b = CreateSolidBrush(kColours[k % 3]);
    // FillRect leaves out the right and bottom edges, so neighbouring cells meet without
    // overlapping: with size 16, cell 1 covers x 16 to 31.
    RECT r{k * size, 0, (k + 1) * size, size};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // The bitmap leaves the DC before the DC goes, since a bitmap selected into a DC can't be
  // selected elsewhere or deleted. The caller owns the result and must call DeleteObject on it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

// The colour image `i` of a list draws at its centre.
COLORREF drawn_colour(HIMAGELIST il, int i) {
  // Draws into a 24-bit DIB section, whose pixels can be read straight from memory, and samples
  // the middle one. A failed draw gives CLR_INVALID, which equals no real colour.
  int cx = 0, cy = 0;
  ImageList_GetIconSize(il, &cx, &cy);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cx;
  // A negative height stores the top row first, so row cy / 2 counts from the top.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, target);
  COLORREF c = CLR_INVALID;
  if (ImageList_Draw(il, i, dc, 0, 0, ILD_NORMAL)) {
    // DIB rows are padded to a multiple of 4 bytes: 16 pixels take 48 bytes and need no padding,
    // while 17 pixels take 51 and are padded to 52.
    size_t stride = (size_t(cx) * 3 + 3) & ~size_t{3};
    const uint8_t* p = static_cast<const uint8_t*>(bits) + size_t(cy / 2) * stride + size_t(cx / 2) * 3;
    // A 24-bit DIB stores blue, green, red, so the bytes are taken in reverse.
    c = RGB(p[2], p[1], p[0]);
  }
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  return c;
}

TEST(ImageStrips, AStripIsCutIntoImagesOfTheListsWidth) {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 4, 4);
  ASSERT_NE(il, nullptr);
  // The cases add to the same list, so their order matters: three images land at 0, two more at 3
  // and one at 5. The list starts with room for four, so the second case also makes it grow.
  struct Case {
    int width_in_cells;  // of 16 pixels; 0: a bitmap narrower than one image
    int first, count_after;
  } cases[] = {{3, 0, 3}, {2, 3, 5}, {0, 5, 6}};
  for (auto& c : cases) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A width of 8 holds no whole 16-pixel image, yet the add is expected to yield one image.
    HBITMAP bm = c.width_in_cells ? strip(16, c.width_in_cells) : CreateCompatibleBitmap(dc, 8, 16);
    DeleteDC(dc);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(ImageList_Add(il, bm, nullptr), c.first) << c.width_in_cells;
    EXPECT_EQ(ImageList_GetImageCount(il), c.count_after);
    DeleteObject(bm);  // the list keeps copies
  }
  // Images 3 and 4 come from the second strip, which starts again at the first colour, hence i -
  // 3.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(drawn_colour(il, i), kColours[i < 3 ? i : i - 3]) << i;
  EXPECT_EQ(drawn_colour(il, 5), RGB(0, 0, 0)) << "the narrow bitmap's own (black) pixels";
  // The number is no bitmap handle; the add must report failure with -1.
  EXPECT_EQ(ImageList_Add(il, reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(12345)), nullptr), -1);
  EXPECT_TRUE(ImageList_Destroy(il));
}

TEST(ImageStrips, GetObjectDescribesBitmapsAndFonts) {
  HBITMAP bm = strip(16, 3);
  BITMAP b{};
  // A null buffer asks only for the size needed.
  EXPECT_EQ(GetObjectW(bm, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  ASSERT_EQ(GetObjectW(bm, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.bmWidth, 48);
  EXPECT_EQ(b.bmHeight, 16);
  EXPECT_EQ(b.bmPlanes, 1);
  EXPECT_EQ(b.bmBitsPixel, 24);
  // 48 pixels of 3 bytes each; the row needs no padding.
  EXPECT_EQ(b.bmWidthBytes, 144);
  EXPECT_EQ(GetObjectW(bm, sizeof b - 1, &b), 0) << "no partial BITMAP";
  DeleteObject(bm);
  EXPECT_EQ(GetObjectW(bm, sizeof b, &b), 0) << "a deleted bitmap";

  LOGFONTW lf{};
  lf.lfHeight = -13;
  // The size includes the terminating null.
  std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
  HFONT font = CreateFontIndirectW(&lf);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"Tahoma");
  LONG height = 0;
  // A font, unlike a bitmap, may be read in part. lfHeight is the first field of LOGFONTW, so a
  // buffer of one LONG receives just the height.
  EXPECT_EQ(GetObjectW(font, sizeof height, &height), static_cast<int>(sizeof height)) << "cut to the buffer";
  EXPECT_EQ(height, -13);
  DeleteObject(font);
}

// ------------------------------------------------------- windows with images

enum : int { kList = 50, kComboEx = 60 };
const DLGITEMTEMPLATEW kItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7, 7, 200, 100, kList,
     WC_LISTVIEWW, u""},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 7, 115, 100, 60, kComboEx, WC_COMBOBOXEXW, u""},
};
const DLGTEMPLATEW kTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE, 0, static_cast<WORD>(std::size(kItems)),
                             0, 0, 220, 140, u"Images", 8, u"MS Shell Dlg", kItems, nullptr, nullptr};

INT_PTR CALLBACK dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  // The only way this dialog ends; TearDown relies on it to stop the dialog's thread.
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// Shows the dialog on a thread of its own while the test thread sends it messages and captures its
// pixels. Both image lists hold the three colours in kColours order, so an item's image index is
// also the index of the colour expected on screen.
class ImageWindowsTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    // DialogBoxIndirectParamW returns only once the dialog has ended, so it can't run on the test
    // thread. The window appears some time later, which is why the next step waits for it by its
    // title.
    runner_ = std::thread([] { DialogBoxIndirectParamW(nullptr, &kTemplate, nullptr, dialog_proc, 0); });
    dlg_ = ua::wait_for_window(u"Images");
    ASSERT_NE(dlg_, nullptr);
    large_ = ImageList_Create(32, 32, ILC_COLOR24, 3, 3);
    small_ = ImageList_Create(16, 16, ILC_COLOR24, 3, 3);
    for (auto [il, size] : {std::pair{large_, 32}, std::pair{small_, 16}}) {
      HBITMAP bm = strip(size, 3);
      ImageList_Add(il, bm, nullptr);
      DeleteObject(bm);
    }
  }
  void TearDown() override {
    // Posting lets dialog_proc call EndDialog on the dialog's own thread. The join must follow
    // before the lists are destroyed, so that no control can still be drawing from them.
    if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
    runner_.join();
    ImageList_Destroy(large_);
    ImageList_Destroy(small_);
    TempRootTest::TearDown();
  }
  HWND item(int id) { return GetDlgItem(dlg_, id); }
  // The colour at a point of a control as a screenshot shows it.
  COLORREF pixel(HWND hwnd, POINT at) {
    // The capture has three bytes a pixel in red, green, blue order and no row padding. A point
    // outside it gives CLR_INVALID, so a wrong item rectangle fails the colour check instead of
    // reading beyond the buffer.
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!ua::capture(hwnd, rgb, w, h) || at.x < 0 || at.y < 0 || at.x >= w || at.y >= h) return CLR_INVALID;
    const uint8_t* p = rgb.data() + (size_t(at.y) * w + at.x) * 3;
    return RGB(p[0], p[1], p[2]);
  }
  RECT item_rect(HWND list, int i, int part) {
    // The message reads the wanted part from the left field, then overwrites the whole rectangle
    // with the answer.
    RECT r{part, 0, 0, 0};
    EXPECT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    return r;
  }
  HWND dlg_ = nullptr;
  std::thread runner_;
  HIMAGELIST large_ = nullptr, small_ = nullptr;
};

POINT centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(ImageWindowsTest, EachListViewDrawsItsImagesWhereItsItemsAreAndTakesClicksThere) {
  HWND list = item(kList);
  // The icon view draws from the normal list and the other three views from the small one, which
  // is why only the first case expects 32 pixels.
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large_));
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small_));
  std::u16string header = u"Name";
  // Report view shows its items in columns, so it needs at least one.
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 120, header.data(), 0, 0, 0, 0, 0, 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  std::u16string names[] = {u"Red", u"Green", u"Blue"};
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = names[i].data();
    it.iImage = i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  struct Case {
    const char* name;
    DWORD view;
    bool across;  // the second item beside the first (else below it)
    int icon;     // the image's size
  } cases[] = {{"icon", LVS_ICON, true, 32}, {"small icon", LVS_SMALLICON, true, 16},
               {"list", LVS_LIST, false, 16}, {"report", LVS_REPORT, false, 16}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the view bits change; single selection and the other styles stay set.
    SetWindowLongPtrW(list, GWL_STYLE, (GetWindowLongPtrW(list, GWL_STYLE) & ~LONG_PTR{LVS_TYPEMASK}) | c.view);
    InvalidateRect(list, nullptr, TRUE);
    // Right and bottom edges lie outside a rectangle, so an item that starts exactly at its
    // neighbour's edge does not overlap it, and the checks accept equality.
    RECT first = item_rect(list, 0, LVIR_BOUNDS), second = item_rect(list, 1, LVIR_BOUNDS);
    if (c.across) {
      EXPECT_EQ(second.top, first.top);
      EXPECT_GE(second.left, first.right);
    } else {
      EXPECT_EQ(second.left, first.left);
      EXPECT_GE(second.top, first.bottom);
    }
    for (int i = 0; i < 3; ++i) {
      RECT icon = item_rect(list, i, LVIR_ICON);
      EXPECT_EQ(icon.right - icon.left, c.icon);
      EXPECT_EQ(pixel(list, centre(icon)), kColours[i]) << i;
      RECT label = item_rect(list, i, LVIR_LABEL), both{};
      EXPECT_FALSE(IntersectRect(&both, &icon, &label)) << "the label is beside or below its image";
    }
    // A user's click on the third item's label picks it.
    LVITEMW none{};
    // A zero state under the selected mask, sent to index -1, deselects every item. Without it
    // item 2 would still be selected from the previous view and the wait below would end before
    // the click took effect.
    none.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    POINT at = centre(item_rect(list, 2, LVIR_LABEL));
    // Posted messages are handled later on the dialog's thread, so the selection is polled for up
    // to five seconds.
    PostMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(at.x, at.y));
    PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    auto end = std::chrono::steady_clock::now() + 5s;
    while (SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) != 2 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    // Asked again because the loop also ends on a timeout.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  }
}

TEST_F(ImageWindowsTest, TheExtendedComboBoxDrawsTheCurrentItemsImage) {
  HWND combo = item(kComboEx);
  std::u16string names[] = {u"Colour", u"Black", u"Overlay"};
  // Item 2 has no image, so the window colour must show in its place.
  int images[] = {0, 1, -1};
  for (int i = 0; i < 3; ++i) {
    COMBOBOXEXITEMW it{CBEIF_TEXT | CBEIF_IMAGE, i, names[i].data(), 0, images[i], 0, 0, 0, 0};
    SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  HWND child = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETCOMBOCONTROL, 0, 0));
  RECT before{}, after{};
  GetWindowRect(child, &before);
  SendMessageW(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(small_));
  GetWindowRect(child, &after);
  // A 16-pixel image with 2 pixels on either side makes 20.
  EXPECT_EQ(after.left - before.left, 20) << "the child gives the image its room";
  // The centre of a 16-pixel image that starts 2 pixels from the left.
  const POINT image_centre{2 + 8, 10};
  struct Case {
    int pick;
    COLORREF shown;
  } cases[] = {{1, kColours[1]}, {0, kColours[0]}, {2, GetSysColor(COLOR_WINDOW)}};
  // The item without an image is picked last, so a picture left over from the item before it would
  // be noticed.
  for (auto& c : cases) {
    ASSERT_TRUE(ua::select(combo, c.pick));
    EXPECT_EQ(pixel(combo, image_centre), c.shown) << c.pick;
  }
  // A program's own change of the selection and of an item's image show too.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(pixel(combo, image_centre), kColours[1]);
  // Item 1 is still the current one. Only its image changes, from 1 to 2, so the combo box must
  // repaint without a new selection.
  COMBOBOXEXITEMW set{CBEIF_IMAGE, 1, nullptr, 0, 2, 0, 0, 0, 0};
  SendMessageW(combo, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set));
  EXPECT_EQ(pixel(combo, image_centre), kColours[2]);
}

}  // namespace
