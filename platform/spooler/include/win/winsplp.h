// The print monitor interface: what the spooler gives a port monitor
// (MONITORINIT with its registry callbacks) and what the monitor gives back
// (the MONITOR2 table), and the port UI's MONITORUI table.
#pragma once

#include <cstddef>

#include "win/winspool.h"

// Registry access lent to the monitor. The functions return a Win32 error code, so 0 is success,
// the reverse of the BOOL entries in MONITOR2. Each takes hSpooler as its last argument, the
// handle given in MONITORINIT.
typedef struct _MONITORREG {
  DWORD cbSize;
  LONG (*fpCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired,
                      PSECURITY_ATTRIBUTES pSecurityAttributes, HANDLE* phckResult, PDWORD pdwDisposition,
                      HANDLE hSpooler);
  LONG (*fpOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, REGSAM samDesired, HANDLE* phkResult, HANDLE hSpooler);
  LONG (*fpCloseKey)(HANDLE hcKey, HANDLE hSpooler);
  LONG (*fpDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
  LONG (*fpEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName, PFILETIME pftLastWriteTime,
                    HANDLE hSpooler);
  LONG (*fpQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues, PDWORD pcbValue,
                         PDWORD pcbData, PDWORD pcbSecurityDescriptor, PFILETIME pftLastWriteTime, HANDLE hSpooler);
  LONG (*fpSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE* pData, DWORD cbData,
                     HANDLE hSpooler);
  LONG (*fpDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
  LONG (*fpEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue, PDWORD pType, PBYTE pData,
                      PDWORD pcbData, HANDLE hSpooler);
  LONG (*fpQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
} MONITORREG, *PMONITORREG;

// hckRegistryRoot is the key the monitor starts from: it passes it as hcKey, with hSpooler, to the
// functions of pMonitorReg.
typedef struct _MONITORINIT {
  DWORD cbSize;
  HANDLE hSpooler;
  HANDLE hckRegistryRoot;
  PMONITORREG pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

// The order of the members is a binary contract with monitors built separately, so none may be
// moved or inserted in the middle. cbSize tells how far a given monitor's table reaches and must
// be checked before a late member is used.
typedef struct _MONITOR2 {
  DWORD cbSize;
  BOOL (*pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
  // The handle stored here is the hPort of the port calls. A job runs through open, StartDocPort,
  // WritePort as often as needed, EndDocPort, then close.
  BOOL (*pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  // For a language monitor, which sits on top of a port monitor: pMonitor2 is the table of the
  // monitor below. The struct tag is used because the typedef name does not exist yet at this
  // point.
  BOOL (*pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                        PHANDLE pHandle, struct _MONITOR2* pMonitor2);
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  // A port may take fewer bytes than offered, so the count in pcbWritten decides where the next
  // write begins.
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                    DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, void* lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  // Returns an error code, not a BOOL, unlike the open and close calls around it; hXcv is the
  // handle from pfnXcvOpenPort.
  DWORD (*pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                          PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
  VOID (*pfnShutdown)(HANDLE hMonitor);
  // The untyped pointers stand for the request and response containers of bidispl.h, which this
  // header does not include. The response must come from the Router allocation functions there, as
  // the spooler frees it.
  DWORD (*pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction, void* pReqData,
                                       void** ppResData);
} MONITOR2, *PMONITOR2, *LPMONITOR2;
// Windows 2000 knew the table up to pfnShutdown.
static_assert(offsetof(MONITOR2, pfnSendRecvBidiDataFromPort) == 152);
// 4 bytes of cbSize, 4 of padding and 19 pointers of 8 bytes give 160. A table whose cbSize is 152
// ends just before the bidi entry.
static_assert(sizeof(MONITOR2) == 160);

// The size member has the role of cbSize in MONITOR2. The entries take a server name and a parent
// window rather than a monitor handle, as this module serves the user's side.
typedef struct _MONITORUI {
  DWORD dwMonitorUISize;
  BOOL (*pfnAddPortUI)(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortNameIn, PWSTR* ppszPortNameOut);
  BOOL (*pfnConfigurePortUI)(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName);
  BOOL (*pfnDeletePortUI)(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName);
} MONITORUI, *PMONITORUI;
// 4 bytes of size, 4 of padding and 3 pointers of 8 bytes.
static_assert(sizeof(MONITORUI) == 32);

// The exports a monitor and a port UI module offer.
typedef LPMONITOR2 (*InitializePrintMonitor2Fn)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
typedef PMONITORUI (*InitializePrintMonitorUIFn)();

// What the spooler lends a monitor for the job it runs.
ZRT_API HANDLE RevertToPrinterSelf();
// Takes the token that RevertToPrinterSelf returned and goes back to acting as the client. The two
// belong in pairs, with the work that needs the spooler's own rights in between.
ZRT_API BOOL ImpersonatePrinterClient(HANDLE hToken);
