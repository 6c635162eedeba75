// The IC encoder of a network printer: a TCP listener on a free port of the
// printer's loopback address, announced in <root>/net/<address>.50713.port,
// speaking the smart-card bridge's framed protocol to the chip of the card at
// the contact IC station. Its frames, blocks, checksum and cipher are written
// here, independently of the bridge's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zrt/emulator/ic_chip.h"
#include "zrt/emulator/wire.h"

namespace zrt::emu {

class Printer;
struct Fault;

inline constexpr const char* kIcService = "50713";

struct IcEncoderConfig {
  ChipKind chip = ChipKind::none;                      // the chip of the cards the printer loads
  std::optional<std::array<uint8_t, 16>> session_key;  // fixed for tests; random per exchange otherwise
  bool plain_answers = false;                          // answer plain blocks in an enciphered session
  std::string reader_name = "OVR ZK Printer SCARD Reader";
  std::string vendor_name = "OVR";
};

// Puts a card with a chip of that kind at the contact IC station (position 1)
// with its contacts engaged, replacing the card there (test hook).
ZRT_EMU_VISIBLE void put_chip_card(Printer& printer, ChipKind kind);
// Whether a card with a chip lies at the contact station with its contacts
// engaged (printer.mutex held).
bool chip_in_contact(const Printer& printer);

// The fault script's IC encoder faults (Fault::Action::ic_encoder; see the README).
enum class IcFault : uint8_t {
  busy_greeting = 1, greeting_type, greeting_status, greeting_short,
  key_short, error_reply, wrong_type, wrong_code, wrong_length, wrong_p1,
  cut_header, long_body, bad_checksum, zero_checksum, enciphered_in_plain,
  silence, close, split, hold, card_wtx, card_ifs,
};
namespace ic_fault {
// Greeting faults act on the nth connection; the others on the nth request
// (key request and commands 3 to 6, or only `command` when given: 3, 4, 5, 6, or
// 0x22 for the key request).
ZRT_EMU_VISIBLE Fault make(IcFault kind, int nth = 1, uint16_t command = 0);
ZRT_EMU_VISIBLE Fault error_reply(int32_t result, int nth = 1, uint16_t command = 0);
// Every frame of the next `frames` sent in 1-byte pieces.
ZRT_EMU_VISIBLE Fault split(int frames = 1 << 30);
// The zrtsim names ("ic-busy", ...); nothing for another name.
std::optional<Fault> named(std::string_view name);
}  // namespace ic_fault

// How long a held-back reply waits (real time) before it goes out.
inline constexpr std::chrono::milliseconds kIcHoldTime{1000};

class ZRT_EMU_VISIBLE IcEncoder {
 public:
  explicit IcEncoder(Printer& printer);  // listens and announces; throws on failure
  ~IcEncoder();
  IcEncoder(const IcEncoder&) = delete;
  IcEncoder& operator=(const IcEncoder&) = delete;
  uint16_t port() const { return port_; }
  void start();
  void stop();  // idempotent; closes every connection and removes the port file

 private:
  struct Connection;
  void run();
  void accept_one();
  bool serve(Connection& c);  // false: close it
  void handle(Connection& c, std::vector<uint8_t> frame);
  void send(Connection& c, std::vector<uint8_t> bytes, bool split);

  Printer& printer_;
  Fd listener_, wake_read_, wake_write_;
  uint16_t port_ = 0;
  std::filesystem::path announce_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  uint32_t next_handle_ = 0;
  uint32_t session_ids_ = 0;
  // The powered chip and its card handle (printer.mutex held).
  std::shared_ptr<IcChip> powered_;
  uint32_t handle_ = 0;
};

}  // namespace zrt::emu
