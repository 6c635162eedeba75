// The images a card leaves behind: the area plane of each side, drawn as a
// person holding the card sees it.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture.h"

namespace zrt::emu {
namespace {

std::vector<uint8_t> ReadGreyPng(const std::filesystem::path& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return {};
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
  if (img.width != kPlaneWidth || img.height != kPlaneHeight || !png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr))
    return {};
  return grey;
}

class CardImagesTest : public testing::EmulatorTest {
 protected:
  void Run(int32_t command, std::vector<int32_t> args, std::vector<uint8_t> data = {}) {
    Request q{uint16_t(command), std::move(args), std::move(data), 1, 0};
    ASSERT_EQ(usb_->execute(std::move(q)).status, 0) << "command " << command;
    std::lock_guard lock(usb_->mutex);
    usb_->phases.clear();
  }
  std::filesystem::path Output(const std::string& suffix) { return root() / "output" / ("usb0-1-card-000001" + suffix); }
};

TEST_F(CardImagesTest, AreaPlaneOfEachSideIsWrittenWhereItLies) {
  // 40 dots wide, 10 high at (100, 20) of image memory, energy 200.
  std::vector<uint8_t> area(kPlaneSize, 0);
  for (uint32_t y = 20; y < 30; ++y)
    for (uint32_t x = 100; x < 140; ++x) area[y * kPlaneWidth + x] = 200;
  struct Case {
    int side;
    const char* image;
    uint32_t x, y;  // the area's first dot as seen
  } cases[] = {{0, "-front-area.png", 100, 20},
               // the back as seen is its image memory turned by half a turn
               {1, "-back-area.png", kPlaneWidth - 140, kPlaneHeight - 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::filesystem::remove_all(root() / "output");
    Run(cmd_load_card, {1, 0, 0, 0});
    Run(cmd_image_out, {5, c.side}, area);
    Run(cmd_print, {8, c.side});
    Run(cmd_retransfer_eject, {});
    auto grey = ReadGreyPng(Output(c.image));
    ASSERT_EQ(grey.size(), size_t(kPlaneSize));
    size_t marked = 0;
    for (uint32_t y = 0; y < kPlaneHeight; ++y)
      for (uint32_t x = 0; x < kPlaneWidth; ++x) {
        const bool inside = x >= c.x && x < c.x + 40 && y >= c.y && y < c.y + 10;
        ASSERT_EQ(grey[y * kPlaneWidth + x], inside ? 200 : 0) << x << "," << y;
        marked += inside;
      }
    EXPECT_EQ(marked, 400u);
    EXPECT_FALSE(std::filesystem::exists(Output(c.side == 0 ? "-back-area.png" : "-front-area.png")))
        << "a side without an area plane has no area image";
    std::ifstream record(Output(".json"));
    std::string text((std::istreambuf_iterator<char>(record)), {});
    EXPECT_NE(text.find(std::string("\"area\": \"usb0-1-card-000001") + c.image + "\""), std::string::npos) << text;
    // The card counter keeps counting; start the next case at card 1 again.
    std::lock_guard lock(usb_->mutex);
    usb_->card_number = 0;
  }
}

}  // namespace
}  // namespace zrt::emu
