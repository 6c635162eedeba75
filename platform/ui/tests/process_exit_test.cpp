// A process whose thread ends while it exits: the thread's queue goes without
// touching what the exit has already destroyed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "zrt/testing/temp_root.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace {

class ProcessExitTest : public zrt::testing::TempRootTest {};

TEST_F(ProcessExitTest, AThreadEndingDuringExitReleasesItsQueueSafely) {
  // The child is looked for beside the test's own binary, so the current folder does not matter.
  auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ui_exit_child";
  std::vector<std::string> env = {"ZRT_ROOT=" + root().string(), "ZRT_UI=headless"};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // rfind(x, 0) is 0 only when the string starts with x, so an entry is kept when it has neither
    // prefix. This drops inherited values that would clash with the two set above.
    if (s.rfind("ZRT_ROOT=", 0) && s.rfind("ZRT_UI", 0)) env.push_back(s);
  }
  std::vector<char*> envp;
  // These pointers go into the strings of `env`, so it must not change from here on.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  auto out = root() / "child.out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in order: standard output is opened first, then the error stream joins it, so
  // sanitizer reports land in the same file.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
  EXPECT_NE(text.str().find("exiting"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("thread still running"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("Sanitizer"), std::string::npos) << text.str();
}

}  // namespace
