// A T=1 block (NAD 0, PCB, LEN, INF, LRC) for tests that talk to the chip.
#pragma once

#include <cstdint>
#include <vector>

namespace zrt::emu::testing {

inline std::vector<uint8_t> t1_block(uint8_t pcb, const std::vector<uint8_t>& inf) {
  std::vector<uint8_t> b{0x00, pcb, uint8_t(inf.size())};
  b.insert(b.end(), inf.begin(), inf.end());
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

}  // namespace zrt::emu::testing
