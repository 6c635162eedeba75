// Serves emulated printers over their transports: a Unix socket per USB
// device (<root>/usb/<HA>-<T>.sock) and a TCP port on the printer's loopback
// address (announced in <root>/net/<address>.port). Runs on a thread of its
// own until stopped; embeddable in tests.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "zrt/emulator/client.h"
#include "zrt/emulator/printer.h"
#include "zrt/emulator/wire.h"

namespace zrt::emu {

class ZRT_EMU_VISIBLE EmulatorServer {
 public:
  EmulatorServer();
  ~EmulatorServer();
  EmulatorServer(const EmulatorServer&) = delete;
  EmulatorServer& operator=(const EmulatorServer&) = delete;

  // Adds a printer reachable as USB device HA:T. Throws on failure.
  Printer& add_usb(PrinterConfig config, uint32_t adapter, uint32_t target);
  // Adds a printer on a TCP port of its address (0 picks a free port).
  Printer& add_tcp(PrinterConfig config, uint16_t port = 0);
  // The TCP port a printer listens on (0 when it has none).
  uint16_t tcp_port(const Printer& printer) const;
  // The port of a network printer's IC encoder (0 when it has none).
  uint16_t ic_port(const Printer& printer) const;

  void start();
  void stop();  // idempotent; closes every connection and removes the sockets

 private:
  struct Listener {
    Fd fd;
    Printer* printer;
    std::filesystem::path announce;  // socket or port file to remove at the end
    uint16_t port = 0;
    Fd udp;  // network printers also answer datagrams on the same port
  };
  struct Connection {
    Fd fd;
    Printer* printer;
    uint64_t id;
    FrameDecoder decoder;
    bool partial_checked = false;  // the frame in progress was offered to the fault script
  };
  void add_ipv6(Printer& printer, const std::array<uint8_t, 16>& address);
  void run();
  void accept_on(Listener& l);
  bool serve(Connection& c);  // false: close it
  void answer_datagram(Listener& l);
  Frame run_request(Printer& printer, Frame&& request, uint64_t connection);

  std::vector<std::unique_ptr<Printer>> printers_;
  std::vector<Listener> listeners_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::pair<Printer*, std::unique_ptr<IcEncoder>>> encoders_;
  Fd wake_read_, wake_write_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  uint64_t next_id_ = 1;
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(256 * 1024);
};

}  // namespace zrt::emu
