/*
 * Gives each test a new state root: SetUp creates an empty folder and makes it the root, and
 * TearDown deletes it unless ZRT_KEEP_TEST_ROOT is set.
 */
#include "zrt/testing/temp_root.h"

#include <cstdlib>
#include <string>

#include "zrt/root.h"

namespace zrt::testing {

std::filesystem::path make_temp_dir(const char* prefix) {
  auto base = std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void TempRootTest::SetUp() {
  root_ = make_temp_dir("zrt-root-");
  zrt::root::set(root_);
}

void TempRootTest::TearDown() {
  if (!std::getenv("ZRT_KEEP_TEST_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

}  // namespace zrt::testing
