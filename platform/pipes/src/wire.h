// What travels on a pipe's socket.
//
// Opening: the client sends a hello (magic, request); the server's acceptor
// answers with a reply (a Windows error code or 0, the pipe's default time-out,
// the server's process id). A probe (WaitNamedPipeW) ends there; an accepted open
// continues with frames: a 32-bit little-endian length and that many bytes, one
// frame per message, in both directions.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace zrt::pipes::wire {

inline constexpr uint32_t kHelloMagic = 0x5049505Au;  // "ZPIP"
inline constexpr uint32_t kOpen = 1;
inline constexpr uint32_t kProbe = 2;

struct Hello {
  uint32_t magic;
  uint32_t request;
};
static_assert(sizeof(Hello) == 8);

struct Reply {
  uint32_t status;
  uint32_t default_timeout;
  uint32_t server_pid;
};
static_assert(sizeof(Reply) == 12);

// Both loop over short transfers and EINTR; false on an error or the end.
inline bool send_all(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool recv_all(int fd, void* data, size_t size) {
  auto p = static_cast<char*>(data);
  while (size) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zrt::pipes::wire
