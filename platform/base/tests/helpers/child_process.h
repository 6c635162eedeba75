// Starting the base_test_child helper from a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "win/process.h"
#include "win/sync.h"
#include "zrt/command_line.h"
#include "zrt/text.h"

extern char** environ;

namespace zrt::testing {

// A UTF-16 environment block: this process's environment with some variables replaced.
inline std::u16string environment_block(const std::map<std::string, std::string>& overrides) {
  std::u16string block;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (overrides.count(entry.substr(0, entry.find('=')))) continue;
    block += zrt::to_utf16(entry) + u'\0';
  }
  for (const auto& [k, v] : overrides) block += zrt::to_utf16(k + "=" + v) + u'\0';
  block += u'\0';
  return block;
}

struct Child {
  PROCESS_INFORMATION pi{};
  bool started = false;
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // The exit code, waiting up to 10 s; 0xFFFF when it does not end.
  DWORD wait() {
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) return 0xFFFF;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
};

// Starts the helper with a command line made of its name and the arguments.
inline void start_child(Child& child, const std::vector<std::u16string>& args,
                        const std::map<std::string, std::string>& env = {},
                        std::u16string program = u"base_test_child.exe") {
  std::vector<std::u16string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::u16string line = zrt::join_command_line(all);
  std::u16string block = environment_block(env);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.empty() ? nullptr : block.data(),
                             nullptr, &si, &child.pi));
  child.started = true;
}

inline DWORD run_child(const std::vector<std::u16string>& args, const std::map<std::string, std::string>& env = {}) {
  Child child;
  start_child(child, args, env);
  return child.started ? child.wait() : 0xFFFF;
}

}  // namespace zrt::testing
