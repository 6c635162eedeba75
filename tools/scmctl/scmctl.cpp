// scmctl: lists, starts, stops and deletes the services of a state root.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "win/lasterror.h"
#include "win/registry.h"
#include "win/winsvc.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

// Turns one command line into service control manager calls and prints the result. main hands the
// arguments to run, which sets the root first and then picks one command function. The commands
// open the manager and, except for list, the service, and keep both in Handle objects that close
// them on return and on a throw. start and stop then poll through wait_while until the pending
// state ends. Failures are thrown as Failed, which main turns into a line on stderr and the exit
// code.
constexpr char kUsage[] =
    "usage: scmctl [--root DIR] COMMAND\n"
    "  list                 every service: name, state, display name\n"
    "  status NAME          the service's state, process, exit codes and program\n"
    "  start NAME [ARGS]    start it (ARGS go to its main function) and wait until it runs\n"
    "  stop NAME            stop it and wait until it has stopped\n"
    "  delete NAME          delete it (a running service goes when it stops)\n"
    "Services are installed by their programs (e.g. netpmsvc64 -install).\n"
    "The root is --root, else $ZRT_ROOT, else ~/.local/state/zrt6200.\n";

// Thrown to end the command. The message goes to stderr after "scmctl: "; code is the exit code, 1
// for a failed operation unless the thrower gives 2 for bad usage.
struct Failed {
  std::string message;
  int code = 1;
};

// Gives the text only; fail adds the number after it, so an unlisted code such as 5 reads "error 5
// (5)".
std::string describe(DWORD e) {
  switch (e) {
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return "no such service";
    case ERROR_SERVICE_ALREADY_RUNNING:
      return "already running";
    case ERROR_SERVICE_NOT_ACTIVE:
      return "not running";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
      return "cannot take controls now (starting or stopping)";
    case ERROR_INVALID_SERVICE_CONTROL:
      return "does not accept this control";
    case ERROR_SERVICE_MARKED_FOR_DELETE:
      return "marked for delete";
    case ERROR_SERVICE_DISABLED:
      return "disabled";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
      return "did not answer in time";
    case ERROR_PROCESS_ABORTED:
      return "its program ended before it connected";
    case ERROR_FILE_NOT_FOUND:
      return "its program was not found";
    case ERROR_INVALID_NAME:
      return "not a valid service name";
    case ERROR_SERVICE_DATABASE_LOCKED:
      return "its state is locked by another process";
    default:
      return "error " + std::to_string(e);
  }
}

const char* state_name(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

// Owns one service or manager handle and closes it once, which is why copying is disabled. In the
// commands the manager is declared before the service, so the service handle is closed first.
class Handle {
 public:
  explicit Handle(SC_HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_) CloseServiceHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

// Builds, for example, "Nope: no such service (1060)". It never returns, so callers need no path
// for the failed case.
[[noreturn]] void fail(const std::string& name, DWORD error) {
  throw Failed{name + ": " + describe(error) + " (" + std::to_string(error) + ")"};
}

// The result is never null, and the caller has to close it; the commands do so by wrapping it in a
// Handle at once.
SC_HANDLE open_manager() {
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!m) fail("service control manager", GetLastError());
  return m;
}

SC_HANDLE open_service(SC_HANDLE manager, const std::string& name) {
  SC_HANDLE s = OpenServiceW(manager, zrt::to_utf16(name).c_str(), SERVICE_ALL_ACCESS);
  if (!s) fail(name, GetLastError());
  return s;
}

// The name serves only the error message; the handle selects the service.
SERVICE_STATUS_PROCESS query(SC_HANDLE s, const std::string& name) {
  SERVICE_STATUS_PROCESS p{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&p), sizeof p, &needed))
    fail(name, GetLastError());
  return p;
}

// Waits while the service is in pending, as long as its checkpoint keeps growing
// within its wait hint (at least 10 s without progress are allowed).
SERVICE_STATUS_PROCESS wait_while(SC_HANDLE s, const std::string& name, DWORD pending) {
  using Clock = std::chrono::steady_clock;
  SERVICE_STATUS_PROCESS p = query(s, name);
  DWORD checkpoint = p.dwCheckPoint;
  // The time of the last checkpoint change, not of the start of the wait, so a slow service may
  // take any total time while it keeps reporting progress.
  auto progress = Clock::now();
  while (p.dwCurrentState == pending) {
    // The hint can only lengthen the limit: 0 or 2000 gives 10000 ms, 30000 stays 30000 ms. It is
    // read anew in each round because the service may change it.
    auto allowed = std::chrono::milliseconds(std::max<DWORD>(p.dwWaitHint, 10000));
    // Giving up is no error here. The returned state is then still the pending one, and start and
    // stop report it.
    if (Clock::now() - progress > allowed) break;
    // Polls at a tenth of the hint, kept between 10 ms and 1 s: a hint of 0 sleeps 10 ms, 5000
    // sleeps 500 ms and 60000 sleeps 1000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<DWORD>(p.dwWaitHint / 10, 10, 1000)));
    p = query(s, name);
    if (p.dwCheckPoint != checkpoint) {
      checkpoint = p.dwCheckPoint;
      progress = Clock::now();
    }
  }
  return p;
}

std::string exit_text(const SERVICE_STATUS_PROCESS& p) {
  std::string t = std::to_string(p.dwWin32ExitCode);
  // With this error the real reason is in the second field, so both numbers are shown.
  if (p.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) t += " (service code " + std::to_string(p.dwServiceSpecificExitCode) + ")";
  if (p.dwWin32ExitCode == ERROR_PROCESS_ABORTED) t += " (its process ended unexpectedly)";
  return t;
}

// Reads a string value of the service's key, first for its size and then for its data. A missing
// value, another type or a failed read gives an empty string, so status still prints its line.
std::string registry_text(const std::string& name, const char16_t* value) {
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\" + zrt::to_utf16(name);
  DWORD size = 0;
  // Both string types are accepted, and without expansion, so a path holding %NAME% is shown as
  // stored.
  DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  // Sizes are in bytes and characters take two, with one spare for a terminator: 12 bytes give 7
  // characters, and the next line offers 14 bytes.
  std::u16string s(size / 2 + 1, u'\0');
  size = static_cast<DWORD>(s.size() * 2);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr, s.data(), &size) != ERROR_SUCCESS) return {};
  // Cuts the string at its first null, which drops the terminator and the spare character that
  // would otherwise end up in the output.
  s.resize(zrt::u16len(s.c_str()));
  return zrt::to_utf8(s);
}

int list() {
  Handle m(open_manager());
  std::vector<BYTE> buffer(64 * 1024);
  // Carries the position from one call to the next, so a list larger than the buffer continues
  // where the last part ended. It must not be reset inside the loop.
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0, count = 0;
    BOOL done = EnumServicesStatusW(m.get(), SERVICE_WIN32, SERVICE_STATE_ALL,
                                    reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data()),
                                    static_cast<DWORD>(buffer.size()), &needed, &count, &resume);
    // ERROR_MORE_DATA means that the buffer holds only a part of the list; that part is printed
    // before the next call.
    if (!done && GetLastError() != ERROR_MORE_DATA) fail("service control manager", GetLastError());
    // The name pointers in the entries lead into this same buffer, so they are valid only until it
    // is refilled or resized.
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      std::printf("%s\t%s\t%s\n", zrt::to_utf8(entries[i].lpServiceName).c_str(),
                  state_name(entries[i].ServiceStatus.dwCurrentState), zrt::to_utf8(entries[i].lpDisplayName).c_str());
    if (done) return 0;
    // Not even one entry fitted, and the same call would bring nothing again. Growing by the bytes
    // still needed lets the next round advance.
    if (count == 0) buffer.resize(buffer.size() + needed);
  }
}

int status(const std::string& name) {
  Handle m(open_manager());
  Handle s(open_service(m.get(), name));
  SERVICE_STATUS_PROCESS p = query(s.get(), name);
  std::printf("%s: %s\n", name.c_str(), state_name(p.dwCurrentState));
  std::printf("display name: %s\n", registry_text(name, u"DisplayName").c_str());
  std::printf("program: %s\n", registry_text(name, u"ImagePath").c_str());
  // The id is 0 when the service has no process, and the line is left out.
  if (p.dwProcessId) std::printf("process: %u\n", p.dwProcessId);
  std::printf("controls accepted:%s%s%s\n", p.dwControlsAccepted & SERVICE_ACCEPT_STOP ? " stop" : "",
              p.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE ? " pause-continue" : "",
              p.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN ? " shutdown" : "");
  std::printf("exit code: %s\n", exit_text(p).c_str());
  std::printf("checkpoint: %u, wait hint: %u ms\n", p.dwCheckPoint, p.dwWaitHint);
  return 0;
}

int start(const std::string& name, const std::vector<std::string>& args) {
  Handle m(open_manager());
  Handle s(open_service(m.get(), name));
  // All strings are converted before the first pointer is taken. Growing this vector moves its
  // strings, and pointers collected in the same loop could be left dangling.
  std::vector<std::u16string> wide;
  for (const auto& a : args) wide.push_back(zrt::to_utf16(a));
  std::vector<LPCWSTR> argv;
  for (const auto& w : wide) argv.push_back(w.c_str());
  if (!StartServiceW(s.get(), static_cast<DWORD>(argv.size()), argv.empty() ? nullptr : argv.data()))
    fail(name, GetLastError());
  SERVICE_STATUS_PROCESS p = wait_while(s.get(), name, SERVICE_START_PENDING);
  // Tested before the general case because a service that has already ended has an exit code to
  // report.
  if (p.dwCurrentState == SERVICE_STOPPED)
    throw Failed{name + ": stopped while starting, exit code " + exit_text(p)};
  if (p.dwCurrentState != SERVICE_RUNNING)
    throw Failed{name + ": still " + std::string(state_name(p.dwCurrentState)) + ", no progress"};
  std::printf("%s: RUNNING (process %u)\n", name.c_str(), p.dwProcessId);
  return 0;
}

int stop(const std::string& name) {
  Handle m(open_manager());
  Handle s(open_service(m.get(), name));
  // ControlService needs a place for the status, but the result is taken from the fresh queries in
  // wait_while.
  SERVICE_STATUS st{};
  if (!ControlService(s.get(), SERVICE_CONTROL_STOP, &st)) fail(name, GetLastError());
  SERVICE_STATUS_PROCESS p = wait_while(s.get(), name, SERVICE_STOP_PENDING);
  if (p.dwCurrentState != SERVICE_STOPPED)
    throw Failed{name + ": still " + std::string(state_name(p.dwCurrentState)) + ", no progress"};
  std::printf("%s: STOPPED, exit code %s\n", name.c_str(), exit_text(p).c_str());
  return 0;
}

int remove(const std::string& name) {
  Handle m(open_manager());
  Handle s(open_service(m.get(), name));
  if (!DeleteService(s.get())) fail(name, GetLastError());
  // The open handle still answers after the delete. The state decides only the message: a service
  // that is not stopped stays until it stops.
  bool running = query(s.get(), name).dwCurrentState != SERVICE_STOPPED;
  std::printf("%s: %s\n", name.c_str(), running ? "marked for delete, removed when it stops" : "deleted");
  return 0;
}

int run(std::vector<std::string> args) {
  // Recognised only in front of the command. The root is set before any command function opens the
  // manager or reads the registry, and the pair is removed so that the command is always args[0].
  if (args.size() >= 2 && args[0] == "--root") {
    zrt::root::set(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Also reached by "--root DIR" with nothing after it.
  if (args.empty()) throw Failed{std::string("a command is needed\n") + kUsage, 2};
  const std::string& command = args[0];
  if (command == "list" && args.size() == 1) return list();
  if (args.size() < 2) throw Failed{"bad usage\n" + std::string(kUsage), 2};
  const std::string& name = args[1];
  // Handled before the exact count below, since start alone takes further arguments: "start Svc a
  // b" passes a and b on.
  if (command == "start") return start(name, std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() != 2) throw Failed{"bad usage\n" + std::string(kUsage), 2};
  if (command == "status") return status(name);
  if (command == "stop") return stop(name);
  if (command == "delete") return remove(name);
  throw Failed{"unknown command " + command + "\n" + kUsage, 2};
}

}  // namespace

// Objects in run are destroyed before a handler prints, so handles are closed on failures as well.
// Other standard exceptions end with code 1, like a failed operation.
int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failed& f) {
    std::fprintf(stderr, "scmctl: %s\n", f.message.c_str());
    return f.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scmctl: %s\n", e.what());
    return 1;
  }
}
