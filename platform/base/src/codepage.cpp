// Code page conversions: CP_ACP is UTF-8 on this platform; code page 1252 is
// the printer's fixed-width ANSI text.
#include <cstring>
#include <optional>
#include <span>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/text.h"
#include "zrt/text.h"
#include "utf8_decode.h"

namespace {

// 0x80-0x9F of code page 1252. The five unassigned bytes map to the C1 control
// of the same value, in both directions, so that every byte round-trips.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80-0x9F the byte value is already the code unit: 0xE9 gives U+00E9, while 0x80 goes
// through the table to U+20AC.
char16_t cp1252_decode(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b; }

// The inverse of cp1252_decode, by a linear search of the table for whatever is not a plain byte
// value. Surrogates are not in the table, so a character outside the BMP yields no result twice,
// once for each half.
std::optional<unsigned char> cp1252_encode(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

// Expects a code point up to U+10FFFF that is no surrogate; it checks neither. The lead byte
// carries the top bits and each further byte six more, so U+20AC becomes E2 82 AC.
size_t encode_utf8(char32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

enum class Codepage { Utf8, Cp1252 };

// A code page outside this list has no result, which both conversions report as
// ERROR_INVALID_PARAMETER.
std::optional<Codepage> resolve(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_UTF8:
      return Codepage::Utf8;
    case 1252:
      return Codepage::Cp1252;
    default:
      return std::nullopt;
  }
}

// Collects output units under the size protocol: with no buffer it only counts;
// a unit group (a surrogate pair, a UTF-8 sequence) that does not fit whole
// fails the call.
template <class T>
class Sink {
 public:
  // The cast needs a capacity that is not negative; both conversions reject a negative dst_len
  // before they get here.
  Sink(T* out, int capacity) : out_(out), capacity_(static_cast<size_t>(capacity)) {}
  bool put(const T* units, size_t n) {
    // A capacity of 0 means counting only, and out_ may then be null.
    if (capacity_ != 0) {
      if (count_ + n > capacity_) return false;
      std::memcpy(out_ + count_, units, n * sizeof(T));
    }
    count_ += n;
    // The count is returned as an int, so a result beyond INT_MAX fails here instead of turning
    // negative in count().
    return count_ <= 0x7FFFFFFF;
  }
  int count() const { return static_cast<int>(count_); }

 private:
  T* out_;
  size_t capacity_;
  size_t count_ = 0;
};

// 0 is free to mean failure, because empty input is rejected and a successful conversion therefore
// yields at least one unit.
int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

namespace zrt {

std::u16string from_cp1252(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += cp1252_decode(static_cast<unsigned char>(c));
  return out;
}

std::string to_cp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += static_cast<char>(cp1252_encode(c).value_or('?'));
  return out;
}

}  // namespace zrt

ZRT_API UINT GetACP() { return CP_UTF8; }
ZRT_API UINT GetOEMCP() { return CP_UTF8; }

// Decodes one character at a time and hands its one or two UTF-16 units to the sink as a group, so
// a surrogate pair is never split at the end of the buffer. When the buffer is too small, the
// groups that did fit have already been written to it.
ZRT_API int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len) {
  auto cp = resolve(code_page);
  if (!cp) return fail(ERROR_INVALID_PARAMETER);
  if (flags & ~DWORD{MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS})
    return fail(ERROR_INVALID_FLAGS);
  if (!src || src_len == 0 || dst_len < 0 || (dst_len > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
  // A negative length takes in the terminator, so the output is terminated and counted with it:
  // "ab" gives 3. With an explicit length nothing is added.
  size_t n = src_len < 0 ? std::strlen(src) + 1 : static_cast<size_t>(src_len);
  std::span<const unsigned char> in(reinterpret_cast<const unsigned char*>(src), n);
  Sink<WCHAR> sink(dst, dst_len);
  size_t i = 0;
  while (i < in.size()) {
    WCHAR units[2];
    size_t count = 1;
    if (*cp == Codepage::Cp1252) {
      units[0] = cp1252_decode(in[i]);
      ++i;
    } else {
      auto d = zrt::utf8::decode(in.subspan(i));
      // The length is at least 1 even for ill-formed bytes, so the loop always moves on.
      i += d.length;
      if (!d.code) {
        if (flags & MB_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
        units[0] = 0xFFFD;
      } else if (*d.code >= 0x10000) {
        // U+1F600 leaves v = 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
        char32_t v = *d.code - 0x10000;
        units[0] = static_cast<WCHAR>(0xD800 + (v >> 10));
        units[1] = static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
        count = 2;
      } else {
        units[0] = static_cast<WCHAR>(*d.code);
      }
    }
    if (!sink.put(units, count)) return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  return sink.count();
}

ZRT_API int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                                LPCSTR default_char, LPBOOL used_default_char) {
  auto cp = resolve(code_page);
  if (!cp) return fail(ERROR_INVALID_PARAMETER);
  if (flags & ~DWORD{WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                     WC_NO_BEST_FIT_CHARS})
    return fail(ERROR_INVALID_FLAGS);
  if (!src || src_len == 0 || dst_len < 0 || (dst_len > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
  size_t n = src_len < 0 ? zrt::u16len(src) + 1 : static_cast<size_t>(src_len);
  // Only code page 1252 uses this byte; in UTF-8 output a lone surrogate becomes U+FFFD. An empty
  // default_char counts as none given.
  const char fallback = default_char && *default_char ? *default_char : '?';
  bool used = false;
  Sink<char> sink(dst, dst_len);
  for (size_t i = 0; i < n; ++i) {
    char bytes[4];
    size_t count = 1;
    char16_t c = src[i];
    if (*cp == Codepage::Cp1252) {
      auto b = cp1252_encode(c);
      if (!b) used = true;
      bytes[0] = b ? static_cast<char>(*b) : fallback;
    } else {
      char32_t code = c;
      // A high surrogate at the very end of the given length has no partner to read and is treated
      // as lone. D83D DE00 joins to U+1F600, and the extra step of i skips the second half.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        if (flags & WC_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
        code = 0xFFFD;
        used = true;
      }
      count = encode_utf8(code, bytes);
    }
    if (!sink.put(bytes, count)) return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Written on success only; a failed call leaves the caller's flag as it was.
  if (used_default_char) *used_default_char = used ? TRUE : FALSE;
  return sink.count();
}

namespace zrt::utf8 {

// One UTF-8 sequence at the start of `in`: the code point (nullopt when the bytes
// are not well-formed) and how many bytes it takes. An ill-formed sequence takes
// its longest well-formed prefix (at least one byte), as Unicode recommends.
Decoded decode(std::span<const unsigned char> in) {
  // The input must hold at least one byte.
  unsigned char b = in[0];
  if (b < 0x80) return {b, 1};
  size_t need;
  // Bounds for the second byte alone, narrowed below for some lead bytes to shut out overlong
  // forms, surrogates and values past U+10FFFF; the loop widens them again after that byte.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the ill-formed
  // case.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= in.size()) return {std::nullopt, i};
    unsigned char t = in[i];
    // The offending byte is left for the next call, since it may start a character: E2 82 41
    // reports two ill-formed bytes, and 41 is then read as "A".
    if (t < lo || t > hi) return {std::nullopt, i};
    lo = 0x80, hi = 0xBF;
    c = (c << 6) | (t & 0x3F);
  }
  return {c, i};
}

}  // namespace zrt::utf8
