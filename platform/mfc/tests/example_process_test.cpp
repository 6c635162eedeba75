// The example application in a process of its own, driven to its end by uictl,
// with screenshots of its dialog and its wizard under the build tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "zrt/testing/temp_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Taken from the running executable and not from the current directory, so uictl and mfc_example
// are found wherever the test is started.
fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ExampleProcessTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // The Qt front end renders offscreen once it is there (chosen before the
    // first window); message boxes wait to be answered through uictl.
    env_ = {"ZRT_ROOT=" + root().string(), "ZRT_UI=qt-offscreen", "ZRT_UI_WAIT=1"};
    // Passes on the rest of the environment. rfind with position 0 returns 0 for a string that
    // starts with the prefix, so inherited ZRT_ROOT and ZRT_UI... settings are dropped and cannot
    // compete with the three above.
    for (char** e = environ; *e; ++e)
      if (std::string s = *e; s.rfind("ZRT_ROOT=", 0) && s.rfind("ZRT_UI", 0)) env_.push_back(s);
  }
  void TearDown() override {
    // True when a test stopped before the program ended. The check also keeps out -1 from a failed
    // spawn, which kill would take as every process it may signal. The process is reaped before
    // the base class tears down the root it uses.
    if (example_ > 0) {
      ::kill(example_, SIGTERM);
      ::waitpid(example_, nullptr, 0);
    }
    TempRootTest::TearDown();
  }
  // Without `err` its errors go with its output.
  pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err = {}) {
    // Both arrays borrow the characters of argv and env_ and end with a null pointer, so the
    // strings must stay unchanged until posix_spawn returns.
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 already leads to the output
    // file when it is copied to 2.
    if (err.empty())
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
      posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number and does not search PATH, so argv[0] has to be a full
    // path. After a failure the pid is not reliable and is set back to -1.
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  // uictl's exit status; its output in `out`.
  int uictl(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), (bin_dir() / "uictl").string());
    // One file serves all calls and is truncated by the next, so a caller who wants the output
    // must pass `out`. Errors land in it too, which makes it useful as a failure message.
    fs::path file = root() / "uictl.out";
    pid_t pid = spawn(args, file);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (out) *out = read_all(file);
    // A uictl that was ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The process's exit status once it ended by itself (bounded), else -1.
  int wait_exit() {
    int status = 0;
    // 2000 rounds of 10 ms bound the wait to about 20 seconds.
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(example_, &status, WNOHANG) == example_) {
        // The pid has been reaped and may be reused, so it is cleared to keep TearDown from
        // signalling it.
        example_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  // A screenshot under the build tree; true when it is not blank.
  bool screenshot(const std::string& window, const std::string& name) {
    // Lies beside the directory of the binaries and not in the temporary root, so the pictures
    // outlast the test.
    fs::path dir = bin_dir().parent_path() / "screenshots" / "mfc";
    fs::create_directories(dir);
    fs::path file = dir / name;
    std::string said;
    if (uictl({"screenshot", window, file.string()}, &said) != 0) {
      ADD_FAILURE() << said;
      return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
      ADD_FAILURE() << image.message;
      return false;
    }
    // The format has to be chosen between the two libpng calls: the first reads the header, and
    // the second converts the pixels to what is set here, three bytes each without padding between
    // rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
      ADD_FAILURE() << image.message;
      return false;
    }
    std::set<uint32_t> colours;
    // Packs a pixel into one number, for example 0x12, 0x34, 0x56 into 0x123456, so the set counts
    // the distinct colours.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    // The face, the text, the caption and the frames at least.
    return image.width > 100 && image.height > 50 && colours.size() >= 4;
  }
  // The log holds one JSON object per line and grows while the program runs, so it is read afresh
  // on every call. Without a log the result is empty.
  std::vector<nlohmann::json> message_boxes() {
    std::vector<nlohmann::json> out;
    std::ifstream in(root() / "log" / "message-boxes.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<std::string> env_;
  pid_t example_ = 0;
};

TEST_F(ExampleProcessTest, UictlDrivesTheDialogItsChildAndItsWizardToTheEnd) {
  // Errors go to a file of their own, so that the exact comparison of the output at the end sees
  // nothing else.
  example_ = spawn({(bin_dir() / "mfc_example").string()}, root() / "example.out", root() / "example.err");
  ASSERT_GT(example_, 0);
  // The socket carries the program's pid in its name. uictl has nothing to connect to before it
  // appears, so the test polls for it before the first command.
  fs::path sock = root() / "run" / "ui" / (std::to_string(example_) + ".sock");
  for (int i = 0; i < 2000 && !fs::exists(sock); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(sock));
  std::string out;
  ASSERT_EQ(uictl({"wait", "Card Tool", "10000"}, &out), 0) << out;

  // A value out of range keeps the dialog, says why and selects the text for the next try.
  ASSERT_EQ(uictl({"type", "Card Tool#1002", "900"}), 0);
  // The part after # is a control id, here 1 for IDOK. The 900 typed into IDC_COPIES exceeds 99,
  // so this click opens a message box instead of ending the dialog.
  ASSERT_EQ(uictl({"click", "Card Tool#1"}), 0);
  // ZRT_UI_WAIT=1 keeps the box open, so it must be answered before the dialog can be used again.
  ASSERT_EQ(uictl({"answer", "IDOK"}), 0);
  ASSERT_EQ(message_boxes().size(), 1u);
  EXPECT_EQ(message_boxes()[0]["text"], "Please enter an integer between 1 and 99.");
  ASSERT_EQ(uictl({"dump", "Card Tool#1002"}, &out), 0);
  EXPECT_EQ(nlohmann::json::parse(out)["focus"], true);
  ASSERT_EQ(uictl({"type", "Card Tool#1002", "3"}), 0);
  ASSERT_EQ(uictl({"tick", "Card Tool#1003", "1"}), 0);
  ASSERT_EQ(uictl({"select", "Card Tool#1004", "2"}), 0);

  // The modal child dialog.
  ASSERT_EQ(uictl({"click", "Card Tool#1005"}), 0);
  ASSERT_EQ(uictl({"wait", "Details", "5000"}, &out), 0);
  ASSERT_EQ(uictl({"type", "Details#1101", "front only"}), 0);
  ASSERT_EQ(uictl({"click", "Details#1"}), 0);

  // The wizard: Next refused without a printer name, then on to Finish.
  ASSERT_EQ(uictl({"click", "Card Tool#1006"}), 0);
  ASSERT_EQ(uictl({"wait", "Card Setup Wizard", "5000"}, &out), 0);
  EXPECT_TRUE(screenshot("Card Setup Wizard", "wizard.png"));
  ASSERT_EQ(uictl({"click", "Card Setup Wizard#12324"}), 0);
  // 12324 is the wizard's Next button. The first click leaves the welcome page; this second one is
  // refused because the printer name is still empty.
  ASSERT_EQ(uictl({"click", "Card Setup Wizard#12324"}), 0);
  ASSERT_EQ(uictl({"answer", "IDOK"}), 0);
  ASSERT_EQ(message_boxes().size(), 2u);
  EXPECT_EQ(message_boxes()[1]["text"], "The printer name is not entered.");
  ASSERT_EQ(uictl({"type", "Card Setup Wizard#2002", "ZRT6200"}), 0);
  ASSERT_EQ(uictl({"click", "Card Setup Wizard#12324"}), 0);
  ASSERT_EQ(uictl({"dump", "Card Setup Wizard#2004"}, &out), 0);
  EXPECT_EQ(nlohmann::json::parse(out)["text"], "Printer: ZRT6200\nDefault: no");
  // 12325 is the Finish button, and the same number comes back as the result of the sheet, printed
  // below as wizard=12325.
  ASSERT_EQ(uictl({"click", "Card Setup Wizard#12325"}), 0);

  EXPECT_TRUE(screenshot("Card Tool", "dialog.png"));
  ASSERT_EQ(uictl({"click", "Card Tool#1"}), 0);
  // The output is read after the exit, when the program has written all of it.
  EXPECT_EQ(wait_exit(), 0);
  // The name was not touched and keeps its default, while kind=2 is the zero-based choice of the
  // third entry, "Contact IC".
  EXPECT_EQ(read_all(root() / "example.out"),
            "name=Card copies=3 laminate=1 kind=2 note=front only printer=ZRT6200 wizard=12325\n");
}

TEST_F(ExampleProcessTest, CancelEndsTheProgramWithItsCode) {
  example_ = spawn({(bin_dir() / "mfc_example").string()}, root() / "example.out", root() / "example.err");
  ASSERT_GT(example_, 0);
  fs::path sock = root() / "run" / "ui" / (std::to_string(example_) + ".sock");
  for (int i = 0; i < 2000 && !fs::exists(sock); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(uictl({"wait", "Card Tool", "10000"}), 0);
  // Escape acts as Cancel, so the program prints its short message and ends with 1.
  ASSERT_EQ(uictl({"key", "Card Tool", "esc"}), 0);
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_EQ(read_all(root() / "example.out"), "cancelled\n");
}

}  // namespace
