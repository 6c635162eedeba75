// Modules (shared objects loaded by their Windows names) and their string tables.
//
// "name.dll" (any case) is "name.so" in one of the installed module folders: the
// build's module folder, the root's system folder (C:\Windows\System32) and the
// folders added with zrt::modules::add_module_folder. The current folder is never
// searched; a full path is taken only inside one of those folders.
#pragma once

#include "win/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u

#define RT_STRING 6u
#define RT_DIALOG 5u

ZRT_API HMODULE LoadLibraryW(LPCWSTR name);
ZRT_API HMODULE LoadLibraryA(LPCSTR name);
// The flags are accepted; every load is a full load.
ZRT_API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
ZRT_API BOOL FreeLibrary(HMODULE module);
// By name, or by ordinal (a value below 0x10000) through the module's ordinal table.
ZRT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null names the program.
ZRT_API HMODULE GetModuleHandleW(LPCWSTR name);
ZRT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
ZRT_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
ZRT_API BOOL DisableThreadLibraryCalls(HMODULE module);
// Frees the module and ends the calling thread without returning into it.
ZRT_API __attribute__((noreturn)) void FreeLibraryAndExitThread(HMODULE module, DWORD exit_code);

// Size 0: *(const WCHAR**)buffer receives a read-only pointer to the text, which
// is not terminated, and the result is its length.
ZRT_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
ZRT_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
