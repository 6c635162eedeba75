// The network printer command library over TCP to the emulated printer.
// Requests are sent at once; their replies are read by P_CheckReply.
#include "netctl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zrt/emulator/client.h"
#include "zrt/emulator/printer.h"
#include "zrt/entry_guard.h"
#include "zrt/root.h"
#include "zrt/text.h"
#include "zrt/files.h"

namespace {

using namespace zrt::emu;

// Turns P_* calls into frames for an emulated printer and its answers into result codes. P_Connect
// stores a Connection under a new handle, and later calls find it by that handle. Most requests go
// through send_request, which notes the command and reply capacity so that P_CheckReply can
// collect the answer afterwards; transact sends and waits in one call. The U_* item functions
// build request buffers in the caller's memory, which the P_Flush* calls check before sending.
// Printer lists are separate: they are looked up by buffer address under their own mutex.
constexpr INT32 kSense = -1, kSystem = -2, kBadArgument = -3, kRefused = 1, kNoReply = 9;
constexpr INT32 kReplyTimeout = NETCTL_REPLY_TIMEOUT, kMalformed = NETCTL_MALFORMED_MESSAGE;
constexpr auto kSyncTimeout = std::chrono::milliseconds(10000);
constexpr size_t kRequestSize = 512, kReplyCapacity = 512, kMagReplyCapacity = 1024;
constexpr size_t kListRecords = 64, kListRecordSize = 104, kListHead = 22;

// Held by shared_ptr, so a call in progress keeps the object alive when P_Close removes the handle
// from the table on another thread.
struct Connection {
  // Held during a send and during the whole wait for a reply, so frames do not mix and the fields
  // below stay in step. A send on the same handle waits while P_CheckReply is reading.
  std::mutex io;
  Fd fd;
  bool datagrams = false;  // protocol 1: one frame per datagram
  // 0 means that no request is waiting for its reply.
  uint16_t last_command = 0;
  uint32_t last_seq = 0;
  size_t capacity = kReplyCapacity;
};

// Guards the map and next_handle. It is released before a connection's io is taken, so a slow
// printer does not hold up calls on other handles.
std::mutex table_mutex;
std::map<NETCTL_CONN, std::shared_ptr<Connection>> connections;
// Handles count up and are not reused after P_Close, so a closed handle is not found instead of
// reaching a newer connection. Starting above 0 keeps the 0 that a failed P_Connect leaves from
// being a handle.
NETCTL_CONN next_handle = 0x1000;

std::shared_ptr<Connection> find(NETCTL_CONN conn) {
  std::lock_guard lock(table_mutex);
  auto it = connections.find(conn);
  return it == connections.end() ? nullptr : it->second;
}

INT32 system_error(INT32* detail, int error) {
  *detail = error;
  return kSystem;
}

// The printer's answer as a library result.
INT32 printer_result(INT32 status, INT32* detail) {
  // Positive statuses carry no sense of their own, so they get fixed values in the 0x00KKAAQQ
  // form: status 2 becomes 0x2D300, which is key 2, ASC D3, ASCQ 00.
  if (status == 0) return 0;
  if (status > 0) {
    *detail = status == 2 ? 0x2D300 : status == 4 ? 0x2D400 : 0x2D500;
    return kSense;
  }
  *detail = INT32(uint32_t(-int64_t(status)) & 0xFFFFFF);
  return kSense;
}

// Closes a connection the stream of which can no longer be trusted.
void drop(Connection& c) { c.fd.reset(); }

// Sends one frame and, once it is out, records what P_CheckReply needs. A connection remembers one
// request, so a new one replaces an earlier one that was not collected. detail must not be null
// here; the exported functions pass it through or_dummy first.
INT32 send_request(NETCTL_CONN conn, INT32* detail, UINT32* seq, uint16_t command, std::vector<int32_t> args,
                   std::span<const uint8_t> data = {}, size_t capacity = kReplyCapacity) {
  auto c = find(conn);
  if (!c) return system_error(detail, NETCTL_WSAENOTSOCK);
  std::lock_guard lock(c->io);
  if (!c->fd) return system_error(detail, NETCTL_WSAENOTCONN);
  // A request with a number carries it to the printer as its first value.
  FrameKind kind = seq ? FrameKind::numbered_request : FrameKind::request;
  if (seq) args.insert(args.begin(), int32_t(*seq));
  // Each value takes four bytes of the body, and the rest is left for data.
  if (data.size() > kMaxBody - args.size() * 4) return kBadArgument;
  // A frame cannot be split over datagrams, so header, values and data must fit in one.
  if (c->datagrams && kHeaderSize + args.size() * 4 + data.size() > kMaxDatagram) return kBadArgument;
  if (send_parts(c->fd.get(), kind, command, args, data) != IoResult::ok) {
    // Part of the frame may already be out, and another frame after it would be misread. The
    // handle stays in the table, so later calls report a closed connection until P_Close.
    drop(*c);
    return system_error(detail, NETCTL_WSAECONNRESET);
  }
  c->last_command = command;
  c->last_seq = seq ? *seq : 0;
  c->capacity = capacity;
  return 0;
}

// Reads frames until the reply to `command` arrives; stale replies of earlier
// requests are skipped. Returns 0, kReplyTimeout, kMalformed or a system error.
INT32 read_reply(Connection& c, uint16_t command, std::chrono::milliseconds timeout, INT32* detail, Frame& out) {
  if (!c.fd) return system_error(detail, NETCTL_WSAENOTCONN);
  // Fixed once for the whole call, so skipped stale replies use up the same time and do not
  // restart it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions toward zero, so being less than a millisecond late still counts as
    // 0. That lets a timeout of 0 normally make one read.
    if (left.count() < 0) return kReplyTimeout;
    std::string why;
    auto read = c.datagrams ? read_datagram(c.fd.get(), out, left, &why) : read_frame(c.fd.get(), out, left, &why);
    switch (read) {
      case IoResult::ok: break;
      case IoResult::timeout: return kReplyTimeout;
      case IoResult::malformed:
        // The reason is sent while the socket is still open; drop comes after it.
        send_error(c.fd.get(), why);
        drop(c);
        return kMalformed;
      default:
        drop(c);
        return system_error(detail, NETCTL_WSAECONNRESET);
    }
    // A reply needs at least one value because callers read values[0] as the status without
    // checking again. An error frame is not answered with another error.
    if (out.kind != FrameKind::reply || out.values.empty()) {
      if (out.kind != FrameKind::error) send_error(c.fd.get(), "unexpected frame");
      drop(c);
      return kMalformed;
    }
    // A reply to another command falls through, and the loop reads the next frame.
    if (out.command == command) return 0;
  }
}

// A request answered at once (announce, go-ahead, keep-alive).
INT32 transact(NETCTL_CONN conn, INT32* detail, uint16_t command, std::vector<int32_t> args,
               std::span<const uint8_t> data, Frame& reply) {
  // The null seq makes this a plain request without a number.
  if (INT32 r = send_request(conn, detail, nullptr, command, std::move(args), data); r != 0) return r;
  auto c = find(conn);
  if (!c) return system_error(detail, NETCTL_WSAENOTSOCK);
  // send_request has released io by now, so it is taken again for the read.
  std::lock_guard lock(c->io);
  // The reply is consumed here, so a later P_CheckReply must not wait for it. Any request that was
  // still waiting has already been replaced by send_request.
  c->last_command = 0;
  // A timeout becomes a socket error here, which leaves -5 as a result of P_CheckReply alone.
  if (INT32 r = read_reply(*c, command, kSyncTimeout, detail, reply); r != 0) return r == kReplyTimeout ? system_error(detail, NETCTL_WSAETIMEDOUT) : r;
  return printer_result(reply.values[0], detail);
}

// The reply content the caller sees, by the kind of request.
std::pair<INT32, std::vector<uint8_t>> reply_content(uint16_t command, const Frame& f) {
  if (command == cmd_read_position) {
    // Four bytes, the first two zero. Byte 2 joins bit 2 of the first data byte with bit 0 of the
    // second: 0x84 and 0x01 give 0x05. Byte 3 is the eighth data byte. Data shorter than eight
    // bytes leaves everything zero.
    std::vector<uint8_t> r(4, 0);
    if (f.data.size() >= 8) {
      r[2] = uint8_t((f.data[0] & 0x04) | (f.data[1] & 0x01));
      r[3] = f.data[7];
    }
    return {4, r};
  }
  if (command == cmd_read_mag) {
    // Five leading bytes, the last taken from the reply's second value, go before the track data
    // and count toward the 1024-byte capacity.
    std::vector<uint8_t> r = {0x4D, 0x01, 0x01, 0x00, uint8_t(f.values.size() > 1 ? f.values[1] : 0)};
    r.insert(r.end(), f.data.begin(), f.data.end());
    return {5, r};
  }
  // The reply type is the printer's second value, or 0 when it sent none.
  if (command == cmd_get_items) return {f.values.size() > 1 ? f.values[1] : 0, f.data};
  return {0, {}};
}

INT32* or_dummy(INT32* detail) {
  // One per thread, so callers that pass a null detail at the same time do not write to the same
  // variable.
  thread_local INT32 dummy;
  return detail ? detail : &dummy;
}

// What a call that threw gives: a socket error of no buffer space for an
// allocation failure, else a malformed message.
INT32 failed_call(INT32* detail) noexcept {
  if (!zrt::failed_for_memory()) return kMalformed;
  // or_dummy is applied again because the U_* functions pass null here.
  return system_error(or_dummy(detail), NETCTL_WSAENOBUFS);
}

// Bytes 0 and 1 hold the length of the items, low byte first, without the 4-byte header.
uint32_t request_length(const BYTE* req) { return uint32_t(req[0] | req[1] << 8); }

// Parses a request buffer built by the U_* functions: its items, or nothing
// when it is not one of ours.
std::optional<std::span<const uint8_t>> request_items(const BYTE* req, uint8_t kind) {
  // The length is checked against 508, the room after the header, before any item is read. The
  // kind byte keeps an information request from being sent as setting values, and the reverse.
  if (!req || req[2] != kind || request_length(req) > kRequestSize - 4) return std::nullopt;
  std::span<const uint8_t> items(req + 4, request_length(req));
  for (size_t i = 0; i < items.size();) {
    // An item is an id, a count n of at least 1, and n bytes. The walk must end exactly at the
    // stated length; a cut-off item rejects the whole buffer.
    if (i + 2 > items.size() || items[i + 1] < 1 || i + 2 + items[i + 1] > items.size()) return std::nullopt;
    i += 2 + items[i + 1];
  }
  return items;
}

// Appends one item behind the header: length in bytes 0 and 1, kind in byte 2, item count in byte
// 3. Id 7 with a two-byte value becomes 07 03 02 and the two bytes, adding 5 to the length. A null
// buffer gives kBadArgument, other bad input -1, and a rejected item leaves the existing ones as
// they were.
INT32 add_item(BYTE* req, bool first, uint8_t kind, INT32 id, INT32 type, const BYTE* value) {
  if (!req) return kBadArgument;
  if (id < 0 || id > 255 || type < 0 || type > 32 || (type > 0 && !value)) return -1;
  if (first) {
    // Clearing the header is enough: with length 0, old item bytes further on are not read.
    std::memset(req, 0, 4);
    req[2] = kind;
  } else if (req[2] != kind || request_length(req) > kRequestSize - 4) {
    return -1;
  }
  uint32_t used = request_length(req);
  // Checked before anything is written. With 505 bytes used, an item without a value needs 4 + 505
  // + 3 = 512 and just fits.
  if (4 + used + 3 + uint32_t(type) > kRequestSize) return -1;
  BYTE* p = req + 4 + used;
  p[0] = uint8_t(id);
  // The count covers the type byte as well as the value, hence the 1.
  p[1] = uint8_t(type + 1);
  p[2] = uint8_t(type);
  if (type) std::memcpy(p + 3, value, size_t(type));
  used += 3 + uint32_t(type);
  req[0] = uint8_t(used);
  req[1] = uint8_t(used >> 8);
  // The smallest item takes 3 bytes, so at most 169 fit in 508 and a count started from 0 does not
  // wrap.
  req[3] = uint8_t(req[3] + 1);
  return 0;
}

constexpr uint8_t kInfoRequest = 1, kValueRequest = 2;

// level: for settings, 1 the stored values, 0 those in effect.
INT32 flush_info(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* req, int reply_type,
                 std::optional<INT32> level = std::nullopt) {
  auto items = request_items(req, kInfoRequest);
  if (!items) return kBadArgument;
  std::vector<uint8_t> ids;
  // Only the ids are sent, not the count and type bytes. request_items has already checked the
  // chain, so each step lands on an item or on the end.
  for (size_t i = 0; i < items->size(); i += 2 + (*items)[i + 1]) ids.push_back((*items)[i]);
  std::vector<int32_t> args{reply_type};
  if (level) args.push_back(*level);
  return send_request(conn, detail, seq, cmd_get_items, args, ids);
}

// Accepts exactly one plane bit; a combined mask such as 3 gives -1, which P_ImageOut rejects, so
// each plane needs its own call.
int plane_number(INT32 bit) {
  switch (bit) {
    case 1: return 3;
    case 2: return 2;
    case 4: return 1;
    case 8: return 0;
    case 0x40: return 4;
    case 0x20: return 5;
    default: return -1;
  }
}

// Printer list buffers handed out by U_OpenPrinterList.
std::mutex list_mutex;
// The key is the address of the vector's bytes. The vector is not resized after creation, so the
// caller's pointer stays good until U_FreePrinterList.
std::map<void*, std::unique_ptr<std::vector<uint8_t>>> lists;

}  // namespace

ZRT_API INT32 P_Connect(NETCTL_CONN* conn, INT32 protocol, INT32* detail, INT32 ipv6, const BYTE* address16,
                        BYTE* info104, INT32 wait_ms) try {
  detail = or_dummy(detail);
  *detail = 0;
  if (!conn || !address16 || (protocol != 0 && protocol != 1)) return kBadArgument;
  *conn = 0;
  std::array<uint8_t, 16> address{};
  // Sixteen bytes are read for IPv4 too, so the caller's array must be that long.
  std::memcpy(address.data(), address16, 16);
  // Only the emulated printers are reached; nothing is sent anywhere else.
  if (!announced_port(address, ipv6 != 0)) return system_error(detail, NETCTL_WSAEHOSTUNREACH);
  // Zero or less means two seconds. Only the TCP open uses it.
  auto wait = std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 2000);
  Fd fd;
  std::vector<uint8_t> greeting;
  OpenResult opened =
      protocol == 1 ? open_udp(address, fd, ipv6 != 0) : open_tcp(address, wait, fd, &greeting, ipv6 != 0);
  switch (opened) {
    case OpenResult::ok: break;
    case OpenResult::refused: return kRefused;
    case OpenResult::unreachable: return system_error(detail, NETCTL_WSAECONNREFUSED);
    case OpenResult::failed: return kMalformed;
  }
  if (info104) {
    // The full 104 bytes are cleared, then at most 32 are filled from the greeting.
    std::memset(info104, 0, 104);
    // A datagram connection has no greeting.
    if (!greeting.empty()) std::memcpy(info104, greeting.data(), std::min<size_t>(greeting.size(), 32));
  }
  auto c = std::make_shared<Connection>();
  c->fd = std::move(fd);
  c->datagrams = protocol == 1;
  // Locked only after the connection is open, so a slow connect does not block other handles.
  std::lock_guard lock(table_mutex);
  *conn = next_handle++;
  connections[*conn] = std::move(c);
  return 0;
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_Close(NETCTL_CONN conn, INT32* detail) try {
  detail = or_dummy(detail);
  *detail = 0;
  std::lock_guard lock(table_mutex);
  // Closing the same handle twice gives the not-a-socket error.
  if (connections.erase(conn) == 0) return system_error(detail, NETCTL_WSAENOTSOCK);
  return 0;
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_SendPrintJob(NETCTL_CONN conn, INT32* detail, const WCHAR* user, const WCHAR* document) try {
  detail = or_dummy(detail);
  *detail = 0;
  // A null name is sent as an empty one. The zero byte separates the two: user ab and document c
  // give a, b, 0, c.
  std::string text = zrt::to_utf8(user ? std::u16string_view(user) : u"");
  text.push_back('\0');
  text += zrt::to_utf8(document ? std::u16string_view(document) : u"");
  Frame reply;
  return transact(conn, detail, cmd_job_announce, {}, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  reply);
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_CheckGoAhead(NETCTL_CONN conn, INT32* detail, INT32* value) try {
  detail = or_dummy(detail);
  *detail = 0;
  if (!value) return kBadArgument;
  *value = 0;
  Frame reply;
  INT32 r = transact(conn, detail, cmd_go_ahead, {}, {}, reply);
  // The answer is the reply's second value; without one, the caller keeps the 0 set above.
  if (r == 0 && reply.values.size() > 1) *value = reply.values[1];
  return r;
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_KeepAlive(NETCTL_CONN conn, INT32* detail) try {
  detail = or_dummy(detail);
  *detail = 0;
  Frame reply;
  return transact(conn, detail, cmd_keep_alive, {}, {}, reply);
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_CheckReply(NETCTL_CONN conn, INT32* detail, UINT32* value, INT32* reply_type, BYTE* reply,
                           INT32* reply_length, INT32 timeout_ms) try {
  detail = or_dummy(detail);
  *detail = 0;
  if (!reply || !reply_length) return kBadArgument;
  *reply_length = 0;
  if (reply_type) *reply_type = 0;
  auto c = find(conn);
  if (!c) return system_error(detail, NETCTL_WSAENOTSOCK);
  std::lock_guard lock(c->io);
  if (c->last_command == 0) return kNoReply;  // nothing asked
  Frame f;
  // Cleared before the read, so a request can be collected once. After a timeout the next
  // P_CheckReply returns kNoReply until something new is sent.
  uint16_t command = std::exchange(c->last_command, 0);
  // A negative timeout counts as 0.
  if (INT32 r = read_reply(*c, command, std::chrono::milliseconds(std::max(timeout_ms, 0)), detail, f); r != 0)
    return r;
  // Set before the status is examined, so the caller learns the request number even when the
  // printer reports a sense.
  if (value) *value = c->last_seq;
  if (INT32 r = printer_result(f.values[0], detail); r != 0) return r;
  auto [type, content] = reply_content(command, f);
  if (content.size() > c->capacity) return kNoReply;  // never copied past the buffer
  if (!content.empty()) std::memcpy(reply, content.data(), content.size());
  *reply_length = INT32(content.size());
  if (reply_type) *reply_type = type;
  return 0;
} ZRT_ENTRY_CATCH(failed_call(detail))

#define NET_REQUEST(...)        \
  detail = or_dummy(detail);    \
  *detail = 0;                  \
  return send_request(conn, detail, seq, __VA_ARGS__)

ZRT_API INT32 P_TestUnitReady(NETCTL_CONN conn, INT32* detail, UINT32* seq) try { NET_REQUEST(cmd_test_unit_ready, {}); } ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_RezeroUnit(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 wait) try { NET_REQUEST(cmd_rezero, {wait}); } ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_LoadCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 position, INT32 turn, INT32 value,
                         INT32 wait) try {
  NET_REQUEST(cmd_load_card, {position, turn, value, wait});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_MoveCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 position, INT32 turn, INT32 value,
                         INT32 wait) try {
  NET_REQUEST(cmd_move_card, {position, turn, value, wait});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_ImageOut(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* data, INT32 length,
                         INT32 plane_bit, INT32 side) try {
  int plane = plane_number(plane_bit);
  // A null data pointer is accepted only with length 0.
  if (plane < 0 || length < 0 || (!data && length)) return kBadArgument;
  NET_REQUEST(cmd_image_out, {plane, side}, std::span(data, size_t(length)));
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_PrintOnFilm(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 panels, INT32 side, INT32 wait) try {
  NET_REQUEST(cmd_print, {panels, side, wait});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_SecurityPrint(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 panels, INT32 side, INT32 wait) try {
  NET_REQUEST(cmd_security_print, {panels, side, wait});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_PrintOnCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 mode, INT32 turn, INT32 zero1,
                            INT32 zero2, INT32 wait) try {
  // Mode 5 wins over turn; turn matters only for mode 0. The next line rejects other modes before
  // the command is used.
  uint16_t command = mode == 5 ? cmd_retransfer_eject : turn ? cmd_retransfer_turn : cmd_retransfer;
  if (mode != 0 && mode != 5) return kBadArgument;
  NET_REQUEST(command, {wait});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_ICControl(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 encoder, INT32 state) try {
  NET_REQUEST(cmd_ic_control, {encoder, state});
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_WriteMG(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 kind1, INT32 length1, const BYTE* data1,
                        INT32 kind2, INT32 length2, const BYTE* data2, INT32 kind3, INT32 length3,
                        const BYTE* data3) try {
  std::vector<int32_t> args;
  std::vector<uint8_t> data;
  const BYTE* d[3] = {data1, data2, data3};
  INT32 kinds[3] = {kind1, kind2, kind3}, lengths[3] = {length1, length2, length3};
  // Each track takes two values, and an absent one sends 0, 0 so that the others keep their
  // places. The bytes are joined without gaps: lengths 10, 0 and 5 give 15 bytes, divided by the
  // lengths in args.
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] == 0 || lengths[i] == 0) {
      args.insert(args.end(), {0, 0});
      continue;
    }
    if (lengths[i] < 0 || lengths[i] > 255 || !d[i]) return kBadArgument;
    args.insert(args.end(), {kinds[i], lengths[i]});
    data.insert(data.end(), d[i], d[i] + lengths[i]);
  }
  NET_REQUEST(cmd_write_mag, args, data);
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_ReadMG(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 kind1, INT32 kind2, INT32 kind3) try {
  // Raises the reply limit that P_CheckReply applies to this request to 1024 bytes.
  NET_REQUEST(cmd_read_mag, {kind1, kind2, kind3}, {}, kMagReplyCapacity);
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_ReadPosition(NETCTL_CONN conn, INT32* detail, UINT32* seq) try { NET_REQUEST(cmd_read_position, {}); } ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 P_FlushStatusReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag) try {
  detail = or_dummy(detail);
  *detail = 0;
  return flush_info(conn, detail, seq, request, 3);
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_FlushSettingReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag1,
                                INT32 flag2) try {
  detail = or_dummy(detail);
  *detail = 0;
  // flag1 travels as the level, right after the reply type.
  return flush_info(conn, detail, seq, request, 1, flag1);
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_FlushPropertyReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag) try {
  detail = or_dummy(detail);
  *detail = 0;
  return flush_info(conn, detail, seq, request, 2);
} ZRT_ENTRY_CATCH(failed_call(detail))
ZRT_API INT32 P_FlushSettingValue(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag1,
                                  INT32 flag2) try {
  auto items = request_items(request, kValueRequest);
  if (!items) return kBadArgument;
  // Unlike flush_info, this sends the items whole, with their counts, types and values.
  NET_REQUEST(cmd_set_items, {}, *items);
} ZRT_ENTRY_CATCH(failed_call(detail))

ZRT_API INT32 U_Set1stPrinterInfo(INT32 id, BYTE* request512) try {
  return add_item(request512, true, kInfoRequest, id, 0, nullptr);
} ZRT_ENTRY_CATCH(failed_call(nullptr))
ZRT_API INT32 U_SetNextPrinterInfo(INT32 id, BYTE* request512) try {
  return add_item(request512, false, kInfoRequest, id, 0, nullptr);
} ZRT_ENTRY_CATCH(failed_call(nullptr))
ZRT_API INT32 U_Set1stSettingValue(INT32 id, INT32 type, const BYTE* value, BYTE* request512) try {
  // add_item accepts type 0 for information requests, so a setting without a value has to be
  // refused here.
  if (type < 1) return -1;
  return add_item(request512, true, kValueRequest, id, type, value);
} ZRT_ENTRY_CATCH(failed_call(nullptr))
ZRT_API INT32 U_SetNextSettingValue(INT32 id, INT32 type, const BYTE* value, BYTE* request512) try {
  if (type < 1) return -1;
  return add_item(request512, false, kValueRequest, id, type, value);
} ZRT_ENTRY_CATCH(failed_call(nullptr))
ZRT_API INT32 U_InitializeSettingValue(BYTE* request512) try {
  if (!request512) return kBadArgument;
  // Leaves a valid request with no items, which U_SetNextSettingValue can extend.
  std::memset(request512, 0, 4);
  request512[2] = kValueRequest;
  return 0;
} ZRT_ENTRY_CATCH(failed_call(nullptr))

ZRT_API INT32 U_OpenPrinterList(void** list) try {
  if (!list) return kBadArgument;
  // 22 + 64 * 104 = 6678 bytes, all zero.
  auto buffer = std::make_unique<std::vector<uint8_t>>(kListHead + kListRecords * kListRecordSize, 0);
  *list = buffer->data();
  std::lock_guard lock(list_mutex);
  lists[*list] = std::move(buffer);
  return 0;
} ZRT_ENTRY_CATCH(failed_call(nullptr))

ZRT_API INT32 U_FreePrinterList(void** list) try {
  if (!list) return kBadArgument;
  std::lock_guard lock(list_mutex);
  // Looking the address up means that a pointer not in the table gives -1 and nothing is freed.
  if (lists.erase(*list) == 0) return -1;
  *list = nullptr;
  return 0;
} ZRT_ENTRY_CATCH(failed_call(nullptr))

ZRT_API INT32 P_RefreshPrinterList(INT32 ipv6, void** list, INT32* value, INT32 timeout_ms) try {
  if (!list) return kBadArgument;
  // Held through all the probes, so the buffer cannot be freed while it is filled; other list
  // calls wait meanwhile.
  std::lock_guard lock(list_mutex);
  auto it = lists.find(*list);
  if (it == lists.end()) return kBadArgument;
  auto& buffer = *it->second;
  std::fill(buffer.begin(), buffer.end(), 0);
  uint32_t count = 0;
  // This limit goes to each probe separately, so several slow printers add up to more than
  // timeout_ms.
  auto wait = std::chrono::milliseconds(std::clamp(timeout_ms, 50, 2000));
  const std::filesystem::path folder = zrt::root::subdir("net");
  for (const std::string& file : zrt::files::folder_names(folder)) {
    const std::filesystem::path e = folder / file;
    if (count >= kListRecords || e.extension() != ".port") continue;
    std::array<uint8_t, 16> address{};
    // The file name without its extension is the printer's address. Names that do not parse in the
    // requested family are skipped.
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, e.stem().c_str(), address.data()) != 1) continue;
    Fd probe;
    // Only printers that accept a connection are listed; a busy one that refuses is left out.
    if (open_tcp(address, wait, probe, nullptr, ipv6 != 0) != OpenResult::ok) continue;
    std::ifstream in(e);
    std::string port, name;
    std::getline(in, port);
    // The name is the second line; the first is read only to get past it.
    std::getline(in, name);
    uint8_t* record = buffer.data() + kListHead + count * kListRecordSize;
    // A name of ten bytes or more fills the field with no ending zero; a shorter one is padded by
    // the fill above.
    std::memcpy(record, name.data(), std::min<size_t>(name.size(), 10));
    // 22 + 58 = 80, the address offset of the first record. An IPv4 address uses the first four
    // bytes and leaves the rest zero.
    std::memcpy(record + 58, address.data(), 16);
    ++count;
  }
  // Written after the loop, so it counts only the records that were filled.
  std::memcpy(buffer.data() + 4, &count, 4);
  if (value) *value = INT32(count);
  return 0;
} ZRT_ENTRY_CATCH(failed_call(nullptr))
