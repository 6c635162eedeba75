// The printer's SCSI command set over the USB socket. Each CDB is carried out
// by the printer's own command handlers, so a SCSI client sees the same state
// (mechanism, inquiry, mode pages, buffer 0x60) as the command libraries.
#include <algorithm>
#include <utility>

#include "zrt/emulator/printer.h"
#include "zrt/emulator/scsi.h"

namespace zrt::emu {
namespace {

using scsi::make_sense;
using scsi::Outcome;

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kWriteBuffer = 0x3B;
constexpr uint8_t kReadBuffer = 0x3C;

constexpr uint8_t kJobBuffer = 0x60;
constexpr uint8_t kBufferData = 0x02;        // buffer mode: data
constexpr uint8_t kBufferDescriptor = 0x03;  // buffer mode: descriptor
constexpr size_t kInquirySize = 36;
constexpr size_t kModeHeader = 4;

// Both mode sense and mode select go by this list, so a page must be added here before either
// accepts it.
bool supported_page(uint8_t page) { return page == 35 || page == 43 || page == 45; }

// Big-endian: bytes 00 01 02 give 258. The caller must make sure that at + 2 is inside the CDB.
uint32_t be24(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 16 | uint32_t(b[at + 1]) << 8 | b[at + 2]; }

// Runs one of the printer's own commands.
int32_t run(Printer& p, uint16_t command, std::vector<int32_t> args, std::vector<uint8_t> data, Reply& out) {
  // The handler is called directly and not through Printer::execute, which already holds the mutex
  // for the SCSI command. Faults, tick and log therefore apply once, to the outer command.
  auto spec = CommandTable::instance().find(command);
  if (!spec) return code::invalid_command;
  Request q;
  q.command = command;
  q.args = std::move(args);
  q.data = std::move(data);
  return spec->handler(p, q, out);
}

Outcome check(int32_t answer) {
  Outcome o;
  o.status = scsi::kCheckCondition;
  o.sense = scsi::sense_of(answer);
  return o;
}

Outcome good(std::vector<uint8_t> data_in = {}) {
  Outcome o;
  o.data_in = std::move(data_in);
  return o;
}

// Any answer other than 0, a busy state included, drops the data and becomes a check condition.
Outcome data_or_check(int32_t answer, std::vector<uint8_t> data_in) {
  return answer == 0 ? good(std::move(data_in)) : check(answer);
}

Outcome inquiry(Printer& p, const std::vector<uint8_t>& cdb) {
  if ((cdb[1] & 0x01) || cdb[2] != 0) return check(code::invalid_field);  // no vital product data pages
  Reply r;
  int32_t answer = run(p, cmd_inquiry, {}, {}, r);
  if (answer != 0) return check(answer);
  // A short answer is padded with zeros, so the copy of 36 bytes below stays in bounds.
  r.data.resize(std::max(r.data.size(), kInquirySize));
  std::vector<uint8_t> data(r.data.begin(), r.data.begin() + kInquirySize);
  data[0] = 0x02;  // a printer device
  data[2] = 0x02;  // version
  data[3] = 0x02;  // response data format
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  data[4] = uint8_t(kInquirySize - 5);
  // Byte 4 is the allocation length. A smaller value cuts the data without an error, and 0 gives
  // none.
  data.resize(std::min<size_t>(data.size(), cdb[4]));
  return good(std::move(data));
}

// The data in is the mode parameter header, then the page as the printer keeps it.
Outcome mode_sense(Printer& p, const std::vector<uint8_t>& cdb) {
  // The top two bits are the page control and the low six the page: 0x63 is control 1, page 35.
  uint8_t page = cdb[2] & 0x3F, control = cdb[2] >> 6;
  if (!supported_page(page)) return check(code::invalid_field);
  Reply r;
  int32_t answer = run(p, cmd_mode_sense, {control, page}, {}, r);
  if (answer != 0) return check(answer);
  std::vector<uint8_t> data = std::move(r.data);
  // The length byte does not count itself, so a page of 20 bytes gets 20 + 4 - 1 = 23. Data that
  // does not start with the page code is passed on as it is.
  if (!data.empty() && (data[0] & 0x3F) == page)  // the bare page: give it its header
    data.insert(data.begin(), {uint8_t(data.size() + kModeHeader - 1), 0, 0, 0});
  data.resize(std::min<size_t>(data.size(), cdb[4]));
  return good(std::move(data));
}

// The parameter list is the mode parameter header, block descriptors, then the page.
Outcome mode_select(Printer& p, const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& out, size_t& used) {
  size_t length = cdb[4];
  // Must come before out[3] is read, which needs a full header.
  if (length > out.size() || length < kModeHeader) return check(code::invalid_field);
  // out[3] is the length of the block descriptors, which are skipped: with 8 bytes of them the
  // page starts at 12. A list that ends before the page is refused.
  size_t at = kModeHeader + out[3];
  if (at >= length || !supported_page(out[at] & 0x3F)) return check(code::invalid_field);
  // Set only once the list is accepted; after a refusal it stays 0 and all the data counts as
  // residual.
  used = length;
  std::vector<uint8_t> page(out.begin() + long(at), out.begin() + long(length));
  Reply r;
  return data_or_check(run(p, cmd_mode_select, {cdb[1] & 0x01, out[at] & 0x3F}, std::move(page), r), {});
}

Outcome read_buffer(Printer& p, const std::vector<uint8_t>& cdb) {
  uint8_t mode = cdb[1] & 0x1F;
  uint32_t offset = be24(cdb, 3), length = be24(cdb, 6);
  if (cdb[2] != kJobBuffer) return check(code::invalid_field);
  if (mode == kBufferDescriptor) {
    // The descriptor is the offset boundary, then a three-byte capacity whose low byte holds the
    // size of job_info.
    std::vector<uint8_t> d = {0, 0, 0, uint8_t(p.job_info.size())};
    d.resize(std::min<size_t>(d.size(), length));
    return good(std::move(d));
  }
  // An offset equal to the size is allowed and gives no data. A larger one must stop here, or the
  // subtraction below would wrap around.
  if (mode != kBufferData || offset > p.job_info.size()) return check(code::invalid_field);
  // With 100 bytes held, offset 90 and length 64 give 10 bytes.
  size_t n = std::min<size_t>(length, p.job_info.size() - offset);
  return good(std::vector<uint8_t>(p.job_info.begin() + offset, p.job_info.begin() + long(offset + n)));
}

Outcome write_buffer(Printer& p, const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& out, size_t& used) {
  uint32_t offset = be24(cdb, 3), length = be24(cdb, 6);
  if (length > out.size()) return check(code::invalid_field);
  used = length;
  Reply r;
  // Mode and buffer number are not checked here; they go to the printer's own handler, whose
  // answer decides.
  std::vector<int32_t> args = {cdb[1] & 0x1F, cdb[2], int32_t(offset), int32_t(length)};
  return data_or_check(run(p, cmd_write_buffer, args, std::vector<uint8_t>(out.begin(), out.begin() + length), r), {});
}

Outcome request_sense(Printer& p, const std::vector<uint8_t>& cdb) {
  // Sense is handed out once: the exchange empties the store, so a second request gets key 0, no
  // sense.
  auto none = make_sense(0, 0, 0);
  std::vector<uint8_t> sense =
      p.scsi_sense.empty() ? std::vector<uint8_t>(none.begin(), none.end()) : std::exchange(p.scsi_sense, {});
  sense.resize(std::min<size_t>(sense.size(), cdb[4]));
  return good(std::move(sense));
}

// Opcodes below 0x20 belong to the six-byte group; the others handled here take ten bytes.
size_t cdb_size(uint8_t opcode) { return opcode < 0x20 ? 6 : 10; }

Outcome execute(Printer& p, const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& out, size_t& used) {
  // The helpers index the CDB without checks of their own and rely on this test. The CDB must not
  // be empty, which scsi_command makes sure of.
  if (cdb.size() < cdb_size(cdb[0])) return check(code::invalid_field);
  switch (cdb[0]) {
    case kTestUnitReady: {
      Reply r;
      return data_or_check(run(p, cmd_test_unit_ready, {}, {}, r), {});
    }
    case kRequestSense: return request_sense(p, cdb);
    case kInquiry: return inquiry(p, cdb);
    case kModeSense6: return mode_sense(p, cdb);
    case kModeSelect6: return mode_select(p, cdb, out, used);
    case kReadBuffer: return read_buffer(p, cdb);
    case kWriteBuffer: return write_buffer(p, cdb, out, used);
    default: return check(code::invalid_command);
  }
}

int32_t scsi_command(Printer& p, Request& q, Reply& r) {
  // The arguments are the CDB length and the number of bytes the host will take. q.data holds the
  // CDB, then the data out. A missing argument gets a value that the test below refuses.
  int32_t cdb_length = q.args.size() > 0 ? q.args[0] : 0;
  int32_t data_in_length = q.args.size() > 1 ? q.args[1] : -1;
  // The signs are tested before the casts, since a negative length would turn into a huge one. The
  // last limit leaves room for the sense in front of the data.
  if (cdb_length < 1 || size_t(cdb_length) > scsi::kMaxCdb || size_t(cdb_length) > q.data.size() ||
      data_in_length < 0 || uint32_t(data_in_length) > kMaxBody - scsi::kSenseSize)
    return code::invalid_field;
  std::vector<uint8_t> cdb(q.data.begin(), q.data.begin() + cdb_length);
  std::vector<uint8_t> out(q.data.begin() + cdb_length, q.data.end());
  size_t used = 0;
  Outcome o = execute(p, cdb, out, used);
  // The sense of a check condition waits for REQUEST SENSE; any other command drops it.
  if (o.status == scsi::kCheckCondition) p.scsi_sense.assign(o.sense.begin(), o.sense.end());
  else if (cdb[0] != kRequestSense) p.scsi_sense.clear();
  if (o.data_in.size() > size_t(data_in_length)) o.data_in.resize(size_t(data_in_length));
  // With data out, the residual is what was not used: 30 sent and 24 used leave 6. Otherwise it is
  // what the host asked for and did not get: 64 asked and 36 given leave 28.
  uint32_t residual = out.empty() ? uint32_t(data_in_length - int32_t(o.data_in.size())) : uint32_t(out.size() - used);
  // The SCSI status travels in the values, so even a check condition returns 0 below. read_reply
  // depends on this order and on the sense coming first in the data.
  r.values = {o.status, int32_t(residual)};
  r.data.assign(o.sense.begin(), o.sense.end());
  r.data.insert(r.data.end(), o.data_in.begin(), o.data_in.end());
  return 0;
}

}  // namespace

void register_scsi(CommandTable& table) { table.add(cmd_scsi, {"ScsiCommand", scsi_command}); }

}  // namespace zrt::emu
