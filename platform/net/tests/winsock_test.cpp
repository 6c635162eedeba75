/*
 * Exercises the Windows socket calls against a host-side Peer. The fixture starts the library
 * before each of its tests and cleans up afterwards. connect_to() goes through getaddrinfo(),
 * socket() and connect() to get a Windows handle; the test then calls peer.accept() and drives
 * both ends from one thread. The lookup test writes port files below root(), and the select test
 * swaps the clock, which TearDown() sets back. The last test needs no fixture: it loads the built
 * library and checks which object owns each symbol.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "peer.h"
#include "win/ws2tcpip.h"
#include "zrt/clock.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::net::testing::Peer;

class WinsockTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  }
  void TearDown() override {
    // Undoes a test's use_virtual(), so the next test in this process does not inherit a virtual
    // clock.
    zrt::clock::use_real();
    // Succeeds only while a start is still held, so a test that uses up the fixture's start has to
    // start again before it ends.
    EXPECT_EQ(WSACleanup(), 0);
    TempRootTest::TearDown();
  }

  static uint16_t port_of(const ADDRINFOA* a) { return ntohs(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_port); }

  // A stream socket connected to the peer through the name lookup.
  SOCKET connect_to(const Peer& peer) {
    ADDRINFOA hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOA* list = nullptr;
    std::string port = std::to_string(peer.port());
    // A fatal ASSERT returns without a value, which cannot compile in a function returning SOCKET;
    // hence EXPECT here and the separate null check.
    EXPECT_EQ(getaddrinfo("127.0.0.1", port.c_str(), &hints, &list), 0);
    if (!list) return INVALID_SOCKET;
    SOCKET s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(connect(s, list->ai_addr, int(list->ai_addrlen)), 0) << WSAGetLastError();
    freeaddrinfo(list);
    return s;
  }
};

TEST_F(WinsockTest, LoopbackPortComesFromTheAnnouncementFileElseTheServiceNumber) {
  ADDRINFOA hints{};
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* list = nullptr;
  // No port file exists yet, so the service number itself must come back as the port.
  ASSERT_EQ(getaddrinfo("127.0.0.9", "50713", &hints, &list), 0);
  EXPECT_EQ(port_of(list), 50713);
  EXPECT_EQ(list->ai_family, AF_INET);
  EXPECT_EQ(list->ai_addr->sa_family, AF_INET);
  EXPECT_EQ(list->ai_addrlen, sizeof(sockaddr_in));
  freeaddrinfo(list);

  std::filesystem::create_directories(root() / "net");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the lookup reads it.
  std::ofstream(root() / "net" / "127.0.0.9.50713.port") << "41234\n";
  ASSERT_EQ(getaddrinfo("127.0.0.9", "50713", &hints, &list), 0);
  EXPECT_EQ(port_of(list), 41234);
  freeaddrinfo(list);
  // Another service of the same host keeps its number.
  ASSERT_EQ(getaddrinfo("127.0.0.9", "50714", &hints, &list), 0);
  EXPECT_EQ(port_of(list), 50714);
  freeaddrinfo(list);
  // A name that resolves to a loopback address follows the same rule.
  std::ofstream(root() / "net" / "127.0.0.1.50713.port") << "41235\nnet1\n";
  // Keeps localhost from resolving to ::1, since the sockaddr_in casts below need an IPv4 address.
  // The expected port is the first line of the two-line file.
  hints.ai_family = AF_INET;
  ASSERT_EQ(getaddrinfo("localhost", "50713", &hints, &list), 0);
  EXPECT_EQ(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.S_un.S_un_b.s_b1, 127);
  EXPECT_EQ(port_of(list), 41235);
  freeaddrinfo(list);
}

TEST_F(WinsockTest, NameLookupGivesWindowsFamiliesAndErrors) {
  ADDRINFOA hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* list = nullptr;
  ASSERT_EQ(getaddrinfo("::1", "80", &hints, &list), 0);
  // Windows numbers this family 23 and Linux 10, so a host value passed through unchanged would
  // fail here and in sa_family.
  EXPECT_EQ(list->ai_family, AF_INET6);
  EXPECT_EQ(list->ai_addr->sa_family, AF_INET6);
  EXPECT_EQ(list->ai_addrlen, sizeof(sockaddr_in6));
  // ::1 is fifteen zero bytes followed by a 1, in network order.
  EXPECT_EQ(reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_addr.u.Byte[15], 1);
  freeaddrinfo(list);

  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  EXPECT_EQ(getaddrinfo("not a host", "80", &hints, &list), WSAHOST_NOT_FOUND);
  // list still held the freed result of the first lookup, so this shows that a failed call clears
  // the pointer.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  hints.ai_flags = 0;
  hints.ai_family = 99;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", &hints, &list), WSAEAFNOSUPPORT);
}

TEST_F(WinsockTest, SocketHandlesAreNeitherZeroNorHostDescriptors) {
  SOCKET a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET b = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  for (SOCKET s : {a, b}) {
    EXPECT_NE(s, 0u);
    EXPECT_NE(s, INVALID_SOCKET);
    // Host descriptors are non-negative ints, so a handle above INT_MAX cannot be mistaken for
    // one.
    EXPECT_GT(s, SOCKET(INT_MAX));
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(closesocket(a), 0);
  // The handle must be dead after its first close, for closesocket() and send() alike, while b is
  // still open.
  EXPECT_EQ(closesocket(a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(send(a, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(b), 0);
  EXPECT_EQ(socket(AF_INET, 7, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
}

TEST_F(WinsockTest, StartupIsCountedAndRequired) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(WSACleanup(), 0);  // the fixture's start still holds
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  closesocket(s);
  // Gives back the fixture's own start: the count went 1, 2, 1 and now reaches 0, so the calls
  // below must fail.
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
  // A request above 2.2 is accepted but answered with 2.2, whereas 0.9 was refused. TearDown()
  // needs this start for its WSACleanup().
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);  // for the fixture's cleanup
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
}

TEST_F(WinsockTest, DataCrossesAndAClosedPeerReadsAsZero) {
  Peer peer;
  SOCKET s = connect_to(peer);
  // connect() has already returned: the kernel finishes the handshake from the listen queue, so
  // one thread can play both ends without deadlock.
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(send(s, "hello", 5, 0), 5);
  EXPECT_EQ(peer.receive(5), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  peer.send({1, 2, 3});
  char buf[8];
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 3);
  EXPECT_EQ(buf[2], 3);
  peer.close_connection();
  // Zero means an orderly end of the stream, as distinct from SOCKET_ERROR.
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);
  closesocket(s);
}

TEST_F(WinsockTest, ConnectToAClosedPortIsRefused) {
  uint16_t port;
  {
    // Destroyed at the end of the block, which closes the listener and leaves a port number that
    // was just valid but has nobody listening.
    Peer gone;
    port = gone.port();
  }
  ADDRINFOA* list = nullptr;
  ASSERT_EQ(getaddrinfo("127.0.0.1", std::to_string(port).c_str(), nullptr, &list), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(connect(s, list->ai_addr, int(list->ai_addrlen)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  freeaddrinfo(list);
  closesocket(s);
}

TEST_F(WinsockTest, SelectTimeOutRunsOnTheVirtualClock) {
  Peer peer;
  SOCKET s = connect_to(peer);
  ASSERT_TRUE(peer.accept());
  // Switched only after the connection stands, so the expected times count from exactly 1000.
  zrt::clock::use_virtual(1000);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(s, &rd);
  FD_SET(s, &rd);  // once only
  EXPECT_EQ(rd.fd_count, 1u);
  timeval tv{30, 0};
  EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), 0);
  // The whole time-out passes on the virtual clock: 1000 + 30 * 1000 = 31000 ms.
  EXPECT_EQ(zrt::clock::now_ms(), 31000u);
  // select() leaves only the ready sockets in the set, which is why rd is filled again before each
  // later call.
  EXPECT_EQ(rd.fd_count, 0u);
  EXPECT_FALSE(FD_ISSET(s, &rd));

  // Non-blocking: nothing there is an error at once, the clock stays.
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  char buf[4];
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(zrt::clock::now_ms(), 31000u);

  // Readable before the time-out: the clock does not move.
  peer.send({9, 9});
  FD_ZERO(&rd);
  FD_SET(s, &rd);
  // The 1.5 s are given wholly in microseconds; had they been waited out, the clock would read
  // 32500.
  tv = {0, 1500 * 1000};
  EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(s, &rd));
  EXPECT_EQ(zrt::clock::now_ms(), 31000u);
  ULONG waiting = 0;
  EXPECT_EQ(ioctlsocket(s, FIONREAD, &waiting), 0);
  // FIONREAD counts without consuming, so the recv() after it still gets both bytes.
  EXPECT_EQ(waiting, 2u);
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 2);

  // A poll (zero time-out) neither waits nor moves the clock.
  FD_ZERO(&rd);
  FD_SET(s, &rd);
  tv = {0, 0};
  // The recv() above drained the socket, so nothing is ready.
  EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), 0);
  EXPECT_EQ(zrt::clock::now_ms(), 31000u);
  closesocket(s);
}

TEST_F(WinsockTest, SelectRefusesUnknownSocketsAndEmptySets) {
  fd_set rd;
  FD_ZERO(&rd);
  timeval tv{0, 0};
  // With no socket in any set the call is an error, even with a zero time-out, and not a plain
  // sleep.
  EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  FD_SET(SOCKET(12345), &rd);
  EXPECT_EQ(select(0, &rd, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, LastErrorBelongsToTheThread) {
  WSASetLastError(WSAEINTR);
  // Starts at -1 so that the 0 expected below must have come from the new thread; join() makes the
  // read of it well ordered.
  int other = -1;
  std::thread([&] { other = WSAGetLastError(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
}

TEST(WinsockLibrary, ExportsNoneOfTheCLibrarySocketNames) {
  void* lib = dlopen(ZRTNET_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Gives the file name of the object that defines a symbol, or "" if none is found. dlsym() on a
  // handle also searches the library's dependencies, so "socket" may well resolve, but to the C
  // library's file.
  auto owner = [&](const char* name) -> std::string {
    void* p = dlsym(lib, name);
    Dl_info info{};
    if (!p || !dladdr(p, &info) || !info.dli_fname) return "";
    return std::filesystem::path(info.dli_fname).filename().string();
  };
  for (const char* name : {"socket", "connect", "send", "recv", "select", "getaddrinfo", "freeaddrinfo"}) {
    EXPECT_NE(owner(name), "zrtnet.so") << name;
    EXPECT_EQ(owner(("zrtnet_" + std::string(name)).c_str()), "zrtnet.so") << name;
  }
  EXPECT_EQ(owner("WSAStartup"), "zrtnet.so");
  dlclose(lib);
}

}  // namespace
