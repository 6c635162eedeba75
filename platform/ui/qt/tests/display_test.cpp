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

  // The demo program with `args`, once its socket is there.
  void start_demo(std::vector<std::string> args) {
    args.insert(args.begin(), (bin_dir() / "ui_demo").string());
    demo_ = spawn(args, root() / "demo.out");
    ASSERT_GT(demo_, 0);
    auto sock = root() / "run" / "ui" / (std::to_string(demo_) + ".sock");
    for (auto end = std::chrono::steady_clock::now() + 20s; !std::filesystem::exists(sock);) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << slurp(root() / "demo.out");
      std::this_thread::sleep_for(10ms);
    }
  }
  // The demo's wait status once it ended (within a bound; -1 when it did not).
  int ended_demo() {
    int status = 0;
    for (auto end = std::chrono::steady_clock::now() + 20s; ::waitpid(demo_, &status, WNOHANG) == 0;) {
      if (std::chrono::steady_clock::now() > end) return ADD_FAILURE() << "the demo did not end", -1;
      std::this_thread::sleep_for(10ms);
    }
    demo_ = -1;
    return status;
  }
  bool wait_for(const std::string& target, const std::function<bool(const json&)>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      json j = dump(target);
      if (!j.is_discarded() && done(j)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // There is no window manager to give a window the keyboard when it is clicked: the test does.
  void focus(const std::string& window) {
    std::string out;
    ASSERT_EQ(xdotool({"windowfocus", window}, &out), 0) << out;
    for (auto end = std::chrono::steady_clock::now() + 5s;;) {
      xdotool({"getwindowfocus"}, &out);
      if (out.substr(0, out.find('\n')) == window) break;
      ASSERT_LT(std::chrono::steady_clock::now(), end) << out;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The X windows on the screen named `name` exactly.
  std::vector<std::string> shown_named(const std::string& name) {
    std::string out;
    xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}, &out);
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) ids.push_back(line);
    return ids;
  }
  // Waits for one window on the screen named `name` and other than `not_this`; empty when none came.
  std::string the_window_named(const std::string& name, const std::string& not_this = "") {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      auto ids = shown_named(name);
      if (ids.size() == 1 && ids[0] != not_this) return ids[0];
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  // Presses `key` in Qt's dialog `window` until the dialog goes: a list of
  // Qt's completions, when it has come up, takes a press of its own.
  void press_until_gone(const std::string& window, const std::string& name, const std::string& key) {
    std::string out;
    for (int press = 0; press < 3; ++press) {
      ASSERT_EQ(xdotool({"key", key}, &out), 0) << out;
      for (auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
        auto ids = shown_named(name);
        if (std::find(ids.begin(), ids.end(), window) == ids.end()) return;
        std::this_thread::sleep_for(20ms);
      }
    }
    FAIL() << name << " is still on the screen";
  }

  pid_t xvfb_ = -1, demo_ = -1;
  std::string display_;
};

TEST_F(DisplayTest, XdotoolClicksTicksTypesAndPicksInQtWindows) {
  std::string why;
  if (!start_xvfb(why)) GTEST_SKIP() << "skipped: " << why;
  if (run({"xdotool", "version"}) != 0) GTEST_SKIP() << "skipped: xdotool is not installed";
  ASSERT_NO_FATAL_FAILURE(start_demo({}));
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
  ASSERT_NO_FATAL_FAILURE(focus(window));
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
  int status = ended_demo();
  std::string printed = slurp(root() / "demo.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << printed;
  auto at = [&](const std::string& line) { return printed.find(line + "\n"); };
  std::vector<size_t> order = {at("note 140 0"), at("note 110 0"), at("note 101 768"), at("note 150 1")};
  for (size_t i = 0; i < order.size(); ++i) ASSERT_NE(order[i], std::string::npos) << i << "\n" << printed;
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << printed;
}

// The common dialogs are Qt's own on a real display, with the toolkit's dialog
// kept from the screen: a name typed into Qt's file dialog, a colour into
// Qt's colour dialog, a folder chosen in Qt's folder dialog reach the program
// in Windows form; Escape cancels; the toolkit's own question (the file is
// there) comes between, and Qt's dialog comes back after No.
TEST_F(DisplayTest, TheCommonDialogsAreQtsOwnDialogs) {
  std::string why;
  if (!start_xvfb(why)) GTEST_SKIP() << "skipped: " << why;
  if (run({"xdotool", "version"}) != 0) GTEST_SKIP() << "skipped: xdotool is not installed";
  auto cards = root() / "drives" / "c" / "Cards";
  std::filesystem::create_directories(cards / "Sub");
  std::ofstream(cards / "alpha.crd") << "card";
  ASSERT_NO_FATAL_FAILURE(start_demo({"sheet"}));
  std::string out;
  ASSERT_EQ(uictl({"wait", "Card Printer Properties", "10000"}, &out), 0) << out;
  const std::string sheet = "Card Printer Properties";
  auto result_is = [&](const std::string& want) {
    return wait_for(sheet + "#644", [&](const json& j) { return j["text"] == want; });
  };
  using Keys = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    int button;
    std::string caption;
    Keys keys;        // then `last` until the dialog goes
    std::string last, result;
  } cases[] = {
      // A name in the host folder Qt shows.
      {"open", 640, "Open", {{"type", "alpha.crd"}}, "Return", "open C:\\Cards\\alpha.crd"},
      {"cancelled", 640, "Open", {}, "Escape", "open cancelled 0"},
      // Back from the basic colours to the HTML field.
      {"colour", 642, "Color", {{"key", "shift+Tab", "shift+Tab", "shift+Tab"}, {"type", "#12ab34"}}, "Return",
       "colour #12AB34"},
      {"folder", 643, "Where the cards are kept", {{"type", "Sub"}}, "Return", "folder C:\\Cards\\Sub"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(uictl({"click", sheet + "#" + std::to_string(c.button)}, &out), 0) << out;
    // One window of that name: Qt's dialog, not the toolkit's as well.
    std::string window = the_window_named(c.caption);
    ASSERT_FALSE(window.empty()) << shown_named(c.caption).size() << " windows named " << c.caption;
    ASSERT_NO_FATAL_FAILURE(focus(window));
    for (auto& k : c.keys) ASSERT_EQ(xdotool(k, &out), 0) << out;
    ASSERT_NO_FATAL_FAILURE(press_until_gone(window, c.caption, c.last));
    EXPECT_TRUE(result_is(c.result)) << dump(sheet + "#644")["text"];
  }
  // Saved over a file that is there: the toolkit asks, No, and Qt's dialog comes back.
  ASSERT_EQ(uictl({"click", sheet + "#641"}, &out), 0) << out;
  std::string dialog = the_window_named("Save As");
  ASSERT_FALSE(dialog.empty());
  ASSERT_NO_FATAL_FAILURE(focus(dialog));
  ASSERT_EQ(xdotool({"type", "alpha"}, &out), 0) << out;
  ASSERT_NO_FATAL_FAILURE(press_until_gone(dialog, "Save As", "Return"));
  ASSERT_TRUE(wait_for("top", [](const json& j) { return j.value("message_box", false); }));
  std::string box = the_window_named("Save As", dialog);  // the question has the dialog's title
  ASSERT_FALSE(box.empty());
  ASSERT_EQ(uictl({"answer", "IDNO"}, &out), 0) << out;
  dialog = the_window_named("Save As", box);
  ASSERT_FALSE(dialog.empty()) << "Qt's dialog did not come back";
  ASSERT_NO_FATAL_FAILURE(focus(dialog));
  ASSERT_EQ(xdotool({"type", "gamma"}, &out), 0) << out;
  ASSERT_NO_FATAL_FAILURE(press_until_gone(dialog, "Save As", "Return"));
  EXPECT_TRUE(result_is("save C:\\Cards\\gamma.crd"));
  // The toolkit's record says the user answered, as its own dialog's answer does.
  std::string last;
  std::istringstream log(slurp(root() / "log" / "common-dialogs.jsonl"));
  for (std::string line; std::getline(log, line);) last = line;
  json record = json::parse(last, nullptr, false);
  EXPECT_EQ(record["call"], "GetSaveFileNameW");
  EXPECT_EQ(record["source"], "user");
  EXPECT_EQ(record["answer"], "C:\\Cards\\gamma.crd");
  // OK ends the sheet; the program, which made Qt's dialogs, exits cleanly.
  ASSERT_EQ(uictl({"click", sheet + "#1"}, &out), 0) << out;
  int status = ended_demo();
  std::string printed = slurp(root() / "demo.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  EXPECT_EQ(printed.find("Sanitizer"), std::string::npos) << printed;
}

}  // namespace
