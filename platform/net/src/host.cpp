/*
 * Runs socket calls on POSIX descriptors and translates families, types, flags, addresses and
 * errors between the Windows values and the host's. Descriptors are opened non-blocking, so
 * blocking behaviour is made here: connect, send and recv try the host call first, and when it
 * cannot finish they either return WSAEWOULDBLOCK or wait in ::poll, as the caller's nonblocking
 * argument says. No state is kept between calls, so the caller owns a descriptor from open until
 * close. Finite waits in poll follow the process clock, while the limits inside connect and send
 * are real time.
 */
#include "host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <fstream>

#include "win/wsaerror.h"
#include "zrt/clock.h"
#include "zrt/root.h"

namespace zrt::net::host {
namespace {

// How long a wait on the virtual clock looks in real time before it takes the
// time-out: long enough for a peer in this process or on this machine to answer.
constexpr int kVirtualGraceMs = 500;
// A connect that is not answered within this (real) time fails.
constexpr int kConnectLimitMs = 10000;

// Never yields 0: an errno outside the list, and even 0 itself, becomes WSAEINVAL. Callers
// therefore test for success before they translate.
int from_errno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Unspecified (0) and unknown (-1) stay apart because resolve accepts the first and rejects the
// second, while open rejects both.
int to_host_family(int win_family) {
  switch (win_family) {
    case 0: return AF_UNSPEC;
    case kWinInet: return AF_INET;
    case kWinInet6: return AF_INET6;
    default: return -1;
  }
}

int to_host_type(int win_type) {
  switch (win_type) {
    case 0: return 0;
    case 1: return SOCK_STREAM;
    case 2: return SOCK_DGRAM;
    default: return -1;
  }
}

int to_win_type(int type) { return type == SOCK_STREAM ? 1 : type == SOCK_DGRAM ? 2 : 0; }

// The Windows and the host sockaddr share their layout but not the family values.
bool to_host_addr(const uint8_t* addr, size_t len, sockaddr_storage& out, socklen_t& out_len) {
  // The two family bytes must be present before they can be read; memcpy is used because the byte
  // pointer promises no alignment.
  if (!addr || len < 2) return false;
  uint16_t family;
  std::memcpy(&family, addr, 2);
  // The family decides the size: 16 bytes for family 2, 28 for family 23. A longer buffer is
  // accepted and its tail ignored, so a 128-byte sockaddr_storage holding family 2 passes on 16
  // bytes.
  size_t need = family == kWinInet ? sizeof(sockaddr_in) : family == kWinInet6 ? sizeof(sockaddr_in6) : 0;
  if (need == 0 || len < need) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, addr, need);
  out.ss_family = family == kWinInet ? AF_INET : AF_INET6;
  out_len = socklen_t(need);
  return true;
}

int poll_once(std::span<PollItem> items, int timeout_ms, int& ready) {
  // Kept in the same order as items, since the results below are matched by index.
  std::vector<pollfd> fds;
  for (auto& i : items)
    fds.push_back({i.fd, short((i.want_read ? POLLIN : 0) | (i.want_write ? POLLOUT : 0) | (i.want_except ? POLLPRI : 0)), 0});
  int n;
  // An interrupted poll starts again with the full timeout_ms, so signals can lengthen the wait.
  do n = ::poll(fds.data(), fds.size(), timeout_ms);
  while (n < 0 && errno == EINTR);
  if (n < 0) return from_errno(errno);
  ready = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    short r = fds[k].revents;
    auto& i = items[k];
    // A closed or failed connection reads (recv tells which).
    i.read = i.want_read && (r & (POLLIN | POLLHUP | POLLERR));
    i.write = i.want_write && (r & (POLLOUT | POLLERR));
    i.except = i.want_except && (r & POLLPRI);
    // Counts conditions, not descriptors: a socket both readable and writable adds 2, which is the
    // total select hands back.
    ready += int(i.read) + int(i.write) + int(i.except);
  }
  return 0;
}

// Expects an AF_INET or AF_INET6 address, as any other family would be read as IPv6. The text
// becomes part of a file name in announced_port.
std::string address_text(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = a->sa_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr)
                                              : &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
  inet_ntop(a->sa_family, bytes, text, sizeof text);
  return text;
}

bool is_loopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  if (a->sa_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
  return false;
}

// The port a loopback peer announces for a service, if it does.
int announced_port(const std::string& address, const char* service) {
  std::ifstream in(zrt::root::dir() / "net" / (address + "." + service + ".port"));
  long port = 0;
  // Text that is no number, or a port outside 1 to 65535, counts as no announcement, and resolve
  // then keeps the port it already has.
  if (in >> port && port > 0 && port < 65536) return int(port);
  return 0;
}

}  // namespace

int open(int win_family, int win_type, int protocol, int& fd) {
  int family = to_host_family(win_family), type = to_host_type(win_type);
  // A socket needs a definite family and type, so the 0 that serves as a wildcard in resolve is
  // refused here.
  if (family <= 0) return WSAEAFNOSUPPORT;
  if (type <= 0) return WSAESOCKTNOSUPPORT;
  // SOCK_NONBLOCK is set whatever mode the Windows side wants; the waits in connect and send rely
  // on it to get control back. SOCK_CLOEXEC keeps the descriptor out of programs this process
  // executes.
  fd = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
  return fd < 0 ? from_errno(errno) : 0;
}

void close(int fd) { ::close(fd); }

int connect(int fd, const uint8_t* addr, size_t len, bool nonblocking) {
  sockaddr_storage a;
  socklen_t alen;
  if (!to_host_addr(addr, len, a, alen)) return WSAEFAULT;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), alen) == 0) return 0;
  if (errno != EINPROGRESS) return from_errno(errno);
  // Windows reports a started connect as WSAEWOULDBLOCK, so EINPROGRESS does not go through
  // from_errno here. The caller learns the outcome later through poll.
  if (nonblocking) return WSAEWOULDBLOCK;
  pollfd p{fd, POLLOUT, 0};
  int n;
  do n = ::poll(&p, 1, kConnectLimitMs);
  while (n < 0 && errno == EINTR);
  if (n == 0) return WSAETIMEDOUT;
  int err = 0;
  socklen_t el = sizeof err;
  // Writable only means that the attempt has ended. SO_ERROR tells how, with 0 for a connection
  // that was made.
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
  return err ? from_errno(err) : 0;
}

// Success with sent below len is possible: once some bytes are out, a later error or full buffer
// returns 0 with the partial count, because those bytes cannot be taken back.
int send(int fd, const char* data, size_t len, int win_flags, bool nonblocking, size_t& sent) {
  sent = 0;
  // The second condition lets a zero-length send reach the host once, which matters for an empty
  // datagram; the break below then ends the loop.
  while (sent < len || len == 0) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE, reported as WSAECONNRESET, instead of a
    // SIGPIPE that would by default end the process.
    ssize_t n = ::send(fd, data + sent, len - sent, MSG_NOSIGNAL | ((win_flags & 1) ? MSG_OOB : 0));
    if (n >= 0) {
      sent += size_t(n);
      if (len == 0) break;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || nonblocking) return sent > 0 ? 0 : from_errno(errno);
    // A blocking send waits for room, but not without a bound.
    pollfd p{fd, POLLOUT, 0};
    // The limit applies to each stall, not to the whole send. An interrupted wait returns -1 and
    // simply leads to another attempt.
    if (::poll(&p, 1, kConnectLimitMs) == 0) return sent > 0 ? 0 : WSAETIMEDOUT;
  }
  return 0;
}

// Zero bytes is a success, and for a stream read with room in the buffer it means that the peer
// has closed its side.
int recv(int fd, char* data, size_t len, int win_flags, bool nonblocking, size_t& got) {
  int flags = ((win_flags & 1) ? MSG_OOB : 0) | ((win_flags & 2) ? MSG_PEEK : 0) | ((win_flags & 8) ? MSG_WAITALL : 0);
  for (;;) {
    ssize_t n = ::recv(fd, data, len, flags | MSG_DONTWAIT);
    if (n >= 0) {
      got = size_t(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || nonblocking) return from_errno(errno);
    // Unlike send, a blocking receive has no time limit. A hang-up or error also wakes this poll,
    // and the next ::recv reports it.
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

int bytes_waiting(int fd, uint32_t& count) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return from_errno(errno);
  count = uint32_t(n);
  return 0;
}

// A time-out is not an error: it returns 0 with ready at 0.
int poll(std::span<PollItem> items, int64_t timeout_ms, int& ready) {
  if (timeout_ms < 0) return poll_once(items, -1, ready);
  if (timeout_ms == 0 || !zrt::clock::is_virtual()) {
    // Real time: wait in slices, so that a very long time-out stays a valid int.
    uint64_t deadline = zrt::clock::now_ms() + uint64_t(timeout_ms);
    for (;;) {
      uint64_t now = zrt::clock::now_ms();
      // A wait of 2,500,000 ms runs as slices of 1,000,000, 1,000,000 and 500,000. Once the
      // deadline has passed the slice is 0, which gives one last look before returning.
      int slice = now >= deadline ? 0 : int(std::min<uint64_t>(deadline - now, 1000000));
      if (int e = poll_once(items, slice, ready); e || ready || slice == 0) return e;
    }
  }
  // The deadline is taken before the real wait, so virtual time moved meanwhile by others counts
  // towards it.
  uint64_t deadline = zrt::clock::now_ms() + uint64_t(timeout_ms);
  // A 200 ms time-out looks for 200 real ms and one of 30,000 ms for 500.
  if (int e = poll_once(items, int(std::min<int64_t>(timeout_ms, kVirtualGraceMs)), ready); e || ready) return e;
  uint64_t now = zrt::clock::now_ms();
  // Only the remainder is added, so the clock is not pushed past the deadline when it has already
  // moved.
  if (now < deadline) zrt::clock::advance(deadline - now);
  return 0;
}

int resolve(const char* host, const char* service, int win_family, int win_type, int protocol, int win_flags,
            std::vector<Resolved>& out) {
  addrinfo hints{};
  hints.ai_family = to_host_family(win_family);
  hints.ai_socktype = to_host_type(win_type);
  if (hints.ai_family < 0) return WSAEAFNOSUPPORT;
  if (hints.ai_socktype < 0) return WSAESOCKTNOSUPPORT;
  hints.ai_protocol = protocol;
  hints.ai_flags = ((win_flags & 1) ? AI_PASSIVE : 0) | ((win_flags & 2) ? AI_CANONNAME : 0) |
                   ((win_flags & 4) ? AI_NUMERICHOST : 0) | ((win_flags & 8) ? AI_NUMERICSERV : 0);
  addrinfo* list = nullptr;
  // The host must accept the service first; a name it does not know fails here, before any
  // announced port is looked up.
  int r = ::getaddrinfo(host, service, &hints, &list);
  switch (r) {
    case 0: break;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    default: return WSAHOST_NOT_FOUND;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(list, ::freeaddrinfo);  // freed also when no memory is thrown
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    Resolved e{a->ai_family == AF_INET ? kWinInet : kWinInet6, to_win_type(a->ai_socktype), a->ai_protocol, {}, {}};
    if (a->ai_canonname) e.canonical = a->ai_canonname;
    // The host address is copied whole, then its first two bytes are overwritten with the Windows
    // family, the one field whose values differ.
    e.win_addr.assign(reinterpret_cast<const uint8_t*>(a->ai_addr), reinterpret_cast<const uint8_t*>(a->ai_addr) + a->ai_addrlen);
    uint16_t family = uint16_t(e.win_family);
    std::memcpy(e.win_addr.data(), &family, 2);
    if (service && is_loopback(a->ai_addr)) {
      if (int port = announced_port(address_text(a->ai_addr), service)) {
        // Socket addresses hold the port in network order: 8080 is 0x1F90 and is stored as the
        // bytes 1F 90.
        uint16_t net = htons(uint16_t(port));
        std::memcpy(e.win_addr.data() + 2, &net, 2);  // sin_port and sin6_port lie at 2
      }
    }
    out.push_back(std::move(e));
  }
  // A successful lookup that gave neither IPv4 nor IPv6 addresses is reported as not found, so
  // success implies at least one entry.
  return out.empty() ? WSAHOST_NOT_FOUND : 0;
}

}  // namespace zrt::net::host
