// Bounded copies of UTF-16 names into caller buffers.
#pragma once

#include <span>
#include <string_view>

#include "win/types.h"

namespace cpd {

// The text up to its first zero, at most `max` characters.
inline std::u16string_view BoundedText(const WCHAR* text, size_t max) {
  size_t n = 0;
  if (text)
    while (n < max && text[n]) ++n;
  return {text, n};
}

// Copies at most min(maxChars, out.size() - 1) characters and a terminating
// zero; writes nothing into an empty buffer. Returns the characters copied.
inline size_t CopyBoundedText(std::u16string_view text, size_t maxChars, std::span<WCHAR> out) {
  if (out.empty()) return 0;
  size_t n = text.size();
  if (n > maxChars) n = maxChars;
  if (n > out.size() - 1) n = out.size() - 1;
  text.copy(out.data(), n);
  out[n] = 0;
  return n;
}

}  // namespace cpd
