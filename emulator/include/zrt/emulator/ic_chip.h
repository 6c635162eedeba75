// The chip on an emulated card: a contact chip that speaks T=0 or T=1, with a
// small ISO/IEC 7816-4 file system whose contents go with the card.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zrt/emulator/wire.h"

namespace zrt::emu {

enum class ChipKind { none, t0, t1 };

class ZRT_EMU_VISIBLE IcChip {
 public:
  explicit IcChip(ChipKind kind);
  // A chip of that kind, or none.
  static std::shared_ptr<IcChip> make(ChipKind kind);

  ChipKind kind() const { return kind_; }
  uint32_t protocol() const { return kind_ == ChipKind::t1 ? 2 : 1; }  // PC/SC protocol bit
  const std::vector<uint8_t>& atr() const { return atr_; }

  // A cold reset: the selected file, pending responses and the T=1 state are cleared.
  void power_up();
  void power_down() { powered_ = false; }
  bool powered() const { return powered_; }

  // One unit from the reader: a T=0 command (CLA INS P1 P2 P3 and its data) or a
  // T=1 block (NAD PCB LEN INF LRC). The chip's answer, or nothing for a T=1
  // S(response) block that answers the chip's own request.
  std::optional<std::vector<uint8_t>> transmit(std::span<const uint8_t> unit);

  // The chip answers the next T=1 I-block with an S(WTX request) or an
  // S(IFS request) first (fault script).
  void request_wtx(uint8_t multiplier) { queued_s_ = {0xC3, multiplier}; }
  void request_ifs(uint8_t ifsc) { queued_s_ = {0xC1, ifsc}; }

  // The card record's view: protocol, files and the last ENVELOPE data (JSON object).
  std::string json() const;
  const std::vector<uint8_t>& file(uint16_t id) const;

  // T=1 sizes: what the chip takes (IFSC, announced as 254) and sends (IFSD, 32 until
  // the reader asks for more).
  uint8_t ifsc() const { return ifsc_; }
  uint8_t ifsd() const { return ifsd_; }

 private:
  struct Response {
    std::vector<uint8_t> data;
    uint16_t sw;
  };
  struct File {
    std::vector<uint8_t> bytes;
    bool writable;
  };
  std::vector<uint8_t> t0_command(std::span<const uint8_t> unit);
  std::optional<std::vector<uint8_t>> t1_block(std::span<const uint8_t> block);
  std::vector<uint8_t> t1_apdu(std::span<const uint8_t> apdu);
  // ne: the expected length (0 none); exact_le: T=0's rule that a wrong Le is answered 6Cxx.
  Response run(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data, size_t ne, bool exact_le);
  Response get_response(size_t ne);
  std::vector<uint8_t> send_block(uint8_t pcb, std::span<const uint8_t> inf);
  std::vector<uint8_t> next_response_block();
  std::vector<uint8_t> error_block(uint8_t code);

  ChipKind kind_;
  std::vector<uint8_t> atr_;
  bool powered_ = false;
  std::map<uint16_t, File> files_;
  std::optional<uint16_t> current_;   // the selected EF (none: the MF or nothing)
  std::vector<uint8_t> pending_;      // T=0: the response a GET RESPONSE takes
  std::vector<uint8_t> envelope_;     // data of the ENVELOPE commands since the last other command
  std::vector<uint8_t> last_envelope_;
  // T=1
  uint8_t ifsc_ = 254, ifsd_ = 32;
  uint8_t expected_ns_ = 0, card_ns_ = 0;
  std::vector<uint8_t> command_, response_;
  size_t response_at_ = 0;
  bool chaining_out_ = false;
  std::vector<uint8_t> last_sent_;
  std::optional<std::array<uint8_t, 2>> queued_s_, awaited_s_;
};

}  // namespace zrt::emu
