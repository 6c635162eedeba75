// Installation and removal of the manager service: the service entry with its
// privileges, the null-session entry of the manager pipe, the Run value that
// starts the per-user host at every logon, and start and stop with bounded waits.
#include <algorithm>
#include <string>

#include "netpmrt.h"
#include "pmm_names.h"
#include "runtime_internal.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/winsvc.h"

namespace {

// Under HKEY_LOCAL_MACHINE the value applies to every user who logs on, and opening this key for
// writing needs administrative rights.
constexpr char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\run";
// In this order, as one multi-string.
constexpr char16_t kPrivileges[] =
    u"SeImpersonatePrivilege\0SeAssignPrimaryTokenPrivilege\0SeChangeNotifyPrivilege\0"
    u"SeAuditPrivilege\0SeSecurityPrivilege\0SeCreateGlobalPrivilege\0";
// This limit runs from the last checkpoint advance, while kStopBoundMs covers a whole stop,
// including the wait for a pending state to settle.
constexpr DWORD kNoProgressMs = 10000;
constexpr DWORD kStopBoundMs = 10000;

// The service program beside the runtime, quoted when it holds a blank.
bool executable_path(std::u16string* path) {
  WCHAR dir[MAX_PATH + 1] = {};
  if (!CvxGetModuleDir(dir, MAX_PATH)) return false;
  // CvxGetModuleDir leaves the trailing separator on the folder, so the file name follows
  // directly. The quotes go round the program alone, which lets start_ui_manager append its switch
  // after them.
  std::u16string p = std::u16string(dir) + PMM_SERVICE_FILE + u".EXE";
  *path = p.find(u' ') != std::u16string::npos ? u"\"" + p + u"\"" : p;
  return true;
}

// Closes on each return path; a failed OpenServiceW leaves null, which the destructor skips.
struct ServiceHandle {
  SC_HANDLE h;
  ~ServiceHandle() {
    if (h) CloseServiceHandle(h);
  }
};

// CreateServiceW refuses a name that is already registered, so an existing entry has to be deleted
// first. The handle is closed by hand instead of through ServiceHandle because a failing close
// counts as a failed creation.
bool create_manager_service(SC_HANDLE scm) {
  std::u16string path;
  if (!executable_path(&path)) return false;
  SC_HANDLE service = CreateServiceW(scm, PMM_SERVICE_NAME, PMM_DISPLAY_NAME, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!service) return false;
  bool ok = true;
  // 40 is the code CvxGetOsVersion gives for major version 6 and up, the first systems that know
  // these two configuration levels.
  if (CvxGetOsVersion() >= 40) {
    // The explicit length keeps the embedded nulls; building from the pointer alone would stop
    // after the first privilege. The count includes the literal's own terminator, which supplies
    // the second null that ends a multi-string.
    std::u16string privileges(kPrivileges, std::size(kPrivileges));
    SERVICE_REQUIRED_PRIVILEGES_INFOW info{privileges.data()};
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    ok = ChangeServiceConfig2W(service, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &info) &&
         ChangeServiceConfig2W(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sid);
  }
  if (!CloseServiceHandle(service)) ok = false;
  if (ok) CvxSetupNullPipe(PMM_PIPE_NAME);
  return ok;
}

// StartServiceW returns before the service is running, so the state is polled. It also fails for a
// service already running, which gives false here.
bool start_manager_service(SC_HANDLE scm) {
  ServiceHandle service{OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS)};
  SERVICE_STATUS status{};
  if (!service.h || !StartServiceW(service.h, 0, nullptr) || !QueryServiceStatus(service.h, &status)) return false;
  DWORD since = GetTickCount();
  DWORD checkpoint = status.dwCheckPoint;
  while (status.dwCurrentState != SERVICE_RUNNING) {
    // Polls at a tenth of the service's hint, kept within 1 to 10 seconds: a hint of 30000 sleeps
    // 3000 ms, a hint of 0 sleeps 1000 ms.
    Sleep(std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000));
    if (!QueryServiceStatus(service.h, &status)) break;
    // A rising checkpoint restarts the window, so a slow start is waited for as long as it reports
    // progress.
    if (status.dwCheckPoint > checkpoint) {
      checkpoint = status.dwCheckPoint;
      since = GetTickCount();
    } else if (GetTickCount() - since > kNoProgressMs) {
      break;
    }
  }
  return status.dwCurrentState == SERVICE_RUNNING;
}

// Writes the Run value and starts the host in this session at once.
bool start_ui_manager() {
  std::u16string path;
  if (!executable_path(&path)) return false;
  std::u16string command = path + u" -uimanage";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool started = false;
  // The size is in bytes and must include the terminator. The host is started only once this value
  // is written.
  if (RegSetValueExW(key, PMM_SERVICE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, hence the mutable buffer. With no separate
    // program name it parses the program from that line, where the quotes keep a blank in the
    // folder from splitting it.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                       &pi)) {
      started = true;
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  RegCloseKey(key);
  return started;
}

void stop_manager_service(SC_HANDLE scm) {
  // Taken once, so both loops below share one bound. The unsigned difference stays right when the
  // tick count wraps.
  DWORD since = GetTickCount();
  ServiceHandle service{OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS)};
  if (!service.h) return;  // none: stopped
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.h, &status)) return;
  // A start or stop in progress is given its time first.
  while (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_RUNNING &&
         status.dwCurrentState != SERVICE_PAUSED) {
    if (GetTickCount() - since > kStopBoundMs) return;
    Sleep(status.dwWaitHint);
    if (!QueryServiceStatus(service.h, &status)) return;
  }
  if (status.dwCurrentState == SERVICE_STOPPED) return;
  if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status)) return;
  while (status.dwCurrentState != SERVICE_STOPPED) {
    Sleep(status.dwWaitHint);
    if (!QueryServiceStatus(service.h, &status)) return;
    if (GetTickCount() - since > kStopBoundMs) return;
  }
}

bool delete_manager_service(SC_HANDLE scm) {
  ServiceHandle service{OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS)};
  // DeleteService only marks the entry; it disappears when the service has stopped and the last
  // handle is closed. ServiceHandle closes this one on return.
  if (!service.h || !DeleteService(service.h)) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    bool deleted = RegDeleteValueW(key, PMM_SERVICE_NAME) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (deleted) CvxUnsetupNullPipe(PMM_PIPE_NAME);
  }
  return true;
}

}  // namespace

BOOL CvxSetupService(BOOL install) {
  if (!CvxInitLibrary()) return FALSE;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return FALSE;
  bool ok = false;
  if (install) {
    if (create_manager_service(scm)) {
      // The result is not used: installation is judged by the service entry, the Run value and the
      // host's launch.
      start_manager_service(scm);
      ok = start_ui_manager();
    }
  } else {
    // Stopping comes first because a running service would keep its deleted entry, and with it the
    // name, in place.
    stop_manager_service(scm);
    ok = delete_manager_service(scm);
  }
  if (!CloseServiceHandle(scm)) ok = false;
  return ok ? TRUE : FALSE;
}

// Has the parameter list rundll32 expects and reads none of it. The removal's result is ignored,
// so a first installation, where there is no service to open, still goes on to create one.
void InfSetupEntry(HWND, HINSTANCE, LPSTR, int) {
  CvxSetupService(FALSE);
  CvxSetupService(TRUE);
}
