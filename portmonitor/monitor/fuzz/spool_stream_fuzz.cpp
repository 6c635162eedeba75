// Arbitrary streams through a printer port's spool-stream reader, in chunk
// sizes taken from the input's first byte.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "monitor.h"
#include "zrt/root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zrt-fuzz-spool-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  zrt::root::set(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64 * (data[0] & 0x80 ? 1024 : 1);
  ++data;
  --size;
  pm::PortRecord port;
  if (!pm::BeginPrinterPortJob(port)) std::abort();
  size_t at = 0;
  while (at < size) {
    DWORD n = static_cast<DWORD>(std::min(chunk, size - at)), taken = 0;
    if (!pm::ParseSpoolStream(port, data + at, n, &taken)) break;
    if (taken == 0) break;
    at += taken;
  }
  pm::EndPrinterPortJob(port);
  // The side files never outlive the job.
  if (!port.job.side_a.name.empty() || !port.job.side_b.name.empty()) std::abort();
  return 0;
}
