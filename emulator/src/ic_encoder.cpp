// The printer's IC encoder. Frames: an 8-byte header (type, code, 0, words, all
// big-endian) and words x 4 body bytes. Data blocks: a 16-byte header (flag,
// checksum, length, count) and the payload padded to 16, enciphered per 8-byte
// half with XTEA of 72 rounds over little-endian words.
#include "zrt/emulator/ic_encoder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "zrt/emulator/client.h"
#include "zrt/emulator/printer.h"
#include "zrt/root.h"

namespace zrt::emu {
namespace {

using Bytes = std::vector<uint8_t>;

// Result codes the encoder answers with (error replies).
constexpr int32_t kInvalidHandle = int32_t(0x80100003u);
// These codes have the top bit set and so are negative as int32_t. unseal returns them directly
// and uses 0 for success.
constexpr int32_t kInvalidParameter = int32_t(0x80100004u);
constexpr int32_t kNoSmartcard = int32_t(0x8010000Cu);
constexpr int32_t kProtocolMismatch = int32_t(0x8010000Fu);
constexpr int32_t kInvalidValue = int32_t(0x80100011u);
constexpr int32_t kCommError = int32_t(0x80100013u);

constexpr uint8_t kGreeting = 0xF3, kKeyRequest = 0xF4, kKeyReply = 0xF5, kRequest = 0xF6, kReply = 0xF7;
constexpr uint16_t kKeyCommand = 0x22;  // the key request's code, as a command of the fault script
// Counts the whole frame, header included. serve drops a connection as soon as a header announces
// more.
constexpr size_t kLargestRequest = 4096;

// Writes through at(), so a frame too short for the field throws. be_at below has no such check,
// and its callers test the size first.
void set_be(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = uint8_t(v >> 24);
  b.at(at + 1) = uint8_t(v >> 16);
  b.at(at + 2) = uint8_t(v >> 8);
  b.at(at + 3) = uint8_t(v);
}

uint32_t be_at(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// A frame with its header; the body (a multiple of 4) is zero.
Bytes make_frame(uint8_t type, uint8_t code, size_t body) {
  Bytes f(8 + body, 0);
  f[0] = type;
  f[2] = code;
  // The header counts words, not bytes: a body of 28 is written as 7.
  set_be(f, 4, uint32_t(body / 4));
  return f;
}

// Code 2 marks an error, with the result at offset 8. handle reads it back from there for the log.
Bytes error_frame(int32_t result) {
  Bytes f = make_frame(kReply, 2, 8);
  set_be(f, 8, uint32_t(result));
  return f;
}

// The checksum of plain blocks: a byte sum modulo 2^32. Enciphered blocks use fletcher instead.
uint32_t sum_of(std::span<const uint8_t> bytes) {
  uint32_t s = 0;
  for (uint8_t b : bytes) s += b;
  return s;
}

// Fletcher sums over single bytes, folded after every 360 bytes and at the end.
uint32_t fletcher(std::span<const uint8_t> bytes) {
  // Both sums start at FFFF, and a fold never turns a non-zero sum into zero. The result is
  // therefore never 0, which leaves 0 free to mean "no checksum" in unseal.
  uint32_t a = 0xFFFF, b = 0xFFFF;
  size_t i = 0;
  while (i < bytes.size()) {
    // Over 360 bytes b grows by less than 2^26, so neither sum can overflow 32 bits before it is
    // folded.
    size_t end = std::min(bytes.size(), i + 360);
    for (; i < end; ++i) {
      a += bytes[i];
      b += a;
    }
    a = (a & 0xFFFF) + (a >> 16);
    b = (b & 0xFFFF) + (b >> 16);
  }
  // One fold can leave a carry. For the single byte 01, b is 1FFFF, then 10000 after the first
  // fold and 1 after this one; the result is 00010001.
  a = (a & 0xFFFF) + (a >> 16);
  b = (b & 0xFFFF) + (b >> 16);
  return (b << 16) | a;
}

using Key = std::array<uint8_t, 16>;

// XTEA, 72 rounds, on every 8-byte half of the range.
void xtea(std::span<uint8_t> bytes, const Key& key, bool forward) {
  auto word = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = word(key.data() + 4 * i);
  const uint32_t delta = 0x9E3779B9u;
  // Each half is enciphered by itself with nothing carried over to the next. Fewer than 8 bytes at
  // the end would stay as they are, but both callers pass multiples of 16.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    uint32_t y = word(&bytes[at]), z = word(&bytes[at + 4]);
    if (forward) {
      for (uint32_t round = 0, sum = 0; round < 72; ++round) {
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
        sum += delta;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
      }
    } else {
      // Starts from the sum the forward rounds end with, modulo 2^32, and undoes their steps in
      // reverse order: z first, then the sum, then y.
      for (uint32_t round = 0, sum = delta * 72; round < 72; ++round) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
        sum -= delta;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
      }
    }
    for (int i = 0; i < 4; ++i) {
      bytes[at + size_t(i)] = uint8_t(y >> (8 * i));
      bytes[at + 4 + size_t(i)] = uint8_t(z >> (8 * i));
    }
  }
}

// How seal builds a block. The defaults give a plain block with a correct checksum; the last two
// flags serve the fault script.
struct Seal {
  bool enciphered = false;
  Key key{};
  bool zero_checksum = false, bad_checksum = false;
};

Bytes seal(std::span<const uint8_t> payload, const Seal& how) {
  // Rounds up: 18 bytes take 2 blocks and make 48 bytes with the header. An empty payload gives
  // the header alone, with a count of 0.
  size_t blocks = (payload.size() + 15) / 16;
  Bytes b(16 + 16 * blocks, 0);
  std::copy(payload.begin(), payload.end(), b.begin() + 16);
  // Taken over the payload before padding and enciphering, so the receiver must decipher and cut
  // to the length before it compares.
  uint32_t check = how.enciphered ? fletcher(payload) : sum_of(payload);
  if (how.zero_checksum) check = 0;
  if (how.bad_checksum) check += 1;
  set_be(b, 0, how.enciphered ? 1 : 0);
  set_be(b, 4, check);
  set_be(b, 8, uint32_t(payload.size()));
  set_be(b, 12, uint32_t(blocks));
  // The header stays readable, because the flag and the count are needed before anything can be
  // deciphered.
  if (how.enciphered) xtea(std::span(b).subspan(16), how.key, true);
  return b;
}

// The payload of a block from the bridge, or the result to answer with.
int32_t unseal(std::span<const uint8_t> b, bool session_enciphered, const Key& key, Bytes& payload) {
  if (b.size() < 16) return kCommError;
  uint32_t flag = be_at(b, 0), check = be_at(b, 4), length = be_at(b, 8), blocks = be_at(b, 12);
  // The count is limited first, so 16 * blocks is at most 512 and cannot wrap. The block may be
  // shorter than the bytes given; what follows it is ignored.
  if (blocks > 32 || 16 + 16 * size_t(blocks) > b.size() || length > 16 * blocks) return kCommError;
  Bytes body(b.begin() + 16, b.begin() + 16 + 16 * long(blocks));
  if (flag != 0) {
    // Before a key exchange there is no key to decipher with.
    if (!session_enciphered) return kInvalidParameter;
    xtea(body, key, false);
    body.resize(length);
    // In an enciphered block a checksum of 0 means there is none to compare. In the plain branch 0
    // is compared like any other value.
    if (check != 0 && fletcher(body) != check) return kCommError;
  } else {
    body.resize(length);
    if (sum_of(body) != check) return kCommError;
  }
  payload = std::move(body);
  return 0;
}

// Codes 5 and 6: p1 echoed at 16, the length at 18, the data from 19.
Bytes data_frame(uint8_t code, uint8_t p1, std::span<const uint8_t> data) {
  // The body is rounded up to whole words: one byte of data gives a body of 16 and a frame of 24.
  // The length at 18 is a single byte, so data must stay within 255.
  Bytes f = make_frame(kReply, code, (12 + data.size() + 3) / 4 * 4);
  f[16] = p1;
  f[18] = uint8_t(data.size());
  std::copy(data.begin(), data.end(), f.begin() + 19);
  return f;
}

Bytes with_zero(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// Fields here are little-endian, unlike the frame around them. Those not set stay zero.
Bytes capability_record() {
  Bytes r(54, 0);
  auto le = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  le(8, 3);         // protocol types: T=0 and T=1
  le(12, 3580);     // default clock, kHz
  le(16, 3580);     // maximum clock
  le(24, 9600);     // default data rate, bit/s
  le(28, 115200);   // maximum data rate
  le(36, 254);      // maximum IFSD
  return r;
}

// Depends on the order of the enumerators: the greeting faults must stay together, from
// busy_greeting to greeting_short.
bool greeting_fault(IcFault k) { return k >= IcFault::busy_greeting && k <= IcFault::greeting_short; }

// Read in both directions, by named() for scripts and by fault_name() for the log. A fault without
// a row cannot be named and is logged as "ic-?".
const std::pair<std::string_view, IcFault> kFaultNames[] = {
    {"ic-busy", IcFault::busy_greeting},          {"ic-greeting-type", IcFault::greeting_type},
    {"ic-greeting-status", IcFault::greeting_status}, {"ic-greeting-short", IcFault::greeting_short},
    {"ic-key-short", IcFault::key_short},          {"ic-error", IcFault::error_reply},
    {"ic-wrong-type", IcFault::wrong_type},        {"ic-wrong-code", IcFault::wrong_code},
    {"ic-wrong-length", IcFault::wrong_length},    {"ic-wrong-p1", IcFault::wrong_p1},
    {"ic-cut-header", IcFault::cut_header},        {"ic-long-body", IcFault::long_body},
    {"ic-bad-checksum", IcFault::bad_checksum},    {"ic-zero-checksum", IcFault::zero_checksum},
    {"ic-enciphered-in-plain", IcFault::enciphered_in_plain}, {"ic-silence", IcFault::silence},
    {"ic-close", IcFault::close},                  {"ic-split", IcFault::split},
    {"ic-hold", IcFault::hold},                    {"ic-wtx", IcFault::card_wtx},
    {"ic-ifs", IcFault::card_ifs},
};

std::string fault_name(IcFault k) {
  for (const auto& [name, kind] : kFaultNames)
    if (kind == k) return std::string(name);
  return "ic-?";
}

Key random_key() {
  static std::mt19937 g{std::random_device{}()};
  Key k;
  for (auto& b : k) b = uint8_t(g());
  return k;
}

}  // namespace

namespace ic_fault {

// Builds a fault that applies once. nth counts from 1, so the third match is a skip of 2. Without
// a command, the kind decides which frames can trigger it.
Fault make(IcFault kind, int nth, uint16_t command) {
  Fault f;
  f.action = Fault::Action::ic_encoder;
  f.ic = kind;
  f.skip = nth - 1;
  f.count = 1;
  // 0 is the command accept_one asks for, so a greeting fault ignores the command given. The two
  // card requests default to 4, the code that carries APDUs to the chip.
  if (greeting_fault(kind)) f.commands = {0};
  else if (command) f.commands = {command};
  else if (kind == IcFault::card_wtx || kind == IcFault::card_ifs) f.commands = {4};
  else f.commands = {3, 4, 5, 6, kKeyCommand};
  return f;
}

Fault error_reply(int32_t result, int nth, uint16_t command) {
  Fault f = make(IcFault::error_reply, nth, command);
  f.code = result;
  return f;
}

Fault split(int frames) {
  Fault f = make(IcFault::split);
  // Adds the greeting to the default list, so that a split can begin with the first frame of a
  // connection.
  f.commands = {0, 3, 4, 5, 6, kKeyCommand};
  f.count = frames;
  return f;
}

std::optional<Fault> named(std::string_view name) {
  // Not in the table: an error reply whose result is 0.
  if (name == "ic-error-0") return error_reply(0);
  for (const auto& [n, kind] : kFaultNames) {
    if (n != name) continue;
    // Splits and error replies carry a count or a result that make() does not set, so they have
    // their own makers.
    if (kind == IcFault::split) return split();
    if (kind == IcFault::error_reply) return error_reply(kNoSmartcard);
    return make(kind);
  }
  return std::nullopt;
}

}  // namespace ic_fault

// Takes the printer's mutex itself. Assigning a fresh card drops the old events, and the "contact
// on" event is needed for chip_in_contact to see the chip.
void put_chip_card(Printer& p, ChipKind kind) {
  std::lock_guard lock(p.mutex);
  p.card = {};
  p.card.chip = IcChip::make(kind);
  p.card.place = CardPlace::station;
  p.card.position = 1;
  p.card.ic_events.push_back("contact on");
}

// The newest contact event decides, and other events in between are skipped: "contact on" followed
// by "contact off" gives false, as does a list with no contact event. It takes no lock; handle
// calls it with the mutex held.
bool chip_in_contact(const Printer& p) {
  const auto& c = p.card;
  if (c.place != CardPlace::station || c.position != 1 || !c.chip) return false;
  for (auto it = c.ic_events.rbegin(); it != c.ic_events.rend(); ++it)
    if (it->rfind("contact ", 0) == 0) return *it == "contact on";
  return false;
}

// What belongs to one bridge connection: unparsed input, the key and a delayed reply. The powered
// chip and its handle live in IcEncoder and are shared by all connections.
struct IcEncoder::Connection {
  Fd fd;
  Bytes in;
  bool enciphered = false;
  Key key{};
  struct Held {
    Bytes bytes;
    bool split;
    std::chrono::steady_clock::time_point when;
  };
  std::optional<Held> held;
  // Set by handle to end the connection; serve and run then drop it.
  bool closing = false;
};

IcEncoder::IcEncoder(Printer& printer) : printer_(printer) {
  // An IPv4 address fills the first 4 bytes; anything else is IPv6.
  const auto& address = printer.config().address;
  bool v4 = std::all_of(address.begin() + 4, address.end(), [](uint8_t b) { return b == 0; });
  sockaddr_storage a{};
  socklen_t len;
  char text[INET6_ADDRSTRLEN] = {};
  if (v4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address.data(), 4);
    len = sizeof *in;
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, address.data(), 16);
    len = sizeof *in6;
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  }
  listener_.reset(::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      ::listen(listener_.get(), 8) != 0)
    throw std::runtime_error(std::string("cannot listen for the IC encoder on ") + text);
  // No port was set before bind, so the system picked one; it has to be read back before it can be
  // announced.
  getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(v4 ? reinterpret_cast<sockaddr_in*>(&a)->sin_port : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  wake_read_.reset(p[0]);
  wake_write_.reset(p[1]);
  // Written once the socket listens, so whoever reads the file can connect even before start();
  // such connections wait in the backlog. stop() removes the file.
  announce_ = zrt::root::subdir("net") / (std::string(text) + "." + kIcService + ".port");
  std::ofstream(announce_) << port_ << "\n" << printer.config().name << "\n";
}

IcEncoder::~IcEncoder() { stop(); }

void IcEncoder::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
}

// Can be called more than once; the destructor calls it too. The byte in the pipe ends the poll at
// once, and the join must come before the connections are cleared, since the thread uses them.
void IcEncoder::stop() {
  if (running_.exchange(false)) {
    char c = 1;
    (void)!::write(wake_write_.get(), &c, 1);
    thread_.join();
  }
  connections_.clear();
  if (!announce_.empty()) {
    std::error_code ec;
    // The error_code form does not throw if the file is already gone, which matters because the
    // destructor comes through here.
    std::filesystem::remove(announce_, ec);
    announce_.clear();
  }
}

void IcEncoder::run() {
  while (running_) {
    // Rebuilt on every pass: entry 0 is the wake pipe, 1 the listener, and connection i sits at i
    // + 2.
    std::vector<pollfd> fds{{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    int timeout = 100;
    auto now = std::chrono::steady_clock::now();
    for (auto& c : connections_) {
      fds.push_back({c->fd.get(), POLLIN, 0});
      // Sleeps no longer than the nearest held reply allows. An overdue one gives 0, since a
      // negative timeout would make poll wait without end.
      if (c->held)
        timeout = std::min<int>(timeout, int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(c->held->when - now).count())));
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) accept_one();
    now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Connection>> keep;
    for (size_t i = 0; i < connections_.size(); ++i) {
      auto& c = *connections_[i];
      // A due reply goes out before new input is served, so it comes ahead of the answers to later
      // requests.
      if (c.held && now >= c.held->when) {
        auto h = std::move(*c.held);
        c.held.reset();
        send(c, std::move(h.bytes), h.split);
      }
      // accept_one may have added a connection that was not polled and has no entry in fds; the
      // index check leaves it for the next pass. Hang-ups and errors also go to serve, where recv
      // reports them.
      bool alive = !(i + 2 < fds.size() && fds[i + 2].revents) || serve(c);
      if (alive && !c.closing) keep.push_back(std::move(connections_[i]));
    }
    connections_ = std::move(keep);
  }
}

// A failed send is given up without closing the connection here. MSG_NOSIGNAL turns a write to a
// closed peer into an error instead of a SIGPIPE that would end the process.
void IcEncoder::send(Connection& c, Bytes bytes, bool split) {
  if (split) {
    for (uint8_t b : bytes)
      if (::send(c.fd.get(), &b, 1, MSG_NOSIGNAL) != 1) return;
    return;
  }
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(c.fd.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += size_t(n);
  }
}

void IcEncoder::accept_one() {
  auto c = std::make_unique<Connection>();
  c->fd.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!c->fd) return;
  int one = 1;
  // Without this the system could gather the single bytes of a split frame into larger segments.
  setsockopt(c->fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  bound_sends(c->fd.get(), std::chrono::milliseconds(2000));
  uint8_t type = kGreeting, status = 2;
  size_t size = 20;
  bool split = false;
  Bytes greeting;
  {
    std::lock_guard lock(printer_.mutex);
    for (const auto& f : printer_.take_faults_locked(Fault::Action::ic_encoder, 0)) {
      switch (f.ic) {
        case IcFault::busy_greeting: status = 1; break;
        case IcFault::greeting_type: type = 0xF2; break;
        case IcFault::greeting_status: status = 3; break;
        case IcFault::greeting_short: size = 16; break;
        case IcFault::split: split = true; break;
        // Skips the log line as well, so a fault with no effect on a greeting is not recorded as
        // applied.
        default: continue;
      }
      printer_.log_locked({0, "IcFault " + fault_name(f.ic), {}, 0, 0});
    }
    greeting = make_frame(type, status, size - 8);
    if (size >= 16) set_be(greeting, 12, ++session_ids_);
    printer_.log_locked({0, "IcGreeting", {status}, 0, status});
  }
  send(*c, greeting, split);
  // A greeting with another type or status ends the connection after it is sent. A short or split
  // greeting leaves it open.
  if (status == 2 && type == kGreeting) connections_.push_back(std::move(c));
}

// Reads once, then handles every complete frame in the buffer and keeps the rest for the next
// pass. False tells run to drop the connection.
bool IcEncoder::serve(Connection& c) {
  uint8_t chunk[4096];
  ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  c.in.insert(c.in.end(), chunk, chunk + n);
  while (c.in.size() >= 8) {
    // Eight header bytes are enough to know the full size: 5 words mean 28 bytes. The limit is
    // tested before waiting for the body, so the buffer cannot grow to whatever a header claims.
    size_t total = 8 + 4 * size_t(be_at(c.in, 4));
    if (total > kLargestRequest) return false;  // no bridge sends this: not our protocol
    if (c.in.size() < total) break;
    Bytes frame(c.in.begin(), c.in.begin() + long(total));
    c.in.erase(c.in.begin(), c.in.begin() + long(total));
    handle(c, std::move(frame));
    if (c.closing) return false;
  }
  return true;
}

// Carries out one request under the printer's mutex, from taking the faults to the log entry. The
// lock is released before sending, so a slow peer does not hold up the printer.
void IcEncoder::handle(Connection& c, Bytes f) {
  std::unique_lock lock(printer_.mutex);
  const IcEncoderConfig& config = printer_.config().ic;
  uint8_t type = f[0], code = f[2];
  // Puts key requests and request codes into one number space for the fault script; other frame
  // types become FF.
  uint16_t command = type == kKeyRequest ? kKeyCommand : type == kRequest ? code : 0xFF;
  uint8_t p1 = f.size() >= 20 ? f[16] : 0, p2 = f.size() >= 20 ? f[17] : 0;

  std::vector<Fault> faults = printer_.take_faults_locked(Fault::Action::ic_encoder, command);
  auto has = [&](IcFault k) {
    for (const auto& x : faults)
      if (x.ic == k) return true;
    return false;
  };
  for (const auto& x : faults) printer_.log_locked({0, "IcFault " + fault_name(x.ic), {}, 0, 0});

  std::string name = "IcUnknown";
  Bytes payload, answer, reply;
  bool answered = true;
  Seal how;
  how.enciphered = c.enciphered && !config.plain_answers;
  how.key = c.key;
  if (has(IcFault::enciphered_in_plain) && !how.enciphered) {
    how.enciphered = true;
    // A connection without a session key gets a random one that is never sent, so the bridge
    // cannot decipher the answer.
    how.key = c.enciphered ? c.key : random_key();
  }
  how.zero_checksum = has(IcFault::zero_checksum);
  how.bad_checksum = has(IcFault::bad_checksum);
  // With these three faults the request has no effect: no key is set, and the chip is neither
  // powered nor sent anything.
  bool carried_out = !has(IcFault::error_reply) && !has(IcFault::silence) && !has(IcFault::close);

  // Comparing the pointers catches a card exchanged since power-up. P2 carries just the low byte
  // of the handle.
  auto card_handle_ok = [&] { return powered_ && powered_ == printer_.card.chip && (handle_ & 0xFF) == p2; };
  if (!carried_out) {
    name = type == kKeyRequest ? "IcKeyExchange" : "IcRequest";
  } else if (type == kKeyRequest) {
    name = "IcKeyExchange";
    c.key = config.session_key ? *config.session_key : random_key();
    c.enciphered = true;
    reply = make_frame(kKeyReply, 3, 28);
    set_be(reply, 16, session_ids_);  // not interpreted by the bridge
    std::copy(c.key.begin(), c.key.end(), reply.begin() + 20);
    // The full frame has 36 bytes with the key at 20 to 35, so this cuts its last byte while the
    // header still announces 7 words.
    if (has(IcFault::key_short)) reply.resize(35);
  } else if (type != kRequest || f.size() < 20) {
    reply = error_frame(kInvalidValue);
  } else if (code == 3 && p1 == 1) {
    name = "IcPowerUp";
    auto chip = chip_in_contact(printer_) ? printer_.card.chip : nullptr;
    uint32_t protocol = chip ? (p2 & chip->protocol()) : 0;
    if (!chip) {
      reply = error_frame(kNoSmartcard);
    } else if (!protocol) {
      reply = error_frame(kProtocolMismatch);
    } else {
      chip->power_up();
      powered_ = chip;
      // Runs from 1 to 255 and back to 1, so the low byte of a handle is never 0 and a handle from
      // before the last power-up no longer matches.
      next_handle_ = next_handle_ % 255 + 1;
      handle_ = 0x4F560000u | next_handle_;
      reply = make_frame(kReply, 3, 20);
      reply[16] = p1;
      set_be(reply, 20, handle_);
      set_be(reply, 24, protocol);
      // The ATR goes into the log here, not into the reply; the bridge fetches it with code 5 and
      // P1 = 1.
      answer = chip->atr();
    }
  } else if (code == 3 && p1 == 2) {
    name = "IcPowerDown";
    // Asks for the right handle but not for contact, so a chip can be powered down after its card
    // has moved away.
    if (!powered_ || (handle_ & 0xFF) != p2) {
      reply = error_frame(kInvalidHandle);
    } else {
      powered_->power_down();
      powered_.reset();
      handle_ = 0;
      c.enciphered = false;  // the session goes back to plain
      c.key = {};
      reply = make_frame(kReply, 1, 8);
    }
  } else if (code == 4 && (p1 == 1 || p1 == 2)) {
    name = p1 == 1 ? "IcApdu" : "IcControl";
    if (int32_t e = unseal(std::span(f).subspan(20), c.enciphered, c.key, payload)) {
      reply = error_frame(e);
    } else if (p1 == 2) {
      answer = payload;  // control data is echoed
    } else if (!card_handle_ok() || !chip_in_contact(printer_)) {
      reply = error_frame(powered_ ? kInvalidHandle : kNoSmartcard);
    } else {
      // Queued before transmit, so that the I-block about to be delivered is the one that meets
      // the chip's request.
      if (has(IcFault::card_wtx)) powered_->request_wtx(1);
      if (has(IcFault::card_ifs)) powered_->request_ifs(0x20);
      auto a = powered_->transmit(payload);
      if (a) answer = std::move(*a);
      else answered = false;  // the chip takes an S(response) without a word
    }
    if (reply.empty() && answered) {
      // The sealed block starts at 16, after the frame header and 8 more bytes. Its size is a
      // multiple of 16, which keeps the body in whole words.
      Bytes block = seal(answer, how);
      reply = make_frame(kReply, 4, 8 + block.size());
      std::copy(block.begin(), block.end(), reply.begin() + 16);
    }
  } else if (code == 5) {
    name = "IcInfo";
    Bytes data;
    bool needs_card = p1 == 1 || p1 == 2;
    if (needs_card && !card_handle_ok()) {
      reply = error_frame(powered_ ? kInvalidHandle : kNoSmartcard);
    } else if (p1 == 1) {
      data = powered_->atr();
    } else if (p1 == 2) {
      data = {0x01, uint8_t(powered_->protocol()), uint8_t(handle_ >> 24), uint8_t(handle_ >> 16),
              uint8_t(handle_ >> 8), uint8_t(handle_), 0x00};
    } else if (p1 == 3) {
      data = capability_record();
    } else if (p1 == 4) {
      data = with_zero(config.vendor_name);
    } else if (p1 == 5) {
      data = with_zero(config.reader_name);
    } else {
      reply = error_frame(kInvalidValue);
    }
    if (reply.empty()) reply = data_frame(5, p1, data);
    answer = data;
  } else if (code == 6) {
    name = "IcPresence";
    answer = {uint8_t(chip_in_contact(printer_) ? 1 : 0)};
    // Presence and information replies are sent plain even after a key exchange; only code 4
    // answers are sealed.
    reply = data_frame(6, p1, answer);
  } else {
    reply = error_frame(kInvalidValue);
  }

  // Faults that change the reply.
  for (const auto& x : faults) {
    switch (x.ic) {
      case IcFault::error_reply: reply = error_frame(x.code); break;
      case IcFault::wrong_type: if (!reply.empty()) reply[0] = kRequest; break;
      // A 4 becomes 5 and anything else becomes 4, so the code always differs from the right one.
      case IcFault::wrong_code: if (reply.size() >= 8) reply[2] = reply[2] == 4 ? 5 : 4; break;
      case IcFault::wrong_length:
        if (reply.size() >= 16) {
          // The word count is corrected to match: a longer reply is cut to 16 bytes and 2 words.
          // The frame is then whole in itself but too short for its fields.
          reply.resize(reply.size() > 16 ? 16 : 12);
          set_be(reply, 4, uint32_t(reply.size() - 8) / 4);
        }
        break;
      case IcFault::wrong_p1: if (reply.size() > 16) reply[16] ^= 0x80; break;
      case IcFault::long_body: {
        Bytes big = make_frame(reply.empty() ? kReply : reply[0], reply.size() > 2 ? reply[2] : 4, 520);
        reply = std::move(big);
        break;
      }
      // Also gives an empty reply five zero bytes, so something is sent even where the chip had no
      // answer.
      case IcFault::cut_header: reply.resize(5); break;
      default: break;
    }
  }
  // Taken after the faults, so the log shows what the reply became: the result for an error frame,
  // otherwise the code, or 0 without a reply.
  int32_t status = reply.size() >= 16 && reply[2] == 2 ? int32_t(be_at(reply, 8)) : reply.size() > 2 ? reply[2] : 0;
  printer_.log_locked({0, name, {p1, p2}, payload.size(), status, 0, payload, answer});
  lock.unlock();

  if (has(IcFault::close)) {
    c.closing = true;
    return;
  }
  if (has(IcFault::silence) || !answered || reply.empty()) return;
  bool split = has(IcFault::split);
  if (has(IcFault::hold)) {
    // run sends it when the time is up, so the thread does not sleep here and other connections
    // are still served.
    c.held = Connection::Held{std::move(reply), split, std::chrono::steady_clock::now() + kIcHoldTime};
    return;
  }
  send(c, std::move(reply), split);
}

}  // namespace zrt::emu
