/*
 * Tests how command lines are split and joined, and how CreateProcessW and the process handle
 * calls behave with real children. The helper program base_test_child writes what it received to a
 * file under the test's root or ends with a requested exit code, and the tests compare both with
 * what was passed. Tests that start a child directly set child.started after a successful
 * CreateProcessW and then wait, so an output file is read only once its writer has ended. The last
 * test instead ends a blocked child by force and looks at it through several handles.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "helpers/child_process.h"
#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "zrt/command_line.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::testing::Child;

// Binary mode and the stream buffer copy keep embedded NUL bytes, which the argv output contains.
// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CommandLine, SplitsWithWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" \"two words\"", {u"C:\\Program Files\\x.exe", u"two words"}},
      {u"p \"a \\\"q\\\" b\"", {u"p", u"a \"q\" b"}},
      {u"p a\\\\\\\\\"b c\" d", {u"p", u"a\\\\b c", u"d"}},  // 4 backslashes + quote: 2 and a group
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},                   // 3 backslashes + quote: 1 and a quote
      {u"p a\\b\\ c\\", {u"p", u"a\\b\\", u"c\\"}},           // backslashes not before a quote
      {u"p \"\" \"x\"\"y\"", {u"p", u"", u"x\"y"}},
      {u"C:\\dir\\p\\\"x y", {u"C:\\dir\\p\\\"x", u"y"}},  // no escapes in the program
      {u"p\t a   ", {u"p", u"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(zrt::split_command_line(c.line), c.args) << zrt::to_utf8(c.line);
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  // Each entry stresses one quoting rule: an empty argument, blanks, a tab, a quote, and trailing
  // backslashes. For "sp ace\" the last backslash has to be doubled, or it would escape the
  // closing quote and swallow the next argument.
  std::vector<std::u16string> args = {u"C:\\Program Files\\p.exe", u"", u"plain", u"two words", u"q\"uote",
                                      u"trail\\", u"sp ace\\", u"\\\\\"", u"tab\there"};
  EXPECT_EQ(zrt::split_command_line(zrt::join_command_line(args)), args);
}

class ProcessTest : public zrt::testing::TempRootTest {};

TEST_F(ProcessTest, QuotedExePathWithArgumentsReachesTheChild) {
  auto out = root() / "argv.bin";
  // After the argv command come the output file, the exit code 37 and four arguments to be echoed.
  // The final "end\\" is two backslashes before a closing quote, which split to one backslash.
  std::u16string line = u"\"" + std::u16string(zrt::paths::kModuleDirWindows) + u"\\BASE_TEST_CHILD.EXE\" argv " +
                        zrt::quote_argument(zrt::to_utf16(out.string())) +
                        u" 37 \"with space\" \"say \\\"hi\\\"\" back\\\\slash \"end\\\\\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  Child child;
  // The module folder matches without regard to case, but the program name must.
  ASSERT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &child.pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Only the 15 characters of the name change. The extension stays .EXE, so the start below also
  // shows that its case does not matter.
  line.replace(line.find(u"BASE_TEST_CHILD"), 15, u"base_test_child");
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                             nullptr, nullptr, &si, &child.pi));
  child.started = true;
  EXPECT_NE(child.pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(child.pi.hProcess), child.pi.dwProcessId);
  EXPECT_EQ(child.wait(), 37u);
  // Reaped by the time its handle is signalled: no zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child.pi.dwProcessId)));
  // The main thread's handle must be signalled as well once the process has ended.
  EXPECT_EQ(WaitForSingleObject(child.pi.hThread, 0), WAIT_OBJECT_0);
  // Each argument is followed by a NUL, giving 11 + 9 + 12 + 5 = 37 bytes. The explicit length is
  // needed because a string built from the bare literal would stop at the first NUL.
  EXPECT_EQ(read_file(out), std::string("with space\0say \"hi\"\0back\\\\slash\0end\\\0", 37));
}

TEST_F(ProcessTest, UnquotedPathWithSpacesAndApplicationName) {
  auto out = root() / "argv.bin";
  std::u16string program = std::u16string(zrt::paths::kModuleDirWindows) + u"\\base_test_child.exe";
  std::u16string args = u" argv " + zrt::quote_argument(zrt::to_utf16(out.string()));
  struct Case {
    const char16_t* application;
    std::u16string line;
    DWORD code;
  };
  // In the first case the unquoted folder contains a space, so the search for the program has to
  // go on past the first word. In the second the word "anything" only fills the program's place in
  // the line, and the arguments after it still reach the child.
  const Case cases[] = {
      {nullptr, program + args + u" 4 a b", 4},                  // the shortest prefix naming a program
      {program.c_str(), u"anything" + args + u" 5 a b", 5},      // the application name wins
  };
  for (const auto& c : cases) {
    // CreateProcessW takes a writable command line, so every case works on its own copy.
    std::u16string line = c.line;
    STARTUPINFOW si{};
    Child child;
    ASSERT_TRUE(CreateProcessW(c.application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                               &child.pi));
    child.started = true;
    EXPECT_EQ(child.wait(), c.code);
    EXPECT_EQ(read_file(out), std::string("a\0b\0", 4));
  }
}

TEST_F(ProcessTest, EnvironmentBlockAndCurrentDirectory) {
  auto env_out = root() / "env.txt";
  EXPECT_EQ(zrt::testing::run_child({u"env", zrt::to_utf16(env_out.string()), u"ZRT_TEST_VALUE"},
                                    {{"ZRT_TEST_VALUE", "k\xC3\xA4se"}}),
            0u);
  EXPECT_EQ(read_file(env_out), "k\xC3\xA4se");
  // A block without the state root still runs the child on this process's root.
  std::u16string line_root = u"base_test_child env " + zrt::quote_argument(zrt::to_utf16(env_out.string())) + u" ZRT_ROOT";
  // One NUL ends the string A=1 and the second ends the block. They are appended singly because a
  // literal with embedded NULs would be cut at the first one.
  std::u16string bare_block = std::u16string(u"A=1") + u'\0' + u'\0';
  STARTUPINFOW si_root{};
  Child with_block;
  ASSERT_TRUE(CreateProcessW(nullptr, line_root.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             bare_block.data(), nullptr, &si_root, &with_block.pi));
  with_block.started = true;
  EXPECT_EQ(with_block.wait(), 0u);
  EXPECT_EQ(std::filesystem::path(read_file(env_out)), root());

  auto cwd_out = root() / "cwd.txt";
  std::filesystem::create_directories(root() / "drives/c/Work Dir");
  std::u16string line = u"base_test_child cwd " + zrt::quote_argument(zrt::to_utf16(cwd_out.string()));
  STARTUPINFOW si{};
  Child child;
  // The folder was created as "Work Dir" but is asked for as "work dir". The child must end up in
  // the existing folder, and it reports the host spelling.
  ASSERT_TRUE(
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\work dir", &si, &child.pi));
  child.started = true;
  EXPECT_EQ(child.wait(), 0u);
  EXPECT_EQ(std::filesystem::path(read_file(cwd_out)), root() / "drives/c/Work Dir");
  SetLastError(0);
  Child none;
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\missing", &si, &none.pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, MissingProgramFails) {
  // The cases are a bare name, a full path and an empty line. Only a non-zero error is required,
  // not a particular code.
  for (std::u16string line : {u"no_such_program.exe x", u"C:\\nowhere\\p.exe", u""}) {
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_NE(GetLastError(), 0u);
  }
}

TEST_F(ProcessTest, RunningTerminatedAndOpenedProcesses) {
  // Nothing sets this event, so the child stays blocked until it is terminated; its own timeout of
  // 10000 ms limits how long it could linger.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"Global\\ProcessTestGo");
  Child child;
  zrt::testing::start_child(child, {u"wait-event", u"Global\\ProcessTestGo", u"10000"});
  ASSERT_TRUE(child.started);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // A second handle, opened by process id, must see the end and the exit code just as the creating
  // handle does.
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, child.pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(TerminateProcess(child.pi.hProcess, 1234));
  EXPECT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 1234u);
  EXPECT_FALSE(TerminateProcess(child.pi.hProcess, 1));  // it is gone
  CloseHandle(opened);

  SetLastError(0);
  // The id of an ended process no longer opens, although the test has not closed the handle in
  // child.pi.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, child.pi.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // This process: never signalled, still active.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  EXPECT_EQ(GetProcessId(self), GetCurrentProcessId());
  CloseHandle(self);
  CloseHandle(go);
}

}  // namespace
