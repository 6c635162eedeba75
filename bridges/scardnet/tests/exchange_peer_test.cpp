// The exchanges against a scripted encoder, for the answers no well-behaved
// chip gives: repeated 61xx and 6Cxx, endless GET RESPONSE data, short replies,
// corrupted and unknown T=1 blocks.
#include <filesystem>
#include <fstream>
#include <memory>

#include "apdu.h"
#include "scripted_encoder.h"
#include "t1_block.h"
#include "zrt/testing/temp_root.h"

namespace {

using namespace netscard_testing;
using zrt::emu::testing::t1_block;

// Runs the T=0 and T=1 exchanges over a real socket against an encoder that answers from a script,
// which gets each command and its index. run() starts the encoder, publishes its port under the
// temporary root, opens the connection, classifies the command and passes the filled state to the
// exchange. The tests then check the result, the collected response and the blocks the encoder
// received. The state object lives for the whole test, so a second run must start from a closed
// connection and, for T=1, from a reset sequence.
class ExchangePeerTest : public zrt::testing::TempRootTest {
 protected:
  // The connection goes before the encoder that holds its other end, and the temporary root with
  // the port file goes last.
  void TearDown() override {
    if (connection_) NetSCardCloseConnection(connection_, session_);
    encoder_.reset();
    TempRootTest::TearDown();
  }
  // Returns the first result that is not 0, whether from the open, the classification or the
  // exchange. The encoder has to exist before the port file is written, since the file carries its
  // port; the stream is a temporary, so the file is closed before the open runs.
  LONG run(Script script, const Bytes& command, bool t0) {
    encoder_ = std::make_unique<ScriptedEncoder>(std::move(script));
    std::filesystem::create_directories(root() / "net");
    std::ofstream(root() / "net" / "127.0.0.5.50713.port") << encoder_->port() << "\nscripted\n";
    if (LONG r = NetSCardOpenSocket("127.0.0.5", connection_)) return r;
    // No connect call takes place here, so the card handle is filled in by hand.
    t_->card = 0x4F560001;
    if (LONG r = NetSCardClassify(*t_, command.data(), command.size(), t0)) return r;
    return t0 ? NetSCardExchangeT0(*t_, connection_->socket, session_)
              : NetSCardExchangeT1(*t_, connection_->socket, session_);
  }
  // The count r includes the two status bytes.
  Bytes response() const { return Bytes(t_->response, t_->response + t_->r); }

  std::unique_ptr<NetSCardTransmitState> t_ = std::make_unique<NetSCardTransmitState>();
  std::unique_ptr<ScriptedEncoder> encoder_;
  std::unique_ptr<NetSCardConnection> connection_;
  NetSCardSession session_;
};

const Bytes kRead{0x00, 0xB0, 0x00, 0x00, 0x10};
// Two data bytes and a closing Le. T=0 cannot send both in one command, so the encoder is expected
// to see only the first seven of these eight bytes.
const Bytes kSelect{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x00};

TEST_F(ExchangePeerTest, T0StatusWordsThatRepeatThemselves) {
  // One correction of each kind is followed: 6C 08 repeats the command with 08 as its last byte,
  // 61 10 fetches with 00 C0 00 00 10. The same word again ends the exchange, but 61xx after 6Cxx
  // is still obeyed.
  struct Case {
    const char* what;
    Bytes command;
    std::vector<Bytes> answers;
    LONG result;
    std::vector<Bytes> sent;
  } cases[] = {
      {"6Cxx again", kRead, {{0x6C, 0x08}, {0x6C, 0x08}}, LONG(SCARD_F_COMM_ERROR),
       {kRead, {0x00, 0xB0, 0x00, 0x00, 0x08}}},
      {"61xx again", kSelect, {{0x61, 0x10}, {0x61, 0x10}}, LONG(SCARD_F_COMM_ERROR),
       {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x10}}},
      {"a reply of one byte", kRead, {{0x90}}, LONG(SCARD_F_COMM_ERROR), {kRead}},
      {"6Cxx, then 61xx, then data", kRead, {{0x6C, 0x08}, {0x61, 0x04}, {1, 2, 3, 4, 0x90, 0x00}}, 0,
       {kRead, {0x00, 0xB0, 0x00, 0x00, 0x08}, {0x00, 0xC0, 0x00, 0x00, 0x04}}},
  };
  for (const auto& c : cases) {
    auto answers = c.answers;
    // Beyond its list the script answers 6F 00, so a surplus command shows up in the received list
    // instead of leaving the exchange without a reply.
    EXPECT_EQ(run([answers](const Bytes&, size_t i) { return i < answers.size() ? answers[i] : Bytes{0x6F, 0x00}; },
                  c.command, true),
              c.result)
        << c.what;
    EXPECT_EQ(encoder_->received(), c.sent) << c.what;
    NetSCardCloseConnection(connection_, session_);
    encoder_.reset();
  }
  // This is the response of the last case in the table, so the row with data has to stay last.
  EXPECT_EQ(response(), (Bytes{1, 2, 3, 4, 0x90, 0x00}));
}

TEST_F(ExchangePeerTest, GetResponseDataIsAppendedUpToTheBuffer) {
  Bytes chunk(256, 0xAB);
  chunk.insert(chunk.end(), {0x61, 0x00});
  // Three chunks, then the last 16 bytes.
  auto script = [chunk](const Bytes&, size_t i) -> std::optional<Bytes> {
    if (i == 0) return Bytes{0x61, 0x00};
    if (i <= 3) return chunk;
    Bytes last(16, 0xCD);
    last.insert(last.end(), {0x90, 0x00});
    return last;
  };
  ASSERT_EQ(run(script, kSelect, true), 0);
  // The 61 00 that ends each full chunk is dropped and only the final 90 00 is kept: 768 + 16 + 2
  // = 786 bytes.
  EXPECT_EQ(t_->r, 3 * 256 + 16 + 2u);
  EXPECT_EQ(encoder_->received().back(), (Bytes{0x00, 0xC0, 0x00, 0x00, 0x00}));
  NetSCardCloseConnection(connection_, session_);
  // A card that never stops: the response would pass the buffer.
  EXPECT_EQ(run([chunk](const Bytes&, size_t) { return chunk; }, kSelect, true), LONG(SCARD_F_COMM_ERROR));
  // Each reply brings 256 data bytes, the first one included, so the count is the whole chunks the
  // buffer takes plus the one that no longer fits.
  EXPECT_EQ(encoder_->received().size(), kNetSCardTransmitBuffer / 256 + 1);
}

TEST_F(ExchangePeerTest, T1BadBlocksAreAskedForAgainThreeTimes) {
  const Bytes command{0x00, 0x84, 0x00, 0x00, 0x08};
  Bytes good = t1_block(0x00, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
  Bytes bad = good;
  // Only the check byte at the end is spoiled; the header and data stay right.
  bad.back() ^= 0xFF;
  const Bytes r_block{0x00, 0x80, 0x00, 0x80};
  // Corrupted three times, then good: taken.
  ASSERT_EQ(run([&](const Bytes&, size_t i) { return i < 3 ? bad : good; }, command, false), 0);
  // Three header bytes and the check byte are stripped, which leaves the data with its status
  // word.
  EXPECT_EQ(response(), Bytes(good.begin() + 3, good.end() - 1));
  EXPECT_EQ(encoder_->received(), (std::vector<Bytes>{t1_block(0x00, command), r_block, r_block, r_block}));
  // One block went each way, so both sequence bits have flipped from 0.
  EXPECT_EQ(t_->sequence, kNetSCardOurSequence | kNetSCardCardSequence);
  NetSCardCloseConnection(connection_, session_);
  // Four times: given up.
  t_->sequence = 0;
  EXPECT_EQ(run([&](const Bytes&, size_t) { return bad; }, command, false), LONG(SCARD_F_COMM_ERROR));
  // The command and three requests to repeat; the fourth bad block gets no further request.
  EXPECT_EQ(encoder_->received().size(), 4u);
}

TEST_F(ExchangePeerTest, T1BlocksThatEndTheExchangeOrAskForOursAgain) {
  const Bytes command{0x00, 0x84, 0x00, 0x00, 0x08};
  struct Case {
    const char* what;
    Bytes first;  // the card's first block
    LONG result;
    size_t sent;
  } cases[] = {
      {"S(RESYNCH request)", t1_block(0xC0, {}), LONG(SCARD_F_COMM_ERROR), 1},
      {"S(WTX request) without its byte", t1_block(0xC3, {}), LONG(SCARD_F_COMM_ERROR), 1},
      {"S(IFS request) of 0", t1_block(0xC1, {0x00}), LONG(SCARD_F_COMM_ERROR), 1},
      {"R-block with an error", t1_block(0x81, {}), LONG(SCARD_F_COMM_ERROR), 1},
      {"R-block asking for our block again", t1_block(0x80, {}), 0, 2},
  };
  for (const auto& c : cases) {
    // The scripted answer carries block number 0, so every case has to begin with both sequence
    // bits clear.
    t_->sequence = 0;
    Bytes first = c.first;
    // From the second block on the answer is good, so a failing case can fail only on its first
    // block.
    LONG r = run(
        [first](const Bytes&, size_t i) { return i == 0 ? first : t1_block(0x00, {0x90, 0x00}); }, command, false);
    EXPECT_EQ(r, c.result) << c.what;
    auto sent = encoder_->received();
    EXPECT_EQ(sent.size(), c.sent) << c.what;
    if (sent.size() == 2) {
      // The repeat must be the identical block, with the same sequence bit.
      EXPECT_EQ(sent[1], sent[0]) << c.what;
    }
    NetSCardCloseConnection(connection_, session_);
    encoder_.reset();
  }
}

}  // namespace
