// The prompt record and the prompt's session: show, poll, withdraw, close.
#include <cstring>

#include "error_fixture.h"

namespace pm_test {
namespace {

using namespace zrt::emu;

// The printer codes are written as unsigned hex, but the functions take them as negative signed
// numbers.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

using Prompt = ErrorTest;

// Builds records directly, without a session, and checks them partly by byte offset because the
// layout is what the other side reads. Both long texts must be cut to 255 characters plus a
// terminator.
TEST_F(Prompt, RecordCarriesTheAddressTextsAndDialogType) {
  port_->printer_name = std::u16string(600, u'p');
  std::u16string long_message(300, u'm');
  OperatorNotifyRecord r = pm::BuildOperatorNotifyRecord(*port_, X(0xEFFFE000), long_message, -1);
  auto bytes = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(r.dialog_type, -1);
  // The dialog type is a single byte, and the three bytes after it must be zero.
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  // The status line shows the code negated: 0x100000000 - 0xEFFFE000 = 0x10002000.
  EXPECT_EQ(Text(r.status), u"Status\t: 0x10002000");
  EXPECT_EQ(Text(r.message), long_message.substr(0, 255)) << "cut to end within its 512 bytes";
  EXPECT_EQ(Text(r.printer), (u"Printer\t: " + port_->printer_name).substr(0, 255));
  // The status text starts at byte 532 and has 19 characters, so bytes 570 to 1043 are the unused
  // rest of its 512.
  for (size_t at = 532 + 2 * 19; at < 1044; ++at) ASSERT_EQ(bytes[at], 0) << at;  // the rest of a text is zero
#if ZRT_PM_USB
  port_->job.link.host_adapter = 2;
  port_->job.link.target_id = 7;
  r = pm::BuildOperatorNotifyRecord(*port_, 0, u"x", 1);
  EXPECT_EQ(r.host_adapter, 2u);
  EXPECT_EQ(r.target_id, 7u);
  EXPECT_EQ(r.address, 0u);
#else
  EXPECT_EQ(r.host_adapter, 0xFFFFFFFFu);
  EXPECT_EQ(r.target_id, 0xFFFFFFFFu);
  EXPECT_EQ(r.address, 0x7F000001u);
  // A reference into the port, so each change below shows in the next record built.
  PrinterLink& l = port_->job.link;
  l = PrinterLink{};
  l.ipv6 = 1;
  EXPECT_EQ(pm::BuildOperatorNotifyRecord(*port_, 0, u"x", 1).address, 0u) << "an all-zero IPv6 address";
  l.address[0] = 0xFE;
  // An IPv6 address does not fit the 32-bit field, so its last four bytes stand for it: 10, 1, 2,
  // 3 give 0x0A010203.
  l.address[12] = 10, l.address[13] = 1, l.address[14] = 2, l.address[15] = 3;
  EXPECT_EQ(pm::BuildOperatorNotifyRecord(*port_, 0, u"x", 1).address, 0x0A010203u);
#endif
  // Zero and positive codes are not printer errors to show, so the line stays empty.
  for (INT32 code : {0, 5}) {
    r = pm::BuildOperatorNotifyRecord(*port_, code, u"x", 1);
    EXPECT_EQ(r.status[0], 0) << "no status line for " << code;
  }
}

TEST_F(Prompt, TheOperatorsAnswerEndsThePollsAndTypeOneNeverTestsThePrinter) {
  // One outcome for each send: the show, two polls without an answer, and a third that brings 7.
  // Commands 1, 2 and 3 are show, poll and close, and an answered prompt needs no close.
  script_->outcomes = {{}, {}, {}, Answered(7)};
  printer_->clear_log();
  uint64_t before = zrt::clock::now_ms();
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFEFC6F00), u"Card jam near the card turnover unit.", 1), 7);
  EXPECT_EQ(script_->Commands(), (std::vector<int>{1, 2, 2, 2}));
  // Three polls have two waits between them, 2 * 100 ms.
  EXPECT_EQ(zrt::clock::now_ms() - before, 200u) << "100 ms between polls";
#if ZRT_PM_USB
  EXPECT_EQ(script_->servers, std::vector<std::u16string>{u"OVR_TLN5500U"});
#else
  EXPECT_EQ(script_->servers, std::vector<std::u16string>{u"OVR_TLN5500N"});
#endif
  EXPECT_EQ(script_->flags, std::vector<DWORD>{1});
  EXPECT_EQ(script_->open, 0);
  EXPECT_TRUE(printer_->log().empty());
}

TEST_F(Prompt, AWaitingPromptClosesItselfWhenThePrintersConditionClears) {
  // The code is the negated 0x0102D100, with the two sense bytes in the middle.
  const INT32 door_open = sense(0x02, 0xD1, 0);
  ASSERT_EQ(door_open, X(0xFEFD2F00));
  printer_->add_fault(Fault{Fault::Action::answer, door_open, {cmd_test_unit_ready}, 0, 15});
  printer_->clear_log();
  EXPECT_EQ(pm::NotifyOperator(*port_, door_open, u"The printer door is open, or the cleaning unit is detached.", 2),
            pm::kAnswerRepeat);
  // One test per poll (an error code ends a test series); the sixteenth finds the door shut.
  std::vector<int> commands{1};
  commands.insert(commands.end(), 16, 2);
  commands.push_back(3);
  EXPECT_EQ(script_->Commands(), commands);
  EXPECT_EQ(printer_->log().size(), 16u);
}

TEST_F(Prompt, ABusyPromptStaysWhileThePrinterIsBusy) {
  // The first poll still finds the printer busy and leaves the prompt up; after the second it is
  // withdrawn.
  printer_->add_fault(Fault::busy(2, 12));
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFEFD2D00), u"The printer is busy.", 2), pm::kAnswerRepeat);
  EXPECT_EQ(script_->Commands(), (std::vector<int>{1, 2, 2, 3}));
}

TEST_F(Prompt, AFailedCloseIsSentAgainOnTheNextPoll) {
  // The show and the first poll work, the close fails. The next round repeats the close and does
  // not go back to polling.
  script_->outcomes = {{}, {}, Failed(12291)};
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFEFD3000), u"No Card. (Cards have run out.)", 2), pm::kAnswerRepeat);
  EXPECT_EQ(script_->Commands(), (std::vector<int>{1, 2, 3, 3}));
}

// Without a shown prompt there is nothing to poll or withdraw, so one send is the whole exchange.
// The session must still be closed.
TEST_F(Prompt, AFailingShowAnswersOne) {
  // Failed(0): the send worked but the reply was not 8 bytes long.
  for (SendOutcome first : {Failed(16385), Failed(0)}) {
    script_->sent.clear();
    script_->outcomes = {first};
    EXPECT_EQ(pm::NotifyOperator(*port_, -1, u"x", 1), pm::kAnswerRepeat);
    EXPECT_EQ(script_->sent.size(), 1u);
    EXPECT_EQ(script_->open, 0);
  }
}

// Three session breaks in a row end the prompt, whichever of the three codes each one has.
TEST_F(Prompt, ABrokenSessionEndsThePollsWithAnswerOne) {
  struct Case {
    std::deque<SendOutcome> polls;
    size_t sends;
  } cases[] = {
      {{Failed(12291), Failed(12292), Failed(12289)}, 4},
      // Another failure, or a reply, between breaks starts the count again.
      {{Failed(12291), Failed(12291), Failed(16385), Failed(12291), SendOutcome{}, Failed(12292), Failed(12292),
        Failed(12289)},
       9},
  };
  for (auto& c : cases) {
    script_->sent.clear();
    script_->outcomes = c.polls;
    // The listed outcomes are those of the polls, so a working show goes in front.
    script_->outcomes.push_front({});
    EXPECT_EQ(pm::NotifyOperator(*port_, -1, u"x", 1), pm::kAnswerRepeat);
    EXPECT_EQ(script_->sent.size(), c.sends);
    EXPECT_EQ(script_->open, 0);
  }
}

// The unchanged clock proves that the prompt neither waits nor retries, so a print job is not held
// up when nobody can answer.
TEST_F(Prompt, WithoutASessionThePromptAnswersOneAtOnce) {
  script_->available = false;
  uint64_t before = zrt::clock::now_ms();
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFEFD3000), u"No Card. (Cards have run out.)", 2), pm::kAnswerRepeat);
  EXPECT_EQ(zrt::clock::now_ms(), before);
  EXPECT_TRUE(script_->sent.empty());
}

TEST_F(Prompt, TheBuildsOwnSessionsWithoutAManagerAnswerOneAtOnce) {
  // Replaces the scripted sessions, so the script has nothing to check here and the answer and the
  // clock are the evidence.
  pm::SetOperatorSessionOpener({});  // the runtime's sessions, when the build has the runtime
  uint64_t before = zrt::clock::now_ms();
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFEFD3000), u"No Card. (Cards have run out.)", 2), pm::kAnswerRepeat);
  EXPECT_EQ(zrt::clock::now_ms(), before);
}

#if !ZRT_PM_USB
TEST_F(Prompt, ARefusedConnectionIsProbedUntilThePrinterTakesOneAgain) {
  printer_->add_fault(Fault::refuse_connection(1));
  uint64_t before = zrt::clock::now_ms();
  EXPECT_EQ(pm::NotifyOperator(*port_, X(0xFBEFFFFF), u"The printer is busy.", 2), pm::kAnswerRepeat);
  EXPECT_EQ(script_->Commands(), (std::vector<int>{1, 2, 2, 3}));
  // The first probe is refused and the prompt stays; 100 ms later the second poll probes again,
  // connects and withdraws it.
  EXPECT_EQ(zrt::clock::now_ms() - before, 2000u + 100u + 2000u) << "a probe after 2 s in each poll";
}
#endif

}  // namespace
}  // namespace pm_test
