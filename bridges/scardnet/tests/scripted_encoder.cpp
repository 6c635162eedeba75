// The scripted encoder over POSIX sockets (kept apart from the Winsock stand-in).
#include "scripted_encoder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace netscard_testing {
namespace {

// Most significant byte first: the shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03
// 04. The caller makes sure four bytes exist from `at`.
void put_be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A data reply (code 4) with a plain block.
Bytes data_reply(const Bytes& payload) {
  // Rounded up to 16-byte blocks: 10 bytes take one block, 17 take two, none take zero. The rest
  // stays zero as padding.
  size_t count = (payload.size() + 15) / 16;
  Bytes f(16 + 16 + 16 * count, 0);
  f[0] = 0xF7;
  f[2] = 4;
  // The length counts 4-byte words after the first 8 bytes. A 10-byte payload makes a 48-byte
  // frame, so 10.
  put_be32(f, 4, uint32_t((f.size() - 8) / 4));
  uint32_t sum = 0;
  for (uint8_t b : payload) sum += b;
  put_be32(f, 20, sum);
  // The true length, without the padding, so that the reader can cut it off.
  put_be32(f, 24, uint32_t(payload.size()));
  put_be32(f, 28, uint32_t(count));
  std::copy(payload.begin(), payload.end(), f.begin() + 32);
  return f;
}

}  // namespace

ScriptedEncoder::ScriptedEncoder(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000005);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 1);
  // The port was left 0 for the system to choose; getsockname tells which one it took.
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because serve() uses the listening socket at once.
  thread_ = std::thread([this] { serve(); });
}

ScriptedEncoder::~ScriptedEncoder() {
  ::shutdown(listener_, SHUT_RDWR);
  if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
  // The shutdowns end a blocked accept or recv, so the thread can finish. The descriptors are
  // closed after the join, when serve() no longer uses them.
  thread_.join();
  ::close(listener_);
  if (peer_ >= 0) ::close(peer_);
}

std::vector<Bytes> ScriptedEncoder::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

// Loops because recv may return less than asked. A closed connection and an error both give false.
bool ScriptedEncoder::read_exact(uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(peer_, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

// Serves a single connection until a read fails.
void ScriptedEncoder::serve() {
  peer_ = ::accept(listener_, nullptr, nullptr);
  if (peer_ < 0) return;
  Bytes greeting(20, 0);
  greeting[0] = 0xF3;
  greeting[2] = 2;
  put_be32(greeting, 4, 3);
  ::send(peer_, greeting.data(), greeting.size(), MSG_NOSIGNAL);
  for (;;) {
    uint8_t header[8];
    if (!read_exact(header, 8)) return;
    Bytes body(size_t(be32(header + 4)) * 4);
    if (!read_exact(body.data(), body.size())) return;
    // A plain data block from byte 12 of the body (20 of the frame).
    Bytes payload;
    if (body.size() >= 28) {
      size_t n = be32(&body[12 + 8]);
      // The stated length drops the padding, and the minimum keeps the copy inside the body. A
      // body under 28 bytes is recorded as an empty payload.
      payload.assign(body.begin() + 28, body.begin() + 28 + long(std::min(n, body.size() - 28)));
    }
    size_t index;
    {
      // The lock is released before the script runs, so a script may call received() itself.
      std::lock_guard lock(mutex_);
      index = received_.size();
      received_.push_back(payload);
    }
    if (auto answer = script_(payload, index)) {
      Bytes f = data_reply(*answer);
      ::send(peer_, f.data(), f.size(), MSG_NOSIGNAL);
    }
  }
}

}  // namespace netscard_testing
