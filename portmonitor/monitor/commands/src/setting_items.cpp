#include "setting_items.h"

std::span<const BYTE> FindSettingValue(std::span<const BYTE> data, BYTE id) {
  size_t at = 0;
  while (at + 2 <= data.size()) {
    size_t length = data[at + 1];
    // An item running past the data ends the walk: nothing after it is trusted.
    if (at + 2 + length > data.size()) return {};
    if (data[at] == id) return length >= 2 ? data.subspan(at + 3, length - 1) : std::span<const BYTE>{};
    at += 2 + length;
  }
  return {};
}

const BYTE* FindSettingItem(const BYTE* data, size_t size, BYTE id) {
  if (!data) return nullptr;
  auto value = FindSettingValue(std::span(data, size), id);
  return value.empty() ? nullptr : value.data();
}
