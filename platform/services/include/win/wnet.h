// Network connections (the null-session route to another computer's pipes).
// This platform reaches no other computer: connections fail.
#pragma once

#include "win/types.h"

#define RESOURCETYPE_ANY 0x00000000u
#define RESOURCETYPE_DISK 0x00000001u
#define RESOURCETYPE_PRINT 0x00000002u

typedef struct _NETRESOURCEW {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPWSTR lpLocalName;
  LPWSTR lpRemoteName;
  LPWSTR lpComment;
  LPWSTR lpProvider;
} NETRESOURCEW, *LPNETRESOURCEW;

// Returns ERROR_INVALID_PARAMETER without a remote name, else ERROR_NO_NETWORK;
// nothing is connected or remembered.
ZRT_API DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR user_name, DWORD flags);
