// Arbitrary LUT files through the binary path: the first byte picks the file's
// length (as given, or one of the two binary sizes with the data at its start), so
// that header and size checks and the table look-up are all reached. Planes must
// only change when the load succeeds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cpdplanes/lut.h"

using namespace cpd::planes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  const uint64_t sizes[] = {file.size(), kLutHeaderSize + kLutTableSize, kLutHeaderSize + kLutTableSize + 0x100};
  const uint64_t want = sizes[data[0] % 3];
  if (want > file.size()) file.resize(want, data[0]);
  MemoryFiles files;
  files.Add("f.lut", std::move(file));
  LutSelection sel;
  sel.index = 0;
  sel.files[0] = "f.lut";
  std::vector<uint8_t> c(64), m(64), y(64), k(64);
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 7), m[i] = uint8_t(i * 13), y[i] = uint8_t(i * 29), k[i] = uint8_t(i);
  const auto c0 = c, k0 = k;
  const uint32_t rc = LoadColorLut(sel, files, nullptr, c, m, y, k);
  if (rc != 0 && (c != c0 || k != k0)) std::abort();
  if (rc != 0 && rc != kLutErrorContent && rc != kLutErrorRead && rc != kLutErrorMemory) std::abort();
  return 0;
}
