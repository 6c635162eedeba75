// The wire layer against the emulated printer's IC encoder, through the Winsock
// stand-in, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "netscard_wire.h"
#include "t1_block.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/testing/temp_root.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zrt::emu::ChipKind;
using zrt::emu::IcFault;
namespace ic_fault = zrt::emu::ic_fault;

constexpr LONG kComm = LONG(SCARD_F_COMM_ERROR);

using zrt::emu::testing::t1_block;

// Calls the wire functions directly, without loading the library. Opening gives a connection, the
// optional key exchange fills the session, and power-up gives the card handle; requests are then
// sent and read on the same socket. The session is kept apart from the connection and passed to
// the calls that carry data blocks.
class WireEmulatorTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    zrt::emu::PrinterConfig c;
    c.name = "net-ic";
    c.address = {127, 0, 0, 2};
    c.ic.chip = ChipKind::t0;
    std::array<uint8_t, 16> key;
    // Bytes 0 to 15, a known key that the key exchange test can compare with.
    for (int i = 0; i < 16; ++i) key[size_t(i)] = uint8_t(i);
    c.ic.session_key = key;
    printer_ = &server_.add_tcp(c);
    server_.start();
    zrt::emu::put_chip_card(*printer_, ChipKind::t0);
    zrt::clock::use_virtual(1000);
  }
  void TearDown() override {
    // A failed open, or a test that closed its connection itself, leaves nothing to do here.
    if (connection_) NetSCardCloseConnection(connection_, session_);
    server_.stop();
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }

  LONG open() { return NetSCardOpenSocket("127.0.0.2", connection_); }
  // Needs a successful open(), as it reads through connection_.
  SOCKET sock() const { return connection_->socket; }

  // Opens, exchanges the key (when asked) and powers the card up.
  void connect_card(bool enciphered = true) {
    ASSERT_EQ(open(), 0);
    // Without the key exchange the session stays plain, and so do the data blocks.
    if (enciphered) {
      ASSERT_EQ(NetSCardGetSessionKey(sock(), session_), 0);
    }
    ASSERT_EQ(NetSCardPowerUp(sock(), SCARD_PROTOCOL_Tx, &card_, &protocol_), 0);
  }

  // Sends one APDU (kind 1) and reads its reply. A failed send returns at once and leaves `answer`
  // alone; a failed read empties it.
  LONG exchange(const Bytes& unit, Bytes& answer) {
    // Just the low byte of the card handle goes into the request.
    if (LONG r = NetSCardSendData(sock(), session_, 1, uint8_t(card_), unit.data(), unit.size())) return r;
    answer.assign(kNetSCardMaxPayload, 0);
    DWORD n = 0;
    LONG r = NetSCardReadDataReply(sock(), session_, answer.data(), answer.size(), &n);
    answer.resize(r == 0 ? n : 0);
    return r;
  }

  // What a follow-up request gets once a fault has passed.
  void expect_next_request_answered() {
    // Leftovers of a faulty reply would otherwise be read as the start of the next one.
    NetSCardDiscardPending(sock());
    EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_STATE_PRESENT));
  }

  std::vector<zrt::emu::LogEntry> entries(const std::string& name) const {
    std::vector<zrt::emu::LogEntry> out;
    for (auto& e : printer_->log())
      if (e.name == name) out.push_back(e);
    return out;
  }

  zrt::emu::EmulatorServer server_;
  zrt::emu::Printer* printer_ = nullptr;
  std::unique_ptr<NetSCardConnection> connection_;
  NetSCardSession session_;
  DWORD card_ = 0, protocol_ = 0;
};

TEST_F(WireEmulatorTest, OpenReadsTheReadyGreeting) {
  ASSERT_EQ(open(), 0);
  EXPECT_NE(connection_->socket, 0u);
  EXPECT_EQ(connection_->session_id[3], 1);  // the printer's first session
  EXPECT_EQ(entries("IcGreeting").size(), 1u);
  EXPECT_EQ(NetSCardOpenSocket("127.0.0.3", connection_), LONG(SCARD_E_NO_SERVICE));  // nothing there
  EXPECT_EQ(NetSCardOpenSocket("", connection_), LONG(SCARD_E_INVALID_PARAMETER));
}

TEST_F(WireEmulatorTest, BadGreetingsFailWithTheirCodes) {
  struct Case {
    IcFault fault;
    LONG code;
  } cases[] = {{IcFault::greeting_short, LONG(SCARD_E_INVALID_VALUE)},
               {IcFault::busy_greeting, LONG(SCARD_E_SYSTEM_CANCELLED)},
               {IcFault::greeting_type, LONG(SCARD_E_INVALID_VALUE)},
               {IcFault::greeting_status, LONG(SCARD_E_INVALID_VALUE)}};
  for (const auto& c : cases) {
    // A fault is spent on one greeting, so each pass meets its own and the open after the loop
    // succeeds.
    printer_->add_fault(ic_fault::make(c.fault));
    EXPECT_EQ(open(), c.code) << int(c.fault);
    // A refused greeting must leave no half-open connection behind.
    EXPECT_EQ(connection_, nullptr);
  }
  EXPECT_EQ(open(), 0);
}

TEST_F(WireEmulatorTest, KeyExchangeTakesThirtySixBytesAndRefusesThirtyFive) {
  ASSERT_EQ(open(), 0);
  printer_->add_fault(ic_fault::make(IcFault::key_short));
  EXPECT_EQ(NetSCardGetSessionKey(sock(), session_), kComm);
  // A short key leaves the session plain, and the exchange can be repeated on the same socket.
  EXPECT_EQ(session_.enciphered, 0);
  ASSERT_EQ(NetSCardGetSessionKey(sock(), session_), 0);
  EXPECT_EQ(session_.enciphered, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(session_.key[i], i);
  // Closing ends the session and clears the key.
  NetSCardCloseConnection(connection_, session_);
  // The session outlives the connection, so closing has to reset it; a later connection would
  // otherwise start with the old key.
  EXPECT_EQ(session_.enciphered, 0);
  EXPECT_EQ(session_.key[15], 0);
}

TEST_F(WireEmulatorTest, EveryInformationKind) {
  connect_card();
  EXPECT_EQ(protocol_, SCARD_PROTOCOL_T0);
  // The upper half of the handle is a fixed mark, the letters O and V; the low byte is what the
  // requests carry.
  EXPECT_EQ(card_ >> 16, 0x4F56u);
  uint8_t data[kNetSCardVendorField];
  DWORD n = 0;
  // Success is a positive result here, not 0, hence the ASSERT_GT on the queries. The reader's
  // name does not depend on a card, so its handle is 0.
  ASSERT_GT(NetSCardQueryInfo(sock(), 5, 0, data, kNetSCardReaderField, &n), 0);
  // The terminating zero is counted: 27 characters give a length of 28.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), std::string("OVR ZK Printer SCARD Reader") + '\0');
  ASSERT_GT(NetSCardQueryInfo(sock(), 4, uint8_t(card_), data, kNetSCardVendorField, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), std::string("OVR") + '\0');
  ASSERT_GT(NetSCardQueryInfo(sock(), 1, uint8_t(card_), data, kNetSCardAtrField, &n), 0);
  // In the second byte, 0x15, the 1 announces one interface byte (0x11) and the 5 counts the
  // historical bytes, "OVRT0". With the leading 0x3B that makes 8.
  EXPECT_EQ(Bytes(data, data + n), (Bytes{0x3B, 0x15, 0x11, 'O', 'V', 'R', 'T', '0'}));
  ASSERT_GT(NetSCardQueryInfo(sock(), 2, uint8_t(card_), data, kNetSCardRecordField, &n), 0);
  EXPECT_EQ(n, 7u);
  ASSERT_GT(NetSCardQueryInfo(sock(), 3, uint8_t(card_), data, kNetSCardCapabilityField, &n), 0);
  ASSERT_EQ(n, 54u);
  // Reads a 32-bit value with the least significant byte first, unlike the big-endian frame
  // fields.
  auto le = [&](size_t at) { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24; };
  EXPECT_EQ(le(8), 3u);
  EXPECT_EQ(le(12), 3580u);
  EXPECT_EQ(le(16), 3580u);
  EXPECT_EQ(le(24), 9600u);
  EXPECT_EQ(le(28), 115200u);
  EXPECT_EQ(le(36), 254u);
  // A field too small for the data: refused, not cut.
  EXPECT_EQ(NetSCardQueryInfo(sock(), 5, 0, data, 10, &n), kComm);
  // Kinds of the card with another handle: the printer's result comes through.
  EXPECT_EQ(NetSCardQueryInfo(sock(), 1, uint8_t(card_ + 1), data, kNetSCardAtrField, &n), LONG(SCARD_E_INVALID_HANDLE));
}

TEST_F(WireEmulatorTest, PresenceWithAndWithoutACard) {
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_STATE_PRESENT));
  {
    std::lock_guard lock(printer_->mutex);
    // Changed under the printer's mutex, since the server uses the same card. The card is still in
    // place, but with its contacts off it counts as absent.
    printer_->card.ic_events.push_back("contact off");
  }
  EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_STATE_EMPTY));
  {
    std::lock_guard lock(printer_->mutex);
    printer_->card = {};
  }
  EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_STATE_EMPTY));
  DWORD card = 0, protocol = 0;
  // With no card, power-up has its own result, so a caller can tell this from a protocol mismatch.
  EXPECT_EQ(NetSCardPowerUp(sock(), SCARD_PROTOCOL_Tx, &card, &protocol), LONG(SCARD_E_NO_SMARTCARD));
}

TEST_F(WireEmulatorTest, PowerUpAndDown) {
  ASSERT_EQ(open(), 0);
  DWORD card = 0, protocol = 0;
  // The chip speaks T=0, so T=1 alone is refused. The same socket then serves a power-up that
  // offers both.
  EXPECT_EQ(NetSCardPowerUp(sock(), SCARD_PROTOCOL_T1, &card, &protocol), LONG(SCARD_E_PROTO_MISMATCH));
  ASSERT_EQ(NetSCardPowerUp(sock(), SCARD_PROTOCOL_Tx, &card, &protocol), 0);
  EXPECT_EQ(protocol, SCARD_PROTOCOL_T0);
  EXPECT_NE(card & 0xFF, 0u);
  EXPECT_EQ(NetSCardPowerDown(sock(), card), 0);
  // The first power-down ended the handle, so using it again is an error and not a silent success.
  EXPECT_EQ(NetSCardPowerDown(sock(), card), LONG(SCARD_E_INVALID_HANDLE));
  auto ups = entries("IcPowerUp");
  // The refused power-up is logged too, so the successful one is at index 1. Its last argument, 3,
  // is both protocols together (1 | 2).
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[1].args, (std::vector<int32_t>{1, 3}));
}

TEST_F(WireEmulatorTest, DataBlocksRoundTripPlainAndEnciphered) {
  // Each pass powers the card down and closes the connection, so the next one can open afresh with
  // the other kind of session.
  for (bool enciphered : {false, true}) {
    connect_card(enciphered);
    EXPECT_EQ(session_.enciphered, enciphered);
    Bytes answer;
    ASSERT_EQ(exchange({0x00, 0x84, 0x00, 0x00, 0x08}, answer), 0);
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[8], 0x90);
    // The chip saw the plain command.
    auto apdus = entries("IcApdu");
    // The same bytes are expected in both passes, so enciphering must be undone before the chip is
    // reached.
    EXPECT_EQ(apdus.back().bytes, (Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));
    // Control data comes back as it went.
    Bytes control{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_EQ(NetSCardSendData(sock(), session_, 2, uint8_t(card_), control.data(), control.size()), 0);
    Bytes out(kNetSCardMaxPayload);
    DWORD n = 0;
    ASSERT_EQ(NetSCardReadDataReply(sock(), session_, out.data(), out.size(), &n), 0);
    out.resize(n);
    EXPECT_EQ(out, control);
    EXPECT_EQ(NetSCardPowerDown(sock(), card_), 0);
    NetSCardCloseConnection(connection_, session_);
  }
  // A payload past what one request carries.
  connect_card(false);
  // Two limits with different results: this size is within the largest payload but too much for
  // one request, while one byte over the largest payload is an internal error.
  Bytes big(kNetSCardMaxPayload - 16);
  EXPECT_EQ(NetSCardSendData(sock(), session_, 1, uint8_t(card_), big.data(), big.size()), LONG(SCARD_E_INSUFFICIENT_BUFFER));
  Bytes too_big(kNetSCardMaxPayload + 1);
  EXPECT_EQ(NetSCardSendData(sock(), session_, 1, uint8_t(card_), too_big.data(), too_big.size()), LONG(SCARD_F_INTERNAL_ERROR));
}

TEST_F(WireEmulatorTest, EveryReplyFaultReachesTheCallerAndTheNextRequestIsAnswered) {
  connect_card();
  // The checksum rows need an APDU, because they damage a data block. The row with checksum 0
  // expects success and is meant for an enciphered session, which connect_card() sets up by
  // default.
  struct Case {
    const char* what;
    zrt::emu::Fault fault;
    bool data_request;  // an APDU (else a presence query)
    LONG code;
  } cases[] = {
      {"error with its result", ic_fault::error_reply(LONG(SCARD_E_NO_SMARTCARD)), false, LONG(SCARD_E_NO_SMARTCARD)},
      {"error with 0", ic_fault::error_reply(0), false, kComm},
      {"wrong type", ic_fault::make(IcFault::wrong_type), false, kComm},
      {"wrong code", ic_fault::make(IcFault::wrong_code), false, kComm},
      {"wrong length", ic_fault::make(IcFault::wrong_length), false, kComm},
      {"wrong p1 echo", ic_fault::make(IcFault::wrong_p1), false, kComm},
      {"header cut short", ic_fault::make(IcFault::cut_header), false, kComm},
      {"body over 512", ic_fault::make(IcFault::long_body), false, LONG(SCARD_E_INSUFFICIENT_BUFFER)},
      {"wrong checksum", ic_fault::make(IcFault::bad_checksum), true, kComm},
      {"checksum 0 enciphered", ic_fault::make(IcFault::zero_checksum), true, 0},
      {"silence", ic_fault::make(IcFault::silence), false, LONG(SCARD_E_TIMEOUT)},
      {"1-byte pieces", ic_fault::split(3), true, 0},
  };
  for (const auto& c : cases) {
    printer_->add_fault(c.fault);
    if (c.data_request) {
      Bytes answer;
      EXPECT_EQ(exchange({0x00, 0x84, 0x00, 0x00, 0x08}, answer), c.code) << c.what;
      if (c.code == 0) {
        // 8 bytes and the status word, so a reply that was accepted is also complete.
        EXPECT_EQ(answer.size(), 10u) << c.what;
      }
    } else {
      EXPECT_EQ(NetSCardQueryPresence(sock()), c.code) << c.what;
    }
    // Run after each row, successful ones included: whatever the fault left behind, the connection
    // must stay usable.
    expect_next_request_answered();
  }
}

TEST_F(WireEmulatorTest, AnEncipheredBlockInAPlainSessionIsRefused) {
  connect_card(false);
  printer_->add_fault(ic_fault::make(IcFault::enciphered_in_plain));
  Bytes answer;
  // The block is refused and not handed on as data, and the connection survives it.
  EXPECT_EQ(exchange({0x00, 0x84, 0x00, 0x00, 0x08}, answer), LONG(SCARD_E_INVALID_PARAMETER));
  expect_next_request_answered();
}

TEST_F(WireEmulatorTest, SilenceTimesOutAfterThirtySecondsOfVirtualTime) {
  ASSERT_EQ(open(), 0);
  // Aimed at the presence query, command 6.
  printer_->add_fault(ic_fault::make(IcFault::silence, 1, 6));
  uint64_t before = zrt::clock::now_ms();
  EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_E_TIMEOUT));
  EXPECT_EQ(zrt::clock::now_ms() - before, 30000u);
  // The request was logged on arrival, before the wait moved the virtual clock on by 30 seconds.
  EXPECT_EQ(entries("IcRequest").back().clock_ms, before);  // the log keeps when it came
}

TEST_F(WireEmulatorTest, AClosedConnectionReadsAsShutdown) {
  ASSERT_EQ(open(), 0);
  printer_->add_fault(ic_fault::make(IcFault::close));
  // A closed connection has a result of its own and is not reported as a time-out.
  EXPECT_EQ(NetSCardQueryPresence(sock()), LONG(SCARD_P_SHUTDOWN));
}

TEST_F(WireEmulatorTest, AHeldBackReplyIsNotTakenForTheNextRequest) {
  connect_card();
  uint8_t data[kNetSCardReaderField];
  DWORD n = 0;
  printer_->add_fault(ic_fault::make(IcFault::hold, 1, 5));
  // The ATR is asked for on purpose: its content and length differ from the reader name requested
  // below, so a mix-up would be seen.
  EXPECT_EQ(NetSCardQueryInfo(sock(), 1, uint8_t(card_), data, sizeof data, &n), LONG(SCARD_E_TIMEOUT));
  // The late reply arrives after the caller gave up; it is dropped before the next request.
  LONG dropped = 0;
  for (int i = 0; i < 100 && dropped == 0; ++i) {
    // A real sleep, because the late reply comes from the server in real time while the virtual
    // clock has already passed the time-out. The loop gives up after 100 × 50 ms, 5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dropped = NetSCardDiscardPending(sock());
  }
  EXPECT_GT(dropped, 0);
  ASSERT_GT(NetSCardQueryInfo(sock(), 5, 0, data, sizeof data, &n), 0);
  // A late ATR taken for this reply would start with 0x3B and be 8 bytes long, not 28.
  EXPECT_EQ(data[0], 'O');
  EXPECT_EQ(n, 28u);
}

TEST_F(WireEmulatorTest, WholeFramesAcrossOneBytePieces) {
  // Set before the connection is opened, so that opening, key exchange and power-up also run with
  // it in place.
  printer_->add_fault(ic_fault::split());
  connect_card();
  uint8_t data[kNetSCardAtrField];
  DWORD n = 0;
  ASSERT_GT(NetSCardQueryInfo(sock(), 1, uint8_t(card_), data, sizeof data, &n), 0);
  EXPECT_EQ(n, 8u);
}

TEST_F(WireEmulatorTest, TheT1ChipAsksForWaitingTimeAndIfs) {
  // Replaces the T=0 card from SetUp before the connection is opened, so power-up finds the T=1
  // chip.
  zrt::emu::put_chip_card(*printer_, ChipKind::t1);
  connect_card();
  EXPECT_EQ(protocol_, SCARD_PROTOCOL_T1);
  // The wire layer is handed finished blocks here, so the test builds the T=1 framing and keeps
  // the sequence numbers itself.
  Bytes challenge = t1_block(0x00, {0x00, 0x84, 0x00, 0x00, 0x08});
  Bytes answer;
  printer_->add_fault(ic_fault::make(IcFault::card_wtx));
  ASSERT_EQ(exchange(challenge, answer), 0);
  // 0xC3 is the chip's request for more waiting time; the response below has the same code with
  // 0x20 added, 0xE3.
  EXPECT_EQ(answer, t1_block(0xC3, {0x01}));
  // The response is taken without an answer; then the block goes again.
  Bytes wtx = t1_block(0xE3, {0x01});
  // Sent without exchange(), which would go on to wait for a data reply.
  ASSERT_EQ(NetSCardSendData(sock(), session_, 1, uint8_t(card_), wtx.data(), wtx.size()), 0);
  ASSERT_EQ(exchange(challenge, answer), 0);
  // Three header bytes and one checksum byte around the 10 bytes of answer. The status word
  // therefore starts at 3 + 8 = 11.
  ASSERT_EQ(answer.size(), 4u + 10u);
  EXPECT_EQ(answer[1], 0x00);  // the card's first I-block
  EXPECT_EQ(answer[2], 10);
  EXPECT_EQ(answer[11], 0x90);

  printer_->add_fault(ic_fault::make(IcFault::card_ifs));
  // N(S) 1, as the first challenge was answered and used 0.
  Bytes second = t1_block(0x40, {0x00, 0x84, 0x00, 0x00, 0x04});
  ASSERT_EQ(exchange(second, answer), 0);
  // 0xC1 asks for blocks of at most 0x20 = 32 bytes. The wire layer passes the request up and does
  // not answer it.
  EXPECT_EQ(answer, t1_block(0xC1, {0x20}));
}

}  // namespace
