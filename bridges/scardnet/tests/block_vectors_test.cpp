// The data block, checksum and cipher against fixed byte vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netscard_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces only group the digits. They are taken in pairs, and an odd last digit would be dropped
// without notice.
Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The key bytes 0 to 15 are part of the fixed vectors: another key would change the expected
// ciphertexts below.
NetSCardSession enciphered_session() {
  NetSCardSession s;
  s.enciphered = 1;
  for (int i = 0; i < 16; ++i) s.key[i] = uint8_t(i);
  return s;
}

// The buffer is larger than the largest block, so a refusal here comes from the payload and not
// from the room. A failure gives an empty block.
Bytes build(const NetSCardSession& s, const Bytes& payload, LONG* result = nullptr) {
  Bytes block(kNetSCardMaxBlock + 16);
  size_t n = 0;
  LONG r = NetSCardBuildBlock(s, payload.data(), payload.size(), block.data(), block.size(), &n);
  if (result) *result = r;
  block.resize(r == 0 ? n : 0);
  return block;
}

LONG read(const NetSCardSession& s, const Bytes& block, Bytes& out) {
  // Filled with 0xEE so that bytes the reader claims but did not write show up in the comparison.
  out.assign(kNetSCardMaxPayload, 0xEE);
  size_t n = 0;
  LONG r = NetSCardReadBlock(s, block.data(), block.size(), out.data(), out.size(), &n);
  out.resize(r == 0 ? n : 0);
  return r;
}

TEST(NetSCardBlock, SizesFollowThePayloadLength) {
  // A block is a 16-byte header plus the payload rounded up to 16: 17 bytes become 32, giving a
  // 48-byte block with count 2. Enciphering does not change the size.
  struct Case {
    size_t payload, block, count;
  } cases[] = {{0, 16, 0}, {16, 32, 1}, {17, 48, 2}, {512, 528, 32}};
  for (const auto& c : cases) {
    for (const auto& s : {NetSCardSession{}, enciphered_session()}) {
      Bytes b = build(s, Bytes(c.payload, 0x5A));
      ASSERT_EQ(b.size(), c.block) << c.payload;
      // The length is big-endian in the header: 512 puts 2 in byte 10 and 0 in byte 11.
      EXPECT_EQ(b[11] | b[10] << 8, int(c.payload));
      EXPECT_EQ(b[15], c.count);
      EXPECT_EQ(b[3], s.enciphered);
    }
  }
  LONG r = 0;
  build(NetSCardSession{}, Bytes(513), &r);
  EXPECT_EQ(r, LONG(SCARD_F_INTERNAL_ERROR));
  // One byte short: 16 payload bytes need a 32-byte block.
  uint8_t small[31];
  EXPECT_EQ(NetSCardBuildBlock(NetSCardSession{}, small, 16, small, sizeof small, nullptr), LONG(SCARD_E_INSUFFICIENT_BUFFER));
}

TEST(NetSCardBlock, ChecksumsOfFixedPayloads) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // The low half is the byte sum, 97 + 98 + 99 = 0x126; the high half adds up the running sums, 97
  // + 195 + 294 = 0x24A. The plain block below carries only the low half.
  EXPECT_EQ(NetSCardChecksum(abc, 3), 0x024A0126u);
  EXPECT_EQ(build(NetSCardSession{}, {'a', 'b', 'c'}), hex("00000000 00000126 00000003 00000001 61626300000000000000000000000000"));
  EXPECT_EQ(build(NetSCardSession{}, {}), hex("00000000 00000000 00000000 00000000"));
  // The empty payload is where the two modes differ: an enciphered block stores FFFFFFFF, since
  // the reader takes a stored 0 there as no checksum.
  EXPECT_EQ(build(enciphered_session(), {}), hex("00000001 FFFFFFFF 00000000 00000000"));
  // Runs of 360 bytes are folded in between.
  Bytes ramp(512);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
  // The bytes 0 to 255 twice sum to 65280 = 0xFF00. The running sums add up to 13948160, which
  // leaves 54740 = 0xD5D4 modulo 65535, so a fold modulo 65536 would fail here.
  EXPECT_EQ(NetSCardChecksum(ramp.data(), ramp.size()), 0xD5D4FF00u);
}

TEST(NetSCardBlock, XteaWith72CyclesAndLittleEndianWords) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i);
  // The cipher works in place on 8 bytes, so b is compared after each direction.
  struct Case {
    Bytes plain, cipher;
  } cases[] = {{Bytes(8, 0), hex("ca848236003015a3")}, {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, hex("a63763566a7ef271")}};
  for (const auto& c : cases) {
    Bytes b = c.plain;
    NetSCardEncryptBlock(72, b.data(), key);
    EXPECT_EQ(b, c.cipher);
    NetSCardDecryptBlock(72, b.data(), key);
    EXPECT_EQ(b, c.plain);
  }
}

TEST(NetSCardBlock, GetChallengeInAnEncipheredSession) {
  auto s = enciphered_session();
  Bytes b = build(s, hex("0084000008"));
  // The header stays readable and the checksum is that of the plain payload, here with both
  // halves: 0x0218 and 0x008C. The 5 bytes are padded with zeros to 16, so the second 8 bytes
  // encipher to the all-zero vector of the test above; each 8 bytes stand alone.
  EXPECT_EQ(b, hex("00000001 0218008C 00000005 00000001 df8a75e549d559ea ca848236003015a3"));
  Bytes out;
  ASSERT_EQ(read(s, b, out), 0);
  EXPECT_EQ(out, hex("0084000008"));
}

TEST(NetSCardBlock, ReadingChecksTheFlagAndTheChecksum) {
  auto enc = enciphered_session();
  NetSCardSession plain;
  Bytes out;
  Bytes sealed = build(enc, {'x', 'y', 'z'});
  // A separate code from a damaged block: the bytes are intact, but this session is not
  // enciphered.
  EXPECT_EQ(read(plain, sealed, out), LONG(SCARD_E_INVALID_PARAMETER));
  // A plain block is read in either session.
  Bytes open = build(plain, {'x', 'y', 'z'});
  EXPECT_EQ(read(enc, open, out), 0);
  EXPECT_EQ(out, (Bytes{'x', 'y', 'z'}));
  // Byte 7 is the lowest checksum byte; the sum of x, y and z is 0x16B, so 6B becomes 6A.
  open[7] ^= 1;
  EXPECT_EQ(read(plain, open, out), LONG(SCARD_F_COMM_ERROR));
  // An enciphered checksum of 0 is taken unchecked; a wrong one is refused.
  Bytes unchecked = sealed;
  for (int i = 4; i < 8; ++i) unchecked[i] = 0;
  EXPECT_EQ(read(enc, unchecked, out), 0);
  EXPECT_EQ(out, (Bytes{'x', 'y', 'z'}));
  sealed[7] ^= 1;
  EXPECT_EQ(read(enc, sealed, out), LONG(SCARD_F_COMM_ERROR));
}

TEST(NetSCardBlock, HeadersThatClaimMoreThanArrivedAreRefused) {
  auto enc = enciphered_session();
  for (const auto& s : {NetSCardSession{}, enc}) {
    Bytes good = build(s, Bytes(40, 7));  // count 3, 64 bytes
    Bytes out;
    // Each case spoils one thing in a good block of 16 + 48 bytes. Count 4 claims 80 bytes, and
    // length 49 exceeds the 48 that count 3 covers. The huge count is 0x10000003: times 16 it
    // wraps to 48 in 32 bits and would look right.
    struct Case {
      const char* what;
      Bytes block;
    } cases[] = {
        {"cut payload", Bytes(good.begin(), good.end() - 1)},
        {"count past the bytes", [&] { Bytes b = good; b[15] = 4; return b; }()},
        {"length past the count", [&] { Bytes b = good; b[11] = 49; return b; }()},
        {"length over 512", [&] { Bytes b = good; b[10] = 2; b[11] = 1; return b; }()},
        {"huge count", [&] { Bytes b = good; b[12] = 0x10; return b; }()},
        {"header only", Bytes(good.begin(), good.begin() + 15)},
    };
    for (const auto& c : cases) EXPECT_EQ(read(s, c.block, out), LONG(SCARD_F_COMM_ERROR)) << c.what;
    // The untouched block still reads, so the refusals above come from the edits.
    EXPECT_EQ(read(s, good, out), 0);
    size_t n = 0;
    // One byte less room than the 40 payload bytes is a matter of the caller's buffer, hence the
    // other code.
    EXPECT_EQ(NetSCardReadBlock(s, good.data(), good.size(), out.data(), 39, &n), LONG(SCARD_E_INSUFFICIENT_BUFFER));
  }
}

// Reply frames as the readers take them.
Bytes frame(const std::string& text) { return hex(text); }

TEST(NetSCardReplies, ResultRepliesAndTheReadersOwnChecks) {
  const LONG comm = LONG(SCARD_F_COMM_ERROR);
  uint8_t out8[8];
  DWORD n = 99;
  // The second word counts the 4-byte units after the header: 5 makes 28 bytes. The short frame
  // has a matching count of 4, so it is refused for lacking the last data word, not for a false
  // count.
  struct Case {
    const char* what;
    Bytes f;
    LONG status;
  } cases[] = {
      {"power up", frame("F7000300 00000005 0000000000000000 01000000 4F560001 00000002"), 0},
      {"success only", frame("F7000100 00000002 0000000000000000"), 0},
      {"error with its code", frame("F7000200 00000002 8010000C 00000000"), LONG(SCARD_E_NO_SMARTCARD)},
      {"error with 0", frame("F7000200 00000002 00000000 00000000"), comm},
      {"error with no failure code", frame("F7000200 00000002 00000014 00000000"), comm},
      {"wrong type", frame("F6000300 00000005 0000000000000000 01000000 4F560001 00000002"), comm},
      {"wrong code", frame("F7000400 00000005 0000000000000000 01000000 4F560001 00000002"), comm},
      {"short", frame("F7000300 00000004 0000000000000000 01000000 4F560001"), comm},
      {"p1 echo", frame("F7000300 00000005 0000000000000000 02000000 4F560001 00000002"), comm},
      {"byte 1 set", frame("F7010300 00000005 0000000000000000 01000000 4F560001 00000002"), comm},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NetSCardParseStatusReply(c.f.data(), c.f.size(), 1, out8, &n), c.status) << c.what;
  Bytes up = cases[0].f;
  // Parsed again because the loop shared out8 and n among all cases, and the bare success set n to
  // 0.
  ASSERT_EQ(NetSCardParseStatusReply(up.data(), up.size(), 1, out8, &n), 0);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(Bytes(out8, out8 + 8), hex("4F560001 00000002"));
  // Other readers take a bare success as a communication error.
  uint8_t data[32];
  Bytes ok = cases[1].f;
  EXPECT_EQ(NetSCardParseInfoReply(ok.data(), ok.size(), 5, 1, data, sizeof data, &n), comm);
  EXPECT_EQ(NetSCardParseDataReply(NetSCardSession{}, ok.data(), ok.size(), data, sizeof data, &n), comm);
}

TEST(NetSCardReplies, InformationDataMustLieInTheFrameAndFitItsField) {
  uint8_t field[kNetSCardRecordField];
  DWORD n = 0;
  Bytes seven = frame("F7000500 00000005 0000000000000000 02000701 02030405 060700");
  // 7 data bytes end at 19 + 7 = 26 inside the 28-byte frame. The reader returns the frame size
  // and reports the data length through n.
  EXPECT_EQ(NetSCardParseInfoReply(seven.data(), seven.size(), 5, 2, field, sizeof field, &n), LONG(seven.size()));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(field[6], 7);
  Bytes eight = frame("F7000500 00000005 0000000000000000 02000801 02030405 060708");
  // These 8 bytes lie inside the frame, as 19 + 8 = 27, so it is the field that is too small.
  EXPECT_EQ(NetSCardParseInfoReply(eight.data(), eight.size(), 5, 2, field, sizeof field, &n), LONG(SCARD_F_COMM_ERROR));
  Bytes past = frame("F7000500 00000004 0000000000000000 02000801 020304");
  uint8_t big[64];
  // Here the room is ample, but 27 bytes are claimed and 23 are there.
  EXPECT_EQ(NetSCardParseInfoReply(past.data(), past.size(), 5, 2, big, sizeof big, &n), LONG(SCARD_F_COMM_ERROR));
  // Presence is code 6.
  Bytes present = frame("F7000600 00000003 0000000000000000 01000101");
  // The same frame is refused under code 5 and accepted under 6, so an information reply and a
  // presence reply cannot be mixed up.
  EXPECT_EQ(NetSCardParseInfoReply(present.data(), present.size(), 5, 1, big, sizeof big, &n), LONG(SCARD_F_COMM_ERROR));
  EXPECT_EQ(NetSCardParseInfoReply(present.data(), present.size(), 6, 1, big, sizeof big, &n), 20);
  EXPECT_EQ(big[0], 1);
}

}  // namespace
