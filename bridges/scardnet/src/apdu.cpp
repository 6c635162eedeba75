// One APDU to the card in the printer's IC encoder: its case, its preparation
// for T=0 (TPDUs, ENVELOPE chains, 61xx and 6Cxx) or T=1 (I-, R- and S-blocks).
#include <algorithm>
#include <cstring>

#include "apdu.h"

namespace {

constexpr LONG kCommError = LONG(SCARD_F_COMM_ERROR);
constexpr LONG kTimeout = LONG(SCARD_E_TIMEOUT);
constexpr LONG kNoCase = LONG(SCARD_E_NO_SERVICE);
constexpr int kTimeoutBudget = 3;  // T=0: time-outs tolerated per exchange; T=1: retries
constexpr size_t kFirstChainFrame = 260;
constexpr size_t kEnvelopeData = 255;
constexpr uint8_t kEnvelope = 0xC2, kGetResponse = 0xC0;
// Status-only replies to re-sent commands in a row: a card that only ever asks
// again is given up on.
constexpr int kBareResendLimit = 4;

bool wants_response(int c) { return c == kCase2 || c == kCase4 || c == kCase2E || c == kCase4E; }

LONG append(NetSCardTransmitState& t, const uint8_t* data, size_t length) {
  if (length > kNetSCardTransmitBuffer - t.r) return kCommError;
  std::memcpy(t.response + t.r, data, length);
  t.r += length;
  return 0;
}

LONG send_unit(NetSCardTransmitState& t, SOCKET socket, const NetSCardSession& session, const uint8_t* unit,
               size_t length) {
  return NetSCardSendData(socket, session, 1, uint8_t(t.card), unit, length);
}

uint8_t lrc(const uint8_t* bytes, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= bytes[i];
  return x;
}

}  // namespace

LONG NetSCardClassify(NetSCardTransmitState& t, const uint8_t* command, size_t length, bool t0) {
  const size_t l = length;
  if (l < 4 || l > kNetSCardTransmitBuffer) return kNoCase;
  uint8_t* b = t.buffer;
  std::memcpy(b, command, l);
  t.n = l;
  t.nc = t.ne = 0;
  auto le = [](size_t v, size_t zero) { return v == 0 ? zero : v; };
  const size_t b4 = l > 4 ? b[4] : 0;
  const size_t e = l >= 7 ? size_t(b[5]) << 8 | b[6] : 0;
  if (l == 4) {
    t.apdu_case = kCase1;
    if (t0) {
      b[4] = 0;
      t.n = 5;
    }
  } else if (l == 5) {
    t.apdu_case = kCase2;
    t.ne = t0 ? le(b4, 256) : b4;
  } else if (b4 != 0 && l == b4 + 5) {
    t.apdu_case = kCase3;
    t.nc = b4;
  } else if (b4 != 0 && l == b4 + 6) {
    t.apdu_case = kCase4;
    t.nc = b4;
    t.ne = t0 ? le(b[l - 1], 256) : b[l - 1];
    if (t0) t.n = l - 1;
  } else if (b4 == 0 && l == 7) {
    t.ne = le(e, 65536);
    t.apdu_case = t0 && e >= 1 && e <= 255 ? kCase2 : kCase2E;
    if (t0) {
      b[4] = t.apdu_case == kCase2 ? uint8_t(e) : 0;
      t.n = 5;
    }
  } else if (b4 == 0 && e >= 1 && (l == e + 7 || l == e + 9)) {
    const bool with_le = l == e + 9;
    t.nc = e;
    if (with_le) t.ne = size_t(b[l - 2]) << 8 | b[l - 1];
    const bool short_form = t0 && e <= 255;
    t.apdu_case = with_le ? (short_form ? kCase4 : kCase4E) : (short_form ? kCase3 : kCase3E);
    if (t.apdu_case == kCase4E) t.ne = le(t.ne, 65536);
    if (t0 && t.apdu_case != kCase4E) {
      // The data moves up behind a one-byte P3: Nc, or 0 before ENVELOPE data.
      std::memmove(b + 5, b + 7, e);
      b[4] = short_form ? uint8_t(e) : 0;
      if (t.apdu_case == kCase3E) b[1] = kEnvelope;
      t.n = e + 5;
    }
  } else {
    return kNoCase;
  }
  std::memcpy(t.header, b, 4);
  return 0;
}

LONG NetSCardExchangeT0(NetSCardTransmitState& t, SOCKET socket, const NetSCardSession& session) {
  uint8_t frame[kNetSCardFrameSize];
  uint8_t reply[kNetSCardFrameSize];
  size_t frame_length = 0, carried = 0;
  const bool chained = t.apdu_case == kCase3E || t.apdu_case == kCase4E;
  t.s = t.r = 0;
  auto next_frame = [&] {
    if (!chained || t.s == 0) {
      carried = chained ? std::min(t.n, kFirstChainFrame) : t.n - t.s;
      std::memcpy(frame, t.buffer + t.s, carried);
      frame_length = carried;
      return;
    }
    carried = std::min(t.n - t.s, kEnvelopeData);
    frame[0] = t.header[0];
    frame[1] = kEnvelope;
    frame[2] = t.header[2];
    frame[3] = t.header[3];
    frame[4] = uint8_t(carried);
    std::memcpy(frame + 5, t.buffer + t.s, carried);
    frame_length = carried + 5;
  };
  int timeouts = kTimeoutBudget;
  uint16_t resent_for = 0;  // the status word the frame now out was re-sent for
  int bare_resends = 0;
  next_frame();
  for (;;) {
    if (LONG r = send_unit(t, socket, session, frame, frame_length)) return r;
    t.s += carried;
    DWORD got = 0;
    LONG r = NetSCardReadDataReply(socket, session, reply, sizeof reply, &got);
    if (r == kTimeout && t.s < t.n && timeouts > 0) {
      --timeouts;
      next_frame();
      resent_for = 0;
      continue;
    }
    if (r) return r;
    if (got < 2) return kCommError;
    const size_t before = t.r;
    if (LONG a = append(t, reply, got)) return a;
    const uint8_t sw1 = reply[got - 2], sw2 = reply[got - 1];
    const uint16_t sw = uint16_t(sw1 << 8 | sw2);
    if (chained && t.s < t.n) {
      // Every ENVELOPE but the last is answered 90 00 alone; its status word stays.
      if (got != 2 || sw != 0x9000) return 0;
      next_frame();
      resent_for = 0;
      continue;
    }
    if (!wants_response(t.apdu_case) || (sw1 != 0x61 && sw1 != 0x6C)) return 0;
    // 61xx and 6Cxx never reach the caller: the command goes again with the
    // length the card named, or GET RESPONSE takes the data that waits.
    const bool bare = got == 2;
    if (bare && (resent_for == sw || ++bare_resends > kBareResendLimit)) return kCommError;
    if (!bare) bare_resends = 0;
    resent_for = sw;
    if (sw1 == 0x6C) {
      t.r = before;
      t.s -= carried;
      frame[4] = sw2;
      t.ne = sw2 ? sw2 : 256;
    } else {
      t.r -= 2;
      frame[0] = t.header[0];
      frame[1] = kGetResponse;
      frame[2] = frame[3] = 0;
      frame[4] = sw2;
      frame_length = 5;
      carried = 0;
    }
  }
}

LONG NetSCardExchangeT1(NetSCardTransmitState& t, SOCKET socket, const NetSCardSession& session) {
  uint8_t block[kNetSCardFrameSize];
  uint8_t reply[kNetSCardFrameSize];
  size_t len = 0;         // INF bytes of the I-block now out
  bool answering = false;  // the card's answer has begun: our last I-block was taken
  int retries = kTimeoutBudget;
  t.s = t.r = 0;

  auto send_i = [&] {
    len = std::min(t.n - t.s, size_t(t.ifsc));
    block[0] = 0;
    block[1] = uint8_t((t.sequence & kNetSCardOurSequence) | (t.s + len < t.n ? 0x20 : 0));
    block[2] = uint8_t(len);
    std::memcpy(block + 3, t.buffer + t.s, len);
    block[3 + len] = lrc(block, 3 + len);
    return send_unit(t, socket, session, block, len + 4);
  };
  auto send_r = [&] {
    uint8_t r[4] = {0, uint8_t(0x80 | (t.sequence & kNetSCardCardSequence)), 0, 0};
    r[3] = lrc(r, 3);
    return send_unit(t, socket, session, r, sizeof r);
  };
  // What went last goes again: our R-block once the card answers, else the I-block.
  auto again = [&] { return answering ? send_r() : send_i(); };

  if (LONG r = send_i()) return r;
  for (;;) {
    DWORD got = 0;
    LONG r = NetSCardReadDataReply(socket, session, reply, sizeof reply, &got);
    if (r && r != kTimeout) return r;
    const bool bad = r == 0 && (got < 4 || got != 4 + size_t(reply[2]) || lrc(reply, got) != 0);
    if (r == kTimeout || bad) {
      if (retries == 0) return r == kTimeout ? kTimeout : kCommError;
      --retries;
      if (LONG s = send_r()) return s;
      continue;
    }
    const uint8_t pcb = reply[1];
    LONG sent = 0;
    if (!(pcb & 0x80)) {  // I-block
      if (!answering) {
        t.sequence ^= kNetSCardOurSequence;
        t.s += len;
        answering = true;
      }
      t.sequence ^= kNetSCardCardSequence;
      if (LONG a = append(t, reply + 3, reply[2])) return a;
      retries = kTimeoutBudget;
      if (!(pcb & 0x20)) return 0;
      sent = send_r();
    } else if ((pcb & 0xC0) == 0xC0) {  // S-block: the card's IFS or WTX request
      const uint8_t kind = pcb & 0x2F;
      if ((kind != 1 && kind != 3) || reply[2] != 1) return kCommError;
      if (kind == 1) {
        if (reply[3] == 0 || reply[3] == 0xFF) return kCommError;
        t.ifsc = reply[3];
      }
      uint8_t s[5] = {reply[0], uint8_t(pcb | 0x20), reply[2], reply[3], 0};
      s[4] = lrc(s, 4);
      // The card takes its response without a word and waits for our block again.
      if (LONG e = send_unit(t, socket, session, s, sizeof s)) return e;
      sent = again();
    } else {  // R-block
      if (pcb & 0x0F) {
        t.sequence = 0;
        return kCommError;
      }
      const bool asks_again = ((pcb >> 4) & 1) == ((t.sequence >> 6) & 1);
      if (answering || asks_again || t.s + len >= t.n) {
        if (retries == 0) return kCommError;
        --retries;
        sent = again();
      } else {  // our chained block is acknowledged
        t.s += len;
        t.sequence ^= kNetSCardOurSequence;
        retries = kTimeoutBudget;
        sent = send_i();
      }
    }
    if (sent) return sent;
  }
}
