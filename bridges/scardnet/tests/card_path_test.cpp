// The printer's own path to the chip: netctl loads a card and moves it to the
// contact station with the contacts on; the interface then talks to its chip,
// and the card's record after the eject holds what was written.
#include <fstream>
#include <sstream>

#include "netctl.h"
#include "netscard_fixture.h"

namespace {

using namespace netscard_testing;

class CardPathTest : public NetSCardTest {
 protected:
  void SetUp() override {
    NetSCardTest::SetUp();
    zrt::clock::use_real();  // the mechanism answers in real time
    {
      std::lock_guard lock(printer_->mutex);
      printer_->card = {};  // the hopper's cards carry T=0 chips
    }
    const BYTE address[16] = {127, 0, 0, 2};
    ASSERT_EQ(P_Connect(&conn_, 0, &detail_, 0, address, nullptr, 2000), 0);
  }
  void TearDown() override {
    if (conn_) P_Close(conn_, &detail_);
    NetSCardTest::TearDown();
  }
  // The reply to the last request.
  INT32 reply() {
    BYTE buffer[512];
    INT32 type = 0, length = 0;
    UINT32 value = 0;
    return P_CheckReply(conn_, &detail_, &value, &type, buffer, &length, 5000);
  }
  // Until the mechanism is ready again.
  bool ready() {
    for (int i = 0; i < 100; ++i) {
      if (P_TestUnitReady(conn_, &detail_, &seq_) != 0) return false;
      if (reply() == 0) return true;
    }
    return false;
  }
  NETCTL_CONN conn_ = 0;
  INT32 detail_ = 0;
  UINT32 seq_ = 1;
};

TEST_F(CardPathTest, AChipOnAPrintedCardIsWrittenAndTheRecordKeepsIt) {
  open();
  SCARD_READERSTATEA rs{};
  rs.szReader = kReader;
  rs.dwCurrentState = SCARD_STATE_PRESENT;
  ASSERT_EQ(api_.GetStatusChange(context_, 0, &rs, 1), 0);
  EXPECT_EQ(rs.dwEventState, SCARD_STATE_EMPTY | SCARD_STATE_CHANGED);

  ASSERT_EQ(P_LoadCard(conn_, &detail_, &seq_, 1, 0, 0, 1), 0);  // to the contact IC station
  ASSERT_EQ(reply(), 0);
  ASSERT_TRUE(ready());
  ASSERT_EQ(P_ICControl(conn_, &detail_, &seq_, 0, 0), 0);  // contacts on
  ASSERT_EQ(reply(), 0);

  rs.dwCurrentState = SCARD_STATE_EMPTY;
  ASSERT_EQ(api_.GetStatusChange(context_, 10000, &rs, 1), 0);
  EXPECT_EQ(rs.dwEventState, SCARD_STATE_PRESENT | SCARD_STATE_CHANGED);

  ASSERT_EQ(api_.Connect(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_Tx, &card_, &protocol_), 0);
  EXPECT_EQ(protocol_, SCARD_PROTOCOL_T0);
  Bytes r;
  ASSERT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, r), 0);
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(status_word(r), (Bytes{0x90, 0x00}));
  ASSERT_EQ(transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  const Bytes written{'Z', 'R', 'T', ' ', 'c', 'h', 'i', 'p', 0x01, 0x02};
  Bytes update{0x00, 0xD6, 0x00, 0x00, BYTE(written.size())};
  update.insert(update.end(), written.begin(), written.end());
  ASSERT_EQ(transmit(update, r), 0);
  EXPECT_EQ(r, (Bytes{0x90, 0x00}));
  ASSERT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, BYTE(written.size())}, r), 0);
  EXPECT_EQ(Bytes(r.begin(), r.end() - 2), written);
  ASSERT_EQ(api_.Disconnect(card_, SCARD_LEAVE_CARD), 0);
  card_ = 0;

  ASSERT_EQ(P_ICControl(conn_, &detail_, &seq_, 0, 1), 0);  // contacts off
  ASSERT_EQ(reply(), 0);
  ASSERT_EQ(P_MoveCard(conn_, &detail_, &seq_, 4, 0, 0, 1), 0);  // out
  ASSERT_EQ(reply(), 0);
  ASSERT_TRUE(ready());
  std::string record;
  for (const auto& path : printer_->outputs())
    if (path.extension() == ".json") {
      std::ostringstream text;
      text << std::ifstream(path).rdbuf();
      record = text.str();
    }
  ASSERT_FALSE(record.empty());
  EXPECT_NE(record.find("\"0001\": \"5a525420636869700102"), std::string::npos) << record;
  EXPECT_NE(record.find("\"contact on\", \"contact off\""), std::string::npos) << record;
}

}  // namespace
