// Resources of the program's tables through the Windows calls; cursors.
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "win/wingdi.h"
#include "win/winver.h"
#include "zrt/ui_resources.h"

namespace uitest {
namespace {

class ResourcesTest : public zrt::testing::TempRootTest {};

TEST_F(ResourcesTest, FindResourceGivesTheRecordAndItsSize) {
  HINSTANCE self = demo::instance();
  HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(demo::kDialog), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  // The resource data is the DLGTEMPLATEW structure itself, which is why the locked pointer can be
  // cast and its title read directly.
  EXPECT_EQ(SizeofResource(self, r), sizeof(DLGTEMPLATEW));
  auto* t = static_cast<const DLGTEMPLATEW*>(LockResource(LoadResource(self, r)));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->title), u"Toolkit Demo");
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(999), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(self, u"NAMED", RT_DIALOG), nullptr);
  // A handle that no lookup returned must give size 0.
  EXPECT_EQ(SizeofResource(self, reinterpret_cast<HRSRC>(0x1234)), 0u);
}

TEST_F(ResourcesTest, BitmapsIconsAndCursorsLoad) {
  HINSTANCE self = demo::instance();
  HBITMAP bm = LoadBitmapW(self, MAKEINTRESOURCEW(demo::kBitmap));
  ASSERT_NE(bm, nullptr);
  // Drawn into a memory DC it is the resource's blue.
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi{};
  // The negative height makes the bitmap top-down, so the bits start with the top-left pixel. A
  // row is 4 pixels of 3 bytes, 12 in all, already a multiple of 4 and so without padding.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, target);
  HDC src = CreateCompatibleDC(nullptr);
  // BitBlt copies between device contexts, so the loaded bitmap has to be selected into one of its
  // own to act as the source.
  HGDIOBJ old_src = SelectObject(src, bm);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 4, 4, src, 0, 0, SRCCOPY));
  auto* p = static_cast<uint8_t*>(bits);
  EXPECT_EQ(p[0], 255);  // blue, green, red
  EXPECT_EQ(p[2], 0);
  // The original bitmaps go back first, because a bitmap should not be deleted while it is still
  // selected into a DC.
  SelectObject(src, old_src);
  SelectObject(dc, old);
  DeleteDC(src);
  DeleteDC(dc);
  DeleteObject(target);
  DeleteObject(bm);
  HICON icon = LoadIconW(self, MAKEINTRESOURCEW(demo::kIcon));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(demo::kIcon)), icon);  // shared, as LoadIcon's are
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  DeleteObject(info.hbmColor);
  EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(12345)), nullptr);
  // A null instance asks for the system cursors. Loading one again gives the same handle, so
  // handles can be compared to tell which cursor is set.
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_NE(LoadIconW(nullptr, IDI_WARNING), nullptr);
}

TEST_F(ResourcesTest, VersionResourcesAnswerVerQueryValue) {
  // The program by its module name.
  WCHAR name[260];
  GetModuleFileNameW(nullptr, name, 260);
  // Starts at a nonzero value so that the check for 0 below proves the call wrote to it.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(name, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  EXPECT_FALSE(GetFileVersionInfoW(name, 0, size - 1, block.data()));  // too small: nothing written past it
  ASSERT_TRUE(GetFileVersionInfoW(name, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // The query returns a pointer into the block rather than a copy, so the vector must outlive
  // every pointer obtained here.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // The high word is the major and the low word the minor number: 0x00010002 is 1.2, the first
  // half of 1.2.3.4.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  DWORD* lang = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&lang), &len));
  // The low word is the language, 0x0409, and the high word the code page, 0x04B0. Written
  // language first, they form the key 040904b0 used in the next query.
  EXPECT_EQ(*lang, 0x04B00409u);
  WCHAR* value = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", reinterpret_cast<void**>(&value), &len));
  EXPECT_EQ(std::u16string(value), u"1.2.3.4");
  EXPECT_EQ(len, 8u);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Missing", reinterpret_cast<void**>(&value), &len));
  // A language that the block does not hold fails; the lookup does not fall back to the 0409
  // strings.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041104b0\\FileVersion", reinterpret_cast<void**>(&value), &len));
  EXPECT_EQ(GetFileVersionInfoSizeW(u"nosuchmodule.dll", nullptr), 0u);
}

TEST_F(ResourcesTest, MenusLoadFromTheirResource) {
  HMENU bar = LoadMenuW(demo::instance(), MAKEINTRESOURCEW(demo::kMenu));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 1), static_cast<UINT>(demo::kMenuSave));
  EXPECT_EQ(GetMenuState(file, demo::kMenuGrayed, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // A separator still takes up a position, so it is included in the count of 4 above.
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  // Room for two characters and the terminator, so the text is cut to "&O" and the returned 2
  // leaves the terminator out. The lookup by command starts at the bar and finds the item inside
  // its popup.
  WCHAR text[3];
  EXPECT_EQ(GetMenuStringW(bar, demo::kMenuOpen, text, 3, MF_BYCOMMAND), 2);
  EXPECT_EQ(std::u16string(text), u"&O");
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file));  // its popups went with it
}

TEST_F(ResourcesTest, TheWaitCursorIsAVisibleStateOfTheWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hCursor = LoadCursorW(nullptr, IDC_WAIT);
  wc.lpszClassName = u"ZrtBusyWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND w = CreateWindowExW(0, u"ZrtBusyWindow", u"Busy", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Sets a known cursor first, so that "waiting" is false for a reason and the later change can
  // only come from WM_SETCURSOR.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(nlohmann::json::parse(ua::dump(w))["waiting"], false);
  // The class cursor is set when the pointer is over the window, as WM_SETCURSOR does.
  EXPECT_TRUE(SendMessageW(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  auto t = nlohmann::json::parse(ua::dump(w));
  EXPECT_EQ(t["cursor"], "wait");
  EXPECT_EQ(t["waiting"], true);
  // SetCursor returns the cursor it replaces, so this confirms the wait cursor was still set while
  // switching back to the arrow.
  EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_ARROW)), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(nlohmann::json::parse(ua::dump(w))["waiting"], false);
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(w);
  UnregisterClassW(u"ZrtBusyWindow", nullptr);
}

}  // namespace
}  // namespace uitest
