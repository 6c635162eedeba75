// The one UTF-8 decoder of the platform, shared by the code page conversions
// and the library's own text helpers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace zrt::utf8 {

// One UTF-8 sequence at the start of `in` (not empty): the code point (nullopt
// when the bytes are not well-formed: overlong forms, encoded surrogates and
// values past U+10FFFF included) and how many bytes it takes. An ill-formed
// sequence takes its longest well-formed prefix (at least one byte), as
// Unicode recommends.
struct Decoded {
  std::optional<char32_t> code;
  size_t length;
};
Decoded decode(std::span<const unsigned char> in);

}  // namespace zrt::utf8
