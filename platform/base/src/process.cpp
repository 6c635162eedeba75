/*
 * Runs host programs behind the Win32 process calls. CreateProcessW turns the command line, folder
 * and environment into host form, spawns the child, and leaves a detached thread to wait for it
 * and record its exit code. Handles are thin views of a shared ProcState, so what that thread
 * records shows through every handle to the child. Processes not started here are known by pid and
 * start time and are looked up in /proc when asked about. ProcState is guarded by wait_mutex(),
 * the table of children by its own lock, and the two are taken one after the other, not nested.
 */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "kernel.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "zrt/command_line.h"
#include "zrt/process_info.h"
#include "zrt/paths.h"
#include "zrt/text.h"

extern char** environ;

namespace zrt::kernel {

// A pid can be reused, but a pid together with its start time names one process. Named objects use
// this pair too, to tell live holders from dead ones.
std::optional<uint64_t> process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return std::nullopt;
  // Counting starts after the last ')', so for "12 (a) b) S 1 ..." the first field read is "S",
  // which is field 3. Skipping 18 more leaves field 22, the start time in clock ticks since boot.
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  // A zombie keeps its /proc entry until its parent reaps it, but it has already ended, so it
  // counts as gone.
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skip;
  for (int i = 0; i < 18; ++i) fields >> skip;  // fields 4..21
  uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

}  // namespace zrt::kernel

namespace zrt {
std::optional<uint64_t> process_start_time(pid_t pid) { return kernel::process_start_time(pid); }
}  // namespace zrt

namespace zrt::kernel {

uint64_t own_start_time() {
  static const uint64_t start = process_start_time(getpid()).value_or(0);
  return start;
}

namespace {

// What is known of a process. Guarded by wait_mutex().
struct ProcState {
  pid_t pid = 0;
  uint64_t start = 0;
  bool child = false;  // started here: the reaper learns its end
  bool self = false;
  bool exited = false;
  DWORD code = STILL_ACTIVE;
  // Set by TerminateProcess before the kill. The wait status of a killed child holds only the
  // signal number, so reap() takes the requested code from here.
  std::optional<DWORD> terminate_code;

  // A process that is not our child has ended when its pid is gone or reused;
  // its exit code is not known here (0).
  bool ended() {
    // Callers hold wait_mutex(), since this may write. The result latches: once exited is set,
    // /proc is not read again, so a later process with the same pid cannot bring this one back.
    // For a child or this process only the flag counts.
    if (!exited && !child && !self) {
      auto now = process_start_time(pid);
      if (!now || *now != start) {
        exited = true;
        code = 0;
      }
    }
    return exited;
  }
};

// A process handle, or (thread view) the handle of its main thread.
class ProcessObject final : public ExitCodeObject {
 public:
  // The process view and the thread view share one state, so both become ready together and report
  // the same exit code.
  ProcessObject(std::shared_ptr<ProcState> state, bool thread_view) : state_(std::move(state)), thread_(thread_view) {}
  std::string_view kind() const override { return thread_ ? "thread" : "process"; }
  bool ready(uint64_t) override { return state_->ended(); }
  // Nothing here wakes waiters when an unrelated process ends; its end shows only when ended()
  // looks. A child's end is announced by reap().
  bool polled() const override { return !state_->child && !state_->self; }
  DWORD exit_code() override { return state_->ended() ? state_->code : STILL_ACTIVE; }
  DWORD object_id() const override { return static_cast<DWORD>(state_->pid); }
  ProcState& state() { return *state_; }

 private:
  std::shared_ptr<ProcState> state_;
  bool thread_;
};

// The weak pointers do not keep a state alive. The reaper's own reference does, until it has
// removed the entry, even if all handles were closed long before.
struct Children {
  std::mutex lock;
  std::map<pid_t, std::weak_ptr<ProcState>> by_pid;
};

Children& children() {
  static auto* c = new Children;  // lives as long as the process
  return *c;
}

// Runs on its own thread, one for each child, and blocks in waitpid() with no lock held. Waiting
// also frees the zombie, so it is needed even when nobody keeps a handle.
void reap(std::shared_ptr<ProcState> state) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(state->pid, &status, 0)) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard g(wait_mutex());
    state->exited = true;
    // A normal exit gives the low 8 bits of its status, even if a kill was requested too late.
    // Death by signal gives the requested code, or else 128 plus the signal: an unrequested
    // SIGSEGV (11) reports 139.
    if (r < 0)
      state->code = state->terminate_code.value_or(0);  // reaped elsewhere
    else if (WIFEXITED(status))
      state->code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      state->code = state->terminate_code.value_or(128u + static_cast<DWORD>(WTERMSIG(status)));
  }
  // Comes after exited and code are set, so a woken waiter finds ended() true.
  wake_waiters();
  std::lock_guard g(children().lock);
  auto it = children().by_pid.find(state->pid);
  // After waitpid() the pid is free again, and a new child may already be registered under it.
  // Only an entry that still points to this state is removed.
  if (it != children().by_pid.end() && it->second.lock() == state) children().by_pid.erase(it);
}

// The regular-file test matters because folders usually pass the X_OK check as well.
bool executable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The program a name means: the file itself, or for "<name>.exe" the program "<name>".
std::optional<std::filesystem::path> try_program(const std::filesystem::path& p) {
  if (p.empty()) return std::nullopt;
  if (executable(p)) return p;
  auto name = p.filename().string();
  // The exact name has been tried first, so a real "tool.exe" wins over "tool". A name of just
  // ".exe" is too short to match, which keeps the bare name from being empty.
  if (name.size() > 4 && paths::equal_nocase(to_utf16(name.substr(name.size() - 4)), u".exe")) {
    auto bare = p.parent_path() / name.substr(0, name.size() - 4);
    if (executable(bare)) return bare;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_program(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  // A name with a separator or colon is mapped to one host path and not searched for. A bare name
  // is tried beside the running program, then in the module folder; PATH and the current folder
  // are not consulted.
  if (name.find_first_of(u"\\/:") != std::u16string_view::npos) return try_program(paths::to_host(name));
  std::error_code ec;
  auto self_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (const auto& dir : {self_dir, paths::module_dir()}) {
    // The folder is empty when the link could not be read; joining the name to it would search the
    // current folder.
    if (dir.empty()) continue;
    if (auto p = try_program(dir / to_utf8(name))) return p;
  }
  return std::nullopt;
}

std::vector<std::string> environment_of(LPVOID block, DWORD flags) {
  std::vector<std::string> env;
  if (!block) {
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
  }
  // Entries starting with '=' are per-drive folders of the Windows shell.
  if (flags & CREATE_UNICODE_ENVIRONMENT) {
    // The block is a run of NUL-terminated strings closed by an empty one: "A=1\0B=2\0\0" gives
    // two entries, and the step of size + 1 passes each terminator.
    for (auto* p = static_cast<const char16_t*>(block); *p;) {
      std::u16string_view entry(p);
      if (entry[0] != u'=') env.push_back(to_utf8(entry));
      p += entry.size() + 1;
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p;) {
      std::string_view entry(p);
      if (entry[0] != '=') env.emplace_back(entry);
      p += entry.size() + 1;
    }
  }
  // The state root and the session are the machine the child runs on, not settings
  // of the caller's: a block without them keeps this process's.
  for (const char* name : {"ZRT_ROOT", "ZRT_SESSION"}) {
    // The '=' is part of the prefix so that a longer name such as "ZRT_ROOT2" does not count as
    // given. An entry with an empty value does count.
    std::string prefix = std::string(name) + "=";
    bool given = false;
    for (const auto& e : env) given = given || e.starts_with(prefix);
    if (const char* value = std::getenv(name); value && !given) env.push_back(prefix + value);
  }
  return env;
}

// The result points into the strings' own buffers and ends with the null that posix_spawn()
// expects. The vector must stay alive and unchanged until the spawn returns.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

DWORD spawn_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// The current-process constant is translated rather than looked up. A thread view has the same
// class, so kind() is what turns it away.
std::shared_ptr<ProcessObject> process_from_handle(HANDLE handle) {
  if (handle == kCurrentProcess) return std::dynamic_pointer_cast<ProcessObject>(current_process_object());
  auto object = lookup_handle_as<ProcessObject>(handle);
  return object && object->kind() == "process" ? object : nullptr;
}

}  // namespace

std::shared_ptr<ExitCodeObject> current_process_object() {
  static auto* self = new std::shared_ptr<ExitCodeObject>([] {
    auto state = std::make_shared<ProcState>();
    state->pid = getpid();
    state->start = own_start_time();
    state->self = true;
    return std::make_shared<ProcessObject>(state, false);
  }());
  return *self;
}

}  // namespace zrt::kernel

using zrt::kernel::ProcessObject;
using zrt::kernel::ProcState;

// Returns 0 or an error number, which spawn_error() translates. The folder change happens in the
// child only; a null or empty cwd keeps the caller's folder.
int zrt::spawn_plain(pid_t& pid, const char* program, char* const argv[], char* const envp[], const char* cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  // A signal mask survives exec, so without this the child would start with whatever signals the
  // calling thread had blocked. The mask takes effect only with the SETSIGMASK flag.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid, program, &actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

ZRT_API BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                            LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                            LPCWSTR current_directory, LPSTARTUPINFOW, LPPROCESS_INFORMATION process_information) {
  using namespace zrt::kernel;
  std::u16string line = command_line ? std::u16string(command_line) : std::u16string();
  std::u16string app = application_name ? std::u16string(application_name) : std::u16string();
  if (line.empty() && app.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a command line the quoted application name becomes the whole line, so a path with
  // spaces stays a single argv[0].
  std::vector<std::u16string> args = zrt::split_command_line(line.empty() ? zrt::quote_argument(app) : line);
  std::optional<std::filesystem::path> program;
  if (!app.empty()) {
    program = resolve_program(app);
  } else if (!line.empty() && line[0] != u'"') {
    // An unquoted program path may hold spaces: the shortest prefix that names a
    // program wins, as on Windows.
    for (size_t k = 0; k <= line.size() && !program; ++k) {
      // Only a blank or the end of the line closes a candidate. For C:\My App\run.exe x, "C:\My"
      // is tried first, then "C:\My App\run.exe". On a match the line is split again with that
      // prefix quoted, so argv[0] is the full path and "x" the next argument.
      if (k < line.size() && line[k] != u' ' && line[k] != u'\t') continue;
      if ((program = resolve_program(std::u16string_view(line).substr(0, k)))) {
        args = zrt::split_command_line(std::u16string(u"\"") + line.substr(0, k) + u"\"" + line.substr(k));
      }
    }
  } else {
    program = resolve_program(args[0]);
  }
  if (!program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  std::filesystem::path cwd;
  if (current_directory && *current_directory) {
    cwd = zrt::paths::to_host(current_directory);
    std::error_code ec;
    // An empty result means the path has no host form. Checking before the spawn lets the caller
    // see ERROR_DIRECTORY; a failed folder change in the child would look like a missing program.
    if (cwd.empty() || !std::filesystem::is_directory(cwd, ec)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  std::vector<std::string> argv_strings;
  for (const auto& a : args) argv_strings.push_back(zrt::to_utf8(a));
  auto env_strings = environment_of(environment, creation_flags);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  // A child gets the standard streams and none of the parent's other descriptors
  // (platform handles are not inheritable here).
  pid_t pid = 0;
  int rc = zrt::spawn_plain(pid, program->c_str(), argv.data(), envp.data(), cwd.c_str());
  if (rc != 0) {
    SetLastError(spawn_error(rc));
    return FALSE;
  }

  auto state = std::make_shared<ProcState>();
  state->pid = pid;
  // A child that has already ended yields 0 here, which does no harm: the start time is not
  // compared for children.
  state->start = process_start_time(pid).value_or(0);
  state->child = true;
  {
    std::lock_guard g(children().lock);
    // Registered before the reaper starts. The other way round, a short-lived child could be
    // reaped first and its entry would then stay in the table.
    children().by_pid[pid] = state;
  }
  std::thread(reap, state).detach();
  if (process_information) {
    process_information->hProcess = zrt::insert_handle(std::make_shared<ProcessObject>(state, false));
    process_information->hThread = zrt::insert_handle(std::make_shared<ProcessObject>(state, true));
    process_information->dwProcessId = static_cast<DWORD>(pid);
    process_information->dwThreadId = static_cast<DWORD>(pid);
  }
  return TRUE;
}

ZRT_API HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  using namespace zrt::kernel;
  if (process_id == static_cast<DWORD>(getpid())) return zrt::insert_handle(current_process_object());
  std::shared_ptr<ProcState> state;
  {
    std::lock_guard g(children().lock);
    auto it = children().by_pid.find(static_cast<pid_t>(process_id));
    if (it != children().by_pid.end()) state = it->second.lock();
  }
  if (state) {
    std::lock_guard g(zrt::wait_mutex());
    // An exited child is reported as not found even while other handles to it remain open, and
    // /proc is not tried for it.
    if (state->exited) state.reset();
  } else if (process_id != 0 && process_id <= 0x7FFFFFFFu) {
    // The upper bound keeps the pid positive after the cast. The new state is neither child nor
    // self, so ended() will compare this start time from then on.
    if (auto start = process_start_time(static_cast<pid_t>(process_id))) {
      state = std::make_shared<ProcState>();
      state->pid = static_cast<pid_t>(process_id);
      state->start = *start;
    }
  }
  if (!state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return zrt::insert_handle(std::make_shared<ProcessObject>(state, false));
}

ZRT_API HANDLE GetCurrentProcess() { return zrt::kernel::kCurrentProcess; }

ZRT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto object = zrt::kernel::process_from_handle(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Needed because exit_code() may update the state through ended(). A running process gives
  // STILL_ACTIVE and the call still succeeds.
  std::lock_guard g(zrt::wait_mutex());
  *exit_code = object->exit_code();
  return TRUE;
}

ZRT_API BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto object = zrt::kernel::process_from_handle(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& state = object->state();
  // _exit() runs no exit handlers or static destructors and flushes no streams, hence the explicit
  // flush. The host keeps 8 bits of the code, so 256 becomes 0.
  if (state.self) {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exit_code & 0xFF));
  }
  {
    std::lock_guard g(zrt::wait_mutex());
    if (state.ended()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!state.child && zrt::kernel::process_start_time(state.pid) != state.start) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Stored before the signal and under the lock, so reap() finds it when it records the end. It
    // is kept whole: a child terminated with 1000 reports 1000, where a normal exit is cut to 8
    // bits.
    state.terminate_code = exit_code;
    if (::kill(state.pid, SIGKILL) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Success means the signal was sent; the process may still be ending, and its handle becomes
  // ready later.
  return TRUE;
}

// Works after the process has ended too, since the pid is kept in the state. 0 signals failure.
ZRT_API DWORD GetProcessId(HANDLE process) {
  auto object = zrt::kernel::process_from_handle(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->object_id();
}

// Unlike TerminateProcess on the current process, this runs exit handlers and static destructors.
// The child table and the current-process object are never destroyed, so code running then can
// still use them.
ZRT_API void ExitProcess(UINT exit_code) {
  std::fflush(nullptr);
  std::exit(static_cast<int>(exit_code & 0xFF));
}
