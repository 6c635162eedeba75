// Sends a double-sided card's planes (12 x 687,904 bytes) through netctl to
// an embedded emulator, and the same bytes through a plain loopback TCP
// socket pair; compare the two bytes_per_second figures (the library path
// should reach at least half of the plain one).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "netctl.h"
#include "zrt/emulator/server.h"
#include "zrt/root.h"

namespace {

using namespace zrt::emu;

// Times two ways of moving the same planes over loopback, each waiting for an answer before the
// next plane goes out. The first runs an emulator server in this process under a temporary root
// and drives it through the client library; the second replaces both with a bare socket pair and a
// reading thread. Both count payload bytes only, so their rates can be compared.
constexpr int kPlanes = 12;
const std::vector<BYTE>& plane() {
  static std::vector<BYTE> p(kPlaneSize, 0x5A);
  return p;
}

struct Root {
  Root() {
    char tmpl[] = "/tmp/zrt-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    zrt::root::set(dir);
  }
  ~Root() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

void BM_NetctlImageOut(benchmark::State& state) {
  // Declared before the server so that it is destroyed after it; the directory goes only once the
  // server is gone.
  Root root;
  EmulatorServer server;
  PrinterConfig c;
  c.name = "bench";
  server.add_tcp(c);
  server.start();
  const BYTE address[16] = {127, 0, 0, 1};
  NETCTL_CONN conn = 0;
  INT32 detail = 0;
  if (P_Connect(&conn, 0, &detail, 0, address, nullptr, 2000) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  UINT32 seq = 0;
  std::vector<BYTE> reply(512);
  for (auto _ : state) {
    for (int i = 0; i < kPlanes; ++i) {
      // The bit cycles through 1, 2, 4, 8 while i / 6 switches halfway: plane 5 goes out with 2
      // and 0, plane 7 with 8 and 1.
      int bit = 1 << (i % 4);
      if (P_ImageOut(conn, &detail, &seq, plane().data(), INT32(plane().size()), bit, i / 6) != 0) {
        state.SkipWithError("image out failed");
        return;
      }
      UINT32 value = 0;
      INT32 type = 0, length = 0;
      if (P_CheckReply(conn, &detail, &value, &type, reply.data(), &length, 60000) != 0) {
        state.SkipWithError("no reply");
        return;
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPlanes * int64_t(kPlaneSize));
  P_Close(conn, &detail);
}
// Wall-clock time, because much of the work happens in other threads, which the calling thread's
// CPU time would leave out.
BENCHMARK(BM_NetctlImageOut)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes over a bare loopback connection: each plane is sent, read
// whole by the peer and acknowledged with one byte.
void BM_PlainSocket(benchmark::State& state) {
  Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener.get(), 1);
  socklen_t len = sizeof a;
  // The port was left at zero, so the system picked one; connect needs it read back.
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  Fd client(::socket(AF_INET, SOCK_STREAM, 0));
  if (::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  Fd peer(::accept(listener.get(), nullptr, nullptr));
  int one = 1;
  setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(peer.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread sink([&] {
    std::vector<uint8_t> buf(256 * 1024);
    size_t got = 0;
    for (;;) {
      ssize_t n = ::recv(peer.get(), buf.data(), buf.size(), 0);
      if (n <= 0) return;
      got += size_t(n);
      // TCP keeps no plane boundaries, so bytes are counted: with this buffer a plane takes at
      // least three reads, such as 262,144 twice and then 163,616.
      while (got >= kPlaneSize) {
        got -= kPlaneSize;
        char ack = 1;
        ::send(peer.get(), &ack, 1, MSG_NOSIGNAL);
      }
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kPlanes; ++i) {
      const BYTE* p = plane().data();
      size_t left = plane().size();
      while (left > 0) {
        ssize_t n = ::send(client.get(), p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
      }
      char ack;
      if (::recv(client.get(), &ack, 1, 0) != 1) {
        state.SkipWithError("no acknowledgement");
        break;
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPlanes * int64_t(kPlaneSize));
  ::shutdown(client.get(), SHUT_RDWR);
  // The shutdown above makes the thread's recv return and ends its loop; without it this join
  // would wait forever.
  sink.join();
}
BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
