// The service control manager of the state root: the service database (kept in the
// root's registry under HKLM\SYSTEM\CurrentControlSet\Services), starting and
// controlling service programs as real processes, and the service program's side
// (dispatcher, control handler, status). Only the local computer exists.
#pragma once

#include "win/errors.h"
#include "win/types.h"

#ifndef ERROR_DATABASE_DOES_NOT_EXIST
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#endif
#ifndef ERROR_SERVICE_NOT_IN_EXE
#define ERROR_SERVICE_NOT_IN_EXE 1083L
#endif

ZRT_DECLARE_HANDLE(SC_HANDLE);
typedef SC_HANDLE* LPSC_HANDLE;
ZRT_DECLARE_HANDLE(SERVICE_STATUS_HANDLE);

#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

// Access rights (accepted; this platform does not check them).
#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_CREATE_SERVICE 0x0002u
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004u
#define SC_MANAGER_LOCK 0x0008u
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010u
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020u
#define SC_MANAGER_ALL_ACCESS 0xF003Fu
#define SERVICE_QUERY_CONFIG 0x0001u
#define SERVICE_CHANGE_CONFIG 0x0002u
#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_PAUSE_CONTINUE 0x0040u
#define SERVICE_INTERROGATE 0x0080u
#define SERVICE_USER_DEFINED_CONTROL 0x0100u
#define SERVICE_ALL_ACCESS 0xF01FFu

// Service types.
#define SERVICE_KERNEL_DRIVER 0x00000001u
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002u
#define SERVICE_DRIVER 0x0000000Bu
#define SERVICE_WIN32_OWN_PROCESS 0x00000010u
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020u
#define SERVICE_WIN32 0x00000030u
#define SERVICE_INTERACTIVE_PROCESS 0x00000100u
#define SERVICE_TYPE_ALL 0x0000013Fu

// Start types.
#define SERVICE_BOOT_START 0u
#define SERVICE_SYSTEM_START 1u
#define SERVICE_AUTO_START 2u
#define SERVICE_DEMAND_START 3u
#define SERVICE_DISABLED 4u

// Error control.
#define SERVICE_ERROR_IGNORE 0u
#define SERVICE_ERROR_NORMAL 1u
#define SERVICE_ERROR_SEVERE 2u
#define SERVICE_ERROR_CRITICAL 3u

// States.
#define SERVICE_STOPPED 1u
#define SERVICE_START_PENDING 2u
#define SERVICE_STOP_PENDING 3u
#define SERVICE_RUNNING 4u
#define SERVICE_CONTINUE_PENDING 5u
#define SERVICE_PAUSE_PENDING 6u
#define SERVICE_PAUSED 7u

// Enumeration state filters.
#define SERVICE_ACTIVE 0x1u
#define SERVICE_INACTIVE 0x2u
#define SERVICE_STATE_ALL 0x3u

// Controls (128 to 255 are the service's own).
#define SERVICE_CONTROL_STOP 1u
#define SERVICE_CONTROL_PAUSE 2u
#define SERVICE_CONTROL_CONTINUE 3u
#define SERVICE_CONTROL_INTERROGATE 4u
#define SERVICE_CONTROL_SHUTDOWN 5u

// Controls accepted.
#define SERVICE_ACCEPT_STOP 0x1u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x2u
#define SERVICE_ACCEPT_SHUTDOWN 0x4u

// Levels of ChangeServiceConfig2W.
#define SERVICE_CONFIG_DESCRIPTION 1u
#define SERVICE_CONFIG_SERVICE_SID_INFO 5u
#define SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO 6u

// Service SID types.
#define SERVICE_SID_TYPE_NONE 0u
#define SERVICE_SID_TYPE_UNRESTRICTED 1u
#define SERVICE_SID_TYPE_RESTRICTED 3u

// Level of QueryServiceStatusEx.
#define SC_STATUS_PROCESS_INFO 0

typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;
static_assert(sizeof(SERVICE_STATUS) == 28);

typedef struct _SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
} SERVICE_STATUS_PROCESS, *LPSERVICE_STATUS_PROCESS;
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);

typedef struct _ENUM_SERVICE_STATUSW {
  LPWSTR lpServiceName;
  LPWSTR lpDisplayName;
  SERVICE_STATUS ServiceStatus;
} ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;
static_assert(sizeof(ENUM_SERVICE_STATUSW) == 48);

typedef struct _SERVICE_DESCRIPTIONW {
  LPWSTR lpDescription;
} SERVICE_DESCRIPTIONW, *LPSERVICE_DESCRIPTIONW;

typedef struct _SERVICE_SID_INFO {
  DWORD dwServiceSidType;
} SERVICE_SID_INFO, *LPSERVICE_SID_INFO;

typedef struct _SERVICE_REQUIRED_PRIVILEGES_INFOW {
  LPWSTR pmszRequiredPrivileges;  // a multi-string
} SERVICE_REQUIRED_PRIVILEGES_INFOW, *LPSERVICE_REQUIRED_PRIVILEGES_INFOW;

typedef void(WINAPI* LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR* argv);
typedef void(WINAPI* LPHANDLER_FUNCTION)(DWORD control);
typedef DWORD(WINAPI* LPHANDLER_FUNCTION_EX)(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;

// The caller's side. Machine names other than none, "" and this computer's fail
// with ERROR_BAD_NETPATH; the only database is "ServicesActive".
ZRT_API SC_HANDLE OpenSCManagerW(LPCWSTR machine_name, LPCWSTR database_name, DWORD access);
// The password is never stored (the service runs as the caller's host user).
ZRT_API SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR service_name, LPCWSTR display_name, DWORD access,
                                 DWORD service_type, DWORD start_type, DWORD error_control, LPCWSTR binary_path,
                                 LPCWSTR load_order_group, LPDWORD tag_id, LPCWSTR dependencies,
                                 LPCWSTR account_name, LPCWSTR password);
ZRT_API SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR service_name, DWORD access);
// A running service is marked and removed once it has stopped.
ZRT_API BOOL DeleteService(SC_HANDLE service);
// Starts the binary path's program with its arguments; the arguments given here
// reach the service's main function after its name. Returns once the program's
// dispatcher has connected (at most 30 s).
ZRT_API BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
ZRT_API BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
ZRT_API BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
ZRT_API BOOL QueryServiceStatusEx(SC_HANDLE service, INT info_level, LPBYTE buffer, DWORD buffer_size,
                                  LPDWORD bytes_needed);
ZRT_API BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD info_level, LPVOID info);
ZRT_API BOOL EnumServicesStatusW(SC_HANDLE manager, DWORD service_type, DWORD service_state,
                                 LPENUM_SERVICE_STATUSW services, DWORD buffer_size, LPDWORD bytes_needed,
                                 LPDWORD services_returned, LPDWORD resume_handle);
ZRT_API BOOL CloseServiceHandle(SC_HANDLE handle);

// The service program's side. The dispatcher fails with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT in a process that StartServiceW did not
// start; otherwise it runs the table's entry for the started service (the first
// entry when no name matches), handles controls on the calling thread and returns
// once the service has reported SERVICE_STOPPED.
ZRT_API BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* service_table);
ZRT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR service_name, LPHANDLER_FUNCTION handler);
ZRT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                            LPVOID context);
ZRT_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE status_handle, LPSERVICE_STATUS status);
