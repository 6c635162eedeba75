// UTF-16 <-> UTF-8 conversion for the platform's own use.
#pragma once

#include <string>
#include <string_view>

namespace zrt {

__attribute__((visibility("default"))) std::string to_utf8(std::u16string_view text);
__attribute__((visibility("default"))) std::u16string to_utf16(std::string_view text);

// Length of a terminated UTF-16 string (0 for null).
inline size_t u16len(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

}  // namespace zrt
