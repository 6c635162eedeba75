// Screenshots of the printing-area, colour and UV ink dialogs as the Qt front
// end draws them (offscreen), written to screenshots/cpdui/ in the build tree.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../area_uv_fixture.h"
#include "print_dialogs.h"

namespace cpdui::testing {
namespace {

// The front end is chosen with the first window: set before any test makes one.
struct OffscreenEnvironment : ::testing::Environment {
  void SetUp() override { setenv("ZRT_UI", "qt-offscreen", 1); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

// How many different colours a PNG holds (1 for a blank picture); 0 when unreadable.
size_t Colours(const std::filesystem::path& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return 0;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return 0;
  std::vector<uint32_t> colours;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.push_back(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  std::sort(colours.begin(), colours.end());
  return size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The dialog runs modeless on the test's own thread (the front end's), its
// messages pumped here, as the front end's own tests run theirs.
class DialogScreenshotTest : public AreaUvDialogTest {
 protected:
  void TearDown() override {
    if (IsWindow(dlg_)) DestroyWindow(dlg_);
    dlg_ = nullptr;
    AreaUvDialogTest::TearDown();
  }
  HWND Show(int templateId, DLGPROC procedure) {
    dlg_ = CreateDialogParamW(PagesInstance(), MAKEINTRESOURCEW(templateId), nullptr, procedure,
                              reinterpret_cast<LPARAM>(&context_));
    Pump();
    return dlg_;
  }
  // Runs the dialog's messages (painting among them) for a short while.
  void Pump() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dlg_, &msg)) TranslateMessage(&msg), DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Shoot(const char* name) {
    const std::filesystem::path dir = ZRT_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const auto file = dir / name;
    ASSERT_TRUE(ua::screenshot(dlg_, file.string()));
    EXPECT_GT(Colours(file), 8u) << file << " is blank";
  }
};

TEST_F(DialogScreenshotTest, PrintingAreaWithRows) {
  dm().Area[0] = {1, 118, 59, 236, 118, 1, 1};
  dm().Area[1] = {1, 600, 300, 200, 100, 2, 2};
  ASSERT_NE(Show(kPrintAreaDialogTemplate, PrintAreaDlgProc), nullptr);
  ASSERT_EQ(Rows(4101), 2);
  Shoot("dialog-131.png");
}

TEST_F(DialogScreenshotTest, ColourWithAnAdjustedPreview) {
  dm().Color_brightness = 30, dm().Color_contrast = 40, dm().Color_hue_r = 60, dm().Color_gamma_b = 25;
  ASSERT_NE(Show(kColorDialogTemplate, ColorDlgProc), nullptr);
  Shoot("dialog-132.png");
}

TEST_F(DialogScreenshotTest, UvInk) {
  dm().Side[0].UV_mode = 19, dm().Side[0].UV_text = 0x0000FF, dm().Side[1].UV_backcolor = 0x00AA00;
  cpd::UvImageEntry& e = dm().UV_image[0];
  e.rc = 1, e.left = 354, e.top = 236, e.side = 1;
  std::char_traits<char16_t>::copy(e.name, u"stamp", 5);
  std::char_traits<char16_t>::copy(e.file, u"C:\\cards\\stamp.bmp", 18);
  ASSERT_NE(Show(kUvInkDialogTemplate, UvInkDlgProc), nullptr);
  Shoot("dialog-135.png");
}

}  // namespace
}  // namespace cpdui::testing
