// The demo program in a process of its own, headless, driven through uictl.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <thread>

#include "demo_dialog.h"
#include "zrt/testing/temp_root.h"

// POSIX leaves this variable undeclared in the standard headers, so the program declares it
// itself; SetUp copies from it to build the environment of the child processes.
extern char** environ;

namespace uitest {
namespace {

using namespace std::chrono_literals;

// Resolved through /proc/self/exe, so uictl and ui_demo are looked for beside the test binary
// whatever the working directory is.
std::filesystem::path bin_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// Each test has its own temporary root, and the programs it starts find that root through env_.
// start_demo leaves one demo running in the background, while run and uictl block until their
// program has ended. A test therefore reads as a plain sequence of commands against a live demo.
class DemoProcessTest : public zrt::testing::TempRootTest {
 protected:
  // The base class goes first because root() is needed for the settings. They stand at the head of
  // env_, and inherited variables that would compete with them are dropped.
  void SetUp() override {
    TempRootTest::SetUp();
    env_ = {"ZRT_ROOT=" + root().string(), "ZRT_UI=headless"};
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      // rfind(prefix, 0) gives 0 only when the string starts with the prefix, so a variable is
      // copied when both calls give something else. The second prefix has no "=", so a name such
      // as ZRT_UI_X is dropped too.
      if (s.rfind("ZRT_ROOT=", 0) && s.rfind("ZRT_UI", 0)) env_.push_back(s);
    }
  }
  void TearDown() override {
    // Zero means no demo was started or wait_for_exit has already reaped it. Otherwise a failed
    // test left it running, and it has to be ended and reaped before the base class tears down.
    if (demo_ > 0) {
      ::kill(demo_, SIGTERM);
      ::waitpid(demo_, nullptr, 0);
    }
    TempRootTest::TearDown();
  }
  // The pointers lead into the strings of env_, so the result is good only while env_ stays
  // unchanged. posix_spawn finds the end of the list by the null pointer.
  std::vector<char*> envp() {
    std::vector<char*> out;
    for (auto& s : env_) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  }
  // Runs a program to its end; its exit status and what it wrote.
  int run(std::vector<std::string> argv, std::string* out = nullptr) {
    auto file = root() / "out.txt";
    // The child gets its output redirected by these actions, so the test's own descriptors stay as
    // they are. Both streams go to one file, truncated on each run; the duplicate must come
    // second, since it copies descriptor 1 as it is by then.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    auto e = envp();
    // posix_spawn takes args[0] as a path without searching PATH, and returns an error number
    // instead of setting errno.
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) {
      std::ifstream in(file);
      std::stringstream ss;
      ss << in.rdbuf();
      *out = ss.str();
    }
    // A program ended by a signal gives -1, like one that could not be started, so it can't be
    // mistaken for an exit status of 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The arguments are taken by value because the program's path is put in front of them. The
  // result is uictl's exit status: the tests here expect 0 for success, 1 for a refused action and
  // 2 when no program is there.
  int uictl(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), (bin_dir() / "uictl").string());
    return run(args, out);
  }
  // Returns once the demo's socket exists, so uictl can be used straight away. It holds ASSERT
  // lines and so must return void; a failure in it ends only this method, not the calling test.
  void start_demo(std::string mode = "") {
    std::string program = (bin_dir() / "ui_demo").string();
    // With an empty mode the second entry is already null and ends the list, so the demo sees no
    // argument and shows its plain dialog.
    char* argv[] = {program.data(), mode.empty() ? nullptr : mode.data(), nullptr};
    auto e = envp();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    auto out = root() / "demo.out";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto err = root() / "demo.err";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pid goes straight into the member, so TearDown can end the demo even when a later check
    // here fails.
    ASSERT_EQ(posix_spawn(&demo_, argv[0], &fa, nullptr, argv, e.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The socket is named after the process: a demo with pid 4321 is awaited at run/ui/4321.sock.
    auto sock = root() / "run" / "ui" / (std::to_string(demo_) + ".sock");
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(sock) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(sock));
    // The mode has to be exactly 0600: a bit for group or others fails the comparison, and so does
    // a missing owner bit.
    EXPECT_EQ(std::filesystem::status(sock).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Since run puts both output streams in one file, uictl may write nothing but JSON here; other
  // text makes parse throw and fails the test.
  nlohmann::json dump(const std::string& target) {
    std::string out;
    EXPECT_EQ(uictl({"dump", target}, &out), 0);
    return nlohmann::json::parse(out);
  }
  // Waits (bounded) for the demo to end; its wait status.
  bool wait_for_exit(int& status) {
    auto end = std::chrono::steady_clock::now() + 20s;
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the demo still runs, its pid once it is reaped and -1 on
    // an error, so the loop ends on either of the last two or at the deadline.
    while ((done = ::waitpid(demo_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    if (done != demo_) return false;
    // The pid is reaped and the system may reuse it, so it is cleared to keep TearDown from
    // signalling it.
    demo_ = 0;
    return true;
  }
  // Waits for the demo to end with status 0; what it printed.
  std::string printed_at_exit() {
    int status = 0;
    EXPECT_TRUE(wait_for_exit(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Output to a file is buffered by stdio, so the text is complete only after the demo has
    // ended.
    std::ifstream in(root() / "demo.out");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  pid_t demo_ = 0;
  std::vector<std::string> env_;
};

// Uses libpng's simplified interface, which converts the image to 8-bit RGB whatever its stored
// format. The row stride of 0 means rows without padding, so pixel (x, y) starts at byte (y * w +
// x) * 3.
bool read_png(const std::filesystem::path& file, std::vector<uint8_t>& rgb, int& w, int& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  return png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) != 0;
}

// One long pass over the plain dialog. The steps build on each other: the tree dumped after the
// typing supplies the rectangles for the pixel checks, and the ticked box shows up again in the
// notes printed at exit.
TEST_F(DemoProcessTest, UictlListsDumpsTypesClicksAndScreenshotsTheDemo) {
  std::string out;
  EXPECT_EQ(uictl({"--help"}, &out), 0);
  EXPECT_NE(out.find("screenshot"), std::string::npos);
  start_demo();
  ASSERT_EQ(uictl({"wait", "Toolkit Demo", "10000"}, &out), 0);
  ASSERT_EQ(uictl({"list"}, &out), 0);
  auto list = nlohmann::json::parse(out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["caption"], "Toolkit Demo");
  EXPECT_EQ(list[0]["class"], "#32770");
  EXPECT_EQ(list[0]["template"], demo::kDialog);
  EXPECT_EQ(list[0]["modal"], true);

  EXPECT_EQ(uictl({"type", "Toolkit Demo#101", "Ada Lovelace, Countess"}), 0);
  EXPECT_EQ(uictl({"type", "Toolkit Demo#102", "4x2"}), 0);
  EXPECT_EQ(uictl({"type", "Toolkit Demo#103", "s3cret"}), 0);
  EXPECT_EQ(uictl({"tick", "Toolkit Demo#110", "1"}), 0);
  EXPECT_EQ(uictl({"select-text", "Toolkit Demo#151", "Oslo"}), 0);
  EXPECT_EQ(uictl({"click", "Toolkit Demo#142"}), 1);  // disabled
  auto tree = dump("Toolkit Demo");
  // Searches the tree captured above, not the live dialog, so changes made after that dump don't
  // show. An unknown id gives a null value, which fails the comparisons below.
  auto find = [&](int id) {
    for (auto& c : tree["children"])
      if (c["id"] == id) return c;
    return nlohmann::json();
  };
  EXPECT_EQ(find(demo::kName)["text"], "Ada Lovelace");  // the limit of 12
  // The field starts with "1" and takes digits only, so typing "4x2" drops the x and appends the
  // rest: "142".
  EXPECT_EQ(find(demo::kCount)["text"], "142");
  EXPECT_EQ(find(demo::kPin)["text"], "******");
  EXPECT_EQ(find(demo::kAgree)["checked"], 1);
  EXPECT_EQ(find(demo::kCity)["text"], "Oslo");
  EXPECT_EQ(find(demo::kStatus)["text"], "Name: Ada Lovelace");
  // The password never reaches a record of the root.
  for (auto& f : std::filesystem::recursive_directory_iterator(root())) {
    // The root also holds the demo's socket, which can't be opened as a file.
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().find("s3cret"), std::string::npos) << f.path();
  }

  auto shot = root() / "demo.png";
  ASSERT_EQ(uictl({"screenshot", "Toolkit Demo", shot.string()}), 0);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(read_png(shot, rgb, w, h));
  EXPECT_EQ(w, tree["rect"][2].get<int>() - tree["rect"][0].get<int>());
  // Not blank, and the owner-drawn swatch is red where its rectangle is.
  std::set<uint32_t> colours;
  // Packs each pixel into one number, so the set counts distinct colours; a blank picture would
  // give one.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  EXPECT_GT(colours.size(), 5u);
  auto r = find(demo::kSwatch)["rect"];
  // The middle of the swatch, moved down 20 rows to get from the dumped rectangle to the picture.
  // The name field below uses the same shift, so the two belong together.
  int x = (r[0].get<int>() + r[2].get<int>()) / 2, y = (r[1].get<int>() + r[3].get<int>()) / 2 + 20;
  const uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  // The edit's text is drawn in it: dark pixels inside the name field.
  auto e = find(demo::kName)["rect"];
  int dark = 0;
  // Only the red channel is compared, which is enough for dark text on a light field. Three
  // columns on either side are left out of the count.
  for (int yy = e[1].get<int>() + 20; yy < e[3].get<int>() + 20; ++yy)
    for (int xx = e[0].get<int>() + 3; xx < e[2].get<int>() - 3; ++xx)
      if (rgb[(size_t(yy) * w + xx) * 3] < 80) ++dark;
  EXPECT_GT(dark, 20);

  // A message box over the dialog, answered through uictl.
  ASSERT_EQ(uictl({"click", "Toolkit Demo#140"}), 0);
  ASSERT_EQ(uictl({"list"}, &out), 0);
  list = nlohmann::json::parse(out);
  // The click has returned although the box is still open. The list gives the dialog first and the
  // box over it second; the owner is disabled meanwhile.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["modal"], true);
  EXPECT_EQ(list[0]["enabled"], false);
  ASSERT_EQ(uictl({"answer", "IDYES"}), 0);
  EXPECT_EQ(dump("Toolkit Demo#200")["text"], "Answer 6");

  // Enter ends the dialog with its default button.
  ASSERT_EQ(uictl({"key", "Toolkit Demo", "enter"}, &out), 0) << out;
  int status = 0;
  ASSERT_TRUE(wait_for_exit(status));
  std::ifstream err_in(root() / "demo.err");
  std::stringstream err;
  err << err_in.rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err.str();
  std::ifstream in(root() / "demo.out");
  std::stringstream ss;
  ss << in.rdbuf();
  // IDOK is 1, which the demo prints as its result and turns into exit status 0.
  EXPECT_NE(ss.str().find("result 1\n"), std::string::npos);
  EXPECT_NE(ss.str().find("note 110 0\n"), std::string::npos);  // BN_CLICKED of the box
  EXPECT_EQ(uictl({"list"}), 2);  // no program any more
}

TEST_F(DemoProcessTest, UictlDrivesTheWizardToFinish) {
  start_demo("wizard");
  std::string out;
  ASSERT_EQ(uictl({"wait", "Card Setup", "10000"}, &out), 0);
  EXPECT_EQ(dump("Card Setup")["sheet"]["current"], 0);
  std::set<uint32_t> colours;
  // Pages count from 0, so two clicks on Next lead from page 0 to page 2, the last of three, where
  // Finish is pressed.
  for (int page = 1; page <= 2; ++page) {
    ASSERT_EQ(uictl({"click", "Card Setup#12324"}, &out), 0) << out;  // Next
    EXPECT_EQ(dump("Card Setup")["sheet"]["current"], page);
    auto shot = root() / ("wizard" + std::to_string(page) + ".png");
    ASSERT_EQ(uictl({"screenshot", "Card Setup", shot.string()}), 0);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(read_png(shot, rgb, w, h));
    // Emptied for each page, so a blank second page can't pass on the colours of the first.
    colours.clear();
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    EXPECT_GT(colours.size(), 3u) << page;
  }
  ASSERT_EQ(uictl({"click", "Card Setup#12325"}, &out), 0) << out;  // Finish
  std::string printed = printed_at_exit();
  EXPECT_NE(printed.find("wizard 1\n"), std::string::npos) << printed;
}

// The plain sheet: its tray icon clicked, each common dialog shown over it and
// driven through uictl (one answered from the root's file instead), then OK.
TEST_F(DemoProcessTest, UictlDrivesTheSheetItsTrayIconAndTheCommonDialogs) {
  // This directory of the root is what the dialogs show as C:\Cards. The text file is there to be
  // left out by the Open dialog's filter.
  auto cards = root() / "drives" / "c" / "Cards";
  std::filesystem::create_directories(cards / "Old");
  std::ofstream(cards / "front.crd") << "card";
  std::ofstream(cards / "notes.txt") << "not a card";
  start_demo("sheet");
  const std::string sheet = "Card Printer Properties";
  std::string out;
  ASSERT_EQ(uictl({"wait", sheet, "10000"}, &out), 0);
  auto text = [&](int id) { return dump(sheet + "#" + std::to_string(id))["text"].get<std::string>(); };

  ASSERT_EQ(uictl({"tray"}, &out), 0);
  auto tray = nlohmann::json::parse(out);
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0]["tip"], "Card Printer");
  EXPECT_EQ(tray[0]["window"], sheet);
  EXPECT_EQ(tray[0]["id"], 7);
  EXPECT_EQ(uictl({"tray-click", "0", "double"}), 0);
  EXPECT_EQ(uictl({"tray-click", "Card Printer", "right"}), 0);
  EXPECT_EQ(uictl({"tray-click", "Card Printer"}), 0);
  // These are the Windows mouse messages in order: a double click gives 513 514 515 514 (down, up,
  // double click, up), the right click 516 517 and the plain left click 513 514.
  EXPECT_EQ(text(650), "tray 513 514 515 514 516 517 513 514");
  EXPECT_EQ(uictl({"tray-click", "1"}), 1);
  EXPECT_EQ(uictl({"tray-click", "0", "middle"}), 1);

  // One common dialog: the sheet's button that opens it, its caption, what to do in it and the
  // text the sheet shows afterwards. A step without actions is cancelled, the others are confirmed
  // with OK.
  struct Step {
    int button;
    std::string dialog;
    std::vector<std::vector<std::string>> actions;  // uictl commands in the dialog
    std::string shown;
  };
  const Step steps[] = {
      {640, "Open", {{"select-text", "Open#1120", "front.crd"}}, "open C:\\Cards\\front.crd"},
      {641, "Save As", {{"type", "Save As#1152", "back"}}, "save C:\\Cards\\back.crd"},
      {642, "Color", {{"select-text", "Color#720", "Teal"}}, "colour #008080"},
      {643, "Browse For Folder", {{"select-text", "Browse For Folder#1120", "[Old]"}}, "folder C:\\Cards\\Old"},
      {640, "Open", {}, "open cancelled 0"},
  };
  for (auto& step : steps) {
    ASSERT_EQ(uictl({"click", sheet + "#" + std::to_string(step.button)}, &out), 0) << out;
    ASSERT_EQ(uictl({"wait", step.dialog, "10000"}, &out), 0) << step.dialog;
    ASSERT_EQ(uictl({"list"}, &out), 0);
    auto list = nlohmann::json::parse(out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["modal"], true);
    EXPECT_EQ(list[0]["enabled"], false) << "the sheet owns the dialog";
    if (step.dialog == "Open" && !step.actions.empty()) {
      std::vector<std::string> entries;  // the folders, then the files of the filter
      auto list_dump = dump("Open#1120");
      for (auto& i : list_dump["items"]) entries.push_back(i["text"]);
      EXPECT_EQ(entries, (std::vector<std::string>{"[..]", "[Old]", "front.crd"}));
    }
    for (auto& a : step.actions) EXPECT_EQ(uictl(a, &out), 0) << a[0] << " " << a[1];
    ASSERT_EQ(uictl({"answer", step.actions.empty() ? "IDCANCEL" : "IDOK"}, &out), 0) << out;
    EXPECT_EQ(text(644), step.shown);
  }
  // From the root's answer file: no dialog; a name that is not there is refused.
  std::filesystem::create_directories(root() / "etc");
  // Written while the demo is running, so it only works if the file is looked up when the dialog
  // is asked for, not at program start.
  std::ofstream(root() / "etc" / "file-dialog-answers") << "C:\\Cards\\missing.crd\n";
  ASSERT_EQ(uictl({"click", sheet + "#640"}), 0);
  // The cancelled step before left the same text, so this line alone can't tell a refusal from a
  // click without effect; the "file-refused" entry in the log below does.
  EXPECT_EQ(text(644), "open cancelled 0");
  std::ofstream(root() / "etc" / "colour-dialog-answers") << "#102030\n";
  ASSERT_EQ(uictl({"click", sheet + "#642"}), 0);
  EXPECT_EQ(text(644), "colour #102030");
  std::vector<std::string> sources;
  std::ifstream log(root() / "log" / "common-dialogs.jsonl");
  for (std::string line; std::getline(log, line);) {
    auto j = nlohmann::json::parse(line);
    sources.push_back(j["call"].get<std::string>() + " " + j["source"].get<std::string>());
  }
  // Five entries come from the steps, in their order, and two from the answer files. A step added
  // above needs its entry here.
  EXPECT_EQ(sources, (std::vector<std::string>{"GetOpenFileNameW user", "GetSaveFileNameW user", "ChooseColorW user",
                                               "SHBrowseForFolderW user", "GetOpenFileNameW user",
                                               "GetOpenFileNameW file-refused", "ChooseColorW file"}));

  // The options page marks the sheet changed; OK applies it and the sheet ends with 1.
  ASSERT_EQ(uictl({"select", sheet + "#12320", "1"}), 0);
  ASSERT_EQ(uictl({"tick", sheet + "#651", "1"}), 0);
  EXPECT_EQ(dump(sheet)["sheet"]["changed"], true);
  ASSERT_EQ(uictl({"click", sheet + "#1"}), 0);
  // The whole output is compared, so the change must be applied exactly once and before the sheet
  // reports its result.
  EXPECT_EQ(printed_at_exit(), "applied keep=1\nsheet 1\n");
}

}  // namespace
}  // namespace uitest
