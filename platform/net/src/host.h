// The host side of the socket stand-in: POSIX sockets behind neutral types, so
// that the Windows-facing source never sees the C library's socket headers.
// Every result is 0 or a Windows socket error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zrt::net::host {

inline constexpr int kWinInet = 2;
inline constexpr int kWinInet6 = 23;

int open(int win_family, int win_type, int protocol, int& fd);
void close(int fd);
// addr is a Windows sockaddr (family 2 or 23).
int connect(int fd, const uint8_t* addr, size_t len, bool nonblocking);
int send(int fd, const char* data, size_t len, int win_flags, bool nonblocking, size_t& sent);
int recv(int fd, char* data, size_t len, int win_flags, bool nonblocking, size_t& got);
int bytes_waiting(int fd, uint32_t& count);

struct PollItem {
  int fd;
  bool want_read, want_write, want_except;
  bool read = false, write = false, except = false;
};
// timeout_ms < 0: no limit. Finite waits run on the process clock: under virtual
// time a wait that finds nothing after a short real grace moves the clock to its
// deadline and returns.
int poll(std::span<PollItem> items, int64_t timeout_ms, int& ready);

struct Resolved {
  int win_family, win_type, protocol;
  std::vector<uint8_t> win_addr;  // a Windows sockaddr
  std::string canonical;
};
int resolve(const char* host, const char* service, int win_family, int win_type, int protocol, int win_flags,
            std::vector<Resolved>& out);

}  // namespace zrt::net::host
