// Arbitrary BMP files laid into a small UV plane, landscape or portrait, at a
// position taken from the input: no read past the file's bytes or the plane.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cpdplanes/uv_image.h"

using namespace cpd::planes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 16) return 0;
  MemoryFiles files;
  files.Add("u.bmp", std::vector<uint8_t>(data + 3, data + size));
  std::array<UvImageEntry, 8> entries{};
  entries[0] = UvImageEntry{1, "u.bmp", data[1] % 40u, data[2] % 40u, 1};
  entries[1] = UvImageEntry{1, "missing.bmp", 0, 0, 1};
  entries[2] = UvImageEntry{1, "u.bmp", 0, 0, 1};
  const PlaneGeometry g{24, 36};
  std::vector<uint8_t> plane(g.size(), 0);
  const UvPlacement placement{g, (data[0] & 1) != 0, 0x00FFFFFFu * (data[0] >> 7)};
  const UvImageResult r = MakeUvImagePlane(entries, files, placement, 1, plane);
  if (r.code == 0 || r.error_index < 1 || r.error_index > 2) std::abort();
  return 0;
}
