// Window calls the dialogs use: state, relations, geometry, colours, fonts,
// icons; images from PNG data and files; message boxes as windows.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>

#include "toolkit_fixture.h"
#include "ui_fixture.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "win/wingdi.h"
#include "zrt/json_lines.h"
#include "zrt/module.h"
#include "zrt/text.h"
#include "zrt/ui.h"

namespace uitest {
namespace {

class WindowCallsTest : public UiTest {};

TEST_F(WindowCallsTest, StateRelationsAndGeometry) {
  // Created without WS_VISIBLE: the visibility checks below start from a hidden top-level window.
  HWND top = CreateWindowExW(0, kClass, u"Top", WS_POPUP | WS_CAPTION, 100, 50, 200, 120, nullptr, nullptr, nullptr,
                             nullptr);
  HWND a = make(u"a", top, WS_CHILD | WS_VISIBLE, 1);
  HWND b = make(u"b", top, WS_CHILD | WS_VISIBLE, 2);
  HWND inner = make(u"inner", b, WS_CHILD | WS_VISIBLE, 3);
  // The owner passed in is a child window, to see which window ends up as the owner.
  HWND owned = CreateWindowExW(0, kClass, u"Owned", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetAncestor(inner, GA_PARENT), b);
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);  // a child's top-level window owns it
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), top);
  EXPECT_EQ(GetParent(owned), top);

  EXPECT_FALSE(IsWindowVisible(a));  // its parent is hidden
  // ShowWindow returns whether the window was visible before, not whether the call worked: false
  // for this first show, true for the minimize that follows.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_TRUE(ShowWindow(top, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(top));
  ShowWindow(top, SW_RESTORE);
  EXPECT_FALSE(IsIconic(top));
  // EnableWindow returns whether the window was disabled before, so disabling an enabled window
  // gives false.
  EXPECT_FALSE(EnableWindow(a, FALSE));
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, TRUE));  // it was disabled

  // A caption band lies above the client area of a top-level window.
  RECT client, window;
  GetClientRect(top, &client);
  GetWindowRect(top, &window);
  EXPECT_EQ(window.left, 100);
  // The client area keeps the full width of 200; only the caption takes space, from the height.
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 120 - GetSystemMetrics(SM_CYCAPTION));
  ASSERT_TRUE(MoveWindow(b, 10, 20, 50, 40, TRUE));
  POINT p{0, 0};
  // Offsets add up through the parents: b lies at (10, 20) in the client area of top, which starts
  // at (100, 50) plus the caption height. The zero that ScreenToClient then gives for b shows that
  // inner sits at b's own origin.
  ClientToScreen(inner, &p);
  EXPECT_EQ(p.x, 100 + 10);
  EXPECT_EQ(p.y, 50 + GetSystemMetrics(SM_CYCAPTION) + 20);
  ScreenToClient(b, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  RECT rb;
  GetWindowRect(b, &rb);
  EXPECT_EQ(rb.right - rb.left, 50);
  // The log may also hold messages from earlier steps, so only a minimum count is required, and
  // the last entry shows that WM_SIZE comes after WM_MOVE.
  auto sizes = log().of({WM_MOVE, WM_SIZE});
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.back().message, static_cast<UINT>(WM_SIZE));

  // A child can't be the foreground window itself; its top-level window becomes it.
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(GetForegroundWindow(), top);
  EXPECT_FALSE(FlashWindow(top, TRUE));
  // The return value of FlashWindow doesn't tell whether flashing began, so the window's dumped
  // state is read.
  EXPECT_EQ(nlohmann::json::parse(ua::dump(top))["flashing"], true);
  // A style change through SetWindowLongPtrW shows in the window's state.
  SetWindowLongPtrW(a, GWL_STYLE, GetWindowLongPtrW(a, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  EXPECT_FALSE(IsWindowVisible(a));
  DestroyWindow(owned);
  DestroyWindow(top);
}

TEST_F(WindowCallsTest, FontsIconsColoursAndMetrics) {
  HWND w = make(u"w");
  HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), font);
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  // WM_SETICON returns the icon it replaces; zero means there was none.
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_SMALL, 0)), icon);  // the big one stands in
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_NE(GetSysColorBrush(COLOR_BTNFACE), nullptr);
  // Both calls must give the same handle: a system colour brush is shared, not made anew for each
  // caller.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
  // An index outside the system colours gets no brush.
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_TRUE(MessageBeep(MB_ICONWARNING));
  auto beeps = zrt::jsonl::read(root() / "log" / "beeps.jsonl");
  // Exactly one record is expected, so nothing else in this test may beep.
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(zrt::jsonl::number_of(beeps[0], "type"), MB_ICONWARNING);
}

// A dialog whose procedure colours its statics: the brush it returns paints them.
const DLGITEMTEMPLATEW kColourItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 5, 5, 60, 20, 7, MAKEINTRESOURCEW(0x82), u""},
};
const DLGTEMPLATEW kColour{WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 1, 0, 0, 80, 40, u"Colours", 8, u"MS Shell Dlg",
                           kColourItems, nullptr, nullptr};

INT_PTR CALLBACK colour_proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  // Made once and kept, because the brush is used for painting after the procedure has returned.
  static HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  if (msg == WM_CTLCOLORSTATIC) {
    SetTextColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
    // The colour messages are an exception among dialog messages: the procedure returns the brush
    // itself as its result.
    return reinterpret_cast<INT_PTR>(green);
  }
  // True for WM_INITDIALOG and false for the rest, which leaves those to the default handling.
  return msg == WM_INITDIALOG;
}

TEST_F(WindowCallsTest, CtlColorBrushOfTheProcedurePaintsTheControl) {
  HWND dlg = CreateDialogIndirectParamW(nullptr, &kColour, nullptr, colour_proc, 0);
  ASSERT_NE(dlg, nullptr);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(ua::capture(GetDlgItem(dlg, 7), rgb, w, h));
  // The first bytes are the red and green of the top left pixel. The static has no text, so the
  // white text colour can't get in the way.
  EXPECT_EQ(rgb[1], 160);
  EXPECT_EQ(rgb[0], 0);
  // Outside the static the dialog's face shows.
  ASSERT_TRUE(ua::capture(dlg, rgb, w, h));
  // The static starts at (5, 5) in dialog units, so the dialog's first pixel lies outside it; 212
  // is the red part of COLOR_BTNFACE.
  EXPECT_EQ(rgb[0], 212);
  DestroyWindow(dlg);
}

// Encodes a picture of a single colour in memory with libpng's simplified API, four bytes a pixel
// in red, green, blue, alpha order.
std::vector<std::byte> png_bytes(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px(size_t(width) * height * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(width);
  img.height = png_uint_32(height);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer the call only stores the size needed. The second call writes the data and
  // sets size to the bytes really written, to which the vector is then cut.
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::vector<std::byte> out(size);
  png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST_F(WindowCallsTest, IconsFromPngDataAndImagesFromFilesDrawIntoWindows) {
  // The data and entries are static so that they stay in place after the test body ends. The
  // address of entries is also the key that add_resources and instance_of share, so both must be
  // given the same object.
  static std::vector<std::byte> png = png_bytes(8, 8, 250, 10, 10, 255);
  static const char16_t broken[] = u"not an image";
  static zrt::modules::ResourceEntry entries[] = {{RT_GROUP_ICON, 900, nullptr, 0}, {RT_GROUP_ICON, 901, broken, sizeof broken}};
  entries[0].data = png.data();
  entries[0].size = png.size();
  static bool added = false;
  // Registers once per process, even if the test runs repeatedly.
  if (!added) zrt::modules::add_resources(&entries, std::span(entries)), added = true;
  HINSTANCE self = zrt::modules::instance_of(&entries);
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(900));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(901)), nullptr);  // bad data is refused
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  HWND w = CreateWindowExW(0, kClass, u"Icon", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(w);
  // Even at its own size of 8 by 8 the icon covers 4 to 11 both ways, so the pixel at (6, 6) read
  // below lies inside it.
  ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
  ReleaseDC(w, dc);
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ua::capture(w, rgb, width, height));
  const uint8_t* p = rgb.data() + (size_t(6) * width + 6) * 3;
  EXPECT_EQ(p[0], 250);
  EXPECT_EQ(p[1], 10);
  // The same picture as a file, and a .bmp file.
  auto file = root() / "red.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Zero width and height ask for the picture's own size. The same file serves as an icon and as a
  // bitmap, and each handle is released by the call for its kind.
  HANDLE from_file = LoadImageW(nullptr, zrt::to_utf16(file.string()).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
  EXPECT_NE(from_file, nullptr);
  HANDLE bitmap = LoadImageW(nullptr, zrt::to_utf16(file.string()).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
  EXPECT_EQ(LoadImageW(nullptr, u"/no/such/file.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  DestroyIcon(static_cast<HICON>(from_file));
  DestroyWindow(w);
}

TEST_F(DemoDialogTest, AnOkBoxTakesTheCloseBoxAsOk) {
  open();
  // MessageBoxW blocks until it is answered, so it runs on a second thread while this one finds
  // the box and answers it.
  std::thread boxer([&] {
    // A box of another thread, owned by the dialog.
    int r = MessageBoxW(dlg_, u"Done.", u"Note", MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(r, IDOK);
  });
  HWND box = ua::wait_for_window(u"Note");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindow(box, GW_OWNER), dlg_);
  EXPECT_NE(find_id(nlohmann::json::parse(ua::dump(box)), 0x14)["image"], nullptr);  // its icon
  // The box has no Cancel button, so this answer must reach both the caller and the record as
  // IDOK.
  ASSERT_TRUE(ua::answer(box, IDCANCEL));
  // The join comes before the record is read, so the call has returned and its answer is final.
  boxer.join();
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].answer, IDOK);
  // Scripted answers need no window.
  zrt::ui::script_message_box_answers({IDNO});
  // Nobody is there to answer a real box, so this returns only because the scripted answer is
  // taken.
  EXPECT_EQ(MessageBoxW(nullptr, u"?", u"Q", MB_YESNO), IDNO);
}

}  // namespace
}  // namespace uitest
