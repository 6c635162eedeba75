// The wire layer of the network smart-card bridge: the TCP connection to the IC
// encoder of a printer, its framed messages, the key exchange and the data
// blocks that carry APDUs and control data (checksum, XTEA encipherment).
//
// Every operation returns 0 or a positive count on success and a smart-card
// result code (0x801000xx, negative as a LONG) on failure. Nothing here takes a
// lock: the callers hold the lock of their context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "win/scard.h"
#include "win/ws2tcpip.h"

// Big-endian numbers of the frames and block headers.
struct NetSCardBe16 {
  uint8_t b[2];
  uint16_t get() const { return uint16_t(b[0] << 8 | b[1]); }
  void set(uint16_t v) {
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
  }
};
struct NetSCardBe32 {
  uint8_t b[4];
  uint32_t get() const { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
  void set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
  }
};

inline constexpr uint8_t kNetSCardGreeting = 0xF3;
inline constexpr uint8_t kNetSCardKeyRequest = 0xF4;
inline constexpr uint8_t kNetSCardKeyReply = 0xF5;
inline constexpr uint8_t kNetSCardRequest = 0xF6;
inline constexpr uint8_t kNetSCardReply = 0xF7;

inline constexpr const char* kNetSCardService = "50713";
inline constexpr DWORD kNetSCardReplyTimeout = 30000;  // ms, every reply and the greeting
inline constexpr size_t kNetSCardFrameSize = 512;      // receive buffer; a request must fit too
inline constexpr size_t kNetSCardMaxPayload = 512;
inline constexpr size_t kNetSCardMaxBlock = 16 + kNetSCardMaxPayload;
inline constexpr unsigned kNetSCardCycles = 72;

// The fields information data is received into (command 5).
inline constexpr size_t kNetSCardAtrField = 32;        // kind 1
inline constexpr size_t kNetSCardRecordField = 7;      // kind 2
inline constexpr size_t kNetSCardCapabilityField = 54; // kind 3
inline constexpr size_t kNetSCardVendorField = 264;    // kind 4
inline constexpr size_t kNetSCardReaderField = 100;    // kind 5, its zero included

struct NetSCardFrameHeader {
  uint8_t type;
  NetSCardBe16 code;  // byte 1 is 0; in the greeting the printer's status
  uint8_t reserved;
  NetSCardBe32 words;  // 32-bit words after the header
};
static_assert(sizeof(NetSCardFrameHeader) == 8);
static_assert(offsetof(NetSCardFrameHeader, code) == 1 && offsetof(NetSCardFrameHeader, words) == 4);

struct NetSCardGreetingFrame {
  NetSCardFrameHeader header;  // code 2 ready, 1 busy
  uint8_t unused[4];
  uint8_t session_id[4];
};
static_assert(sizeof(NetSCardGreetingFrame) == 16 && offsetof(NetSCardGreetingFrame, session_id) == 12);

struct NetSCardKeyRequestFrame {
  NetSCardFrameHeader header;  // F4 00 22 00, 2 words
  uint8_t zero[8];
};
static_assert(sizeof(NetSCardKeyRequestFrame) == 16);

struct NetSCardKeyReplyFrame {
  NetSCardFrameHeader header;  // F5 00 03 00
  uint8_t unused[8];
  uint8_t ignored[4];
  uint8_t key[16];
};
static_assert(sizeof(NetSCardKeyReplyFrame) == 36 && offsetof(NetSCardKeyReplyFrame, key) == 20);

struct NetSCardRequestFrame {
  NetSCardFrameHeader header;  // F6 00 command 00
  uint8_t zero[8];
  uint8_t p1;
  uint8_t p2;
  uint8_t zero2[2];
};
static_assert(sizeof(NetSCardRequestFrame) == 20 && offsetof(NetSCardRequestFrame, p1) == 16 &&
              offsetof(NetSCardRequestFrame, p2) == 17);

// A 16-byte reply: code 1 success, code 2 failure with its result.
struct NetSCardResultReply {
  NetSCardFrameHeader header;
  NetSCardBe32 result;
  uint8_t unused[4];
};
static_assert(sizeof(NetSCardResultReply) == 16 && offsetof(NetSCardResultReply, result) == 8);

struct NetSCardStatusReplyFrame {  // code 3
  NetSCardFrameHeader header;
  uint8_t unused[8];
  uint8_t p1;
  uint8_t unused2[3];
  NetSCardBe32 card;
  NetSCardBe32 protocol;
};
static_assert(sizeof(NetSCardStatusReplyFrame) == 28 && offsetof(NetSCardStatusReplyFrame, p1) == 16 &&
              offsetof(NetSCardStatusReplyFrame, card) == 20 && offsetof(NetSCardStatusReplyFrame, protocol) == 24);

struct NetSCardInfoReplyFrame {  // codes 5 and 6; the data runs on behind
  NetSCardFrameHeader header;
  uint8_t unused[8];
  uint8_t p1;
  uint8_t unused2;
  uint8_t length;
  uint8_t data[1];
};
static_assert(sizeof(NetSCardInfoReplyFrame) == 20 && offsetof(NetSCardInfoReplyFrame, p1) == 16 &&
              offsetof(NetSCardInfoReplyFrame, length) == 18 && offsetof(NetSCardInfoReplyFrame, data) == 19);

struct NetSCardBlockHeader {
  NetSCardBe32 enciphered;  // 1 enciphered, 0 plain
  NetSCardBe32 checksum;    // of the plain payload
  NetSCardBe32 length;      // payload bytes, at most 512
  NetSCardBe32 count;       // 16-byte blocks: (length + 15) / 16
};
static_assert(sizeof(NetSCardBlockHeader) == 16 && offsetof(NetSCardBlockHeader, checksum) == 4 &&
              offsetof(NetSCardBlockHeader, length) == 8 && offsetof(NetSCardBlockHeader, count) == 12);

// One per open context.
struct NetSCardConnection {
  SOCKET socket = 0;
  ADDRINFOA* addresses = nullptr;  // the name lookup's list, released with the connection
  uint8_t session_id[4] = {};      // bytes 12 to 15 of the greeting, as received
};

// One for the whole bridge: enciphered once a key exchange succeeded.
struct NetSCardSession {
  uint8_t enciphered = 0;
  uint8_t key[16] = {};
};

// Opening and closing. On success the caller owns the connection. A printer that
// cannot be reached (start, lookup, socket, connect) gives 0x8010001D.
LONG NetSCardOpenSocket(const char* host, std::unique_ptr<NetSCardConnection>& out);
// Closes the socket, frees the record, ends its use of Winsock, and clears the
// session key.
LONG NetSCardCloseConnection(std::unique_ptr<NetSCardConnection>& connection, NetSCardSession& session);
// Back to plain blocks; the key is cleared.
void NetSCardEndSession(NetSCardSession& session);

// Receiving. NetSCardRecv is one receive within the time-out; NetSCardRecvFrame
// reads one whole frame (header and body each within the time-out) and returns
// its length. A body too large for the buffer is read and dropped (0x80100008).
LONG NetSCardRecv(SOCKET socket, uint8_t* buffer, size_t size, DWORD timeout_ms);
LONG NetSCardRecvFrame(SOCKET socket, uint8_t* buffer, size_t size, DWORD timeout_ms);
// Drops the bytes already waiting (a reply that came after its caller gave up);
// returns how many.
LONG NetSCardDiscardPending(SOCKET socket);

// Requests.
LONG NetSCardSendRequest(SOCKET socket, uint8_t command, uint8_t p1, uint8_t p2);
LONG NetSCardSendData(SOCKET socket, const NetSCardSession& session, uint8_t p1, uint8_t p2, const uint8_t* payload,
                      size_t length);
LONG NetSCardGetSessionKey(SOCKET socket, NetSCardSession& session);

// Replies: each reads one frame (30000 ms) and checks it. The Parse functions
// check a frame already received.
LONG NetSCardReadStatusReply(SOCKET socket, uint8_t expected_p1, uint8_t out[8], DWORD* length);
LONG NetSCardReadDataReply(SOCKET socket, const NetSCardSession& session, uint8_t* out, size_t capacity,
                           DWORD* length);
LONG NetSCardReadInfoReply(SOCKET socket, uint8_t expected_p1, uint8_t* out, size_t capacity, DWORD* length);
LONG NetSCardReadPresenceReply(SOCKET socket, uint8_t expected_p1, uint8_t* out, size_t capacity, DWORD* length);
LONG NetSCardParseStatusReply(const uint8_t* frame, size_t size, uint8_t expected_p1, uint8_t out[8], DWORD* length);
LONG NetSCardParseDataReply(const NetSCardSession& session, const uint8_t* frame, size_t size, uint8_t* out,
                            size_t capacity, DWORD* length);
// code 5 or 6; data longer than the capacity is refused, never cut.
LONG NetSCardParseInfoReply(const uint8_t* frame, size_t size, uint8_t code, uint8_t expected_p1, uint8_t* out,
                            size_t capacity, DWORD* length);

// Commands and their replies.
LONG NetSCardQueryInfo(SOCKET socket, uint8_t kind, uint8_t p2, uint8_t* out, size_t capacity, DWORD* length);
// SCARD_STATE_PRESENT (0x20) or SCARD_STATE_EMPTY (0x10).
LONG NetSCardQueryPresence(SOCKET socket);
LONG NetSCardPowerUp(SOCKET socket, DWORD preferred_protocols, DWORD* card, DWORD* protocol);
LONG NetSCardPowerDown(SOCKET socket, DWORD card);

// Data blocks.
LONG NetSCardBuildBlock(const NetSCardSession& session, const uint8_t* payload, size_t length, uint8_t* block,
                        size_t capacity, size_t* block_length);
LONG NetSCardReadBlock(const NetSCardSession& session, const uint8_t* block, size_t received, uint8_t* out,
                       size_t capacity, size_t* length);
uint32_t NetSCardChecksum(const uint8_t* data, size_t length);
void NetSCardEncryptBlock(unsigned cycles, uint8_t block[8], const uint8_t key[16]);
void NetSCardDecryptBlock(unsigned cycles, uint8_t block[8], const uint8_t key[16]);
