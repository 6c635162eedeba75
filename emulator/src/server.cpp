/*
 * Serves emulated printers over Unix stream sockets, TCP and UDP from one polling thread. The add
 * functions bind the sockets and must come before start(), because the thread walks the listener
 * list without a lock. run() hands new connections to accept_on(), stream bytes to serve() and
 * datagrams to answer_datagram(). The last two turn a request frame into a Printer::execute() call
 * through run_request(). stop() wakes the thread through a pipe and joins it before it clears what
 * the thread was using.
 */
#include "zrt/emulator/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "zrt/root.h"

namespace zrt::emu {

namespace {

// A numbered request carries its number as its first value, so one with no values is turned away
// here. run_request() relies on that when it calls front().
bool is_request(const Frame& f) {
  return f.kind == FrameKind::request || (f.kind == FrameKind::numbered_request && !f.values.empty());
}

}  // namespace

EmulatorServer::EmulatorServer() {
  int p[2];
  // The read end is the first entry in the poll set, so a byte in this pipe ends a wait before its
  // 500 ms are up.
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  wake_read_.reset(p[0]);
  wake_write_.reset(p[1]);
}

EmulatorServer::~EmulatorServer() { stop(); }

Printer& EmulatorServer::add_usb(PrinterConfig config, uint32_t adapter, uint32_t target) {
  if (running_) throw std::logic_error("add printers before start");
  auto path = usb_socket_path(adapter, target);
  auto addr = unix_address(path);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A stale socket is replaced; a live one belongs to another printer.
  if (Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      probe && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    throw std::runtime_error("USB address in use: " + path.string());
  ::unlink(path.c_str());
  // bind() on a Unix path fails while the file exists, which is why the unlink comes first.
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0)
    throw std::runtime_error("cannot listen on " + path.string());
  // Printers are held by pointer, so the returned reference and the pointer in the listener stay
  // valid when the vector grows.
  printers_.push_back(std::make_unique<Printer>(std::move(config)));
  // Port 0 marks a Unix listener: tcp_port() passes over it and accept_on() sets no TCP option.
  // The socket path takes the place of the port file, so stop() removes it in the same way.
  listeners_.push_back({std::move(fd), printers_.back().get(), path, 0, Fd()});
  return *printers_.back();
}

// With port 0 the system picks a free port. The stream socket is bound first, its real port is
// read back, and the datagram socket then asks for that same number.
Printer& EmulatorServer::add_tcp(PrinterConfig config, uint16_t port) {
  if (running_) throw std::logic_error("add printers before start");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, config.address.data(), 4);
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 16) != 0)
    throw std::runtime_error("cannot listen on " + dotted(config.address) + ":" + std::to_string(port));
  socklen_t len = sizeof a;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t bound = ntohs(a.sin_port);
  // The datagram side on the same port.
  a.sin_port = htons(bound);
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!udp || ::bind(udp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot bind datagrams on " + dotted(config.address) + ":" + std::to_string(bound));
  auto file = net_port_file(config.address);
  // The port goes on the first line and the printer's name on the second; stop() deletes the file.
  std::ofstream(file) << bound << "\n" << config.name << "\n";
  // Copied now, because config is moved into the printer on the next line and the addresses are
  // needed after that.
  auto v6 = config.ipv6_addresses;
  printers_.push_back(std::make_unique<Printer>(std::move(config)));
  Printer& printer = *printers_.back();
  listeners_.push_back({std::move(fd), &printer, file, bound, std::move(udp)});
  encoders_.emplace_back(&printer, std::make_unique<IcEncoder>(printer));
  for (const auto& address : v6) add_ipv6(printer, address);
  return printer;
}

// The given address only names the port file and the error texts; the sockets themselves listen on
// ::1 at a port the system picks. Several addresses of one printer thus become several listeners
// that lead to the same Printer.
void EmulatorServer::add_ipv6(Printer& printer, const std::array<uint8_t, 16>& address) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 16) != 0)
    throw std::runtime_error("cannot listen on ::1 for " + ipv6_text(address));
  socklen_t len = sizeof a;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  Fd udp(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // getsockname() has filled in the port the stream socket got, so this bind takes the same number
  // for datagrams.
  if (!udp || ::bind(udp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot bind datagrams on ::1 for " + ipv6_text(address));
  uint16_t bound = ntohs(a.sin6_port);
  auto file = net_port_file(address, true);
  std::ofstream(file) << bound << "\n" << printer.config().name << "\n";
  listeners_.push_back({std::move(fd), &printer, file, bound, std::move(udp)});
}

// Looks the printer up by identity. A printer from add_usb() has no encoder, so it gives 0.
uint16_t EmulatorServer::ic_port(const Printer& printer) const {
  for (auto& [p, e] : encoders_)
    if (p == &printer) return e->port();
  return 0;
}

// add_tcp() adds its IPv4 listener before the IPv6 ones, so the first match is the IPv4 port. A
// printer with only a Unix socket gives 0.
uint16_t EmulatorServer::tcp_port(const Printer& printer) const {
  for (auto& l : listeners_)
    if (l.printer == &printer && l.port) return l.port;
  return 0;
}

void EmulatorServer::start() {
  // The flag is set before the thread exists, so run() finds it true on its first check. A second
  // call while running does nothing.
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
  for (auto& [p, e] : encoders_) e->start();
}

void EmulatorServer::stop() {
  // The destructor calls this too; a later call finds the flag false and does not join again.
  if (running_.exchange(false)) {
    char c = 1;
    (void)!::write(wake_write_.get(), &c, 1);
    thread_.join();
  }
  // Cleared only after the join, since the thread reads these lists. The printers are kept, so
  // references from the add functions outlive stop().
  encoders_.clear();
  connections_.clear();
  for (auto& l : listeners_) {
    // With an error code a file that is already gone raises no exception, which matters because
    // the destructor comes through here.
    std::error_code ec;
    std::filesystem::remove(l.announce, ec);
  }
  listeners_.clear();
}

void EmulatorServer::run() {
  while (running_) {
    // The set is rebuilt each round in a fixed order: wake pipe, stream listeners, datagram
    // sockets, connections. The index arithmetic below depends on it; with 2 listeners the
    // connections begin at entry 5.
    std::vector<pollfd> fds;
    fds.push_back({wake_read_.get(), POLLIN, 0});
    for (auto& l : listeners_) fds.push_back({l.fd.get(), POLLIN, 0});
    for (auto& l : listeners_) fds.push_back({l.udp.get(), POLLIN, 0});  // -1 is skipped by poll
    for (auto& c : connections_) fds.push_back({c->fd.get(), POLLIN, 0});
    // A timeout, or a wait cut short by a signal, leads back to the check of running_.
    if (::poll(fds.data(), fds.size(), 500) <= 0) continue;
    if (fds[0].revents) break;
    for (size_t i = 0; i < listeners_.size(); ++i)
      if (fds[1 + i].revents & POLLIN) accept_on(listeners_[i]);
    for (size_t i = 0; i < listeners_.size(); ++i)
      if (fds[1 + listeners_.size() + i].revents & POLLIN) answer_datagram(listeners_[i]);
    size_t base = 1 + 2 * listeners_.size();
    // accept_on() may have just added connections that were not in this poll set. With 2 listeners
    // and 3 polled connections fds has 8 entries, so polled is 3; a new connection at index 3 has
    // no entry and is simply kept.
    size_t polled = fds.size() - base;
    std::vector<std::unique_ptr<Connection>> keep;
    for (size_t i = 0; i < connections_.size(); ++i) {
      auto& c = connections_[i];
      // Hang-ups and errors also go to serve(), where recv() tells what happened.
      bool alive = i >= polled || !fds[base + i].revents || serve(*c);
      if (alive) keep.push_back(std::move(c));
      else c->printer->connection_closed(c->id);
    }
    connections_ = std::move(keep);
  }
}

void EmulatorServer::accept_on(Listener& l) {
  Fd fd(::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) return;
  // One thread serves all the printers, so a client that stops reading must make a send give up
  // rather than block it without end.
  bound_sends(fd.get(), std::chrono::milliseconds(2000));
  if (l.port) {
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  Frame greeting;
  // A refused client gets one frame, and the socket closes when fd goes out of scope. It gets no
  // connection id.
  if (l.printer->take_refusal()) {
    greeting.kind = FrameKind::refused;
    (void)send_frame(fd.get(), greeting);
    return;
  }
  greeting.kind = FrameKind::hello;
  const auto& product = l.printer->config().product;
  greeting.data.assign(product.begin(), product.end());
  if (send_frame(fd.get(), greeting) != IoResult::ok) return;
  auto c = std::make_unique<Connection>();
  c->fd = std::move(fd);
  c->printer = l.printer;
  // These ids count up from the low end; datagram senders have the top bit set, which keeps the
  // two apart.
  c->id = next_id_++;
  connections_.push_back(std::move(c));
}

// Reads at most one chunk per poll round and answers each frame it completes, in order. False
// makes run() drop the connection and tell the printer.
bool EmulatorServer::serve(Connection& c) {
  ssize_t n = ::recv(c.fd.get(), chunk_.data(), chunk_.size(), MSG_DONTWAIT);
  // Nothing to read after all, or a signal: the connection stays.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  // After a bad header the next frame's start can't be found, so the client is told why and the
  // stream is given up.
  if (!c.decoder.feed(std::span(chunk_.data(), size_t(n)))) {
    send_error(c.fd.get(), c.decoder.error());
    return false;
  }
  while (auto frame = c.decoder.next()) {
    if (!is_request(*frame)) {
      send_error(c.fd.get(), "unexpected frame kind");
      return false;
    }
    // The first frame after a partial one is that frame: already offered.
    bool offered = std::exchange(c.partial_checked, false);
    if (!offered && c.printer->should_drop(frame->command)) return false;
    if (send_frame(c.fd.get(), run_request(*c.printer, std::move(*frame), c.id)) != IoResult::ok) return false;
  }
  // A drop fault cuts a long transfer in the middle.
  if (auto command = c.decoder.partial_command(); command && !c.partial_checked) {
    // should_drop() is asked once per frame, however many pieces it comes in. If a frame comes in
    // three pieces and its header is complete in the first, it is asked now, skipped for the
    // second, and skipped again when the third completes it.
    c.partial_checked = true;
    if (c.printer->should_drop(*command)) return false;
  }
  return true;
}

// Values {7, 5, 1} in a numbered request become number 7 and arguments {5, 1}; a plain request
// keeps its values and has number 0.
Frame EmulatorServer::run_request(Printer& printer, Frame&& frame, uint64_t connection) {
  uint32_t number = 0;
  if (frame.kind == FrameKind::numbered_request) {
    number = uint32_t(frame.values.front());
    frame.values.erase(frame.values.begin());
  }
  Reply reply = printer.execute({frame.command, std::move(frame.values), std::move(frame.data), connection, number});
  Frame out;
  out.kind = FrameKind::reply;
  // Only the vectors were moved out of the frame; the command is a plain number and still there.
  out.command = frame.command;
  // The status leads, so a client finds the reply's own values from index 1.
  out.values.push_back(reply.status);
  out.values.insert(out.values.end(), reply.values.begin(), reply.values.end());
  out.data = std::move(reply.data);
  return out;
}

// One request per datagram, answered to its sender. A sender is one
// connection for the job queue, named by its port.
void EmulatorServer::answer_datagram(Listener& l) {
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  // chunk_ is shared with serve(), which works because both run on the one thread. An empty
  // datagram is not skipped: it fails to decode and is answered with an error.
  ssize_t n = ::recvfrom(l.udp.get(), chunk_.data(), chunk_.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;
  std::string why;
  auto frame = decode_datagram(std::span(chunk_.data(), size_t(n)), &why);
  Frame out;
  if (!frame || !is_request(*frame)) {
    out.kind = FrameKind::error;
    // Empty here means the frame decoded well but was not a request.
    if (why.empty()) why = "unexpected frame kind";
    out.data.assign(why.begin(), why.end());
  } else {
    uint16_t sender = from.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&from)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&from)->sin_port;
    // The set top bit keeps a sender's port from matching a stream connection's id.
    out = run_request(*l.printer, std::move(*frame), (uint64_t(1) << 63) | ntohs(sender));
  }
  auto bytes = encode(out);
  // The size is known only once the reply is encoded, so the command has already been carried out
  // when this error goes out.
  if (bytes.size() > kMaxDatagram) {
    Frame error;
    error.kind = FrameKind::error;
    std::string reason = "reply too long for a datagram";
    error.data.assign(reason.begin(), reason.end());
    bytes = encode(error);
  }
  ::sendto(l.udp.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
}

}  // namespace zrt::emu
