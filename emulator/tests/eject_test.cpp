// How a card leaves the printer: put out as made, or turned on its way out as
// a spoiled card, which its record says.
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace zrt::emu {
namespace {

class EjectTest : public testing::EmulatorTest {
 protected:
  std::string LastRecord(Printer& p) {
    std::filesystem::path record;
    for (auto& f : p.outputs())
      if (f.extension() == ".json") record = f;
    std::stringstream text;
    text << std::ifstream(record).rdbuf();
    return text.str();
  }
  void Eject(Printer& p, int32_t turn) {
    ASSERT_EQ(p.execute({cmd_load_card, {1, 0, 0, 0}, {}, 1, 0}).status, 0);
    {
      std::lock_guard lock(p.mutex);
      p.phases.clear();
    }
    ASSERT_EQ(p.execute({cmd_move_card, {4, turn, 0, 0}, {}, 1, 0}).status, 0);
  }
};

TEST_F(EjectTest, ACardTurnedOnItsWayOutIsRecordedAsRejected) {
  Eject(*usb_, 1);
  EXPECT_NE(LastRecord(*usb_).find("\"rejected\": true"), std::string::npos) << LastRecord(*usb_);
  {
    std::lock_guard lock(usb_->mutex);
    usb_->phases.clear();
  }
  Eject(*usb_, 0);
  EXPECT_EQ(LastRecord(*usb_).find("\"rejected\""), std::string::npos) << LastRecord(*usb_);
}

}  // namespace
}  // namespace zrt::emu
