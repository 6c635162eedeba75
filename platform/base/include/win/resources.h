// Compiled-in resources of a module (zrt/module.h's tables) through the calls
// Windows code uses to reach them. Resources are found by type and numeric id.
#pragma once

#include "win/module.h"
#include "win/types.h"

#define RT_CURSOR 1u
#define RT_BITMAP 2u
#define RT_ICON 3u
#define RT_MENU 4u
#define RT_RCDATA 10u
#define RT_GROUP_CURSOR 12u
#define RT_GROUP_ICON 14u
#define RT_VERSION 16u

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// A null module is the program. Names and types are MAKEINTRESOURCE ids; a named
// resource is not found (ERROR_RESOURCE_NAME_NOT_FOUND).
ZRT_API HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
ZRT_API HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
ZRT_API HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
ZRT_API LPVOID LockResource(HGLOBAL hResData);
ZRT_API DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
ZRT_API BOOL FreeResource(HGLOBAL hResData);

// The RT_* numbers as the type argument.
inline HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, UINT type) {
  return FindResourceW(hModule, lpName, MAKEINTRESOURCEW(type));
}
