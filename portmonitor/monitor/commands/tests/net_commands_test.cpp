/*
 * Runs the network side of the printer link against an emulated printer on the loopback address. A
 * test calls a Link function, then compares its status with the printer's command log or with the
 * bytes it returned. Faults and replaced command handlers make the printer answer busy, drop the
 * connection or send malformed replies. The fixtures build on each other: the base one opens a job
 * and empties the log, and others add scripted go-ahead answers, captured settings or a loaded
 * card. Tests that check pauses switch to the virtual clock first.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "command_repeat.h"
#include "link_fixture.h"
#include "net_commands.h"

namespace pmcommands_test {
namespace {

using namespace zrt::emu;

class NetLinkTest : public LinkTest {
 protected:
  // Leaves an open job and an empty log, so that a test sees only the commands it causes itself.
  void SetUp() override {
    LinkTest::SetUp();
    start_net();
    ASSERT_EQ(LinkOpenJob(link_, u"alice", u"card.doc"), 0);
    printer_->clear_log();
  }
  void TearDown() override {
    // The close needs the printer, so it comes before the base class destroys the server. Its
    // result is ignored because some tests have closed the link already.
    LinkCloseJob(link_);
    LinkTest::TearDown();
  }
  // Loads a card to a station and waits until the printer is ready.
  void load(INT32 position) {
    ASSERT_EQ(LinkLoadCard(link_, position, 0), 0);
    // The printer may still be busy with the load. The polls made here, and the load itself, are
    // then wiped from the log.
    settle();
    printer_->clear_log();
  }
};

TEST(NetResultToStatusTest, EveryResultHasItsCode) {
  struct Case {
    INT32 kind, result, detail;
    UINT32 status;
  } cases[] = {
      {kNetRequest, 0, 0x2D400, 0},
      {kNetRequest, -1, 0x2D300, 2},
      {kNetRequest, -1, 0x2D400, 4},
      {kNetRequest, -1, 0x2D500, 5},
      {kNetRequest, -1, 0x039100, 0xFEFC6F00},           // jam 03/91/00
      {kNetRequest, -1, 0x062900, 0xFEF9D700},           // unit attention
      {kNetRequest, -1, 0x7F02FD00, 0xFEFD0300},         // only the sense bytes count
      {kNetRequest, -2, NETCTL_WSAECONNRESET, 0xFCFFD8BA},  // -(0x03000000 | 10054)
      {kNetRequest, -5, 0, 0xFBFFFFFB},                     // no reply in time
      {kNetRequest, -3, 0, 0xFBFFFFFD},                  // the library's bad argument
      {kNetRequest, 9, 0, 0xFBF00009},                   // no valid reply
      {kNetRequest, 1, 0, 0xFBF00001},
      {kNetConnect, 1, 0, 0xFBEFFFFF},                   // refused while busy
      {kNetConnect, -2, NETCTL_WSAECONNREFUSED, 0xFCFFD8B3},
      {kNetBuildInfoRequest, -1, 0, 0xFBEFFFEF},
      {kNetBuildSettingRequest, -3, 0, 0xFBEFFFEE},
      {kNetSettingReply, 9, 0, 0xFBEFFFDF},
      {kNetPropertyReply, 9, 0, 0xFBEFFFDF},
      {kNetStatusReply, 9, 0, 0xFBEFFFDF},
      {kNetPositionReply, 9, 0, 0xFBEFFFDF},
      {kNetPositionReply, -1, 0x2D400, 4},
      {kNetRequest, INT32(0x80000000), 0, 0xFC000000},
  };
  // The codes are negative INT32 values, compared as UINT32 so that they read as in the table. For
  // the jam, -(0x01000000 | 0x039100) is 0xFEFC6F00; for result -5, -(0x04000000 | 5) is
  // 0xFBFFFFFB. A positive result is added to 0xFBF00000, so 9 gives 0xFBF00009. The last row is
  // the one negative value whose negation does not fit an INT32.
  for (auto& c : cases)
    EXPECT_EQ(UINT32(NetResultToStatus(c.kind, c.result, c.detail)), c.status)
        << "kind " << c.kind << " result " << c.result << " detail " << std::hex << c.detail;
}

// Every card operation is one request of its command with the given
// arguments, and its result is the printer's answer.
TEST_F(NetLinkTest, OperationsSendTheirRequestsAndReturnThePrintersAnswer) {
  // The library reports the printer's busy 1 and 3 as 5.
  expect_operations([](INT32 answer) { return answer == 1 || answer == 3 ? 5 : answer; });
}

TEST_F(NetLinkTest, PrinterAnswersBecomeStatusCodes) {
  struct Case {
    Fault fault;
    INT32 status;
  } cases[] = {
      {Fault::busy(2, 1), 2},
      {Fault::busy(4, 1), 4},
      {Fault::busy(5, 1), 5},
      {Fault::unit_attention(code::attention_reset), kStatusUnitAttentionReset},
      {Fault::unit_attention(code::attention_changed), kStatusUnitAttentionChanged},
      {Fault::sense_on(code::jam, cmd_test_unit_ready), code::jam},
  };
  for (auto& c : cases) {
    printer_->add_fault(c.fault);
    EXPECT_EQ(LinkTestUnitReady(link_), c.status);
    // The log holds the printer's own answer, so this shows that the fault was what the printer
    // sent, apart from how the link converted it.
    EXPECT_EQ(last().status, c.fault.code);
    // Drops what is left of this fault so that it cannot answer in the next case.
    printer_->clear_faults();
  }
  // A sense answer to an item request converts the same way.
  printer_->add_fault(Fault::busy(4, 1));
  BYTE units[kUnitBytes];
  EXPECT_EQ(LinkReadUnits(link_, units), 4);
}

TEST_F(NetLinkTest, LostAndClosedConnectionsAreSystemErrors) {
  printer_->add_fault(Fault::drop_connection(cmd_test_unit_ready));
  // The codes follow the life of the socket: reset while the request is under way, then not
  // connected while the handle still exists, and not a socket once LinkCloseJob has given the
  // handle up. A second close fails in the same way as a request.
  EXPECT_EQ(LinkTestUnitReady(link_), -(0x03000000 | NETCTL_WSAECONNRESET));
  EXPECT_EQ(LinkTestUnitReady(link_), -(0x03000000 | NETCTL_WSAENOTCONN)) << "the dropped connection stays closed";
  EXPECT_EQ(LinkCloseJob(link_), 0);
  EXPECT_EQ(LinkTestUnitReady(link_), -(0x03000000 | NETCTL_WSAENOTSOCK));
  EXPECT_EQ(LinkCloseJob(link_), -(0x03000000 | NETCTL_WSAENOTSOCK));
}

TEST_F(NetLinkTest, LibraryErrorsAreTheirOwnCodes) {
  std::vector<BYTE> plane(10);
  EXPECT_EQ(UINT32(LinkImageOut(link_, 133, plane, 0)), 0xFBFFFFFDu) << "no plane code: the library refuses it";
  // The refusal happens before anything is sent, so the printer has logged nothing.
  EXPECT_EQ(log_size(), 0u);
}

TEST_F(NetLinkTest, ImageOutSendsThePlaneCodeOfItsRecord) {
  struct Case {
    // The link turns a record code into a one-bit plane code, and the printer logs a plane number:
    // record 129 goes out as 1 and is logged as plane 3. Records 132 and 136 both mean code 8 and
    // plane 0.
    BYTE record;
    INT32 plane_code, printer_plane;
  } cases[] = {{129, 1, 3}, {130, 2, 2}, {131, 4, 1}, {132, 8, 0}, {136, 8, 0}, {135, 0x40, 4}, {134, 0x20, 5}};
  std::vector<BYTE> plane(kPlaneSize, 1);
  for (auto& c : cases) {
    EXPECT_EQ(NetPlaneCode(c.record), c.plane_code);
    ASSERT_EQ(LinkImageOut(link_, c.record, plane, 1), 0);
    EXPECT_EQ(last().args, (std::vector<int32_t>{c.printer_plane, 1})) << int(c.record);
    EXPECT_EQ(last().data_size, kPlaneSize);
  }
}

TEST_F(NetLinkTest, BusyImageOutIsRepeatedEvery100Ms) {
  zrt::clock::use_virtual(1000);
  printer_->add_fault(Fault::busy(4, 3));
  std::vector<BYTE> plane(64, 1);
  // Three busy answers and the final success make four calls with three pauses between them, which
  // takes the clock from 1000 to 1300.
  EXPECT_EQ(RepeatWhileBusy([&] { return LinkImageOut(link_, 132, plane, 0); }), 0);
  EXPECT_EQ(names(), (std::vector<std::string>(4, "ImageOut")));
  EXPECT_EQ(zrt::clock::now_ms(), 1300u);
}

TEST_F(NetLinkTest, RefusedConnectionWhileBusy) {
  PrinterLink other{};
  // A second link to the same printer needs only the address; the fixture's own link keeps its
  // open job.
  std::memcpy(other.address, link_.address, 16);
  printer_->add_fault(Fault::refuse_connection());
  EXPECT_EQ(UINT32(LinkOpenJob(other, u"bob", u"doc")), 0xFBEFFFFFu);

  // One fault refuses one connection, so the first probe below fails and the second gets through.
  printer_->add_fault(Fault::refuse_connection());
  INT32 status = 0;
  EXPECT_FALSE(LinkProbe(other, &status));
  EXPECT_EQ(UINT32(status), 0xFBEFFFFFu);
  EXPECT_TRUE(LinkProbe(other, &status));
  EXPECT_EQ(status, 0);

  // A printer announced on a port that nothing listens on.
  PrinterLink nowhere{};
  nowhere.address[0] = 127;
  nowhere.address[3] = 9;
  {
    // The port is left at zero, so the system picks a free one at bind, and getsockname then reads
    // which it was. Since listen is never called, a connection to that port is refused.
    Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000009);
    ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&a), &len);
    std::ofstream(net_port_file({127, 0, 0, 9})) << ntohs(a.sin_port) << "\nnowhere\n";
  }
  EXPECT_EQ(LinkOpenJob(nowhere, u"bob", u"doc"), -(0x03000000 | NETCTL_WSAECONNREFUSED));
}

TEST_F(NetLinkTest, JobIsAnnouncedWithTheDocumentCutTo32Characters) {
  // SetUp has already opened a job on this link, so it is closed before another start.
  LinkCloseJob(link_);
  std::u16string document = u"0123456789abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(LinkOpenJob(link_, u"alice", document), 0);
  // The name has 36 characters; ten digits and the letters a to v make up the 32 that remain.
  EXPECT_EQ(printer_->job_document, "0123456789abcdefghijklmnopqrstuv");
  EXPECT_EQ(printer_->job_user, "alice");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(link_.connection_info)), "ZRT6200");
}

// The go-ahead answers come from the test: 0 not yet, 2 queued, 1 go.
class GoAheadTest : public NetLinkTest {
 protected:
  // Each go-ahead request uses up one value from the front. Once the list is empty the answer is
  // 1, so a later job start is not held up.
  void answer(std::vector<int32_t> values) {
    answers_ = std::move(values);
    override_command(cmd_go_ahead, [this](Printer&, Request&, Reply& r) {
      r.values = {answers_.empty() ? 1 : answers_.front()};
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return 0;
    });
  }
  // The log is cleared between close and open, so it begins with the new job's announcement.
  INT32 reconnect() {
    LinkCloseJob(link_);
    printer_->clear_log();
    return LinkOpenJob(link_, u"alice", u"card");
  }
  std::vector<int32_t> answers_;
};

TEST_F(GoAheadTest, QueuedJobSendsAKeepAliveForEachQueuedAnswer) {
  // Each 2 is followed by a keep-alive and another poll, so three of them give three keep-alives
  // between four go-aheads.
  answer({2, 2, 2, 1});
  // Set before reconnecting, so that the time read at the end is exactly the sum of the pauses in
  // the job start.
  zrt::clock::use_virtual(0);
  ASSERT_EQ(reconnect(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"JobAnnounce", "GoAhead", "KeepAlive", "GoAhead", "KeepAlive",
                                               "GoAhead", "KeepAlive", "GoAhead"}));
  EXPECT_EQ(zrt::clock::now_ms(), 0u) << "a queued answer is polled again at once";
}

TEST_F(GoAheadTest, NotYetIsPolledAgainAfter100Ms) {
  // Each 0 costs one pause of 100 ms and sends no keep-alive, so two of them make 200 ms.
  answer({0, 0, 1});
  zrt::clock::use_virtual(0);
  ASSERT_EQ(reconnect(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"JobAnnounce", "GoAhead", "GoAhead", "GoAhead"}));
  EXPECT_EQ(zrt::clock::now_ms(), 200u);
}

TEST_F(GoAheadTest, AnUnknownAnswerFailsTheStartAndClosesTheConnection) {
  answer({7});
  EXPECT_LT(reconnect(), 0);
  // The not-a-socket code, rather than not-connected, shows that the failed start gave up its
  // handle.
  EXPECT_EQ(LinkTestUnitReady(link_), -(0x03000000 | NETCTL_WSAENOTSOCK));
}

TEST_F(NetLinkTest, UnitPropertiesFillTheirBytes) {
  Units u;
  u.magnetic = 2;
  u.contact_ic = false;
  u.contactless_ic = true;
  u.turn_over = true;
  u.lock = true;
  u.laminator = true;
  printer_->set_units(u);
  BYTE units[kUnitBytes];
  // A filler that no property uses, so a byte the call fails to write shows up in the comparison.
  std::memset(units, 0xEE, sizeof units);
  ASSERT_EQ(LinkReadUnits(link_, units), 0);
  EXPECT_EQ(std::vector<BYTE>(units, units + 8), (std::vector<BYTE>{2, 0, 0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(last().name, "GetItems");
  EXPECT_EQ(last().args, (std::vector<int32_t>{2}));
  EXPECT_EQ(last().data_size, 8u) << "items 50, 51, 54 to 59";
}

// Replies with items, as a test-given handler writes them.
class ItemReplyTest : public NetLinkTest {
 protected:
  // The reply's single output value is its type, which the link compares with the type it asked
  // for. This hides the base version, which takes the whole list of values.
  void reply_with(int32_t type, std::vector<uint8_t> data) { LinkTest::reply_with(cmd_get_items, {type}, data); }
  // Builds the eight property items of four bytes each (id, length 2, data type 1, value 1) and
  // leaves one out. Passing 0 leaves none out, since no item has that id.
  static std::vector<uint8_t> properties_without(uint8_t missing) {
    std::vector<uint8_t> d;
    for (uint8_t id : {50, 51, 54, 55, 56, 57, 58, 59})
      if (id != missing) d.insert(d.end(), {id, 2, 1, 1});
    return d;
  }
};

TEST_F(ItemReplyTest, MissingOrMistypedItemsAreReported) {
  BYTE units[kUnitBytes];
  reply_with(2, properties_without(0));
  EXPECT_EQ(LinkReadUnits(link_, units), 0);
  reply_with(2, properties_without(58));
  EXPECT_EQ(LinkReadUnits(link_, units), kStatusReplyItemMissing);
  reply_with(3, properties_without(0));
  EXPECT_EQ(LinkReadUnits(link_, units), kStatusReplyItemMissing) << "wrong reply type";
  reply_with(2, {});
  EXPECT_EQ(LinkReadUnits(link_, units), kStatusReplyItemMissing) << "empty reply";
  auto cut = properties_without(0);
  // The reply is 32 bytes long and its last item starts at 28, so this is the length byte at 29.
  cut[cut.size() - 3] = 9;  // the last item claims more bytes than the reply holds
  reply_with(2, cut);
  EXPECT_EQ(LinkReadUnits(link_, units), kStatusReplyItemMissing);

  BYTE ribbon = 0;
  // Item 12 alone is not enough: the ribbon comes from item 13, as the next reply shows.
  reply_with(3, {12, 2, 1, 4});
  EXPECT_EQ(LinkReadRibbon(link_, &ribbon), kStatusReplyItemMissing);
  reply_with(3, {12, 2, 1, 4, 13, 2, 1, 6});
  EXPECT_EQ(LinkReadRibbon(link_, &ribbon), 0);
  EXPECT_EQ(ribbon, 6);

  BYTE setting[kEncoderSettingBytes];
  // Length 6 covers the data type and five value bytes, half of the ten that the setting needs.
  reply_with(1, {1, 6, 5, 1, 2, 3, 4, 5});
  EXPECT_EQ(LinkReadEncoderSetting(link_, setting), kStatusReplyItemMissing) << "fewer than 10 bytes";

  reply_with(2, {13, 2, 1, 0});
  EXPECT_EQ(LinkCheckJob(link_, u"", u""), kStatusPrinterNotFound) << "the check wants 12 bytes";

  reply_with(2, std::vector<uint8_t>(600, 50));
  EXPECT_EQ(LinkReadUnits(link_, units), kStatusReplyItemMissing) << "a reply too long for its buffer is no reply";
  // The oversized reply must not disturb the connection: the next request still gets its own
  // answer.
  EXPECT_EQ(LinkTestUnitReady(link_), 0);
}

TEST_F(NetLinkTest, RibbonEncoderSettingAndPrinterCheckReadThePrinter) {
  printer_->set_ribbon(5);
  BYTE ribbon = 0;
  ASSERT_EQ(LinkReadRibbon(link_, &ribbon), 0);
  EXPECT_EQ(ribbon, 5);
  EXPECT_EQ(last().args, (std::vector<int32_t>{3}));

  // Stores ten different bytes, so a shifted or reordered copy would be noticed.
  printer_->settings.set_item(1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, SettingLevel::stored);
  BYTE setting[kEncoderSettingBytes] = {};
  ASSERT_EQ(LinkReadEncoderSetting(link_, setting), 0);
  EXPECT_EQ(std::vector<BYTE>(setting, setting + 10), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(last().args, (std::vector<int32_t>{1, 0})) << "the values in effect";

  EXPECT_EQ(LinkCheckJob(link_, u"alice", u"card"), 0);
  EXPECT_EQ(last().args, (std::vector<int32_t>{2}));
}

TEST_F(NetLinkTest, ReadPositionTellsStationsAndNoCard) {
  // A start value that none of the expected positions uses, so a call that leaves it unwritten is
  // caught.
  INT32 position = 99;
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, kNoCardPosition);
  load(2);
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, 2);
  ASSERT_EQ(LinkMoveCard(link_, 4, 0, 0), 0);
  // The move has to finish before the position is read. Until then the card has not reached the
  // exit.
  settle();
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, kNoCardStatePosition) << "card at the exit";
}

TEST_F(NetLinkTest, UnitAttentionToThePositionReadIsRepeatedAtOnce) {
  zrt::clock::use_virtual(0);
  printer_->add_fault(Fault::unit_attention());
  INT32 position = 0;
  // With true, a unit attention is repeated without a pause, so the second read succeeds while the
  // clock still stands at 0.
  EXPECT_EQ(RepeatTenTries([&] { return LinkReadPosition(link_, &position); }, true), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"ReadPosition", "ReadPosition"}));
  EXPECT_EQ(zrt::clock::now_ms(), 0u);
}

// The setting values the printer received, as bytes.
class SettingsTest : public NetLinkTest {
 protected:
  void SetUp() override {
    NetLinkTest::SetUp();
    // Installed after the base SetUp has started the printer. The handler keeps the raw request
    // bytes and answers success without applying any setting, and the count tells an empty request
    // from none at all.
    override_command(cmd_set_items, [this](Printer&, Request& q, Reply&) {
      sent_ = q.data;
      ++calls_;
      return 0;
    });
  }
  std::vector<uint8_t> sent_;
  int calls_ = 0;
};

TEST_F(SettingsTest, SettingsAreSentInTheWalkOrder) {
  // Record 192 in its own order, with an id the walk does not know (240).
  std::vector<BYTE> record = {95, 2, 1, 7, 240, 2, 1, 1, 40, 3, 2, 0x34, 0x12, 70, 2, 1, 3, 91, 2, 1, 4};
  ASSERT_EQ(LinkSendSettings(link_, record), 0);
  // Item 240 is dropped and the others follow the sender's order, not the record's. Items travel
  // whole, so 40 keeps both of its value bytes, unlike in the USB page.
  EXPECT_EQ(sent_, (std::vector<uint8_t>{70, 2, 1, 3, 91, 2, 1, 4, 40, 3, 2, 0x34, 0x12, 95, 2, 1, 7}));

  ASSERT_EQ(LinkSendSettings(link_, {}), 0);
  EXPECT_TRUE(sent_.empty()) << "an empty setting request";
  EXPECT_EQ(calls_, 2);
}

TEST_F(SettingsTest, ARequestThatCannotBeBuiltIsReported) {
  // 22 items of 32 bytes do not fit the 512-byte request.
  std::vector<BYTE> record;
  // Each id adds 35 bytes: id, length 33, data type and 32 value bytes. Sixteen ids make 560
  // bytes, more than the request can hold.
  for (BYTE id : {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 85, 86, 87, 91, 40}) {
    record.insert(record.end(), {id, 33, 32});
    record.insert(record.end(), 32, 0xAB);
  }
  EXPECT_EQ(LinkSendSettings(link_, record), kStatusRequestBuildFailed);
  // A data type claiming more value bytes than the item holds is never read past.
  const BYTE overlong[] = {70, 2, 1, 3, 93, 2, 5, 1};
  // Item 93 has one value byte after its data type 5. The code differs from the one for a full
  // request, and the valid item 70 is not sent on its own.
  EXPECT_EQ(LinkSendSettings(link_, overlong), kStatusRequestBuildError);
  // Both records fail while the request is being built, so the printer receives nothing.
  EXPECT_EQ(calls_, 0);
}

class MagneticTest : public NetLinkTest {
 protected:
  void SetUp() override {
    NetLinkTest::SetUp();
    // The magnetic commands need a card in place, so every test here starts with one at station 3.
    load(3);
  }
  // Track items are kind, length and data, without the data type byte that setting items have. The
  // count is sent apart from them and may disagree with them.
  void reply_with(int32_t count, std::vector<uint8_t> items) { LinkTest::reply_with(cmd_read_mag, {count}, items); }
};

TEST_F(MagneticTest, TracksAreWrittenAndReadBack) {
  // The JIS track through a JIS encoder, the ISO tracks through an ISO one.
  zrt::emu::Units jis_encoder;
  jis_encoder.magnetic = 2;
  printer_->set_units(jis_encoder);
  const BYTE jis[] = "JIS-TRACK";
  // Length 9 leaves out the terminating zero of the literal.
  ASSERT_EQ(LinkWriteMagData(link_, jis, 9, 7), 0);
  BYTE buffer[128] = {};
  INT32 length = 128;
  ASSERT_EQ(LinkReadMagData(link_, buffer, &length, 7), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(length)), "JIS-TRACK");
  // The length works both ways: it goes in as the room in the buffer and comes back as the number
  // of bytes stored. It must be set again before each read.
  length = 4;
  ASSERT_EQ(LinkReadMagData(link_, buffer, &length, 7), 0);
  EXPECT_EQ(length, 4) << "cut to the caller's length";

  printer_->set_units({});
  const BYTE t1[] = "ONE", t2[] = "22", t3[] = "3333";
  ASSERT_EQ(LinkWriteISO3TrackMagData(link_, 167, t1, 3, 180, t2, 2, 199, t3, 4), 0);
  // The printer sees each track code lowered by 144, so 167, 180 and 199 arrive as 23, 36 and 55.
  EXPECT_EQ(last().args, (std::vector<int32_t>{23, 3, 36, 2, 55, 4}));
  // 0 and 5 are not track codes. Their tracks go out as code 0 with length 0, and the middle track
  // is still written.
  ASSERT_EQ(LinkWriteISO3TrackMagData(link_, 0, t1, 3, 180, t2, 2, 5, t3, 4), 0);
  EXPECT_EQ(last().args, (std::vector<int32_t>{0, 0, 36, 2, 0, 0})) << "unknown codes skip their tracks";

  BYTE b1[128], b2[128], b3[128];
  INT32 l1 = 128, l2 = 128, l3 = 128;
  ASSERT_EQ(LinkReadISO3TrackMagData(link_, 167, b1, &l1, 180, b2, &l2, 199, b3, &l3), 0);
  EXPECT_EQ(last().args, (std::vector<int32_t>{23, 36, 55}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b1), size_t(l1)), "ONE");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b2), size_t(l2)), "22");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b3), size_t(l3)), "3333");
}

TEST_F(MagneticTest, MalformedOneTrackRepliesAreRefused) {
  BYTE buffer[128];
  struct Case {
    const char* what;
    int32_t count;
    std::vector<uint8_t> items;
    INT32 status, length;
  } cases[] = {
      {"one item", 1, {7, 2, 'a', 'b'}, 0, 2},
      {"two items", 2, {7, 2, 'a', 'b', 7, 1, 'c'}, kStatusBadMagneticReply, 0},
      {"no items", 0, {}, kStatusBadMagneticReply, 0},
      {"another kind", 1, {23, 2, 'a', 'b'}, 0, 0},
      {"empty track", 1, {7, 0}, 0, 0},
      {"item longer than the reply", 1, {7, 9, 'a'}, kStatusBadMagneticReply, 0},
  };
  // A reply of 1100 bytes is too long to be accepted. The length must then come back as 0, so that
  // a caller does not use stale bytes.
  reply_with(1, std::vector<uint8_t>(1100, 7));
  INT32 length = 128;
  EXPECT_EQ(LinkReadMagData(link_, buffer, &length, 7), kStatusBadMagneticReply) << "no valid reply";
  EXPECT_EQ(length, 0);
  // A single item of another kind, or an empty track, is a success with length 0. A wrong item
  // count, or an item longer than the reply, is an error.
  for (auto& c : cases) {
    reply_with(c.count, c.items);
    length = 128;
    EXPECT_EQ(LinkReadMagData(link_, buffer, &length, 7), c.status) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

TEST_F(MagneticTest, ThreeTrackRepliesFillTheirBuffersInAnyOrder) {
  // The tracks come in reverse order with foreign kinds 99 and 24 between and after them, so each
  // item must be matched by its kind and not by its place.
  reply_with(4, {55, 1, '3', 99, 1, 'x', 36, 1, '2', 23, 1, '1', 24, 1, 'z'});
  BYTE b1[8] = {}, b2[8] = {}, b3[8] = {};
  INT32 l1 = 8, l2 = 8, l3 = 8;
  ASSERT_EQ(LinkReadISO3TrackMagData(link_, 167, b1, &l1, 180, b2, &l2, 199, b3, &l3), 0);
  EXPECT_EQ(std::make_tuple(l1, b1[0], l2, b2[0], l3, b3[0]), std::make_tuple(1, '1', 1, '2', 1, '3'));

  reply_with(3, {23, 1, '1', 36, 40, '2'});  // the second item runs past the reply
  // The previous read left these at 1, which would now be taken as the room in each buffer.
  l1 = l2 = l3 = 8;
  ASSERT_EQ(LinkReadISO3TrackMagData(link_, 167, b1, &l1, 180, b2, &l2, 199, b3, &l3), 0);
  // The items before the broken one are kept: track 1 is filled and the others report 0, yet the
  // status is success. Only a reply without items is an error.
  EXPECT_EQ(std::make_tuple(l1, l2, l3), std::make_tuple(1, 0, 0));

  reply_with(0, {});
  EXPECT_EQ(LinkReadISO3TrackMagData(link_, 167, b1, &l1, 180, b2, &l2, 199, b3, &l3), kStatusBadMagneticReply);
}

TEST_F(NetLinkTest, EachRequestTakesTheNextNumber) {
  // This call uses up a number itself, so the first request below carries before + 1.
  UINT32 before = NextRequestNumber();
  BYTE units[kUnitBytes];
  LinkTestUnitReady(link_);
  LinkReadUnits(link_, units);
  LinkCloseJob(link_);  // the close carries no number
  auto log = printer_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].number, before + 1);
  EXPECT_EQ(log[1].number, before + 2);
  // Two requests took two numbers. Had the close taken one as well, this would be before + 4.
  EXPECT_EQ(NextRequestNumber(), before + 3);
}

TEST_F(NetLinkTest, ModuleIdentityIsTheConnectionHandle) {
  // Over the network the identity is the handle's value, whereas the USB link returns the address
  // of a field.
  EXPECT_EQ(LinkModuleIdentity(link_), ULONG_PTR(link_.connection));
  EXPECT_NE(link_.connection, 0u);
}

}  // namespace
}  // namespace pmcommands_test
