/*
 * Checks the emulator's wire protocol at three levels: the frame decoder alone, a served printer
 * reached over its socket and through the ZKCMD calls, and the zrtsim program run as a child
 * process. One helper builds headers with a chosen fault for both the decoder and the server
 * tests. The two tests with a misbehaving client end with an ordinary command, which shows that
 * the printer still answers others. The zrtsim tests need that binary in the same directory as the
 * test's own.
 */
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "usbctl.h"

namespace zrt::emu::testing {
namespace {

// Starts from an encoded default frame and overwrites only magic (bytes 0 to 3), length (4 to 7),
// kind (10) and value count (11), so a test can spoil one field and keep the rest well formed. The
// length is only written into the header; no body is added to match it.
std::vector<uint8_t> header(uint32_t magic, uint32_t length, uint8_t kind, uint8_t count) {
  Frame f;
  auto bytes = encode(f);
  std::memcpy(bytes.data(), &magic, 4);
  std::memcpy(bytes.data() + 4, &length, 4);
  bytes[10] = kind;
  bytes[11] = count;
  return bytes;
}

TEST(FrameDecoder, RoundTripsFramesFedInPieces) {
  Frame a;
  a.command = cmd_image_out;
  a.values = {3, -1};
  a.data = {1, 2, 3, 4, 5};
  Frame b;
  b.kind = FrameKind::reply;
  b.command = 700;
  auto bytes = encode(a);
  auto more = encode(b);
  bytes.insert(bytes.end(), more.begin(), more.end());
  FrameDecoder d;
  // Feeding single bytes makes the decoder keep a partial header or body between calls. Both
  // frames are complete before the first next(), so they must queue and come out in order.
  for (uint8_t byte : bytes) ASSERT_TRUE(d.feed(std::span(&byte, 1)));
  auto x = d.next();
  ASSERT_TRUE(x);
  EXPECT_EQ(x->command, cmd_image_out);
  EXPECT_EQ(x->values, a.values);
  EXPECT_EQ(x->data, a.data);
  auto y = d.next();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->kind, FrameKind::reply);
  EXPECT_EQ(y->command, 700);
  EXPECT_FALSE(d.next());
}

// The expected text shows which check refused the header. 40 values with a length of 160 fit their
// body at four bytes each, which leaves only the count to refuse; 2 values need 8 bytes, so a
// length of 4 is too short. kMaxBody + 1 is the smallest length over the limit.
TEST(FrameDecoder, MalformedHeadersAreRefusedBeforeAnyAllocation) {
  struct Case {
    const char* why;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bad frame magic", header(0x12345678, 0, 1, 0)},
      {"frame too long", header(kFrameMagic, kMaxBody + 1, 1, 0)},
      {"frame too long", header(kFrameMagic, 0xFFFFFFFF, 1, 0)},
      {"bad frame kind", header(kFrameMagic, 0, 0, 0)},
      {"bad frame kind", header(kFrameMagic, 0, 9, 0)},
      {"too many values", header(kFrameMagic, 4 * 40, 1, 40)},
      {"frame shorter than its values", header(kFrameMagic, 4, 1, 2)},
  };
  for (auto& c : cases) {
    FrameDecoder d;
    EXPECT_FALSE(d.feed(c.bytes)) << c.why;
    EXPECT_EQ(d.error(), c.why);
    EXPECT_FALSE(d.next());
    // After a refused header there is no telling where the next frame begins, so even a good frame
    // must be turned away.
    EXPECT_FALSE(d.feed(encode(Frame{}))) << "stays failed";
  }
}

class ServerTest : public EmulatorTest {};

// A client that sends garbage gets an error frame and a closed connection;
// the printer goes on serving others.
TEST_F(ServerTest, MalformedRequestClosesTheConnectionWithAnError) {
  Fd fd;
  ASSERT_EQ(open_usb(0, 1, std::chrono::seconds(2), fd), OpenResult::ok);
  // The announced body is never sent, so the server has to answer from the header alone; waiting
  // for the body would run into the read timeout below.
  auto bad = header(kFrameMagic, kMaxBody + 10, 1, 0);
  ASSERT_EQ(::send(fd.get(), bad.data(), bad.size(), MSG_NOSIGNAL), ssize_t(bad.size()));
  Frame answer;
  ASSERT_EQ(read_frame(fd.get(), answer, std::chrono::seconds(5)), IoResult::ok);
  EXPECT_EQ(answer.kind, FrameKind::error);
  EXPECT_EQ(std::string(answer.data.begin(), answer.data.end()), "frame too long");
  EXPECT_EQ(read_frame(fd.get(), answer, std::chrono::seconds(5)), IoResult::closed);
  EXPECT_EQ(ZKCMD_TestUnitReady(0, 1), 0);
}

// A client that sends requests but never reads the replies is cut off; the
// printer keeps serving the others.
TEST_F(ServerTest, AClientThatStopsReadingDoesNotHoldThePrinter) {
  Fd hog;
  ASSERT_EQ(open_usb(0, 1, std::chrono::seconds(2), hog), OpenResult::ok);
  Frame tur;
  tur.command = cmd_test_unit_ready;
  auto one = encode(tur);
  std::vector<uint8_t> burst;
  for (int i = 0; i < 4096; ++i) burst.insert(burst.end(), one.begin(), one.end());
  bool cut = false;
  // A full send buffer gives EAGAIN, which only means wait; any other error, such as EPIPE or
  // ECONNRESET, counts as the cut. 200 rounds with a 20 ms sleep bound the waiting to about 4
  // seconds.
  for (int i = 0; i < 200 && !cut; ++i) {
    // Without MSG_DONTWAIT a full buffer could block the test, and without MSG_NOSIGNAL writing to
    // the closed connection would raise SIGPIPE and end the process.
    ssize_t n = ::send(hog.get(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) cut = true;
    if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(cut) << "the printer closes a connection whose replies are not read";
  EXPECT_EQ(ZKCMD_TestUnitReady(0, 1), 0);
}

// Runs requests on the printer directly, without a socket. 900 must be absent from the table at
// first; the table is a shared instance, so the printer sees the new entry without being set up
// again.
TEST_F(ServerTest, UnknownCommandsAnswerInvalidCommandAndTheTableGrows) {
  Request r{900, {}, {}, 0};
  EXPECT_EQ(usb_->execute(r).status, code::invalid_command);
  CommandTable::instance().add(900, {"Echo", [](Printer&, const Request& q, Reply& out) {
                                       out.data = q.data;
                                       return 0;
                                     }});
  r.data = {1, 2};
  Reply reply = usb_->execute(r);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.data, r.data);
  EXPECT_EQ(usb_->log().back().name, "Echo");
  EXPECT_EQ(CommandTable::instance().id_of("Echo"), 900);
}

// The first call has to fall within the 100 ms window to get status 2; the 150 ms sleep then
// outlasts the fault, which nothing removes by hand.
TEST_F(ServerTest, TimedFaultsEndByThemselves) {
  usb_->add_fault(Fault::busy_for(2, std::chrono::milliseconds(100)));
  EXPECT_EQ(ZKCMD_TestUnitReady(0, 1), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ZKCMD_TestUnitReady(0, 1), 0);
}

// Follows Linux's /proc link to the running test binary, so the result does not depend on the
// working directory.
std::filesystem::path bin_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

TEST(Zrtsim, HelpSaysHowToNameThePrinters) {
  std::string cmd = (bin_dir() / "zrtsim").string() + " --help";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(out.find("--usb HA:T"), std::string::npos);
  EXPECT_NE(out.find("--tcp PORT"), std::string::npos);
  EXPECT_NE(out.find("--ic-card T0|T1"), std::string::npos);
}

// The number after the colon counts from 1 and skip from 0: jam:10 gives skip 9, and a bare name
// equals :1. A count that is zero, missing, not a number or too large is refused, as is a mere
// prefix of a name.
TEST(Zrtsim, FaultsAreNamedAsInTheHelp) {
  struct Case {
    const char* text;
    bool ok;
    int32_t code;
    int skip;
  } cases[] = {
      {"ribbon-out", true, code::ribbon_out, 0},
      {"ribbon-out:2", true, code::ribbon_out, 1},
      {"jam:10", true, code::jam, 9},
      {"no-card", true, code::no_card, 0},
      {"ribbon-out:0", false, 0, 0},
      {"ribbon-out:", false, 0, 0},
      {"ribbon-out:x", false, 0, 0},
      {"ribbon-out:99999999999", false, 0, 0},
      {"ribbon", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto f = Fault::parse(c.text);
    ASSERT_EQ(f.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f->code, c.code);
    EXPECT_EQ(f->skip, c.skip);
    EXPECT_EQ(f->count, 1);
  }
  for (auto [text, action] : {std::pair{"corrupt-mag-read", Fault::Action::corrupt_mag_read},
                               std::pair{"long-mag-read", Fault::Action::long_mag_read}}) {
    auto m = Fault::parse(text);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ(m->action, action);
  }
}

class ZrtsimTest : public zrt::testing::TempRootTest {};

TEST_F(ZrtsimTest, ServesAUsbPrinterUntilASignal) {
  auto exe = (bin_dir() / "zrtsim").string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The log option stands before --usb because options apply to the printer that follows them. If
  // exec fails, _exit ends the child without running the exit handlers it copied from the test
  // process.
  if (pid == 0) {
    setenv("ZRT_ROOT", root().c_str(), 1);
    std::string log = (root() / "daemon.log").string();
    execl(exe.c_str(), exe.c_str(), "--name", "daemon", "--log", log.c_str(), "--usb", "1:4",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  UINT32 ha = 1, t = 4;
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = ZKCMD_CheckIfConnected(&ha, &t) != 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(up);
  EXPECT_EQ(ZKCMD_TestUnitReady(1, 4), 0);
  kill(pid, SIGTERM);
  // -1 does not read as a normal exit, so if waitpid never reaps the child within its 100 tries,
  // the check below takes the SIGKILL branch and no daemon outlives the test.
  int status = -1;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "zrtsim did not stop on SIGTERM";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(root() / "usb" / "1-4.sock"));
  std::ifstream in(root() / "daemon.log");
  std::string line;
  std::getline(in, line);
  // The first logged command is the TestUnitReady, so the connection polling above must leave no
  // line in the log.
  EXPECT_EQ(line, "1 TestUnitReady data=0 -> 0");
}

}  // namespace
}  // namespace zrt::emu::testing
