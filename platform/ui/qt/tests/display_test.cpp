// The front end on a real X server: Xvfb, the demo program with ZRT_UI=qt, and
// xdotool's clicks and keys at the widgets' places on the screen. The program's
// own state (read with uictl) and its procedure's notifications show each input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "demo_dialog.h"
#include "zrt/testing/temp_root.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::filesystem::path bin_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DisplayTest : public zrt::testing::TempRootTest {
 protected:
  void TearDown() override {
    // Our own children only, by their ids.
    for (pid_t pid : {demo_, xvfb_})
      if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
    TempRootTest::TearDown();
  }

  // Starts a program with stdout and stderr to `out` (fd 3 to `fd3` when given).
  pid_t spawn(std::vector<std::string> argv, const std::filesystem::path& out, int fd3 = -1) {
    std::vector<std::string> env = {"ZRT_ROOT=" + root().string(), "ZRT_UI=qt", "DISPLAY=" + display_,
                                    "XDG_RUNTIME_DIR=" + root().string(),
                                    // Qt's libraries have no frame pointers: slow stacks show their functions.
                                    std::string("LSAN_OPTIONS=") + ZRT_QT_LEAK_OPTIONS + ":fast_unwind_on_malloc=0"};
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("ZRT_", 0) && s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_", 0) && s.rfind("LSAN_", 0) &&
          s.rfind("XDG_RUNTIME_DIR=", 0))
        env.push_back(s);
    }
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }
  // Runs a program to its end: its exit status, and what it printed in `out`.
  int run(std::vector<std::string> argv, std::string* out = nullptr) {
    auto file = root() / "run.out";
    pid_t pid = spawn(std::move(argv), file);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = slurp(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int uictl(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {(bin_dir() / "uictl").string(), "--pid", std::to_string(demo_)});
    return run(args, out);
  }
  int xdotool(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "xdotool");
    return run(args, out);
  }
  // Xvfb on a display it picks itself; false (with why) when it cannot start.
  bool start_xvfb(std::string& why) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return why = "Xvfb is not installed", false;
    int fds[2];
    if (::pipe(fds) != 0) return why = "no pipe", false;
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, root() / "xvfb.out",
                  fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    auto end = std::chrono::steady_clock::now() + 10s;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
      ssize_t n = ::read(fds[0], &c, 1);
      if (n == 1 && c == '\n') break;
      if (n == 1) number += c;
      else if (n == 0) break;
      else std::this_thread::sleep_for(10ms);
    }
    ::close(fds[0]);
    if (xvfb_ < 0 || number.empty()) return why = "Xvfb did not start: " + slurp(root() / "xvfb.out"), false;
    display_ = ":" + number;
    return true;
  }
  json dump(const std::string& target) {
    std::string out;
    EXPECT_EQ(uictl({"dump", target}, &out), 0) << out;
    return json::parse(out, nullptr, false);
  }

  pid_t xvfb_ = -1, demo_ = -1;
  std::string display_;
};

TEST_F(DisplayTest, XdotoolClicksTicksTypesAndPicksInQtWindows) {
  std::string why;
  if (!start_xvfb(why)) GTEST_SKIP() << "skipped: " << why;
  if (run({"xdotool", "version"}) != 0) GTEST_SKIP() << "skipped: xdotool is not installed";
  demo_ = spawn({(bin_dir() / "ui_demo").string()}, root() / "demo.out");
  ASSERT_GT(demo_, 0);
  auto sock = root() / "run" / "ui" / (std::to_string(demo_) + ".sock");
  for (auto end = std::chrono::steady_clock::now() + 20s; !std::filesystem::exists(sock);) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << slurp(root() / "demo.out");
    std::this_thread::sleep_for(10ms);
  }
  std::string out;
  ASSERT_EQ(uictl({"wait", "Toolkit Demo", "10000"}, &out), 0) << out;
  // The Qt window on the screen: its client area is the bottom of it (a menu bar above).
  ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Toolkit Demo$"}, &out), 0) << out;
  std::string window = out.substr(0, out.find('\n'));
  ASSERT_EQ(xdotool({"getwindowgeometry", "--shell", window}, &out), 0) << out;
  auto number = [&](const std::string& key) {
    auto at = out.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
  };
  int win_h = number("HEIGHT");
  json dlg = dump("Toolkit Demo");
  auto r = dlg["rect"].get<std::vector<int>>();
  int client_h = r[3] - r[1] - 20;  // below the caption band of the window system
  int bar = win_h - client_h;
  ASSERT_GE(bar, 0) << out;
  auto click = [&](int id) {
    // A screenshot shows the program's state in the widgets at once (an owner
    // enabled again after its message box, say), so the click meets it.
    ASSERT_EQ(uictl({"screenshot", "Toolkit Demo", (root() / "shot.png").string()}, &out), 0) << out;
    for (auto& c : dlg["children"])
      if (c["id"] == id) {
        auto cr = c["rect"].get<std::vector<int>>();
        // Near the top left corner: a check box's mark, and a combo box's closed field.
        std::string x = std::to_string(cr[0] + 8), y = std::to_string(bar + cr[1] + 8);
        ASSERT_EQ(xdotool({"mousemove", "--window", window, x, y, "click", "1"}, &out), 0) << out;
        return;
      }
    FAIL() << "no control " << id;
  };
  auto wait_for = [&](const std::string& target, const std::function<bool(const json&)>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      json j = dump(target);
      if (!j.is_discarded() && done(j)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  // A button: Ask opens a message box, which waits for this display's user.
  click(demo::kAsk);
  ASSERT_TRUE(wait_for("top", [](const json& j) { return j.value("message_box", false); }));
  ASSERT_EQ(uictl({"answer", "IDYES"}, &out), 0) << out;
  ASSERT_TRUE(wait_for("Toolkit Demo#200", [](const json& j) { return j["text"] == "Answer 6"; }));
  // The box's Qt window goes from the screen too.
  for (auto end = std::chrono::steady_clock::now() + 10s;;) {
    xdotool({"search", "--onlyvisible", "--name", "^Toolkit Demo$"}, &out);
    if (std::count(out.begin(), out.end(), '\n') == 1) break;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << out;
    std::this_thread::sleep_for(20ms);
  }
  // A check box.
  click(demo::kAgree);
  ASSERT_TRUE(wait_for("Toolkit Demo#110", [](const json& j) { return j["checked"] == 1; }));
  // An edit: the click gives it the focus, the keys are its characters. There is
  // no window manager to give the window the keyboard when it is clicked: the test does.
  ASSERT_EQ(xdotool({"windowfocus", window}, &out), 0) << out;
  for (auto end = std::chrono::steady_clock::now() + 5s;;) {
    xdotool({"getwindowfocus"}, &out);
    if (out.substr(0, out.find('\n')) == window) break;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << out;
    std::this_thread::sleep_for(20ms);
  }
  click(demo::kName);
  ASSERT_EQ(xdotool({"type", "--delay", "20", "Ada"}, &out), 0) << out;
  ASSERT_TRUE(wait_for("Toolkit Demo#101", [](const json& j) { return j["text"] == "Ada"; }));
  // A combo box: its list opens, Down and Enter pick the next item.
  auto qt_windows = [&] {
    xdotool({"search", "--onlyvisible", "--classname", "zrtuiqt"}, &out);
    return std::count(out.begin(), out.end(), '\n');
  };
  long before = qt_windows();
  click(demo::kColour);
  for (auto end = std::chrono::steady_clock::now() + 10s; qt_windows() <= before;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the list did not open";
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(xdotool({"key", "--delay", "50", "Down", "Return"}, &out), 0) << out;
  ASSERT_TRUE(wait_for("Toolkit Demo#150", [](const json& j) { return j["selection"] == 1; }));
  // The close box is the window manager's; Cancel ends the program, which prints its notifications.
  ASSERT_EQ(uictl({"click", "Toolkit Demo#2"}, &out), 0) << out;
  int status = 0;
  for (auto end = std::chrono::steady_clock::now() + 20s; ::waitpid(demo_, &status, WNOHANG) == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(10ms);
  }
  demo_ = -1;
  std::string printed = slurp(root() / "demo.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << printed;
  auto at = [&](const std::string& line) { return printed.find(line + "\n"); };
  std::vector<size_t> order = {at("note 140 0"), at("note 110 0"), at("note 101 768"), at("note 150 1")};
  for (size_t i = 0; i < order.size(); ++i) ASSERT_NE(order[i], std::string::npos) << i << "\n" << printed;
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << printed;
}

}  // namespace
