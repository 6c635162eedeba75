// The registry stand-in's own interface (not a Windows API): how callers that keep
// what they read learn that the store changed.
#pragma once

#include <cstdint>
#include <optional>

#define ZRT_REG_API __attribute__((visibility("default")))

namespace zrt::registry {

// A number that every committed change of the store, by any process of the state
// root, raises; nullopt when the store cannot be read (then nothing kept is current).
ZRT_REG_API std::optional<int64_t> change_count();

}  // namespace zrt::registry
