// The service control manager: the service database, and service programs started
// as real processes and controlled across processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win/lasterror.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/winsvc.h"
#include "win/wts.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using namespace std::chrono_literals;

// Ends in a backslash, so a service name is appended directly.
const std::u16string kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";

// Looks beside the test binary itself, so the working directory does not matter.
std::filesystem::path helper() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scm_test_service";
}

// Polls until pred holds or the bound passes.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound = 10s) {
  auto until = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the time, so it gets one more try after the last sleep even
  // when the bound has passed.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The type filter makes a value of another type fail like a missing one, so a match also proves
// the type.
std::optional<DWORD> reg_dword(const std::u16string& key, const char16_t* value) {
  DWORD v = 0, size = sizeof v;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return v;
}

// The size comes back in bytes with the terminator: "LocalSystem" gives 24, and 24 / 2 - 1 = 11
// characters. RRF_NOEXPAND returns expandable text as stored, and a value too long for the buffer
// gives none.
std::optional<std::u16string> reg_text(const std::u16string& key, const char16_t* value, DWORD flags = RRF_RT_ANY) {
  char16_t buf[512] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags | RRF_NOEXPAND, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::u16string(buf, size / 2 - (size >= 2 ? 1 : 0));
}

bool key_exists(const std::u16string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Fixture that opens the manager, collects the services a test creates, and reads the journal
// their programs write. Tests create a service, start it, wait with reaches or journaled, and
// compare.
class Scm : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the journal's path is taken from root().
    TempRootTest::SetUp();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    journal_ = root() / "journal.txt";
  }
  void TearDown() override {
    // No service program outlives its test.
    for (SC_HANDLE s : services_) {
      // A pid of 0 must not reach kill, which would signal the test's own process group. The pid
      // is queried through the handle, so closing comes after.
      if (DWORD pid = pid_of(s)) ::kill(static_cast<pid_t>(pid), SIGKILL);
      CloseServiceHandle(s);
    }
    CloseServiceHandle(manager_);
    TempRootTest::TearDown();
  }

  // Both paths are quoted because they may contain spaces. Without options the line ends in a
  // space, and tests that compare the stored path build it with this same function.
  std::u16string image(const std::string& options = "") {
    return zrt::to_utf16("\"" + helper().string() + "\" --journal \"" + journal_.string() + "\" " + options);
  }

  // Returns null when creation is refused and then records nothing, so tests can use it for
  // expected failures and read GetLastError afterwards.
  SC_HANDLE create(const char16_t* name, const std::string& options = "", DWORD start = SERVICE_DEMAND_START) {
    std::u16string path = image(options);
    SC_HANDLE s = CreateServiceW(manager_, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                                 SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (s) services_.push_back(s);
    return s;
  }

  // Gives 0 both for a failed query and for a service without a process.
  static DWORD pid_of(SC_HANDLE s) {
    SERVICE_STATUS_PROCESS p{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &needed)) return 0;
    return p.dwProcessId;
  }

  // 0 is not a service state, so a failed query matches none of the expected ones.
  static DWORD state_of(SC_HANDLE s) {
    SERVICE_STATUS st{};
    return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
  }

  static bool reaches(SC_HANDLE s, DWORD state) {
    return eventually([&] { return state_of(s) == state; });
  }

  // Reads the file anew on each call; a file not yet created gives no lines.
  std::vector<std::string> journal() const {
    std::vector<std::string> lines;
    std::ifstream in(journal_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Waits for a line that equals the text in full, since the program writes at its own pace.
  bool journaled(const std::string& line) const {
    return eventually([&] {
      for (const auto& l : journal())
        if (l == line) return true;
      return false;
    });
  }

  SC_HANDLE manager_ = nullptr;
  std::filesystem::path journal_;
  // Handles to close in TearDown, whose processes are killed there if still running. A test that
  // calls CreateServiceW itself has to add its handle here.
  std::vector<SC_HANDLE> services_;
};

TEST_F(Scm, CreateRecordsTheServiceAndRefusesASecond) {
  SC_HANDLE s = create(u"ZRT6200NPMM");
  ASSERT_NE(s, nullptr);
  const std::u16string key = kServicesKey + u"ZRT6200NPMM";
  EXPECT_EQ(reg_dword(key, u"Type"), SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(reg_dword(key, u"Start"), SERVICE_DEMAND_START);
  EXPECT_EQ(reg_dword(key, u"ErrorControl"), SERVICE_ERROR_NORMAL);
  EXPECT_EQ(reg_text(key, u"ImagePath", RRF_RT_REG_EXPAND_SZ), image());
  // No display name was given, so the service name stands in for it; the duplicate check further
  // down builds on this.
  EXPECT_EQ(reg_text(key, u"DisplayName"), u"ZRT6200NPMM");
  EXPECT_EQ(reg_text(key, u"ObjectName"), u"LocalSystem");

  // Service names are compared without regard to case.
  EXPECT_EQ(create(u"zrt6200npmm"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  // The platform's own keys under Services are not services, and not replaced.
  EXPECT_EQ(create(u"lanmanserver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(OpenServiceW(manager_, u"lanmanserver", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  std::u16string path = image();
  // A new service name with a display name that differs from the first service's only in case: the
  // clash has its own error code.
  SC_HANDLE twin = CreateServiceW(manager_, u"Other", u"zrt6200NPMM", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(twin, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));

  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
}

TEST_F(Scm, BadNamesAndArgumentsAreRefused) {
  // The table below holds pointers into this string, so it has to live until the loop ends.
  std::u16string path = image();
  struct Case {
    const char16_t* name;
    DWORD type;
    DWORD start;
    const char16_t* path;
    DWORD error;
  };
  // Each row has one bad part: an empty name, a slash of either kind in the name, a driver type, a
  // start type of 7, or an empty path.
  const Case cases[] = {
      {u"", SERVICE_WIN32_OWN_PROCESS, 3, path.c_str(), ERROR_INVALID_NAME},
      {u"a\\b", SERVICE_WIN32_OWN_PROCESS, 3, path.c_str(), ERROR_INVALID_NAME},
      {u"a/b", SERVICE_WIN32_OWN_PROCESS, 3, path.c_str(), ERROR_INVALID_NAME},
      {u"ok", SERVICE_KERNEL_DRIVER, 3, path.c_str(), ERROR_INVALID_PARAMETER},
      {u"ok", SERVICE_WIN32_OWN_PROCESS, 7, path.c_str(), ERROR_INVALID_PARAMETER},
      {u"ok", SERVICE_WIN32_OWN_PROCESS, 3, u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SC_HANDLE s = CreateServiceW(manager_, c.name, nullptr, SERVICE_ALL_ACCESS, c.type, c.start, SERVICE_ERROR_NORMAL,
                                 c.path, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s, nullptr) << zrt::to_utf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << zrt::to_utf8(c.name);
  }
  // Only the local machine can be managed; another machine's name fails like an unreachable one.
  EXPECT_EQ(OpenSCManagerW(u"\\\\ELSEWHERE", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(Scm, DeleteOfAStoppedServiceRemovesItsKey) {
  SC_HANDLE s = create(u"Svc");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(DeleteService(s));
  EXPECT_FALSE(key_exists(kServicesKey + u"Svc"));
  // Deleting one service leaves the neighbouring keys under Services alone.
  EXPECT_TRUE(key_exists(kServicesKey + u"lanmanserver\\parameters"));
  EXPECT_EQ(OpenServiceW(manager_, u"Svc", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The handle is still open, but the service behind it is gone, so a second delete reports that
  // it does not exist.
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The name is free again.
  EXPECT_NE(create(u"Svc"), nullptr);
}

TEST_F(Scm, ConfigurationOfPrivilegesSidTypeAndDescriptionIsRecorded) {
  SC_HANDLE s = create(u"Svc");
  ASSERT_NE(s, nullptr);
  // Two strings, each with its own zero, and the literal's implicit zero ends the list.
  char16_t privileges[] = u"SeImpersonatePrivilege\0SeCreateGlobalPrivilege\0";
  SERVICE_REQUIRED_PRIVILEGES_INFOW p{privileges};
  ASSERT_TRUE(ChangeServiceConfig2W(s, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &p));
  SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
  ASSERT_TRUE(ChangeServiceConfig2W(s, SERVICE_CONFIG_SERVICE_SID_INFO, &sid));
  char16_t text[] = u"Relays operator prompts";
  SERVICE_DESCRIPTIONW d{text};
  ASSERT_TRUE(ChangeServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, &d));

  const std::u16string key = kServicesKey + u"Svc";
  char16_t buf[128] = {};
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"RequiredPrivileges", RRF_RT_REG_MULTI_SZ, &type, buf,
                         &size),
            ERROR_SUCCESS);
  // Compared with the size reported, not up to the first zero, which would check only the first
  // privilege.
  EXPECT_EQ(std::u16string(buf, size / 2), std::u16string(privileges, sizeof privileges / 2));  // both terminators
  EXPECT_EQ(reg_dword(key, u"ServiceSidType"), SERVICE_SID_TYPE_UNRESTRICTED);
  EXPECT_EQ(reg_text(key, u"Description"), u"Relays operator prompts");

  // A value outside the known SID types is refused as a bad parameter, whereas an unknown
  // information level, 99 below, has a different error.
  sid.dwServiceSidType = 2;
  EXPECT_FALSE(ChangeServiceConfig2W(s, SERVICE_CONFIG_SERVICE_SID_INFO, &sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ChangeServiceConfig2W(s, 99, &sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(Scm, StartReportsPendingStepsThenRunsUntilStopped) {
  // Three start steps give checkpoints 1 to 3, and the 7 comes back as the service-specific exit
  // code.
  SC_HANDLE s = create(u"Svc", "--steps 3 --specific 7");
  ASSERT_NE(s, nullptr);
  LPCWSTR args[] = {u"one", u"two words"};
  ASSERT_TRUE(StartServiceW(s, 2, args)) << GetLastError();
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceW(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &st)) << GetLastError();
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(st.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  // Starts at a value other than the expected 0, so a call that stored nothing would be noticed.
  DWORD session = 99;
  ASSERT_TRUE(ProcessIdToSessionId(pid_of(s), &session));
  EXPECT_EQ(session, 0u);  // services run in the services session

  // Kept now because the manager reports pid 0 once the service has stopped.
  const pid_t pid = static_cast<pid_t>(pid_of(s));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  // The control call returns the status the handler reported while processing it, with the
  // checkpoint 1 and hint 1000 the program sends.
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOP_PENDING);
  EXPECT_EQ(st.dwCheckPoint, 1u);
  EXPECT_EQ(st.dwWaitHint, 1000u);
  ASSERT_TRUE(reaches(s, SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(st.dwServiceSpecificExitCode, 7u);
  EXPECT_EQ(pid_of(s), 0u);
  // STOPPED is reported before the dispatcher returns, so without this wait the last line could be
  // missing from the comparison below.
  EXPECT_TRUE(journaled("dispatcher returned"));

  // States are 2 start pending, 4 running, 3 stop pending and 1 stopped; controls are 4
  // interrogate and 1 stop. Nothing follows "control 4" because the program sends no status for
  // it, and the refused second start leaves no line at all.
  std::vector<std::string> want = {
      "args --journal " + journal_.string() + " --steps 3 --specific 7",
      "main [Svc] [one] [two words]",
      "status 2 1 3000",
      "status 2 2 3000",
      "status 2 3 3000",
      "status 4 0 0",
      "control 4",
      "control 1",
      "status 3 1 1000",
      "status 1 0 0",
      "dispatcher returned",
  };
  auto got = journal();
  EXPECT_EQ(got, want);

  // The program's output went to its log; the dispatcher left nothing behind at exit.
  ASSERT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
  // The log is named after the service in lower case.
  std::ifstream log(root() / "scm" / "svc.log");
  ASSERT_TRUE(log);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Sanitizers print their name in a report, so leaks or races found at exit would show here in a
  // build that uses them.
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;

  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  // A refused control still fills in the current status.
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(Scm, ControlsAreDeliveredOnlyWhenAccepted) {
  struct Case {
    const char* options;
    DWORD control;
    DWORD error;  // 0: delivered
    DWORD state;  // the state afterwards
  };
  // The accept mask adds up 1 for stop, 2 for pause and continue, and 4 for shutdown, so 3 allows
  // pause but not shutdown and 5 the reverse. Control 200 is delivered without any accept bit, and
  // the error is the handler's own answer; 9 is no valid control number.
  const Case cases[] = {
      {"--accept 1", SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
      {"--accept 3", SERVICE_CONTROL_PAUSE, 0, SERVICE_PAUSED},
      {"--accept 3 --plain", SERVICE_CONTROL_PAUSE, 0, SERVICE_PAUSED},
      {"--accept 3", SERVICE_CONTROL_SHUTDOWN, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
      {"--accept 5", SERVICE_CONTROL_SHUTDOWN, 0, SERVICE_STOP_PENDING},
      {"--accept 0", SERVICE_CONTROL_STOP, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING},
      {"--accept 1", 200, ERROR_CALL_NOT_IMPLEMENTED, SERVICE_RUNNING},
      {"--accept 1", 9, ERROR_INVALID_PARAMETER, SERVICE_RUNNING},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own service, Svc0 onwards, because the earlier ones stay registered until
    // the test ends.
    std::u16string name = u"Svc" + zrt::to_utf16(std::to_string(n++));
    SC_HANDLE s = create(name.c_str(), c.options);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(reaches(s, SERVICE_RUNNING)) << c.options;
    SERVICE_STATUS st{};
    // Cleared so that an error left by the calls above cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(ControlService(s, c.control, &st), c.error == 0) << c.options << " " << c.control;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.options << " " << c.control;
    }
    // For the invalid number only the error is checked, not the status.
    if (c.control != 9) {
      EXPECT_EQ(st.dwCurrentState, c.state) << c.options << " " << c.control;
    }
    // Pausing must be reversible: continue brings the service back to running before it is
    // stopped.
    if (c.state == SERVICE_PAUSED) {
      ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_CONTINUE, &st));
      EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    }
    // After a shutdown the service is already stopping, and with --accept 0 it refuses the stop;
    // TearDown kills that process.
    if (c.state != SERVICE_STOP_PENDING && std::string(c.options) != "--accept 0") {
      ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << c.options;
    }
  }
}

TEST_F(Scm, ControlsWhilePendingOrStoppedAreRefused) {
  SC_HANDLE s = create(u"Svc", "--steps 60");  // about 1.2 s of START_PENDING
  ASSERT_NE(s, nullptr);
  SERVICE_STATUS st{};
  // The service has not been started yet, so even an interrogate has no one to answer it.
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  ASSERT_TRUE(StartServiceW(s, 0, nullptr));
  // Waits for a checkpoint from the program itself; the state alone is START_PENDING even before
  // its first report is taken. The query also fills st for the checks that follow.
  ASSERT_TRUE(eventually([&] { return QueryServiceStatus(s, &st) && st.dwCheckPoint >= 1; }));
  EXPECT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
  EXPECT_EQ(st.dwWaitHint, 3000u);
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  // Different from the error for a stopped service: the process exists but takes no controls yet.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
}

TEST_F(Scm, TheReportedStatusIsChecked) {
  // A program reporting for all its services (0x30) is taken at its word; a
  // driver's type is refused and leaves the last good status.
  SC_HANDLE shared = create(u"Shared", "--type 0x30");
  // Only the reported type is 1; the service itself is created as an own-process one, which is
  // what the last check finds.
  SC_HANDLE driver = create(u"Driver", "--type 1");
  ASSERT_TRUE(shared && driver);
  ASSERT_TRUE(StartServiceW(shared, 0, nullptr));
  ASSERT_TRUE(reaches(shared, SERVICE_RUNNING));
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(shared, &st));
  EXPECT_EQ(st.dwServiceType, SERVICE_WIN32);
  ASSERT_TRUE(ControlService(shared, SERVICE_CONTROL_STOP, &st));

  ASSERT_TRUE(StartServiceW(driver, 0, nullptr));
  // The journal line shows that a report was sent and refused, so the status read next is not
  // simply too early.
  EXPECT_TRUE(journaled("refused " + std::to_string(ERROR_INVALID_DATA)));
  ASSERT_TRUE(QueryServiceStatus(driver, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_START_PENDING);
  EXPECT_EQ(st.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
}

TEST_F(Scm, DispatcherOutsideTheManagerFailsToConnect) {
  char16_t name[] = u"Svc";
  SERVICE_TABLE_ENTRYW table[] = {{name, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
  // The test process was not started by the manager, so there is nothing for the dispatcher to
  // connect to.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  EXPECT_EQ(RegisterServiceCtrlHandlerW(name, [](DWORD) {}), nullptr);

  // A program started directly, even with a service's variable inherited, is not
  // the service.
  ASSERT_NE(create(u"Svc"), nullptr);
  // Set only around the process creation, and removed before the assertion, so a failure here
  // cannot leave it behind for later tests.
  setenv("ZRT_SCM_SERVICE", "Svc", 1);
  std::u16string line = image();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to its command line, hence the modifiable string.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  unsetenv("ZRT_SCM_SERVICE");
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // The helper's exit code for a refused dispatcher; any other dispatcher error would give 1.
  EXPECT_EQ(code, 63u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(Scm, AServiceProcessThatDiesIsStopped) {
  SC_HANDLE s = create(u"Svc");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(StartServiceW(s, 0, nullptr));
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid_of(s)), SIGKILL), 0);
  // The killed program could report nothing, so the manager has to notice the death by itself and
  // record an error as the exit code.
  ASSERT_TRUE(reaches(s, SERVICE_STOPPED));
  SERVICE_STATUS st{};
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  // It can be started again.
  ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
}

TEST_F(Scm, StartFailuresLeaveTheServiceStopped) {
  struct Case {
    const char16_t* name;
    // An owned string, unlike the pointer in the earlier table, because the paths are built in the
    // rows.
    std::u16string path;
    DWORD start;
    DWORD error;
  };
  // The three rows fail at different points: the program file is missing, the program exits with 0
  // without connecting, and the service is disabled.
  const Case cases[] = {
      {u"Missing", u"\"" + zrt::to_utf16(root().string()) + u"/nothing\" -x", SERVICE_DEMAND_START,
       ERROR_FILE_NOT_FOUND},
      {u"NotAService", image("--no-dispatcher"), SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED},
      {u"Off", image(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
  };
  for (const auto& c : cases) {
    SC_HANDLE s = CreateServiceW(manager_, c.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, c.start,
                                 SERVICE_ERROR_NORMAL, c.path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    // These services bypass create, so the handle is recorded by hand for TearDown.
    services_.push_back(s);
    // The failure must come from the start call itself, which therefore cannot return before it
    // knows whether the program connected.
    EXPECT_FALSE(StartServiceW(s, 0, nullptr)) << zrt::to_utf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << zrt::to_utf8(c.name);
    EXPECT_EQ(state_of(s), SERVICE_STOPPED) << zrt::to_utf8(c.name);
  }
}

TEST_F(Scm, DeleteWhileRunningMarksAndRemovesAtStop) {
  SC_HANDLE s = create(u"Svc");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(StartServiceW(s, 0, nullptr));
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  ASSERT_TRUE(DeleteService(s));
  const std::u16string key = kServicesKey + u"Svc";
  // The key stays while the service runs, and the flag marks it for removal.
  EXPECT_EQ(reg_dword(key, u"DeleteFlag"), 1u);
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // The name remains taken until the service stops, with an error that differs from the one for an
  // ordinary existing service.
  EXPECT_EQ(create(u"Svc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));

  // It can still be opened and stopped, by anyone.
  SC_HANDLE again = OpenServiceW(manager_, u"svc", SERVICE_ALL_ACCESS);
  ASSERT_NE(again, nullptr);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(again, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(reaches(again, SERVICE_STOPPED));
  // Polled, since the key may still be there for a moment after STOPPED becomes visible.
  EXPECT_TRUE(eventually([&] { return !key_exists(key); }));
  CloseServiceHandle(again);
}

TEST_F(Scm, AMarkedServiceWhoseProcessDiesIsRemoved) {
  SC_HANDLE s = create(u"Svc");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(StartServiceW(s, 0, nullptr));
  ASSERT_TRUE(reaches(s, SERVICE_RUNNING));
  ASSERT_TRUE(DeleteService(s));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid_of(s)), SIGKILL), 0);
  ASSERT_TRUE(reaches(s, SERVICE_STOPPED));
  // Not polled, unlike the orderly stop above: when a dead process shows as stopped, the key must
  // already be gone.
  EXPECT_FALSE(key_exists(kServicesKey + u"Svc"));
}

TEST_F(Scm, EnumerationPagesThroughTheServices) {
  // Created in reverse, so that getting Alpha first below shows the result is ordered by name.
  ASSERT_NE(create(u"Beta"), nullptr);
  ASSERT_NE(create(u"Alpha"), nullptr);
  DWORD needed = 0, count = 0, resume = 0;
  // With no buffer the call fails but reports the bytes needed for all entries.
  EXPECT_FALSE(EnumServicesStatusW(manager_, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  // Each entry needs its structure plus service and display name with terminators, at two bytes a
  // character: 24 bytes of text for "Alpha" and 20 for "Beta".
  const DWORD one = sizeof(ENUM_SERVICE_STATUSW) + (6 + 6) * 2;  // "Alpha" twice
  EXPECT_EQ(needed, one + sizeof(ENUM_SERVICE_STATUSW) + (5 + 5) * 2);

  // The entries contain pointers, so the byte buffer needs their alignment.
  alignas(8) BYTE buffer[1024];
  auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer);
  // The buffer holds exactly one entry. The call returns it, still reports more data, and sets
  // resume to 1, the position of the next service.
  EXPECT_FALSE(EnumServicesStatusW(manager_, SERVICE_WIN32, SERVICE_STATE_ALL, entries, one, &needed, &count, &resume));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(entries[0].lpServiceName), u"Alpha");
  EXPECT_EQ(resume, 1u);
  // Continues from resume, so only Beta is returned; resume then goes back to 0 to show the end.
  ASSERT_TRUE(EnumServicesStatusW(manager_, SERVICE_WIN32, SERVICE_STATE_ALL, entries, sizeof buffer, &needed, &count,
                                  &resume));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(entries[0].lpServiceName), u"Beta");
  EXPECT_EQ(entries[0].ServiceStatus.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(resume, 0u);

  // No service is running, and an empty result counts as success. The resume pointer may be null.
  ASSERT_TRUE(EnumServicesStatusW(manager_, SERVICE_WIN32, SERVICE_ACTIVE, entries, sizeof buffer, &needed, &count,
                                  nullptr));
  EXPECT_EQ(count, 0u);
}

}  // namespace
