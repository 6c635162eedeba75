// Screenshots of the port sheets, in a program of their own: the Qt front end
// runs in it (offscreen) when it is built, else the pictures are the toolkit's.
#include <set>

#include "port_ui_fixture.h"

namespace port_ui_test {
namespace {

// Screenshots of the sheet's pages (the Qt front end's rendering when it is
// built, else the toolkit's own).
class PortUiScreens : public PortUi {
 protected:
  void SetUp() override {
    ::setenv("ZRT_UI", "qt-offscreen", 1);  // before the first window
    PortUi::SetUp();
    std::filesystem::create_directories(ZRT_PORTUI_SCREENSHOTS);
  }
  void TearDown() override {
    PortUi::TearDown();
    ::unsetenv("ZRT_UI");
  }
  void Shoot(const char* file) {
    std::string path = std::string(ZRT_PORTUI_SCREENSHOTS) + "/" + file;
    ASSERT_TRUE(ua::screenshot(sheet_, path));
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(ua::capture(sheet_, rgb, w, h));
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size() && colours.size() < 8; i += 3)
      colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    EXPECT_GE(colours.size(), 3u) << file << " looks blank";
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
};

TEST_F(PortUiScreens, TheSheetsPages) {
  StartPrinters();
  zrt::ui::script_message_box_answers({IDOK});
  OpenAdd(kNet);
  ASSERT_TRUE(ua::select_text(Item(kList), u"netA [127.0.0.2]"));
  ASSERT_TRUE(ua::type(Item(kName), u"NET1"));
  Shoot("netpmui-property.png");
  ASSERT_TRUE(ua::select(PropSheet_GetTabControl(sheet_), 1));
  Shoot("version.png");
  ASSERT_TRUE(Cancel());
  EXPECT_FALSE(Finish());

  OpenAdd(kUsb);
  ASSERT_TRUE(ua::select(Item(kList), 0));
  Shoot("usbpmui-property.png");
  ASSERT_TRUE(Cancel());
  EXPECT_FALSE(Finish());
}

}  // namespace
}  // namespace port_ui_test
