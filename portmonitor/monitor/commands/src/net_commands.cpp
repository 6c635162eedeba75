// The network command layer over netctl.
#include "net_commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "magnetic_reply.h"
#include "setting_items.h"
#include "win/clock.h"
#include "win/sync.h"

namespace {

// Shared by every connection in the process. It is a LONG because InterlockedIncrement works on
// signed longs; NextRequestNumber casts the result back.
LONG volatile g_request_counter = LONG(kRequestCounterStart);

// Answers of P_CheckGoAhead: 0 sleeps and asks again, 1 ends the wait, 2 sends a keep-alive and
// asks again without sleeping.
constexpr INT32 kGoAheadNotYet = 0, kGoAheadGo = 1, kGoAheadQueued = 2;
constexpr DWORD kGoAheadPollMs = 100;
// Transact's own result for an impossible reply length. The item reply kinds convert it to
// kStatusReplyItemMissing; under kNetRequest it comes out as 0xFBF00009, the same value as
// kStatusBadMagneticReply.
constexpr INT32 kNoValidReply = 9;

// Negates in unsigned arithmetic, which cannot overflow: 0x01062900 becomes 0xFEF9D700.
INT32 Negate(UINT32 magnitude) { return INT32(0u - magnitude); }

// One reply as P_CheckReply fills it, with room for the larger magnetic replies. bytes() may be
// called only after Transact has accepted the length, because a negative length would turn into a
// huge size.
struct Reply {
  INT32 type = 0;
  INT32 length = 0;
  std::array<BYTE, kMagneticReplyBufferSize> data{};
  std::span<const BYTE> bytes() const { return std::span(data.data(), size_t(length)); }
};

// Sends one request (given the detail and the request number) and waits for
// its reply. Both failures convert with the same command kind.
template <class Send>
INT32 Transact(NETCTL_CONN conn, INT32 kind, Send&& send, Reply& reply, size_t capacity = kReplyBufferSize,
               INT32 wait_ms = kReplyWaitMs) {
  INT32 detail = 0;
  UINT32 number = NextRequestNumber();
  if (INT32 r = send(&detail, &number); r != 0) return NetResultToStatus(kind, r, detail);
  // Cleared so that a failed wait is not converted with a detail left over from the send.
  detail = 0;
  UINT32 further = 0;
  INT32 r = P_CheckReply(conn, &detail, &further, &reply.type, reply.data.data(), &reply.length, wait_ms);
  if (r != 0) return NetResultToStatus(kind, r, detail);
  // A length the buffer cannot hold is no valid reply.
  if (reply.length < 0 || size_t(reply.length) > capacity) return NetResultToStatus(kind, kNoValidReply, 0);
  return 0;
}

// For requests whose reply carries nothing the caller needs: the reply is still awaited and its
// length checked, then it is dropped and only the status remains.
template <class Send>
INT32 Transact(NETCTL_CONN conn, INT32 kind, Send&& send) {
  Reply reply;
  return Transact(conn, kind, std::forward<Send>(send), reply);
}

// An information request of one item, sent by `flush` and answered with
// `reply_type`; the item's value must hold at least `min_bytes`.
template <class Flush>
INT32 RequestItem(NETCTL_CONN conn, INT32 kind, BYTE id, INT32 reply_type, Flush&& flush, size_t min_bytes,
                  std::span<BYTE> out) {
  std::array<BYTE, kItemRequestSize> request{};
  // The builder's failure converts with its own kind, since its -1 does not carry a printer detail
  // as the -1 of an exchange does.
  if (INT32 r = U_Set1stPrinterInfo(id, request.data()); r != 0)
    return NetResultToStatus(kNetBuildInfoRequest, r, 0);
  Reply reply;
  INT32 status = Transact(
      conn, kind, [&](INT32* detail, UINT32* number) { return flush(detail, number, request.data()); }, reply);
  if (status != 0) return status;
  if (reply.type != reply_type || reply.length == 0) return kStatusReplyItemMissing;
  auto value = FindSettingValue(reply.bytes(), id);
  // Checked before the copy, so the caller's bytes stay untouched on failure; a value longer than
  // out is cut to fit.
  if (value.size() < min_bytes) return kStatusReplyItemMissing;
  std::copy_n(value.begin(), std::min(out.size(), value.size()), out.begin());
  return 0;
}

}  // namespace

// Returns the value the increment itself yields rather than reading the counter again, so that
// threads sending at the same time get different numbers.
UINT32 NextRequestNumber() { return UINT32(InterlockedIncrement(&g_request_counter)); }

// Turns a library result into a printer status. The kind decides the special cases first; after
// that the result picks the base, 0x01000000 for -1, 0x03000000 for -2 and 0x04000000 for the
// rest, the detail or the result fills the lower bits, and the sum is negated.
INT32 NetResultToStatus(INT32 kind, INT32 result, INT32 detail) {
  if (result == 0) return 0;
  // This code is negative, so a caller that repeats only positive busy codes does not repeat a
  // refused connection.
  if (kind == kNetConnect && result == 1) return kStatusConnectRefusedBusy;
  if (kind == kNetBuildInfoRequest || kind == kNetBuildSettingRequest)
    return result == -1 ? kStatusRequestBuildFailed : kStatusRequestBuildError;
  bool item_reply = kind == kNetSettingReply || kind == kNetPropertyReply || kind == kNetStatusReply ||
                    kind == kNetPositionReply;
  if (item_reply && result == kNoValidReply) return kStatusReplyItemMissing;
  // Kept to 24 bits so that the detail cannot spill into the base in the top byte.
  UINT32 d = UINT32(detail) & 0xFFFFFF;
  if (result == -1) {
    // These three details become the positive busy codes on which callers repeat. Any other turns
    // negative: 0x062900 gives 0xFEF9D700, which is kStatusUnitAttentionReset.
    switch (d) {
      case 0x2D300: return 2;
      case 0x2D400: return 4;
      case 0x2D500: return 5;
      default: return Negate(0x01000000u | d);
    }
  }
  if (result == -2) return Negate(0x03000000u | d);
  // The result is negated and cut to 20 bits: -3 gives 0x04000003 and so status 0xFBFFFFFD, while
  // a positive 9 gives 0x040FFFF7 and so 0xFBF00009.
  return Negate(0x04000000u | ((0u - UINT32(result)) & 0xFFFFF));
}

// The codes map to 22 to 24, 36, and 52, 54 and 55, which are the kinds ReadThreeTrackReply looks
// for in the first, second and third track. A 0 marks a track to be left out.
INT32 IsoTrackKind(INT32 code) {
  switch (code) {
    case 166: case 167: case 168: case 180: case 196: case 198: case 199: return code - 144;
    default: return 0;
  }
}

// Records 132 and 136 share plane code 8, so the printer cannot tell them apart by the code.
INT32 NetPlaneCode(BYTE record_code) {
  switch (record_code) {
    case 129: return 1;
    case 130: return 2;
    case 131: return 4;
    case 132: case 136: return 8;
    case 135: return 0x40;
    case 134: return 0x20;
    default: return 0;
  }
}

// Connects, announces the job, then polls until the printer lets it start. A failure after the
// connect leaves the connection open here; LinkOpenJob closes it. The call blocks for as long as
// the printer keeps answering 0 or 2.
INT32 ConnectAndSendJob(NETCTL_CONN* conn, const BYTE* address16, INT32 ipv6, BYTE* info104, const WCHAR* user,
                        const WCHAR* document) {
  INT32 detail = 0;
  if (INT32 r = P_Connect(conn, 0, &detail, ipv6, address16, info104, kConnectWaitMs); r != 0)
    return NetResultToStatus(kNetConnect, r, detail);
  detail = 0;
  if (INT32 r = P_SendPrintJob(*conn, &detail, user, document); r != 0)
    return NetResultToStatus(kNetSendJob, r, detail);
  // The printer decides when the job goes ahead; there is no time limit.
  for (;;) {
    detail = 0;
    // Preset to a value the protocol does not have: should a successful call leave it unset, the
    // wait ends with error 0xFF000000 instead of going on as "not yet".
    INT32 value = -1;
    if (INT32 r = P_CheckGoAhead(*conn, &detail, &value); r != 0) return NetResultToStatus(kNetGoAhead, r, detail);
    if (value == kGoAheadGo) return 0;
    if (value == kGoAheadNotYet) {
      Sleep(kGoAheadPollMs);
    } else if (value == kGoAheadQueued) {
      detail = 0;
      if (INT32 r = P_KeepAlive(*conn, &detail); r != 0) return NetResultToStatus(kNetKeepAlive, r, detail);
    } else {
      // An answer the protocol does not have is an error, never a go-ahead.
      return NetResultToStatus(kNetGoAhead, value, 0);
    }
  }
}

// Closing takes no request number and waits for no reply; the status comes from P_Close alone.
INT32 CmdClose(NETCTL_CONN conn) {
  INT32 detail = 0;
  INT32 r = P_Close(conn, &detail);
  return NetResultToStatus(kNetClose, r, detail);
}

INT32 CmdTestUnitReady(NETCTL_CONN conn) {
  return Transact(conn, kNetRequest, [&](INT32* d, UINT32* n) { return P_TestUnitReady(conn, d, n); });
}

INT32 CmdRezeroUnit(NETCTL_CONN conn) {
  return Transact(conn, kNetRequest, [&](INT32* d, UINT32* n) { return P_RezeroUnit(conn, d, n, 1); });
}

INT32 CmdLoadCard(NETCTL_CONN conn, INT32 position, INT32 flag) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_LoadCard(conn, d, n, position, flag, 0, 1); });
}

INT32 CmdMoveCard(NETCTL_CONN conn, INT32 position, INT32 flag1, INT32 flag2) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_MoveCard(conn, d, n, position, flag1, flag2, 1); });
}

INT32 CmdPrintOnFilm(NETCTL_CONN conn, UINT32 panels, INT32 side) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_PrintOnFilm(conn, d, n, INT32(panels), side, 1); });
}

INT32 CmdSecurityPrint(NETCTL_CONN conn, INT32 side) {
  return Transact(conn, kNetRequest, [&](INT32* d, UINT32* n) { return P_SecurityPrint(conn, d, n, 2, side, 1); });
}

// This and the next two commands use the same library call and differ only in the two arguments
// after the request number: 0 and 1 turn the card, 5 and 0 eject it, 0 and 0 do neither.
INT32 CmdRetransferAndTurn(NETCTL_CONN conn) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_PrintOnCard(conn, d, n, 0, 1, 0, 0, 1); });
}

INT32 CmdRetransferAndEject(NETCTL_CONN conn) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_PrintOnCard(conn, d, n, 5, 0, 0, 0, 1); });
}

INT32 CmdRetransfer(NETCTL_CONN conn) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_PrintOnCard(conn, d, n, 0, 0, 0, 0, 1); });
}

INT32 CmdICControl(NETCTL_CONN conn, INT32 encoder, INT32 state) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_ICControl(conn, d, n, encoder, state); });
}

INT32 CmdImageOut(NETCTL_CONN conn, const BYTE* data, INT32 length, INT32 plane_code, INT32 side) {
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_ImageOut(conn, d, n, data, length, plane_code, side); });
}

// The single track goes in the first of the three track slots; the other two are passed as kind 0,
// length 0 and null.
INT32 CmdWriteMagData(NETCTL_CONN conn, const BYTE* data, INT32 length, INT32 kind) {
  return Transact(conn, kNetRequest, [&](INT32* d, UINT32* n) {
    return P_WriteMG(conn, d, n, kind, length, data, 0, 0, nullptr, 0, 0, nullptr);
  });
}

INT32 CmdWriteISO3TrackMagData(NETCTL_CONN conn, INT32 code1, const BYTE* data1, INT32 len1, INT32 code2,
                               const BYTE* data2, INT32 len2, INT32 code3, const BYTE* data3, INT32 len3) {
  INT32 kinds[3] = {IsoTrackKind(code1), IsoTrackKind(code2), IsoTrackKind(code3)};
  // A track whose code is unknown is announced with length 0 whatever length the caller gave, so
  // its data pointer does not matter.
  INT32 lengths[3] = {kinds[0] ? len1 : 0, kinds[1] ? len2 : 0, kinds[2] ? len3 : 0};
  return Transact(conn, kNetRequest, [&](INT32* d, UINT32* n) {
    return P_WriteMG(conn, d, n, kinds[0], lengths[0], data1, kinds[1], lengths[1], data2, kinds[2], lengths[2],
                     data3);
  });
}

INT32 CmdReadMagData(NETCTL_CONN conn, BYTE* buffer, INT32* length, INT32 kind) {
  // Taken before the exchange, so that a failed request leaves *length at 0 and not at the
  // capacity passed in.
  MagneticTrack track = TakeMagneticTrack(buffer, length);
  Reply reply;
  INT32 status = Transact(
      conn, kNetRequest, [&](INT32* d, UINT32* n) { return P_ReadMG(conn, d, n, kind, 0, 0); }, reply,
      kMagneticReplyBufferSize);
  return status != 0 ? status : ReadOneTrackReply(reply.bytes(), reply.type, kind, track);
}

INT32 CmdReadISO3TrackMagData(NETCTL_CONN conn, INT32 code1, BYTE* buffer1, INT32* length1, INT32 code2,
                              BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3, INT32* length3) {
  // The same kinds form the request and later select the items of the reply, so a track with an
  // unknown code is neither asked for nor filled.
  INT32 kinds[3] = {IsoTrackKind(code1), IsoTrackKind(code2), IsoTrackKind(code3)};
  MagneticTrack tracks[3] = {TakeMagneticTrack(buffer1, length1), TakeMagneticTrack(buffer2, length2),
                             TakeMagneticTrack(buffer3, length3)};
  Reply reply;
  INT32 status = Transact(
      conn, kNetRequest, [&](INT32* d, UINT32* n) { return P_ReadMG(conn, d, n, kinds[0], kinds[1], kinds[2]); },
      reply, kMagneticReplyBufferSize);
  return status != 0 ? status : ReadThreeTrackReply(reply.bytes(), reply.type, kinds, tracks);
}

// Builds the request in the order of kIds, not in the record's order. Ids missing from the record
// are left out, record ids outside the list are ignored, and of a repeated id the first item
// counts.
INT32 CmdSendSettingValues(NETCTL_CONN conn, const BYTE* items, size_t length) {
  static constexpr BYTE kIds[] = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 85,  86,
                                  87, 91, 40, 41, 42, 200, 93, 94, 95};
  std::span<const BYTE> data = items ? std::span(items, length) : std::span<const BYTE>{};
  std::array<BYTE, kItemRequestSize> request{};
  bool first = true;
  for (BYTE id : kIds) {
    auto value = FindSettingValue(data, id);
    if (value.empty()) continue;
    // The value starts at item offset 3, so the byte before it is the data type. This holds only
    // for a value found in the record, hence the empty check above.
    BYTE type = value.data()[-1];
    // The library reads `type` bytes of value: never more than the item holds.
    if (type > value.size()) return kStatusRequestBuildError;
    INT32 r = first ? U_Set1stSettingValue(id, type, value.data(), request.data())
                    : U_SetNextSettingValue(id, type, value.data(), request.data());
    if (r != 0) return NetResultToStatus(kNetBuildSettingRequest, r, 0);
    // Cleared only once an item is built: if 70 to 72 are missing, 73 is the one that starts the
    // request.
    first = false;
  }
  // A record without any listed setting still sends a request, and the buffer must be initialized
  // for that because no item call has done so.
  if (first) {
    if (INT32 r = U_InitializeSettingValue(request.data()); r != 0)
      return NetResultToStatus(kNetBuildSettingRequest, r, 0);
  }
  return Transact(conn, kNetRequest,
                  [&](INT32* d, UINT32* n) { return P_FlushSettingValue(conn, d, n, request.data(), 1, 0); });
}

// Asks for eight items in one request and puts the first value byte of each at its place in the
// result. One missing item fails the whole call.
INT32 CmdReadUnitProperties(NETCTL_CONN conn, BYTE* result8, INT32 reply_wait_ms) {
  // Item and the result byte it fills.
  static constexpr std::pair<BYTE, size_t> kItems[] = {{50, 0}, {51, 7}, {54, 2}, {55, 1},
                                                       {56, 3}, {57, 4}, {58, 5}, {59, 6}};
  std::array<BYTE, kItemRequestSize> request{};
  bool first = true;
  for (auto [id, byte] : kItems) {
    INT32 r = first ? U_Set1stPrinterInfo(id, request.data()) : U_SetNextPrinterInfo(id, request.data());
    if (r != 0) return NetResultToStatus(kNetBuildInfoRequest, r, 0);
    first = false;
  }
  Reply reply;
  INT32 status = Transact(
      conn, kNetPropertyReply,
      [&](INT32* d, UINT32* n) { return P_FlushPropertyReq(conn, d, n, request.data(), 1); }, reply,
      kReplyBufferSize, reply_wait_ms);
  if (status != 0) return status;
  if (reply.type != 2 || reply.length == 0) return kStatusReplyItemMissing;
  // Collected locally so that result8 is written only when the set is complete.
  std::array<BYTE, kUnitBytes> result{};
  for (auto [id, byte] : kItems) {
    auto value = FindSettingValue(reply.bytes(), id);
    if (value.empty()) return kStatusReplyItemMissing;
    result[byte] = value[0];
  }
  if (result8) std::memcpy(result8, result.data(), result.size());
  return 0;
}

INT32 CmdReadPosition(NETCTL_CONN conn, INT32* position) {
  Reply reply;
  INT32 status = Transact(
      conn, kNetPositionReply, [&](INT32* d, UINT32* n) { return P_ReadPosition(conn, d, n); }, reply);
  if (status != 0) return status;
  // The exact length makes sure that bytes 2 and 3, read below, came from the printer.
  if (reply.type != 4 || reply.length != 4) return kStatusReplyItemMissing;
  BYTE state = reply.data[2];
  // Bit 0x04 says that no numbered position applies, and only then does bit 0x01 count: state 0x05
  // gives -2, state 0x04 gives -1, and state 0 with a last byte of 3 gives position 3.
  if (position) *position = (state & 0x04) ? ((state & 0x01) ? kNoCardStatePosition : kNoCardPosition)
                                           : INT32(reply.data[3]);
  return 0;
}

INT32 CmdReadRibbonStatus(NETCTL_CONN conn, BYTE* ribbon) {
  BYTE value = 0;
  INT32 status = RequestItem(
      conn, kNetStatusReply, 13, 3,
      [&](INT32* d, UINT32* n, const BYTE* req) { return P_FlushStatusReq(conn, d, n, req, 1); }, 1,
      std::span(&value, 1));
  // Written only on success; after a failure the caller's byte keeps its old value.
  if (status == 0 && ribbon) *ribbon = value;
  return status;
}

INT32 CmdReadEncoderSetting(NETCTL_CONN conn, BYTE* setting10) {
  std::array<BYTE, kEncoderSettingBytes> value{};
  // The minimum is the full ten bytes, so a shorter setting is reported as missing rather than
  // returned half filled.
  INT32 status = RequestItem(
      conn, kNetSettingReply, 1, 1,
      [&](INT32* d, UINT32* n, const BYTE* req) { return P_FlushSettingReq(conn, d, n, req, 0, 1); },
      kEncoderSettingBytes, value);
  if (status == 0 && setting10) std::memcpy(setting10, value.data(), value.size());
  return status;
}

INT32 CmdCheckPrinter(NETCTL_CONN conn) {
  std::array<BYTE, kItemRequestSize> request{};
  if (INT32 r = U_Set1stPrinterInfo(13, request.data()); r != 0)
    return NetResultToStatus(kNetBuildInfoRequest, r, 0);
  Reply reply;
  INT32 status = Transact(
      conn, kNetPropertyReply,
      [&](INT32* d, UINT32* n) { return P_FlushPropertyReq(conn, d, n, request.data(), 1); }, reply);
  if (status != 0) return status;
  // Only the type and length are checked; the item's content is not read.
  return reply.type == 2 && reply.length == 12 ? 0 : kStatusReplyItemMissing;
}

// Connects and closes again at once; the result tells only whether the connect succeeded. It must
// not run while a job's connection is open, because the new handle replaces the one in the link.
// Afterwards the field holds a closed handle, so a new connect has to come before further
// requests.
BOOL ProbePrinter(PrinterLink& link, INT32* status) {
  INT32 detail = 0;
  INT32 r = P_Connect(&link.connection, 0, &detail, link.ipv6, link.address, link.connection_info, kConnectWaitMs);
  // Kept apart so that the close cannot overwrite the connect's detail, which is converted only
  // afterwards.
  INT32 close_detail = 0;
  P_Close(link.connection, &close_detail);
  INT32 s = NetResultToStatus(kNetConnect, r, detail);
  if (status) *status = s;
  return s == 0;
}
