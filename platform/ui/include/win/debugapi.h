// Debug output: appended to <root>/log/debug.log as "[<pid>] <text>".
#pragma once
#include "win/types.h"

ZRT_API void OutputDebugStringW(LPCWSTR lpOutputString);
ZRT_API void OutputDebugStringA(LPCSTR lpOutputString);
