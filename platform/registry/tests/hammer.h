// The data the hammering writers store: a blob whose every byte depends on the
// writer and round, so a torn value shows.
#pragma once

#include <cstdint>
#include <vector>

namespace zrt_test {

inline constexpr char16_t kHammerKey[] = u"SOFTWARE\\Hammer";
inline constexpr size_t kHammerBlob = 8192;

inline std::vector<uint8_t> hammer_blob(int id, int round) {
  std::vector<uint8_t> b(kHammerBlob);
  b[0] = static_cast<uint8_t>(id);
  b[1] = static_cast<uint8_t>(round & 0xFF);
  for (size_t i = 2; i < b.size(); ++i) b[i] = static_cast<uint8_t>((id * 37 + (round & 0xFF) + i) & 0xFF);
  return b;
}

// True when blob is exactly what some writer stored in some round.
inline bool hammer_blob_whole(const std::vector<uint8_t>& blob) {
  if (blob.size() != kHammerBlob) return false;
  int id = blob[0];
  int round = blob[1];
  for (size_t i = 2; i < blob.size(); ++i)
    if (blob[i] != static_cast<uint8_t>((id * 37 + round + i) & 0xFF)) return false;
  return true;
}

}  // namespace zrt_test
