/*
 * Checks the ini parser without touching a disk: number reading, byte-exact round trips and the
 * handling of keys that stand before the first section. Each test parses text held in memory and
 * inspects the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "zrt/ini.h"

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Ini, ParseIntReadsLikeWindows) {
  struct Case {
    std::u16string_view text;
    int32_t want;
  };
  // Reading stops at the first character that is no digit of the base: 0x1G gives 1, and "- 5"
  // gives 0 because a blank follows the sign. 4294967295 keeps its 32 bits and so becomes -1.
  const Case cases[] = {
      {u"12", 12},     {u"  12", 12},     {u"-7", -7},        {u"+7", 7},          {u"12abc", 12},
      {u"abc", 0},     {u"0x1f", 31},     {u"0XFF", 255},     {u"-0x10", -16},     {u"0x", 0},
      {u"0x1G", 1},    {u"4294967295", -1}, {u"- 5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(zrt::ini::parse_int(c.text), c.want) << std::string(c.text.begin(), c.text.end());
}

TEST(Ini, UntouchedFileSerialisesToTheSameBytes) {
  for (std::string_view text : {"[a]\r\nk=v\r\n;c\r\n\r\n", "[a]\nk=v", "\xEF\xBB\xBF[a]\n", "", "x\ny\n"}) {
    auto f = zrt::ini::File::parse(bytes(text));
    auto out = f.serialize();
    std::string back(out.begin(), out.end());
    // A missing final line end is added; everything else stays. (Mixed line ends
    // become the first one's kind.)
    std::string want(text);
    // The input "[a]\nk=v" has LF ends, so crlf() is false and the expected text gains one "\n";
    // empty input stays empty.
    if (!want.empty() && !want.ends_with("\n")) want += f.crlf() ? "\r\n" : "\n";
    EXPECT_EQ(back, want);
  }
}

TEST(Ini, KeysBeforeAnySectionAreNotInOne) {
  auto f = zrt::ini::File::parse(bytes("k=top\n[s]\nk=in\n"));
  EXPECT_EQ(f.value(u"s", u"k"), std::u16string(u"in"));
  EXPECT_EQ(f.sections(), std::vector<std::u16string>{u"s"});
}

}  // namespace
