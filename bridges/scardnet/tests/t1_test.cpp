// APDUs to a T=1 chip: I-block chains both ways, the sequence numbers, the
// chip's S-block requests, its error R-block and the retry budget.
#include <algorithm>

#include "netscard_fixture.h"
#include "t1_block.h"

namespace {

using namespace netscard_testing;
using zrt::emu::IcFault;
using zrt::emu::testing::t1_block;
namespace ic_fault = zrt::emu::ic_fault;

// Multiples of 5 plus 1, modulo 256: 256 different values before a repeat, so a block cut at the
// wrong place is noticed.
Bytes numbered(Bytes head, size_t n) {
  for (size_t i = 0; i < n; ++i) head.push_back(uint8_t(i * 5 + 1));
  return head;
}

// ENVELOPE with 293 bytes of data: a 300-byte command the chip answers 90 00.
Bytes envelope300() { return numbered({0x00, 0xC2, 0x00, 0x00, 0x00, 0x01, 0x25}, 293); }

// Asks for 8 bytes, so a good answer is 10 with the status word. Several tests send it last to
// show that both sides are still in step.
const Bytes kChallenge{0x00, 0x84, 0x00, 0x00, 0x08};

// Same flow as the base fixture, but chip_ is changed before the base SetUp, which puts the card
// in. No command is sent here, so each test starts with N(S) 0.
class T1Test : public NetSCardTest {
 protected:
  void SetUp() override {
    chip_ = zrt::emu::ChipKind::t1;
    NetSCardTest::SetUp();
    connect();
    ASSERT_EQ(protocol_, SCARD_PROTOCOL_T1);
    printer_->clear_log();
  }
  // Reads the send sequence kept for the card: 0 after N(S) 0 is due, 0x40 when N(S) 1 is. The
  // 0xEE start value would show if nothing had been written.
  BYTE sequence() {
    BYTE condition = 0xEE;
    EXPECT_EQ(api_.ControlCondition(card_, 0, nullptr, &condition), 0);
    return condition;
  }
};

TEST_F(T1Test, AThreeHundredByteCommandIsChainedWithAlternatingSendSequence) {
  Bytes command = envelope300(), r;
  ASSERT_EQ(transmit(command, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  auto sent = apdus();
  ASSERT_EQ(sent.size(), 2u);
  // 254 bytes fill the first block and 46 are left for the second. In the control byte 0x20 says
  // that more follows and 0x40 is N(S) 1.
  EXPECT_EQ(sent[0], t1_block(0x20, Bytes(command.begin(), command.begin() + 254)));  // N(S) 0, more
  EXPECT_EQ(sent[1], t1_block(0x40, Bytes(command.begin() + 254, command.end())));    // N(S) 1, last
  // The card's answer took our last block: the next command goes with N(S) 0.
  ASSERT_EQ(transmit(kChallenge, r), 0);
  EXPECT_EQ(r.size(), 10u);
  EXPECT_EQ(apdus().back(), t1_block(0x00, kChallenge));
}

TEST_F(T1Test, AChainedAnswerIsFetchedAndTheNextCommandStaysInStep) {
  Bytes data = numbered({}, 40), r;
  ASSERT_EQ(transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, r), 0);
  Bytes update{0x00, 0xD6, 0x00, 0x00, 40};
  update.insert(update.end(), data.begin(), data.end());
  // The select is dropped from the log but has used N(S) 0, so the update is expected with 0x40.
  printer_->clear_log();
  ASSERT_EQ(transmit(update, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  // 42 bytes of answer: two blocks of the card's (it sends 32 at most).
  Bytes read{0x00, 0xB0, 0x00, 0x00, 40};
  Bytes expected = data;
  expected.insert(expected.end(), {0x90, 0x00});
  // Twice: after an answer of two blocks our N(S) and the card's differ.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(transmit(read, r), 0);
    EXPECT_EQ(r, expected);
  }
  ASSERT_EQ(transmit(kChallenge, r), 0);
  EXPECT_EQ(status_word(r), (Bytes{0x90, 0x00}));
  // The card's N(S) was 0 for the select and 1 for the update, so each read is answered with
  // blocks 0 and 1, and the R-block in between asks for 1. Its last byte is the XOR of the first
  // three: 00 ^ 90 ^ 00 = 90.
  const Bytes r_block{0x00, 0x90, 0x00, 0x90};  // the card's N(S) 1 next
  EXPECT_EQ(apdus(), (std::vector<Bytes>{t1_block(0x40, update), t1_block(0x00, read), r_block,
                                         t1_block(0x40, read), r_block, t1_block(0x00, kChallenge)}));
}

TEST_F(T1Test, TheChipsWaitingTimeRequestIsAnsweredAndTheBlockGoesAgain) {
  printer_->add_fault(ic_fault::make(IcFault::card_wtx));
  Bytes r;
  ASSERT_EQ(transmit(kChallenge, r), 0);
  EXPECT_EQ(r.size(), 10u);
  auto sent = apdus();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], t1_block(0x00, kChallenge));
  // 0xE3 is the response to a waiting-time request and returns the card's multiplier, 1. The
  // unanswered command block must then go again unchanged, with the same N(S).
  EXPECT_EQ(sent[1], t1_block(0xE3, {0x01}));
  EXPECT_EQ(sent[2], sent[0]);
}

TEST_F(T1Test, AnIfsRequestShrinksTheBlocks) {
  printer_->add_fault(ic_fault::make(IcFault::card_ifs));
  Bytes command = envelope300(), r;
  ASSERT_EQ(transmit(command, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  auto sent = apdus();
  // The first block, the response to the request, then the command from its start in blocks of 32:
  // nine full ones make 288 bytes and the tenth has 12, so 2 + 10 = 12.
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(sent[1], t1_block(0xE1, {0x20}));
  for (size_t i = 0; i < 10; ++i) {
    size_t at = i * 32, n = std::min<size_t>(32, command.size() - at);
    // Odd blocks carry N(S) 1, and all but the last say that more follows: 0x20, 0x60, 0x20 and so
    // on, ending with 0x40 for block 9.
    uint8_t pcb = uint8_t((i % 2 ? 0x40 : 0x00) | (i < 9 ? 0x20 : 0x00));
    EXPECT_EQ(sent[2 + i], t1_block(pcb, Bytes(command.begin() + long(at), command.begin() + long(at + n)))) << i;
  }
}

TEST_F(T1Test, AnErrorBlockEndsTheExchangeAndClearsTheSequence) {
  BYTE wrong = 0x40;  // the chip expects N(S) 0
  // Code 1 stores the byte as our send sequence, where sequence() uses 0 to read it. The next
  // block therefore goes out with N(S) 1.
  ASSERT_EQ(api_.ControlCondition(card_, 1, nullptr, &wrong), 0);
  Bytes r(3, 0xEE);
  EXPECT_EQ(transmit(kChallenge, r), LONG(SCARD_F_COMM_ERROR));
  // Cleared to 0, which the chip still expects, so the next command succeeds without a reconnect.
  EXPECT_EQ(sequence(), 0);
  ASSERT_EQ(transmit(kChallenge, r), 0);
  EXPECT_EQ(r.size(), 10u);
}

TEST_F(T1Test, ThreeRetriesThenTheTimeOut) {
  zrt::emu::Fault silence = ic_fault::make(IcFault::silence, 1, 4);
  // Four silences cover the first try and its three retries. Each waits 30 seconds, 120 in all,
  // and the fault is then used up for the command below.
  silence.count = 4;
  printer_->add_fault(silence);
  uint64_t start = zrt::clock::now_ms();
  Bytes r;
  EXPECT_EQ(transmit(kChallenge, r), LONG(SCARD_E_TIMEOUT));
  EXPECT_EQ(zrt::clock::now_ms() - start, 4 * 30000u);
  EXPECT_EQ(entries("IcRequest").size(), 4u);  // the block and three R-blocks, none carried out
  ASSERT_EQ(transmit(kChallenge, r), 0);
  EXPECT_EQ(r.size(), 10u);
}

TEST_F(T1Test, ALostAnswerBlockIsAskedForAgain) {
  Bytes r;
  ASSERT_EQ(transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, r), 0);
  printer_->clear_log();
  printer_->add_fault(ic_fault::make(IcFault::silence, 2, 4));  // the R-block for the second part
  uint64_t start = zrt::clock::now_ms();
  // The answer is 40 + 2 = 42 bytes, so the card sends 32 and then 10 after an R-block. That
  // R-block is the second request here and is the one met with silence.
  Bytes read{0x00, 0xB0, 0x00, 0x00, 40};
  ASSERT_EQ(transmit(read, r), 0);
  EXPECT_EQ(zrt::clock::now_ms() - start, 30000u);
  EXPECT_EQ(r.size(), 42u);
  EXPECT_EQ(status_word(r), (Bytes{0x90, 0x00}));
  // The select used the card's N(S) 0, so the first part has N(S) 1 and the R-block asks for 0:
  // control byte 0x80. It is listed once, since the silenced one never reached the chip.
  EXPECT_EQ(apdus(), (std::vector<Bytes>{t1_block(0x40, read), {0x00, 0x80, 0x00, 0x80}}));
}

TEST_F(T1Test, AttributesFromTheSecondT1Set) {
  struct Case {
    DWORD id;
    Bytes value;
  } cases[] = {
      {SCARD_ATTR_CURRENT_IFSC, {254}},
      {SCARD_ATTR_CURRENT_BWT, {4}},
      {SCARD_ATTR_CURRENT_CWT, {5}},
      {SCARD_ATTR_CURRENT_EBC_ENCODING, {0}},
      {SCARD_ATTR_CURRENT_PROTOCOL_TYPE, {2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Larger than the longest value, 4 bytes, so the returned length is the attribute's own and
    // not the buffer's.
    BYTE buffer[8];
    DWORD length = sizeof buffer;
    ASSERT_EQ(api_.GetAttrib(card_, c.id, buffer, &length), 0) << std::hex << c.id;
    EXPECT_EQ(Bytes(buffer, buffer + length), c.value) << std::hex << c.id;
  }
}

}  // namespace
