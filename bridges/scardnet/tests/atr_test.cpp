// The ATR reader over a table of answers to reset.
#include <gtest/gtest.h>

#include <vector>

#include "apdu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each t1 array holds one interface set in the order TA, TB, TC, TD, with 0 for an absent byte.
// When TD1 already names T=1, the second set goes to t1_first and td2 stays 0.
struct AtrCase {
  const char* what;
  Bytes atr;
  uint8_t ta1, td1, td2;
  Bytes t1_first, t1_second;
  Bytes historical;  // all 15
  uint8_t tck;
  uint8_t ifsc;
};

// The reader's field has a fixed 15 bytes and all are compared, so the padding also checks that
// the unused ones are 0.
Bytes hist(std::initializer_list<uint8_t> bytes) {
  Bytes h(bytes);
  h.resize(15, 0);
  return h;
}

// With k = 13 the historical bytes fill positions 18 to 30 and TCK sits at 31. With k = 14 they
// would end at 32, and the table expects neither them nor a TCK.
Bytes long_atr(uint8_t k) {
  // Every interface byte of four sets: 18 bytes before the historical ones.
  Bytes a{0x3B, uint8_t(0xF0 | k), 0x11, 0x22, 0x33, 0xF0, 0x44, 0x55, 0x66, 0xF1,
          0xA1, 0xA2, 0xA3, 0xF1, 0xB1, 0xB2, 0xB3, 0x0E};
  for (uint8_t i = 0; i < k; ++i) a.push_back(uint8_t(0xC0 + i));
  a.push_back(0x99);  // TCK
  return a;
}

TEST(AtrTest, ReadsInterfaceSetsHistoricalBytesAndTck) {
  // In the first row 0x15 announces TA1 and 5 historical bytes. The expected ifsc is the first
  // byte of t1_second, or 32 where that is 0.
  const AtrCase cases[] = {
      {"T=0 only", {0x3B, 0x15, 0x11, 'O', 'V', 'R', 'T', '0'}, 0x11, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0},
       hist({'O', 'V', 'R', 'T', '0'}), 0, 32},
      {"the T=1 chip", {0x3B, 0x85, 0x81, 0x71, 0xFE, 0x45, 0x00, 'O', 'V', 'R', 'T', '1', 0x5A}, 0, 0x81, 0,
       {0, 0, 0, 0x71}, {0xFE, 0x45, 0x00, 0}, hist({'O', 'V', 'R', 'T', '1'}), 0x5A, 254},
      {"T=0 then T=1: the first T=1 set only", {0x3B, 0x90, 0x11, 0x80, 0x31, 0xFE, 0x45, 0x77}, 0x11, 0x80, 0x31,
       {0xFE, 0x45, 0, 0}, {0, 0, 0, 0}, hist({}), 0x77, 32},
      {"two T=1 sets, then a global set skipped",
       {0x3B, 0x81, 0x81, 0xB1, 0x20, 0x13, 0x1F, 0x55, 'X', 0x42}, 0, 0x81, 0, {0, 0, 0, 0xB1}, {0x20, 0x13, 0, 0x1F},
       hist({'X'}), 0x42, 0x20},
      {"13 historical bytes end at 31, TCK at 31", long_atr(13), 0x11, 0xF0, 0xF1, {0xA1, 0xA2, 0xA3, 0xF1},
       {0xB1, 0xB2, 0xB3, 0x0E}, hist({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC}),
       0x99, 0xB1},
      {"14 historical bytes would reach 32: none read", long_atr(14), 0x11, 0xF0, 0xF1, {0xA1, 0xA2, 0xA3, 0xF1},
       {0xB1, 0xB2, 0xB3, 0x0E}, hist({}), 0, 0xB1},
      {"cut short: the rest reads as 0", {0x3B, 0xF2}, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, hist({}), 0, 32},
  };
  for (const auto& c : cases) {
    NetSCardAtrInfo info;
    NetSCardParseAtr(c.atr.data(), c.atr.size(), info);
    EXPECT_EQ(info.ts, c.atr[0]) << c.what;
    EXPECT_EQ(info.ta1, c.ta1) << c.what;
    EXPECT_EQ(info.td1, c.td1) << c.what;
    EXPECT_EQ(info.td2, c.td2) << c.what;
    EXPECT_EQ(Bytes(info.t1_first, info.t1_first + 4), c.t1_first) << c.what;
    EXPECT_EQ(Bytes(info.t1_second, info.t1_second + 4), c.t1_second) << c.what;
    EXPECT_EQ(Bytes(info.historical, info.historical + 15), c.historical) << c.what;
    EXPECT_EQ(info.tck, c.tck) << c.what;
    EXPECT_EQ(NetSCardAtrIfsc(info), c.ifsc) << c.what;
  }
}

TEST(AtrTest, FifteenHistoricalBytesThenTckAndNoAtrReadsAsZero) {
  Bytes atr(40, 0);
  atr[0] = 0x3B;
  atr[1] = 0x0F;  // 15 historical bytes from position 2
  // Each filler byte equals its position, so a value read shows where it came from: the 15th
  // historical byte is 16 and TCK is 17.
  for (size_t i = 2; i < atr.size(); ++i) atr[i] = uint8_t(i);
  NetSCardAtrInfo info;
  NetSCardParseAtr(atr.data(), atr.size(), info);
  EXPECT_EQ(info.historical[14], 16);
  EXPECT_EQ(info.tck, 17);
  // info still holds the earlier answer, so a ts of 0 shows that the call clears it.
  NetSCardParseAtr(nullptr, 0, info);
  EXPECT_EQ(info.ts, 0);
}

}  // namespace
