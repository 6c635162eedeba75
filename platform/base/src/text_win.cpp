// UTF-16 string functions of the Windows API and the C runtime over char16_t.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "win/text.h"
#include "zrt/text.h"

namespace zrt {

// Works on one UTF-16 unit by range arithmetic and returns anything outside its ranges unchanged,
// surrogates included, so mapping a string never alters its length.
char16_t to_lower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // 0xD7 is the multiplication sign sitting among the capitals; adding 32 would turn it into the
  // division sign 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    // These units have no partner next to them, so they must leave before the parity test, which
    // would turn 0x130 into 0x131.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    // Pairs are adjacent with the capital first. The capital is even in most of the block (0x100,
    // 0x101) but odd in these two ranges (0x139, 0x13A). So 0x139 becomes 0x13A, while 0x101 is
    // already lower case and stays.
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((c % 2 == 1) == odd_upper) return static_cast<char16_t>(c + 1);
    return c;
  }
  // 0x3A2 is an unassigned gap in the Greek capitals; adding 32 would produce the final sigma
  // 0x3C2.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 37);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 63);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

// Reverses to_lower for its pairs, but not every round trip is exact: the final sigma 0x3C2 goes
// up to 0x3A3, which comes down as 0x3C3. The sharp s 0xDF has no single-unit capital here and
// stays.
char16_t to_upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x178) return c;
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // A unit is lower case when its parity is the opposite of the capitals' in its range: 0x101 is
    // odd where capitals are even, so it becomes 0x100, and 0x13A becomes 0x139.
    bool is_lower = (c % 2 == 1) != odd_upper;
    return is_lower ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? char16_t{0x3A3} : static_cast<char16_t>(c - 32);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 37);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 63);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
  return c;
}

}  // namespace zrt

namespace {

// Compares at most n units; `fold` maps each unit before comparing.
template <class C, class Fold>
int compare(const C* a, const C* b, size_t n, Fold fold) {
  // A zero n returns 0 without reading either string.
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<int>(fold(a[i])), y = static_cast<int>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both units are equal here, so a zero means both strings ended together. This stop is what
    // lets callers pass SIZE_MAX for "no limit".
    if (x == 0) return 0;
  }
  return 0;
}

char16_t same(char16_t c) { return c; }
char16_t lower(char16_t c) { return zrt::to_lower(c); }
// Folds ASCII letters only. The unsigned result makes bytes from 0x80 up sort after ASCII, even
// where char is signed.
unsigned char lower_byte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// Null sorts before every string, as the Windows compare functions do.
template <class C, class Fold>
int compare_nullable(const C* a, const C* b, Fold fold) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return compare(a, b, SIZE_MAX, fold);
}

// As the Windows word order does for letters: without regard to case first,
// then a lower-case letter before its upper-case form.
template <class C, class Fold>
int letter_order(const C* a, const C* b, Fold lower_case) {
  // Two null pointers also give 0, so the null tests must stay to keep the loop below from
  // dereferencing them.
  if (int r = compare_nullable(a, b, lower_case); r != 0 || !a || !b) return r;
  // The strings match apart from case here, so they have equal length and testing the end of one
  // is enough. For "ab" and "aB" the first difference is at index 1, where the left unit is
  // already lower case, giving -1.
  for (size_t i = 0; a[i]; ++i)
    if (a[i] != b[i]) return lower_case(a[i]) == static_cast<decltype(lower_case(a[i]))>(a[i]) ? -1 : 1;
  return 0;
}

// A value below 0x10000 is taken as a character passed in place of a pointer. Null falls in this
// range too and maps to null.
bool is_single_char(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

template <class Map>
LPWSTR map_string_or_char(LPWSTR s, Map map) {
  if (is_single_char(s)) {
    auto c = static_cast<char16_t>(reinterpret_cast<uintptr_t>(s));
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(c)));
  }
  // Each unit maps to exactly one unit, so the string can be rewritten in place.
  for (LPWSTR p = s; *p; ++p) *p = map(*p);
  return s;
}

// Letters count up to 35 whatever the base, and the caller compares the result with its base. 99
// is above every permitted base, so any other unit, the terminator included, ends a number.
int digit_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// The C runtime's integer parse: whitespace, sign, base prefix, digits. Returns
// the magnitude saturated at `limit` (with *overflow set) and the sign.
struct Parsed {
  UINT64 magnitude = 0;
  bool negative = false;
  bool overflow = false;
};

Parsed parse_integer(const char16_t* s, char16_t** end, int base, UINT64 limit) {
  Parsed r;
  const char16_t* p = s;
  // Set before any check, so rejected arguments and input without digits both report the start of
  // the string.
  if (end) *end = const_cast<char16_t*>(s);
  if (!s || base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return r;
  }
  while (iswspace(*p)) ++p;
  // Takes one sign at most: "+-5" then has no digit at the minus and parses as nothing.
  if (*p == u'+' || *p == u'-') r.negative = *p++ == u'-';
  // The prefix counts only when a hexadecimal digit follows. For "0xg" the number is just the "0",
  // and end points at the "x".
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digit_value(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading zero is not skipped, so a lone "0" still counts as a digit.
    base = p[0] == u'0' ? 8 : 10;
  }
  const char16_t* digits = p;
  // Keeps going after an overflow so that end lands behind the whole run of digits.
  for (; digit_value(*p) < base; ++p) {
    UINT64 d = static_cast<UINT64>(digit_value(*p));
    // Asks whether magnitude * base + d would pass the limit, without computing a product that
    // could wrap. With limit 2147483648, base 10 and magnitude 214748364, the digit 8 gives a
    // quotient of 214748364 and fits, while 9 gives 214748363 and overflows.
    if (r.magnitude > (limit - d) / static_cast<UINT64>(base)) {
      r.overflow = true;
      r.magnitude = limit;
    } else if (!r.overflow) {
      r.magnitude = r.magnitude * static_cast<UINT64>(base) + d;
    }
  }
  // A fresh result also drops a sign that was read, and end keeps pointing at the start.
  if (p == digits) return Parsed{};
  if (end) *end = const_cast<char16_t*>(p);
  // errno is left alone on success, so a caller that tests it has to clear it beforehand.
  if (r.overflow) errno = ERANGE;
  return r;
}

template <class T>
T parse_signed(const char16_t* s, char16_t** end, int base, T min, T max) {
  UINT64 limit = static_cast<UINT64>(max) + 1;  // the magnitude of min
  Parsed r = parse_integer(s, end, base, limit);
  // The limit admits max + 1 for the sake of min, so a positive value of that size arrives without
  // the overflow flag. For a 32-bit type "2147483648" is caught here, while "-2147483648" is
  // valid.
  if (!r.negative && r.magnitude > static_cast<UINT64>(max)) {
    errno = ERANGE;
    return max;
  }
  // The magnitude of min does not fit in T, so min is returned directly instead of being negated.
  if (r.negative && r.magnitude == limit) {
    if (r.overflow) errno = ERANGE;
    return min;
  }
  return r.negative ? static_cast<T>(-static_cast<T>(r.magnitude)) : static_cast<T>(r.magnitude);
}

template <class T>
T parse_unsigned(const char16_t* s, char16_t** end, int base, T max) {
  Parsed r = parse_integer(s, end, base, max);
  if (r.overflow) return max;
  // A minus sign wraps around as in the C runtime: "-1" gives the largest value of T and no
  // ERANGE.
  return r.negative ? static_cast<T>(0 - static_cast<T>(r.magnitude)) : static_cast<T>(r.magnitude);
}

// Copies `text` into a buffer of `size` units with a terminator, or fails with
// ERANGE leaving the buffer empty.
errno_t copy_part(std::u16string_view text, char16_t* out, size_t size) {
  // A null buffer means the caller does not want this part, which counts as success.
  if (!out) return 0;
  // Equality fails too, because the terminator needs a unit: three units of text require a size of
  // 4.
  if (text.size() >= size) {
    if (size) out[0] = 0;
    return ERANGE;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return 0;
}

// lstrcpyn: at most max - 1 units and a terminator.
template <class C>
C* copy_n_terminated(C* dst, const C* src, int max) {
  if (!dst || !src) return nullptr;
  // With no room even for a terminator, dst is returned untouched.
  if (max <= 0) return dst;
  int i = 0;
  // Longer text is cut without an error: a max of 4 turns "abcdef" into "abc".
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

}  // namespace

// ---- Windows string functions ----

ZRT_API int lstrlenW(LPCWSTR s) { return static_cast<int>(zrt::u16len(s)); }

ZRT_API LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  return wcscpy(dst, src);
}

ZRT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) { return copy_n_terminated(dst, src, max); }

ZRT_API LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  return wcscat(dst, src);
}

ZRT_API int lstrcmpW(LPCWSTR a, LPCWSTR b) { return letter_order(a, b, lower); }
ZRT_API int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return compare_nullable(a, b, lower); }
ZRT_API int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

ZRT_API LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) { return copy_n_terminated(dst, src, max); }

ZRT_API int lstrcmpA(LPCSTR a, LPCSTR b) { return letter_order(a, b, lower_byte); }
// Bytes from 0x80 up must match exactly, whereas lstrcmpiW also folds the accented, Greek and
// Cyrillic letters that to_lower knows.
ZRT_API int lstrcmpiA(LPCSTR a, LPCSTR b) { return compare_nullable(a, b, lower_byte); }

ZRT_API LPWSTR CharUpperW(LPWSTR s) { return map_string_or_char(s, zrt::to_upper); }
ZRT_API LPWSTR CharLowerW(LPWSTR s) { return map_string_or_char(s, zrt::to_lower); }

ZRT_API DWORD CharUpperBuffW(LPWSTR s, DWORD length) {
  if (!s) return 0;
  // The count alone ends the loop; zero units inside the buffer do not stop it, and no terminator
  // is needed.
  for (DWORD i = 0; i < length; ++i) s[i] = zrt::to_upper(s[i]);
  return length;
}

ZRT_API DWORD CharLowerBuffW(LPWSTR s, DWORD length) {
  if (!s) return 0;
  for (DWORD i = 0; i < length; ++i) s[i] = zrt::to_lower(s[i]);
  return length;
}

ZRT_API LPWSTR CharNextW(LPCWSTR s) {
  // Stays on the terminator, so repeated calls cannot run past the end.
  if (!s || !*s) return const_cast<LPWSTR>(s);
  // Steps over a surrogate pair as one character; an unpaired surrogate advances by a single unit.
  if (s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) return const_cast<LPWSTR>(s + 2);
  return const_cast<LPWSTR>(s + 1);
}

ZRT_API LPWSTR CharPrevW(LPCWSTR start, LPCWSTR s) {
  if (!start || !s || s <= start) return const_cast<LPWSTR>(start);
  const WCHAR* p = s - 1;
  // p > start must come first, since it keeps p[-1] inside the string.
  if (p > start && p[0] >= 0xDC00 && p[0] <= 0xDFFF && p[-1] >= 0xD800 && p[-1] <= 0xDBFF) --p;
  return const_cast<LPWSTR>(p);
}

// ---- C runtime ----

size_t wcslen(const char16_t* s) { return zrt::u16len(s); }

// Returns max when no terminator is found within it, which wcscat_s and map_in_place_s use to
// detect an unterminated buffer.
size_t wcsnlen(const char16_t* s, size_t max) {
  size_t n = 0;
  if (s)
    while (n < max && s[n]) ++n;
  return n;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  // memmove allows the two ranges to overlap, and the extra unit carries the terminator.
  std::memmove(dst, src, (zrt::u16len(src) + 1) * sizeof(char16_t));
  return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Zero-fills the rest of the n units. If src has n units or more, nothing is left to fill and
  // dst gets no terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
  wcscpy(dst + zrt::u16len(dst), src);
  return dst;
}

char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n) {
  char16_t* out = dst + zrt::u16len(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) out[i] = src[i];
  // The terminator comes on top of the n units, so dst needs room for its own length plus n + 1.
  out[i] = 0;
  return dst;
}

// Orders by plain unit value, so "B" comes before "a", while lstrcmpW puts "a" first. Null
// pointers are not handled in this family.
int wcscmp(const char16_t* a, const char16_t* b) { return compare(a, b, SIZE_MAX, same); }
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) { return compare(a, b, n, same); }
int _wcsicmp(const char16_t* a, const char16_t* b) { return compare(a, b, SIZE_MAX, lower); }
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) { return compare(a, b, n, lower); }

const char16_t* wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    // Compared before the end test, so a search for 0 finds the terminator.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
// The cast selects the const overload; without it the function would call itself forever.
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
  const char16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
char16_t* wcsrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* what) {
  // An empty `what` is found at position 0, so the result is s itself.
  auto pos = std::u16string_view(s).find(std::u16string_view(what));
  return pos == std::u16string_view::npos ? nullptr : s + pos;
}
char16_t* wcsstr(char16_t* s, const char16_t* what) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), what));
}

size_t wcsspn(const char16_t* s, const char16_t* set) {
  // find_first_not_of returns npos, the largest size_t, when every unit is in the set; the minimum
  // turns that into the string length.
  return std::min(std::u16string_view(s).find_first_not_of(set), zrt::u16len(s));
}
size_t wcscspn(const char16_t* s, const char16_t* set) {
  return std::min(std::u16string_view(s).find_first_of(set), zrt::u16len(s));
}

LONG wcstol(const char16_t* s, char16_t** end, int base) { return parse_signed<LONG>(s, end, base, INT32_MIN, INT32_MAX); }
ULONG wcstoul(const char16_t* s, char16_t** end, int base) { return parse_unsigned<ULONG>(s, end, base, UINT32_MAX); }
INT64 _wcstoi64(const char16_t* s, char16_t** end, int base) {
  return parse_signed<INT64>(s, end, base, INT64_MIN, INT64_MAX);
}
UINT64 _wcstoui64(const char16_t* s, char16_t** end, int base) {
  return parse_unsigned<UINT64>(s, end, base, UINT64_MAX);
}
int _wtoi(const char16_t* s) { return s ? wcstol(s, nullptr, 10) : 0; }
LONG _wtol(const char16_t* s) { return s ? wcstol(s, nullptr, 10) : 0; }
INT64 _wtoi64(const char16_t* s) { return s ? _wcstoi64(s, nullptr, 10) : 0; }

errno_t wcscpy_s(char16_t* dst, size_t size, const char16_t* src) {
  if (!dst || size == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    return EINVAL;
  }
  return copy_part(src, dst, size);
}

errno_t wcsncpy_s(char16_t* dst, size_t size, const char16_t* src, size_t count) {
  // A call with nothing to copy and nowhere to put it succeeds, so this must precede the check
  // that rejects a null dst.
  if (!dst && size == 0 && count == 0 && !src) return 0;
  if (!dst || size == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    if (count == 0) return 0;
    return EINVAL;
  }
  // src needs no terminator within count. Under _TRUNCATE the scan stops at size, and reaching it
  // means the text does not fit: with size 4, "abcdef" leaves "abc" and returns STRUNCATE. With a
  // count of 6 instead, it fails with ERANGE and an empty dst.
  size_t n = wcsnlen(src, count == _TRUNCATE ? size : count);
  if (count == _TRUNCATE && n >= size) {
    std::memcpy(dst, src, (size - 1) * sizeof(char16_t));
    dst[size - 1] = 0;
    return STRUNCATE;
  }
  return copy_part(std::u16string_view(src, n), dst, size);
}

errno_t wcscat_s(char16_t* dst, size_t size, const char16_t* src) {
  if (!dst || size == 0) return EINVAL;
  size_t used = wcsnlen(dst, size);
  if (used == size || !src) {  // not terminated within size
    dst[0] = 0;
    return EINVAL;
  }
  std::u16string_view add(src);
  // Keeps a unit for the terminator: with size 8 and 5 used, two more units fit and three do not.
  // Failure also discards the text already in dst.
  if (used + add.size() >= size) {
    dst[0] = 0;
    return ERANGE;
  }
  std::memcpy(dst + used, add.data(), add.size() * sizeof(char16_t));
  dst[used + add.size()] = 0;
  return 0;
}

char16_t* _wcsupr(char16_t* s) {
  for (char16_t* p = s; p && *p; ++p) *p = zrt::to_upper(*p);
  return s;
}
char16_t* _wcslwr(char16_t* s) {
  for (char16_t* p = s; p && *p; ++p) *p = zrt::to_lower(*p);
  return s;
}

// Maps a string in place that must be terminated within `size`.
static errno_t map_in_place_s(char16_t* s, size_t size, char16_t (*map)(char16_t)) {
  if (!s || size == 0) return EINVAL;
  // Proves there is a terminator within size before the loop below relies on finding it.
  if (wcsnlen(s, size) == size) {
    s[0] = 0;
    return EINVAL;
  }
  for (char16_t* p = s; *p; ++p) *p = map(*p);
  return 0;
}

errno_t _wcsupr_s(char16_t* s, size_t size) { return map_in_place_s(s, size, zrt::to_upper); }
errno_t _wcslwr_s(char16_t* s, size_t size) { return map_in_place_s(s, size, zrt::to_lower); }

char16_t towupper(char16_t c) { return zrt::to_upper(c); }
char16_t towlower(char16_t c) { return zrt::to_lower(c); }
int iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int iswxdigit(char16_t c) { return iswdigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Also decides what parse_integer skips before a number, so the no-break space 0xA0 and the
// ideographic space 0x3000 are skipped as well.
int iswspace(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x3000; }
// Case follows from the mapping: a unit is upper case if to_lower changes it. Units without a
// pair, such as 0x130, are neither upper nor lower.
int iswupper(char16_t c) { return zrt::to_lower(c) != c; }
int iswlower(char16_t c) { return zrt::to_upper(c) != c; }
int iswalpha(char16_t c) {
  // Cased letters, the uncased Latin letters of Latin-1/Extended-A, kana and CJK.
  return iswupper(c) || iswlower(c) || c == 0xAA || c == 0xBA || c == 0xDF || c == 0x130 || c == 0x131 ||
         c == 0x138 || c == 0x149 || c == 0x17F || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
}
int iswalnum(char16_t c) { return iswalpha(c) || iswdigit(c); }

// Cuts the path into views first and copies them last. "C:\dir\a.tar.gz" gives "C:", "\dir\",
// "a.tar" and ".gz", so the parts joined in order restore the path.
errno_t _wsplitpath_s(const char16_t* path, char16_t* drive, size_t drive_size, char16_t* dir, size_t dir_size,
                      char16_t* fname, size_t fname_size, char16_t* ext, size_t ext_size) {
  auto clear = [&] {
    if (drive && drive_size) drive[0] = 0;
    if (dir && dir_size) dir[0] = 0;
    if (fname && fname_size) fname[0] = 0;
    if (ext && ext_size) ext[0] = 0;
  };
  // Each buffer and its size must be given together or both left out.
  if (!path || (drive && !drive_size) || (!drive && drive_size) || (dir && !dir_size) || (!dir && dir_size) ||
      (fname && !fname_size) || (!fname && fname_size) || (ext && !ext_size) || (!ext && ext_size)) {
    clear();
    return EINVAL;
  }
  std::u16string_view p(path);
  std::u16string_view d;
  if (p.size() >= 2 && p[1] == u':') {
    d = p.substr(0, 2);
    p.remove_prefix(2);
  }
  auto slash = p.find_last_of(u"\\/");
  std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view{} : p.substr(0, slash + 1);
  std::u16string_view name = p.substr(folder.size());
  // Looks only behind the last separator, so a dot in a folder name starts no extension. For
  // ".profile" the name is empty and the whole is the extension.
  auto dot = name.rfind(u'.');
  std::u16string_view extension = dot == std::u16string_view::npos ? std::u16string_view{} : name.substr(dot);
  name.remove_suffix(extension.size());
  // Stops at the first part that does not fit; clear then also empties the parts already copied.
  if (copy_part(d, drive, drive_size) || copy_part(folder, dir, dir_size) || copy_part(name, fname, fname_size) ||
      copy_part(extension, ext, ext_size)) {
    clear();
    return ERANGE;
  }
  return 0;
}

void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
  // Trusts each buffer to hold its _MAX_ number of units. Null buffers get size 0 to satisfy the
  // pairing check, and a failure shows only as empty strings.
  _wsplitpath_s(path, drive, drive ? _MAX_DRIVE : 0, dir, dir ? _MAX_DIR : 0, fname, fname ? _MAX_FNAME : 0, ext,
                ext ? _MAX_EXT : 0);
}

errno_t _wmakepath_s(char16_t* path, size_t size, const char16_t* drive, const char16_t* dir, const char16_t* fname,
                     const char16_t* ext) {
  if (!path || size == 0) return EINVAL;
  std::u16string out;
  if (drive && *drive) {
    // Only the first unit of drive is used, so "C" and "C:" both give "C:".
    out += drive[0];
    out += u':';
  }
  if (dir && *dir) {
    out += dir;
    // dir is not empty here, so back() has a unit to read.
    if (out.back() != u'\\' && out.back() != u'/') out += u'\\';
  }
  if (fname) out += fname;
  if (ext && *ext) {
    if (*ext != u'.') out += u'.';
    out += ext;
  }
  // The path is assembled in a separate string, so the inputs may lie in the output buffer. A
  // result that is too long leaves path empty.
  return copy_part(out, path, size);
}

void _wmakepath(char16_t* path, const char16_t* drive, const char16_t* dir, const char16_t* fname,
                const char16_t* ext) {
  _wmakepath_s(path, _MAX_PATH, drive, dir, fname, ext);
}
