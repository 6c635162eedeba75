// Arbitrary text LUT files: the parser and the size window. A file that loads maps
// every dot through its curves; a failing one leaves the planes as they were.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cpdplanes/lut.h"

using namespace cpd::planes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  (void)ParseTextLut({data, size});
  std::vector<uint8_t> file(data, data + size);
  // Text files are recognised by their first byte; give most inputs a chance.
  if (!file.empty() && file.size() >= 768) file[0] = static_cast<uint8_t>('0' + file[0] % 10);
  MemoryFiles files;
  files.Add("t.lut", file);
  LutSelection sel;
  sel.index = 15;
  sel.files[15] = "t.lut";
  std::vector<uint8_t> c(256), m(256), y(256), k(256);
  for (int i = 0; i < 256; ++i) c[i] = m[i] = y[i] = k[i] = uint8_t(i);
  const uint32_t rc = LoadColorLut(sel, files, nullptr, c, m, y, k);
  if (rc == 0 && file.size() >= 768 && file.size() <= kLutTextMaxSize) {
    const LutCurves curves = ParseTextLut(file);
    for (int i = 0; i < 256; ++i)
      if (y[i] != curves[0][i] || m[i] != curves[1][i] || c[i] != curves[2][i] || k[i] != curves[3][i]) std::abort();
  } else if (rc != 0) {
    for (int i = 0; i < 256; ++i)
      if (c[i] != i || k[i] != i) std::abort();
  }
  return 0;
}
