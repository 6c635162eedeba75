// UTF-16 <-> UTF-8 and code page 1252 conversion, and the platform's one case
// folding, for the platform's own use.
#pragma once

#include <string>
#include <string_view>

namespace zrt {

__attribute__((visibility("default"))) std::string to_utf8(std::u16string_view text);
__attribute__((visibility("default"))) std::u16string to_utf16(std::string_view text);

// Code page 1252 (the printer's fixed-width ANSI fields). Characters 1252 cannot
// hold become '?'.
__attribute__((visibility("default"))) std::u16string from_cp1252(std::string_view text);
__attribute__((visibility("default"))) std::string to_cp1252(std::u16string_view text);

// Simple one-to-one case mapping of ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and fullwidth Latin letters; every other unit maps to itself.
__attribute__((visibility("default"))) char16_t to_upper(char16_t c);
__attribute__((visibility("default"))) char16_t to_lower(char16_t c);

// Length of a terminated UTF-16 string (0 for null).
inline size_t u16len(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

}  // namespace zrt
