// Process and thread ids (the host's pid and tid).
#pragma once
#include "win/types.h"

ZRT_API DWORD GetCurrentProcessId();
ZRT_API DWORD GetCurrentThreadId();
