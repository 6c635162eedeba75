// The operator prompt through the real manager service and its listener: the
// service is installed in the test's root (which starts it and a listener host
// in the active session), and the scripted operator answers.
#include <chrono>
#include <fstream>
#include <thread>

#include "error_fixture.h"

#if ZRT_PM_HAVE_RUNTIME
#include "netpmrt.h"
#include "pmm_names.h"
#include "win/process.h"
#include "win/sync.h"
#include "zrt/clock.h"

namespace pm_test {
namespace {

using namespace std::chrono_literals;

// Runs the manager program of this build with one argument; its exit code.
DWORD RunManager(std::u16string argument) {
  std::u16string line = u"\"" + std::u16string(PMM_SERVICE_FILE) + u".EXE\" " + argument;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFF;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0xFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

size_t ShownPrompts(const std::filesystem::path& root) {
  std::ifstream in(root / "log" / "operator-prompts.jsonl");
  size_t shown = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"show\"") != std::string::npos) ++shown;
  return shown;
}

class ManagerPrompt : public ErrorTest {
 protected:
  void TearDown() override {
    CvxSetupService(FALSE);  // stops the service, whose stop ends the listener host
    ErrorTest::TearDown();
  }
};

TEST_F(ManagerPrompt, ThePromptIsRelayedToTheListenerAndItsAnswerComesBack) {
  // Waits in this test run against other processes in real time.
  zrt::clock::hold(true);
  std::filesystem::create_directories(root() / "etc");
  std::ofstream(root() / "etc" / "operator-answers") << "0\n";
  ASSERT_EQ(RunManager(u"-install"), 0u);
  pm::SetOperatorSessionOpener({});  // the runtime's sessions

  // Until the host's listener has registered, the prompt finds no listener and
  // answers 1 at once; then the operator's scripted answer arrives.
  INT32 answer = pm::kAnswerRepeat;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (ShownPrompts(root()) == 0 && std::chrono::steady_clock::now() < until) {
    answer = pm::NotifyOperator(*port_, static_cast<INT32>(0xFEFD3000u), u"No Card. (Cards have run out.)", 1);
    if (ShownPrompts(root()) == 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(ShownPrompts(root()), 1u);
  EXPECT_EQ(answer, pm::kAnswerCancel);
  std::ifstream in(root() / "log" / "operator-prompts.jsonl");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("No Card. (Cards have run out.)"), std::string::npos);
}

}  // namespace
}  // namespace pm_test
#endif
