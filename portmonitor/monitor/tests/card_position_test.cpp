// Card positioning and the readiness waits against the embedded printer, with
// its command log as the oracle and the virtual clock for every pause.
#include <sstream>

#include "error_fixture.h"

namespace pm_test {
namespace {

using namespace zrt::emu;

// Status codes written in hex, such as 0xFEF9D700, lie above the largest INT32, so they are cast
// to the negative values that the monitor's INT32 results hold.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

// The pause after "not ready" (1): the network library reports it as busy 5.
#if ZRT_PM_USB
constexpr uint64_t kNotReadyPause = 20;
#else
// Over the network this equals the pause after a busy answer, so the answers 1, 1, 2 take 2 * 100
// = 200 ms there and 2 * 20 = 40 ms over USB.
constexpr uint64_t kNotReadyPause = 100;
#endif

// The next n commands of one kind answer `code`, after `skip` of them passed.
Fault On(uint16_t command, int32_t answer, int n = 1, int skip = 0) {
  // Fault takes the number to skip before the number to answer, the reverse of this helper's last
  // two parameters.
  return Fault{Fault::Action::answer, answer, {command}, skip, n};
}

// The tests call the positioning functions on port_ and compare what reached the printer. Log and
// start time are reset together, so a test calls Clear between preparing the printer and the step
// it checks.
class CardPositionTest : public ErrorTest {
 protected:
  void SetUp() override {
    ErrorTest::SetUp();
    script_->available = false;  // no manager: every prompt answers 1 at once
    Clear();
  }
  // Every command since the last Clear, "Name arg arg ...".
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    // Commands answered busy or with an error stay in the list, because the tests count repeats
    // from it.
    for (const auto& e : printer_->log()) {
      std::ostringstream s;
      s << e.name;
      for (int32_t a : e.args) s << ' ' << a;
      out.push_back(s.str());
    }
    return out;
  }
  size_t Count(const std::string& command) const {
    size_t n = 0;
    // A match at position 0 is a prefix test, so "LoadCard" counts loads with whatever arguments
    // they had.
    for (const auto& c : Commands()) n += c.rfind(command, 0) == 0;
    return n;
  }
  void Clear() {
    // Faults already added stay armed, so a test may add them first and call Clear afterwards.
    printer_->clear_log();
    start_ = zrt::clock::now_ms();
  }
  uint64_t Elapsed() const { return zrt::clock::now_ms() - start_; }
  // A card loaded to the printing position and the printer ready.
  void LoadCard() {
    // A failed ASSERT leaves this helper but not the test that called it.
    INT32 status = 0, answer = 0;
    ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionPrint, 0, &status, &answer));
    INT32 s = 0;
    ASSERT_TRUE(pm::WaitReady(port_->job, &s));
    Clear();
  }
  uint64_t start_ = 0;
};

TEST_F(CardPositionTest, AnEmptyPrinterLoadsTheCardAndClearsThePendingTurn) {
  // The pending turn becomes the second argument of LoadCard, 1 here and 0 in the load further
  // down. Starting status and answer at 9 shows that the call really writes the zeros.
  port_->job.turn_pending = 1;
  INT32 status = 9, answer = 9;
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionMagnetic, 1, &status, &answer));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ReadPosition", "LoadCard 3 1 0 1"}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(port_->job.turn_pending, 0u);
  // Wait flag 0: the printer is waited for until ready (or printing).
  INT32 s = 0;
  ASSERT_TRUE(pm::EjectCard(*port_, TRUE, &s));
  Clear();
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionPrint, 0, &status, &answer));
  // The number of polls is left open, so only the first two commands and the final TestUnitReady,
  // answered 0, are compared.
  auto c = Commands();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], "ReadPosition");
  EXPECT_EQ(c[1], "LoadCard 0 0 0 1") << "the card at the exit is taken away by the load";
  EXPECT_EQ(c.back(), "TestUnitReady");
  EXPECT_EQ(printer_->log().back().status, 0);
}

TEST_F(CardPositionTest, ACardInThePrinterIsMovedOrLeftWhereItIs) {
  LoadCard();
  INT32 status = 9, answer = 9;
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionPrint, 1, &status, &answer));
  EXPECT_EQ(Commands(), std::vector<std::string>{"ReadPosition"}) << "already there";
  Clear();
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionContactlessIc, 1, &status, &answer));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ReadPosition", "MoveCard 2 0 0 1"}));
  INT32 s = 0;
  // With wait flag 1 PositionCard returned straight after MoveCard without polling, so the test
  // waits itself before the next move.
  ASSERT_TRUE(pm::WaitReady(port_->job, &s));
  Clear();
  port_->job.turn_pending = 1;  // the same position, but the card is to be turned
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionContactlessIc, 1, &status, &answer));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ReadPosition", "MoveCard 2 1 0 1"}));
  EXPECT_EQ(port_->job.turn_pending, 0u);
}

TEST_F(CardPositionTest, EjectMovesTheCardOutAndWaitsUntilReady) {
  INT32 status = 9;
  EXPECT_TRUE(pm::EjectCard(*port_, TRUE, &status));
  EXPECT_EQ(Commands(), std::vector<std::string>{"ReadPosition"}) << "no card: nothing to eject";
  for (uint8_t flags : {uint8_t(0), pm::kCardBothSides}) {
    SCOPED_TRACE(int(flags));
    LoadCard();
    // Cards put out in the first round stay in the outputs, so the second round needs its own
    // starting count.
    size_t outputs = printer_->outputs().size();
    port_->job.card_flags = flags;
    ASSERT_TRUE(pm::EjectCard(*port_, TRUE, &status));
    auto c = Commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[1], flags ? "MoveCard 4 0 1 1" : "MoveCard 4 0 0 1");
    EXPECT_EQ(c.back(), "TestUnitReady");
    EXPECT_EQ(status, 0);
    EXPECT_GT(printer_->outputs().size(), outputs) << "the card left the printer";
  }
}

TEST_F(CardPositionTest, BusyAnswersAreRepeatedEvery100msAtMostTenTimes) {
  // Ten busy loads: the step fails with the busy code, the prompt answers 1
  // (after its pause), and since there was no card the load is tried again.
  printer_->add_fault(On(cmd_load_card, 5, 10));
  Clear();
  INT32 status = 0, answer = 9;
  ASSERT_TRUE(pm::PositionCard(*port_, pm::kPositionPrint, 1, &status, &answer));
  EXPECT_EQ(Count("LoadCard"), 11u);
  EXPECT_EQ(Count("ReadPosition"), 2u);
  // Ten failed loads have nine pauses between them, 900 ms, and none after the tenth. The prompt
  // adds its own pause, after which the eleventh load succeeds.
  EXPECT_EQ(Elapsed(), 9 * 100u + pm::kRepeatPauseMs);
  auto statuses = PortStatuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front().status, DWORD(PORT_STATUS_WARMING_UP)) << "busy 5 is reported as busy";
  // A position read that stays busy gives up after ten tries.
  Clear();
  printer_->add_fault(On(cmd_read_position, 2, 10));
  INT32 s = 0;
  EXPECT_EQ(pm::ReadCardPosition(port_->job, &s), pm::kPositionReadFailed);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(Count("ReadPosition"), 10u);
  // The elapsed time is the nine pauses alone: ReadCardPosition returns the last busy code to its
  // caller and adds no prompt pause.
  EXPECT_EQ(Elapsed(), 9 * 100u);
}

TEST_F(CardPositionTest, UnitAttentionIsRepeatedAtOnce) {
  printer_->add_fault(On(cmd_read_position, code::attention_reset, 1));
  // Skipping one lets the first read take the reset answer. The second read gets this one and the
  // third reaches the printer, hence three reads.
  printer_->add_fault(On(cmd_read_position, code::attention_changed, 1, 1));
  INT32 s = 9;
  EXPECT_EQ(pm::ReadCardPosition(port_->job, &s), kNoCardPosition);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(Count("ReadPosition"), 3u);
  EXPECT_EQ(Elapsed(), 0u);
  // Unit attention counts as one of the ten tries.
  Clear();
  printer_->add_fault(On(cmd_read_position, code::attention_reset, 10));
  EXPECT_EQ(pm::ReadCardPosition(port_->job, &s), pm::kPositionReadFailed);
  EXPECT_EQ(s, X(0xFEF9D700));
  EXPECT_EQ(Count("ReadPosition"), 10u);
}

TEST_F(CardPositionTest, PowerSavingLeadsToARezeroAndARepeatOfTheCard) {
  printer_->add_fault(Fault::power_saving());
  INT32 status = 9, answer = 9;
  // PositionCard doesn't load again after the rezero. It returns FALSE with kAnswerRepeat, and
  // starting the card over is left to the caller.
  EXPECT_FALSE(pm::PositionCard(*port_, pm::kPositionPrint, 1, &status, &answer));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ReadPosition", "LoadCard 0 0 0 1", "RezeroUnit 1"}));
  EXPECT_EQ(answer, pm::kAnswerRepeat);
  EXPECT_EQ(status, 0) << "the rezero's result";
  EXPECT_EQ(Elapsed(), pm::kRezeroPauseMs);
  EXPECT_TRUE(PortStatuses().empty()) << "no prompt";
}

TEST_F(CardPositionTest, AFailedMoveTakesTheOperatorsAnswer) {
  LoadCard();
  struct Case {
    bool session;
    INT32 answer;  // scripted
    BOOL result;
    INT32 answer_out;
  } cases[] = {{true, -1, TRUE, 0}, {false, 1, FALSE, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    script_->available = c.session;
    script_->outcomes = {{}, Answered(c.answer)};
    // The fault answers one move. A second try would succeed and raise the count to 2. The card
    // also stays at the printing position, otherwise the second case would find it in place and
    // send no MoveCard.
    printer_->add_fault(On(cmd_move_card, code::jam));
    Clear();
    INT32 status = 0, answer = 9;
    EXPECT_EQ(pm::PositionCard(*port_, pm::kPositionMagnetic, 1, &status, &answer), c.result);
    EXPECT_EQ(answer, c.answer_out);
    EXPECT_EQ(status, X(0xFEFC6F00));
    EXPECT_EQ(Count("MoveCard"), 1u) << "a card at a station is not moved again";
  }
}

TEST_F(CardPositionTest, TheWaitsStopAtTheirStates) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers;  // of test unit ready, in turn
    int wait;                      // 2, 4 or 0 (ready)
    BOOL result;
    INT32 status;
    uint64_t elapsed;
  } cases[] = {
      {"state 2 after not ready", {1, 1, 2}, 2, TRUE, 2, 2 * kNotReadyPause},
      {"4 is busy for the first wait", {4, 5, 0}, 2, TRUE, 0, 200},
      {"state 4", {5, 2, 4}, 4, TRUE, 4, 200},
      {"an error ends the wait", {5, code::jam}, 4, FALSE, X(0xFEFC6F00), 100},
      {"ready waits through 2 and 4", {2, 4, 1, 0}, 0, TRUE, 0, 200 + kNotReadyPause},
      {"ribbon out counts as ready", {5, code::ribbon_out}, 0, TRUE, 0, 100},
      {"film out counts as ready", {code::film_out}, 0, TRUE, 0, 0},
      {"no card counts as ready", {code::no_card}, 0, TRUE, 0, 0},
      {"a jam does not", {code::jam}, 0, FALSE, X(0xFEFC6F00), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A wait that stopped too early would leave answers behind that the next case would then
    // receive.
    printer_->clear_faults();
    // Fault i lets i polls pass, so the answers arrive in the listed order, one for each poll.
    for (size_t i = 0; i < c.answers.size(); ++i)
      printer_->add_fault(On(cmd_test_unit_ready, c.answers[i], 1, int(i)));
    Clear();
    INT32 status = 9;
    BOOL ok = c.wait == 2   ? pm::WaitReadyOrState2(port_->job, &status)
              : c.wait == 4 ? pm::WaitReadyOrState4(port_->job, &status)
                            : pm::WaitReady(port_->job, &status);
    EXPECT_EQ(ok, c.result);
    // Ribbon out, film out and no card expect 0 here, so WaitReady replaces those codes when it
    // counts them as ready, while a jam's code is passed on.
    EXPECT_EQ(status, c.status);
    // Equal counts prove that the wait polled up to its end state and not once more.
    EXPECT_EQ(Count("TestUnitReady"), c.answers.size());
    EXPECT_EQ(Elapsed(), c.elapsed);
  }
}

}  // namespace
}  // namespace pm_test
