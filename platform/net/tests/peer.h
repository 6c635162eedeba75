// A loopback TCP peer for the tests, on host sockets (kept out of the test
// sources, which see the Windows socket names).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrt::net::testing {

class Peer {
 public:
  // Listens on a free port of address (IPv4 text).
  explicit Peer(const std::string& address = "127.0.0.1");
  ~Peer();
  uint16_t port() const;
  // Accepts the next connection (waits up to 5 s); false when none came.
  bool accept();
  void send(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> receive(size_t count);  // waits up to 5 s
  void close_connection();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace zrt::net::testing
