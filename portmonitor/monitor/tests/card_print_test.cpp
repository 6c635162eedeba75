// The card run against the embedded printer: whole card sets fed through the
// stream reader, the printer's command log and written cards as the oracle,
// prompts scripted, every pause on the virtual clock.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "card_print.h"
#include "error_fixture.h"
#include "stream_builder.h"

namespace pm_test {
namespace {

using namespace spool_stream;
using zrt::emu::Fault;

constexpr size_t kPlane = size_t(kPlaneWidth) * kPlaneHeight;

// A full plane with ink in a band of rows.
std::vector<uint8_t> Band(size_t from_row, size_t rows, uint8_t ink) {
  std::vector<uint8_t> p(kPlane, 0);
  std::fill(p.begin() + from_row * kPlaneWidth, p.begin() + (from_row + rows) * kPlaneWidth, ink);
  return p;
}

StreamBuilder& JobHead(StreamBuilder& s, uint32_t copies, uint8_t side_mode, uint32_t flags = 0,
                       uint8_t magnetic = 0) {
  JobHeaderRecord j{};
  j.copies = copies;
  j.side_mode = side_mode;
  j.flags = flags;
  j.magnetic_option = magnetic;
  std::vector<uint8_t> p(sizeof j);
  std::memcpy(p.data(), &j, sizeof j);
  return s.record(kJobHeader, p);
}

StreamBuilder& Ymck(StreamBuilder& s) {
  return s.record(kPlaneYellow, Band(10, 20, 200))
      .record(kPlaneMagenta, Band(40, 20, 200))
      .record(kPlaneCyan, Band(70, 20, 200))
      .record(kPlaneBlack, Band(300, 40, 255));
}

class CardPrintTest : public ErrorTest {
 protected:
  void SetUp() override {
    ErrorTest::SetUp();
    script_->available = false;  // no manager: every prompt answers 1
  }
  void TearDown() override {
    pm::EndPrinterPortJob(*port_);
    ErrorTest::TearDown();
  }
  // Feeds the whole stream as one job; the result of the reader.
  bool Feed(const StreamBuilder& s) {
    PrinterLink link = port_->job.link;
    EXPECT_TRUE(pm::BeginPrinterPortJob(*port_));
    port_->job.link = link;
    printer_->clear_log();
    DWORD taken = 0;
    auto& b = s.bytes();
    BOOL ok = pm::ParseSpoolStream(*port_, b.data(), DWORD(b.size()), &taken);
    return ok;
  }
  // Commands without the polls, "Name arg ..." for the card commands.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const auto& e : printer_->log()) {
      if (e.name == "TestUnitReady" || e.name == "KeepAlive" || e.name == "GoAhead") continue;
      std::ostringstream t;
      t << e.name;
      for (int32_t a : e.args) t << ' ' << a;
      out.push_back(t.str());
    }
    return out;
  }
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : Commands())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  std::vector<std::string> Outputs(const std::string& suffix) const {
    std::vector<std::string> out;
    for (const auto& p : printer_->outputs()) {
      std::string n = p.filename().string();
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(n);
    }
    return out;
  }
};

TEST_F(CardPrintTest, LogOfAOneSidedCard) {
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  Ymck(s).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  for (auto& c : Commands()) std::cout << c << "\n";
}

}  // namespace
}  // namespace pm_test
