// DEVMODEs handed to the driver by applications, merged into a printer's
// stored settings.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cpd/devmode.h"
#include "cpd/merge.h"
#include "cpd_testing/fake_printer.h"

// Trims arbitrary bytes into a DEVMODE whose declared sizes fit its buffer, then merges it into a
// fake printer's settings twice, once for the whole working record and once for the plain DEVMODE.
// Neither result is examined, so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cpd;
  if (size < offsetof(DEVMODEW, dmFields)) return 0;
  std::vector<BYTE> input(data, data + size);
  // A caller's DEVMODE holds the sizes it declares; make the input say so.
  DEVMODEW header;
  std::memcpy(&header, input.data(), offsetof(DEVMODEW, dmFields));
  if (header.dmSize > size) header.dmSize = static_cast<WORD>(std::min<size_t>(size, 0xFFFF));
  // With 300 bytes, dmSize 220 and dmDriverExtra 23096, the extra shrinks to 80.
  if (header.dmSize + static_cast<size_t>(header.dmDriverExtra) > size)
    header.dmDriverExtra = static_cast<WORD>(std::min<size_t>(size - header.dmSize, 0xFFFF));
  std::memcpy(input.data() + offsetof(DEVMODEW, dmSize), &header.dmSize, sizeof(WORD));
  std::memcpy(input.data() + offsetof(DEVMODEW, dmDriverExtra), &header.dmDriverExtra, sizeof(WORD));
  input.resize(header.dmSize + static_cast<size_t>(header.dmDriverExtra));
  // Declared sizes of 0 and 0 would leave no bytes; zeros fill the buffer up to the header that is
  // read regardless.
  if (input.size() < offsetof(DEVMODEW, dmFields)) input.resize(offsetof(DEVMODEW, dmFields));

  testing::FakePrinter printer;
  printer.SetProcCaps(1, 0xFF, 3, 999);
  auto record = std::make_unique<DevmodeWorkingRecord>();
  GetMergedDevmode(WritableBytesOf(*record), reinterpret_cast<const DEVMODEW*>(input.data()), printer,
                   u"ZRT6200 Card Printer", kMergeCopyRecord | DM_MODIFY);
  std::vector<BYTE> out(kDriverDevmodeSize);
  GetMergedDevmode(out, reinterpret_cast<const DEVMODEW*>(input.data()), printer, u"ZRT6200 Card Printer",
                   DM_COPY | DM_MODIFY);
  return 0;
}
