// Sessions against a small manager in another process (helpers/test_manager.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helpers/child_process.h"
#include "helpers/test_manager.h"
#include "helpers/local_name.h"
#include "netpmrt.h"
#include "pmm_names.h"
#include "win/errors.h"
#include "win/identity.h"
#include "win/ids.h"
#include "win/module.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "win/winspool.h"
#include "zrt/identity.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace {

// The names are passed to the manager's process, which has no other link to these events. The
// Global prefix makes them visible from any logon session.
constexpr char16_t kReady[] = u"Global\\PmrtTestReady";
constexpr char16_t kStop[] = u"Global\\PmrtTestStop";
constexpr char16_t kServer[] = u"OVR_TLN5500N";

// Gives each test a running manager in a child process and two named events to steer it. Sessions
// opened through open() are remembered and closed at the end, so a test may leave early.
class SessionTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ready_ = CreateEventW(nullptr, TRUE, FALSE, kReady);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, kStop);
    start_manager();
  }
  // Sessions are closed after the manager has ended, so closing has to work without a server at
  // the other end.
  void TearDown() override {
    stop_manager();
    for (LPVOID s : sessions_) RtvxCloseSession(s);
    CloseHandle(ready_);
    CloseHandle(stop_);
    TempRootTest::TearDown();
  }
  void start_manager() {
    // Both events are manual-reset and stay set after a first run. Left alone, ready would end the
    // wait below at once and stop would be set for the new manager from the beginning.
    ResetEvent(ready_);
    ResetEvent(stop_);
    manager_ = std::make_unique<zrt::testing::Child>();
    zrt::testing::start_child(*manager_, {kReady, kStop}, {}, u"pmrt_test_manager.exe");
    ASSERT_EQ(WaitForSingleObject(ready_, 10000), WAIT_OBJECT_0);
  }
  void stop_manager() {
    // Does nothing when no manager runs, so a test may stop it itself and TearDown can still call
    // this. An exit code other than 0 fails the test.
    if (!manager_) return;
    SetEvent(stop_);
    EXPECT_EQ(manager_->wait(), 0u);
    manager_.reset();
  }
  LPVOID open(DWORD flags, LPCWSTR computer = nullptr, LPCWSTR user = nullptr, LPCWSTR server = kServer) {
    LPVOID s = RtvxOpenSessionByAddrW(server, flags, computer, user);
    // A failed open returns null and is not recorded, so the list holds real sessions only.
    if (s) sessions_.push_back(s);
    return s;
  }
  void close(LPVOID s) {
    std::erase(sessions_, s);
    EXPECT_TRUE(RtvxCloseSession(s));
  }
  // Sends a text that the test manager answers with the header fields it received, which shows
  // what the runtime put on the wire. The checks are EXPECTs because an ASSERT cannot be used in a
  // function that returns a value.
  static TestHeaderEcho header_of(LPVOID s) {
    TestHeaderEcho echo{};
    DWORD n = 0;
    EXPECT_TRUE(RtvxSendMessage(s, "header?", 7, &echo, sizeof echo, &n)) << RtvxGetLastError();
    EXPECT_EQ(n, sizeof echo);
    return echo;
  }

  HANDLE ready_ = nullptr;
  HANDLE stop_ = nullptr;
  std::unique_ptr<zrt::testing::Child> manager_;
  std::vector<LPVOID> sessions_;
};

TEST_F(SessionTest, EchoedMessagesComeBackWhole) {
  LPVOID s = open(VX_FLAG_ECHO);
  ASSERT_NE(s, nullptr) << RtvxGetLastError();
  // A short message, a middling one and the largest allowed, 4096 bytes.
  for (DWORD size : {8u, 1000u, 4096u}) {
    std::vector<BYTE> msg(size), reply(size);
    // The product is cut to a byte: index 20 gives 260 and is stored as 4. The pattern repeats
    // only after 256 bytes, so shifted or swapped data shows.
    for (DWORD i = 0; i < size; ++i) msg[i] = static_cast<BYTE>(i * 13);
    DWORD n = 0;
    ASSERT_TRUE(RtvxSendMessage(s, msg.data(), size, reply.data(), size, &n)) << RtvxGetLastError();
    EXPECT_EQ(RtvxGetLastError(), VX_OK);
    EXPECT_EQ(n, size);
    EXPECT_EQ(reply, msg);
  }
  // A reply longer than the capacity the sender gave does not fit.
  BYTE small[4];
  DWORD n = 0;
  // The echo needs 8 bytes and the capacity is 4, so the send fails as a read error. The post that
  // follows shows that the session stays usable.
  EXPECT_FALSE(RtvxSendMessage(s, "12345678", 8, small, sizeof small, &n));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_READ);
  std::vector<BYTE> big(4097, 1);
  EXPECT_TRUE(RtvxPostMessage(s, big.data(), 4096)) << RtvxGetLastError();
  EXPECT_FALSE(RtvxPostMessage(s, big.data(), 4097));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_MESSAGE_SIZE);
}

TEST_F(SessionTest, ArgumentsAreCheckedInOrder) {
  LPVOID s = open(VX_FLAG_ECHO);
  ASSERT_NE(s, nullptr);
  BYTE reply[8];
  DWORD n = 0;
  struct Case {
    const char* what;
    LPVOID session;
    const void* data;
    DWORD size;
    void* reply;
    DWORD capacity;
    DWORD* length;
    DWORD code;
  };
  // Zeroed memory of 256 bytes, so a check that looks into the supposed session finds something to
  // read and no session there.
  int not_a_session[64] = {};
  // Each case spoils one argument of a call that is otherwise valid. In the case of size 4097 the
  // data is a short literal, so the size has to be refused before the data is read.
  const Case cases[] = {
      {"no session", nullptr, "x", 1, reply, 8, &n, VX_ERR_INVALID_HANDLE},
      {"not a session", not_a_session, "x", 1, reply, 8, &n, VX_ERR_INVALID_HANDLE},
      {"no data", s, nullptr, 1, reply, 8, &n, VX_ERR_NO_CALLBACK_OR_DATA},
      {"size 0", s, "x", 0, reply, 8, &n, VX_ERR_MESSAGE_SIZE},
      {"size 4097", s, "x", 4097, reply, 8, &n, VX_ERR_MESSAGE_SIZE},
      {"no reply buffer", s, "x", 1, nullptr, 8, &n, VX_ERR_REPLY_BUFFER},
      {"capacity 0", s, "x", 1, reply, 0, &n, VX_ERR_REPLY_CAPACITY},
      {"capacity 4097", s, "x", 1, reply, 4097, &n, VX_ERR_REPLY_CAPACITY},
      {"no length pointer", s, "x", 1, reply, 8, nullptr, VX_ERR_REPLY_LENGTH_POINTER},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RtvxSendMessage(c.session, c.data, c.size, c.reply, c.capacity, c.length)) << c.what;
    EXPECT_EQ(RtvxGetLastError(), c.code) << c.what;
  }
  EXPECT_FALSE(RtvxSetTimeout(not_a_session, 5));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_INVALID_HANDLE);
}

TEST_F(SessionTest, ServerNamesUpTo64CharactersOpen) {
  std::u16string name64(64, u'n');
  // 64 characters are the longest name that opens; 65 and a null name are refused with the same
  // code, before any message is sent.
  EXPECT_NE(open(0, nullptr, nullptr, name64.c_str()), nullptr);
  std::u16string name65(65, u'n');
  EXPECT_EQ(open(0, nullptr, nullptr, name65.c_str()), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_SERVER_NAME);
  EXPECT_EQ(open(0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_SERVER_NAME);
  // An empty name opens; the manager knows no server of that name.
  LPVOID s = open(0, nullptr, nullptr, u"");
  ASSERT_NE(s, nullptr);
  BYTE reply[8];
  DWORD n = 0;
  // The unknown name shows only here: the open succeeded, and it is the manager that reports the
  // missing server.
  EXPECT_FALSE(RtvxSendMessage(s, "x", 1, reply, sizeof reply, &n));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_NO_SERVER);
}

TEST_F(SessionTest, RequestsCarryTheSessionsTimeoutFlagsAndUser) {
  std::u16string lower = local_name_in_lower_case();
  ASSERT_FALSE(lower.empty());
  // This computer's name in other letters is this computer.
  LPVOID s = open(VX_FLAG_TIMEOUT | VX_FLAG_ECHO, lower.c_str(), u"alice");
  ASSERT_NE(s, nullptr) << RtvxGetLastError();
  TestHeaderEcho h = header_of(s);
  // A session waits without a limit until a time-out is set. The new value goes out with the next
  // request and needs no new session.
  EXPECT_EQ(h.timeout, INFINITE);
  ASSERT_TRUE(RtvxSetTimeout(s, 250));
  h = header_of(s);
  EXPECT_EQ(h.timeout, 250u);
  EXPECT_EQ(h.flags, VX_FLAG_TIMEOUT | VX_FLAG_ECHO);
  EXPECT_EQ(h.post, 0u);
  EXPECT_EQ(h.reply_capacity, sizeof(TestHeaderEcho));
  EXPECT_EQ(h.process_id, GetCurrentProcessId());
  EXPECT_EQ(std::u16string(h.user_name), u"alice");
}

TEST_F(SessionTest, MalformedRepliesAndRequestsAreRefused) {
  LPVOID s = open(VX_FLAG_ECHO);
  ASSERT_NE(s, nullptr);
  BYTE reply[8];
  DWORD n = 0;
  // The test manager answers this text with a damaged header. The sender has to refuse it although
  // the exchange itself worked.
  EXPECT_FALSE(RtvxSendMessage(s, "bad-tag", 7, reply, sizeof reply, &n));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_BAD_HEADER);
  // A request with a wrong tag gets no answer: the manager closes the connection.
  std::u16string pipe(PMM_PIPE_NAME);
  // A plain connection without a session, because a session builds its own header and would not
  // send a wrong tag.
  HANDLE raw = CvxConnectToServer(nullptr, pipe.c_str());
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  h.tag2 = 0;
  ASSERT_TRUE(CvxSendData(raw, &h, sizeof h));
  BYTE answer[sizeof(VX_SERVER_REGISTER_RESPONSE)];
  EXPECT_FALSE(CvxRecvData(raw, answer, sizeof answer, &n));
  CloseHandle(raw);
}

TEST_F(SessionTest, SessionReconnectsAfterTheManagerRestarts) {
  LPVOID s = open(VX_FLAG_ECHO);
  ASSERT_NE(s, nullptr);
  BYTE reply[4];
  DWORD n = 0;
  ASSERT_TRUE(RtvxSendMessage(s, "one", 3, reply, sizeof reply, &n));
  stop_manager();
  start_manager();
  // The handle is the one opened with the first manager. A single send has to notice the dead
  // connection, connect again and deliver the message.
  ASSERT_TRUE(RtvxSendMessage(s, "two", 3, reply, sizeof reply, &n)) << RtvxGetLastError();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), n), "two");
}

TEST_F(SessionTest, ASendWhileTheManagerIsAwayFailsAndTheNextOneReconnects) {
  LPVOID s = open(VX_FLAG_ECHO);
  ASSERT_NE(s, nullptr);
  BYTE reply[4];
  DWORD n = 0;
  stop_manager();
  EXPECT_FALSE(RtvxSendMessage(s, "one", 3, reply, sizeof reply, &n));
  // A second failure in a row: the first left the session without a usable connection, and this
  // send meets no manager either. Neither may spoil the handle for the send after the restart.
  EXPECT_FALSE(RtvxSendMessage(s, "two", 3, reply, sizeof reply, &n));
  start_manager();
  ASSERT_TRUE(RtvxSendMessage(s, "six", 3, reply, sizeof reply, &n)) << RtvxGetLastError();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), n), "six");
}

TEST_F(SessionTest, WithoutAManagerOpeningFails) {
  stop_manager();
  EXPECT_EQ(open(1), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
  // The probe has no null to return, so all bits set stand for a failure.
  EXPECT_EQ(CvxCallServerProcEx(5), 0xFFFFFFFFu);
}

TEST_F(SessionTest, OtherComputersAreNotReached) {
  // The manager is running here, so the computer's name alone makes the open fail.
  EXPECT_EQ(open(1, u"ELSEWHERE"), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
}

TEST_F(SessionTest, ProbeGetsTheManagersAnswer) {
  // The expected value is worked out in this process with the runtime's own function, and the
  // manager's answer has to be the same.
  EXPECT_EQ(CvxCallServerProcEx(5), CvxServerProcEx(5));
  EXPECT_EQ(RtvxGetLastError(), VX_OK);
}

TEST_F(SessionTest, AnsiFormsConvertTheirTexts) {
  LPVOID s = RtvxOpenSessionByAddrA("OVR_TLN5500N", VX_FLAG_ECHO, nullptr, "bob");
  ASSERT_NE(s, nullptr);
  // Opened by a direct call and not through open(), so it is added by hand for TearDown to close.
  sessions_.push_back(s);
  EXPECT_EQ(std::u16string(header_of(s).user_name), u"bob");
}

TEST_F(SessionTest, PrinterEventEntriesAreNotAvailable) {
  using Three = BOOL (*)(LPVOID, LPVOID, LPVOID);
  // The library is already loaded and this call adds no reference, so nothing is freed afterwards.
  HMODULE rt = GetModuleHandleW(u"netpmrt64");
  ASSERT_NE(rt, nullptr);
  auto init = reinterpret_cast<Three>(GetProcAddress(rt, "RtvxPMInitServerW"));
  ASSERT_NE(init, nullptr);
  EXPECT_FALSE(init(nullptr, nullptr, nullptr));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_NOT_AVAILABLE);
  EXPECT_FALSE(RtvxGetSockClientAddressW(nullptr, nullptr, nullptr, nullptr));
}

// A session by print job: the job's owner and computer.
class JobSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The order follows the dependencies: the printer needs its driver and its port, and the port
    // needs the monitor.
    ASSERT_TRUE(zrt::testing::install_driver(u"Test Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                             u"spool_test_ui.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
    ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"USB1"));
    printer_ = zrt::testing::add_printer(u"Card", u"USB1", u"Test Driver");
    ASSERT_NE(printer_, nullptr) << GetLastError();
    DOC_INFO_1W di{name(u"doc"), nullptr, name(u"RAW")};
    // The document is left open until TearDown, so the job exists for the whole test. A job id of
    // 0 means failure.
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(job_, 0u);
  }
  void TearDown() override {
    // The handle is null when SetUp failed before the printer was added.
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    SessionTest::TearDown();
  }
  zrt::testing::WideTexts name;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
};

TEST_F(JobSessionTest, SessionOfAJobSpeaksForItsOwner) {
  LPVOID s = RtvxOpenSessionW(kServer, VX_FLAG_ECHO, u"Card", job_);
  ASSERT_NE(s, nullptr) << RtvxGetLastError();
  sessions_.push_back(s);
  // This process started the document, so the job's owner is the current user, although no user
  // name was passed to the open.
  EXPECT_EQ(std::u16string(header_of(s).user_name), zrt::identity::current_user_name());

  // The failures can be told apart by their codes: no printer name, a printer that cannot be
  // opened and a job that is not there. The last uses an id 100 above the real one.
  EXPECT_EQ(RtvxOpenSessionW(kServer, 1, nullptr, job_), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_MESSAGE_SIZE);
  EXPECT_EQ(RtvxOpenSessionW(kServer, 1, u"No Such Printer", job_), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_OPEN_PRINTER);
  EXPECT_EQ(RtvxOpenSessionW(kServer, 1, u"Card", job_ + 100), nullptr);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_GET_JOB);
  LPVOID a = RtvxOpenSessionA("OVR_TLN5500N", 1, "Card", job_);
  ASSERT_NE(a, nullptr) << RtvxGetLastError();
  sessions_.push_back(a);
}

}  // namespace
