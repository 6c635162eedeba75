// The session table file as a user or tool may have left it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zrt/sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto table = zrt::sessions::parse_table(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& s : table) (void)zrt::sessions::state_name(s.state);
  return 0;
}
