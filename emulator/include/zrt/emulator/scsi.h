// SCSI commands over the USB device socket (command cmd_scsi): how a command
// and its answer travel, shared by the printer's side and the USB device library.
//
// Request: values {CDB length, data-in length}, data = the CDB, then the data out.
// Reply:   values {SCSI status, residual}, data = 18 bytes of fixed-format sense
//          (meaningful with a check condition), then the data in.
// A printer answer other than 0 (the fault script's) stands for a check
// condition with that answer's sense.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zrt/emulator/wire.h"

namespace zrt::emu::scsi {

inline constexpr size_t kSenseSize = 18;
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr size_t kMaxCdb = 16;

using Sense = std::array<uint8_t, kSenseSize>;

// Fixed-format sense (0x70) for a printer answer: a negative sense code gives
// its key byte, ASC and ASCQ; a positive busy answer n is "not ready" 02/04/n;
// 0 is no sense.
ZRT_EMU_VISIBLE Sense sense_of(int32_t answer);
ZRT_EMU_VISIBLE Sense make_sense(uint8_t key, uint8_t asc, uint8_t ascq);

struct Outcome {
  uint8_t status = kGood;
  Sense sense{};
  std::vector<uint8_t> data_in;
  uint32_t residual = 0;
};

// The reply of a SCSI request: the printer's answer, the values after it and
// the data. Empty when the reply is malformed (short values or sense, more
// data in than asked for).
ZRT_EMU_VISIBLE std::optional<Outcome> read_reply(int32_t answer, std::span<const int32_t> values,
                                                  std::vector<uint8_t> data, uint32_t data_in_length);

// Sends one command to the USB device HA:T on a connection of its own and
// waits for the outcome (bounded by the time-outs).
enum class Transport { ok, no_device, busy, failed, malformed };
struct Exchange {
  Transport transport = Transport::failed;
  Outcome outcome;
};
ZRT_EMU_VISIBLE Exchange exchange(uint32_t adapter, uint32_t target, std::span<const uint8_t> cdb,
                                  std::span<const uint8_t> data_out, uint32_t data_in_length,
                                  std::chrono::milliseconds open_timeout, std::chrono::milliseconds reply_timeout);

}  // namespace zrt::emu::scsi
