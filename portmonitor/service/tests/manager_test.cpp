// The manager service as it runs: installed into a fresh root with its command
// line, started as a process by the service control manager, relaying operator
// prompts from a session to the listener hosts of user sessions.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

#include "helpers/child_process.h"
#include "manager_fixture.h"
#include "pmm_names.h"
#include "win/identity.h"
#include "win/registry.h"
#include "win/wts.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"

namespace {

using namespace pmm_test;

const std::u16string kRunKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::u16string kLanman = u"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters";
const std::u16string kServiceKey = std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + PMM_SERVICE_NAME;

std::optional<std::u16string> reg_value(const std::u16string& key, const char16_t* name) {
  char16_t buf[2048] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::u16string(buf, size / 2);
}

bool key_exists(const std::u16string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::u16string user_name() {
  WCHAR name[260] = {};
  DWORD n = 260;
  GetUserNameW(name, &n);
  return name;
}

class ManagerService : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    std::string me = zrt::to_utf8(user_name());
    ASSERT_TRUE(zrt::sessions::add(1, WTSActive, me, "Console"));
    ASSERT_TRUE(zrt::sessions::add(2, WTSDisconnected, me));
    ASSERT_TRUE(zrt::sessions::add(3, WTSDisconnected, me));
  }
  void TearDown() override {
    // Nothing outlives the test: removal stops the service, whose stop ends the hosts.
    CvxSetupService(FALSE);
    TempRootTest::TearDown();
  }
  static DWORD run(const std::vector<std::u16string>& args, std::map<std::string, std::string> env = {}) {
    zrt::testing::Child c;
    zrt::testing::start_child(c, args, env, kProgram);
    return c.started ? c.wait() : 0xFFFF;
  }
  // The session of the listener that showed the last prompt.
  std::optional<int64_t> last_shown_session() {
    auto log = zrt::jsonl::read(root() / "log" / "operator-prompts.jsonl");
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (zrt::jsonl::text_of(*it, "command") == "show") return zrt::jsonl::number_of(*it, "session", -1);
    return std::nullopt;
  }
  std::set<DWORD> listener_pids() {
    std::set<DWORD> pids;
    for (const auto& o : zrt::jsonl::read(root() / "log" / "operator-prompts.jsonl"))
      pids.insert(static_cast<DWORD>(zrt::jsonl::number_of(o, "pid")));
    return pids;
  }
};

TEST_F(ManagerService, InstallRelayChooseStopAndRemove) {
  auto run_before = reg_value(kRunKey, PMM_SERVICE_NAME);
  auto pipes_before = reg_value(kLanman, u"NullSessionPipes");
  ASSERT_TRUE(pipes_before);
  ASSERT_FALSE(run_before);
  {
    std::ofstream answers(root() / "etc" / "operator-answers");
    answers << "# scripted operator\n7\n";
  }

  // "-install" in capitals, as a setup program runs it.
  ASSERT_EQ(run({u"-INSTALL"}), 0u);
  EXPECT_EQ(service_status(PMM_SERVICE_NAME).dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(service_status(PMM_SERVICE_NAME).dwControlsAccepted,
            DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE));
  // The service entry: automatic start of its own process, with its privileges.
  EXPECT_EQ(reg_value(kServiceKey, u"ImagePath"),
            kImagePath + u'\0');
  EXPECT_EQ(reg_value(kServiceKey, u"Start"), std::u16string(1, u'\2') + u'\0');
  EXPECT_EQ(reg_value(kServiceKey, u"ServiceSidType"), std::u16string(1, u'\1') + u'\0');
  EXPECT_EQ(reg_value(kServiceKey, u"RequiredPrivileges"),
            std::u16string(u"SeImpersonatePrivilege\0SeAssignPrimaryTokenPrivilege\0SeChangeNotifyPrivilege\0"
                           u"SeAuditPrivilege\0SeSecurityPrivilege\0SeCreateGlobalPrivilege\0\0",
                           139));
  EXPECT_EQ(reg_value(kRunKey, PMM_SERVICE_NAME),
            kImagePath + u" -uimanage" + u'\0');
  auto pipes = reg_value(kLanman, u"NullSessionPipes");
  ASSERT_TRUE(pipes);
  EXPECT_NE(pipes->find(std::u16string(PMM_PIPE_NAME) + u'\0'), std::u16string::npos);

  // The installer's host (session 1, active) registers once the service runs.
  PromptResult first;
  ASSERT_TRUE(within(10s, [&] { return (first = prompt(kListenerName)).answered; })) << first.code;
  EXPECT_EQ(first.answer, 7);  // the scripted answer
  EXPECT_EQ(last_shown_session(), 1);
  // The script is used up: the default answer (retry) follows.
  EXPECT_EQ(prompt(kListenerName).answer, 1);

  // No listener under the USB name.
  EXPECT_EQ(prompt(kOtherListenerName).code, static_cast<DWORD>(VX_ERR_NO_SERVER));

  // A second host in session 1 ends at once.
  EXPECT_EQ(run({u"-uimanage"}), 1u);

  // A host in session 2; while no session with a listener is active, it is reached.
  zrt::testing::Child host2;
  zrt::testing::start_child(host2, {u"-uimanage"}, {{"ZRT_SESSION", "2"}}, kProgram);
  ASSERT_TRUE(zrt::sessions::set_state(1, WTSDisconnected));
  ASSERT_TRUE(zrt::sessions::set_state(3, WTSActive));
  ASSERT_TRUE(within(10s, [&] { return prompt(kListenerName).answered && last_shown_session() == 2; }));

  // Session 1 active again: its listener wins over the newer one of session 2.
  ASSERT_TRUE(zrt::sessions::set_state(3, WTSDisconnected));
  ASSERT_TRUE(zrt::sessions::set_state(1, WTSActive));
  EXPECT_TRUE(prompt(kListenerName).answered);
  EXPECT_EQ(last_shown_session(), 1);

  // A named user: that user's listeners only.
  EXPECT_TRUE(prompt(kListenerName, user_name().c_str()).answered);
  EXPECT_EQ(prompt(kListenerName, u"somebody-else").code, static_cast<DWORD>(VX_ERR_NO_SERVER));

  // Stop: the global stop event ends every host.
  std::set<DWORD> hosts = listener_pids();
  EXPECT_EQ(hosts.size(), 2u);
  {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    EXPECT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
  }
  EXPECT_TRUE(within(10s, [] { return service_status(PMM_SERVICE_NAME).dwCurrentState == SERVICE_STOPPED; }));
  EXPECT_EQ(host2.wait(), 0u);
  EXPECT_TRUE(within(10s, [&] {
    for (DWORD pid : hosts) {
      DWORD session = 0;
      if (ProcessIdToSessionId(pid, &session)) return false;
    }
    return true;
  }));
  // Without the service a prompt fails at once (the monitor then answers retry itself).
  EXPECT_FALSE(RtvxOpenSessionByAddrW(kListenerName, 1, nullptr, nullptr));

  // Removal leaves the registry as the fresh root had it.
  EXPECT_EQ(run({u"-remove"}), 0u);
  EXPECT_FALSE(key_exists(kServiceKey));
  EXPECT_EQ(reg_value(kRunKey, PMM_SERVICE_NAME), run_before);
  EXPECT_EQ(reg_value(kLanman, u"NullSessionPipes"), pipes_before);
  // Nothing left to remove.
  EXPECT_EQ(run({u"-remove"}), 1u);
}

// Stops or starts the installed service; true when the call was accepted.
bool control_service(bool start) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS);
  SERVICE_STATUS st{};
  bool ok = start ? StartServiceW(svc, 0, nullptr) : ControlService(svc, SERVICE_CONTROL_STOP, &st);
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  DWORD want = start ? SERVICE_RUNNING : SERVICE_STOPPED;
  return ok && within(10s, [&] { return service_status(PMM_SERVICE_NAME).dwCurrentState == want; });
}

TEST_F(ManagerService, HostsEndAtStopAndLaterHostsWaitForTheNextStart) {
  ASSERT_TRUE(start_service_only());
  zrt::testing::Child early;
  zrt::testing::start_child(early, {u"-uimanage"}, {}, kProgram);
  ASSERT_TRUE(within(10s, [] { return prompt(kListenerName).answered; }));
  ASSERT_TRUE(control_service(false));
  EXPECT_EQ(early.wait(), 0u);

  // Started while the service is stopped: it waits, and serves after the next start.
  zrt::testing::Child late;
  zrt::testing::start_child(late, {u"-uimanage"}, {}, kProgram);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(WaitForSingleObject(late.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(control_service(true));
  EXPECT_TRUE(within(10s, [] { return prompt(kListenerName).answered; }));
  stop_and_delete_service();
  EXPECT_EQ(late.wait(), 0u);
}

TEST_F(ManagerService, DllRunnerEntryReinstalls) {
  ASSERT_TRUE(start_service_only());
  InfSetupEntry(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(service_status(PMM_SERVICE_NAME).dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(reg_value(kServiceKey, u"Start"), std::u16string(1, u'\2') + u'\0');  // now an installed service
  EXPECT_TRUE(reg_value(kRunKey, PMM_SERVICE_NAME));
  // Its host serves (and so ends with the service at the test's end).
  EXPECT_TRUE(within(10s, [] { return prompt(kListenerName).answered; }));
}

TEST_F(ManagerService, UnknownOptionChangesNothing) {
  EXPECT_EQ(run({u"-bogus"}), 1u);
  EXPECT_FALSE(key_exists(kServiceKey));
  // Outside the service control manager the service role cannot start.
  EXPECT_EQ(run({}), 1u);
}

}  // namespace
