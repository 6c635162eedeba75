/*
 * Turns frames into bytes and back for stream and datagram sockets. A frame is a fixed header,
 * then 32-bit values in little-endian order, then raw data; the header's length covers values and
 * data together. Both readers pass a header through check_header() before they rely on its sizes:
 * FrameDecoder collects pieces as they come, and read_frame() waits for one frame up to a
 * deadline. Stream sends meet in write_all().
 */
#include "zrt/emulator/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace zrt::emu {
namespace {

// Lowest byte first whatever the host's order: 0x12345678 goes out as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a signed
  // int, would not fit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keeps unknown numbers from being cast to FrameKind later on.
bool valid_kind(uint8_t k) { return k >= 1 && k <= 6; }

FrameHeader read_header(const uint8_t* p) {
  FrameHeader h;
  // Copied rather than cast, since p may not be aligned. The fields take the host's layout, just
  // as encode() writes them.
  std::memcpy(&h, p, sizeof h);
  return h;
}

// Decodes a body whose header passed check_header.
Frame decode_body(const uint8_t* header, const uint8_t* body, uint32_t length) {
  FrameHeader h = read_header(header);
  Frame f;
  f.command = h.command;
  f.kind = FrameKind(h.kind);
  f.values.resize(h.value_count);
  for (uint8_t i = 0; i < h.value_count; ++i) f.values[i] = int32_t(get32(body + 4 * i));
  // The data is what the values leave over: a length of 20 with 3 values leaves 8 bytes.
  // check_header() has ruled out a length smaller than the values.
  f.data.assign(body + 4 * h.value_count, body + length);
  return f;
}

}  // namespace

std::vector<uint8_t> encode(const Frame& frame) {
  FrameHeader h{kFrameMagic, uint32_t(frame.values.size() * 4 + frame.data.size()), frame.command,
                uint8_t(frame.kind), uint8_t(frame.values.size())};
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  out.reserve(kHeaderSize + h.length);
  for (int32_t v : frame.values) put32(out, uint32_t(v));
  out.insert(out.end(), frame.data.begin(), frame.data.end());
  return out;
}

// An empty text means the header is good, and only then is body_length written.
std::string check_header(std::span<const uint8_t, kHeaderSize> bytes, uint32_t* body_length) {
  FrameHeader h = read_header(bytes.data());
  if (h.magic != kFrameMagic) return "bad frame magic";
  // The limit is applied before anyone reserves memory for the body.
  if (h.length > kMaxBody) return "frame too long";
  if (!valid_kind(h.kind)) return "bad frame kind";
  if (h.value_count > kMaxValues) return "too many values";
  if (h.length < uint32_t(h.value_count) * 4) return "frame shorter than its values";
  *body_length = h.length;
  return {};
}

// A failure is final: bytes after it are ignored and later calls return false too. Frames
// completed before it can still be fetched with next().
bool FrameDecoder::feed(std::span<const uint8_t> bytes) {
  while (!failed() && !bytes.empty()) bytes = bytes.subspan(take(bytes));
  return !failed();
}

// Takes bytes for one stage only, header, values or data, and returns how many it used; feed()
// calls again with the rest. On non-empty input it uses at least one byte, so that loop ends.
size_t FrameDecoder::take(std::span<const uint8_t> bytes) {
  size_t used = 0;
  if (!header_) {
    used = std::min(kHeaderSize - head_.size(), bytes.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + long(used));
    if (head_.size() < kHeaderSize) return used;
    uint32_t length = 0;
    error_ = check_header(std::span<const uint8_t, kHeaderSize>(head_.data(), kHeaderSize), &length);
    if (failed()) return used;
    header_ = read_header(head_.data());
    current_ = Frame{FrameKind(header_->kind), header_->command, {}, {}};
    // Can't wrap below zero, because check_header() has compared the length with the value count.
    data_size_ = length - size_t(header_->value_count) * 4;
    current_.data.reserve(data_size_);
  } else if (head_.size() < kHeaderSize + size_t(header_->value_count) * 4) {
    used = std::min(kHeaderSize + size_t(header_->value_count) * 4 - head_.size(), bytes.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + long(used));
  } else {
    used = std::min(data_size_ - current_.data.size(), bytes.size());
    current_.data.insert(current_.data.end(), bytes.begin(), bytes.begin() + long(used));
  }
  size_t values_end = kHeaderSize + size_t(header_->value_count) * 4;
  // Tested after each stage, so a frame with neither values nor data is finished by the last byte
  // of its header, without waiting for more input.
  if (head_.size() == values_end && current_.data.size() == data_size_) {
    for (size_t i = kHeaderSize; i < values_end; i += 4) current_.values.push_back(int32_t(get32(head_.data() + i)));
    ready_.push_back(std::move(current_));
    current_ = {};
    header_.reset();
    head_.clear();
  }
  return used;
}

// The command is known once the whole header has arrived and passed its check. Between frames, or
// with only part of a header, there is nothing to report.
std::optional<uint16_t> FrameDecoder::partial_command() const {
  if (!header_) return std::nullopt;
  return header_->command;
}

// Frames are handed out by index instead of being erased from the front. The list is emptied when
// a call finds nothing left, so callers should keep asking until then.
std::optional<Frame> FrameDecoder::next() {
  if (taken_ >= ready_.size()) {
    ready_.clear();
    taken_ = 0;
    return std::nullopt;
  }
  return std::move(ready_[taken_++]);
}

// Splits the time into seconds and microseconds: 2500 ms becomes 2 and 500000. When it runs out,
// the send fails with EAGAIN, which write_all() reports as a timeout.
void bound_sends(int fd, std::chrono::milliseconds timeout) {
  timeval tv{time_t(timeout.count() / 1000), suseconds_t(timeout.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, int(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    // Also true on a hang-up or socket error; the caller's next recv() tells which.
    return r > 0;
  }
}

namespace {

// Sends the pieces in order without joining them first.
IoResult write_all(int fd, std::span<const uint8_t> first, std::span<const uint8_t> second) {
  iovec iov[2] = {{const_cast<uint8_t*>(first.data()), first.size()},
                  {const_cast<uint8_t*>(second.data()), second.size()}};
  size_t at = 0;
  while (at < 2) {
    // Empty pieces are stepped over, because sending nothing returns 0 and would be taken for a
    // failure below.
    if (iov[at].iov_len == 0) {
      ++at;
      continue;
    }
    msghdr m{};
    m.msg_iov = iov + at;
    m.msg_iovlen = 2 - at;
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and end the process instead of giving
    // EPIPE.
    ssize_t w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // Part of the frame may already be out, so the stream can't be used for another frame after
    // this.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoResult::timeout;
    if (w <= 0) return errno == EPIPE || errno == ECONNRESET ? IoResult::closed : IoResult::failed;
    // A send may stop anywhere, even across both pieces. With 20 and 100 bytes and 50 sent, the
    // first piece is finished and the second goes on from byte 30.
    for (size_t left = size_t(w); left > 0 && at < 2;) {
      size_t n = std::min(left, iov[at].iov_len);
      iov[at].iov_base = static_cast<uint8_t*>(iov[at].iov_base) + n;
      iov[at].iov_len -= n;
      left -= n;
      if (iov[at].iov_len == 0) ++at;
    }
  }
  return IoResult::ok;
}

// Reads exactly n bytes before the deadline.
IoResult read_exact(int fd, uint8_t* p, size_t n, std::chrono::steady_clock::time_point deadline) {
  // An empty body returns ok at once, without touching the socket.
  while (n > 0) {
    // Worked out anew each round, so a peer that trickles single bytes can't stretch the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0 || !wait_readable(fd, left)) return IoResult::timeout;
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return IoResult::closed;
    if (r < 0) return errno == ECONNRESET ? IoResult::closed : IoResult::failed;
    p += r;
    n -= size_t(r);
  }
  return IoResult::ok;
}

}  // namespace

IoResult send_parts(int fd, FrameKind kind, uint16_t command, std::span<const int32_t> values,
                    std::span<const uint8_t> data) {
  Frame head{kind, command, {values.begin(), values.end()}, {}};
  auto bytes = encode(head);
  uint32_t length = uint32_t(values.size() * 4 + data.size());
  // encode() saw no data, so its length covers the values alone and is overwritten at byte 4,
  // right after the magic. With 2 values and 1000 data bytes, 8 becomes 1008. The data itself is
  // sent from where it lies, without a copy.
  std::memcpy(bytes.data() + 4, &length, 4);
  return write_all(fd, bytes, data);
}

IoResult send_frame(int fd, const Frame& frame) {
  return send_parts(fd, frame.kind, frame.command, frame.values, frame.data);
}

// The result is ignored: this is a last word to a client that is about to be dropped.
void send_error(int fd, const std::string& reason) {
  Frame f;
  f.kind = FrameKind::error;
  f.data.assign(reason.begin(), reason.end());
  (void)send_frame(fd, f);
}

// out is changed only when the result is ok, and why only when the header is malformed. In that
// case the body stays unread in the socket.
IoResult read_frame(int fd, Frame& out, std::chrono::milliseconds timeout, std::string* why) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<uint8_t, kHeaderSize> header{};
  if (auto r = read_exact(fd, header.data(), header.size(), deadline); r != IoResult::ok) return r;
  uint32_t length = 0;
  std::string reason = check_header(header, &length);
  if (!reason.empty()) {
    if (why) *why = reason;
    return IoResult::malformed;
  }
  std::vector<uint8_t> body(length);
  // A long body (a plane) gets time of its own once its header has arrived.
  auto body_deadline = std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (auto r = read_exact(fd, body.data(), body.size(), body_deadline); r != IoResult::ok) return r;
  out = decode_body(header.data(), body.data(), length);
  return IoResult::ok;
}

// Runs the stream decoder on a single buffer, so datagrams obey the same header rules as streams.
std::optional<Frame> decode_datagram(std::span<const uint8_t> bytes, std::string* why) {
  FrameDecoder d;
  if (!d.feed(bytes)) {
    if (why) *why = d.error();
    return std::nullopt;
  }
  auto frame = d.next();
  if (!frame || d.partial_command() || d.next()) {
    if (why) *why = "datagram is not one frame";
    return std::nullopt;
  }
  return frame;
}

IoResult read_datagram(int fd, Frame& out, std::chrono::milliseconds timeout, std::string* why) {
  if (!wait_readable(fd, timeout)) return IoResult::timeout;
  std::vector<uint8_t> buf(kMaxDatagram);
  ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
  // On a connected datagram socket this error means that no one listens on the other port.
  if (n < 0) return errno == ECONNREFUSED ? IoResult::closed : IoResult::failed;
  auto frame = decode_datagram(std::span(buf.data(), size_t(n)), why);
  if (!frame) return IoResult::malformed;
  out = std::move(*frame);
  return IoResult::ok;
}

Fd& Fd::operator=(Fd&& o) noexcept {
  // release() takes the descriptor away from o, so it has one owner; reset() closes the one held
  // here before.
  if (this != &o) reset(o.release());
  return *this;
}

void Fd::reset(int fd) {
  // Negative means none; 0 is a valid descriptor and is closed like the rest.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace zrt::emu
