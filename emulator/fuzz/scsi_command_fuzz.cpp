// Arbitrary SCSI requests to one printer: the first byte is the CDB length, the
// next two the data-in length, the rest the CDB and the data out. Every reply
// the printer gives must read back as a well-formed outcome.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zrt/emulator/printer.h"
#include "zrt/emulator/scsi.h"
#include "zrt/root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zrt-fuzz-scsi-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  zrt::root::set(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static zrt::emu::Printer printer(zrt::emu::PrinterConfig{});
  int32_t cdb_length = data[0];
  uint32_t data_in = uint32_t(data[1]) | uint32_t(data[2]) << 8;
  zrt::emu::Request q;
  q.command = zrt::emu::cmd_scsi;
  q.args = {cdb_length, int32_t(data_in)};
  q.data.assign(data + 3, data + size);
  printer.clear_log();  // one entry per run would grow without end
  auto reply = printer.execute(std::move(q));
  auto outcome = zrt::emu::scsi::read_reply(reply.status, reply.values, std::move(reply.data), data_in);
  if (!outcome) __builtin_trap();
  if (outcome->data_in.size() + outcome->residual != data_in && size - 3 <= size_t(cdb_length)) __builtin_trap();
  return 0;
}
