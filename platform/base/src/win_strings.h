// Private helpers: the ways Windows functions hand a string to a caller's buffer.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/types.h"

namespace zrt {

// The length of the longest prefix of `text` within `limit` bytes that does not
// split a UTF-8 sequence.
inline size_t utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Truncating form (GetModuleFileName): copies what fits with a terminator; a
// text that does not fit returns `size` with ERROR_INSUFFICIENT_BUFFER. Narrow
// texts are UTF-8 and are cut between characters.
template <class Char>
DWORD copy_truncated(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  bool fits = text.size() < size;
  size_t n = fits ? text.size() : size - 1;
  if constexpr (std::is_same_v<Char, char>) n = utf8_prefix(text, n);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = Char{};
  SetLastError(fits ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
  return fits ? static_cast<DWORD>(n) : size;
}

// Sizing form (GetTempPath, GetCurrentDirectory, GetEnvironmentVariable, ...):
// a text that fits is copied and its length returned; otherwise the size it
// needs, with its terminator, is returned and the buffer is left alone.
template <class Char>
DWORD copy_sized(std::basic_string_view<Char> text, Char* buffer, DWORD size) {
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = Char{};
  return static_cast<DWORD>(text.size());
}

inline DWORD copy_sized(std::u16string_view text, WCHAR* buffer, DWORD size) {
  return copy_sized<char16_t>(text, buffer, size);
}

}  // namespace zrt
