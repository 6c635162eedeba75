// Terminal-services sessions of the local server.
//
// The session table lives under the state root (see zrt/sessions.h); a process's
// session is the ZRT_SESSION of its environment at start (1 when absent).
#pragma once
#include <cstddef>

#include "win/msgbox.h"
#include "win/types.h"

#define WTS_CURRENT_SERVER_HANDLE (static_cast<HANDLE>(nullptr))
#define WTS_CURRENT_SERVER WTS_CURRENT_SERVER_HANDLE
#define WTS_CURRENT_SESSION (static_cast<DWORD>(-1))

typedef enum _WTS_CONNECTSTATE_CLASS {
  WTSActive,
  WTSConnected,
  WTSConnectQuery,
  WTSShadow,
  WTSDisconnected,
  WTSIdle,
  WTSListen,
  WTSReset,
  WTSDown,
  WTSInit
} WTS_CONNECTSTATE_CLASS;

typedef struct _WTS_SESSION_INFOW {
  DWORD SessionId;
  LPWSTR pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
} WTS_SESSION_INFOW, *PWTS_SESSION_INFOW;
static_assert(sizeof(WTS_SESSION_INFOW) == 24);
static_assert(offsetof(WTS_SESSION_INFOW, pWinStationName) == 8);
static_assert(offsetof(WTS_SESSION_INFOW, State) == 16);

typedef enum _WTS_INFO_CLASS {
  WTSInitialProgram,
  WTSApplicationName,
  WTSWorkingDirectory,
  WTSOEMId,
  WTSSessionId,
  WTSUserName,
  WTSWinStationName,
  WTSDomainName,
  WTSConnectState,
} WTS_INFO_CLASS;

// Level (Version) must be 1. The array and its names are one block for WTSFreeMemory.
ZRT_API BOOL WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version, PWTS_SESSION_INFOW* ppSessionInfo,
                                   DWORD* pCount);
// WTSSessionId and WTSConnectState give a DWORD / a WTS_CONNECTSTATE_CLASS; the name
// classes a terminated string; WTSDomainName the host name. Free with WTSFreeMemory.
ZRT_API BOOL WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                         LPWSTR* ppBuffer, DWORD* pBytesReturned);
ZRT_API void WTSFreeMemory(PVOID pMemory);

// The first session in the active state; 0xFFFFFFFF when none is.
ZRT_API DWORD WTSGetActiveConsoleSessionId();

// Records the message under the root (<root>/log/wts-messages.jsonl). The lengths are
// in bytes. With bWait FALSE the response is IDASYNC, otherwise IDOK.
ZRT_API BOOL WTSSendMessageW(HANDLE hServer, DWORD SessionId, LPWSTR pTitle, DWORD TitleLength, LPWSTR pMessage,
                             DWORD MessageLength, DWORD Style, DWORD Timeout, DWORD* pResponse, BOOL bWait);

// The session of a live process; FALSE with ERROR_INVALID_PARAMETER once it has ended.
ZRT_API BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);
