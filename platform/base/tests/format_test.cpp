/*
 * Pins the text, return values and buffer contents produced by a printf-style engine and by the
 * Windows-named functions declared beside it. W and N hand their arguments straight to
 * zrt::vformat and compare whole strings, first against fixed tables and then against the C
 * library's snprintf. The later tests call the bounded functions on small buffers, mostly
 * prefilled with '#', so that a missing terminator or a write past the limit shows up. Nothing is
 * carried from one test to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <string>

#include "win/format.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using FormatTest = zrt::testing::TempRootTest;

// The variadic call does not convert arguments to what the format expects, so callers must pass
// exactly the type each conversion reads, which is why the null strings in the table are cast.
std::u16string W(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string s = zrt::vformat(format, args);
  va_end(args);
  return s;
}

std::string N(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = zrt::vformat(format, args);
  va_end(args);
  return s;
}

// Through the Windows entry point itself.
std::u16string Ws(const char16_t* format, ...) {
  std::array<char16_t, 1024> buf{};
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buf.data(), format, args);
  va_end(args);
  // The length comes from the returned count rather than from a search for the terminator, so a
  // wrong count fails the comparison even when the stored text is right.
  return n < 0 ? u"<fail>" : std::u16string(buf.data(), static_cast<size_t>(n));
}

struct Case {
  std::u16string got;
  std::u16string want;
};

TEST_F(FormatTest, WideConversionsOfTheSuite) {
  const LONG minus_seven = -7;
  // Lies above INT_MAX, so reading it as a signed 32-bit value would print -294967296.
  const DWORD big = 4000000000u;
  // Precision counts digits only, so %3.3d turns -5 into the four characters "-005", while the
  // width of %05d includes the sign and gives "-0042". The 0x prefix counts towards the width too:
  // %#010x leaves eight digits. %hd keeps the low 16 bits, so 65537 (0x10001) prints 1. Zero with
  // precision 0 prints nothing. An unknown conversion and a lone % at the end are copied through
  // as they stand.
  const Case cases[] = {
      {W(u"%d", -5), u"-5"},
      {W(u"%ld", minus_seven), u"-7"},
      {W(u"%u", 4294967295u), u"4294967295"},
      {W(u"%lu", big), u"4000000000"},
      {W(u"%i", 12), u"12"},
      {W(u"%x", 0xBEEFu), u"beef"},
      {W(u"%X", 0xBEEFu), u"BEEF"},
      {W(u"%02X ", 5u), u"05 "},
      {W(u"%02X", 0x1ABu), u"1AB"},
      {W(u"%02d%02d%02d", 1, 2, 3), u"010203"},
      {W(u"%03d", 7), u"007"},
      {W(u"%3.3d", 5), u"005"},
      {W(u"%3.3d", -5), u"-005"},
      {W(u"%8.8X", 0xABu), u"000000AB"},
      {W(u"PrtErr:0x%08X", 0xEFFFCFF9u), u"PrtErr:0xEFFFCFF9"},
      {W(u"Error Code( %#010x ), Content ( %s ).", 0xABu, u"x"), u"Error Code( 0x000000ab ), Content ( x )."},
      {W(u"%d.%02d", 8, 1), u"8.01"},
      {W(u"%s%04Xd%06X", u"ID", 0x1Fu, 0xABCu), u"ID001Fd000ABC"},
      {W(u"%s%3.3d%s", u"A", 7, u"B"), u"A007B"},
      {W(u"%s\\%s", u"Software", u"ZRT"), u"Software\\ZRT"},
      {W(u"%ls|%S|%hs", u"wide", "narrow", "h"), u"wide|narrow|h"},
      {W(u"%S", "K\xC3\xA4rt"), u"K\u00e4rt"},
      {W(u"%c%s%c%s", u'\\', u"a", u'/', u"b"), u"\\a/b"},
      {W(u"%C%c", 'n', u'\u00e4'), u"n\u00e4"},
      {W(u"%d: %d%%", 1, 50), u"1: 50%"},
      {W(u"%d: %+d", 3, 4), u"3: +4"},
      {W(u"%+d % d", -4, 4), u"-4  4"},
      {W(u"%d: %3d degree C", 1, 7), u"1:   7 degree C"},
      {W(u"%-5d|%5s|%-5s|", 42, u"ab", u"cd"), u"42   |   ab|cd   |"},
      {W(u"%*d|%-*d|", 4, 7, 3, 8), u"   7|8  |"},
      {W(u"%05d", -42), u"-0042"},
      {W(u"%.0d|%.2s", 0, u"abc"), u"|ab"},
      {W(u"%I64d %lld %llu", INT64_MIN, -1LL, UINT64_MAX),
       u"-9223372036854775808 -1 18446744073709551615"},
      {W(u"%Iu %zu", size_t{5}, size_t{6}), u"5 6"},
      {W(u"%hd %hu", 65537, 65537), u"1 1"},
      {W(u"%o %#o", 8u, 8u), u"10 010"},
      {W(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
      {W(u"%f|%.2f|%g", 1.5, 3.14159, 0.0001), u"1.500000|3.14|0.0001"},
      {W(u"%d: %3.1f mm/s", 2, 12.34), u"2: 12.3 mm/s"},
      {W(u"%d: %4.1f%s", 2, 2.5, u"mm"), u"2:  2.5mm"},
      {W(u"%08.2f|%-8.2f|", -3.14159, 1.0), u"-0003.14|1.00    |"},
      {W(u"%s|%S|%ls", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr),
         static_cast<const char16_t*>(nullptr)),
       u"(null)|(null)|(null)"},
      {W(u"%y|%\u0141|abc%"), u"%y|%\u0141|abc%"},
      {W(u"%.3s", u"ab"), u"ab"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Where the C library and Windows agree (integers without a size, floats), the
// engine must give the C library's text for every combination of flags, width
// and precision; the wide engine the same text in UTF-16.
TEST_F(FormatTest, AgreesWithTheCLibraryOnEveryFlagWidthAndPrecision) {
  // Some entries hold flags that compete: '-' overrides '0', and '+' overrides the space.
  const char* flags[] = {"", "-", "0", "+", " ", "#", "-0", "+0", "#0", "- +"};
  const char* widths[] = {"", "1", "5", "12"};
  const char* precisions[] = {"", ".0", ".3", ".10"};
  // 0 with precision .0 yields no decimal digits, and INT_MIN has no positive counterpart in int,
  // so plain negation cannot produce its digits.
  const int ints[] = {0, 1, -1, 42, INT_MIN, INT_MAX, 0xDEAD};
  const double doubles[] = {0.0, 1.5, -2.25, 1e10, 123.456, -0.000123};
  int compared = 0;
  for (const char* f : flags)
    for (const char* w : widths)
      for (const char* p : precisions) {
        // With flags "-0", width 5, precision .3 and d this becomes "[%-05.3d]", which prints 42
        // as "[042  ]".
        std::string spec = std::string("[%") + f + w + p;
        for (char conv : std::string("diuxXo")) {
          std::string format = spec + conv + "]";
          for (int v : ints) {
            // The longest text here is 1e10 with a sign and ten decimals, 25 characters including
            // the brackets.
            char want[64];
            bool is_signed = conv == 'd' || conv == 'i';
            if (is_signed) std::snprintf(want, sizeof want, format.c_str(), v);
            else std::snprintf(want, sizeof want, format.c_str(), static_cast<unsigned>(v));
            std::string got = is_signed ? N(format.c_str(), v) : N(format.c_str(), static_cast<unsigned>(v));
            // ASSERT ends the test at the first mismatch, since one engine error could otherwise
            // be reported for thousands of combinations.
            ASSERT_EQ(got, want) << format << " " << v;
            ASSERT_EQ(W(zrt::to_utf16(format).c_str(), v), zrt::to_utf16(want)) << format;
            ++compared;
          }
        }
        for (char conv : std::string("feEgG")) {
          std::string format = spec + conv + "]";
          for (double v : doubles) {
            char want[64];
            std::snprintf(want, sizeof want, format.c_str(), v);
            ASSERT_EQ(N(format.c_str(), v), want) << format << " " << v;
            ++compared;
          }
        }
      }
  // Guards against loops that silently run empty: 160 specs times 42 integer and 30 floating-point
  // checks make 11520.
  EXPECT_GT(compared, 10000);
}

// %s follows the width of the format string and %S takes the opposite one, whereas %ls and %hs are
// fixed. Precision counts output bytes here: two 2-byte letters under %.3S leave only the first.
TEST_F(FormatTest, NarrowFunctionsTakeTheOtherWidthForCapitalConversions) {
  EXPECT_EQ(N("%s|%S|%ls|%hs", "n", u"w", u"l", "h"), "n|w|l|h");
  EXPECT_EQ(N("%S", u"K\u00e4rt"), "K\xC3\xA4rt");
  EXPECT_EQ(N("%c%C", 'a', u'\u00e4'), "a\xC3\xA4");
  // A precision never ends the text inside a UTF-8 sequence.
  EXPECT_EQ(N("[%.3S]", u"\u00e4\u00e4"), "[\xC3\xA4]");
  EXPECT_EQ(N("%s", static_cast<const char*>(nullptr)), "(null)");
}

// The precision has to limit the search for the terminator as well as the output; measuring the
// string first would read beyond the array.
TEST_F(FormatTest, PrecisionBoundsTheReadOfAnUnterminatedField) {
  const char16_t field[4] = {u'A', u'B', u'C', u'D'};  // no terminator
  EXPECT_EQ(W(u"%.4s", field), u"ABCD");
  const char narrow[3] = {'x', 'y', 'z'};
  EXPECT_EQ(W(u"%.3S", narrow), u"xyz");
}

TEST_F(FormatTest, WsprintfMatchesTheEngineAndCutsAt1024) {
  EXPECT_EQ(Ws(u"Status\t: 0x%8.8X", 0x1Fu), u"Status\t: 0x0000001F");
  std::u16string long_text(1100, u'x');
  // Six units more than the 1024 limit, so a write just past it lands in the '#' fill instead of
  // outside the array.
  std::array<char16_t, 1030> buf;
  buf.fill(u'#');
  // wsprintfW takes no size and reports a cut as the number of units stored, 1023, not as -1.
  EXPECT_EQ(wsprintfW(buf.data(), u"%s", long_text.c_str()), 1023);
  EXPECT_EQ(buf[1022], u'x');
  EXPECT_EQ(buf[1023], u'\0');
  EXPECT_EQ(buf[1024], u'#');
  char narrow[8];
  EXPECT_EQ(wsprintfA(narrow, "%d-%s", 7, "ab"), 4);
  EXPECT_STREQ(narrow, "7-ab");
}

// Runs `call` on a buffer of 8 '#' and returns the result and the buffer.
template <class F>
std::pair<int, std::u16string> on_buffer(F call) {
  std::array<char16_t, 8> buf;
  buf.fill(u'#');
  int r = call(buf.data());
  // Passing the size keeps everything after a terminator, which a plain C-string constructor would
  // drop.
  return {r, std::u16string(buf.data(), buf.size())};
}

struct Bounded {
  int result;
  std::u16string buffer;  // the 8 units after the call ('#' untouched, '0' a terminator)
  int want_result;
  std::u16string want_buffer;
};

TEST_F(FormatTest, TruncationAtExactBufferBoundaries) {
  // Makes terminators printable. The formatted number 12345 contains no zero digit, so a '0' in
  // the result can only be a terminator.
  auto show = [](std::pair<int, std::u16string> r) {
    for (auto& c : r.second)
      if (c == 0) c = u'0';
    return Bounded{r.first, r.second, 0, {}};
  };
  // The real buffer holds 8 units whatever n says, so n must not exceed 8, and smaller values
  // leave a tail that exposes overruns.
  auto snw = [&](size_t n) { return show(on_buffer([n](char16_t* b) { return _snwprintf(b, n, u"%d", 12345); })); };
  auto sws = [&](size_t n) { return show(on_buffer([n](char16_t* b) { return swprintf_s(b, n, u"%d", 12345); })); };
  auto snws = [&](size_t size, size_t count) {
    return show(on_buffer([=](char16_t* b) { return _snwprintf_s(b, size, count, u"%d", 12345); }));
  };
  auto c99 = [&](size_t n) { return show(on_buffer([n](char16_t* b) { return swprintf(b, n, u"%d", 12345); })); };

  struct Row {
    Bounded got;
    int result;
    std::u16string buffer;
  };
  // The text needs five units plus a terminator. Leftovers are pinned too: swprintf_s with size 5
  // has stored 1234 before it fails, then zeroes the first unit, giving "0234####".
  const Row rows[] = {
      // _snwprintf: terminated when shorter, not terminated at exactly count, -1 when cut.
      {snw(6), 5, u"123450##"},
      {snw(5), 5, u"12345###"},
      {snw(4), -1, u"1234####"},
      // swprintf_s: all or an empty string.
      {sws(6), 5, u"123450##"},
      {sws(5), -1, u"0234####"},
      // _snwprintf_s: _TRUNCATE cuts at size - 1; a count below size cuts at count;
      // a count of size or more that does not fit leaves an empty string.
      {snws(6, _TRUNCATE), 5, u"123450##"},
      {snws(5, _TRUNCATE), -1, u"12340###"},
      {snws(8, 3), -1, u"1230####"},
      {snws(8, 5), 5, u"123450##"},
      {snws(4, 10), -1, u"023#####"},
      // C swprintf: always terminated, -1 when cut.
      {c99(6), 5, u"123450##"},
      {c99(5), -1, u"12340###"},
      {c99(1), -1, u"0#######"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].got.result, rows[i].result) << "row " << i;
    EXPECT_EQ(rows[i].got.buffer, rows[i].buffer) << "row " << i;
  }
}

TEST_F(FormatTest, CountingFormsAndBadArguments) {
  // A null buffer with count 0 only measures; the terminator is not counted, so "abc-42" gives 6.
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s-%d", u"abc", 42), 6);
  EXPECT_EQ(_scwprintf(u"%05d", 1), 5);
  EXPECT_EQ(_snprintf(nullptr, 0, "%d", 123), 3);
  // The fill proves that the terminator found after the null format was written by that call.
  char16_t buf[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(swprintf_s(buf, 4, nullptr), -1);
  EXPECT_EQ(buf[0], u'\0');
  EXPECT_EQ(swprintf_s(nullptr, 4, u"x"), -1);
  // Size 0 leaves no room even for a terminator, so _TRUNCATE fails as well.
  EXPECT_EQ(_snwprintf_s(buf, 0, _TRUNCATE, u"x"), -1);
}

TEST_F(FormatTest, ArrayOverloadsTakeTheArraySize) {
  // The size 6 is deduced from the array type, so five characters fit and a sixth fails. On
  // overflow swprintf_s empties the buffer, while _TRUNCATE and the C form keep the first five.
  char16_t buf[6];
  EXPECT_EQ(swprintf_s(buf, u"%s", u"12345"), 5);
  EXPECT_EQ(swprintf_s(buf, u"%s", u"123456"), -1);
  EXPECT_EQ(buf[0], u'\0');
  EXPECT_EQ(_snwprintf_s(buf, _TRUNCATE, u"%s", u"123456789"), -1);
  EXPECT_EQ(std::u16string(buf), u"12345");
  EXPECT_EQ(swprintf(buf, u"%s", u"1234567"), -1);  // the C form over the array
  EXPECT_EQ(std::u16string(buf), u"12345");
  char narrow[4];
  EXPECT_EQ(sprintf_s(narrow, "%d", 123), 3);
  EXPECT_EQ(sprintf_s(narrow, "%d", 1234), -1);
  EXPECT_STREQ(narrow, "");
}

TEST_F(FormatTest, NarrowSnprintfFollowsTheWideRules) {
  char buf[6];
  std::fill(std::begin(buf), std::end(buf), '#');
  EXPECT_EQ(_snprintf(buf, 5, "%s", "12345"), 5);
  // The explicit length is needed because a text of exactly count characters gets no terminator.
  EXPECT_EQ(std::string(buf, 6), "12345#");
  EXPECT_EQ(_snprintf(buf, 4, "%s", "12345"), -1);
  EXPECT_EQ(_snprintf_s(buf, 6, _TRUNCATE, "%s", "1234567"), -1);
  EXPECT_STREQ(buf, "12345");
}

TEST_F(FormatTest, HugeWidthsAreCountedNotStored) {
  char16_t buf[4];
  // Three padding spaces and the terminator fill the buffer, so the digit is never reached.
  EXPECT_EQ(_snwprintf_s(buf, 4, _TRUNCATE, u"%999999999d", 1), -1);
  EXPECT_EQ(std::u16string(buf), u"   ");
  // A negative * width means left alignment, but INT_MIN cannot be negated in an int; the count
  // comes out capped at 16777216.
  EXPECT_EQ(_scwprintf(u"%*d", INT_MIN, 1), 1 << 24);
}

}  // namespace
