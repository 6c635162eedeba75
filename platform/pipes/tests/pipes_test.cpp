/*
 * Drives the Windows named-pipe calls against one message-type pipe name, with the client end in
 * the same process, in a child process or on a raw Unix socket that speaks the wire's hello and
 * frames itself. The fixture makes both ends. A server instance has to exist before a client
 * opens, and connects and reads that cannot finish at once are followed through an OVERLAPPED and
 * its event. A test reuses one OVERLAPPED for several operations, so each has to finish before the
 * next starts. Failures are told apart by GetLastError, read before another call can change it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "helpers/child_process.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/identity.h"
#include "win/lasterror.h"
#include "win/pipe.h"
#include "win/process.h"
#include "win/sync.h"
#include "zrt/command_line.h"
#include "zrt/identity.h"
#include "zrt/pipes.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

constexpr char16_t kPath[] = u"\\\\.\\pipe\\ZrtPipeTest";

// Owns one handle and closes it at the end of the scope. Null and INVALID_HANDLE_VALUE both count
// as empty, because CreateEventW fails with the first and CreateFileW and CreateNamedPipeW with
// the second. Copying is off, since two owners would close the same handle twice.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

// A child process of the pipe tests (tests/helpers/pipe_child.cpp).
struct Child : zrt::testing::Child {
  explicit Child(const std::vector<std::u16string>& args) {
    zrt::testing::start_child(*this, args, {}, u"pipes_test_child.exe");
  }
};

// Has to stay equal to the child's own pattern(). Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so
// on, repeating every 256 bytes. The tests' parts of 1000 and 700 bytes are no multiple of 256, so
// a lost or swapped part shows in the comparison.
std::vector<unsigned char> pattern(size_t size) {
  std::vector<unsigned char> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

class PipesTest : public zrt::testing::TempRootTest {
 protected:
  // The caller owns the returned handle. open_extra replaces FILE_FLAG_OVERLAPPED instead of
  // adding to it, so a test that passes another flag gets an end that is not overlapped.
  HANDLE server(DWORD instances = 1, LPSECURITY_ATTRIBUTES sa = nullptr, DWORD open_extra = FILE_FLAG_OVERLAPPED) {
    return CreateNamedPipeW(kPath, PIPE_ACCESS_DUPLEX | open_extra, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                            instances, 4096, 4096, 200, sa);
  }
  static HANDLE client(const char16_t* path = kPath) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  // A client of the pipe's own wire (opened, answered), or -1.
  static int raw_client() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto path = zrt::pipes::socket_path(u"ZrtPipeTest");
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    uint32_t hello[2] = {0x5049505Au, 1}, reply[3] = {};
    // The order is the protocol's: connect, send the 8-byte hello with request 1 (kOpen), then
    // read the 12-byte reply, whose first word is 0 when the open is accepted. From then on the
    // caller owns the socket and whatever it writes is read as frames.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::write(fd, hello, sizeof hello) != 8 ||
        ::read(fd, reply, sizeof reply) != 12 || reply[0] != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Waits for the overlapped connect of `pipe` to complete (a client came).
  static void connected(HANDLE pipe, OVERLAPPED& ov) {
    // The wait is bounded, so a client that never comes fails the test instead of hanging it. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(WaitForSingleObject(ov.hEvent, 10000), WAIT_OBJECT_0);
    DWORD n = 0;
    ASSERT_TRUE(GetOverlappedResult(pipe, &ov, &n, FALSE)) << GetLastError();
  }
};

TEST_F(PipesTest, MessageLongerThanTheBufferIsReadInPartsAcrossProcesses) {
  Handle s(server());
  ASSERT_TRUE(s.valid());
  // Manual reset, so the wait in connected() does not use up the signal.
  Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = ev.h;
  // An overlapped connect returns FALSE even when all is well; ERROR_IO_PENDING is what says that
  // the end is listening. It starts before the child does, otherwise the client could come first
  // and the error would be ERROR_PIPE_CONNECTED.
  ASSERT_FALSE(ConnectNamedPipe(s.h, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(s.h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  // The child sends 3000 bytes and then blocks until the answer comes, so the server has to write
  // before it waits for the child's exit. With parts of 700 the child needs five reads: four end
  // in ERROR_MORE_DATA (2800 bytes) and the fifth brings the last 200.
  Child child({u"echo", kPath, u"3000", u"700"});
  ASSERT_TRUE(child.started);
  connected(s.h, ov);
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeClientProcessId(s.h, &pid));
  EXPECT_EQ(pid, child.pi.dwProcessId);

  // Overlapped reads of 1000 bytes: two parts with ERROR_MORE_DATA, then the end.
  std::vector<unsigned char> got;
  for (int part = 0;; ++part) {
    unsigned char buf[1000];
    DWORD r = 0;
    BOOL ok = ReadFile(s.h, buf, sizeof buf, &r, &ov);
    // A read may finish at once or stay pending, and ERROR_MORE_DATA can come either way. In that
    // case r still holds the size of the part, which is why the bytes are appended before ok is
    // looked at.
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(s.h, &ov, &r, TRUE);
    got.insert(got.end(), buf, buf + r);
    if (ok) break;
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // Parts 0 and 1 may report more data; part 2 has to succeed. This also keeps a faulty pipe
    // from looping for ever.
    ASSERT_LT(part, 2);
  }
  EXPECT_EQ(got, pattern(3000));
  // The answer goes back whole; the child reads it in 700-byte parts and checks it.
  DWORD w = 0;
  ASSERT_TRUE(WriteFile(s.h, got.data(), static_cast<DWORD>(got.size()), &w, &ov));
  EXPECT_EQ(w, 3000u);
  EXPECT_EQ(child.wait(), 0u);
}

TEST_F(PipesTest, PeerThatEndsGivesBrokenPipeAndNoData) {
  Handle s(server());
  Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = ev.h;
  ASSERT_FALSE(ConnectNamedPipe(s.h, &ov));
  Child child({u"send-exit", kPath, u"10"});
  connected(s.h, ov);
  // The child exits without closing its handle, so the end of the pipe comes from the end of the
  // process, while its 10 bytes are still unread.
  ASSERT_EQ(child.wait(), 0u);
  // What the client sent before it ended is still there; then the pipe is broken
  // (the end may be seen a moment after the process has gone).
  unsigned char buf[64];
  DWORD r = 0;
  auto read = [&] {
    BOOL ok = ReadFile(s.h, buf, sizeof buf, &r, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(s.h, &ov, &r, TRUE);
    return ok;
  };
  ASSERT_TRUE(read());
  EXPECT_EQ(r, 10u);
  EXPECT_FALSE(read());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // The broken state lasts: a further read fails at once in the same way, while a write or a new
  // connect on this end reports ERROR_NO_DATA until it is disconnected.
  EXPECT_FALSE(ReadFile(s.h, buf, sizeof buf, &r, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(WriteFile(s.h, buf, 4, &r, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  EXPECT_FALSE(ConnectNamedPipe(s.h, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  // Disconnected, the end is not connected until it listens again.
  ASSERT_TRUE(DisconnectNamedPipe(s.h));
  EXPECT_FALSE(ReadFile(s.h, buf, sizeof buf, &r, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_FALSE(WriteFile(s.h, buf, 4, &r, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_FALSE(ConnectNamedPipe(s.h, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
}

TEST_F(PipesTest, BusyServerAndWaitNamedPipe) {
  Handle s(server(1));
  Handle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = ev.h;
  ASSERT_FALSE(ConnectNamedPipe(s.h, &ov));
  // Both events have to exist before the child starts, because it only opens them and exits with 5
  // if one is missing. It sets the first after its open has succeeded, so from then on the
  // instance is known to be taken.
  Handle ready(CreateEventW(nullptr, TRUE, FALSE, u"Global\\ZrtPipeReady"));
  Handle done(CreateEventW(nullptr, TRUE, FALSE, u"Global\\ZrtPipeDone"));
  Child child({u"hold", kPath, u"Global\\ZrtPipeReady", u"Global\\ZrtPipeDone"});
  ASSERT_EQ(WaitForSingleObject(ready.h, 10000), WAIT_OBJECT_0);
  connected(s.h, ov);

  // The only instance is taken by the child.
  EXPECT_EQ(client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // The name exists but no instance is free, so the 30 ms run out. A name that does not exist
  // gives ERROR_FILE_NOT_FOUND instead.
  EXPECT_FALSE(WaitNamedPipeW(kPath, 30));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  // Creation has to fail: the pipe allows one instance and s is it.
  EXPECT_FALSE(CreateNamedPipeW(kPath, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr) !=
               INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

  // The child lets go; the server listens again and the waiting client gets in.
  std::thread freer([&] {
    // The child's exit comes before the disconnect, and only the new connect makes the instance
    // free for the waiting main thread. If the child does not end, the thread gives up and the
    // wait below runs into its own time-out.
    SetEvent(done.h);
    if (WaitForSingleObject(child.pi.hProcess, 10000) != WAIT_OBJECT_0) return;
    DisconnectNamedPipe(s.h);
    ConnectNamedPipe(s.h, &ov);
  });
  // An EXPECT, not an ASSERT: returning here would destroy a thread that has not been joined,
  // which ends the whole process. Success does not reserve the instance, so the client still has
  // to open it afterwards.
  EXPECT_TRUE(WaitNamedPipeW(kPath, 10000)) << GetLastError();
  freer.join();
  Handle c(client());
  EXPECT_TRUE(c.valid()) << GetLastError();
  EXPECT_EQ(child.wait(), 0u);
}

TEST_F(PipesTest, ClientThatCameFirstGivesPipeConnected) {
  Handle s(server());
  Handle c(client());
  ASSERT_TRUE(c.valid()) << GetLastError();
  Handle ev(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = ev.h;
  // FALSE with ERROR_PIPE_CONNECTED means the client is already there and nothing is pending, so a
  // caller goes straight on to reading and writing.
  EXPECT_FALSE(ConnectNamedPipe(s.h, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
}

TEST_F(PipesTest, CancelledPendingReadEndsAbortedAndCompletionWaitsBesideOtherEvents) {
  Handle s(server());
  Handle c(client());
  ASSERT_TRUE(c.valid());
  Handle other(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Starts signalled on purpose: the zero-time wait below times out only if starting the read has
  // reset the event.
  Handle ev(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = ev.h;
  unsigned char buf[16];
  DWORD r = 0;
  ASSERT_FALSE(ReadFile(s.h, buf, sizeof buf, &r, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  HANDLE both[] = {other.h, ev.h};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(CancelIo(s.h));
  // The result is WAIT_OBJECT_0 plus the index in both, so 1 stands for ev; the other event is
  // never set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(GetOverlappedResult(s.h, &ov, &r, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // The next read is served by the next message.
  ASSERT_FALSE(ReadFile(s.h, buf, sizeof buf, &r, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  DWORD w = 0;
  ASSERT_TRUE(WriteFile(c.h, "hello", 5, &w, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(GetOverlappedResult(s.h, &ov, &r, FALSE));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), r), "hello");
}

TEST_F(PipesTest, ByteReadModeJoinsMessagesAndMessageModeKeepsThem) {
  Handle s(server());
  Handle c(client());
  DWORD w = 0;
  ASSERT_TRUE(WriteFile(s.h, "abc", 3, &w, nullptr));
  // An empty write is a message of its own, and the reader has to see it between the other two.
  ASSERT_TRUE(WriteFile(s.h, "", 0, &w, nullptr));
  ASSERT_TRUE(WriteFile(s.h, "de", 2, &w, nullptr));
  // A client starts in byte read mode; wait until both messages have arrived.
  char buf[8] = {};
  DWORD r = 0;
  ASSERT_TRUE(ReadFile(c.h, buf, 2, &r, nullptr));
  EXPECT_EQ(std::string(buf, r), "ab");
  DWORD mode = PIPE_READMODE_MESSAGE;
  // The switch comes in the middle of "abc", after two bytes were read. The rest, "c", is then
  // read as the end of that message and is not joined with what follows.
  ASSERT_TRUE(SetNamedPipeHandleState(c.h, &mode, nullptr, nullptr));
  ASSERT_TRUE(ReadFile(c.h, buf, sizeof buf, &r, nullptr));
  EXPECT_EQ(std::string(buf, r), "c");
  ASSERT_TRUE(ReadFile(c.h, buf, sizeof buf, &r, nullptr));
  // A successful read of 0 bytes is the empty message; a peer that has gone makes the read fail
  // instead.
  EXPECT_EQ(r, 0u);
  ASSERT_TRUE(ReadFile(c.h, buf, sizeof buf, &r, nullptr));
  EXPECT_EQ(std::string(buf, r), "de");
}

TEST_F(PipesTest, OversizedFrameClosesTheConnectionWithoutAllocatingIt) {
  Handle s(server());
  int fd = raw_client();
  ASSERT_GE(fd, 0);
  // Sent as a frame's length, nearly 4 GiB, with no body after it. The read therefore has to fail
  // on the length alone; a server that waited for the body would block here.
  uint32_t huge = 0xFFFFFFF0u;
  ASSERT_EQ(::write(fd, &huge, 4), 4);
  char buf[16];
  DWORD r = 0;
  EXPECT_FALSE(ReadFile(s.h, buf, sizeof buf, &r, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(::read(fd, buf, sizeof buf), 0);  // the server's side has closed
  ::close(fd);
}

// A message on its way counts with every piece that has come, so a reader can
// tell a slow writer from an idle one; nothing is taken by looking.
TEST_F(PipesTest, PeekCountsAMessageStillComingAndTakesNothing) {
  Handle s(server());
  int fd = raw_client();
  ASSERT_GE(fd, 0);
  DWORD total = 0, before = 0;
  ASSERT_TRUE(PeekNamedPipe(s.h, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(total, 0u) << "nothing has come";
  uint32_t length = 6;
  ASSERT_EQ(::write(fd, &length, 4), 4);
  for (const char* piece : {"ab", "cd"}) {
    ASSERT_EQ(::write(fd, piece, 2), 2);
    before = total;
    ASSERT_TRUE(PeekNamedPipe(s.h, nullptr, 0, nullptr, &total, nullptr));
    // Only growth is checked while the message is incomplete; the exact count is checked once all
    // six bytes are in.
    EXPECT_GT(total, before) << "each piece counts at once";
  }
  ASSERT_EQ(::write(fd, "ef", 2), 2);
  char buf[16] = {};
  DWORD copied = 0, left = 0;
  // Polls for about a second at most. The values checked afterwards come from the last look: with
  // room for 4 of the 6 bytes it copies "abcd" and reports 2 left.
  for (int i = 0; i < 1000 && total != 6; ++i) {
    ASSERT_TRUE(PeekNamedPipe(s.h, buf, 4, &copied, &total, &left));
    if (total != 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(total, 6u) << "the whole message, its length not counted";
  EXPECT_EQ(std::string(buf, copied), "abcd");
  EXPECT_EQ(left, 2u);
  DWORD r = 0;
  ASSERT_TRUE(ReadFile(s.h, buf, sizeof buf, &r, nullptr));
  EXPECT_EQ(std::string(buf, r), "abcdef") << "the look took nothing";
  ::close(fd);
  // The close may be noticed a little late, so looks that still succeed are repeated until one
  // fails. The call after the loop then gives a fresh error to check.
  for (int i = 0; i < 1000 && PeekNamedPipe(s.h, nullptr, 0, nullptr, &total, nullptr); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(PeekNamedPipe(s.h, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST_F(PipesTest, NamesOfThisComputerReachThePipeAndOthersDoNot) {
  // Two instances, because two of the cases below succeed and an instance is not free again when
  // its client closes; the server would first have to disconnect it and listen.
  Handle s1(server(2));
  Handle s2(server(2));
  struct Case {
    std::u16string path;
    DWORD error;
  };
  std::u16string me = zrt::identity::computer_name();
  std::u16string lower;
  for (char16_t ch : me) lower += zrt::to_lower(ch);
  const std::vector<Case> cases = {
      {u"\\\\.\\PIPE\\zrtpipetest", 0},
      {u"\\\\" + lower + u"\\pipe\\ZrtPipeTest", 0},
      {u"\\\\ELSEWHERE\\pipe\\ZrtPipeTest", ERROR_BAD_NETPATH},
      {u"\\\\.\\pipe\\NoSuchPipe", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    Handle h(client(c.path.c_str()));
    EXPECT_EQ(h.valid(), c.error == 0) << zrt::to_utf8(c.path) << " " << GetLastError();
    // The error is still the one left by the open in client().
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << zrt::to_utf8(c.path);
    }
  }
  EXPECT_FALSE(WaitNamedPipeW(u"\\\\.\\pipe\\NoSuchPipe", 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PipesTest, AccessFollowsThePipesClientsAndImpersonationNamesThePeer) {
  if (::geteuid() == 0) {
    // Another user (nobody) may open a pipe for local users but not one of its owner.
    std::filesystem::permissions(root(), std::filesystem::perms(0755));
    // The name given here does not matter, only the directory that holds the sockets. The other
    // user has to be able to pass through it, so that a refusal comes from the pipe's own access
    // rule and not from the file system.
    std::filesystem::permissions(zrt::pipes::socket_path(u"x").parent_path(), std::filesystem::perms(0755));
    {
      // The inner scope closes this instance before the next server is made; with a limit of one,
      // that creation would otherwise fail.
      Handle s(server(1));
      Child other({u"open-as", u"65534", kPath});
      EXPECT_EQ(other.wait(), 6u);
    }
    // The access rule travels in the security descriptor field of SECURITY_ATTRIBUTES.
    ZRT_PIPE_ACCESS local{ZRT_PIPE_ACCESS_TAG, ZrtPipeLocalUsers, {}};
    SECURITY_ATTRIBUTES sa{sizeof sa, &local, FALSE};
    Handle s(server(1, &sa));
    Child other({u"open-as", u"65534", kPath});
    EXPECT_EQ(other.wait(), 0u);
  } else {
    // Without root the test cannot become another user, so the pipe is given to somebody else and
    // the test's own open has to be refused.
    ZRT_PIPE_ACCESS access{ZRT_PIPE_ACCESS_TAG, ZrtPipeNamedUser, u"somebody-else"};
    SECURITY_ATTRIBUTES sa{sizeof sa, &access, FALSE};
    Handle s(server(1, &sa));
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(client(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  Handle s(server(1));
  Handle c(client());
  ASSERT_TRUE(c.valid());
  ASSERT_TRUE(ImpersonateNamedPipeClient(s.h));
  WCHAR name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  ASSERT_TRUE(GetUserNameW(name, &size));
  // The client end is in this process, so the impersonated name has to be that of the test's own
  // effective user.
  EXPECT_EQ(std::u16string(name), zrt::identity::user_name_of_uid(::geteuid()));
  RevertToSelf();
  EXPECT_FALSE(zrt::identity::thread_impersonation().has_value());
}

TEST_F(PipesTest, FirstInstanceFlagIsRefusedAndTheNameIsFreedAtClose) {
  {
    Handle s(server());
    ASSERT_TRUE(s.valid());
    // The one allowed instance is taken as well, yet the flag decides the error:
    // ERROR_ACCESS_DENIED, not the ERROR_PIPE_BUSY that a full pipe gives without it.
    Handle again(server(1, nullptr, FILE_FLAG_FIRST_PIPE_INSTANCE));
    EXPECT_FALSE(again.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // Closing the last instance removes the name, so an open finds nothing instead of a busy pipe,
  // and the name can be created again.
  EXPECT_EQ(client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Handle s(server());
  EXPECT_TRUE(s.valid());
}

}  // namespace
