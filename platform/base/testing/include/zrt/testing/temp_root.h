// Test fixture: every test gets a fresh, empty state root of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace zrt::testing {

// Makes a new empty folder below the system's temporary folder.
std::filesystem::path make_temp_dir(const char* prefix = "zrt-test-");

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace zrt::testing
