// Activation contexts without effect: one version of every control here.
#include "win/actctx.h"

#include <atomic>

#include "win/errors.h"
#include "win/lasterror.h"

namespace {
// Any non-null handle serves; its value is never looked at.
char context_token;
std::atomic<ULONG_PTR> next_cookie{1};
}  // namespace

ZRT_API HANDLE CreateActCtxW(PCACTCTXW pActCtx) {
  if (!pActCtx || pActCtx->cbSize < sizeof(ULONG) + sizeof(DWORD) + sizeof(LPCWSTR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return &context_token;
}

ZRT_API BOOL ActivateActCtx(HANDLE, ULONG_PTR* lpCookie) {
  if (lpCookie) *lpCookie = next_cookie++;
  return TRUE;
}

ZRT_API BOOL DeactivateActCtx(DWORD, ULONG_PTR) { return TRUE; }

ZRT_API void ReleaseActCtx(HANDLE) {}
