/*
 * Finds emulated printers and opens connections to them. A USB device is reached by a socket path
 * built from its two numbers, a network printer by the port read from its announcement file. The
 * stream openers connect within a time-out and then wait for the printer's greeting; the datagram
 * opener has no greeting to wait for. The caller's Fd is set only when the result is ok, and on
 * other results the local Fd closes the socket on return.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "zrt/emulator/client.h"
#include "zrt/root.h"
#include "zrt/files.h"

namespace zrt::emu {
namespace {

// Rewrites the flags it has just read with one bit changed, so the descriptor's other status flags
// survive.
void set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// A connect that gives up after the time-out.
bool connect_within(int fd, const sockaddr* a, socklen_t len, std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect returns at once and the wait happens in poll, where it can be
  // bounded.
  set_nonblocking(fd, true);
  int r = ::connect(fd, a, len);
  if (r < 0 && errno != EINPROGRESS && errno != EAGAIN) return false;
  if (r < 0) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, int(timeout.count())) <= 0) return false;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t el = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
    if (err != 0) return false;
  }
  // The frame helpers work on blocking sockets, so the mode is put back before the descriptor is
  // used for frames.
  set_nonblocking(fd, false);
  bound_sends(fd);
  return true;
}

// The printer speaks first on a new stream: hello accepts, refused means it is busy, and another
// frame or a failed read counts as failed. The time-out here starts afresh after the connect, so
// an open with 500 ms can take about twice that.
OpenResult greet(Fd& fd, std::chrono::milliseconds timeout, std::vector<uint8_t>* greeting) {
  Frame f;
  if (read_frame(fd.get(), f, timeout) != IoResult::ok) return OpenResult::failed;
  if (f.kind == FrameKind::refused) return OpenResult::refused;
  if (f.kind != FrameKind::hello) return OpenResult::failed;
  if (greeting) *greeting = std::move(f.data);
  return OpenResult::ok;
}

}  // namespace

std::string dotted(const std::array<uint8_t, 16>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string s = path.string();
  // The terminating NUL must fit too, hence >= and not >.
  if (s.size() >= sizeof a.sun_path) throw std::runtime_error("socket path too long: " + s);
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return a;
}

// Adapter 1, target 4 gives usb/1-4.sock.
std::filesystem::path usb_socket_path(uint32_t adapter, uint32_t target) {
  return zrt::root::subdir("usb") / (std::to_string(adapter) + "-" + std::to_string(target) + ".sock");
}

std::string ipv6_text(const std::array<uint8_t, 16>& a) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, a.data(), text, sizeof text);
  return text;
}

std::filesystem::path net_port_file(const std::array<uint8_t, 16>& address, bool ipv6) {
  return zrt::root::subdir("net") / ((ipv6 ? ipv6_text(address) : dotted(address)) + ".port");
}

OpenResult open_usb(uint32_t adapter, uint32_t target, std::chrono::milliseconds timeout, Fd& out) {
  auto path = usb_socket_path(adapter, target);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return OpenResult::unreachable;
  sockaddr_un a;
  try {
    a = unix_address(path);
  } catch (const std::runtime_error&) {  // a path too long for a socket; no memory goes on to the caller
    return OpenResult::unreachable;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || !connect_within(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a, timeout))
    return OpenResult::unreachable;
  auto r = greet(fd, timeout, nullptr);
  if (r == OpenResult::ok) out = std::move(fd);
  return r;
}

std::vector<std::pair<uint32_t, uint32_t>> usb_devices(std::chrono::milliseconds timeout) {
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (const std::string& name : zrt::files::folder_names(zrt::root::subdir("usb"))) {
    unsigned ha, t;
    char rest[8] = {};
    // The last conversion needs one more character after ".soc", so "1-4.sock" yields 3 and
    // "1-4.soc" only 2. The array holds that character and its NUL.
    if (std::sscanf(name.c_str(), "%u-%u.soc%1s", &ha, &t, rest) == 3 && ha <= 3 && t <= 14)
      found.emplace_back(ha, t);
  }
  std::sort(found.begin(), found.end());
  // A socket file may outlive its server, so each device is tried. One that refuses or fails to
  // greet still counts as present; only an unreachable one is dropped. Each try has the whole
  // time-out to itself.
  std::erase_if(found, [&](auto& d) {
    Fd fd;
    return open_usb(d.first, d.second, timeout, fd) == OpenResult::unreachable;
  });
  return found;
}

namespace {

// A network printer's socket address: its announced port on its loopback
// address, or on ::1 for an IPv6 printer.
struct NetAddress {
  // Large enough for either family; length and family say what it really holds.
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};
// For IPv6 the printer's address only selects the port file, and the connection goes to ::1. An
// IPv4 address is copied as it stands, its bytes being in network order already.
std::optional<NetAddress> net_address(const std::array<uint8_t, 16>& address, bool ipv6) {
  auto port = announced_port(address, ipv6);
  if (!port) return std::nullopt;
  NetAddress n;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&n.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(*port);
    a->sin6_addr = in6addr_loopback;
    n.length = sizeof *a;
    n.family = AF_INET6;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&n.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(*port);
    std::memcpy(&a->sin_addr, address.data(), 4);
    n.length = sizeof *a;
  }
  return n;
}

}  // namespace

std::optional<uint16_t> announced_port(const std::array<uint8_t, 16>& address, bool ipv6) {
  if (!ipv6 && address[0] != 127) return std::nullopt;  // not loopback: never sent off the machine
  std::ifstream in(net_port_file(address, ipv6));
  // Read into a wider type than the result, so 70000 is rejected and not cut down to a wrong port.
  unsigned p = 0;
  if (!(in >> p) || p == 0 || p > 65535) return std::nullopt;
  return uint16_t(p);
}

// Connecting a datagram socket only fixes its peer. An ok here means that a port is announced, not
// that a printer answers on it.
OpenResult open_udp(const std::array<uint8_t, 16>& address, Fd& out, bool ipv6) {
  auto a = net_address(address, ipv6);
  if (!a) return OpenResult::unreachable;
  Fd fd(::socket(a->family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), a->get(), a->length) != 0) return OpenResult::unreachable;
  bound_sends(fd.get());
  out = std::move(fd);
  return OpenResult::ok;
}

OpenResult open_tcp(const std::array<uint8_t, 16>& address, std::chrono::milliseconds timeout, Fd& out,
                    std::vector<uint8_t>* greeting, bool ipv6) {
  auto a = net_address(address, ipv6);
  if (!a) return OpenResult::unreachable;
  Fd fd(::socket(a->family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || !connect_within(fd.get(), a->get(), a->length, timeout))
    return OpenResult::unreachable;
  int one = 1;
  // Small request frames go out at once instead of waiting for earlier data to be acknowledged.
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto r = greet(fd, timeout, greeting);
  if (r == OpenResult::ok) out = std::move(fd);
  return r;
}

}  // namespace zrt::emu
