// Activation contexts. A module's manifest chooses which version of the common
// controls its windows get; this platform has one version, so a context is
// only a handle that is created, activated and released without effect.
#pragma once

#include "win/types.h"

#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008u
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080u

typedef struct tagACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;
  USHORT wProcessorArchitecture;
  WORD wLangId;
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;
  LPCWSTR lpApplicationName;
  HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;

// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for a missing or short record.
ZRT_API HANDLE CreateActCtxW(PCACTCTXW pActCtx);
ZRT_API BOOL ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie);
ZRT_API BOOL DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
ZRT_API void ReleaseActCtx(HANDLE hActCtx);
