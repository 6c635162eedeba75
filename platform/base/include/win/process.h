// Processes: real host processes started without a shell.
#pragma once

#include "win/types.h"

// Creation flags (CREATE_NO_WINDOW and DETACHED_PROCESS are accepted and ignored).
#define DEBUG_PROCESS 0x00000001u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

// STARTUPINFO flags.
#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

// Access rights (accepted; this platform does not check them).
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x1FFFFFu

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(STARTUPINFOW) == 104);

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
static_assert(sizeof(PROCESS_INFORMATION) == 24);

// lpCommandLine is a Windows command line (program, then arguments, with the usual
// quoting); the program is found through the path mapping, "<name>.exe" running the
// program "<name>", a bare name in the current program's folder and then the module
// folder. The child inherits the environment unless one is given (a given block
// without ZRT_ROOT or ZRT_SESSION gets this process's), and the standard streams of
// this process (the STARTUPINFO handles are not passed on). CREATE_SUSPENDED is not
// supported for processes: the child starts at once.
ZRT_API BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                            LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                            LPVOID environment, LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                            LPPROCESS_INFORMATION process_information);
ZRT_API HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
// A pseudo handle meaning "this process".
ZRT_API HANDLE GetCurrentProcess();
// STILL_ACTIVE while the process runs. Host exit codes keep only their low 8 bits;
// a process ended by a signal gives 128 + the signal's number, one ended by
// TerminateProcess the code given there.
ZRT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
ZRT_API BOOL TerminateProcess(HANDLE process, UINT exit_code);
ZRT_API DWORD GetProcessId(HANDLE process);
ZRT_API void ExitProcess(UINT exit_code) __attribute__((noreturn));
