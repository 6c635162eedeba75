// A journal line as a crashed writer or a hand edit may have left it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zrt/json_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrt::jsonl::Object o;
  zrt::jsonl::parse_line(std::string_view(reinterpret_cast<const char*>(data), size), o);
  return 0;
}
