// The printf engine behind every formatting function of the platform.
#include "win/format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "zrt/text.h"

namespace {

// Keeps the first `capacity` units of the output and counts all of it.
template <class C>
class Sink {
 public:
  // A null buffer gets capacity 0, which turns the sink into a pure counter for measuring.
  Sink(C* buf, size_t capacity) : buf_(buf), capacity_(buf ? capacity : 0) {}
  void put(C c) {
    // Counting goes on past the capacity, so that callers can compare total() with their room and
    // detect truncation. The sink writes no terminator; each caller adds its own.
    if (total_ < capacity_) buf_[total_] = c;
    ++total_;
  }
  void fill(C c, size_t n) {
    // With capacity 10 and 8 units counted, a fill of 5 writes 2 and raises the total to 13. Once
    // the total has passed the capacity, the room is 0 and the start is held at the buffer's end.
    size_t room = total_ < capacity_ ? capacity_ - total_ : 0;
    std::fill_n(buf_ + std::min(total_, capacity_), std::min(n, room), c);
    total_ += n;
  }
  void append(std::basic_string_view<C> s) {
    size_t room = total_ < capacity_ ? capacity_ - total_ : 0;
    std::copy_n(s.data(), std::min(s.size(), room), buf_ + std::min(total_, capacity_));
    total_ += s.size();
  }
  size_t total() const { return total_; }

 private:
  C* buf_;
  size_t capacity_;
  size_t total_ = 0;
};

// A va_list that can be passed by reference on every ABI.
struct Args {
  va_list ap;
};

// Widths and precisions beyond this are clamped, so that a format cannot make
// the engine count for ever.
constexpr int kMaxField = 1 << 24;

// Long and LongLong differ because `long` has 32 bits on Windows; Pointer stands for the 64-bit
// sizes written z, t or I.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, Wide };

// A precision of -1 means none was given, which differs from 0: "%.0d" prints nothing for the
// value 0, "%d" prints "0".
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  Size size = Size::Default;
  char type = 0;
};

template <class C>
int read_number(const C*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    // Clamping at each digit keeps the sum from overflowing: the largest value before the clamp is
    // 16777216 * 10 + 9, well inside an int.
    v = std::min(v * 10 + static_cast<int>(*p - '0'), kMaxField);
    ++p;
  }
  return v;
}

// Parses the conversion after '%'; p ends after the type character (or on the
// terminator for an incomplete one, type 0).
template <class C>
Spec parse_spec(const C*& p, Args& args) {
  Spec s;
  for (;; ++p) {
    if (*p == '-') s.left = true;
    else if (*p == '+') s.plus = true;
    else if (*p == ' ') s.space = true;
    else if (*p == '#') s.alt = true;
    else if (*p == '0') s.zero = true;
    else break;
  }
  if (*p == '*') {
    ++p;
    // Arguments are read in the order width, precision, value, so this must happen while parsing,
    // before the value is fetched.
    int w = va_arg(args.ap, int);
    if (w < 0) {
      s.left = true;
      // A negative width means left alignment. INT_MIN has no positive counterpart in an int, so
      // it goes straight to the limit.
      w = w == INT_MIN ? kMaxField : -w;
    }
    s.width = std::min(w, kMaxField);
  } else {
    s.width = read_number(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int v = va_arg(args.ap, int);
      // A negative precision from an argument counts as not given.
      s.precision = v < 0 ? -1 : std::min(v, kMaxField);
    } else {
      // A dot without digits gives precision 0.
      s.precision = read_number(p);
    }
  }
  switch (*p) {
    case 'h':
      ++p;
      s.size = Size::Short;
      if (*p == 'h') ++p, s.size = Size::Char;
      break;
    case 'l':
      ++p;
      s.size = Size::Long;
      if (*p == 'l') ++p, s.size = Size::LongLong;
      break;
    case 'L':
    case 'q':
    case 'j':
      ++p;
      s.size = Size::LongLong;
      break;
    case 'z':
    case 't':
      ++p;
      s.size = Size::Pointer;
      break;
    case 'w':
      ++p;
      s.size = Size::Wide;
      break;
    case 'I':
      if (p[1] == '6' && p[2] == '4') p += 3, s.size = Size::LongLong;
      else if (p[1] == '3' && p[2] == '2') p += 3, s.size = Size::Long;
      else ++p, s.size = Size::Pointer;
      break;
    default:
      break;
  }
  if (*p) {
    // The type is consumed only if there is one. On the terminator p stays put, so the loop in
    // format() ends there.
    auto c = *p++;
    s.type = (c > 0 && c < 0x80) ? static_cast<char>(c) : '\x01';  // 0x01: not a conversion
  }
  return s;
}

// The width is a minimum: a longer body is written whole, since only the precision shortens text.
template <class C>
void pad_and_put(Sink<C>& out, const Spec& s, std::basic_string_view<C> body) {
  size_t pad = static_cast<size_t>(s.width) > body.size() ? s.width - body.size() : 0;
  if (!s.left) out.fill(' ', pad);
  out.append(body);
  if (s.left) out.fill(' ', pad);
}

// Takes the sign apart from the magnitude, so that one digit loop serves signed and unsigned
// values. The output is padding, prefix, zeros, digits.
template <class C>
void put_integer(Sink<C>& out, const Spec& s, UINT64 magnitude, bool negative) {
  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  bool is_signed = s.type == 'd' || s.type == 'i';
  if (s.type == 'x' || s.type == 'p') base = 16;
  if (s.type == 'X' || s.type == 'p') base = 16, digits = "0123456789ABCDEF";
  if (s.type == 'o') base = 8;

  // 64 bits need at most 22 octal digits, the longest case. The digits are produced from the
  // lowest up and written out backwards.
  char text[24];
  size_t n = 0;
  for (UINT64 v = magnitude; v; v /= base) text[n++] = digits[v % base];
  // The value 0 produces no digits in the loop; the default minimum of 1 turns it into "0".
  size_t min_digits = s.precision >= 0 ? static_cast<size_t>(s.precision) : 1;
  // "%#o" of 8 has the digits "10", so the minimum becomes 3 and the output is "010". If the
  // precision already adds a zero, no more is added.
  if (s.type == 'o' && s.alt && n >= min_digits) min_digits = n + 1;  // a leading 0
  size_t zeros = min_digits > n ? min_digits - n : 0;

  std::string prefix;
  if (is_signed) {
    if (negative) prefix = "-";
    else if (s.plus) prefix = "+";
    else if (s.space) prefix = " ";
  }
  if (s.alt && magnitude != 0 && (s.type == 'x' || s.type == 'X')) prefix = s.type == 'x' ? "0x" : "0X";

  size_t length = prefix.size() + zeros + n;
  size_t pad = static_cast<size_t>(s.width) > length ? s.width - length : 0;
  // Zero padding goes between the sign and the digits: "%05d" of -42 has length 3, so 2 zeros give
  // "-0042". A precision or left alignment switches it off.
  if (s.zero && !s.left && s.precision < 0) zeros += pad, pad = 0;
  if (!s.left) out.fill(' ', pad);
  for (char c : prefix) out.put(static_cast<C>(c));
  out.fill('0', zeros);
  while (n) out.put(static_cast<C>(text[--n]));
  if (s.left) out.fill(' ', pad);
}

template <class C>
void put_float(Sink<C>& out, const Spec& s, double value) {
  // The number itself is left to the C library. The width and the '-' and '0' flags are not passed
  // on, because the padding is done below.
  std::string spec = "%";
  if (s.plus) spec += '+';
  if (s.space) spec += ' ';
  if (s.alt) spec += '#';
  // The precision is capped at 512 digits, which limits how long the text can get.
  if (s.precision >= 0) spec += "." + std::to_string(std::min(s.precision, 512));
  spec += s.type;
  char small[64];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    // snprintf returned the full length, so the second call gets exactly that plus room for its
    // terminator, which is then cut off.
    text.resize(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(static_cast<size_t>(n));
  }
  size_t pad = static_cast<size_t>(s.width) > text.size() ? s.width - text.size() : 0;
  bool finite = text.find_first_of("ni") == std::string::npos;  // not inf or nan
  if (s.zero && !s.left && finite && pad) {
    // Zeros go after a sign and after the 0x of %a: "%08.2f" of -3.14159 starts as "-3.14" and
    // becomes "-0003.14".
    size_t at = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) at += 2;
    text.insert(at, pad, '0');
    pad = 0;
  }
  if (!s.left) out.fill(' ', pad);
  for (char c : text) out.put(static_cast<C>(c));
  if (s.left) out.fill(' ', pad);
}

// The count is tested before the character, so with a precision the string needs no terminator:
// "%.4s" reads at most 4 units.
template <class T>
size_t bounded_length(const T* s, int precision) {
  size_t n = 0;
  size_t max = precision >= 0 ? static_cast<size_t>(precision) : SIZE_MAX;
  while (n < max && s[n]) ++n;
  return n;
}

// The argument's text in the output's width, cut to the precision without
// splitting a character that the conversion made of several units.
std::u16string convert(std::string_view s) { return zrt::to_utf16(s); }
std::string convert(std::u16string_view s) { return zrt::to_utf8(s); }

void cut(std::u16string& s, size_t max) {
  if (s.size() <= max) return;
  // If the last unit kept is a high surrogate, its other half would be cut off, so it is dropped
  // as well.
  if (max && s[max - 1] >= 0xD800 && s[max - 1] <= 0xDBFF) --max;
  s.resize(max);
}

void cut(std::string& s, size_t max) {
  if (s.size() <= max) return;
  while (max && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
  // The loop stepped back while the first byte to be cut was a UTF-8 continuation byte. Cutting
  // "aé", 3 bytes, to 2 therefore leaves "a".
  s.resize(max);
}

template <class C, class Arg>
void put_string(Sink<C>& out, const Spec& s, const Arg* arg) {
  static constexpr Arg kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  // A null string prints as "(null)", and the precision and width apply to it like to other text.
  if (!arg) arg = kNull;
  std::basic_string_view<Arg> text(arg, bounded_length(arg, s.precision));
  if constexpr (std::is_same_v<C, Arg>) {
    pad_and_put(out, s, text);
  } else {
    auto converted = convert(text);
    // The precision limits first the units read and then the units written, as the conversion can
    // lengthen the text: "é" is one UTF-16 unit but two bytes in UTF-8.
    if (s.precision >= 0) cut(converted, static_cast<size_t>(s.precision));
    pad_and_put(out, s, std::basic_string_view<C>(converted));
  }
}

template <class C>
void put_char(Sink<C>& out, const Spec& s, bool wide_arg, int value) {
  std::basic_string<C> text;
  if constexpr (std::is_same_v<C, char16_t>) {
    // A lone byte from 0x80 up is no complete UTF-8 character, so the wide output shows the
    // replacement character U+FFFD.
    text = wide_arg ? std::u16string(1, static_cast<char16_t>(value))
                    : std::u16string(1, (value & 0xFF) < 0x80 ? static_cast<char16_t>(value & 0xFF) : u'\xFFFD');
  } else {
    // A wide character may take several bytes here, and the width counts those bytes.
    text = wide_arg ? zrt::to_utf8(std::u16string(1, static_cast<char16_t>(value)))
                    : std::string(1, static_cast<char>(value));
  }
  pad_and_put(out, s, std::basic_string_view<C>(text));
}

template <class C>
void format(Sink<C>& out, const C* fmt, Args& args) {
  constexpr bool kWide = std::is_same_v<C, char16_t>;
  for (const C* p = fmt; *p;) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    // Kept so that a conversion the switch does not know can be copied out as written, from its
    // '%' on.
    const C* start = p++;
    Spec s = parse_spec(p, args);
    switch (s.type) {
      case '%':
        out.put('%');
        break;
      case 'd':
      case 'i': {
        INT64 v;
        // Only the 64-bit sizes read a long long. "%ld" reads an int, because a Windows `long` has
        // 32 bits.
        if (s.size == Size::LongLong || s.size == Size::Pointer) v = va_arg(args.ap, long long);
        else v = va_arg(args.ap, int);
        // Short and char arguments arrive promoted to int and are cut back here: 70000 under "%hd"
        // prints as 4464.
        if (s.size == Size::Short) v = static_cast<short>(v);
        if (s.size == Size::Char) v = static_cast<signed char>(v);
        // Negating as unsigned is defined even for the smallest INT64, whose magnitude does not
        // fit a signed value.
        UINT64 magnitude = v < 0 ? 0 - static_cast<UINT64>(v) : static_cast<UINT64>(v);
        put_integer(out, s, magnitude, v < 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        UINT64 v;
        if (s.size == Size::LongLong || s.size == Size::Pointer) v = va_arg(args.ap, unsigned long long);
        else v = va_arg(args.ap, unsigned int);
        if (s.size == Size::Short) v = static_cast<unsigned short>(v);
        if (s.size == Size::Char) v = static_cast<unsigned char>(v);
        put_integer(out, s, v, false);
        break;
      }
      case 'p': {
        Spec p16 = s;
        // Pointers print as 16 upper-case digits without 0x, so 0x1A2B gives 0000000000001A2B.
        p16.precision = 16;
        put_integer(out, p16, reinterpret_cast<uintptr_t>(va_arg(args.ap, void*)), false);
        break;
      }
      case 'c':
      case 'C': {
        // h forces a narrow argument, l or w a wide one. Otherwise %c follows the width of the
        // format string and %C takes the opposite one. Strings below use the same rule.
        bool wide = s.size == Size::Short || s.size == Size::Char ? false
                    : s.size == Size::Long || s.size == Size::Wide ? true
                                                                    : (s.type == 'c') == kWide;
        put_char(out, s, wide, va_arg(args.ap, int));
        break;
      }
      case 's':
      case 'S': {
        bool wide = s.size == Size::Short || s.size == Size::Char ? false
                    : s.size == Size::Long || s.size == Size::Wide ? true
                                                                    : (s.type == 's') == kWide;
        if (wide) put_string(out, s, va_arg(args.ap, const char16_t*));
        else put_string(out, s, va_arg(args.ap, const char*));
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Size prefixes make no difference here: the argument is read as a double.
        put_float(out, s, va_arg(args.ap, double));
        break;
      case 'n':
        (void)va_arg(args.ap, void*);  // never writes through an argument
        break;
      default:  // unknown or incomplete: shown as written
        out.append(std::basic_string_view<C>(start, static_cast<size_t>(p - start)));
        break;
    }
  }
}

// Runs the engine over a copy of `ap` into buf, keeping at most `capacity` units.
template <class C>
size_t run(C* buf, size_t capacity, const C* fmt, va_list ap) {
  // The caller's `ap` stays where it was, so the same list can be run again, as vformat_impl does.
  // The returned total may exceed `capacity`, and no terminator has been written.
  Sink<C> out(buf, capacity);
  Args args;
  va_copy(args.ap, ap);
  format(out, fmt, args);
  va_end(args.ap);
  return out.total();
}

// A length that does not fit an int is reported as -1.
int as_int(size_t n) { return n > INT_MAX ? -1 : static_cast<int>(n); }

template <class C>
int wsprintf_impl(C* buf, const C* fmt, va_list ap) {
  constexpr size_t kLimit = 1024;
  if (!buf || !fmt) return -1;
  // The output stops at 1023 units plus the terminator, and the result counts only what was kept.
  // No size is passed in, so the caller must provide enough room.
  size_t n = std::min(run(buf, kLimit - 1, fmt, ap), kLimit - 1);
  buf[n] = 0;
  return static_cast<int>(n);
}

template <class C>
int snprintf_impl(C* buf, size_t count, const C* fmt, va_list ap) {
  if (!fmt || (!buf && count)) return -1;
  size_t n = run(buf, count, fmt, ap);
  // Output of exactly `count` units gets no terminator but still returns its length. Longer output
  // fills the buffer, also without a terminator, and returns -1. A null buffer with count 0 just
  // measures.
  if (n < count) buf[n] = 0;
  if (n > count && buf) return -1;
  return as_int(n);
}

template <class C>
int sprintf_s_impl(C* buf, size_t size, const C* fmt, va_list ap) {
  if (!buf || size == 0) return -1;
  if (!fmt) {
    buf[0] = 0;
    return -1;
  }
  size_t n = run(buf, size - 1, fmt, ap);
  // Nothing is kept of output that does not fit: with size 4, "abc" returns 3, while "abcd" leaves
  // an empty string and returns -1.
  if (n >= size) {
    buf[0] = 0;
    return -1;
  }
  buf[n] = 0;
  return as_int(n);
}

template <class C>
int snprintf_s_impl(C* buf, size_t size, size_t count, const C* fmt, va_list ap) {
  if (!buf || size == 0) return -1;
  if (!fmt) {
    buf[0] = 0;
    return -1;
  }
  // _TRUNCATE is the largest size_t, so it must be ruled out before the comparison. Any other
  // count that reaches the size cannot promise room for the terminator by itself, so the strict
  // rule decides.
  if (count != _TRUNCATE && count >= size) return sprintf_s_impl(buf, size, fmt, ap);
  size_t limit = count == _TRUNCATE ? size - 1 : count;
  size_t n = run(buf, limit, fmt, ap);
  // Here the cut text is kept: "abcdef" with size 4 and _TRUNCATE leaves "abc" and returns -1, as
  // does count 3 with size 10.
  buf[std::min(n, limit)] = 0;
  return n > limit ? -1 : as_int(n);
}

template <class C>
int c_snprintf_impl(C* buf, size_t size, const C* fmt, va_list ap) {
  if (!fmt || (!buf && size)) return -1;
  size_t n = run(buf, size ? size - 1 : 0, fmt, ap);
  if (size) buf[std::min(n, size - 1)] = 0;
  // Truncated output stays terminated but returns -1, as the C standard has it for swprintf. With
  // size 0 the result is therefore -1 and never a length; _vscwprintf is the one that measures.
  return n >= size ? -1 : as_int(n);
}

template <class C>
std::basic_string<C> vformat_impl(const C* fmt, va_list ap) {
  if (!fmt) return {};
  // The first run only counts, the second fills a string of exactly that length. The string brings
  // its own terminator, so none is written here.
  std::basic_string<C> text(run<C>(nullptr, 0, fmt, ap), C{});
  run(text.data(), text.size(), fmt, ap);
  return text;
}

}  // namespace

// Each variadic form forwards to its va_list form.
#define ZRT_FORWARD(call, last) \
  va_list args;                 \
  va_start(args, last);         \
  int r = call;                 \
  va_end(args);                 \
  return r

ZRT_API int wvsprintfW(LPWSTR buf, LPCWSTR format, va_list args) { return wsprintf_impl(buf, format, args); }
ZRT_API int wsprintfW(LPWSTR buf, LPCWSTR format, ...) { ZRT_FORWARD(wvsprintfW(buf, format, args), format); }
ZRT_API int wvsprintfA(LPSTR buf, LPCSTR format, va_list args) { return wsprintf_impl(buf, format, args); }
ZRT_API int wsprintfA(LPSTR buf, LPCSTR format, ...) { ZRT_FORWARD(wvsprintfA(buf, format, args), format); }

int _vsnwprintf(char16_t* buf, size_t count, const char16_t* format, va_list args) {
  return snprintf_impl(buf, count, format, args);
}
int _snwprintf(char16_t* buf, size_t count, const char16_t* format, ...) {
  ZRT_FORWARD(_vsnwprintf(buf, count, format, args), format);
}
int _vsnprintf(char* buf, size_t count, const char* format, va_list args) {
  return snprintf_impl(buf, count, format, args);
}
int _snprintf(char* buf, size_t count, const char* format, ...) {
  ZRT_FORWARD(_vsnprintf(buf, count, format, args), format);
}

int vswprintf_s(char16_t* buf, size_t size, const char16_t* format, va_list args) {
  return sprintf_s_impl(buf, size, format, args);
}
int swprintf_s(char16_t* buf, size_t size, const char16_t* format, ...) {
  ZRT_FORWARD(vswprintf_s(buf, size, format, args), format);
}
int vsprintf_s(char* buf, size_t size, const char* format, va_list args) {
  return sprintf_s_impl(buf, size, format, args);
}
int sprintf_s(char* buf, size_t size, const char* format, ...) {
  ZRT_FORWARD(vsprintf_s(buf, size, format, args), format);
}

int _vsnwprintf_s(char16_t* buf, size_t size, size_t count, const char16_t* format, va_list args) {
  return snprintf_s_impl(buf, size, count, format, args);
}
int _snwprintf_s(char16_t* buf, size_t size, size_t count, const char16_t* format, ...) {
  ZRT_FORWARD(_vsnwprintf_s(buf, size, count, format, args), format);
}
int _vsnprintf_s(char* buf, size_t size, size_t count, const char* format, va_list args) {
  return snprintf_s_impl(buf, size, count, format, args);
}
int _snprintf_s(char* buf, size_t size, size_t count, const char* format, ...) {
  ZRT_FORWARD(_vsnprintf_s(buf, size, count, format, args), format);
}

int vswprintf(char16_t* buf, size_t size, const char16_t* format, va_list args) {
  return c_snprintf_impl(buf, size, format, args);
}
int swprintf(char16_t* buf, size_t size, const char16_t* format, ...) {
  ZRT_FORWARD(vswprintf(buf, size, format, args), format);
}

int _vscwprintf(const char16_t* format, va_list args) {
  // A sink without a buffer counts the whole output, so the result leaves out the terminator that
  // the caller's buffer will also need.
  return format ? as_int(run<char16_t>(nullptr, 0, format, args)) : -1;
}
int _scwprintf(const char16_t* format, ...) { ZRT_FORWARD(_vscwprintf(format, args), format); }

namespace zrt {
std::u16string vformat(const char16_t* format, va_list args) { return vformat_impl(format, args); }
std::string vformat(const char* format, va_list args) { return vformat_impl(format, args); }
}  // namespace zrt
