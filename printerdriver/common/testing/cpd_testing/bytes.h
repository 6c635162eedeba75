// Reading and writing DEVMODE bytes at their offsets, as a stored DEVMODE
// holds them.
#pragma once

#include <cstring>
#include <vector>

#include "cpd/devmode_layout.h"

namespace cpd::testing {

inline DWORD ReadAt(const void* base, size_t offset, size_t width) {
  DWORD v = 0;
  std::memcpy(&v, static_cast<const BYTE*>(base) + offset, width);
  return v;
}

template <class T>
void WriteAt(std::vector<BYTE>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

inline std::vector<BYTE> BytesOfRecord(const DriverDevmode& dm) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&dm);
  return {p, p + sizeof dm};
}

inline const DEVMODEW* AsDevmode(const std::vector<BYTE>& bytes) {
  return reinterpret_cast<const DEVMODEW*>(bytes.data());
}

}  // namespace cpd::testing
