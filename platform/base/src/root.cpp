/*
 * Settles the process's root directory and hands out directories below it. The path is worked out
 * from the environment on first use, or replaced by set(), and one mutex guards it. Each set()
 * also raises a counter, so code that caches something under the root can compare generations and
 * notice a move.
 */
#include "zrt/root.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace zrt::root {
namespace {

std::mutex lock;
std::filesystem::path current;
std::atomic<uint64_t> switches{0};

std::filesystem::path from_environment() {
  // An empty variable counts as unset. With no ZRT_ROOT and HOME=/home/u the root is
  // /home/u/.local/state/zrt6200.
  if (const char* env = std::getenv("ZRT_ROOT"); env && *env) return env;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("neither ZRT_ROOT nor HOME is set");
  return std::filesystem::path(home) / ".local/state/zrt6200";
}

}  // namespace

std::filesystem::path dir() {
  std::lock_guard g(lock);
  if (current.empty()) {
    current = std::filesystem::absolute(from_environment());
    std::filesystem::create_directories(current);
  }
  return current;
}

std::filesystem::path subdir(const std::filesystem::path& relative) {
  auto path = dir() / relative;
  std::filesystem::create_directories(path);
  return path;
}

void set(const std::filesystem::path& path) {
  std::lock_guard g(lock);
  current = std::filesystem::absolute(path);
  std::filesystem::create_directories(current);
  ::setenv("ZRT_ROOT", current.c_str(), 1);
  // Raised after the new path is stored, so whoever sees the new generation also gets the new path
  // from dir(). The lazy first lookup does not count.
  switches.fetch_add(1);
}

uint64_t generation() { return switches.load(); }

}  // namespace zrt::root
