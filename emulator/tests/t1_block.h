// A T=1 block (NAD 0, PCB, LEN, INF, LRC) for tests that talk to the chip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zrt::emu::testing {

inline std::vector<uint8_t> t1_block(uint8_t pcb, const std::vector<uint8_t>& inf) {
  // Sized at once (GCC 12 at -O3 takes an empty insert for a read past the end).
  std::vector<uint8_t> b(3 + inf.size() + 1);
  b[1] = pcb;
  b[2] = uint8_t(inf.size());
  std::copy(inf.begin(), inf.end(), b.begin() + 3);
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) x ^= b[i];
  b.back() = x;
  return b;
}

}  // namespace zrt::emu::testing
