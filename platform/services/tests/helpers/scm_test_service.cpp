// A service program for the service control manager's tests. It journals every
// status it reports and every control it gets, so that tests can check sequences
// that are too quick to catch with queries.
//
//   scm_test_service --journal FILE [--accept N] [--steps N] [--plain]
//                    [--specific N] [--type N] [--no-dispatcher]
//
// Exit code 63 when the dispatcher refused with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "win/lasterror.h"
#include "win/winsvc.h"
#include "zrt/text.h"

namespace {

std::string journal_path;
// The mask reported outside the pending states; --accept replaces it.
DWORD accepted = SERVICE_ACCEPT_STOP;
int steps = 2;
bool plain = false;
// Nonzero makes the final STOPPED report carry this as the service-specific exit code.
DWORD specific = 0;

SERVICE_STATUS_HANDLE handle = nullptr;
// Kept between reports, so a type set by --type goes out with each one. Its address also serves as
// the handler context.
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::mutex lock;
std::condition_variable stop_cv;
bool stop_requested = false;

// Opens and closes the file for each line, so what was journaled survives a SIGKILL of the
// program.
void journal(const std::string& line) {
  if (FILE* f = std::fopen(journal_path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void report(DWORD state, DWORD checkpoint, DWORD hint) {
  status.dwCurrentState = state;
  status.dwCheckPoint = checkpoint;
  status.dwWaitHint = hint;
  // No controls are accepted while starting or stopping, whatever --accept said.
  status.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 0 : accepted;
  if (state == SERVICE_STOPPED && specific) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = specific;
  }
  // Written before the status is sent, so a test that sees the new state also finds its line.
  journal("status " + std::to_string(state) + " " + std::to_string(checkpoint) + " " + std::to_string(hint));
  if (!SetServiceStatus(handle, &status)) journal("refused " + std::to_string(GetLastError()));
}

void on_control(DWORD control) {
  journal("control " + std::to_string(control));
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      // Reported before the main thread is woken; the other way round, STOPPED could be reported
      // ahead of STOP_PENDING.
      report(SERVICE_STOP_PENDING, 1, 1000);
      std::lock_guard g(lock);
      stop_requested = true;
      stop_cv.notify_all();
      break;
    }
    case SERVICE_CONTROL_PAUSE:
      report(SERVICE_PAUSED, 0, 0);
      break;
    case SERVICE_CONTROL_CONTINUE:
      report(SERVICE_RUNNING, 0, 0);
      break;
    default:
      break;
  }
}

void WINAPI plain_handler(DWORD control) { on_control(control); }

DWORD WINAPI ex_handler(DWORD control, DWORD, LPVOID, LPVOID context) {
  // Checks that the pointer given at registration comes back unchanged.
  if (context != &status) return ERROR_INVALID_PARAMETER;
  on_control(control);
  // User-defined controls, 128 and up, are journaled but answered with an error, which lets a test
  // see the handler's result reach the sender.
  return control >= 128 ? ERROR_CALL_NOT_IMPLEMENTED : NO_ERROR;
}

void WINAPI service_main(DWORD argc, LPWSTR* argv) {
  std::string line = "main";
  // Brackets keep arguments with spaces apart, as in "[one] [two words]".
  for (DWORD i = 0; i < argc; ++i) line += " [" + zrt::to_utf8(argv[i]) + "]";
  journal(line);
  handle = plain ? RegisterServiceCtrlHandlerW(argv[0], plain_handler)
                 : RegisterServiceCtrlHandlerExW(argv[0], ex_handler, &status);
  if (!handle) {
    journal("register failed " + std::to_string(GetLastError()));
    return;
  }
  // Each step raises the checkpoint and lasts about 20 ms, so --steps 60 stays in START_PENDING
  // for about 1.2 s.
  for (int i = 1; i <= steps; ++i) {
    report(SERVICE_START_PENDING, static_cast<DWORD>(i), 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  report(SERVICE_RUNNING, 0, 0);
  {
    // Bounded, so that a test that forgets it never leaves the program behind.
    std::unique_lock g(lock);
    // The predicate covers a stop requested before the wait begins as well as spurious wakeups.
    stop_cv.wait_for(g, std::chrono::seconds(20), [] { return stop_requested; });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool dispatch = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value is ignored when it comes last. Numbers read with base 0 may be
    // hexadecimal, such as 0x30.
    bool more = i + 1 < argc;
    if (a == "--journal" && more) journal_path = argv[++i];
    else if (a == "--accept" && more) accepted = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--steps" && more) steps = std::atoi(argv[++i]);
    else if (a == "--specific" && more) specific = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--type" && more) status.dwServiceType = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--plain") plain = true;
    else if (a == "--no-dispatcher") dispatch = false;
  }
  std::string args = "args";
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  // Has to follow the parsing, which sets the journal's path.
  journal(args);
  // Ends with success but without ever connecting, which a start must treat as a failure.
  if (!dispatch) return 0;
  char16_t name[] = u"ignored";  // an own-process service runs the first entry
  SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    DWORD e = GetLastError();
    journal("dispatcher " + std::to_string(e));
    return e == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT ? 63 : 1;
  }
  journal("dispatcher returned");
  return 0;
}
