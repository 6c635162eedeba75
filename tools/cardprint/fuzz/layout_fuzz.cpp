// Layout text and image bytes from outside: the parser and the decoders must
// reject anything they cannot use without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image.h"
#include "layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  cardprint::ParseLayout(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent", error);
  const std::span<const uint8_t> bytes(data, size);
  cardprint::DecodeBmp(bytes, error);
  cardprint::DecodePng(bytes, error);
  cardprint::DecodeJpeg(bytes, error);
  return 0;
}
