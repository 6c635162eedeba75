/*
 * Exercises the P_* network calls and the U_* request and list builders end to end over real
 * loopback sockets. A request call only sends; its outcome is collected afterwards with
 * P_CheckReply, so requests and replies go in pairs on a connection. The fixture opens conn_ to
 * the emulated printer before a test body runs, and tests set that printer's state or look into
 * its log through net_. FakePeer takes the printer's place where a reply must be malformed,
 * oversized or absent. Printers are announced by .port files in the root's net directory, and some
 * tests write such files themselves.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "fixture.h"
#include "netctl.h"

namespace zrt::emu::testing {
namespace {

// Addresses are passed as 16 bytes for both families; an IPv4 address fills the first four and the
// rest stay zero.
const BYTE kLoopback[16] = {127, 0, 0, 1};

// tur(), wait_for() and items() each send a request on conn_ and take its reply. A test that sends
// a request by hand should call reply() before using them, so that answers stay matched to
// requests.
class NetTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // Read back as a NUL-terminated string from byte 0. Callers that do not need it pass nullptr
    // instead.
    BYTE info[104];
    ASSERT_EQ(P_Connect(&conn_, 0, &detail_, 0, kLoopback, info, 2000), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info)), "ZRT6200");
  }
  void TearDown() override {
    // The result is not checked because a test may have closed conn_ already, as the job queue
    // test does, and a second close returns -2.
    P_Close(conn_, &detail_);
    EmulatorTest::TearDown();
  }

  // data holds just the length bytes that P_CheckReply reported, not the whole receive buffer.
  struct Answer {
    INT32 result = 0, detail = 0, type = 0, length = 0;
    UINT32 value = 0;
    std::vector<BYTE> data;
  };
  // The reply to the last request, as the monitors wait for it.
  Answer reply() {
    Answer a;
    // Larger than the biggest reply capacity (1024) and filled with a marker byte, so that a write
    // beyond the expected end still lands inside the vector and can be detected.
    std::vector<BYTE> buf(1100, 0xEE);
    a.result = P_CheckReply(conn_, &a.detail, &a.value, &a.type, buf.data(), &a.length, 5000);
    // The max keeps a negative length from producing an end iterator that lies before the
    // beginning.
    a.data.assign(buf.begin(), buf.begin() + std::max(a.length, 0));
    // Covers the 512-byte capacity of ordinary requests. After a magnetic read, whose capacity is
    // 1024, a longer reply may clear this flag rightfully.
    canary_intact_ = std::all_of(buf.begin() + 512, buf.end(), [](BYTE b) { return b == 0xEE; });
    return a;
  }
  INT32 tur() {
    EXPECT_EQ(P_TestUnitReady(conn_, &detail_, &seq_), 0);
    return reply().detail;
  }
  // Polls with TestUnitReady up to 100 times, without sleeping. Gives 0 once the printer is ready,
  // the detail when it equals stop_detail or lies below 0x2D300, and -1 when the polls run out.
  // With stop_detail 0x2D300, a detail of 0x2D400 keeps polling and 0x2D300 ends the wait; 0x2D000
  // ends it whatever stop_detail is.
  INT32 wait_for(INT32 stop_detail) {
    for (int i = 0; i < 100; ++i) {
      // The comma operator sends the request first and drops its result; a failure to send has to
      // show up in the reply.
      Answer a = (P_TestUnitReady(conn_, &detail_, &seq_), reply());
      if (a.result == 0) return 0;
      if (a.detail == stop_detail || (a.detail & 0xFFFF00) < 0x2D300) return a.detail;
    }
    return -1;
  }
  // Asks for items with the U_* request builder.
  Answer items(std::initializer_list<INT32> ids, int kind) {
    // kind uses the numbers that come back as the reply's type: 1 settings, 2 properties, 3
    // status. req starts uninitialised and the first U_Set1stPrinterInfo call prepares it, so ids
    // must not be empty.
    BYTE req[512];
    bool first = true;
    for (INT32 id : ids) {
      EXPECT_EQ(first ? U_Set1stPrinterInfo(id, req) : U_SetNextPrinterInfo(id, req), 0);
      first = false;
    }
    INT32 r = kind == 3 ? P_FlushStatusReq(conn_, &detail_, &seq_, req, 1)
              : kind == 2 ? P_FlushPropertyReq(conn_, &detail_, &seq_, req, 1)
                          : P_FlushSettingReq(conn_, &detail_, &seq_, req, 0, 1);
    EXPECT_EQ(r, 0);
    return reply();
  }
  // Walks items laid out as an id byte, a length byte and that many bytes more; an item of length
  // 11 takes 13 bytes in all. The bound keeps both leading bytes readable, also for empty data.
  // The pointer leads into d and is valid only while d is unchanged.
  static const BYTE* find_item(const std::vector<BYTE>& d, BYTE id) {
    for (size_t i = 0; i + 2 <= d.size(); i += 2 + d[i + 1])
      if (d[i] == id) return &d[i];
    return nullptr;
  }

  NETCTL_CONN conn_ = 0;
  INT32 detail_ = 0;
  UINT32 seq_ = 0x12340001;
  // Describes the most recent reply() only, since that call overwrites it.
  bool canary_intact_ = true;
};

TEST_F(NetTest, PrinterListFindsTheAnsweringPrinters) {
  void* list = nullptr;
  ASSERT_EQ(U_OpenPrinterList(&list), 0);
  INT32 count = -1;
  // The list is passed by address, so its bytes are looked at only after the refresh.
  ASSERT_EQ(P_RefreshPrinterList(0, &list, &count, 300), 0);
  auto* bytes = static_cast<BYTE*>(list);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(bytes[4], 1);
  // The first record has its name at byte 22 and its address at byte 80. Later records follow at
  // steps of 104 bytes, which the IPv6 test relies on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 22), 4), "net1");
  EXPECT_EQ(std::memcmp(bytes + 80, kLoopback, 16), 0);
  EXPECT_EQ(U_FreePrinterList(&list), 0);
  EXPECT_EQ(list, nullptr);
  // Freeing has set the pointer to null, and a second free of it reports an error.
  EXPECT_NE(U_FreePrinterList(&list), 0);
}

TEST_F(NetTest, PropertiesStatusAndSettingsAnswerAsItems) {
  Units u;
  // These differ from each other so that the items can be told apart: the 2 comes back in item 50
  // and the false as 0 in item 55.
  u.magnetic = 2;
  u.contact_ic = false;
  net_->set_units(u);
  net_->set_ribbon(5);
  Answer a = items({13}, 2);
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.length, 12) << "the job start's printer check";
  EXPECT_EQ(a.value, seq_);
  EXPECT_EQ(net_->log().back().number, seq_) << "the request number reaches the printer";
  EXPECT_EQ(net_->log().back().args, (std::vector<int32_t>{2})) << "and is not one of the arguments";

  a = items({50, 51, 54, 55, 56, 57, 58, 59}, 2);
  ASSERT_EQ(a.result, 0);
  ASSERT_NE(find_item(a.data, 50), nullptr);
  // The value starts at byte 3, after the id, the length and one further byte. That further byte
  // is why a 10-byte setting has length 11.
  EXPECT_EQ(find_item(a.data, 50)[3], 2);
  EXPECT_EQ(find_item(a.data, 55)[3], 0);
  EXPECT_EQ(find_item(a.data, 56)[3], 1);

  // Item numbers are separate for each kind: 13 was the printer check among the properties, while
  // among the status items it gives the ribbon set above.
  a = items({13}, 3);
  EXPECT_EQ(a.type, 3);
  ASSERT_NE(find_item(a.data, 13), nullptr);
  EXPECT_EQ(find_item(a.data, 13)[3], 5);

  a = items({1}, 1);
  EXPECT_EQ(a.type, 1);
  ASSERT_NE(find_item(a.data, 1), nullptr);
  EXPECT_EQ(find_item(a.data, 1)[1], 11) << "10 bytes of encoder setting";

  BYTE req[512], v76 = 9, v91 = 3;
  ASSERT_EQ(U_Set1stSettingValue(76, 1, &v76, req), 0);
  ASSERT_EQ(U_SetNextSettingValue(91, 1, &v91, req), 0);
  ASSERT_EQ(P_FlushSettingValue(conn_, &detail_, &seq_, req, 1, 0), 0);
  EXPECT_EQ(reply().result, 0);
  // Reading back through a new request shows that the printer took the values, not merely that the
  // write was answered.
  a = items({76, 91}, 1);
  EXPECT_EQ(find_item(a.data, 76)[3], 9);
  EXPECT_EQ(find_item(a.data, 91)[3], 3);
  EXPECT_EQ(net_->settings.page(kPrintRunPage, SettingLevel::stored)[2], 9)
      << "setting 76 is page 43's first value; written outside a job it is stored";
}

TEST_F(NetTest, RequestBuilderRefusesWhatDoesNotFit) {
  BYTE req[512];
  BYTE value[32] = {};
  EXPECT_EQ(U_Set1stSettingValue(1, 32, value, req), 0);
  // Starts at 1 for the item already placed. Fourteen items end at 4 + 14 x 35 = 494 bytes; a
  // fifteenth would need 529.
  int added = 1;
  while (U_SetNextSettingValue(2, 32, value, req) == 0) ++added;
  EXPECT_EQ(added, 14) << "4 header bytes + 14 x 35 item bytes fit in 512";
  // 300 does not fit the one-byte item number, and 33 in the next check is one byte above the
  // largest value accepted.
  EXPECT_NE(U_Set1stSettingValue(300, 1, value, req), 0);
  EXPECT_NE(U_Set1stSettingValue(1, 33, value, req), 0);
  EXPECT_NE(U_SetNextPrinterInfo(5, req), 0) << "a setting request takes no info item";
  // A setting request holding no items is still valid to send, and the printer answers it with 0.
  ASSERT_EQ(U_InitializeSettingValue(req), 0);
  ASSERT_EQ(P_FlushSettingValue(conn_, &detail_, &seq_, req, 1, 0), 0);
  EXPECT_EQ(reply().result, 0);
}

TEST_F(NetTest, JobIsAnnouncedAndASecondJobQueues) {
  ASSERT_EQ(P_SendPrintJob(conn_, &detail_, u"alice", u"card.doc"), 0);
  // Starts at a value that is neither answer: 1 means the job may go ahead and 2 that it is
  // waiting behind another.
  INT32 value = -1;
  ASSERT_EQ(P_CheckGoAhead(conn_, &detail_, &value), 0);
  EXPECT_EQ(value, 1);

  NETCTL_CONN other = 0;
  ASSERT_EQ(P_Connect(&other, 0, &detail_, 0, kLoopback, nullptr, 2000), 0);
  ASSERT_EQ(P_SendPrintJob(other, &detail_, u"bob", u"second"), 0);
  ASSERT_EQ(P_CheckGoAhead(other, &detail_, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(P_KeepAlive(other, &detail_), 0);
  // Closing the connection is what ends the first job here; no separate end-of-job call is made.
  ASSERT_EQ(P_Close(conn_, &detail_), 0);
  // The printer notices the close in its own time, so the answer is polled, with 50 pauses of 10
  // ms at most, about half a second.
  for (int i = 0; i < 50 && value != 1; ++i) {
    ASSERT_EQ(P_CheckGoAhead(other, &detail_, &value), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(value, 1) << "the queued job goes ahead once the first has closed";
  P_Close(other, &detail_);
}

TEST_F(NetTest, LoadPrintRetransferEjectMakesTheCard) {
  std::vector<BYTE> yellow(kPlaneSize, 255), uv(kPlaneSize, 0);
  // One non-zero byte, at row 50 and column 50, so that the plane is not blank.
  uv[kPlaneWidth * 50 + 50] = 200;
  ASSERT_EQ(P_ReadPosition(conn_, &detail_, &seq_), 0);
  Answer a = reply();
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.type, 4);
  ASSERT_EQ(a.length, 4);
  EXPECT_EQ(a.data[2], 0x04) << "no card";
  ASSERT_EQ(P_LoadCard(conn_, &detail_, &seq_, 0, 0, 0, 1), 0);
  ASSERT_EQ(reply().result, 0);
  // 0 shows that the load finished without the film-printing state 0x2D400 being seen on the way.
  EXPECT_EQ(wait_for(0x2D400), 0);
  ASSERT_EQ(P_ImageOut(conn_, &detail_, &seq_, yellow.data(), INT32(yellow.size()), 1, 0), 0);
  ASSERT_EQ(reply().result, 0);
  ASSERT_EQ(P_ImageOut(conn_, &detail_, &seq_, uv.data(), INT32(uv.size()), 0x40, 0), 0);
  ASSERT_EQ(reply().result, 0);
  ASSERT_EQ(P_PrintOnFilm(conn_, &detail_, &seq_, 1 | 4 | 16, 0, 1), 0);
  ASSERT_EQ(reply().result, 0);
  // Polled directly after the print request, as the busy state lasts only for a limited number of
  // polls.
  a = (P_TestUnitReady(conn_, &detail_, &seq_), reply());
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.detail, 0x2D400) << "busy state 4 while the film prints";
  // The first wait passes over 0x2D400 and stops at 0x2D300. The second expects 0, so it would
  // fail if 0x2D300 were reported again.
  EXPECT_EQ(wait_for(0x2D300), 0x2D300);
  EXPECT_EQ(wait_for(0x2D300), 0);
  ASSERT_EQ(P_PrintOnCard(conn_, &detail_, &seq_, 5, 0, 0, 0, 1), 0);
  ASSERT_EQ(reply().result, 0);
  // No expected detail equals -1, so this waits for ready and any early stop shows as a mismatch.
  EXPECT_EQ(wait_for(-1), 0);
  ASSERT_EQ(P_ReadPosition(conn_, &detail_, &seq_), 0);
  a = reply();
  EXPECT_EQ(a.data[2], 0x05) << "card at the exit";

  // The polls sent by wait_for() do not appear, because names() leaves TestUnitReady out of this
  // list.
  EXPECT_EQ(names(*net_), (std::vector<std::string>{"ReadPosition", "LoadCard", "ImageOut", "ImageOut", "Print",
                                                     "RetransferAndEject", "ReadPosition"}));
  // Kept in a local so that begin and end belong to one container and the found iterator stays
  // valid below. The search stops at the first ImageOut, which is the yellow plane.
  auto log = net_->log();
  auto image = std::find_if(log.begin(), log.end(), [](auto& e) { return e.name == "ImageOut"; });
  EXPECT_EQ(image->args, (std::vector<int32_t>{3, 0})) << "plane bit 1 is the first colour plane";
  EXPECT_EQ(image->data_size, kPlaneSize);
  auto out = root() / "output";
  EXPECT_TRUE(std::filesystem::exists(out / "net1-card-000001-front.png"));
  EXPECT_TRUE(std::filesystem::exists(out / "net1-card-000001-front-uv.png"));
  EXPECT_TRUE(std::filesystem::exists(out / "net1-card-000001.json"));
}

TEST_F(NetTest, MagneticWriteReadBackAndACorruptedRead) {
  ASSERT_EQ(P_LoadCard(conn_, &detail_, &seq_, 3, 0, 0, 1), 0);
  ASSERT_EQ(reply().result, 0);
  wait_for(0x2D400);
  const BYTE t1[] = "TRACKONE", t2[] = "12345";
  // The lengths 8 and 5 leave out the terminating NULs. Each track is given as a number, a length
  // and its data, and the third is left empty.
  ASSERT_EQ(P_WriteMG(conn_, &detail_, &seq_, 23, 8, t1, 36, 5, t2, 0, 0, nullptr), 0);
  ASSERT_EQ(reply().result, 0);
  ASSERT_EQ(P_ReadMG(conn_, &detail_, &seq_, 23, 36, 0), 0);
  Answer a = reply();
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.type, 5);
  ASSERT_GE(a.length, 5);
  EXPECT_NE(a.data[1], 0);
  EXPECT_NE(a.data[2], 0);
  // Byte 4 counts the tracks, and each follows as number, length and data. Here byte 5 is 23, byte
  // 6 is 8 and bytes 7 to 14 spell TRACKONE.
  ASSERT_EQ(a.data[4], 2);
  EXPECT_EQ(a.data[5], 23);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&a.data[7]), a.data[6]), "TRACKONE");

  // Only the read changes, so the comparison is made with text that came back correctly just
  // before. A single track is asked for this time, hence the count of 1.
  net_->add_fault(Fault::corrupt_next_mag_read());
  ASSERT_EQ(P_ReadMG(conn_, &detail_, &seq_, 23, 0, 0), 0);
  a = reply();
  ASSERT_EQ(a.data[4], 1);
  EXPECT_NE(std::string(reinterpret_cast<char*>(&a.data[7]), a.data[6]), "TRACKONE");
}

TEST_F(NetTest, PrinterFaultsArriveAsSenseDetail) {
  // The detail packs the sense key, ASC and ASCQ into three bytes, so a jam of 03/91/00 reads
  // 0x039100. Busy states are a table rather than a formula: state 4 gives 0x2D400, but state 2
  // gives 0x2D300.
  struct Case {
    const char* what;
    Fault fault;
    INT32 detail;
  } cases[] = {
      {"busy 2", Fault::busy(2, 1), 0x2D300},
      {"busy 4", Fault::busy(4, 1), 0x2D400},
      {"busy 5", Fault::busy(5, 1), 0x2D500},
      {"power saving", Fault::power_saving(), 0x02FD00},
      {"jam", Fault::jam(), 0x039100},
      {"no card", Fault::no_card(), 0x02D000},
      {"unit attention", Fault::unit_attention(), 0x062900},
  };
  for (auto& c : cases) {
    // Removes whatever the previous case left over, so that it cannot answer in place of the fault
    // under test.
    net_->clear_faults();
    net_->add_fault(c.fault);
    ASSERT_EQ(P_LoadCard(conn_, &detail_, &seq_, 0, 0, 0, 1), 0);
    Answer a = reply();
    EXPECT_EQ(a.result, -1) << c.what;
    EXPECT_EQ(a.detail, c.detail) << c.what;
  }
}

TEST_F(NetTest, DatagramConnectionReadsTheUnits) {
  NETCTL_CONN udp = 0;
  // Protocol 1 selects datagrams; the other connections in this fixture use 0 for a stream.
  ASSERT_EQ(P_Connect(&udp, 1, &detail_, 0, kLoopback, nullptr, 0), 0);
  BYTE req[512];
  ASSERT_EQ(U_Set1stPrinterInfo(50, req), 0);
  ASSERT_EQ(U_SetNextPrinterInfo(57, req), 0);
  ASSERT_EQ(P_FlushPropertyReq(udp, &detail_, &seq_, req, 1), 0);
  std::vector<BYTE> buf(512);
  INT32 type = 0, length = 0;
  ASSERT_EQ(P_CheckReply(udp, &detail_, nullptr, &type, buf.data(), &length, 2000), 0);
  EXPECT_EQ(type, 2);
  // Cut to the received length, or find_item() would go on into the unused zero bytes.
  buf.resize(size_t(length));
  ASSERT_NE(find_item(buf, 57), nullptr);
  EXPECT_EQ(find_item(buf, 57)[3], 1);
  std::vector<BYTE> plane(kPlaneSize);
  EXPECT_EQ(P_ImageOut(udp, &detail_, &seq_, plane.data(), INT32(plane.size()), 8, 0), -3)
      << "a plane does not fit a datagram";
  EXPECT_EQ(P_Close(udp, &detail_), 0);
}

TEST_F(NetTest, MalformedDatagramIsAnsweredWithAnError) {
  Fd fd;
  std::array<uint8_t, 16> address{127, 0, 0, 1};
  ASSERT_EQ(open_udp(address, fd), OpenResult::ok);
  // The four bytes after the ZRTF mark are a little-endian body length. It promises 8 bytes but
  // only 5 follow. The bytes go out on a plain socket because netctl builds its own frames.
  const uint8_t garbage[] = {'Z', 'R', 'T', 'F', 8, 0, 0, 0, 2, 0, 1, 0, 1};  // body cut short
  ASSERT_EQ(::send(fd.get(), garbage, sizeof garbage, 0), ssize_t(sizeof garbage));
  Frame answer;
  ASSERT_EQ(read_datagram(fd.get(), answer, std::chrono::seconds(5)), IoResult::ok);
  EXPECT_EQ(answer.kind, FrameKind::error);
  EXPECT_EQ(std::string(answer.data.begin(), answer.data.end()), "datagram is not one frame");
}

// A socket bound to a loopback address (port 0 picks one); invalid when the
// address is taken. `bound` receives the port.
Fd bound_socket(int type, uint32_t host, uint16_t port, uint16_t* bound = nullptr) {
  // Non-blocking, so that a later accept or recv with nothing pending fails at once and does not
  // hang the test.
  Fd fd(::socket(AF_INET, type | SOCK_NONBLOCK, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  // Read back from the kernel, since for port 0 the number is known only after the bind.
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

// netctl reaches only the loopback printers that the emulator announces: any
// other address answers 10065 at once and nothing is sent to it.
TEST_F(NetTest, OnlyAnnouncedLoopbackPrintersAreReached) {
  // A watcher on a loopback address that nothing announces, on the port a
  // printer would once have been tried on, for streams and datagrams.
  uint32_t host = 0x7F4D0000u | (uint32_t(::getpid()) & 0xFFFFu);  // 127.77.x.y
  // The low 16 bits of the process id make up the last two address bytes, so test processes
  // running side by side mostly watch different addresses.
  Fd stream = bound_socket(SOCK_STREAM, host, 50710), datagrams = bound_socket(SOCK_DGRAM, host, 50710);
  if (!stream || !datagrams || ::listen(stream.get(), 4) != 0) GTEST_SKIP() << "the watched address is in use";
  // The same address in byte form: a process id of 0x1234 gives 127, 77, 0x12, 0x34.
  const BYTE unannounced[16] = {127, 77, BYTE(host >> 8), BYTE(host)};
  const BYTE outside[16] = {192, 0, 2, 7};
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the first connect. The address belongs to a block reserved for documentation.
  std::ofstream(root() / "net" / "192.0.2.7.port") << 50710 << "\nstray\n";  // announced, but not loopback
  for (const BYTE* address : {unannounced, outside}) {
    for (INT32 protocol : {0, 1}) {
      // Starts non-zero to prove that a failed connect clears the handle; detail_ is reset so that
      // an earlier round's code cannot pass for this one's.
      NETCTL_CONN c = 5;
      detail_ = 0;
      EXPECT_EQ(P_Connect(&c, protocol, &detail_, 0, address, nullptr, 2000), -2) << int(address[0]);
      EXPECT_EQ(detail_, NETCTL_WSAEHOSTUNREACH);
      EXPECT_EQ(c, 0u);
    }
  }
  // The kernel completes connections to a listening socket without an accept, so an attempt would
  // be waiting here.
  EXPECT_LT(::accept(stream.get(), nullptr, nullptr), 0) << "no connection reached the watcher";
  char byte;
  EXPECT_LT(::recv(datagrams.get(), &byte, 1, 0), 0) << "no datagram reached the watcher";

  // An announced printer whose port nothing listens on refuses.
  uint16_t port = 0;
  // Bound but never listening: the port stays reserved while this socket lives, and the kernel
  // refuses connections to it.
  Fd silent_socket = bound_socket(SOCK_STREAM, 0x7F000003, 0, &port);
  ASSERT_TRUE(silent_socket);
  std::ofstream(root() / "net" / "127.0.0.3.port") << port << "\nsilent\n";
  const BYTE silent[16] = {127, 0, 0, 3};
  NETCTL_CONN c = 0;
  EXPECT_EQ(P_Connect(&c, 0, &detail_, 0, silent, nullptr, 2000), -2);
  EXPECT_EQ(detail_, NETCTL_WSAECONNREFUSED);
}

// An IPv6 printer is served on ::1 under each of its addresses (a global and
// a link-local one); the printer list finds it by its IPv6 addresses.
TEST_F(NetTest, IPv6PrintersAreServedOnLoopback) {
  const std::array<uint8_t, 16> global{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x62},
      link_local{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x62};
  EmulatorServer v6;
  PrinterConfig c;
  c.name = "net6";
  c.address = {127, 0, 0, 62};
  c.ipv6_addresses = {global, link_local};
  Printer& printer = v6.add_tcp(c);
  v6.start();
  // The file name uses the compressed text form of the IPv6 address.
  EXPECT_TRUE(std::filesystem::exists(root() / "net" / "2001:db8::62.port"));
  for (const auto& address : {global, link_local}) {
    for (INT32 protocol : {0, 1}) {
      NETCTL_CONN conn = 0;
      ASSERT_EQ(P_Connect(&conn, protocol, &detail_, 1, address.data(), nullptr, 2000), 0) << detail_;
      ASSERT_EQ(P_TestUnitReady(conn, &detail_, &seq_), 0);
      BYTE buf[512];
      INT32 n = 0;
      EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, nullptr, buf, &n, 5000), 0);
      P_Close(conn, &detail_);
    }
  }
  // Two addresses times two protocols, with one request each.
  EXPECT_EQ(count(printer, "TestUnitReady"), 4) << "one printer behind both addresses";
  NETCTL_CONN conn = 0;
  const std::array<uint8_t, 16> other{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63};
  EXPECT_EQ(P_Connect(&conn, 0, &detail_, 1, other.data(), nullptr, 2000), -2);
  EXPECT_EQ(detail_, NETCTL_WSAEHOSTUNREACH) << "an address nothing announces";

  void* list = nullptr;
  ASSERT_EQ(U_OpenPrinterList(&list), 0);
  INT32 found = 0;
  ASSERT_EQ(P_RefreshPrinterList(1, &list, &found, 500), 0);
  // There is one record for each address, so the same printer appears twice.
  EXPECT_EQ(found, 2);
  auto* bytes = static_cast<BYTE*>(list);
  std::vector<std::array<uint8_t, 16>> addresses;
  for (INT32 k = 0; k < found; ++k) {
    std::array<uint8_t, 16> a;
    std::memcpy(a.data(), bytes + 80 + 104 * k, 16);
    addresses.push_back(a);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 22 + 104 * k), 4), "net6");
  }
  // Record order is not part of the check. Sorted, the global address (0x20) comes before the
  // link-local one (0xfe).
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::array<uint8_t, 16>>{global, link_local}));
  U_FreePrinterList(&list);
}

TEST_F(NetTest, RefusedConnectionAnswersBusy) {
  net_->add_fault(Fault::refuse_connection());
  NETCTL_CONN other = 7;
  // The fault is used up by one attempt, so the first connect answers 1 for busy and the repeat
  // succeeds.
  EXPECT_EQ(P_Connect(&other, 0, &detail_, 0, kLoopback, nullptr, 2000), 1);
  EXPECT_EQ(P_Connect(&other, 0, &detail_, 0, kLoopback, nullptr, 2000), 0);
  P_Close(other, &detail_);
}

TEST_F(NetTest, DroppedConnectionAndClosedHandlesGiveErrors) {
  net_->add_fault(Fault::drop_connection(cmd_image_out));
  std::vector<BYTE> plane(kPlaneSize, 1);
  // The printer cuts the plane short: the send or the reply wait fails.
  INT32 sent = P_ImageOut(conn_, &detail_, &seq_, plane.data(), INT32(plane.size()), 8, 0);
  // Whether the loss shows in the send or in the reply depends on timing, so either one may supply
  // the -2.
  INT32 got = sent == 0 ? reply().result : sent;
  EXPECT_EQ(got, -2);
  EXPECT_EQ(P_TestUnitReady(conn_, &detail_, &seq_), -2) << "the dropped connection stays closed";
  // The handle outlives its dropped connection and can be closed once; after that it is unknown,
  // which gives NETCTL_WSAENOTSOCK.
  EXPECT_EQ(P_Close(conn_, &detail_), 0);
  EXPECT_EQ(P_Close(conn_, &detail_), -2);
  EXPECT_EQ(P_TestUnitReady(conn_, &detail_, &seq_), -2);
  EXPECT_EQ(detail_, NETCTL_WSAENOTSOCK);
  BYTE buf[512];
  INT32 len = 0;
  EXPECT_EQ(P_CheckReply(0xDEAD, &detail_, nullptr, nullptr, buf, &len, 10), -2);
  EXPECT_EQ(P_CheckGoAhead(0xDEAD, &detail_, &len), -2);
  // Gives TearDown an open handle again and shows that the printer still accepts connections.
  EXPECT_EQ(P_Connect(&conn_, 0, &detail_, 0, kLoopback, nullptr, 2000), 0);
}

TEST_F(NetTest, AReplyLongerThanItsBufferIsNoValidReply) {
  BYTE req[512];
  ASSERT_EQ(U_Set1stPrinterInfo(13, req), 0);
  for (int i = 0; i < 42; ++i) ASSERT_EQ(U_SetNextPrinterInfo(13, req), 0);  // 43 x 12 = 516 bytes
  ASSERT_EQ(P_FlushPropertyReq(conn_, &detail_, &seq_, req, 1), 0);
  // One item less would make 42 x 12 = 504 bytes and fit. An oversized reply is consumed whole,
  // which is why the next request on the connection works.
  Answer a = reply();
  EXPECT_EQ(a.result, 9);
  EXPECT_EQ(a.length, 0);
  EXPECT_TRUE(canary_intact_) << "nothing written past 512 bytes";
  EXPECT_EQ(tur(), 0) << "the connection stays usable";
  // Nothing asked, nothing to wait for.
  BYTE buf[512];
  INT32 len = 0;
  EXPECT_EQ(P_CheckReply(conn_, &detail_, nullptr, nullptr, buf, &len, 10), 9);
}

// A fake printer at 127.0.0.2 whose behaviour after the first request the
// test gives.
class FakePeer {
 public:
  // The socket listens and the port file is written before the constructor returns, so a test can
  // connect straight away. One connection is served: hello, one request, then the callback.
  FakePeer(const std::filesystem::path& root, std::function<void(int fd)> after_request) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000002);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    std::ofstream(root / "net" / "127.0.0.2.port") << ntohs(a.sin_port) << "\nfake\n";
    // after_request is copied because the thread outlives the constructor's parameter. Waits are
    // limited to 5 seconds so that the join in the destructor comes to an end.
    thread_ = std::thread([this, after_request] {
      if (!wait_readable(listener_.get(), std::chrono::seconds(5))) return;
      // Lives until the thread function returns, so a callback that needs the connection open has
      // to keep waiting.
      Fd c(::accept(listener_.get(), nullptr, nullptr));
      Frame hello;
      hello.kind = FrameKind::hello;
      send_frame(c.get(), hello);
      Frame request;
      if (read_frame(c.get(), request, std::chrono::seconds(5)) == IoResult::ok) after_request(c.get());
    });
  }
  ~FakePeer() { thread_.join(); }

 private:
  Fd listener_;
  std::thread thread_;
};

// Has to match the address that FakePeer binds.
const BYTE kFake[16] = {127, 0, 0, 2};

TEST_F(NetTest, MalformedReplyClosesTheConnectionWithAnErrorOnBothSides) {
  // Written by the peer's thread and read only after the inner block, where FakePeer's destructor
  // has joined that thread.
  std::string seen;
  NETCTL_CONN conn = 0;
  {
    FakePeer peer(root(), [&](int fd) {
      // The length field reads 0x7FFFFFFF, which the client must reject from the header alone,
      // without waiting for a body.
      const uint8_t garbage[12] = {'Z', 'R', 'T', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 2, 1};
      ::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL);
      Frame answer;
      if (read_frame(fd, answer, std::chrono::seconds(5)) == IoResult::ok && answer.kind == FrameKind::error)
        seen.assign(answer.data.begin(), answer.data.end());
    });
    ASSERT_EQ(P_Connect(&conn, 0, &detail_, 0, kFake, nullptr, 2000), 0);
    ASSERT_EQ(P_TestUnitReady(conn, &detail_, &seq_), 0);
    BYTE buf[512];
    INT32 n = 0;
    EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, nullptr, buf, &n, 5000), NETCTL_MALFORMED_MESSAGE);
  }
  EXPECT_EQ(seen, "frame too long");
  EXPECT_EQ(P_TestUnitReady(conn, &detail_, &seq_), -2);
  P_Close(conn, &detail_);
}

// The reply capacity is 1024 bytes after a magnetic read and 512 otherwise.
TEST_F(NetTest, ReplyCapacityFollowsTheRequest) {
  NETCTL_CONN conn = 0;
  {
    FakePeer peer(root(), [](int fd) {
      auto answer = [fd](uint16_t command, size_t bytes) {
        Frame reply;
        reply.kind = FrameKind::reply;
        reply.command = command;
        reply.values = {0, 1};
        reply.data.assign(bytes, 'x');
        send_frame(fd, reply);
      };
      answer(cmd_read_mag, 700);  // 705 with the header: fits 1024
      // Waits for the next request before answering again, so that each reply belongs to the
      // request the test has just sent.
      Frame next;
      if (read_frame(fd, next, std::chrono::seconds(5)) != IoResult::ok) return;
      answer(cmd_read_mag, 1020);  // 1025: one byte too many
      if (read_frame(fd, next, std::chrono::seconds(5)) != IoResult::ok) return;
      answer(cmd_get_items, 513);
      wait_readable(fd, std::chrono::seconds(5));
    });
    ASSERT_EQ(P_Connect(&conn, 0, &detail_, 0, kFake, nullptr, 2000), 0);
    std::vector<BYTE> buf(1100, 0xEE);
    INT32 type = 0, n = 0;
    ASSERT_EQ(P_ReadMG(conn, &detail_, &seq_, 23, 0, 0), 0);
    EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, &type, buf.data(), &n, 5000), 0);
    EXPECT_EQ(n, 705);
    // The accepted reply overwrote 705 bytes. Refilled, the buffer can prove at the end that
    // neither refused reply copied anything.
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(P_ReadMG(conn, &detail_, &seq_, 23, 0, 0), 0);
    EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, &type, buf.data(), &n, 5000), 9);
    EXPECT_EQ(n, 0);
    BYTE req[512];
    ASSERT_EQ(U_Set1stPrinterInfo(13, req), 0);
    // A status reply has the 512-byte capacity, so the peer's 513 bytes exceed it by one.
    ASSERT_EQ(P_FlushStatusReq(conn, &detail_, &seq_, req, 1), 0);
    EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, &type, buf.data(), &n, 5000), 9);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](BYTE b) { return b == 0xEE; })) << "nothing copied";
    P_Close(conn, &detail_);
  }
}

TEST_F(NetTest, NoReplyWithinTheTimeOutIsReplyTimeout) {
  NETCTL_CONN conn = 0;
  {
    FakePeer peer(root(), [](int fd) { wait_readable(fd, std::chrono::seconds(5)); });
    ASSERT_EQ(P_Connect(&conn, 0, &detail_, 0, kFake, nullptr, 2000), 0);
    ASSERT_EQ(P_ReadPosition(conn, &detail_, &seq_), 0);
    BYTE buf[512];
    INT32 n = 0;
    EXPECT_EQ(P_CheckReply(conn, &detail_, nullptr, nullptr, buf, &n, 100), NETCTL_REPLY_TIMEOUT);
    // Closing makes the peer's socket readable, which ends its wait early; otherwise leaving the
    // block could take the full 5 seconds.
    P_Close(conn, &detail_);
  }
}

}  // namespace
}  // namespace zrt::emu::testing
