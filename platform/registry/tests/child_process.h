// Starting programs of the build as child processes, with bounded waits.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zrt_test {

// A program beside the running test executable.
inline std::filesystem::path sibling(const char* name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// Starts program with args (stdout to out_fd when given); -1 on failure.
inline pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args, int out_fd = -1) {
  std::string path = program.string();
  std::vector<std::string> copy(args);
  std::vector<char*> argv{path.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a child within bound, killing it when the bound passes. Its exit code,
// or -1 when it did not exit by itself.
inline int wait_exit(pid_t pid, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs program to its end (at most 30 s) and returns what it printed.
inline std::string run_capture(const std::filesystem::path& program, const std::vector<std::string>& args, int* code) {
  *code = -1;
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = spawn(program, args, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (pid > 0) *code = wait_exit(pid, std::chrono::seconds(30));
  return out;
}

}  // namespace zrt_test
