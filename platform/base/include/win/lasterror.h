// The per-thread last-error code.
#pragma once
#include "win/types.h"

ZRT_API DWORD GetLastError();
ZRT_API void SetLastError(DWORD code);
