// The USB printer command library over the emulated printer's USB sockets.
// Each call opens the device, sends one request frame, waits for its reply
// (bounded) and closes the device again.
#include "usbctl.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "zrt/emulator/client.h"
#include "zrt/emulator/printer.h"
#include "zrt/entry_guard.h"
#include "zrt/root.h"

namespace {

using namespace zrt::emu;

// Turns each exported printer call into a list of 32-bit values plus optional bytes and passes it
// to call(), which makes one exchange and folds transport failures and the printer's own status
// into a single code. plain() keeps just that code, while fixed_reply() and take_track() copy
// reply bytes into caller buffers. Two pieces of state outlive a call: the set of known devices,
// which separates a lost printer from an absent one, and the scan list with its cursor, which
// ZKCMD_ScanPrinter must fill before ZKCMD_ScanPrinterNext can yield anything. Exceptions end in
// failed_call() rather than reaching the caller.
constexpr INT32 kNoPrinter = ZKCMD_NO_PRINTER;
constexpr INT32 kTransferFailed = ZKCMD_DEVICE_LOST;
constexpr INT32 kProtocolError = ZKCMD_MALFORMED_EXCHANGE;
constexpr INT32 kBadArgument = ZKCMD_INVALID_PARAMETER;
// Has the same value as kBadArgument, so the code alone does not tell a caller whether a pointer
// was missing or a track did not fit.
constexpr INT32 kReplyTooLong = ZKCMD_INVALID_PARAMETER;  // the caller's buffer is too small
constexpr INT32 kBusyRefused = ZKCMD_BUSY_REFUSED;

constexpr auto kOpenTimeout = std::chrono::milliseconds(2000);
constexpr auto kReplyTimeout = std::chrono::milliseconds(30000);

struct Result {
  INT32 status = 0;
  std::vector<int32_t> values;
  std::vector<uint8_t> data;
};

// Devices this process has talked to: one of them no longer there has been
// unplugged (the device went away), any other was never there.
std::mutex seen_mutex;
// Keyed by (ha, t) and guarded by seen_mutex. A successful open adds an entry; a scan replaces the
// whole set.
std::set<std::pair<UINT32, UINT32>> seen;

bool was_seen(UINT32 ha, UINT32 t) {
  std::lock_guard lock(seen_mutex);
  return seen.contains({ha, t});
}

void mark_seen(UINT32 ha, UINT32 t, bool present) {
  std::lock_guard lock(seen_mutex);
  if (present) seen.insert({ha, t});
  else seen.erase({ha, t});
}

// A nonzero status comes either from this side (open, send or read failed) or from the printer's
// reply. In the first case values and data are empty.
Result call(UINT32 ha, UINT32 t, uint16_t command, std::vector<int32_t> args, std::span<const uint8_t> data = {}) {
  Fd fd;
  switch (open_usb(ha, t, kOpenTimeout, fd)) {
    case OpenResult::ok: mark_seen(ha, t, true); break;
    case OpenResult::refused: return {kBusyRefused, {}, {}};
    // An address that was never opened or scanned gives kNoPrinter. After one successful open the
    // same failure gives kTransferFailed, and keeps doing so until a scan no longer finds the
    // device.
    case OpenResult::unreachable: return {was_seen(ha, t) ? kTransferFailed : kNoPrinter, {}, {}};
    case OpenResult::failed: return {kTransferFailed, {}, {}};
  }
  // Values and data share one frame body, four bytes per value: with two values the data may fill
  // kMaxBody - 8 bytes. The argument lists built here hold at most six values, so at most 24 bytes
  // are subtracted. An absent printer is reported before an oversized request, because the open
  // comes first.
  if (data.size() > kMaxBody - args.size() * 4) return {kBadArgument, {}, {}};
  if (send_parts(fd.get(), FrameKind::request, command, args, data) != IoResult::ok) return {kTransferFailed, {}, {}};
  Frame reply;
  std::string why;
  switch (read_frame(fd.get(), reply, kReplyTimeout, &why)) {
    case IoResult::ok: break;
    case IoResult::malformed:
      // The printer is told why its reply was rejected while the connection is still open.
      send_error(fd.get(), why);
      return {kProtocolError, {}, {}};
    default:
      return {kTransferFailed, {}, {}};
  }
  // The reply must echo the command, and it needs at least one value because values[0] is read as
  // the status just below.
  if (reply.kind != FrameKind::reply || reply.command != command || reply.values.empty())
    return {kProtocolError, {}, {}};
  Result r;
  r.status = reply.values[0];
  // The status is split off: reply values {0, 5, 7} become status 0 and values {5, 7}.
  r.values.assign(reply.values.begin() + 1, reply.values.end());
  r.data = std::move(reply.data);
  return r;
}

// Copies a reply of a fixed size into the caller's buffer.
INT32 fixed_reply(Result r, BYTE* out, size_t size) {
  // On failure the caller's buffer keeps its old contents.
  if (r.status != 0) return r.status;
  if (r.data.size() > size) return kProtocolError;  // more than the call's own size
  // Clearing first pads a short reply with zeros: 5 bytes for an 8-byte record leave bytes 5 to 7
  // zero.
  std::memset(out, 0, size);
  std::memcpy(out, r.data.data(), r.data.size());
  return 0;
}

// Maps a caller's track code to the kind byte used in requests and reply items: 166 gives 22, 180
// gives 36, 199 gives 55. Zero means the track is not requested, which the callers treat as a skip
// and not as an error.
int iso_kind(INT32 code) {
  switch (code) {
    case 166: case 167: case 168: case 180: case 196: case 198: case 199: return code - 144;
    default: return 0;
  }
}

// The scan's devices: every HA-T socket of the root that answers, in order.
std::vector<std::pair<UINT32, UINT32>> devices() {
  // The probing runs before seen_mutex is taken, so slow devices do not hold up other calls that
  // need the set.
  auto found = usb_devices(kOpenTimeout);
  // A scan starts afresh: what it does not find is simply not there.
  std::lock_guard lock(seen_mutex);
  seen = {found.begin(), found.end()};
  return found;
}

// Guards scan_list and scan_next. ZKCMD_ScanPrinter holds it while probing and takes seen_mutex
// inside it; keep that order, since taking the two the other way round could deadlock.
std::mutex scan_mutex;
std::vector<std::pair<UINT32, UINT32>> scan_list;
// The cursor is shared by the whole process: two threads stepping through a scan each get part of
// the list.
size_t scan_next = 0;

// The caller must hold scan_mutex.
INT32 scan_step(UINT32* adapter, UINT32* target) {
  if (!adapter || !target) return kBadArgument;
  // Covers both the end of the list and a step before any scan. With two printers the third step
  // lands here, and so does each later one until a new scan.
  if (scan_next >= scan_list.size()) return kNoPrinter;
  *adapter = scan_list[scan_next].first;
  *target = scan_list[scan_next].second;
  ++scan_next;
  return 0;
}

// What a call that threw gives: no memory for an allocation failure, else a
// malformed exchange (a reply the library could not take apart).
INT32 failed_call() noexcept { return zrt::failed_for_memory() ? ZKCMD_NO_MEMORY : ZKCMD_MALFORMED_EXCHANGE; }

INT32 plain(UINT32 ha, UINT32 t, uint16_t command, std::vector<int32_t> args) {
  return call(ha, t, command, std::move(args)).status;
}

}  // namespace

ZRT_API INT32 ZKCMD_ScanPrinter(UINT32* adapter, UINT32* target) try {
  std::lock_guard lock(scan_mutex);
  // If the scan throws, the previous list and cursor are still intact.
  scan_list = devices();
  scan_next = 0;
  return scan_step(adapter, target);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ScanPrinterNext(UINT32* adapter, UINT32* target) try {
  std::lock_guard lock(scan_mutex);
  return scan_step(adapter, target);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_CheckIfConnected(UINT32* adapter, UINT32* target) try {
  // The answer is yes or no, so missing arguments count as not connected instead of giving an
  // error code.
  if (!adapter || !target) return 0;
  Fd fd;
  // A printer that refuses the connection as busy is there all the same.
  auto r = open_usb(*adapter, *target, kOpenTimeout, fd);
  return r == OpenResult::ok || r == OpenResult::refused ? 1 : 0;
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_StandardInquiry(UINT32 ha, UINT32 t, BYTE* data256) try {
  if (!data256) return kBadArgument;
  return fixed_reply(call(ha, t, cmd_inquiry, {}), data256, 256);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_TestUnitReady(UINT32 ha, UINT32 t) try { return plain(ha, t, cmd_test_unit_ready, {}); } ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ReadPosition(UINT32 ha, UINT32 t, BYTE* record8) try {
  if (!record8) return kBadArgument;
  return fixed_reply(call(ha, t, cmd_read_position, {}), record8, 8);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_LoadCard(UINT32 ha, UINT32 t, INT32 position, INT32 turn, INT32 value, INT32 wait) try {
  return plain(ha, t, cmd_load_card, {position, turn, value, wait});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_MoveCard(UINT32 ha, UINT32 t, INT32 position, INT32 turn, INT32 value, INT32 wait) try {
  return plain(ha, t, cmd_move_card, {position, turn, value, wait});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_RezeroUnit(UINT32 ha, UINT32 t, INT32 wait) try { return plain(ha, t, cmd_rezero, {wait}); } ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ImageOut(UINT32 ha, UINT32 t, const BYTE* data, UINT32 length, INT32 plane, INT32 side) try {
  // A null pointer is accepted with length 0, which sends the command without data.
  if (!data && length) return kBadArgument;
  return call(ha, t, cmd_image_out, {plane, side}, std::span(data, length)).status;
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_Print(UINT32 ha, UINT32 t, INT32 panels, INT32 side, INT32 wait) try {
  return plain(ha, t, cmd_print, {panels, side, wait});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_SecurityPrint(UINT32 ha, UINT32 t, INT32 panels, INT32 side, INT32 wait) try {
  return plain(ha, t, cmd_security_print, {panels, side, wait});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_Retransfer(UINT32 ha, UINT32 t, INT32 wait) try { return plain(ha, t, cmd_retransfer, {wait}); } ZRT_ENTRY_CATCH(failed_call())
ZRT_API INT32 ZKCMD_RetransferAndEject(UINT32 ha, UINT32 t, INT32 wait) try {
  return plain(ha, t, cmd_retransfer_eject, {wait});
} ZRT_ENTRY_CATCH(failed_call())
ZRT_API INT32 ZKCMD_RetransferAndTurn(UINT32 ha, UINT32 t, INT32 wait) try {
  return plain(ha, t, cmd_retransfer_turn, {wait});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ICControl(UINT32 ha, UINT32 t, INT32 encoder, INT32 state) try {
  return plain(ha, t, cmd_ic_control, {encoder, state});
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ModeSense(UINT32 ha, UINT32 t, INT32 control, INT32 page, BYTE* buffer) try {
  // The page decides the size, and 0 rejects the page before the device is opened. The caller's
  // buffer must hold the full size, because fixed_reply() clears all of it even for a shorter
  // reply.
  size_t size = UsbctlModeSenseSize(page);
  if (!buffer || size == 0) return kBadArgument;
  return fixed_reply(call(ha, t, cmd_mode_sense, {control, page}), buffer, size);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ModeSelect(UINT32 ha, UINT32 t, INT32 save, INT32 page, const BYTE* buffer) try {
  size_t size = UsbctlModeSelectSize(page);
  if (!buffer || size == 0) return kBadArgument;
  return call(ha, t, cmd_mode_select, {save, page}, std::span(buffer, size)).status;
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_WriteBuffer(UINT32 ha, UINT32 t, INT32 mode, INT32 buffer_id, const BYTE* data, UINT32 offset,
                                UINT32 length) try {
  if (!data && length) return kBadArgument;
  return call(ha, t, cmd_write_buffer, {mode, buffer_id, INT32(offset), INT32(length)}, std::span(data, length)).status;
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_WriteMagData(UINT32 ha, UINT32 t, const BYTE* data, INT32 length, INT32 kind) try {
  // A negative length has to stop here: converted to size_t below it would become an enormous
  // span.
  if (length < 0 || (!data && length)) return kBadArgument;
  // The values are three (kind, length) pairs, as in ZKCMD_WriteISO3TrackMagData; a single track
  // fills the first pair and leaves the others zero.
  return call(ha, t, cmd_write_mag, {kind, length, 0, 0, 0, 0}, std::span(data, size_t(length))).status;
} ZRT_ENTRY_CATCH(failed_call())

namespace {

// Copies the reply item of one kind into a buffer of min(length in, 128)
// bytes; a track longer than that is refused, never cut or overrun.
INT32 take_track(const std::vector<uint8_t>& items, int kind, BYTE* buffer, INT32* length) {
  // A length of -5 counts as no room, and 200 counts as 128.
  size_t capacity = size_t(std::clamp(*length, 0, 128));
  *length = 0;
  // Each item is a kind byte, a length byte n and n data bytes. Items with n = 3 and n = 0 start
  // at offsets 0 and 5, and the walk ends at 7.
  for (size_t i = 0; i + 2 <= items.size();) {
    size_t n = items[i + 1];
    // The item's claimed length is checked before its bytes are used or skipped.
    if (i + 2 + n > items.size()) return kProtocolError;
    if (items[i] == kind) {
      if (n > 128) return kProtocolError;  // no track is that long
      if (n > capacity) return kReplyTooLong;
      std::memcpy(buffer, items.data() + i + 2, n);
      *length = INT32(n);
      return 0;
    }
    i += 2 + n;
  }
  // A track missing from the reply is a success with length 0.
  return 0;
}

}  // namespace

ZRT_API INT32 ZKCMD_ReadMagData(UINT32 ha, UINT32 t, BYTE* buffer128, INT32* length, INT32 kind) try {
  if (!buffer128 || !length) return kBadArgument;
  Result r = call(ha, t, cmd_read_mag, {kind, 0, 0});
  // On this path *length still holds the caller's input value.
  if (r.status != 0) return r.status;
  return take_track(r.data, kind, buffer128, length);
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_WriteISO3TrackMagData(UINT32 ha, UINT32 t, INT32 code1, const BYTE* data1, INT32 length1,
                                          INT32 code2, const BYTE* data2, INT32 length2, INT32 code3,
                                          const BYTE* data3, INT32 length3) try {
  std::vector<int32_t> args;
  std::vector<uint8_t> data;
  const BYTE* d[3] = {data1, data2, data3};
  INT32 codes[3] = {code1, code2, code3}, lengths[3] = {length1, length2, length3};
  for (int i = 0; i < 3; ++i) {
    int kind = iso_kind(codes[i]);
    if (kind == 0 || lengths[i] == 0) {
      // A skipped track keeps its place as a zero pair and adds no data. Codes 166, 0, 168 with
      // lengths 10, 0, 20 send {22, 10, 0, 0, 24, 20} and 30 bytes.
      args.insert(args.end(), {0, 0});
      continue;
    }
    // Checked after the skip, so an unused track may pass a null pointer.
    if (lengths[i] < 0 || !d[i]) return kBadArgument;
    args.insert(args.end(), {kind, lengths[i]});
    data.insert(data.end(), d[i], d[i] + lengths[i]);
  }
  return call(ha, t, cmd_write_mag, args, data).status;
} ZRT_ENTRY_CATCH(failed_call())

ZRT_API INT32 ZKCMD_ReadISO3TrackMagData(UINT32 ha, UINT32 t, INT32 code1, BYTE* buffer1, INT32* length1,
                                         INT32 code2, BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3,
                                         INT32* length3) try {
  INT32 codes[3] = {code1, code2, code3};
  BYTE* buffers[3] = {buffer1, buffer2, buffer3};
  INT32* lengths[3] = {length1, length2, length3};
  std::vector<int32_t> kinds;
  for (int i = 0; i < 3; ++i) {
    int kind = iso_kind(codes[i]);
    // All tracks are checked before the request goes out, so a bad argument never follows a partly
    // filled result.
    if (kind && (!buffers[i] || !lengths[i])) return kBadArgument;
    kinds.push_back(kind);
  }
  Result r = call(ha, t, cmd_read_mag, kinds);
  if (r.status != 0) return r.status;
  INT32 result = 0;
  for (int i = 0; i < 3; ++i) {
    if (kinds[size_t(i)]) {
      INT32 r2 = take_track(r.data, kinds[size_t(i)], buffers[i], lengths[i]);
      // The first error is kept while later tracks are still delivered: if track 1 does not fit,
      // track 2 is filled and the call returns kReplyTooLong.
      if (result == 0) result = r2;
    } else if (lengths[i]) {
      *lengths[i] = 0;
    }
  }
  return result;
} ZRT_ENTRY_CATCH(failed_call())
