// The service program's side: the dispatcher that the started program connects
// with, its control listener, and the status it reports.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "scm_internal.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "zrt/command_line.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace zrt::scm {
namespace {

const auto kStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(uintptr_t{0x5C5C0001});

// The one service this process runs. Guarded by lock.
struct Dispatch {
  std::mutex lock;
  std::condition_variable main_done_cv;
  bool active = false;
  bool main_done = false;
  std::u16string name;
  std::string key;
  SERVICE_STATUS status{};
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handler_ex = nullptr;
  void* context = nullptr;
  int wake_fd = -1;  // written when the status changes
};

Dispatch& dispatch() {
  static Dispatch d;
  return d;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool marked_for_delete(std::u16string_view name) {
  std::u16string path = std::u16string(kServicesKey) + u"\\" + std::u16string(name);
  DWORD flag = 0, size = sizeof flag;
  return RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), u"DeleteFlag", RRF_RT_REG_DWORD, nullptr, &flag, &size) ==
             ERROR_SUCCESS &&
         flag != 0;
}

// Records a status of this process's service; false when the record belongs to
// another process now (a new start of the service).
bool record(std::string_view key, std::u16string_view name, const SERVICE_STATUS& status, bool first) {
  StatusLock lock(key);
  if (!lock.held()) return false;
  auto r = read_status(key);
  if (!r || r->pid != static_cast<uint32_t>(::getpid())) return false;
  if (!first && !(r->flags & kConnected)) return false;
  r->flags |= kConnected;
  r->status = status;
  if (!write_status(key, *r)) return false;
  // Removed when it stops, under the same lock as DeleteService's look at it.
  if (status.dwCurrentState == SERVICE_STOPPED && marked_for_delete(name)) remove_service(name);
  return true;
}

// The service's own output goes to its log under the root: it has no console,
// and a caller's pipe must not stay open through it.
void redirect_output(std::string_view key) {
  std::fflush(nullptr);
  auto log = dir() / (std::string(key) + ".log");
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close(out);
  }
  if (in >= 0) {
    ::dup2(in, 0);
    ::close(in);
  }
}

int listen_for_controls() {
  SocketPath path(static_cast<uint32_t>(::getpid()));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (!path.ok() || path.short_path().size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.short_path().c_str(), path.short_path().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.real_path().c_str());  // left by an ended process of the same pid
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::chmod(path.real_path().c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs one control through the handler, on the dispatcher's thread.
ControlReply run_control(uint32_t control) {
  auto& d = dispatch();
  SERVICE_STATUS now;
  LPHANDLER_FUNCTION handler;
  LPHANDLER_FUNCTION_EX handler_ex;
  void* context;
  {
    std::lock_guard g(d.lock);
    now = d.status;
    handler = d.handler;
    handler_ex = d.handler_ex;
    context = d.context;
  }
  DWORD state = now.dwCurrentState;
  DWORD accepted = now.dwControlsAccepted;
  DWORD error = 0;
  if (state == SERVICE_STOPPED) {
    error = ERROR_SERVICE_NOT_ACTIVE;
  } else if ((!handler && !handler_ex) || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  } else if ((control == SERVICE_CONTROL_STOP && !(accepted & SERVICE_ACCEPT_STOP)) ||
             ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
              !(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) ||
             (control == SERVICE_CONTROL_SHUTDOWN && !(accepted & SERVICE_ACCEPT_SHUTDOWN))) {
    error = ERROR_INVALID_SERVICE_CONTROL;
  } else if (handler_ex) {
    DWORD rc = handler_ex(control, 0, nullptr, context);
    if (control != SERVICE_CONTROL_INTERROGATE) error = rc;
  } else {
    handler(control);
  }
  ControlReply reply{kReplyMagic, error, {}};
  std::lock_guard g(d.lock);
  reply.status = d.status;
  return reply;
}

void serve_connection(int listener) {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  timeval tv{1, 0};  // a caller that connects and sends nothing must not hold up the service
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ControlRequest request{};
  if (::recv(fd, &request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request) &&
      request.magic == kRequestMagic) {
    ControlReply reply = run_control(request.control);
    ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
  }
  ::close(fd);
}

// A service is started by the manager, not by its caller: it inherits none of the
// caller's descriptors (a caller's pipe would otherwise stay open for the
// service's life). Descriptors of the platform are close-on-exec, so the ones
// without the flag at load time came through the exec.
__attribute__((constructor)) void drop_inherited_descriptors() {
  if (!std::getenv(kEnvService)) return;
  std::vector<int> inherited;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != ::dirfd(d)) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) inherited.push_back(fd);
      }
    }
    ::closedir(d);
  }
  for (int fd : inherited) ::close(fd);
}

std::vector<std::u16string> start_arguments(std::u16string_view name) {
  std::vector<std::u16string> args{std::u16string(name)};
  if (const char* given = std::getenv(kEnvArguments); given && *given) {
    auto split = split_command_line(to_utf16(given));
    if (!split.empty()) args.insert(args.end(), split.begin() + 1, split.end());
  }
  return args;
}

}  // namespace
}  // namespace zrt::scm

using namespace zrt::scm;

ZRT_API BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* service_table) {
  if (!service_table || !service_table[0].lpServiceProc) return fail(ERROR_INVALID_PARAMETER);
  const char* started = std::getenv(kEnvService);
  if (!started || !*started) return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  std::u16string name = zrt::to_utf16(started);
  std::string key = file_key(name);
  if (key.empty()) return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  // A process that inherited the variable from a service is not the service.
  std::optional<StatusRecord> recorded;
  {
    StatusLock lock(key);  // StartServiceW records the pid under it
    recorded = read_status(key);
  }
  if (!recorded || recorded->pid != static_cast<uint32_t>(::getpid()))
    return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

  const SERVICE_TABLE_ENTRYW* entry = service_table;
  for (auto* e = service_table; e->lpServiceProc; ++e)
    if (e->lpServiceName && zrt::paths::equal_nocase(e->lpServiceName, name)) entry = e;

  auto& d = dispatch();
  int wake[2];
  {
    std::lock_guard g(d.lock);
    if (d.active) return fail(ERROR_SERVICE_ALREADY_RUNNING);
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
    d.active = true;
    d.main_done = false;
    d.name = name;
    d.key = key;
    d.status = recorded->status;
    d.handler = nullptr;
    d.handler_ex = nullptr;
    d.wake_fd = wake[1];
  }
  auto finish = [&] {
    std::lock_guard g(d.lock);
    d.active = false;
    d.wake_fd = -1;
    ::close(wake[0]);
    ::close(wake[1]);
  };
  // Before the start is reported, so that the starter's streams are free when
  // StartServiceW returns.
  redirect_output(key);
  int listener = listen_for_controls();
  if (listener < 0 || !record(key, name, recorded->status, true)) {
    if (listener >= 0) ::close(listener);
    finish();
    return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }

  std::vector<std::u16string> args = start_arguments(name);
  std::thread main([&d, args, proc = entry->lpServiceProc]() mutable {
    std::vector<LPWSTR> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    proc(static_cast<DWORD>(args.size()), argv.data());
    std::lock_guard g(d.lock);
    d.main_done = true;
    d.main_done_cv.notify_all();
    if (d.wake_fd >= 0) (void)!::write(d.wake_fd, "m", 1);
  });

  for (;;) {
    {
      std::lock_guard g(d.lock);
      if (d.status.dwCurrentState == SERVICE_STOPPED) break;
      // A main function that ended without a handler leaves nobody to stop it.
      if (d.main_done && !d.handler && !d.handler_ex) {
        d.status.dwCurrentState = SERVICE_STOPPED;
        d.status.dwControlsAccepted = 0;
        record(key, name, d.status, false);
        break;
      }
    }
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, 500) > 0) {
      if (fds[1].revents) {
        char drain[16];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (fds[0].revents & POLLIN) serve_connection(listener);
    }
  }
  ::close(listener);
  ::unlink(SocketPath(static_cast<uint32_t>(::getpid())).real_path().c_str());

  // The main function normally returns right after reporting SERVICE_STOPPED.
  {
    std::unique_lock g(d.lock);
    d.main_done_cv.wait_for(g, std::chrono::seconds(5), [&] { return d.main_done; });
  }
  bool done;
  {
    std::lock_guard g(d.lock);
    done = d.main_done;
  }
  if (done)
    main.join();
  else
    main.detach();
  finish();
  return TRUE;
}

namespace zrt::scm {
namespace {

SERVICE_STATUS_HANDLE register_handler(LPCWSTR service_name, LPHANDLER_FUNCTION handler,
                                       LPHANDLER_FUNCTION_EX handler_ex, LPVOID context) {
  auto& d = dispatch();
  std::lock_guard g(d.lock);
  if (!handler && !handler_ex) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!d.active || !service_name || !zrt::paths::equal_nocase(service_name, d.name)) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  d.handler = handler;
  d.handler_ex = handler_ex;
  d.context = context;
  return kStatusHandle;
}

}  // namespace
}  // namespace zrt::scm

ZRT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                            LPVOID context) {
  return register_handler(service_name, nullptr, handler, context);
}

ZRT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR service_name, LPHANDLER_FUNCTION handler) {
  return register_handler(service_name, handler, nullptr, nullptr);
}

ZRT_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE status_handle, LPSERVICE_STATUS status) {
  auto& d = dispatch();
  std::lock_guard g(d.lock);
  if (status_handle != kStatusHandle || !d.active || (!d.handler && !d.handler_ex)) return fail(ERROR_INVALID_HANDLE);
  if (!status) return fail(ERROR_INVALID_PARAMETER);
  DWORD type = status->dwServiceType;
  bool type_ok = (type & SERVICE_WIN32) != 0 && (type & ~(SERVICE_WIN32 | SERVICE_INTERACTIVE_PROCESS)) == 0;
  if (!type_ok || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return fail(ERROR_INVALID_DATA);
  if (!record(d.key, d.name, *status, false)) return fail(ERROR_INVALID_HANDLE);
  d.status = *status;
  if (d.wake_fd >= 0) (void)!::write(d.wake_fd, "s", 1);
  return TRUE;
}
