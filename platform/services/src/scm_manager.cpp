// The caller's side of the service control manager: the service database in the
// root's registry, starting service programs and sending them controls.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "scm_internal.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/sync.h"
#include "zrt/command_line.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/text.h"

// Carries out service calls as operations on shared state: service settings live in registry keys
// under kServicesKey, and run state in a status record per service that service processes also
// write. A handle maps to a name in a process-wide table, so calls look the service up afresh by
// that name. Reads go through observe, which checks a recorded state against the live process.
// Changes that depend on a service being stopped, such as starting or deleting it, hold its
// StatusLock while they look and act. Controls travel over a socket to the process that the record
// names.
extern char** environ;

namespace zrt::scm {
namespace {

struct ScObject {
  // Tells the two handle kinds apart; a manager handle leaves name empty.
  bool manager = false;
  std::u16string name;  // a service handle's service
};

// The lock guards both fields, since calls may come from several threads of the process.
struct HandleTable {
  std::mutex lock;
  std::map<uintptr_t, ScObject> objects;
  uintptr_t next = 0x5C000010;
};

HandleTable& handles() {
  static HandleTable table;
  return table;
}

SC_HANDLE add_handle(ScObject object) {
  auto& t = handles();
  std::lock_guard g(t.lock);
  uintptr_t id = t.next;
  // Ids advance by 8 and are not handed out again after a close, so a stale handle fails the
  // lookup instead of reaching a newer object.
  t.next += 8;
  t.objects.emplace(id, std::move(object));
  return reinterpret_cast<SC_HANDLE>(id);
}

// A handle of the other kind counts as not found, so passing a manager handle where a service is
// expected ends in ERROR_INVALID_HANDLE. The result is a copy, which stays valid if another thread
// closes the handle during the call.
std::optional<ScObject> find_handle(SC_HANDLE h, bool manager) {
  auto& t = handles();
  std::lock_guard g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end() || it->second.manager != manager) return std::nullopt;
  return it->second;
}

std::u16string key_path(std::u16string_view name) { return std::u16string(kServicesKey) + u"\\" + std::u16string(name); }

// An open registry key, closed with its owner.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LONG open(std::u16string_view path, REGSAM access) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(path).c_str(), 0, access, &h_);
  }
  LONG create(std::u16string_view path, DWORD* disposition) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::u16string(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &h_, disposition);
  }
  // Gives nullopt both for a missing value and for one that is not a REG_DWORD, so callers choose
  // their default with value_or.
  std::optional<DWORD> dword(const char16_t* value) const {
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(h_, nullptr, value, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS) return std::nullopt;
    return v;
  }
  std::optional<std::u16string> text(const char16_t* value) const {
    DWORD size = 0;
    DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (RegGetValueW(h_, nullptr, value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // The first call gives the size in bytes, so a reported 10 bytes becomes 5 units plus one
    // spare. The spare unit keeps the buffer terminated even if the stored text has no terminator,
    // and the resize below cuts the string at its first zero.
    std::u16string s(size / 2 + 1, u'\0');
    size = static_cast<DWORD>(s.size() * 2);
    if (RegGetValueW(h_, nullptr, value, flags, nullptr, s.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    s.resize(u16len(s.c_str()));
    return s;
  }
  LONG set_dword(const char16_t* value, DWORD v) {
    return RegSetValueExW(h_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  LONG set_text(const char16_t* value, DWORD type, std::u16string_view s) {
    std::u16string z(s);
    // The terminator is part of the stored data and is counted in the byte size: "ab" is written
    // as 3 units, 6 bytes.
    z.push_back(0);
    return RegSetValueExW(h_, value, 0, type, reinterpret_cast<const BYTE*>(z.data()),
                          static_cast<DWORD>(z.size() * 2));
  }
  HKEY get() const { return h_; }

 private:
  // Null until opened. Use one open or create per object, because neither closes a handle already
  // held here.
  HKEY h_ = nullptr;
};

// A key is a service when it holds a Type (other keys under Services are
// parameters of the platform, such as lanmanserver's).
bool open_service(std::u16string_view name, Key& key, REGSAM access = KEY_ALL_ACCESS) {
  return key.open(key_path(name), access) == ERROR_SUCCESS && key.dword(u"Type");
}

// A snapshot of a service. pid stays 0 and connected stays false unless its process was found
// alive.
struct Observed {
  SERVICE_STATUS status{};
  uint32_t pid = 0;
  bool connected = false;
};

// The status the service process last reported; a process that has ended
// without reporting SERVICE_STOPPED has stopped with ERROR_PROCESS_ABORTED.
Observed observe(std::string_view key, DWORD registry_type) {
  Observed o;
  o.status.dwServiceType = registry_type;
  o.status.dwCurrentState = SERVICE_STOPPED;
  auto r = read_status(key);
  // Without a readable record the service counts as stopped with exit code 0, as for one that has
  // not been started yet.
  if (!r) return o;
  if (r->status.dwCurrentState == SERVICE_STOPPED) {
    o.status = r->status;
    // A stopped service takes no controls, whatever its last report claimed. Its exit codes are
    // kept for the caller.
    o.status.dwControlsAccepted = 0;
    return o;
  }
  // The start time is compared along with the pid, so an unrelated process that was later given
  // the same pid does not pass for the service.
  if (!process_alive(r->pid, r->start)) {
    o.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    return o;
  }
  o.status = r->status;
  o.pid = r->pid;
  o.connected = (r->flags & kConnected) != 0;
  return o;
}

// The service's status, removing a service marked for delete once it has stopped.
Observed observe_service(std::u16string_view name) {
  std::string key = file_key(name);
  Key k;
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  bool marked = false;
  if (open_service(name, k)) {
    type = k.dword(u"Type").value_or(type);
    marked = k.dword(u"DeleteFlag").value_or(0) != 0;
  }
  Observed o = observe(key, type);
  if (marked && o.status.dwCurrentState == SERVICE_STOPPED) {
    // The first look was made without the lock, so the state is read again under it before
    // anything is removed. Do not call this function while holding the same key's StatusLock: the
    // second lock would wait on the first until it times out.
    StatusLock lock(key);
    if (lock.held() && observe(key, type).status.dwCurrentState == SERVICE_STOPPED) remove_service(name);
  }
  return o;
}

// Lets a caller set the error and return in one statement; FALSE also converts to false in
// functions that return bool.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A manager handle and a name that can be a service's.
bool checked_name(SC_HANDLE manager, LPCWSTR name) {
  if (!find_handle(manager, true)) return fail(ERROR_INVALID_HANDLE);
  if (!name || file_key(name).empty()) return fail(ERROR_INVALID_NAME);
  return true;
}

// Null, empty, "." and this computer's name in either case are local, the latter two with or
// without leading backslashes.
bool local_machine(LPCWSTR machine) {
  if (!machine || !*machine) return true;
  std::u16string_view m(machine);
  if (m.starts_with(u"\\\\")) m.remove_prefix(2);
  return m == u"." || paths::equal_nocase(m, identity::computer_name());
}

// Bounded length of a multi-string (without its final terminator); nullopt when
// no double terminator comes within the bound.
std::optional<size_t> multi_sz_length(const char16_t* p) {
  constexpr size_t kMax = 32768;
  for (size_t i = 0; i < kMax; ++i)
    if (p[i] == 0 && (i == 0 || p[i - 1] == 0)) return i == 0 ? 0 : i;
  return std::nullopt;
}

// This process's environment with the service's own entries, as a UTF-16 block.
std::u16string service_environment(std::u16string_view name, DWORD argc, LPCWSTR* argv) {
  std::u16string block;
  auto add = [&](std::u16string entry) {
    block += entry;
    block.push_back(0);
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Inherited entries of these kinds are dropped because a service may itself start another one.
    // Its own name, arguments or session would otherwise be passed on beside the values added
    // below.
    if (entry.starts_with("ZRT_SCM_") || entry.starts_with("ZRT_SESSION=")) continue;
    add(to_utf16(entry));
  }
  add(to_utf16(kEnvService) + u"=" + std::u16string(name));
  // With no arguments the entry is left out entirely.
  if (argc > 0) {
    std::vector<std::u16string> args{u"service"};  // the program's place, dropped by the dispatcher
    // A null argument becomes an empty string, so the later ones keep their positions.
    for (DWORD i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : u"");
    add(to_utf16(kEnvArguments) + u"=" + join_command_line(args));
  }
  add(u"ZRT_SESSION=0");  // services run in the services session
  // This second zero after the last entry's terminator marks the end of the block.
  block.push_back(0);
  return block;
}

// The first call asks for the size, which includes the terminator, and the second fills the
// buffer. If either fails, the text is returned unexpanded.
std::u16string expand(const std::u16string& s) {
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::u16string out(n, u'\0');
  n = ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  if (n == 0) return s;
  out.resize(u16len(out.c_str()));
  return out;
}

void record_stopped(std::string_view key, uint32_t pid, DWORD type, DWORD exit_code) {
  StatusLock lock(key);
  auto r = read_status(key);
  // A record with another pid belongs to a later start of the service and must not be overwritten.
  // A missing record is written anew.
  if (!lock.held() || (r && r->pid != pid)) return;
  // The start time can be 0 here, since observe returns on SERVICE_STOPPED before it checks the
  // process.
  StatusRecord s{kStatusMagic, sizeof(StatusRecord), pid, 0, 0, {}, 0};
  s.status.dwServiceType = type;
  s.status.dwCurrentState = SERVICE_STOPPED;
  s.status.dwWin32ExitCode = exit_code;
  write_status(key, s);
}

struct ServiceEntry {
  std::u16string name;
  std::u16string display;
  SERVICE_STATUS status;
};

// Keys without a Type are passed over, as are names that file_key refuses. Since observe_service
// is called for the rest, listing also clears away marked services that have stopped.
std::vector<ServiceEntry> list_services() {
  std::vector<ServiceEntry> out;
  Key services;
  if (services.open(kServicesKey, KEY_READ) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    char16_t name[300];
    DWORD size = 300;
    LONG rc = RegEnumKeyExW(services.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr);
    // A name too long for 300 units is over file_key's limit of 256 too, so it cannot be a
    // service; the loop moves on to the next index.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    Key k;
    if (!open_service(name, k, KEY_READ) || file_key(name).empty()) continue;
    ServiceEntry e{name, k.text(u"DisplayName").value_or(name), {}};
    e.status = observe_service(name).status;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace
}  // namespace zrt::scm

using namespace zrt::scm;

ZRT_API SC_HANDLE OpenSCManagerW(LPCWSTR machine_name, LPCWSTR database_name, DWORD) {
  if (!local_machine(machine_name)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (database_name && !zrt::paths::equal_nocase(database_name, SERVICES_ACTIVE_DATABASEW)) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  // Creating the key instead of opening it makes the call work on a root that has no service
  // database yet. The key is closed on return; the handle refers only to the table entry.
  Key services;
  DWORD disposition = 0;
  if (services.create(kServicesKey, &disposition) != ERROR_SUCCESS) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return add_handle({true, {}});
}

// Checks its arguments and both kinds of name clash before it touches the registry, then creates
// the key and fills it value by value. The unnamed access and password parameters are ignored.
ZRT_API SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR service_name, LPCWSTR display_name, DWORD,
                                 DWORD service_type, DWORD start_type, DWORD error_control, LPCWSTR binary_path,
                                 LPCWSTR load_order_group, LPDWORD tag_id, LPCWSTR dependencies,
                                 LPCWSTR account_name, LPCWSTR) {
  if (!checked_name(manager, service_name)) return nullptr;
  // The interactive bit is masked out just for this check; the Type stored below keeps it. What
  // remains must be exactly one of the two process types, so a combination of both is refused. The
  // start range leaves out boot and system start, which are for drivers, and a request for a tag
  // is refused.
  DWORD kind = service_type & ~SERVICE_INTERACTIVE_PROCESS;
  bool valid = (kind == SERVICE_WIN32_OWN_PROCESS || kind == SERVICE_WIN32_SHARE_PROCESS) &&
               start_type >= SERVICE_AUTO_START && start_type <= SERVICE_DISABLED &&
               error_control <= SERVICE_ERROR_CRITICAL && binary_path && *binary_path && !tag_id;
  // No list and an empty list both give 0, and DependOnService is then not written. Only a list
  // without an end within the bound gives nullopt.
  std::optional<size_t> depends_length = dependencies ? multi_sz_length(dependencies) : 0;
  if (!valid || !depends_length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name(service_name);
  std::u16string display = display_name && *display_name ? display_name : name;
  {
    Key existing;
    // Opened directly and not through open_service, so a key without a Type also blocks the name.
    if (existing.open(key_path(name), KEY_READ) == ERROR_SUCCESS) {
      SetLastError(existing.dword(u"DeleteFlag").value_or(0) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
      return nullptr;
    }
  }
  // Names and display names share one space. If a service is displayed as "Printer", a new service
  // called "printer" is refused by the third comparison even if its own display name differs.
  for (const auto& other : list_services()) {
    if (zrt::paths::equal_nocase(other.name, display) || zrt::paths::equal_nocase(other.display, display) ||
        zrt::paths::equal_nocase(other.display, name)) {
      SetLastError(ERROR_DUPLICATE_SERVICE_NAME);
      return nullptr;
    }
  }
  Key k;
  DWORD disposition = 0;
  if (k.create(key_path(name), &disposition) != ERROR_SUCCESS) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (disposition != REG_CREATED_NEW_KEY) {  // another process created it meanwhile
    SetLastError(ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  std::u16string account = account_name && *account_name ? account_name : u"LocalSystem";
  // The first failure skips the remaining writes and keeps its code in rc for the caller.
  LONG rc = k.set_dword(u"Type", service_type);
  if (rc == ERROR_SUCCESS) rc = k.set_dword(u"Start", start_type);
  if (rc == ERROR_SUCCESS) rc = k.set_dword(u"ErrorControl", error_control);
  if (rc == ERROR_SUCCESS) rc = k.set_text(u"ImagePath", REG_EXPAND_SZ, binary_path);
  if (rc == ERROR_SUCCESS) rc = k.set_text(u"DisplayName", REG_SZ, display);
  if (rc == ERROR_SUCCESS) rc = k.set_text(u"ObjectName", REG_SZ, account);
  if (rc == ERROR_SUCCESS && load_order_group && *load_order_group)
    rc = k.set_text(u"Group", REG_SZ, load_order_group);
  if (rc == ERROR_SUCCESS && *depends_length > 0)
    rc = RegSetValueExW(k.get(), u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(dependencies),
                        static_cast<DWORD>((*depends_length + 1) * 2));
  if (rc != ERROR_SUCCESS) {
    // Takes back the key created above, so that no partly filled service remains and the name can
    // be used again.
    remove_service(name);
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(status_path(file_key(name)), ec);  // a former service's last status
  return add_handle({false, name});
}

// A service marked for delete can still be opened. The calls that start or change it check the
// mark themselves.
ZRT_API SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR service_name, DWORD) {
  if (!checked_name(manager, service_name)) return nullptr;
  Key k;
  if (!open_service(service_name, k, KEY_READ)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  return add_handle({false, service_name});
}

// Accepts both kinds of handle. The service itself keeps running.
ZRT_API BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto& t = handles();
  std::lock_guard g(t.lock);
  if (t.objects.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

// A stopped service goes at once. A running one is marked, and observe_service removes it when it
// is next looked at after stopping.
ZRT_API BOOL DeleteService(SC_HANDLE service) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  Key k;
  if (!open_service(s->name, k)) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (k.dword(u"DeleteFlag").value_or(0)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  std::string key = file_key(s->name);
  // Under the status lock, so that a service process ending now either sees the
  // mark or is seen stopped.
  StatusLock lock(key);
  if (!lock.held()) return fail(ERROR_SERVICE_DATABASE_LOCKED);
  // Uses observe because observe_service may try to take the lock that is already held here.
  if (observe(key, k.dword(u"Type").value_or(0)).status.dwCurrentState == SERVICE_STOPPED) {
    remove_service(s->name);
    return TRUE;
  }
  LONG rc = k.set_dword(u"DeleteFlag", 1);
  return rc == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(rc));
}

// Success means that the program's dispatcher has connected, not that the service has reached
// SERVICE_RUNNING. The lock covers the check, the process creation and the first record, and is
// released before the wait because the dispatcher needs it to report.
ZRT_API BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  if (argc > 0 && !argv) return fail(ERROR_INVALID_PARAMETER);
  Key k;
  if (!open_service(s->name, k, KEY_READ)) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (k.dword(u"DeleteFlag").value_or(0)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (k.dword(u"Start").value_or(SERVICE_DEMAND_START) == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
  DWORD type = k.dword(u"Type").value_or(SERVICE_WIN32_OWN_PROCESS);
  auto image = k.text(u"ImagePath");
  if (!image || image->empty()) return fail(ERROR_PATH_NOT_FOUND);
  // Held in a string of its own because CreateProcessW needs a writable command line.
  std::u16string command_line = expand(*image);
  std::string key = file_key(s->name);

  PROCESS_INFORMATION pi{};
  {
    StatusLock lock(key);
    if (!lock.held()) return fail(ERROR_SERVICE_DATABASE_LOCKED);
    // Of two callers starting the service at once, the second waits for the lock, then finds
    // SERVICE_START_PENDING and is turned away here.
    if (observe(key, type).status.dwCurrentState != SERVICE_STOPPED) return fail(ERROR_SERVICE_ALREADY_RUNNING);
    std::u16string env = service_environment(s->name, argc, argv);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(), nullptr, &si, &pi))
      return FALSE;  // CreateProcessW's error: the program was not found or cannot run
    // Written before the lock is released, so that the program's dispatcher, which
    // takes the lock for every status it reports, finds its pid recorded.
    StatusRecord r{kStatusMagic, sizeof(StatusRecord), pi.dwProcessId, 0,
                   process_start(static_cast<pid_t>(pi.dwProcessId)).value_or(0), {}, 0};
    // The start time in the record falls back to 0 when no live process is found for the pid;
    // observe then treats the service as aborted.
    r.status.dwServiceType = type;
    r.status.dwCurrentState = SERVICE_START_PENDING;
    r.status.dwWaitHint = 2000;
    write_status(key, r);
  }

  // Wait for the program's dispatcher to connect, for the program to end, or for
  // the bound.
  DWORD error = ERROR_SERVICE_REQUEST_TIMEOUT;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  for (;;) {
    // Sampled before the record is read. In the other order, a program that connected and ended
    // between the two steps would be taken for one that ended without connecting.
    bool ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
    auto r = read_status(key);
    // The pid must match, since the record may by now belong to another start of the service.
    if (r && r->pid == pi.dwProcessId && (r->flags & kConnected)) {
      error = 0;
      break;
    }
    if (ended) {
      error = ERROR_PROCESS_ABORTED;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      // The program is ended so that it cannot connect after the caller has been told of the
      // timeout, which is the value error already holds.
      TerminateProcess(pi.hProcess, ERROR_SERVICE_REQUEST_TIMEOUT);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Replaces the pending state, so later queries show a stopped service with this error as its
  // exit code.
  if (error) record_stopped(key, pi.dwProcessId, type, error);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return error ? fail(error) : TRUE;
}

ZRT_API BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  if (!status) return fail(ERROR_INVALID_PARAMETER);
  *status = observe_service(s->name).status;
  return TRUE;
}

ZRT_API BOOL QueryServiceStatusEx(SC_HANDLE service, INT info_level, LPBYTE buffer, DWORD buffer_size,
                                  LPDWORD bytes_needed) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  if (info_level != SC_STATUS_PROCESS_INFO) return fail(ERROR_INVALID_LEVEL);
  // The size is stored before the buffer is checked, so a call with a null buffer can be used to
  // ask for it.
  if (!bytes_needed) return fail(ERROR_INVALID_PARAMETER);
  *bytes_needed = sizeof(SERVICE_STATUS_PROCESS);
  if (!buffer || buffer_size < sizeof(SERVICE_STATUS_PROCESS)) return fail(ERROR_INSUFFICIENT_BUFFER);
  Observed o = observe_service(s->name);
  SERVICE_STATUS_PROCESS p{};
  // SERVICE_STATUS_PROCESS begins with the same fields in the same order as SERVICE_STATUS, so one
  // copy fills them. The pid is 0 for a stopped service.
  std::memcpy(&p, &o.status, sizeof o.status);
  p.dwProcessId = o.pid;
  std::memcpy(buffer, &p, sizeof p);
  return TRUE;
}

ZRT_API BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  if (!status) return fail(ERROR_INVALID_PARAMETER);
  // Accepts the standard controls from stop to shutdown, 1 to 5, and the user-defined range; 6 and
  // 127 are both refused.
  if (!(control >= SERVICE_CONTROL_STOP && control <= SERVICE_CONTROL_SHUTDOWN) && !(control >= 128 && control <= 255))
    return fail(ERROR_INVALID_PARAMETER);
  Observed o = observe_service(s->name);
  *status = o.status;
  if (o.status.dwCurrentState == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE);
  // The process is alive but its dispatcher has not connected yet, so a request would find nobody
  // to answer it.
  if (!o.connected) return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  ControlReply reply{};
  if (!send_control(o.pid, control, reply)) {
    // The process may have ended while the request was under way. A fresh look tells that case
    // from a service that is running but did not answer.
    o = observe_service(s->name);
    *status = o.status;
    return fail(o.status.dwCurrentState == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  *status = reply.status;
  // The caller gets the status from the reply even when the service reports an error.
  return reply.error ? fail(reply.error) : TRUE;
}

ZRT_API BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD info_level, LPVOID info) {
  auto s = find_handle(service, false);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  Key k;
  if (!open_service(s->name, k)) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (k.dword(u"DeleteFlag").value_or(0)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (!info) return fail(ERROR_INVALID_PARAMETER);
  LONG rc = ERROR_SUCCESS;
  switch (info_level) {
    case SERVICE_CONFIG_DESCRIPTION: {
      auto* d = static_cast<const SERVICE_DESCRIPTIONW*>(info);
      if (!d->lpDescription) return TRUE;  // unchanged
      if (!*d->lpDescription) {
        // An empty text removes the value. The result is ignored, so clearing a description that
        // is not there also succeeds.
        RegDeleteValueW(k.get(), u"Description");
        return TRUE;
      }
      rc = k.set_text(u"Description", REG_SZ, d->lpDescription);
      break;
    }
    case SERVICE_CONFIG_SERVICE_SID_INFO: {
      DWORD sid = static_cast<const SERVICE_SID_INFO*>(info)->dwServiceSidType;
      if (sid != SERVICE_SID_TYPE_NONE && sid != SERVICE_SID_TYPE_UNRESTRICTED && sid != SERVICE_SID_TYPE_RESTRICTED)
        return fail(ERROR_INVALID_PARAMETER);
      rc = k.set_dword(u"ServiceSidType", sid);
      break;
    }
    case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO: {
      const char16_t* list = static_cast<const SERVICE_REQUIRED_PRIVILEGES_INFOW*>(info)->pmszRequiredPrivileges;
      if (!list) return TRUE;  // unchanged
      auto length = multi_sz_length(list);
      if (!length) return fail(ERROR_INVALID_PARAMETER);
      // An empty list is stored as a single terminator, 2 bytes, unlike an empty dependency list
      // at creation.
      rc = RegSetValueExW(k.get(), u"RequiredPrivileges", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list),
                          static_cast<DWORD>((*length + 1) * 2));
      break;
    }
    default:
      return fail(ERROR_INVALID_LEVEL);
  }
  return rc == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(rc));
}

// Fixed-size entries grow from the front of the buffer while their texts grow from its end. The
// resume handle is an index into the filtered, sorted list, so it fits the next call only if the
// filters and the set of services stay the same.
ZRT_API BOOL EnumServicesStatusW(SC_HANDLE manager, DWORD service_type, DWORD service_state,
                                 LPENUM_SERVICE_STATUSW services, DWORD buffer_size, LPDWORD bytes_needed,
                                 LPDWORD services_returned, LPDWORD resume_handle) {
  if (!find_handle(manager, true)) return fail(ERROR_INVALID_HANDLE);
  if (!bytes_needed || !services_returned || (service_type & SERVICE_TYPE_ALL) == 0 || service_state == 0 ||
      (service_state & ~SERVICE_STATE_ALL) != 0)
    return fail(ERROR_INVALID_PARAMETER);
  std::vector<ServiceEntry> all;
  for (auto& e : list_services()) {
    bool active = e.status.dwCurrentState != SERVICE_STOPPED;
    if ((e.status.dwServiceType & service_type) == 0) continue;
    if (!((active && (service_state & SERVICE_ACTIVE)) || (!active && (service_state & SERVICE_INACTIVE)))) continue;
    all.push_back(std::move(e));
  }
  // Enumeration order in the registry is not relied on; sorting gives the resume index a stable
  // meaning.
  std::sort(all.begin(), all.end(), [](const ServiceEntry& a, const ServiceEntry& b) { return a.name < b.name; });
  size_t first = resume_handle ? *resume_handle : 0;
  auto size_of = [](const ServiceEntry& e) {
    // For the name "ab" and display name "Abc" the texts take (3 + 4) * 2 = 14 bytes on top of the
    // structure.
    return sizeof(ENUM_SERVICE_STATUSW) + (e.name.size() + 1 + e.display.size() + 1) * sizeof(char16_t);
  };
  size_t used = 0;
  size_t count = 0;
  auto* bytes = reinterpret_cast<BYTE*>(services);
  // Rounded down to an even size, 101 to 100 for example, so that texts placed back from the end
  // stay aligned for char16_t.
  size_t limit = buffer_size & ~size_t{1};
  size_t text_end = limit;  // texts fill the buffer from its end
  for (size_t i = first; i < all.size(); ++i) {
    // used counts structures and texts together, so staying within limit keeps the two ends from
    // meeting. A null buffer stops here at once, and the call then reports the size of the whole
    // remainder.
    if (!services || used + size_of(all[i]) > limit) break;
    auto put = [&](const std::u16string& s) {
      text_end -= (s.size() + 1) * sizeof(char16_t);
      auto* p = reinterpret_cast<char16_t*>(bytes + text_end);
      std::copy(s.begin(), s.end(), p);
      p[s.size()] = 0;
      return p;
    };
    ENUM_SERVICE_STATUSW& out = services[count];
    out.lpServiceName = put(all[i].name);
    out.lpDisplayName = put(all[i].display);
    out.ServiceStatus = all[i].status;
    used += size_of(all[i]);
    ++count;
  }
  *services_returned = static_cast<DWORD>(count);
  // Counts just the entries that were not returned, not the size of the full list.
  size_t rest = 0;
  for (size_t i = first + count; i < all.size(); ++i) rest += size_of(all[i]);
  *bytes_needed = static_cast<DWORD>(rest);
  if (first + count < all.size()) {
    if (resume_handle) *resume_handle = static_cast<DWORD>(first + count);
    return fail(ERROR_MORE_DATA);
  }
  if (resume_handle) *resume_handle = 0;
  return TRUE;
}
