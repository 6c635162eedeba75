// Screenshots of the sheets' pages through the Qt front end (offscreen): saved under the build tree's screenshots/cpdui, none blank, each
// with its controls drawn where its template puts them.
#include <filesystem>
#include <set>

#include "sheet_fixture.h"

namespace cpdui::testing {
namespace {

const std::filesystem::path kShots = CPDUI_SCREENSHOT_DIR;

// The distinct colours inside a window's rectangle of a top-level capture.
size_t ColoursIn(HWND top, HWND window, const std::vector<uint8_t>& rgb, int width, int height) {
  RECT client{};
  GetClientRect(top, &client);
  const int band = height - client.bottom;  // the caption band above the client area
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, top, reinterpret_cast<POINT*>(&r), 2);
  std::set<uint32_t> colours;
  for (int y = std::max(0, r.top + band); y < std::min(height, r.bottom + band); ++y)
    for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(width, static_cast<int>(r.right)); ++x) {
      const uint8_t* p = &rgb[(y * width + x) * 3];
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  return colours.size();
}

void ExpectShot(HWND top, const std::string& name, const std::vector<int>& controls, HWND (*find)(HWND, int)) {
  std::filesystem::create_directories(kShots);
  const auto file = kShots / name;
  ASSERT_TRUE(ua::screenshot(top, file.string())) << name;
  EXPECT_GT(std::filesystem::file_size(file), 0u) << name;
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ua::capture(top, rgb, width, height));
  std::set<uint32_t> all;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) all.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  EXPECT_GT(all.size(), 2u) << name << " is blank";
  for (int id : controls) {
    HWND control = find(top, id);
    ASSERT_NE(control, nullptr) << name << " " << id;
    EXPECT_GT(ColoursIn(top, control, rgb, width, height), 1u) << name << ": nothing drawn where " << id << " is";
  }
}

HWND FindControl(HWND top, int id) { return ua::control(top, id); }

// The front end is chosen with the process's first window.
class ScreenshotTest : public SheetTest {
 protected:
  void SetUp() override {
    ::setenv("ZRT_UI", "qt-offscreen", 1);
    SheetTest::SetUp();
  }
  void TearDown() override {
    SheetTest::TearDown();
    ::unsetenv("ZRT_UI");
  }
};

TEST_F(ScreenshotTest, ThePagesAndTheDeviceSheet) {
  auto record = Settings();
  record->Devmode.Unit_laminate = 1;
  record->Devmode.Unit_mg_iso = 1;
  std::vector<BYTE> input(cpd::kDriverDevmodeSize);
  std::memcpy(input.data(), &record->Devmode, input.size());
  OpenDocumentSheet(DM_PROMPT | DM_COPY | DM_MODIFY, AsDevmode(input));
  ASSERT_NE(sheet_, nullptr);
  const std::vector<std::pair<int, std::vector<int>>> pages = {
      {104, {3402, 3406, 3409, 3414}},
      {105, {5101, 5102}},
      {106, {3502, 3509, 3512}},
      {107, {3301, 3302, 3303}},
  };
  for (const auto& [id, controls] : pages) {
    ASSERT_NE(ShowPage(id), nullptr) << id;
    ExpectShot(sheet_, "page-" + std::to_string(id) + ".png", controls, FindControl);
  }
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);

  OpenDeviceSheet();
  ASSERT_NE(sheet_, nullptr);
  ExpectShot(sheet_, "device-sheet.png", {3301, 3302, IDOK, IDCANCEL}, FindControl);
  PressCancel();
  Finish();
}

}  // namespace
}  // namespace cpdui::testing
