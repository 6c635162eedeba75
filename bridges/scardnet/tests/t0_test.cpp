// APDUs to a T=0 chip: the TPDUs it gets, the re-sends of 6Cxx and 61xx, the
// ENVELOPE chain, the caller's buffer and the time-outs.
#include "netscard_fixture.h"

namespace {

using namespace netscard_testing;
using zrt::emu::IcFault;
namespace ic_fault = zrt::emu::ic_fault;

// The tests below read and write the file this selects.
const Bytes kSelectData{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01};  // EF 0001, no answer

// Connects, selects the file and then clears the log, so apdus() starts with the test's own first
// command.
class T0Test : public NetSCardTest {
 protected:
  void SetUp() override {
    NetSCardTest::SetUp();
    connect();
    Bytes r;
    ASSERT_EQ(transmit(kSelectData, r), 0);
    ASSERT_EQ(r, (Bytes{0x90, 0x00}));
    printer_->clear_log();
  }
};

// Multiples of 7 modulo 256 give 256 different values before they repeat, so shifted or swapped
// data shows up in a comparison.
Bytes numbered(Bytes head, size_t n) {
  for (size_t i = 0; i < n; ++i) head.push_back(uint8_t(i * 7));
  return head;
}

TEST_F(T0Test, CommandsGoOutPreparedAndStatusWordsAreHandled) {
  // Each row pairs a command with the exact TPDUs expected. In the 6C20 row the read starts at
  // 0xE0 = 224 and asks for 64 bytes, but only 32 remain up to 256, so it is repeated with 0x20.
  // In the 61xx row the trailing Le is not sent; the 13 bytes are fetched with P3 0x0D instead.
  struct Case {
    const char* what;
    Bytes command;
    std::vector<Bytes> sent;  // what the chip got, in order
    size_t data;              // response data bytes before the status word
    Bytes sw;
  } cases[] = {
      {"case 1 gets P3 0", {0x00, 0x70, 0x00, 0x00}, {{0x00, 0x70, 0x00, 0x00, 0x00}}, 0, {0x6D, 0x00}},
      {"P3 0 asks for 256", {0x00, 0xB0, 0x00, 0x00, 0x00}, {{0x00, 0xB0, 0x00, 0x00, 0x00}}, 256, {0x90, 0x00}},
      {"an extended Le of 16 goes short", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x10},
       {{0x00, 0xB0, 0x00, 0x00, 0x10}}, 16, {0x90, 0x00}},
      {"6C20: again with P3 0x20", {0x00, 0xB0, 0x00, 0xE0, 0x40},
       {{0x00, 0xB0, 0x00, 0xE0, 0x40}, {0x00, 0xB0, 0x00, 0xE0, 0x20}}, 32, {0x90, 0x00}},
      {"a full answer gets no GET RESPONSE", {0x00, 0x84, 0x00, 0x00, 0x08}, {{0x00, 0x84, 0x00, 0x00, 0x08}}, 8,
       {0x90, 0x00}},
      {"an error status ends the exchange", {0x00, 0xB0, 0x01, 0x00, 0x10}, {{0x00, 0xB0, 0x01, 0x00, 0x10}}, 0,
       {0x6B, 0x00}},
      {"case 3", numbered({0x00, 0xD6, 0x00, 0x00, 0x04}, 4), {numbered({0x00, 0xD6, 0x00, 0x00, 0x04}, 4)}, 0,
       {0x90, 0x00}},
      // Last: it selects another file.
      {"61xx: GET RESPONSE, never the command again", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00},
       {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x02}, {0x00, 0xC0, 0x00, 0x00, 0x0D}}, 13, {0x90, 0x00}},
  };
  for (const auto& c : cases) {
    // Cleared per row, so that `sent` is compared with this command's traffic alone.
    printer_->clear_log();
    Bytes r;
    ASSERT_EQ(transmit(c.command, r), 0) << c.what;
    EXPECT_EQ(apdus(), c.sent) << c.what;
    EXPECT_EQ(r.size(), c.data + 2) << c.what;
    EXPECT_EQ(status_word(r), c.sw) << c.what;
  }
}

TEST_F(T0Test, ReadBackWhatWasWritten) {
  Bytes data = numbered({}, 40);
  // Offset 0x10 and 40 bytes, the same as in the read below, so the answer must be the data
  // followed by 90 00.
  Bytes update{0x00, 0xD6, 0x00, 0x10, 40};
  update.insert(update.end(), data.begin(), data.end());
  Bytes r;
  ASSERT_EQ(transmit(update, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  ASSERT_EQ(transmit({0x00, 0xB0, 0x00, 0x10, 40}, r), 0);
  data.insert(data.end(), {0x90, 0x00});
  EXPECT_EQ(r, data);
}

TEST_F(T0Test, AThreeHundredByteCommandGoesAsAnEnvelopeChain) {
  // The extended length 01 2C is 300, so the command is 7 + 300 = 307 bytes.
  Bytes command = numbered({0x00, 0xD6, 0x00, 0x00, 0x00, 0x01, 0x2C}, 300);
  Bytes r;
  ASSERT_EQ(transmit(command, r), 0);
  auto sent = apdus();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 260u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 5), (Bytes{0x00, 0xC2, 0x00, 0x00, 0x00}));
  // The frames carry the data that follows the 7-byte header: bytes 7 to 261 (255 of them) in the
  // first, and 262 to 306 (45, or 0x2D) in the second.
  EXPECT_EQ(Bytes(sent[0].begin() + 5, sent[0].end()), Bytes(command.begin() + 7, command.begin() + 262));
  EXPECT_EQ(sent[1].size(), 50u);
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 5), (Bytes{0x00, 0xC2, 0x00, 0x00, 0x2D}));
  EXPECT_EQ(Bytes(sent[1].begin() + 5, sent[1].end()), Bytes(command.begin() + 262, command.end()));
  EXPECT_EQ(r, (Bytes{0x90, 0x00, 0x90, 0x00}));  // both status words
  // The chip kept the whole data.
  std::lock_guard lock(printer_->mutex);
  // Read under the printer's mutex, as the server works on the same card.
  std::string json = printer_->card.chip->json();
  std::string hex;
  for (size_t i = 7; i < command.size(); ++i) {
    static const char* d = "0123456789abcdef";
    hex += d[command[i] >> 4];
    hex += d[command[i] & 15];
  }
  // The quotes on both sides make the whole value match, not just a part of a longer one.
  EXPECT_NE(json.find("\"envelope\": \"" + hex + "\""), std::string::npos);
}

TEST_F(T0Test, AResponseIsCutToTheCallersBuffer) {
  Bytes r;
  // The full answer would be 16 + 2 = 18 bytes. With room for 10 the call still succeeds, and the
  // status word is among what is cut off.
  ASSERT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x10}, r, 10), 0);
  EXPECT_EQ(r.size(), 10u);
  // A failure copies nothing and leaves the length as it was; an unknown card sets it to 0.
  SCARD_IO_REQUEST pci{SCARD_PROTOCOL_T0, 8}, reply{};
  // Filled with 0xEE so that any byte written by the failing call would show.
  Bytes command{0x00, 0xB0, 0x00, 0x00, 0x10}, out(20, 0xEE);
  DWORD n = 20;
  printer_->add_fault(ic_fault::error_reply(LONG(SCARD_E_INVALID_HANDLE), 1, 4));
  EXPECT_EQ(api_.Transmit(card_, &pci, command.data(), 5, &reply, out.data(), &n), LONG(SCARD_E_INVALID_HANDLE));
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(out, Bytes(20, 0xEE));
  EXPECT_EQ(api_.Transmit(card_ + 1, &pci, command.data(), 5, &reply, out.data(), &n), LONG(SCARD_E_INVALID_HANDLE));
  EXPECT_EQ(n, 0u);
  // The unknown card set the length to 0, so the capacity has to be given again.
  n = 20;
  ASSERT_EQ(api_.Transmit(card_, &pci, command.data(), 5, &reply, out.data(), &n), 0);
  EXPECT_EQ(n, 18u);
  // The reply header started as zeros, so these values were written by the call.
  EXPECT_EQ(reply.dwProtocol, SCARD_PROTOCOL_T0);
  EXPECT_EQ(reply.cbPciLength, 8u);
}

TEST_F(T0Test, RefusalsBeforeAnythingIsSent) {
  SCARD_IO_REQUEST t0{SCARD_PROTOCOL_T0, 8}, t1{SCARD_PROTOCOL_T1, 8}, raw{SCARD_PROTOCOL_RAW, 8};
  Bytes command{0x00, 0x84, 0x00, 0x00, 0x08}, out(300);
  DWORD n = 300;
  // The card speaks T=0, so offering T=1 or raw alone leaves nothing in common. Three bytes are
  // less than a command header. In the "fits no case" row the length byte says 1, but three bytes
  // follow, where data alone would be one and data with Le two.
  struct Case {
    const char* what;
    const SCARD_IO_REQUEST* pci;
    Bytes command;
    DWORD capacity;
    LONG result;
  } cases[] = {
      {"no protocol in common", &t1, command, 300, LONG(SCARD_E_NO_SERVICE)},
      {"raw only", &raw, command, 300, LONG(SCARD_E_NO_SERVICE)},
      {"three bytes", &t0, {0x00, 0x84, 0x00}, 300, LONG(SCARD_E_NO_SERVICE)},
      {"fits no case", &t0, {0x00, 0xD6, 0x00, 0x00, 0x01, 0xAA, 0xBB, 0xCC}, 300, LONG(SCARD_E_NO_SERVICE)},
      {"capacity over 65546", &t0, command, 65547, LONG(SCARD_E_INSUFFICIENT_BUFFER)},
  };
  for (const auto& c : cases) {
    // Set for each row because the call may change it. In the last row it claims more than the 300
    // bytes that `out` has, so the refusal must come before any copy.
    n = c.capacity;
    EXPECT_EQ(api_.Transmit(card_, c.pci, c.command.data(), DWORD(c.command.size()), nullptr, out.data(), &n),
              c.result)
        << c.what;
  }
  EXPECT_EQ(api_.Transmit(card_, nullptr, command.data(), 5, nullptr, out.data(), &n),
            LONG(SCARD_E_INVALID_PARAMETER));
  EXPECT_EQ(api_.Transmit(card_, &t0, command.data(), 5, nullptr, out.data(), nullptr),
            LONG(SCARD_E_INVALID_PARAMETER));
  // The log was cleared in SetUp, so an empty list means none of these commands reached the chip.
  EXPECT_TRUE(apdus().empty());
}

TEST_F(T0Test, SilenceTimesOutAndAChainGoesOnAfterIt) {
  uint64_t start = zrt::clock::now_ms();
  printer_->add_fault(ic_fault::make(IcFault::silence, 1, 4));
  Bytes r;
  EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, r), LONG(SCARD_E_TIMEOUT));
  // One full wait of 30 seconds, with no second attempt.
  EXPECT_EQ(zrt::clock::now_ms() - start, 30000u);
  // While frames remain, a time-out moves on to the next one.
  printer_->clear_log();
  printer_->add_fault(ic_fault::make(IcFault::silence, 1, 4));
  start = zrt::clock::now_ms();
  ASSERT_EQ(transmit(numbered({0x00, 0xD6, 0x00, 0x00, 0x00, 0x01, 0x2C}, 300), r), 0);
  EXPECT_EQ(zrt::clock::now_ms() - start, 30000u);
  // One status word, where the undisturbed chain gives two: the silenced first frame adds nothing
  // to the response.
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  ASSERT_EQ(apdus().size(), 1u);  // the silenced frame was never carried out
  EXPECT_EQ(apdus()[0].size(), 50u);
  // The context still works.
  ASSERT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, r), 0);
  EXPECT_EQ(r.size(), 10u);
}

}  // namespace
