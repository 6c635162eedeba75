// printf-style formatting into UTF-16 and narrow buffers.
//
// One engine serves every function: flags "-+ #0", width and precision (also
// "*"), sizes h hh l ll I I32 I64 j z t w, conversions d i u o x X c C s S p f F
// e E g G a A and %%. As on Windows, "l" is 32 bits (LONG, DWORD); 64-bit values
// take "ll" or "I64", pointer-sized ones "I" or "z". In the wide functions %s and
// %c take WCHAR and %S and %C the narrow (UTF-8) form; in the narrow functions
// the reverse; "h" always means narrow and "l"/"w" wide. Null strings print
// "(null)". %p prints 16 upper-case hex digits. Floats (a double; "L" is read as
// double too) are formatted by every function here, wsprintf included. %n
// writes nothing. None of them writes past the size it is given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "win/text.h"
#include "win/types.h"

#define ZRT_FORMAT_API __attribute__((visibility("default")))

// At most 1024 characters including the terminator; longer output is cut and
// terminated. Returns the characters stored. The buffer must hold 1024.
ZRT_API int wvsprintfW(LPWSTR buf, LPCWSTR format, va_list args);
ZRT_API int wsprintfW(LPWSTR buf, LPCWSTR format, ...);
ZRT_API int wvsprintfA(LPSTR buf, LPCSTR format, va_list args);
ZRT_API int wsprintfA(LPSTR buf, LPCSTR format, ...);

// Stores at most `count` characters. Output shorter than count is terminated and
// its length returned; output of exactly count is not terminated and returns
// count; longer output is cut at count, not terminated, and returns -1. A null
// buffer with count 0 returns the length the output needs.
ZRT_FORMAT_API int _vsnwprintf(char16_t* buf, size_t count, const char16_t* format, va_list args);
ZRT_FORMAT_API int _snwprintf(char16_t* buf, size_t count, const char16_t* format, ...);
ZRT_FORMAT_API int _vsnprintf(char* buf, size_t count, const char* format, va_list args);
ZRT_FORMAT_API int _snprintf(char* buf, size_t count, const char* format, ...);

// Output that does not fit in `size` (with its terminator) leaves an empty
// string and returns -1.
ZRT_FORMAT_API int vswprintf_s(char16_t* buf, size_t size, const char16_t* format, va_list args);
ZRT_FORMAT_API int swprintf_s(char16_t* buf, size_t size, const char16_t* format, ...);
ZRT_FORMAT_API int vsprintf_s(char* buf, size_t size, const char* format, va_list args);
ZRT_FORMAT_API int sprintf_s(char* buf, size_t size, const char* format, ...);

// Stores at most min(count, size - 1) characters and always terminates.
// count == _TRUNCATE cuts at size - 1 and returns -1 when it cut; a count below
// size cuts at count and returns -1 when it cut; otherwise output that does not
// fit leaves an empty string and returns -1.
ZRT_FORMAT_API int _vsnwprintf_s(char16_t* buf, size_t size, size_t count, const char16_t* format, va_list args);
ZRT_FORMAT_API int _snwprintf_s(char16_t* buf, size_t size, size_t count, const char16_t* format, ...);
ZRT_FORMAT_API int _vsnprintf_s(char* buf, size_t size, size_t count, const char* format, va_list args);
ZRT_FORMAT_API int _snprintf_s(char* buf, size_t size, size_t count, const char* format, ...);

// C semantics over char16_t: at most size - 1 characters and a terminator;
// returns the length, or -1 when the output did not fit.
ZRT_FORMAT_API int vswprintf(char16_t* buf, size_t size, const char16_t* format, va_list args);
ZRT_FORMAT_API int swprintf(char16_t* buf, size_t size, const char16_t* format, ...);

// The length the output needs, without a terminator.
ZRT_FORMAT_API int _vscwprintf(const char16_t* format, va_list args);
ZRT_FORMAT_API int _scwprintf(const char16_t* format, ...);

template <size_t N>
int swprintf_s(char16_t (&buf)[N], const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf_s(buf, N, format, args);
  va_end(args);
  return r;
}

template <size_t N>
int _snwprintf_s(char16_t (&buf)[N], size_t count, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vsnwprintf_s(buf, N, count, format, args);
  va_end(args);
  return r;
}

template <size_t N>
int swprintf(char16_t (&buf)[N], const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf(buf, N, format, args);
  va_end(args);
  return r;
}

template <size_t N>
int sprintf_s(char (&buf)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsprintf_s(buf, N, format, args);
  va_end(args);
  return r;
}

namespace zrt {
// The whole output of a format, for the platform's own use.
ZRT_FORMAT_API std::u16string vformat(const char16_t* format, va_list args);
ZRT_FORMAT_API std::string vformat(const char* format, va_list args);
}  // namespace zrt
