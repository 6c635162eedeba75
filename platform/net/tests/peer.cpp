/*
 * Runs the far end of a TCP connection on host sockets. The constructor binds and listens,
 * accept() takes a client into State::conn, and send() and receive() work on that descriptor until
 * close_connection() resets it to -1. The listener stays open until destruction, so another
 * accept() can follow.
 */
#include "peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zrt::net::testing {

struct Peer::State {
  int listener = -1, conn = -1;
  uint16_t port = 0;
};

Peer::Peer(const std::string& address) : s_(std::make_unique<State>()) {
  s_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(s_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s_->listener, 4) != 0)
    throw std::runtime_error("cannot listen");
  // The bind asked for port 0, so the kernel chose one; getsockname() writes it back into a.
  socklen_t len = sizeof a;
  getsockname(s_->listener, reinterpret_cast<sockaddr*>(&a), &len);
  s_->port = ntohs(a.sin_port);
}

Peer::~Peer() {
  close_connection();
  ::close(s_->listener);
}

uint16_t Peer::port() const { return s_->port; }

bool Peer::accept() {
  pollfd p{s_->listener, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  s_->conn = ::accept4(s_->listener, nullptr, nullptr, SOCK_CLOEXEC);
  return s_->conn >= 0;
}

void Peer::send(const std::vector<uint8_t>& bytes) {
  if (::send(s_->conn, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
    throw std::runtime_error("send failed");
}

std::vector<uint8_t> Peer::receive(size_t count) {
  std::vector<uint8_t> out;
  while (out.size() < count) {
    pollfd p{s_->conn, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    uint8_t buf[512];
    // Capped by what is still missing, so later bytes stay in the socket: with count 600 and 512
    // received, this asks for 88.
    ssize_t n = ::recv(s_->conn, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void Peer::close_connection() {
  if (s_->conn >= 0) ::close(s_->conn);
  s_->conn = -1;
}

}  // namespace zrt::net::testing
