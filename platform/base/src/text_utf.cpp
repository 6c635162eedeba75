/*
 * Converts text between UTF-16 and UTF-8 in one pass each way. Neither direction reports an error:
 * malformed input becomes U+FFFD and the conversion carries on.
 */
#include "zrt/text.h"

#include <span>

#include "utf8_decode.h"

namespace zrt {

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // increment skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Six bits go in each trailing byte: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::span<const unsigned char> in(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  for (size_t i = 0; i < in.size();) {
    utf8::Decoded d = utf8::decode(in.subspan(i));
    // The loop's only step, taken for malformed input too, so it relies on decode() reporting a
    // length of at least 1.
    i += d.length;
    if (!d.code) {
      out += u'\xFFFD';  // never an overlong NUL or slash, nor a surrogate
    } else if (*d.code >= 0x10000) {
      // The reverse split: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten
      // bits 0x200 give DE00.
      char32_t v = *d.code - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(*d.code);
    }
  }
  return out;
}

}  // namespace zrt
