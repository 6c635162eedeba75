// scmctl run as a child process on the test's root, against a real service program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "win/lasterror.h"
#include "win/winsvc.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

// Runs the scmctl program against services that the fixture installs in the test's root. install
// registers scm_test_service under a given name, capture starts scmctl and collects one of its
// output streams, and run and errors wrap it for stdout and stderr. The tests compare that text
// and the exit codes, and in part the state seen through the fixture's own handles. TearDown kills
// service processes that are still running, so a test that stops early leaves none behind.
class Scmctl : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    for (SC_HANDLE s : services_) {
      SERVICE_STATUS_PROCESS p{};
      DWORD needed = 0;
      // The process id must not be 0, because kill with 0 would signal the whole process group of
      // the test itself.
      if (QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &needed) &&
          p.dwProcessId)
        ::kill(static_cast<pid_t>(p.dwProcessId), SIGKILL);
      CloseServiceHandle(s);
    }
    CloseServiceHandle(manager_);
    TempRootTest::TearDown();
  }

  // The handle belongs to the fixture, which closes it in TearDown; tests must not close it. Null
  // means that the service could not be created, so callers assert on it.
  SC_HANDLE install(const char16_t* name, const char16_t* display) {
    std::string program = zrt_test::sibling("scm_test_service").string();
    // Both paths are quoted so that a space in either does not split the command line.
    std::u16string path = zrt::to_utf16("\"" + program + "\" --journal \"" + (root() / "journal.txt").string() + "\"");
    SC_HANDLE s = CreateServiceW(manager_, name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    if (s) services_.push_back(s);
    return s;
  }

  // Runs scmctl on this test's root and returns what it wrote to the stream fd
  // (1 or 2). The pipe is inherited by scmctl as a plain descriptor as well, as
  // shells and test harnesses leave them: a service that scmctl starts must not
  // hold it open, or this read would last as long as the service.
  std::string capture(std::vector<std::string> args, int fd, int* code) {
    args.insert(args.begin(), {"--root", root().string()});
    std::string program = zrt_test::sibling("scmctl").string();
    // The pointers lead into program and args, so neither may change from here until the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
    pid_t pid = -1;
    // A failed spawn leaves pid at -1, which skips reading and waiting and reports -1 as the exit
    // code.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading, or read would never see
    // the end of the output.
    close(fds[1]);
    std::string out;
    char buf[256];
    // Everything is read before the exit is waited for; a child blocked on a full pipe would
    // otherwise never finish.
    ssize_t n;
    while (pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    *code = pid > 0 ? zrt_test::wait_exit(pid, std::chrono::seconds(30)) : -1;
    return out;
  }

  // A wrong exit code is recorded but does not stop the test; the output is returned either way.
  std::string run(const std::vector<std::string>& args, int want_code = 0) {
    int code = -1;
    std::string out = capture(args, 1, &code);
    EXPECT_EQ(code, want_code) << (args.empty() ? "" : args[0]);
    return out;
  }

  // The exit code is ignored here, as the callers check only the message.
  std::string errors(const std::vector<std::string>& args) {
    int code = -1;
    return capture(args, 2, &code);
  }

  SC_HANDLE manager_ = nullptr;
  std::vector<SC_HANDLE> services_;
};

TEST_F(Scmctl, StartsListsAndStopsAService) {
  SC_HANDLE s = install(u"ZRT6200NPMM", u"ZK-5500 TCP/IP Port Monitor Manager");
  ASSERT_NE(s, nullptr);
  // Installed without a display name, so list has to show the service name in its place. It was
  // installed second but is expected first, as the list is in name order.
  ASSERT_NE(install(u"Other", nullptr), nullptr);
  EXPECT_EQ(run({"list"}), "Other\tSTOPPED\tOther\nZRT6200NPMM\tSTOPPED\tZK-5500 TCP/IP Port Monitor Manager\n");

  // The name is found whatever its case, while the message repeats it as typed.
  std::string started = run({"start", "zrt6200npmm", "extra"});
  // Only the beginning is compared because the process id differs from run to run.
  EXPECT_EQ(started.rfind("zrt6200npmm: RUNNING (process ", 0), 0u) << started;
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(run({"list"}), "Other\tSTOPPED\tOther\nZRT6200NPMM\tRUNNING\tZK-5500 TCP/IP Port Monitor Manager\n");
  std::string status = run({"status", "ZRT6200NPMM"});
  EXPECT_NE(status.find("ZRT6200NPMM: RUNNING\n"), std::string::npos) << status;
  // The line break right after "stop" also proves that no other control is listed.
  EXPECT_NE(status.find("controls accepted: stop\n"), std::string::npos) << status;

  EXPECT_EQ(run({"stop", "ZRT6200NPMM"}), "ZRT6200NPMM: STOPPED, exit code 0\n");
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(run({"delete", "Other"}), "Other: deleted\n");
  EXPECT_EQ(run({"list"}), "ZRT6200NPMM\tSTOPPED\tZK-5500 TCP/IP Port Monitor Manager\n");
}

TEST_F(Scmctl, OfTwoStartsAtOnceOneWins) {
  ASSERT_NE(install(u"Svc", nullptr), nullptr);
  std::vector<std::string> args{"--root", root().string(), "start", "Svc"};
  // Both are started before either is waited for, so that their start requests can overlap.
  pid_t a = zrt_test::spawn(zrt_test::sibling("scmctl"), args);
  pid_t b = zrt_test::spawn(zrt_test::sibling("scmctl"), args);
  int ca = zrt_test::wait_exit(a, std::chrono::seconds(30));
  int cb = zrt_test::wait_exit(b, std::chrono::seconds(30));
  // Either one may win, so the codes are compared as a sorted pair: one 0 and one 1.
  EXPECT_EQ(std::min(ca, cb), 0);
  EXPECT_EQ(std::max(ca, cb), 1);
  EXPECT_EQ(run({"stop", "Svc"}), "Svc: STOPPED, exit code 0\n");
}

TEST_F(Scmctl, ErrorsNameTheService) {
  ASSERT_NE(install(u"Svc", nullptr), nullptr);
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"start", "Nope"}, 1},
      {{"stop", "Svc"}, 1},
      {{"status", "Nope"}, 1},
      {{"frobnicate", "Svc"}, 2},
      {{}, 2},
  };
  // Errors belong on stderr, so stdout must stay empty. The empty case reaches scmctl with only
  // --root and its directory, which leaves no command.
  for (const auto& c : cases) EXPECT_EQ(run(c.args, c.code), "");
  EXPECT_EQ(errors({"start", "Nope"}), "scmctl: Nope: no such service (1060)\n");
  EXPECT_EQ(errors({"stop", "Svc"}), "scmctl: Svc: not running (1062)\n");
}

}  // namespace
