// The framed wire format between the printer command libraries and the
// emulated printer (USB sockets and TCP alike).
//
// A frame is a 12-byte header and a body:
//   u32 magic "ZRTF", u32 body length, u16 command, u8 kind, u8 value count
//   body: value count x i32, then the data bytes (the rest of the body).
// The body length is checked against kMaxBody before anything is allocated.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#define ZRT_EMU_VISIBLE __attribute__((visibility("default")))

namespace zrt::emu {

inline constexpr uint32_t kFrameMagic = 0x4654525A;  // "ZRTF"
inline constexpr size_t kHeaderSize = 12;
inline constexpr uint32_t kMaxBody = 4u << 20;  // a plane is 687,904 bytes
inline constexpr uint8_t kMaxValues = 32;

struct FrameHeader {
  uint32_t magic;
  uint32_t length;  // of the body
  uint16_t command;
  uint8_t kind;
  uint8_t value_count;
};
static_assert(sizeof(FrameHeader) == kHeaderSize);
static_assert(offsetof(FrameHeader, length) == 4 && offsetof(FrameHeader, command) == 8 &&
              offsetof(FrameHeader, kind) == 10 && offsetof(FrameHeader, value_count) == 11);

enum class FrameKind : uint8_t {
  request = 1,
  reply = 2,
  error = 3,    // the peer saw a malformed frame; the data is the reason
  refused = 4,  // connection refused because the printer is busy
  hello = 5,    // connection accepted
  numbered_request = 6,  // a request whose first value is the sender's request number
};

struct Frame {
  FrameKind kind = FrameKind::request;
  uint16_t command = 0;
  std::vector<int32_t> values;
  std::vector<uint8_t> data;
};

ZRT_EMU_VISIBLE std::vector<uint8_t> encode(const Frame& frame);

// Incremental decoder: feed bytes, take frames. A body is copied once, straight
// into its frame. After a malformed header it stays failed; error() says why.
class ZRT_EMU_VISIBLE FrameDecoder {
 public:
  // Consumes bytes; returns false once the stream is malformed.
  bool feed(std::span<const uint8_t> bytes);
  std::optional<Frame> next();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // The command of a frame whose header has arrived but not all its body.
  std::optional<uint16_t> partial_command() const;

 private:
  size_t take(std::span<const uint8_t> bytes);  // consumes a part of the frame in progress
  std::vector<uint8_t> head_;                   // header, then the values, of the frame in progress
  std::optional<FrameHeader> header_;
  Frame current_;
  size_t data_size_ = 0;
  std::vector<Frame> ready_;
  size_t taken_ = 0;
  std::string error_;
};

// Checks a header; empty when good, else the reason.
ZRT_EMU_VISIBLE std::string check_header(std::span<const uint8_t, kHeaderSize> header, uint32_t* body_length);

// Blocking socket helpers with a bound on every wait.
enum class IoResult { ok, timeout, closed, malformed, failed };

ZRT_EMU_VISIBLE IoResult send_frame(int fd, const Frame& frame);
// The same from its parts, the data sent from where it lies.
ZRT_EMU_VISIBLE IoResult send_parts(int fd, FrameKind kind, uint16_t command, std::span<const int32_t> values,
                                    std::span<const uint8_t> data);
// Reads one whole frame within the time-out. On a malformed header the
// reason goes to *why.
ZRT_EMU_VISIBLE IoResult read_frame(int fd, Frame& out, std::chrono::milliseconds timeout,
                                    std::string* why = nullptr);
// A datagram holds exactly one frame.
inline constexpr size_t kMaxDatagram = 65507;
// Decodes a datagram; empty (with the reason in *why) when it is not exactly one frame.
ZRT_EMU_VISIBLE std::optional<Frame> decode_datagram(std::span<const uint8_t> bytes, std::string* why);
// Reads one datagram from a connected datagram socket within the time-out.
ZRT_EMU_VISIBLE IoResult read_datagram(int fd, Frame& out, std::chrono::milliseconds timeout,
                                       std::string* why = nullptr);

// Sends an error frame (best effort) and leaves closing to the caller.
ZRT_EMU_VISIBLE void send_error(int fd, const std::string& reason);

// Bounds every blocking send on a socket, so a peer that stops reading
// cannot hold the sender.
ZRT_EMU_VISIBLE void bound_sends(int fd, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Waits until fd is readable; false on time-out.
ZRT_EMU_VISIBLE bool wait_readable(int fd, std::chrono::milliseconds timeout);

// A file descriptor that closes itself.
class ZRT_EMU_VISIBLE Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zrt::emu
