/*
 * Keeps one error code per thread, starting at zero.
 */
#include "win/lasterror.h"

namespace {
thread_local DWORD last_error = 0;
}

ZRT_API DWORD GetLastError() { return last_error; }
ZRT_API void SetLastError(DWORD code) { last_error = code; }
