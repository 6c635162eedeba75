// The option-UI listener module as a per-user host runs it: prompts without an
// answer, withdrawn prompts, and records that are not prompts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers/child_process.h"
#include "manager_fixture.h"
#include "zrt/json_lines.h"

namespace {

using namespace pmm_test;


// The fixture runs the service without its usual installation and starts one listener host by
// hand. Tests talk to that host through session_, which SetUp leaves open once a record has come
// back answered.
class Listener : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    {
      // The script is written before the host starts, so it is in place for the first prompt: the
      // first show gets no answer, the second gets 0.
      std::filesystem::create_directories(root() / "etc");
      std::ofstream answers(root() / "etc" / "operator-answers");
      answers << "none\n0\n";
    }
    ASSERT_TRUE(start_service_only());
    zrt::testing::start_child(host_, {u"-uimanage"}, {}, kProgram);
    // The host registers in its own time, so a new session is tried until a record is answered.
    // The probe withdraws a prompt that was not shown, so it uses up no scripted answer and adds
    // no line to the log counted below.
    ASSERT_TRUE(within(10s, [&] {
      if (session_) RtvxCloseSession(session_);
      session_ = RtvxOpenSessionByAddrW(kListenerName, 1, nullptr, nullptr);
      return session_ && send(kNotifyClose, u"probe");
    }));
  }
  void TearDown() override {
    if (session_) RtvxCloseSession(session_);
    // The stop must come before the wait, which would otherwise block on a host that is still
    // serving.
    stop_and_delete_service();
    EXPECT_EQ(host_.wait(), 0u);  // the service's stop ends the host
    TempRootTest::TearDown();
  }
  // One record; the reply when it came back with 8 bytes.
  std::optional<OperatorNotifyReply> send(BYTE command, const char16_t* printer) {
    OperatorNotifyRecord r = prompt_record(command, printer);
    OperatorNotifyReply reply{};
    DWORD n = 0;
    if (!RtvxSendMessage(session_, &r, sizeof r, &reply, sizeof reply, &n) || n != sizeof reply) return std::nullopt;
    return reply;
  }
  zrt::testing::Child host_;
  LPVOID session_ = nullptr;
};

TEST_F(Listener, UnansweredPromptStaysUntilWithdrawnAndPromptsAreKeptApart) {
  auto shown = send(kNotifyShow, u"P1");  // scripted: no answer
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->done, 0u);
  ASSERT_TRUE(send(kNotifyShow, u"P2"));  // scripted: 0 (delete the job)
  auto p1 = send(kNotifyPoll, u"P1");
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->done, 0u);
  auto p2 = send(kNotifyPoll, u"P2");
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->done, 1u);
  EXPECT_EQ(p2->answer, 0);
  ASSERT_TRUE(send(kNotifyClose, u"P1"));

  auto log = zrt::jsonl::read(root() / "log" / "operator-prompts.jsonl");
  // Two shows and one close are logged; the two polls leave no line.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(zrt::jsonl::text_of(log[0], "printer"), "Printer\t: P1");
  EXPECT_EQ(zrt::jsonl::text_of(log[0], "answer"), "none");
  EXPECT_EQ(zrt::jsonl::text_of(log[0], "message"), "The printer is out of cards.");
  EXPECT_EQ(zrt::jsonl::number_of(log[0], "address"), 0xC0A80105);
  EXPECT_EQ(zrt::jsonl::number_of(log[1], "answer"), 0);
  EXPECT_EQ(zrt::jsonl::text_of(log[2], "command"), "close");
}

TEST_F(Listener, RecordThatIsNotAPromptGetsNoReply) {
  OperatorNotifyReply reply{};
  // The 99 shows that the call itself sets the count to 0. The send still succeeds: a refused
  // record is an empty reply, not an error.
  DWORD n = 99;
  char short_record[100] = {1};
  EXPECT_TRUE(RtvxSendMessage(session_, short_record, sizeof short_record, &reply, sizeof reply, &n));
  EXPECT_EQ(n, 0u);
  // This record has the right size, so it is the command 9 that gets it refused.
  OperatorNotifyRecord r = prompt_record(9, u"P1");
  n = 99;
  EXPECT_TRUE(RtvxSendMessage(session_, &r, sizeof r, &reply, sizeof reply, &n));
  EXPECT_EQ(n, 0u);
}

}  // namespace
