/*
 * Checks which strings turn into encoding records and which are left to be drawn as ordinary text.
 * A table feeds ConvertEncodingText strings under different devmode settings and compares the
 * record code, payload length and payload bytes. Separate tests cover the kana track, whose bytes
 * are not plain low bytes and whose limit counts shift codes. The last test goes through
 * ParseEncodingText, where a record waits in the queue until the fake stream has written its job
 * header.
 */
#include "cpdencoding/encoding_text.h"

#include "encoding_fixture.h"

namespace cpd::encoding::testing {
namespace {

constexpr char16_t kDel = u'\x7F';

// Cycles through the digits, so Data(12) gives 012345678901. The result holds no '?' or DEL, so an
// end sentinel occurs only where a case appends one, and a payload taken one character too early
// or too late fails the byte comparison.
std::u16string Data(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'0' + i % 10));
  return s;
}

struct TextCase {
  const char* what;
  std::u16string text;
  BYTE magnetic, ic, inline_syntax;
  int code;         // -1: drawn as text
  size_t length;    // payload bytes: the low bytes of the data from its start
  size_t data_at;   // where the data begins in the text
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class EncodingTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(EncodingTextTable, BecomesItsRecordOrIsDrawn) {
  const TextCase& c = GetParam();
  FakeHost host;
  host.devmode().Encode_magnetic = c.magnetic;
  host.devmode().Encode_IC = c.ic;
  host.devmode().Encode_inline = c.inline_syntax;
  auto record = ConvertEncodingText(c.text, host.devmode());
  // A refused case ends here, so length and data_at are not read in a row whose code is -1.
  if (c.code < 0) {
    EXPECT_FALSE(record) << c.what;
    return;
  }
  ASSERT_TRUE(record) << c.what;
  EXPECT_EQ(record->code, static_cast<DWORD>(c.code)) << c.what;
  // A wrong size must stop the test, because the loop below indexes the payload up to c.length.
  ASSERT_EQ(record->payload.size(), c.length) << c.what;
  for (size_t i = 0; i < c.length; ++i)
    ASSERT_EQ(record->payload[i], static_cast<BYTE>(c.text[c.data_at + i])) << c.what << " byte " << i;
}

// Rows pair a form with a setting that admits or blocks it: ~?1 with magnetic 17 converts under
// syntax 1 but not under 2, while ~1% and ~1= convert with magnetic 0. Length can also choose the
// code: after ~1%, 76 characters give 65, 78 give 70, and 90 give 70 cut to 79. A sentinel form
// must end with its own mark, so DEL data closed by '?' is drawn.
INSTANTIATE_TEST_SUITE_P(
    Forms, EncodingTextTable,
    ::testing::Values(
        TextCase{"~? alone", u"~?", 17, 48, 1, -1, 0, 0},
        TextCase{"~?@ without data", u"~?@", 0, 0, 0, -1, 0, 0},
        TextCase{"~?@ always", u"~?@" + Data(5), 0, 0, 0, 96, 5, 3},
        TextCase{"~?4 contact IC", u"~?4" + Data(300), 0, 48, 0, 32, 300, 3},
        TextCase{"~?4 with contactless only", u"~?4" + Data(3), 0, 32, 0, -1, 0, 0},
        TextCase{"~?5 contactless IC", u"~?5" + Data(3), 0, 33, 0, 33, 3, 3},
        TextCase{"~?5 with contact only", u"~?5" + Data(3), 0, 17, 0, -1, 0, 0},
        TextCase{"~?1 cut to 76", u"~?1" + Data(100), 17, 0, 1, 65, 76, 3},
        TextCase{"~?1 with the sentinel syntax", u"~?1" + Data(100), 17, 0, 2, -1, 0, 0},
        TextCase{"~?1 with magnetic off", u"~?1" + Data(10), 0, 0, 1, -1, 0, 0},
        TextCase{"~?2 cut to 37", u"~?2" + Data(50), 16, 0, 1, 66, 37, 3},
        TextCase{"~?3 cut to 104", u"~?3" + Data(120), 16, 0, 1, 67, 104, 3},
        TextCase{"~?6 cut to 69", u"~?6" + Data(80), 16, 0, 1, 68, 69, 3},
        TextCase{"~?7 cut to 69", u"~?7" + Data(80), 16, 0, 1, 69, 69, 3},
        TextCase{"~?8 cut to 79", u"~?8" + Data(90), 16, 0, 1, 70, 79, 3},
        TextCase{"~?9 cut to 79", u"~?9" + Data(90), 16, 0, 1, 71, 79, 3},
        TextCase{"~?? further magnetic", u"~??" + Data(200), 17, 0, 0, 112, 200, 3},
        TextCase{"~?? with magnetic off", u"~??" + Data(2), 0, 0, 0, -1, 0, 0},
        TextCase{"~?x unknown form", u"~?x" + Data(2), 17, 48, 1, -1, 0, 0},
        TextCase{"~1% up to 76", u"~1%" + Data(76) + u"?", 0, 0, 2, 65, 76, 3},
        TextCase{"~1% from 77 on", u"~1%" + Data(78) + u"?", 0, 0, 2, 70, 78, 3},
        TextCase{"~1% cut to 79", u"~1%" + Data(90) + u"?", 0, 0, 2, 70, 79, 3},
        TextCase{"~1% without end sentinel", u"~1%" + Data(10), 0, 0, 2, -1, 0, 0},
        TextCase{"~1 DEL", u"~1\x7F" + Data(80) + kDel, 0, 0, 2, 68, 69, 3},
        TextCase{"~2; with ?", u"~2;" + Data(10) + u"?", 0, 0, 2, 66, 10, 3},
        TextCase{"~2; without ?", u"~2;" + Data(10), 0, 0, 2, -1, 0, 0},
        TextCase{"~3%", u"~3%" + Data(5) + u"?", 0, 0, 2, 71, 5, 3},
        TextCase{"~3;", u"~3;" + Data(110) + u"?", 0, 0, 2, 67, 104, 3},
        TextCase{"~3 DEL", u"~3\x7F" + Data(4) + kDel, 0, 0, 2, 69, 4, 3},
        TextCase{"~3 DEL ended by ?", u"~3\x7F" + Data(4) + u"?", 0, 0, 2, -1, 0, 0},
        TextCase{"~2% no such row", u"~2%" + Data(4) + u"?", 0, 0, 2, -1, 0, 0},
        TextCase{"sentinel form too short", u"~1%?", 0, 0, 2, -1, 0, 0},
        TextCase{"~1= with magnetic off", u"~1=" + Data(80), 0, 0, 3, 65, 76, 3},
        TextCase{"~2=", u"~2=" + Data(40), 0, 0, 3, 66, 37, 3},
        TextCase{"~3=", u"~3=" + Data(4), 0, 0, 3, 67, 4, 3},
        TextCase{"~4= no such track", u"~4=" + Data(4), 0, 0, 3, -1, 0, 0},
        TextCase{"~1= under the sentinel syntax", u"~1=" + Data(4), 0, 0, 2, -1, 0, 0},
        TextCase{"plain text", u"Hello", 17, 48, 1, -1, 0, 0}));

TEST(EncodingText, PayloadIsTheLowByteOfEachCharacter) {
  FakeHost host;
  // This form needs no devmode setting. U+0141 loses its high byte and becomes 0x41, while U+00FF
  // stays 0xFF.
  auto record = ConvertEncodingText(u"~?@\u0141\u00FFz", host.devmode());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->payload, (std::vector<BYTE>{0x41, 0xFF, 'z'}));
}

TEST(EncodingText, KatakanaTrackTakesShiftCodesAndCountsTheBytes) {
  FakeHost host;
  host.devmode().Encode_magnetic = 16;
  // Five characters become seven bytes; no SI closes the data.
  auto record = ConvertEncodingText(u"~?01\uFF61\uFF76\uFF9F2", host.devmode());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->code, 64u);
  // Each half-width kana becomes its low byte plus 0x40, so U+FF76 gives 0xB6. SO (0x0E) precedes
  // the run of kana, and SI (0x0F) is added only because a digit follows.
  EXPECT_EQ(record->payload, (std::vector<BYTE>{'1', 0x0E, 0xA1, 0xB6, 0xDF, 0x0F, '2'}));
  auto ending = ConvertEncodingText(u"~?0\uFF61", host.devmode());
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->payload, (std::vector<BYTE>{0x0E, 0xA1}));
  host.devmode().Encode_magnetic = 0;
  EXPECT_FALSE(ConvertEncodingText(u"~?01", host.devmode()));
}

TEST(EncodingText, KatakanaTrackStopsAt69BytesWithoutADanglingShift) {
  FakeHost host;
  host.devmode().Encode_magnetic = 17;
  std::u16string alternating = u"~?0";
  for (int i = 0; i < 40; ++i) alternating += u"1\uFF71";
  auto record = ConvertEncodingText(alternating, host.devmode());
  ASSERT_TRUE(record);
  // '1', then (SO kana SI digit) groups: 1 + 4 * 17 = 69 bytes.
  ASSERT_EQ(record->payload.size(), 69u);
  EXPECT_EQ(record->payload.back(), '1');
  // A pair that would end on a shift code is left out whole.
  std::u16string shifted = u"~?0" + Data(68) + u"\uFF71";
  // The digits fill 68 bytes. SO would be byte 69 and the kana byte 70, one past the limit, so
  // neither is written.
  record = ConvertEncodingText(shifted, host.devmode());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->payload.size(), 68u);
  EXPECT_NE(record->payload.back(), 0x0E);
  // At most 69 characters are read, even when they give fewer bytes.
  record = ConvertEncodingText(u"~?0" + Data(100), host.devmode());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->payload.size(), 69u);
}

// The result says whether the text was consumed, not whether its record was written; false means
// the string is still to be drawn.
TEST(EncodingText, ConsumedTextGoesThroughTheQueue) {
  FakeHost host;
  EXPECT_FALSE(ParseEncodingText(u"Name", host.devmode(), host.queue, host.stream));
  EXPECT_TRUE(ParseEncodingText(u"~?@AB", host.devmode(), host.queue, host.stream));
  EXPECT_TRUE(host.stream.bytes.empty()) << "held until the job header";
  host.stream.start_first_page(host.queue);
  host.stream.fail = true;
  EXPECT_TRUE(ParseEncodingText(u"~?@CD", host.devmode(), host.queue, host.stream))
      << "consumed even when the writer fails";
  host.stream.fail = false;
  auto records = host.stream.decode();
  // These are the job header and the AB record. The failed CD write left nothing in the stream.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].code, 96u);
  EXPECT_EQ(records[1].payload, (std::vector<BYTE>{'A', 'B'}));
}

}  // namespace
}  // namespace cpd::encoding::testing
