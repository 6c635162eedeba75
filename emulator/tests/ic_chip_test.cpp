// The chip model against fixed command and block bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "t1_block.h"
#include "zrt/emulator/ic_chip.h"

namespace zrt::emu {
namespace {

using Bytes = std::vector<uint8_t>;

// The last two bytes of an answer are its status word; a shorter answer comes back whole, so a
// comparison shows what it was.
Bytes sw(const Bytes& answer) { return answer.size() < 2 ? answer : Bytes(answer.end() - 2, answer.end()); }

Bytes block(uint8_t pcb, const Bytes& inf) { return testing::t1_block(pcb, inf); }

// For commands that must be answered: an empty result must not be dereferenced.
Bytes t0(IcChip& chip, const Bytes& command) { return *chip.transmit(command); }

// The cases share one chip and build on each other, so their order matters. The select leaves 13
// bytes waiting, which 61 0D announces; a wrong length gets 6C 0D and leaves them there; the right
// one fetches them, and the next try finds nothing. The write at 0xFE fills the last two bytes of
// a 256-byte file, which the reads after it depend on.
TEST(IcChipT0, StatusWordsAsTheProtocolHasThem) {
  IcChip chip(ChipKind::t0);
  chip.power_up();
  struct Case {
    const char* what;
    Bytes command, answer;
  } cases[] = {
      {"read without a file", {0x00, 0xB0, 0x00, 0x00, 0x10}, {0x69, 0x86}},
      {"select, answer waits", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x01}, {0x61, 0x0D}},
      {"get response, wrong Le", {0x00, 0xC0, 0x00, 0x00, 0x20}, {0x6C, 0x0D}},
      {"get response", {0x00, 0xC0, 0x00, 0x00, 0x0D},
       {0x62, 0x0B, 0x80, 0x02, 0x01, 0x00, 0x82, 0x01, 0x01, 0x83, 0x02, 0x00, 0x01, 0x90, 0x00}},
      {"nothing left to get", {0x00, 0xC0, 0x00, 0x00, 0x0D}, {0x69, 0x85}},
      {"write", {0x00, 0xD6, 0x00, 0xFE, 0x02, 0xAB, 0xCD}, {0x90, 0x00}},
      {"read 256 of 2", {0x00, 0xB0, 0x00, 0xFE, 0x00}, {0x6C, 0x02}},
      {"read 2", {0x00, 0xB0, 0x00, 0xFE, 0x02}, {0xAB, 0xCD, 0x90, 0x00}},
      {"read past the file", {0x00, 0xB0, 0x01, 0x00, 0x01}, {0x6B, 0x00}},
      {"wrong P3", {0x00, 0xD6, 0x00, 0x00, 0x03, 0x01}, {0x67, 0x00}},
      {"no select-without-answer data", {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x02}, {0x90, 0x00}},
      {"serial is read-only", {0x00, 0xD6, 0x00, 0x00, 0x01, 0x00}, {0x69, 0x82}},
      {"no such file", {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x12, 0x34}, {0x6A, 0x82}},
      {"unknown instruction", {0x00, 0x12, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
      {"class", {0x80, 0xB0, 0x00, 0x00, 0x01}, {0x6E, 0x00}},
      {"too short", {0x00, 0xB0, 0x00}, {0x67, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(t0(chip, c.command), c.answer) << c.what;
  Bytes challenge = t0(chip, {0x00, 0x84, 0x00, 0x00, 0x08});
  // 8 challenge bytes and the status word; the challenge bytes themselves are not compared.
  EXPECT_EQ(challenge.size(), 10u);
  EXPECT_EQ(sw(challenge), (Bytes{0x90, 0x00}));
}

TEST(IcChipT0, EnvelopeDataIsKeptAcrossTheChain) {
  IcChip chip(ChipKind::t0);
  chip.power_up();
  Bytes first{0x00, 0xC2, 0x00, 0x00, 0x00};  // P3 0 and 255 bytes behind it
  first.insert(first.end(), 255, 0x11);
  EXPECT_EQ(t0(chip, first), (Bytes{0x90, 0x00}));
  // P3 is 0x2D, the 45 bytes that follow.
  Bytes second{0x00, 0xC2, 0x00, 0x00, 0x2D};
  second.insert(second.end(), 45, 0x22);
  EXPECT_EQ(t0(chip, second), (Bytes{0x90, 0x00}));
  std::string record = chip.json();
  // In hex 255 bytes of 0x11 are 510 ones and 45 bytes of 0x22 are 90 twos. Finding them side by
  // side shows that the second envelope was appended to the first.
  EXPECT_NE(record.find(std::string(510, '1') + std::string(90, '2')), std::string::npos);
  EXPECT_NE(record.find("\"protocol\": \"T=0\""), std::string::npos);
}

TEST(IcChipT1, AtrAnnouncesTheSecondT1Set) {
  IcChip chip(ChipKind::t1);
  const Bytes& atr = chip.atr();
  // 0x85 announces a further interface byte and 5 historical bytes. The count is 7 bytes up to the
  // 0x00, 5 historical ones and the check byte, 13 in all.
  ASSERT_EQ(atr.size(), 13u);
  EXPECT_EQ(Bytes(atr.begin(), atr.begin() + 7), (Bytes{0x3B, 0x85, 0x81, 0x71, 0xFE, 0x45, 0x00}));
  uint8_t x = 0;
  // Starts at 1 because the check byte covers everything but the first byte; including the check
  // byte itself makes the result 0.
  for (size_t i = 1; i < atr.size(); ++i) x ^= atr[i];
  EXPECT_EQ(x, 0);  // TCK
  EXPECT_EQ(chip.protocol(), 2u);
}

// Each side numbers its own I-blocks with bit 0x40, which flips with each block. The reader sends
// 00, 60, 00, 40, 00 here, where 60 is number 1 with the more-to-come bit 0x20. A number out of
// turn would be refused, so the calls can't be reordered.
TEST(IcChipT1, ChainingBothWaysWithSequenceNumbers) {
  IcChip chip(ChipKind::t1);
  chip.power_up();
  // 00 D6 00 00 Lc=40 data: sent as two I-blocks (M set on the first).
  Bytes update{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01};
  EXPECT_EQ(*chip.transmit(block(0x00, update)), block(0x00, {0x90, 0x00}));
  Bytes write{0x00, 0xD6, 0x00, 0x00, 0x28};
  // Each byte holds its own offset, so the checks below can tell from a value which part of the
  // file was returned.
  for (int i = 0; i < 40; ++i) write.push_back(uint8_t(i));
  EXPECT_EQ(*chip.transmit(block(0x60, Bytes(write.begin(), write.begin() + 20))), block(0x80, {}));  // N(R) 0
  // The remaining 25 of the command's 45 bytes. The reply is the chip's second I-block, hence
  // 0x40; the R-block in between used up no number.
  EXPECT_EQ(*chip.transmit(block(0x00, Bytes(write.begin() + 20, write.end()))), block(0x40, {0x90, 0x00}));
  // READ BINARY of 40 bytes: answered in blocks of IFSD 32, the rest on the R-block.
  Bytes first = *chip.transmit(block(0x40, {0x00, 0xB0, 0x00, 0x00, 0x28}));
  // The 4 bytes are the three-byte prologue and the checksum. The 40 data bytes and the status
  // word make 42, sent as 32 and 10.
  ASSERT_EQ(first.size(), 4u + 32u);
  EXPECT_EQ(first[1], 0x20);  // N(S) 0, M
  // The data begins at index 3, so this is file byte 5.
  EXPECT_EQ(first[3 + 5], 5);
  Bytes again = *chip.transmit(block(0x80, {}));  // N(R) 0: the same block again
  EXPECT_EQ(again, first);
  Bytes rest = *chip.transmit(block(0x90, {}));  // N(R) 1: the next
  // File bytes 32 to 39 and the status word; the status therefore starts at index 3 + 8 = 11.
  ASSERT_EQ(rest.size(), 4u + 10u);
  EXPECT_EQ(rest[1], 0x40);  // N(S) 1, last
  EXPECT_EQ(rest[3], 32);
  EXPECT_EQ(rest[11], 0x90);
  EXPECT_EQ(chip.file(1)[39], 39);
  // A larger IFSD by the reader's S(IFS request).
  EXPECT_EQ(*chip.transmit(block(0xC1, {0xFE})), block(0xE1, {0xFE}));
  Bytes whole = *chip.transmit(block(0x00, {0x00, 0xB0, 0x00, 0x00, 0x28}));
  // With 254 bytes allowed per block, all 42 fit into one, and no more-to-come bit is set.
  EXPECT_EQ(whole.size(), 4u + 42u);
  EXPECT_EQ(whole[1], 0x00);
}

TEST(IcChipT1, BadBlocksGetErrorRBlocks) {
  IcChip chip(ChipKind::t1);
  chip.power_up();
  // This block has number 0 and goes in last, after its damaged copies. It is accepted then, which
  // shows that the refused blocks did not advance the sequence.
  Bytes good = block(0x00, {0x00, 0x84, 0x00, 0x00, 0x08});
  Bytes bad_lrc = good;
  bad_lrc.back() ^= 1;
  // R-block code 1 stands for a checksum error and code 2 for the other errors. Both still ask for
  // number 0.
  EXPECT_EQ(*chip.transmit(bad_lrc), block(0x81, {}));
  Bytes bad_len = good;
  // Claims 9 data bytes where 5 follow.
  bad_len[2] = 9;
  EXPECT_EQ(*chip.transmit(bad_len), block(0x82, {}));
  EXPECT_EQ(*chip.transmit(block(0x40, {0x00, 0x84, 0x00, 0x00, 0x08})), block(0x82, {}));  // N(S) out of turn
  EXPECT_EQ(*chip.transmit(block(0xC5, {})), block(0x82, {}));                              // unknown S-block
  EXPECT_EQ(chip.transmit(good)->size(), 4u + 10u);
  // S(response) without a request of the chip's own.
  EXPECT_EQ(*chip.transmit(block(0xE3, {0x01})), block(0x92, {}));
}

TEST(IcChipT1, TheChipsOwnRequests) {
  IcChip chip(ChipKind::t1);
  chip.power_up();
  Bytes command = block(0x00, {0x00, 0x84, 0x00, 0x00, 0x04});
  // The chip puts its own request in place of the next answer, so the command has to be sent again
  // once the request is settled.
  chip.request_ifs(0x20);
  EXPECT_EQ(*chip.transmit(command), block(0xC1, {0x20}));
  // The reader's response gets no block in return. The command then goes out under the same number
  // 0, as it was not taken the first time.
  EXPECT_FALSE(chip.transmit(block(0xE1, {0x20})).has_value());
  EXPECT_EQ(chip.ifsc(), 0x20);
  EXPECT_EQ(chip.transmit(command)->size(), 4u + 6u);
  // Blocks over the new IFSC are refused.
  EXPECT_EQ(*chip.transmit(block(0x40, Bytes(33, 0))), block(0x92, {}));
}

// A number after the colon picks the occurrence that fails, so skip is one less: ic-silence:3 lets
// 2 pass. Without a number skip is 0.
TEST(IcFaults, NamedAsInTheReadme) {
  struct Case {
    const char* text;
    IcFault kind;
    int skip;
    std::vector<uint16_t> commands;
  } cases[] = {
      {"ic-busy", IcFault::busy_greeting, 0, {0}},
      {"ic-greeting-short:2", IcFault::greeting_short, 1, {0}},
      {"ic-silence:3", IcFault::silence, 2, {3, 4, 5, 6, 0x22}},
      {"ic-split", IcFault::split, 0, {0, 3, 4, 5, 6, 0x22}},
      {"ic-wtx", IcFault::card_wtx, 0, {4}},
      {"ic-error", IcFault::error_reply, 0, {3, 4, 5, 6, 0x22}},
  };
  for (const auto& c : cases) {
    auto f = Fault::parse(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->action, Fault::Action::ic_encoder) << c.text;
    EXPECT_EQ(f->ic, c.kind) << c.text;
    EXPECT_EQ(f->skip, c.skip) << c.text;
    EXPECT_EQ(f->commands, c.commands) << c.text;
  }
  // The value is above the largest int32_t, so both sides are compared as the same negative
  // number.
  EXPECT_EQ(Fault::parse("ic-error")->code, int32_t(0x8010000Cu));
  EXPECT_EQ(Fault::parse("ic-error-0")->code, 0);
  EXPECT_FALSE(Fault::parse("ic-nothing"));
}

class IcCardRecord : public testing::EmulatorTest {};

TEST_F(IcCardRecord, TheChipGoesWithTheCardIntoItsRecord) {
  PrinterConfig c;
  c.name = "chipped";
  c.address = {127, 0, 0, 5};
  c.ic.chip = ChipKind::t1;
  // A second server beside the fixture's, because the fixture's printers are given no chip
  // setting. It is not started: execute() is called directly, and add_tcp() alone sets up the port
  // checked at the end.
  EmulatorServer server;
  Printer& p = server.add_tcp(c);
  EXPECT_EQ(p.execute({cmd_load_card, {1, 0, 0, 0}, {}, 1, 0}).status, 0);
  {
    // The card and phases are touched directly here, so the lock is held for that and given up
    // before the next execute().
    std::lock_guard lock(p.mutex);
    ASSERT_TRUE(p.card.chip);
    EXPECT_EQ(p.card.chip->kind(), ChipKind::t1);
    p.card.chip->power_up();
    p.card.chip->transmit(block(0x00, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}));
    // Number 1, as the select before it was number 0. It writes BE EF at the start of file 0001,
    // and the record must show those bytes with a zero behind them.
    p.card.chip->transmit(block(0x40, {0x00, 0xD6, 0x00, 0x00, 0x02, 0xBE, 0xEF}));
    p.phases.clear();
  }
  EXPECT_EQ(p.execute({cmd_move_card, {4, 0, 0, 0}, {}, 1, 0}).status, 0);
  std::filesystem::path record;
  for (auto& f : p.outputs())
    if (f.extension() == ".json") record = f;
  std::stringstream text;
  text << std::ifstream(record).rdbuf();
  EXPECT_NE(text.str().find("\"chip\": {\"protocol\": \"T=1\", \"files\": {\"0001\": \"beef00"), std::string::npos)
      << text.str();
  EXPECT_NE(server.ic_port(p), 0);
  EXPECT_TRUE(std::filesystem::exists(root() / "net" / "127.0.0.5.50713.port"));
}

}  // namespace
}  // namespace zrt::emu
