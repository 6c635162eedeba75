// Private helpers: the ways Windows functions hand a string to a caller's buffer.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/types.h"

namespace zrt {

// Truncating form (GetModuleFileName): copies what fits with a terminator; a
// text that does not fit returns `size` with ERROR_INSUFFICIENT_BUFFER.
inline DWORD copy_truncated(std::u16string_view text, WCHAR* buffer, DWORD size) {
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
  }
  std::copy_n(text.begin(), size - 1, buffer);
  buffer[size - 1] = u'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// The length of the longest prefix of `text` within `limit` bytes that does not
// split a UTF-8 sequence.
inline size_t utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

inline DWORD copy_truncated_utf8(std::string_view text, char* buffer, DWORD size) {
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
  }
  size_t n = utf8_prefix(text, size - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// Sizing form (GetTempPath, GetCurrentDirectory, GetEnvironmentVariable, ...):
// a text that fits is copied and its length returned; otherwise the size it
// needs, with its terminator, is returned and the buffer is left alone.
inline DWORD copy_sized(std::u16string_view text, WCHAR* buffer, DWORD size) {
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace zrt
