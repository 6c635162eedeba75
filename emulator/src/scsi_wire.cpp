/*
 * Carries one SCSI command from the host to the printer and back. exchange opens a connection for
 * each command, sends the CDB and data out in one frame, and has read_reply split the answer into
 * status, residual, sense and data in. Trouble on the way shows in the transport state, while a
 * printer's refusal is a check condition in the outcome.
 */
#include "zrt/emulator/scsi.h"

#include <algorithm>

#include "zrt/emulator/client.h"
#include "zrt/emulator/printer.h"

namespace zrt::emu::scsi {

Sense make_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
  Sense s{};
  s[0] = 0x70;  // current error, fixed format
  s[2] = key;
  // Counts the bytes that follow byte 7.
  s[7] = kSenseSize - 8;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

Sense sense_of(int32_t answer) {
  // A positive answer means not ready, with the answer as the qualifier: 1 gives 02/04/01.
  if (answer > 0) return make_sense(0x02, 0x04, uint8_t(answer));
  if (answer == 0) return make_sense(0, 0, 0);
  // A negative answer holds key, code and qualifier below an offset: -0x01052000 gives 05/20/00.
  // Widening first keeps the negation from overflowing for the lowest int32_t.
  uint32_t code = uint32_t(-int64_t(answer)) - 0x01000000u;
  return make_sense(uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code));
}

std::optional<Outcome> read_reply(int32_t answer, std::span<const int32_t> values, std::vector<uint8_t> data,
                                  uint32_t data_in_length) {
  Outcome o;
  if (answer != 0) {
    o.status = kCheckCondition;
    o.sense = sense_of(answer);
    // The command was not carried out, so none of the expected data came.
    o.residual = data_in_length;
    return o;
  }
  // The sense size is tested before it is subtracted, so the difference cannot wrap.
  if (values.size() < 2 || data.size() < kSenseSize || data.size() - kSenseSize > data_in_length) return std::nullopt;
  o.status = uint8_t(values[0]);
  o.residual = uint32_t(values[1]);
  std::copy(data.begin(), data.begin() + kSenseSize, o.sense.begin());
  data.erase(data.begin(), data.begin() + kSenseSize);
  o.data_in = std::move(data);
  return o;
}

Exchange exchange(uint32_t adapter, uint32_t target, std::span<const uint8_t> cdb, std::span<const uint8_t> data_out,
                  uint32_t data_in_length, std::chrono::milliseconds open_timeout,
                  std::chrono::milliseconds reply_timeout) {
  Exchange e;
  // The 8 bytes are the two values sent along with the body.
  if (cdb.empty() || cdb.size() > kMaxCdb || data_out.size() > kMaxBody - 8 - cdb.size() ||
      data_in_length > kMaxBody - kSenseSize) {
    e.transport = Transport::malformed;
    return e;
  }
  Fd fd;
  switch (open_usb(adapter, target, open_timeout, fd)) {
    case OpenResult::ok: break;
    case OpenResult::refused: e.transport = Transport::busy; return e;
    case OpenResult::unreachable: e.transport = Transport::no_device; return e;
    case OpenResult::failed: return e;
  }
  std::vector<uint8_t> body(cdb.begin(), cdb.end());
  body.insert(body.end(), data_out.begin(), data_out.end());
  const int32_t values[2] = {int32_t(cdb.size()), int32_t(data_in_length)};
  if (send_parts(fd.get(), FrameKind::request, cmd_scsi, values, body) != IoResult::ok) return e;
  Frame reply;
  std::string why;
  switch (read_frame(fd.get(), reply, reply_timeout, &why)) {
    case IoResult::ok: break;
    case IoResult::malformed:
      send_error(fd.get(), why);
      e.transport = Transport::malformed;
      return e;
    default: return e;
  }
  std::optional<Outcome> o;
  if (reply.kind == FrameKind::reply && reply.command == cmd_scsi && !reply.values.empty())
    o = read_reply(reply.values[0], std::span(reply.values).subspan(1), std::move(reply.data), data_in_length);
  if (!o) {
    e.transport = Transport::malformed;
    return e;
  }
  e.transport = Transport::ok;
  e.outcome = std::move(*o);
  return e;
}

}  // namespace zrt::emu::scsi
