// UTF-16 strings (WCHAR = char16_t), the C runtime's wide-string functions over
// char16_t, and code page conversion.
//
// The C runtime forms are C++ overloads (not extern "C"), so they live beside
// the host C library's wchar_t functions of the same names. Case mapping covers
// ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and fullwidth Latin letters
// (zrt::to_upper/zrt::to_lower); other characters compare by code unit.
// The secure `_s` forms never write past the size they are given; on failure
// they return EINVAL or ERANGE and leave an empty string, as the C runtime does.
#pragma once

#include <cerrno>
#include <cstddef>
// The standard headers first: they take the addresses of the wchar_t functions
// (std::stol over std::wcstol), which must not yet see the overloads below.
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

#include "win/types.h"

#define ZRT_TEXT_API __attribute__((visibility("default")))

typedef int errno_t;
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#define _TRUNCATE (static_cast<size_t>(-1))

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// ---- Windows string functions ----

ZRT_API int lstrlenW(LPCWSTR s);
ZRT_API LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most max - 1 characters and always terminates (max > 0).
ZRT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
ZRT_API LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
// lstrcmpW orders letters as Windows does ("a" < "A" < "b"); the other
// compares are by code unit after case folding (i forms) or as they are.
ZRT_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
ZRT_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
ZRT_API int lstrlenA(LPCSTR s);
ZRT_API LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
ZRT_API int lstrcmpA(LPCSTR a, LPCSTR b);
ZRT_API int lstrcmpiA(LPCSTR a, LPCSTR b);

// A pointer whose upper bits are zero is a single character: the result is then
// the mapped character in the same form.
ZRT_API LPWSTR CharUpperW(LPWSTR s);
ZRT_API LPWSTR CharLowerW(LPWSTR s);
ZRT_API DWORD CharUpperBuffW(LPWSTR s, DWORD length);
ZRT_API DWORD CharLowerBuffW(LPWSTR s, DWORD length);
// Steps over a surrogate pair as one character; stays on the terminator.
ZRT_API LPWSTR CharNextW(LPCWSTR s);
ZRT_API LPWSTR CharPrevW(LPCWSTR start, LPCWSTR s);

// ---- code pages ----

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// 65001: the ANSI and OEM code pages of this platform are UTF-8.
ZRT_API UINT GetACP();
ZRT_API UINT GetOEMCP();
// Code pages: CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8 (all UTF-8) and 1252.
// A zero output size returns the size needed; a source length of -1 includes
// the terminator. Output that does not fit fails with ERROR_INSUFFICIENT_BUFFER
// and never ends in a partial character. Ill-formed UTF-8 becomes U+FFFD, or
// fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS.
ZRT_API int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len);
// Characters 1252 cannot hold become the default character ('?' unless given)
// and set *used_default_char. A lone surrogate becomes U+FFFD in UTF-8, or fails
// with ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS.
ZRT_API int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                                LPCSTR default_char, LPBOOL used_default_char);

// ---- C runtime wide-string functions over char16_t ----

ZRT_TEXT_API size_t wcslen(const char16_t* s);
ZRT_TEXT_API size_t wcsnlen(const char16_t* s, size_t max);
ZRT_TEXT_API char16_t* wcscpy(char16_t* dst, const char16_t* src);
// C semantics: pads with zeros to n and does not terminate when src is n long or more.
ZRT_TEXT_API char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
ZRT_TEXT_API char16_t* wcscat(char16_t* dst, const char16_t* src);
ZRT_TEXT_API char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n);
ZRT_TEXT_API int wcscmp(const char16_t* a, const char16_t* b);
ZRT_TEXT_API int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
ZRT_TEXT_API int _wcsicmp(const char16_t* a, const char16_t* b);
ZRT_TEXT_API int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
ZRT_TEXT_API const char16_t* wcschr(const char16_t* s, char16_t c);
ZRT_TEXT_API char16_t* wcschr(char16_t* s, char16_t c);
ZRT_TEXT_API const char16_t* wcsrchr(const char16_t* s, char16_t c);
ZRT_TEXT_API char16_t* wcsrchr(char16_t* s, char16_t c);
ZRT_TEXT_API const char16_t* wcsstr(const char16_t* s, const char16_t* what);
ZRT_TEXT_API char16_t* wcsstr(char16_t* s, const char16_t* what);
ZRT_TEXT_API size_t wcsspn(const char16_t* s, const char16_t* set);
ZRT_TEXT_API size_t wcscspn(const char16_t* s, const char16_t* set);

// Windows' long is 32 bits: wcstol and wcstoul saturate at the 32-bit limits
// (errno ERANGE).
ZRT_TEXT_API LONG wcstol(const char16_t* s, char16_t** end, int base);
ZRT_TEXT_API ULONG wcstoul(const char16_t* s, char16_t** end, int base);
ZRT_TEXT_API INT64 _wcstoi64(const char16_t* s, char16_t** end, int base);
ZRT_TEXT_API UINT64 _wcstoui64(const char16_t* s, char16_t** end, int base);
ZRT_TEXT_API int _wtoi(const char16_t* s);
ZRT_TEXT_API LONG _wtol(const char16_t* s);
ZRT_TEXT_API INT64 _wtoi64(const char16_t* s);

ZRT_TEXT_API errno_t wcscpy_s(char16_t* dst, size_t size, const char16_t* src);
// count == _TRUNCATE copies what fits and returns STRUNCATE when it cut.
ZRT_TEXT_API errno_t wcsncpy_s(char16_t* dst, size_t size, const char16_t* src, size_t count);
ZRT_TEXT_API errno_t wcscat_s(char16_t* dst, size_t size, const char16_t* src);
template <size_t N>
errno_t wcscpy_s(char16_t (&dst)[N], const char16_t* src) {
  return wcscpy_s(dst, N, src);
}
template <size_t N>
errno_t wcsncpy_s(char16_t (&dst)[N], const char16_t* src, size_t count) {
  return wcsncpy_s(dst, N, src, count);
}
template <size_t N>
errno_t wcscat_s(char16_t (&dst)[N], const char16_t* src) {
  return wcscat_s(dst, N, src);
}

ZRT_TEXT_API char16_t* _wcsupr(char16_t* s);
ZRT_TEXT_API char16_t* _wcslwr(char16_t* s);
ZRT_TEXT_API errno_t _wcsupr_s(char16_t* s, size_t size);
ZRT_TEXT_API errno_t _wcslwr_s(char16_t* s, size_t size);

ZRT_TEXT_API char16_t towupper(char16_t c);
ZRT_TEXT_API char16_t towlower(char16_t c);
ZRT_TEXT_API int iswdigit(char16_t c);
ZRT_TEXT_API int iswxdigit(char16_t c);
ZRT_TEXT_API int iswspace(char16_t c);
ZRT_TEXT_API int iswalpha(char16_t c);
ZRT_TEXT_API int iswalnum(char16_t c);
ZRT_TEXT_API int iswupper(char16_t c);
ZRT_TEXT_API int iswlower(char16_t c);

// Splits "C:\dir\name.ext" into "C:", "\dir\", "name", ".ext"; a null part is
// skipped. The _s form fails with ERANGE (all parts empty) when a part does not
// fit; the plain form assumes parts of _MAX_DRIVE, _MAX_DIR, _MAX_FNAME, _MAX_EXT.
ZRT_TEXT_API errno_t _wsplitpath_s(const char16_t* path, char16_t* drive, size_t drive_size, char16_t* dir,
                                   size_t dir_size, char16_t* fname, size_t fname_size, char16_t* ext,
                                   size_t ext_size);
ZRT_TEXT_API void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// Joins the parts, adding ':' after a drive, a backslash after a directory and
// '.' before an extension where missing. The plain form assumes _MAX_PATH.
ZRT_TEXT_API errno_t _wmakepath_s(char16_t* path, size_t size, const char16_t* drive, const char16_t* dir,
                                  const char16_t* fname, const char16_t* ext);
ZRT_TEXT_API void _wmakepath(char16_t* path, const char16_t* drive, const char16_t* dir, const char16_t* fname,
                             const char16_t* ext);
