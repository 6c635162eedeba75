// Process tokens: what a program asks of its own token (the elevation of an
// administrator's process), answered from the root's identity settings.
#pragma once

#include "win/types.h"

#define TOKEN_QUERY 0x0008u

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenElevationType = 18,
  TokenElevation = 20,
} TOKEN_INFORMATION_CLASS;

typedef enum _TOKEN_ELEVATION_TYPE {
  TokenElevationTypeDefault = 1,  // not an administrator, or no split token (before version 6)
  TokenElevationTypeFull = 2,     // an administrator's elevated process
  TokenElevationTypeLimited = 3,  // an administrator's process that is not elevated
} TOKEN_ELEVATION_TYPE;

typedef struct _TOKEN_ELEVATION {
  DWORD TokenIsElevated;
} TOKEN_ELEVATION;

// Only this process's token (GetCurrentProcess()); CloseHandle closes it.
ZRT_API BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// TokenElevationType (a TOKEN_ELEVATION_TYPE) and TokenElevation; others fail
// with ERROR_INVALID_PARAMETER, a short buffer with ERROR_INSUFFICIENT_BUFFER.
ZRT_API BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information,
                                 DWORD length, PDWORD return_length);
