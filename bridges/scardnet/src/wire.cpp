// The connection to the printer's IC encoder: receiving with a time-out, whole
// frames, requests, the key exchange and the reply readers.
#include <cstring>

#include "netscard_wire.h"
#include "zrt/clock.h"

namespace {

// These codes have the top bit set, so as a 32-bit LONG they are negative. That lets one return
// value carry either a byte count or a failure, told apart by r < 0.
constexpr LONG kCommError = LONG(SCARD_F_COMM_ERROR);
constexpr LONG kTimeout = LONG(SCARD_E_TIMEOUT);
constexpr LONG kClosed = LONG(SCARD_P_SHUTDOWN);
constexpr LONG kSmallBuffer = LONG(SCARD_E_INSUFFICIENT_BUFFER);
// The bytes a stale reply may leave behind are dropped up to this many.
constexpr size_t kDiscardLimit = 64 * 1024;

void set_blocking(SOCKET socket, bool blocking) {
  ULONG mode = blocking ? 0 : 1;
  ioctlsocket(socket, FIONBIO, &mode);
}

// The word count covers what follows the 8-byte header, in units of 4: a 28-byte frame gives (28 -
// 8) / 4 = 5. A size that is not a multiple of 4 would lose its remainder here.
void fill_header(NetSCardFrameHeader& h, uint8_t type, uint8_t code, size_t frame_size) {
  h.type = type;
  h.code.set(code);
  h.reserved = 0;
  h.words.set(uint32_t((frame_size - 8) / 4));
}

// One send call with no retry: a short count is reported as a failure. This counts on the socket
// being in blocking mode, which NetSCardRecv restores before it returns.
LONG send_all(SOCKET socket, const uint8_t* bytes, size_t size) {
  int sent = send(socket, reinterpret_cast<const char*>(bytes), int(size), 0);
  return sent == int(size) ? 0 : kCommError;
}

// Reads exactly size bytes, each receive within what is left of the time-out.
// Nothing at all: the time-out or the close passes through; a part: a frame cut short.
LONG recv_exact(SOCKET socket, uint8_t* buffer, size_t size, DWORD timeout_ms) {
  // A fixed end time keeps a trickle of fragments from stretching the wait: with 1000 ms and a
  // first part after 600, the next receive gets 400.
  uint64_t deadline = zrt::clock::now_ms() + timeout_ms;
  size_t got = 0;
  while (got < size) {
    uint64_t now = zrt::clock::now_ms();
    // Past the deadline the unsigned subtraction would wrap to a huge wait, so 0 is passed
    // instead; that still picks up bytes which have already arrived.
    DWORD left = now >= deadline ? 0 : DWORD(deadline - now);
    LONG r = NetSCardRecv(socket, buffer + got, size - got, left);
    if (r == kTimeout || r == kClosed) return got == 0 ? r : kCommError;
    if (r < 0) return kCommError;
    // r is at least 1 here, since NetSCardRecv turns a receive of 0 bytes into kClosed, so the
    // loop advances on each pass.
    got += size_t(r);
  }
  return LONG(got);
}

// Reads and drops a body that does not fit, so the next frame starts at its
// boundary; a body beyond any real frame is given up on (the stream is lost anyway).
void drop(SOCKET socket, uint64_t size, DWORD timeout_ms) {
  uint8_t sink[512];
  uint64_t deadline = zrt::clock::now_ms() + timeout_ms;
  if (size > kDiscardLimit) size = kDiscardLimit;
  while (size > 0) {
    uint64_t now = zrt::clock::now_ms();
    DWORD left = now >= deadline ? 0 : DWORD(deadline - now);
    LONG r = NetSCardRecv(socket, sink, size < sizeof sink ? size_t(size) : sizeof sink, left);
    // Ending early needs no report: NetSCardRecvFrame returns kSmallBuffer whatever was dropped.
    if (r <= 0) return;
    size -= uint64_t(r);
  }
}

// Each shifted byte is widened first, because a plain uint8_t becomes a signed int and a shift by
// 24 could reach its sign bit. 4F 56 00 01 gives 0x4F560001.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Positive, so it collides neither with 0 for a reply that passed nor with the negative failure
// codes.
constexpr LONG kSuccessOnly = 1;  // a 16-byte reply with code 1

// The checks every reply reader makes: type, the 16-byte result replies, then
// the reader's own code, length and p1 echo.
LONG check_reply(const uint8_t* f, size_t size, uint8_t code, size_t need, int expected_p1) {
  if (!f || size < 8 || f[0] != kNetSCardReply) return kCommError;
  // Code 2 carries a big-endian result at byte 8: 0x8010000C is negative and is returned as it is,
  // while 0 or 0x14 becomes kCommError. Both result forms must be tested before the reader's own
  // code, which they would not match.
  if (size == 16 && f[1] == 0 && f[2] == 2) {
    // A result that is not a failure code cannot end the call as one.
    LONG result = LONG(be32(f + 8));
    return result < 0 ? result : kCommError;
  }
  if (size == 16 && f[1] == 0 && f[2] == 1) return kSuccessOnly;
  if (f[1] != 0 || f[2] != code || size < need) return kCommError;
  // A negative expected_p1 skips the echo. Otherwise need must be at least 17, as the size test
  // above is what keeps f[16] inside the frame.
  if (expected_p1 >= 0 && f[16] != expected_p1) return kCommError;
  return 0;
}

}  // namespace

// Returns a count of at least 1 or a negative code, never 0. It may return fewer bytes than asked
// for; recv_exact does the collecting.
LONG NetSCardRecv(SOCKET socket, uint8_t* buffer, size_t size, DWORD timeout_ms) {
  // Non-blocking for the receive, so recv cannot hang should select have reported data that is no
  // longer there.
  set_blocking(socket, false);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  // The remainder goes into microseconds: 2500 ms becomes 2 s and 500000 us. With 0 in both fields
  // select only polls.
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  LONG result;
  int n = select(0, &readable, nullptr, nullptr, &tv);
  if (n < 0) {
    result = kCommError;
  } else if (n == 0) {
    result = kTimeout;
  } else {
    int got = recv(socket, reinterpret_cast<char*>(buffer), int(size), 0);
    // A socket error must not read as a byte count; a reset is the printer closing.
    if (got < 0)
      result = (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNABORTED) ? kClosed : kCommError;
    else
      result = got == 0 ? kClosed : LONG(got);
  }
  // Every outcome passes through here, because send_all needs the blocking mode back.
  set_blocking(socket, true);
  return result;
}

// Returns the whole frame's length including the 8 header bytes, so a caller that sees no negative
// code may read the header fields.
LONG NetSCardRecvFrame(SOCKET socket, uint8_t* buffer, size_t size, DWORD timeout_ms) {
  if (!buffer || size < sizeof(NetSCardFrameHeader)) return kSmallBuffer;
  LONG r = recv_exact(socket, buffer, sizeof(NetSCardFrameHeader), timeout_ms);
  if (r < 0) return r;
  // Computed in 64 bits: a count of 0x40000000 words times 4 would wrap to 0 in 32 bits and pass
  // for an empty body.
  uint64_t body = uint64_t(be32(buffer + 4)) * 4;
  if (8 + body > size) {
    drop(socket, body, timeout_ms);
    return kSmallBuffer;
  }
  if (body == 0) return 8;
  // The body gets a fresh time-out of its own, so the call can last about twice timeout_ms.
  r = recv_exact(socket, buffer + 8, size_t(body), timeout_ms);
  return r < 0 ? r : LONG(8 + body);
}

// Polls with a time-out of 0 until nothing is waiting or the receive fails. The result is the
// number of bytes dropped, not a status, and the last chunk may carry it a little past the limit.
LONG NetSCardDiscardPending(SOCKET socket) {
  uint8_t sink[512];
  size_t dropped = 0;
  while (dropped < kDiscardLimit) {
    LONG r = NetSCardRecv(socket, sink, sizeof sink, 0);
    if (r <= 0) break;
    dropped += size_t(r);
  }
  return LONG(dropped);
}

// Sends without waiting. The caller must then read the reply with the reader for the same command
// and p1, as the query and power functions below do.
LONG NetSCardSendRequest(SOCKET socket, uint8_t command, uint8_t p1, uint8_t p2) {
  NetSCardRequestFrame f{};
  fill_header(f.header, kNetSCardRequest, command, sizeof f);
  f.p1 = p1;
  f.p2 = p2;
  return send_all(socket, reinterpret_cast<const uint8_t*>(&f), sizeof f);
}

LONG NetSCardSendData(SOCKET socket, const NetSCardSession& session, uint8_t p1, uint8_t p2, const uint8_t* payload,
                      size_t length) {
  uint8_t frame[sizeof(NetSCardRequestFrame) + kNetSCardMaxBlock];
  size_t block = 0;
  // The block is built directly behind the space kept for the request header, so header and
  // payload leave in a single send without another copy.
  if (LONG r = NetSCardBuildBlock(session, payload, length, frame + sizeof(NetSCardRequestFrame),
                                  sizeof frame - sizeof(NetSCardRequestFrame), &block))
    return r;
  size_t size = sizeof(NetSCardRequestFrame) + block;
  if (size > kNetSCardFrameSize) return kSmallBuffer;
  auto* f = reinterpret_cast<NetSCardRequestFrame*>(frame);
  // Clears the header part alone; the block already stands behind it.
  std::memset(f, 0, sizeof *f);
  fill_header(f->header, kNetSCardRequest, 4, size);
  f->p1 = p1;
  f->p2 = p2;
  return send_all(socket, frame, size);
}

LONG NetSCardGetSessionKey(SOCKET socket, NetSCardSession& session) {
  NetSCardKeyRequestFrame request{};
  fill_header(request.header, kNetSCardKeyRequest, 0x22, sizeof request);
  if (LONG r = send_all(socket, reinterpret_cast<const uint8_t*>(&request), sizeof request)) return r;
  uint8_t frame[kNetSCardFrameSize];
  LONG n = NetSCardRecvFrame(socket, frame, sizeof frame, kNetSCardReplyTimeout);
  if (n < 0) return n;
  if (size_t(n) < sizeof(NetSCardKeyReplyFrame) || frame[0] != kNetSCardKeyReply || frame[1] != 0 || frame[2] != 3)
    return kCommError;
  // The session changes only after the whole reply has been checked, so a failed exchange leaves
  // its earlier state. From here on the flag makes data blocks enciphered with this key.
  std::memcpy(session.key, reinterpret_cast<const NetSCardKeyReplyFrame*>(frame)->key, sizeof session.key);
  session.enciphered = 1;
  return 0;
}

void NetSCardEndSession(NetSCardSession& session) {
  session.enciphered = 0;
  std::memset(session.key, 0, sizeof session.key);
}

LONG NetSCardParseStatusReply(const uint8_t* frame, size_t size, uint8_t expected_p1, uint8_t out[8], DWORD* length) {
  LONG r = check_reply(frame, size, 3, sizeof(NetSCardStatusReplyFrame), expected_p1);
  // Must come before the general test of r, which would return the 1 to the caller. A bare success
  // leaves out untouched and sets the length to 0, so a caller that needs the data has to look at
  // the length.
  if (r == kSuccessOnly) {
    if (length) *length = 0;
    return 0;
  }
  if (r) return r;
  // Byte 16 is the p1 echo and the 8 data bytes start at 20, which makes a full status reply 28
  // bytes.
  if (out) std::memcpy(out, frame + 20, 8);
  if (length) *length = 8;
  return 0;
}

LONG NetSCardParseDataReply(const NetSCardSession& session, const uint8_t* frame, size_t size, uint8_t* out,
                            size_t capacity, DWORD* length) {
  // No p1 to compare: in a data reply the block starts at byte 16, where other replies hold the
  // echo.
  LONG r = check_reply(frame, size, 4, 20, -1);
  if (r == kSuccessOnly) return kCommError;
  if (r) return r;
  size_t n = 0;
  if (LONG b = NetSCardReadBlock(session, frame + 16, size - 16, out, capacity, &n)) return b;
  if (length) *length = DWORD(n);
  return 0;
}

LONG NetSCardParseInfoReply(const uint8_t* frame, size_t size, uint8_t code, uint8_t expected_p1, uint8_t* out,
                            size_t capacity, DWORD* length) {
  LONG r = check_reply(frame, size, code, sizeof(NetSCardInfoReplyFrame), expected_p1);
  if (r == kSuccessOnly) return kCommError;
  if (r) return r;
  // Byte 18 is the data length and the data starts at 19. A 20-byte presence reply with length 1
  // just fits, as 19 + 1 = 20.
  size_t n = frame[18];
  // The data must lie inside the frame and fit its field whole.
  if (19 + n > size || n > capacity || (n > 0 && !out)) return kCommError;
  if (n > 0) std::memcpy(out, frame + 19, n);
  if (length) *length = DWORD(n);
  // Success is the frame size, not 0, so callers must test for r < 0 and not for r.
  return LONG(size);
}

LONG NetSCardReadStatusReply(SOCKET socket, uint8_t expected_p1, uint8_t out[8], DWORD* length) {
  uint8_t frame[kNetSCardFrameSize];
  LONG n = NetSCardRecvFrame(socket, frame, sizeof frame, kNetSCardReplyTimeout);
  return n < 0 ? n : NetSCardParseStatusReply(frame, size_t(n), expected_p1, out, length);
}

LONG NetSCardReadDataReply(SOCKET socket, const NetSCardSession& session, uint8_t* out, size_t capacity,
                           DWORD* length) {
  uint8_t frame[kNetSCardFrameSize];
  LONG n = NetSCardRecvFrame(socket, frame, sizeof frame, kNetSCardReplyTimeout);
  return n < 0 ? n : NetSCardParseDataReply(session, frame, size_t(n), out, capacity, length);
}

LONG NetSCardReadInfoReply(SOCKET socket, uint8_t expected_p1, uint8_t* out, size_t capacity, DWORD* length) {
  uint8_t frame[kNetSCardFrameSize];
  LONG n = NetSCardRecvFrame(socket, frame, sizeof frame, kNetSCardReplyTimeout);
  return n < 0 ? n : NetSCardParseInfoReply(frame, size_t(n), 5, expected_p1, out, capacity, length);
}

LONG NetSCardReadPresenceReply(SOCKET socket, uint8_t expected_p1, uint8_t* out, size_t capacity, DWORD* length) {
  uint8_t frame[kNetSCardFrameSize];
  LONG n = NetSCardRecvFrame(socket, frame, sizeof frame, kNetSCardReplyTimeout);
  return n < 0 ? n : NetSCardParseInfoReply(frame, size_t(n), 6, expected_p1, out, capacity, length);
}

// kind travels as p1 and is expected back as the echo, which ties the reply to this question.
LONG NetSCardQueryInfo(SOCKET socket, uint8_t kind, uint8_t p2, uint8_t* out, size_t capacity, DWORD* length) {
  if (LONG r = NetSCardSendRequest(socket, 5, kind, p2)) return r;
  return NetSCardReadInfoReply(socket, kind, out, capacity, length);
}

LONG NetSCardQueryPresence(SOCKET socket) {
  if (LONG r = NetSCardSendRequest(socket, 6, 1, 0)) return r;
  // The length is a single byte, so 255 bytes hold the longest answer.
  uint8_t data[255];
  DWORD n = 0;
  LONG r = NetSCardReadPresenceReply(socket, 1, data, sizeof data, &n);
  if (r < 0) return r;
  if (n != 1) return kCommError;
  // Any value but 1 counts as empty. Both states are positive, so the caller can tell them from a
  // failure.
  return LONG(data[0] == 1 ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY);
}

LONG NetSCardPowerUp(SOCKET socket, DWORD preferred_protocols, DWORD* card, DWORD* protocol) {
  // Only the low byte of the protocol mask is sent.
  if (LONG r = NetSCardSendRequest(socket, 3, 1, uint8_t(preferred_protocols))) return r;
  uint8_t data[8];
  DWORD n = 0;
  if (LONG r = NetSCardReadStatusReply(socket, 1, data, &n)) return r;
  // A bare success passes the reader with length 0, but a power-up without its 8 bytes has no card
  // or protocol to hand back.
  if (n != 8) return kCommError;
  if (card) *card = be32(data);
  if (protocol) *protocol = be32(data + 4);
  return 0;
}

// Here a bare success is enough; if the 8 data bytes do come, they are dropped.
LONG NetSCardPowerDown(SOCKET socket, DWORD card) {
  if (LONG r = NetSCardSendRequest(socket, 3, 2, uint8_t(card))) return r;
  DWORD n = 0;
  uint8_t data[8];
  return NetSCardReadStatusReply(socket, 2, data, &n);
}

LONG NetSCardOpenSocket(const char* host, std::unique_ptr<NetSCardConnection>& out) {
  if (!host || !*host) return LONG(SCARD_E_INVALID_PARAMETER);
  auto c = std::make_unique<NetSCardConnection>();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return LONG(SCARD_E_NO_SERVICE);
  // Whatever ends the open before the connection is handed out closes it
  // (a failure below, or no memory thrown on the way).
  struct Undo {
    // Held by reference, so moving c into out at the end leaves it null and the destructor does
    // nothing. It is set up after WSAStartup because the close calls WSACleanup, which must match
    // a successful start.
    std::unique_ptr<NetSCardConnection>& c;
    ~Undo() {
      NetSCardSession unused;
      if (c) NetSCardCloseConnection(c, unused);
    }
  } undo{c};
  auto fail = [](LONG code) { return code; };
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (getaddrinfo(host, kNetSCardService, &hints, &c->addresses) != 0 || !c->addresses)
    return fail(LONG(SCARD_E_NO_SERVICE));
  // Only the first address is tried.
  const ADDRINFOA* first = c->addresses;
  SOCKET s = socket(first->ai_family, first->ai_socktype, first->ai_protocol);
  if (s == INVALID_SOCKET) return fail(LONG(SCARD_E_NO_SERVICE));
  // Stored before connecting, so that a failed connect closes the socket too.
  c->socket = s;
  if (connect(s, first->ai_addr, int(first->ai_addrlen)) != 0) return fail(LONG(SCARD_E_NO_SERVICE));
  uint8_t frame[kNetSCardFrameSize];
  // The printer speaks first: the greeting is read before any request is sent.
  LONG n = NetSCardRecvFrame(s, frame, sizeof frame, kNetSCardReplyTimeout);
  if (n < 0) return fail(n);
  const auto* g = reinterpret_cast<const NetSCardGreetingFrame*>(frame);
  // The code may be read ahead of the size check because a received frame has at least its 8
  // header bytes.
  uint16_t status = g->header.code.get();
  if (size_t(n) <= sizeof(NetSCardGreetingFrame) || g->header.type != kNetSCardGreeting || (status != 1 && status != 2))
    return fail(LONG(SCARD_E_INVALID_VALUE));
  // Status 1 ends the open as cancelled; status 2 goes on to take the session id.
  if (status == 1) return fail(LONG(SCARD_E_SYSTEM_CANCELLED));
  std::memcpy(c->session_id, g->session_id, sizeof c->session_id);
  out = std::move(c);
  return 0;
}

LONG NetSCardCloseConnection(std::unique_ptr<NetSCardConnection>& connection, NetSCardSession& session) {
  // Done before the null test, so the key is wiped even when there is no connection.
  NetSCardEndSession(session);
  if (!connection) return 0;
  if (connection->socket) closesocket(connection->socket);
  if (connection->addresses) freeaddrinfo(connection->addresses);
  // Resetting the pointer makes a second close stop at the null test, which keeps WSACleanup to
  // one call per WSAStartup.
  connection.reset();
  WSACleanup();
  return 0;
}
