// ShellExecuteW/ShellExecuteExW: the results Windows documents, programs started
// through CreateProcessW, documents and URLs handed to xdg-open as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/shellapi.h"
#include "win/sync.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These tests check how a launch is classified, what it returns and what really gets started.
// SetUp removes the display, so by default documents and URLs are only recorded; fake_opener()
// supplies a display and a script that writes down what it was given. Launched programs run in
// their own processes, so their output is collected through wait_for_file(), which gives up after
// a limit. Because the environment belongs to the whole process, SetUp saves the variables before
// changing them and TearDown puts them back.
class ShellExecuteTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // PATH is not changed here, but it is saved because fake_opener() and one test replace it
    // later.
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* v = std::getenv(name);
      // An empty optional marks a variable that was unset, so that TearDown removes it again
      // instead of leaving it empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    fs::create_directories(zrt::paths::to_host(u"C:\\data"));
    std::ofstream(zrt::paths::to_host(u"C:\\data\\card.txt")) << "x";
  }
  void TearDown() override {
    for (auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    TempRootTest::TearDown();
  }
  // A display, and an xdg-open of ours first on the PATH that writes its arguments, one a line.
  void fake_opener() {
    auto bin = root() / "bin";
    fs::create_directories(bin);
    auto script = bin / "xdg-open";
    // The descriptor list is written first and the arguments are renamed into place last, so once
    // "opened" exists both files are complete. Each argument gets its own line, so a name split at
    // a space would show up as extra lines.
    std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd > \"$ZRT_ROOT/fds\"\n"
                             "printf '%s\\n' \"$@\" > \"$ZRT_ROOT/opened.part\"\n"
                             "mv \"$ZRT_ROOT/opened.part\" \"$ZRT_ROOT/opened\"\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
  }
  // What a started program left in the root (bounded wait: it runs in its own process).
  std::string wait_for_file(const char* name) {
    // On a timeout the stream below fails to open and the result is an empty string, so the
    // caller's comparison fails instead of hanging.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(root() / name) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    std::ifstream in(root() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<nlohmann::json> records() {
    std::vector<nlohmann::json> out;
    std::ifstream in(root() / "log" / "shell-execute.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ShellExecuteW returns a status number in the form of a handle: above 32 is success.
intptr_t result_of(HINSTANCE h) { return reinterpret_cast<intptr_t>(h); }

TEST_F(ShellExecuteTest, ResultsAndErrorsAreTheDocumentedOnes) {
  struct Case {
    const char16_t* operation;
    const char16_t* file;
    intptr_t result;  // 33: any success
    // Compared only for rows that fail.
    DWORD error;
    const char* kind;
  };
  // The order matters, since log records are matched to rows by index. A missing document in an
  // existing folder gives SE_ERR_FNF and one in a missing folder SE_ERR_PNF, but a missing program
  // gives SE_ERR_FNF even when its folder is missing too.
  const Case cases[] = {
      {u"open", u"C:\\data\\card.txt", 33, 0, "document"},
      {nullptr, u"C:\\DATA\\CARD.TXT", 33, 0, "document"},
      {u"open", u"C:\\data", 33, 0, "document"},
      {u"open", u"https://example.org/cards?id=1", 33, 0, "url"},
      {u"open", u"C:\\data\\gone.txt", SE_ERR_FNF, ERROR_FILE_NOT_FOUND, "document"},
      {u"open", u"C:\\nowhere\\card.txt", SE_ERR_PNF, ERROR_PATH_NOT_FOUND, "document"},
      {u"print", u"C:\\data\\card.txt", SE_ERR_NOASSOC, 1155, "document"},
      {u"open", u"C:\\nowhere\\tool.exe", SE_ERR_FNF, ERROR_FILE_NOT_FOUND, "program"},
      {u"open", u"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND, ""},
  };
  for (auto& c : cases) {
    // Clearing the error first keeps one row's code from satisfying the next.
    SetLastError(0);
    intptr_t r = result_of(ShellExecuteW(nullptr, c.operation, c.file, nullptr, nullptr, SW_SHOWNORMAL));
    std::string name = zrt::to_utf8(c.file);
    if (c.result == 33) {
      EXPECT_GT(r, 32) << name;
    } else {
      EXPECT_EQ(r, c.result) << name;
      EXPECT_EQ(GetLastError(), c.error) << name;
    }
  }
  auto log = records();
  // Each call leaves one record, failures and the empty name included.
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["kind"], cases[i].kind) << i;
    EXPECT_EQ(log[i]["opened_with"], "") << "no display: nothing opened";
  }
  EXPECT_EQ(log[0]["host_path"], zrt::paths::to_host(u"C:\\data\\card.txt").string());
  // Row 1 passed no operation, and the log shows the default that was used.
  EXPECT_EQ(log[1]["operation"], "open");
  EXPECT_EQ(log[6]["operation"], "print");
}

TEST_F(ShellExecuteTest, DocumentsAndUrlsGoToXdgOpenAsOneArgument) {
  fake_opener();
  // Characters a shell would act on stay part of the name.
  const std::u16string name = u"C:\\data\\a b;$(touch pwned)`id`.txt";
  // The file has to exist, or the call would end in SE_ERR_FNF before any opener runs.
  std::ofstream(zrt::paths::to_host(name)) << "x";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // inheritable, as a program's pipes may be
  EXPECT_GT(result_of(ShellExecuteW(nullptr, u"open", name.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  EXPECT_EQ(wait_for_file("opened"), zrt::paths::to_host(name).string() + "\n");
  // Safe to read now without waiting, because the script wrote this list before "opened" appeared.
  std::ifstream fds(root() / "fds");
  for (std::string fd; fds >> fd;) {
    EXPECT_NE(fd, std::to_string(pipe_fds[0])) << "the opener holds none of this process's descriptors";
    EXPECT_NE(fd, std::to_string(pipe_fds[1]));
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  // Without this, the next wait would return at once with the first call's output.
  fs::remove(root() / "opened");

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = u"https://example.org/x?a=1&b=$(id) c";
  info.nShow = SW_SHOW;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_GT(result_of(info.hInstApp), 32);
  EXPECT_EQ(info.hProcess, nullptr) << "no process of the caller's was started";
  EXPECT_EQ(wait_for_file("opened"), "https://example.org/x?a=1&b=$(id) c\n");

  // Had any shell run the embedded command, a file of this name would be somewhere under the root.
  for (auto& e : fs::recursive_directory_iterator(root())) EXPECT_NE(e.path().filename(), "pwned");
  auto log = records();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["opened_with"], "xdg-open");
  EXPECT_GT(log[0]["started_pid"].get<int64_t>(), 0);
  EXPECT_EQ(log[1]["call"], "ShellExecuteExW");
  EXPECT_EQ(log[1]["kind"], "url");

  // A display but no xdg-open: recorded, a success, nothing opened.
  ::setenv("PATH", (root() / "empty").c_str(), 1);
  // PATH now names a folder without an opener while DISPLAY is still set, so this differs from the
  // runs without a display.
  EXPECT_GT(result_of(ShellExecuteW(nullptr, u"open", u"C:\\data\\card.txt", nullptr, nullptr, SW_SHOW)), 32);
  EXPECT_EQ(records().back()["opened_with"], "");
}

TEST_F(ShellExecuteTest, ProgramsStartThroughCreateProcessWithTheirParameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"open";
  info.lpFile = u"ui_args_child.exe";
  // The quotes join two words into one argument, and the semicolon is an ordinary argument, so the
  // child must see five.
  info.lpParameters = u"\"two words\" plain ; touch pwned";
  info.lpDirectory = u"C:\\data";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_GT(result_of(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  // The exit code is final only after the process has ended; before that the call reports it as
  // still active.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  // SEE_MASK_NOCLOSEPROCESS hands the process handle to the caller, who must close it.
  CloseHandle(info.hProcess);
  auto got = nlohmann::json::parse(wait_for_file("child-args.json"));
  EXPECT_EQ(got["args"], nlohmann::json({"two words", "plain", ";", "touch", "pwned"}));
  // The expected folder is made canonical because the temporary root may itself be reached through
  // a link.
  EXPECT_EQ(fs::path(got["cwd"].get<std::string>()), fs::canonical(zrt::paths::to_host(u"C:\\data")));
  EXPECT_FALSE(fs::exists(zrt::paths::to_host(u"C:\\data\\pwned")));
  auto log = records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["kind"], "program");
  EXPECT_EQ(log[0]["opened_with"], "CreateProcessW");
  EXPECT_EQ(log[0]["parameters"], "\"two words\" plain ; touch pwned");

  // ShellExecuteW starts it too; a folder that is not there is the path's error.
  fs::remove(root() / "child-args.json");
  EXPECT_GT(result_of(ShellExecuteW(nullptr, nullptr, u"ui_args_child.exe", u"once", nullptr, SW_HIDE)), 32);
  EXPECT_EQ(nlohmann::json::parse(wait_for_file("child-args.json"))["args"], nlohmann::json({"once"}));
  SetLastError(0);
  // The program was found a moment ago, so the missing working folder is the only cause of this
  // error.
  EXPECT_EQ(result_of(ShellExecuteW(nullptr, u"open", u"ui_args_child.exe", nullptr, u"C:\\nowhere", SW_HIDE)),
            SE_ERR_PNF);
}

TEST_F(ShellExecuteTest, ExRefusesAWrongSizeAndReportsFailures) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info - 8;
  info.lpFile = u"C:\\data\\card.txt";
  SetLastError(0);
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ShellExecuteExW(nullptr));
  // Neither refusal reaches the log, unlike the failed launches in the tests above.
  EXPECT_TRUE(records().empty());

  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = u"C:\\data\\gone.exe";
  // A value that is not null is planted, so that the null check at the end proves the failing call
  // cleared the field.
  info.hProcess = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(result_of(info.hInstApp), SE_ERR_FNF);
  EXPECT_EQ(info.hProcess, nullptr);
}

}  // namespace
