// A scripted IC encoder for the exchange tests: a loopback TCP listener that
// greets, then answers each request's payload with what the script says (in a
// plain data reply), and keeps every payload it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace netscard_testing {

using Bytes = std::vector<uint8_t>;
// The encoder's answer to one payload; nothing: no reply at all.
using Script = std::function<std::optional<Bytes>(const Bytes& payload, size_t index)>;

class ScriptedEncoder {
 public:
  // Listens on 127.0.0.5, a free port.
  explicit ScriptedEncoder(Script script);
  ~ScriptedEncoder();
  int port() const { return port_; }
  std::vector<Bytes> received();

 private:
  bool read_exact(uint8_t* p, size_t n);
  void serve();

  Script script_;
  int listener_ = -1, port_ = 0;
  std::atomic<int> peer_{-1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Bytes> received_;
};

}  // namespace netscard_testing
