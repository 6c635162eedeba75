// Escape 9200 against the embedded emulator, through the USB command library
// the escape loads by name, with the retry pauses on virtual time.
#include <algorithm>

#include "cpdencoding/card_control.h"
#include "encoding_fixture.h"
#include "win/clock.h"
#include "win/module.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"

namespace cpd::encoding::testing {
namespace {

using zrt::emu::Fault;
using zrt::emu::LogEntry;
using zrt::emu::Printer;

// Runs each test with one emulated printer at 0-1 and registry entries that lead from the printer
// "Card" over port USB001 to id 1. Tests change the port's id or add faults to the printer, then
// compare the reply with the commands the emulator logged.
class CardControl : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    zrt::clock::use_virtual(1000);
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    zrt::emu::PrinterConfig c;
    c.name = "usb0-1";
    printer_ = &server_->add_usb(c, 0, 1);
    server_->start();
    AddPrinter(u"Card", u"USB001");
    AddUsbPort(u"USB001", 0x01);
  }
  void TearDown() override {
    server_.reset();
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }

  // Sends escape 9200 and returns its 5-byte reply (0xEE bytes when none).
  std::vector<BYTE> Control(std::vector<BYTE> in, ULONG expected_result = 1) {
    std::vector<BYTE> out(5, 0xEE);
    EXPECT_EQ(host_.escape(kEscCardControl, std::move(in), out), expected_result);
    return out;
  }

  // Commands logged from `from` on, with their arguments.
  std::vector<LogEntry> LogFrom(size_t from) const {
    auto all = printer_->log();
    // The clamp keeps the start inside the log when it has fewer entries than the mark.
    return {all.begin() + std::min(from, all.size()), all.end()};
  }
  static int Count(const std::vector<LogEntry>& log, const std::string& name) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](auto& e) { return e.name == name; }));
  }
  // The result points into the log passed in and is valid only as long as that vector lives.
  static const LogEntry* Find(const std::vector<LogEntry>& log, const std::string& name) {
    auto it = std::find_if(log.begin(), log.end(), [&](auto& e) { return e.name == name; });
    return it == log.end() ? nullptr : &*it;
  }

  // A failed ASSERT leaves only this helper, not the calling test, so a test can run on without a
  // loaded card.
  void LoadCard() {
    ASSERT_EQ(Control({1, 0, 0}), kDone);
  }

  const std::vector<BYTE> kDone = {0, 0, 0, 0, 0};
  // Result 2 shows up twice: as the status byte and as the four-byte magnitude.
  const std::vector<BYTE> kStillBusy = {2, 0, 0, 0, 2};
  std::unique_ptr<zrt::emu::EmulatorServer> server_;
  Printer* printer_ = nullptr;
  FakeHost host_;
};

TEST_F(CardControl, LoadsACardAndWaitsUntilTheMechanismIsReady) {
  EXPECT_EQ(Control({1, 2, 1}), kDone);
  auto log = printer_->log();
  // Three commands plus at least one readiness test. This must be an ASSERT because the entries
  // are indexed next.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].name, "TestUnitReady");
  EXPECT_EQ(log[1].name, "ReadPosition");
  EXPECT_EQ(log[2].name, "LoadCard");
  // Argument 2 and flag 1 of the request come first; the third value is the one only a move out
  // fills.
  EXPECT_EQ(log[2].args, (std::vector<int32_t>{2, 1, 0, 1}));
  // The readiness wait polls until the motion is over and the printer answers 0.
  for (size_t i = 3; i < log.size(); ++i) EXPECT_EQ(log[i].name, "TestUnitReady");
  EXPECT_EQ(log.back().status, 0);
  EXPECT_GT(log.size(), 4u) << "the card motion kept the printer busy for a while";
  EXPECT_EQ(GetModuleHandleW(u"usbctl64.DLL"), nullptr) << "the library is freed after the escape";
}

TEST_F(CardControl, MovesTheCardToAStationAndOut) {
  LoadCard();
  size_t mark = printer_->log().size();
  EXPECT_EQ(Control({2, 3, 0}), kDone);
  auto log = LogFrom(mark);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].name, "MoveCard");
  EXPECT_EQ(log[0].args, (std::vector<int32_t>{3, 0, 0, 1}));
  EXPECT_EQ(Count(log, "ReadPosition"), 0);

  // The log keeps growing, so a new mark separates this request from the move before it.
  mark = printer_->log().size();
  EXPECT_EQ(Control({3, 4, 1}), kDone);
  log = LogFrom(mark);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].args, (std::vector<int32_t>{4, 0, 1, 1})) << "position 4 with the value";
  EXPECT_EQ(printer_->outputs().empty(), false) << "the card was ejected";
}

TEST_F(CardControl, SwitchesTheIcContactsWithoutWaiting) {
  LoadCard();
  size_t mark = printer_->log().size();
  // The 9 is accepted because the IC operations do not check the flag.
  EXPECT_EQ(Control({4, 1, 9}), kDone);
  EXPECT_EQ(Control({5, 2, 0}), kDone);
  auto log = LogFrom(mark);
  // One entry per request; a readiness test would have added more.
  ASSERT_EQ(log.size(), 2u) << "no readiness wait after IC control";
  EXPECT_EQ(log[0].name, "ICControl");
  EXPECT_EQ(log[0].args, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(log[1].args, (std::vector<int32_t>{1, 1}));
}

TEST_F(CardControl, APrinterThatStaysBusyGivesUpAfterAHundredTries) {
  LoadCard();
  // A fault that lasts 1000 times outlives the 100 tries, so the command is never taken and the
  // retry limit ends the loop. Limiting it to the move command leaves readiness tests unaffected.
  Fault busy = Fault::busy(5, 1000);
  busy.commands = {zrt::emu::cmd_move_card};
  printer_->add_fault(busy);
  size_t mark = printer_->log().size();
  uint64_t start = zrt::clock::now_ms();
  EXPECT_EQ(Control({2, 1, 0}), kStillBusy);
  auto log = LogFrom(mark);
  EXPECT_EQ(Count(log, "MoveCard"), 100);
  EXPECT_EQ(Count(log, "TestUnitReady"), 0) << "no readiness wait after a refused move";
  // The last busy answer is followed by a pause too, which makes 10,000 ms of virtual time.
  EXPECT_EQ(zrt::clock::now_ms() - start, 100u * 100u) << "100 ms after each busy answer";
}

TEST_F(CardControl, ABusyAnswerIsRetriedUntilTheCommandIsTaken) {
  LoadCard();
  Fault busy = Fault::busy(1, 3);
  busy.commands = {zrt::emu::cmd_ic_control};
  printer_->add_fault(busy);
  size_t mark = printer_->log().size();
  EXPECT_EQ(Control({4, 2, 0}), kDone);
  // Three refused tries and the one that is taken.
  EXPECT_EQ(Count(LogFrom(mark), "ICControl"), 4);
}

// One way the readiness wait can end after a move that was itself accepted.
struct WaitCase {
  const char* what;
  int32_t answer;  // what test unit ready answers after the move
  int times;
  std::vector<BYTE> reply;
  int tests;  // test unit ready calls of the wait
};
// Lets the test framework print the case's description instead of its raw bytes.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.what; }

class ReadinessWait : public CardControl, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReadinessWait, EndsWhereTheWaitSays) {
  const WaitCase& c = GetParam();
  LoadCard();
  Fault f = Fault::busy(1, c.times);
  // Replaces the code given to busy(), keeping only its repeat count.
  f.code = c.answer;
  f.commands = {zrt::emu::cmd_test_unit_ready};
  printer_->add_fault(f);
  size_t mark = printer_->log().size();
  uint64_t start = zrt::clock::now_ms();
  EXPECT_EQ(Control({2, 1, 0}), c.reply) << c.what;
  auto log = LogFrom(mark);
  EXPECT_EQ(Count(log, "TestUnitReady"), c.tests) << c.what;
  // Pauses lie between tests, with none after the last: 300 tests take 29,900 ms and a single test
  // takes none.
  EXPECT_EQ(zrt::clock::now_ms() - start, uint64_t(c.tests - 1) * 100u) << c.what;
}

// The busy case repeats 1000 times so that the limit of 300 tests decides, not the end of the
// fault. The attention code comes back as a negative result, hence status 1 followed by its
// magnitude.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadinessWait,
    ::testing::Values(WaitCase{"state 4 counts as ready", 4, 1, {0, 0, 0, 0, 0}, 1},
                      WaitCase{"answer 1 ends the wait still busy", 1, 1, {2, 0, 0, 0, 2}, 1},
                      WaitCase{"busy through all 300 tests", 5, 1000, {2, 0, 0, 0, 2}, 300},
                      WaitCase{"a unit attention is passed on", zrt::emu::code::attention_reset, 1,
                               {1, 0x01, 0x06, 0x29, 0x00}, 1}));

// The position is read first and LoadCard is then not sent. The reply is result 4, and one 100 ms
// pause passes.
TEST_F(CardControl, ALoadWithACardAtAStationIsRefusedAsNotReady) {
  LoadCard();
  size_t mark = printer_->log().size();
  uint64_t start = zrt::clock::now_ms();
  EXPECT_EQ(Control({1, 0, 0}), (std::vector<BYTE>{4, 0, 0, 0, 4}));
  auto log = LogFrom(mark);
  EXPECT_EQ(Count(log, "LoadCard"), 0);
  EXPECT_EQ(Count(log, "ReadPosition"), 1);
  EXPECT_EQ(zrt::clock::now_ms() - start, 100u);
}

TEST_F(CardControl, AMissingPrinterCannotBeReached) {
  // Overwrites the port's id. 5 is within the accepted range, so the escape still returns 1 and
  // reports the failure as result 3 in the reply.
  AddUsbPort(u"USB001", 0x05);  // nothing answers at 0-5
  EXPECT_EQ(Control({2, 1, 0}), (std::vector<BYTE>{3, 0, 0, 0, 3}));
  EXPECT_TRUE(printer_->log().empty()) << "another printer is never commanded";
  server_.reset();  // no printer at all
  EXPECT_EQ(Control({4, 1, 0}), (std::vector<BYTE>{3, 0, 0, 0, 3}));
}

TEST_F(CardControl, ThePortsPrinterIsFoundAmongOthers) {
  zrt::emu::EmulatorServer more;
  std::vector<Printer*> others;
  for (UINT32 t : {2u, 3u, 4u}) {
    zrt::emu::PrinterConfig c;
    c.name = "usb0-" + std::to_string(t);
    others.push_back(&more.add_usb(c, 0, t));
  }
  more.start();
  // Id 4 belongs to others[2], the last printer added. The empty logs of the other three show that
  // they received no command at all.
  AddUsbPort(u"USB001", 0x04);  // the fourth printer of the scan
  EXPECT_EQ(Control({1, 0, 0}), kDone);
  EXPECT_TRUE(printer_->log().empty());
  EXPECT_TRUE(others[0]->log().empty());
  EXPECT_TRUE(others[1]->log().empty());
  EXPECT_NE(Find(others[2]->log(), "LoadCard"), nullptr);
}

TEST_F(CardControl, BadRequestsAreNotSent) {
  // In order: two unknown operations, a load position above 3, two flags above 1, a move out
  // without position 4 and one with a bad flag, two IC numbers outside 1 and 2, and a request that
  // is too short. Each is turned down before the command library is called.
  const std::vector<std::vector<BYTE>> requests = {
      {0, 0, 0}, {6, 0, 0}, {1, 4, 0}, {1, 0, 2}, {2, 0, 3}, {3, 3, 0}, {3, 4, 2}, {4, 0, 0}, {5, 3, 0}, {1, 0},
  };
  for (const auto& r : requests) EXPECT_EQ(Control(r, 0), std::vector<BYTE>(5, 0xEE)) << int(r[0]);
  std::vector<BYTE> short_out(4, 0xEE);
  EXPECT_EQ(host_.escape(kEscCardControl, {2, 1, 0}, short_out), 0u);
  EXPECT_TRUE(printer_->log().empty());
}

TEST_F(CardControl, APortWithoutUsbAddressGetsNoReply) {
  // 15 is just above the highest accepted id, so the escape returns 0 and writes no reply, in
  // contrast to an unreachable printer.
  AddUsbPort(u"USB001", 0x0F);
  EXPECT_EQ(Control({2, 1, 0}, 0), std::vector<BYTE>(5, 0xEE));
  EXPECT_TRUE(printer_->log().empty());
}

}  // namespace
}  // namespace cpd::encoding::testing
