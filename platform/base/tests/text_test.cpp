/*
 * Pins down how the platform layer's text functions behave: case-insensitive comparison, bounded
 * and plain copies, searches, number parsing, path splitting, and conversion between code pages
 * and UTF-16. The tests call the Windows and C runtime names directly and check the return value,
 * the buffer and, where one is set, errno or the last error. Larger groups run from tables whose
 * rows pair an input with its expected result. Buffers are often prefilled with '#', so a unit
 * that was never written can be told from one that was. Several checks clear the error first, so a
 * leftover value cannot pass for the expected one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/text.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using TextTest = zrt::testing::TempRootTest;

TEST_F(TextTest, CaseInsensitiveComparesFoldTheCommonLetters) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    int sign;
  };
  const Row rows[] = {
      {u"PORT1", u"port1", 0},
      {u"\u00c4RGER \u00d6L", u"\u00e4rger \u00f6l", 0},  // Latin-1
      {u"\u0160koda \u0141\u00f3d\u017a", u"\u0161KODA \u0142\u00d3D\u0179", 0},  // Latin Extended-A
      {u"\u0391\u0392\u0393", u"\u03b1\u03b2\u03b3", 0},  // Greek
      {u"\u041f\u0440\u0438\u0432\u0435\u0442", u"\u041f\u0420\u0418\u0412\u0415\u0422", 0},  // Cyrillic
      {u"\uff21\uff22", u"\uff41\uff42", 0},  // fullwidth
      {u"stra\u00dfe", u"STRA\u00dfE", 0},
      {u"abc", u"abd", -1},
      {u"a_", u"aB", -1},  // compared as lower case, as the C runtime does
      {u"ab", u"A", 1},
      {u"I", u"\u0131", -1},  // dotless i is not folded
  };
  for (const auto& r : rows) {
    // Only the sign of a comparison is specified, not its size, so a result is reduced to -1, 0 or
    // 1 before it is checked: -7 gives 0 - 1 = -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(_wcsicmp(r.a, r.b)), r.sign) << zrt::to_utf8(r.a);
    EXPECT_EQ(sign(lstrcmpiW(r.a, r.b)), r.sign) << zrt::to_utf8(r.a);
  }
  // Five units stop before the last digit, so the texts are equal; the sixth compares '1' with
  // '2'.
  EXPECT_EQ(_wcsnicmp(u"USB001", u"usb002", 5), 0);
  EXPECT_LT(_wcsnicmp(u"USB001", u"usb002", 6), 0);
  // A null sorts before even the empty string, and two nulls are equal.
  EXPECT_LT(lstrcmpiW(nullptr, u""), 0);
  EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
  EXPECT_GT(lstrcmpW(u"b", u"a"), 0);
  // The lstrcmp order goes by letter first, so a comes before B although its code unit is larger.
  // Case only decides between otherwise equal texts, with lower case first, as the next two checks
  // show.
  EXPECT_LT(lstrcmpW(u"a", u"B"), 0);  // not by code unit
  EXPECT_LT(lstrcmpW(u"ab", u"Ab"), 0);
  EXPECT_GT(lstrcmpW(u"\u00c4", u"\u00e4"), 0);
  EXPECT_EQ(lstrcmpW(u"Port", u"Port"), 0);
  EXPECT_LT(wcscmp(u"B", u"a"), 0);  // the C runtime's is by code unit
  EXPECT_EQ(lstrcmpiA("Shell32.DLL", "shell32.dll"), 0);
  EXPECT_LT(lstrcmpA("a", "B"), 0);
}

TEST_F(TextTest, CharUpperTakesStringsAndSingleCharacters) {
  char16_t s[] = u"k\u00e4rt \u00ff \u00df 9";
  // The conversion happens in place and returns its argument. The upper case of U+00FF is U+0178,
  // outside Latin-1, while the sharp s has no single upper-case unit and stays as it is.
  EXPECT_EQ(CharUpperW(s), s);
  EXPECT_EQ(std::u16string(s), u"K\u00c4RT \u0178 \u00df 9");
  EXPECT_EQ(std::u16string(CharLowerW(s)), u"k\u00e4rt \u00ff \u00df 9");
  // A pointer whose value fits in 16 bits is taken as one character rather than an address, and
  // the converted character comes back in the same form.
  auto as_ptr = [](char16_t c) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)); };
  EXPECT_EQ(CharUpperW(as_ptr(u'\u00e4')), as_ptr(u'\u00c4'));
  EXPECT_EQ(CharLowerW(as_ptr(u'Q')), as_ptr(u'q'));
  char16_t t[] = u"ab\u00e7";
  _wcsupr(t);
  EXPECT_EQ(std::u16string(t), u"AB\u00c7");
  EXPECT_EQ(towlower(u'\u0178'), u'\u00ff');
}

TEST_F(TextTest, CharNextKeepsSurrogatePairsTogether) {
  // The literal takes five units: a at 0, the surrogate pair at 1 and 2, b at 3 and the terminator
  // at 4. Stepping over the pair therefore goes from 1 to 3, and stepping back from 3 to 1.
  const char16_t s[] = u"a\U0001F600b";
  const char16_t* p = CharNextW(s);
  EXPECT_EQ(p, s + 1);
  p = CharNextW(p);
  EXPECT_EQ(p, s + 3);
  EXPECT_EQ(CharPrevW(s, p), s + 1);
  EXPECT_EQ(CharNextW(s + 4), s + 4);  // on the terminator
}

TEST_F(TextTest, SecureCopiesNeverWritePastTheSize) {
  struct Row {
    // Counted in units and including the terminator, so "abcd" needs 5.
    size_t size;
    const char16_t* src;
    errno_t result;
    std::u16string buffer;  // 6 units; '#' is untouched, '0' a terminator
  };
  const Row rows[] = {
      {6, u"abcd", 0, u"abcd0#"},
      {5, u"abcd", 0, u"abcd0#"},
      {4, u"abcd", ERANGE, u"0#####"},
      {4, nullptr, EINVAL, u"0#####"},
  };
  for (const auto& r : rows) {
    std::array<char16_t, 6> buf;
    buf.fill(u'#');
    EXPECT_EQ(wcscpy_s(buf.data(), r.size, r.src), r.result);
    std::u16string got(buf.data(), buf.size());
    // Terminators become a visible '0', so the whole buffer can be compared with the row,
    // including what lies behind the text. With size 4 only the first unit is cleared and the
    // other five keep their '#'.
    for (auto& c : got)
      if (!c) c = u'0';
    EXPECT_EQ(got, r.buffer) << r.size;
  }
  // Without a destination there is nothing to clear, and the error code is the only answer.
  EXPECT_EQ(wcscpy_s(nullptr, 4, u"x"), EINVAL);
}

TEST_F(TextTest, SecureNcopyAndConcatenate) {
  char16_t buf[5];
  // The array form takes the size 5 from the type. _TRUNCATE keeps what fits, four units and a
  // terminator, and reports the cut by its own code, STRUNCATE, instead of emptying the buffer.
  EXPECT_EQ(wcsncpy_s(buf, u"abcdefg", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(wcsncpy_s(buf, u"abcdefg", 2), 0);
  EXPECT_EQ(std::u16string(buf), u"ab");
  // An explicit count is a demand, not a limit: five units and a terminator need six, so the call
  // fails and leaves an empty string.
  EXPECT_EQ(wcsncpy_s(buf, u"abcdefg", 5), ERANGE);
  EXPECT_EQ(buf[0], u'\0');

  EXPECT_EQ(wcscpy_s(buf, u"ab"), 0);
  EXPECT_EQ(wcscat_s(buf, u"cd"), 0);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  // "abcd" and its terminator already fill all five units. A failed append also discards the text
  // that was there.
  EXPECT_EQ(wcscat_s(buf, u"e"), ERANGE);
  EXPECT_EQ(buf[0], u'\0');
  // No terminator lies within the size, so the place to append cannot be found. That counts as a
  // bad argument rather than as lack of room.
  char16_t unterminated[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(wcscat_s(unterminated, u"a"), EINVAL);
  EXPECT_EQ(unterminated[0], u'\0');
}

TEST_F(TextTest, PlainCopiesFollowTheCRules) {
  char16_t buf[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  wcsncpy(buf, u"ab", 4);  // pads with zeros
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0##", 6));
  wcsncpy(buf, u"abcdef", 3);  // no terminator
  EXPECT_EQ(std::u16string(buf, 3), u"abc");
  EXPECT_EQ(buf[3], u'\0');  // from before
  // This count includes the terminator, so 4 copies three units and ends the text.
  EXPECT_EQ(std::u16string(lstrcpynW(buf, u"abcdef", 4)), u"abc");
  wcscpy(buf, u"ab");
  // Here the count leaves out the terminator, which is added after the two units: 2 + 2 + 1 makes
  // five of the six units.
  wcsncat(buf, u"cdef", 2);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(lstrlenW(buf), 4);
  EXPECT_EQ(wcsnlen(buf, 2), 2u);
}

TEST_F(TextTest, SearchFunctions) {
  const char16_t* path = u"C:\\dir\\file.txt";
  EXPECT_EQ(wcschr(path, u'\\'), path + 2);
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 6);
  // The terminator counts as part of the text for this search, so it is found at index 15, the
  // length of the path.
  EXPECT_EQ(wcschr(path, u'\0'), path + 15);
  EXPECT_EQ(wcsstr(path, u"file"), path + 7);
  EXPECT_EQ(wcsstr(path, u"nope"), nullptr);
  EXPECT_EQ(wcsspn(u"  x", u" "), 2u);
  EXPECT_EQ(wcscspn(u"ab:c", u":"), 2u);
}

TEST_F(TextTest, IntegerParsingSaturatesAtWindowsLongLimits) {
  char16_t* end = nullptr;
  const char16_t* s = u"  -123xyz";
  EXPECT_EQ(wcstol(s, &end, 10), -123);
  // Two blanks, the sign and three digits were consumed, which makes six units.
  EXPECT_EQ(end, s + 6);
  // Base 0 takes the base from the prefix: 0x1F is 16 + 15 = 31, and the leading zero makes 017
  // octal, 8 + 7 = 15.
  EXPECT_EQ(wcstol(u"0x1F", nullptr, 0), 31);
  EXPECT_EQ(wcstol(u"017", nullptr, 0), 15);
  EXPECT_EQ(wcstol(u"ff", nullptr, 16), 255);
  // A successful parse leaves errno alone, so it must be cleared by hand. The lowest value is
  // still in range and must not raise ERANGE, while one past the highest saturates.
  errno = 0;
  EXPECT_EQ(wcstol(u"-2147483648", nullptr, 10), INT32_MIN);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(wcstol(u"2147483648", nullptr, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), UINT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  // The minus sign is applied in unsigned arithmetic, so -1 wraps to the highest value.
  EXPECT_EQ(wcstoul(u"-1", nullptr, 10), UINT32_MAX);
  const char16_t* none = u"abc";
  EXPECT_EQ(wcstol(none, &end, 10), 0);
  // With no digits to read, the end pointer goes back to the very start of the input.
  EXPECT_EQ(end, none);
  EXPECT_EQ(_wtoi(u"42abc"), 42);
  EXPECT_EQ(_wtoi(nullptr), 0);
  EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), UINT64_MAX);
}

TEST_F(TextTest, SplitAndMakePath) {
  char16_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  // The parts keep their separators: the colon stays with the drive, the last backslash with the
  // directory and the dot with the extension. Only the last dot starts an extension, so "name.tar"
  // is the name.
  _wsplitpath(u"C:\\dir\\sub\\name.tar.gz", drive, dir, fname, ext);
  EXPECT_EQ(std::u16string(drive), u"C:");
  EXPECT_EQ(std::u16string(dir), u"\\dir\\sub\\");
  EXPECT_EQ(std::u16string(fname), u"name.tar");
  EXPECT_EQ(std::u16string(ext), u".gz");
  // Null outputs are skipped, and a part that is absent comes back as an empty string.
  _wsplitpath(u"plain", nullptr, nullptr, fname, ext);
  EXPECT_EQ(std::u16string(fname), u"plain");
  EXPECT_EQ(std::u16string(ext), u"");

  char16_t small[4];
  // "long" needs five units and has room for four. The failure empties the other outputs too, so
  // the drive that did fit is cleared.
  EXPECT_EQ(_wsplitpath_s(u"C:\\d\\long.txt", drive, _MAX_DRIVE, dir, _MAX_DIR, small, 4, ext, _MAX_EXT), ERANGE);
  EXPECT_EQ(drive[0], u'\0');
  EXPECT_EQ(small[0], u'\0');
  // A buffer given with size 0 contradicts itself and is refused before anything is split.
  EXPECT_EQ(_wsplitpath_s(u"x", drive, 0, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);

  char16_t path[_MAX_PATH];
  // The missing colon, the backslash after the folder and the dot before the extension are all
  // supplied.
  _wmakepath(path, u"D", u"\\folder", u"file", u"ini");
  EXPECT_EQ(std::u16string(path), u"D:\\folder\\file.ini");
  EXPECT_EQ(_wmakepath_s(small, 4, nullptr, nullptr, u"file", u".ini"), ERANGE);
}

// ---- code pages ----

TEST_F(TextTest, Cp1252RoundTripsEveryByte) {
  std::string all;
  // Starts at 1 to leave out NUL, so byte b stands at index b - 1 in the checks below.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide = zrt::from_cp1252(all);
  ASSERT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide[0x80 - 1], u'\u20ac');
  EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // unassigned: the C1 control
  EXPECT_EQ(wide[0x8A - 1], u'\u0160');
  EXPECT_EQ(wide[0x9F - 1], u'\u0178');
  EXPECT_EQ(wide[0xA0 - 1], u'\u00a0');
  EXPECT_EQ(wide[0xFF - 1], u'\u00ff');
  EXPECT_EQ(zrt::to_cp1252(wide), all);

  std::array<WCHAR, 256> out{};
  EXPECT_EQ(MultiByteToWideChar(1252, 0, all.data(), static_cast<int>(all.size()), out.data(), 256), 255);
  EXPECT_EQ(std::u16string(out.data(), 255), wide);
}

TEST_F(TextTest, Cp1252UsesTheDefaultCharacterForWhatItCannotHold) {
  char out[8] = {};
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u20ac\u0100x", 3, out, 8, nullptr, &used), 3);
  EXPECT_EQ(std::string(out, 3), "\x80?x");
  EXPECT_TRUE(used);
  // The caller's own replacement takes the place of the default question mark.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u4e00", 1, out, 8, "*", &used), 1);
  EXPECT_EQ(out[0], '*');
  // The flag is still TRUE from the call before, so this also shows that a conversion without
  // replacements resets it.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00e9", 1, out, 8, nullptr, &used), 1);
  EXPECT_EQ(out[0], '\xE9');
  EXPECT_FALSE(used);
}

TEST_F(TextTest, SizeProtocolOfMultiByteToWideChar) {
  const char* text = "a\xC3\xA4\xF0\x9F\x98\x80";  // a, ä, U+1F600
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 5);  // with the terminator
  // The ANSI code page is UTF-8 here, so three bytes are a and the two-byte ä. An explicit length
  // adds no terminator to the count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, nullptr, 0), 2);
  std::array<WCHAR, 8> out;
  out.fill(u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), 5), 5);
  EXPECT_EQ(std::u16string(out.data()), u"a\u00e4\U0001F600");
  // The surrogate pair does not fit in the fourth unit: no half pair is stored.
  out.fill(u'#');
  SetLastError(0);
  // Room for three units leaves one after a and ä, too little for the pair. The call returns 0,
  // though the units before it may already be stored.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[2], u'#');
}

TEST_F(TextTest, Utf8OutputIsNeverCutInsideASequence) {
  const char16_t* text = u"a\u00e4\u20ac";  // 1 + 2 + 3 bytes
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 7);
  // Every room from 1 to 6 is short of the 7 bytes needed. With 5, the first two characters take 3
  // bytes and the euro sign's 3 no longer fit, so 3 stay stored; with 6 the text fits but its
  // terminator does not.
  for (int room = 1; room < 7; ++room) {
    std::array<char, 8> out;
    out.fill('#');
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), room, nullptr, nullptr), 0) << room;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Only whole sequences were stored.
    size_t stored = room >= 6 ? 6 : room >= 3 ? 3 : 1;
    EXPECT_EQ(std::string(out.data(), stored), std::string("a\xC3\xA4\xE2\x82\xAC", stored)) << room;
    EXPECT_EQ(out[stored], '#') << room;
  }
}

TEST_F(TextTest, IllFormedInput) {
  std::array<WCHAR, 8> out{};
  // Each ill-formed part becomes one U+FFFD: a truncated sequence, an overlong
  // form, an encoded surrogate.
  struct Row {
    const char* bytes;
    std::u16string wide;
  };
  // A cut-off sequence that began correctly counts as one part, so E2 82 gives one replacement.
  // When the second byte is not allowed after the first, as A0 after ED, each byte is replaced on
  // its own.
  const Row rows[] = {
      {"\xC3", u"\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\xFFz", u"a\uFFFDz"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // an overlong NUL is no NUL
  };
  for (const auto& r : rows) {
    int n = static_cast<int>(std::strlen(r.bytes));
    int got = MultiByteToWideChar(CP_UTF8, 0, r.bytes, n, out.data(), 8);
    // A failed call gives 0 and is compared as an empty string, so no stale units enter the
    // comparison.
    EXPECT_EQ(std::u16string(out.data(), got > 0 ? got : 0), r.wide) << r.bytes;
    EXPECT_EQ(zrt::to_utf16(r.bytes), r.wide) << "the library's own conversion decodes alike: " << r.bytes;
    SetLastError(0);
    // With this flag the same bytes are refused instead of replaced.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, r.bytes, n, out.data(), 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  char bytes[8];
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The lone surrogate becomes U+FFFD, three bytes in UTF-8: 1 + 3 + 1 = 5.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, bytes, 8, nullptr, nullptr), 5);
  // The literal is split because a b directly behind \xBD would be read as another hex digit.
  EXPECT_EQ(std::string(bytes, 5), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, bytes, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(TextTest, BadConversionArguments) {
  WCHAR out[4];
  struct Row {
    int result;
    DWORD error;  // read right after the call: braced lists run left to right
    DWORD want;
  };
  const Row rows[] = {
      {MultiByteToWideChar(437, 0, "a", 1, out, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {MultiByteToWideChar(CP_UTF8, 0, "a", 0, out, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, out, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {MultiByteToWideChar(CP_UTF8, 0x100, "a", 1, out, 4), GetLastError(), ERROR_INVALID_FLAGS},
      {WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, -1, nullptr, nullptr), GetLastError(),
       ERROR_INVALID_PARAMETER},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].result, 0) << i;
    EXPECT_EQ(rows[i].error, rows[i].want) << i;
  }
  EXPECT_EQ(GetACP(), 65001u);
}

}  // namespace
