// The state root: the one folder that holds every persistent state of an
// installation ($ZRT_ROOT, by default ~/.local/state/zrt6200).
#pragma once

#include <cstdint>
#include <filesystem>

#define ZRT_VISIBLE __attribute__((visibility("default")))

namespace zrt::root {

// The root folder, created when missing.
ZRT_VISIBLE std::filesystem::path dir();

// A folder below the root, created when missing.
ZRT_VISIBLE std::filesystem::path subdir(const std::filesystem::path& relative);

// Switches this process (and the children it starts) to another root.
ZRT_VISIBLE void set(const std::filesystem::path& path);

// Counts root switches, so that state cached per root can tell it is stale.
ZRT_VISIBLE uint64_t generation();

}  // namespace zrt::root
