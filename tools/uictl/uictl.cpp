// uictl: drives the windows of a headless program through its automation
// socket (<root>/run/ui/<pid>.sock).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zrt/root.h"

namespace {

// Passes a command line to a running headless program and prints its answer. main takes off --pid,
// find_socket settles which socket to use, and exchange sends the remaining arguments as one line
// of JSON and collects the reply. Commands are not checked here: the program at the other end
// interprets them, so the help text must be kept in step with it. The reply is an object whose
// "ok", "error" and "result" decide the output and the exit status.
const char kHelp[] = R"(usage: uictl [--pid PID] COMMAND [ARGS...]

Drives the windows of a program of the suite that runs headless (ZRT_UI=headless)
through its socket <root>/run/ui/<pid>.sock. Without --pid the one program with a
socket under the root is used.

A WINDOW is "top" (the modal window on top, else the last one shown), a handle
("0x10012") or a top-level window's caption; WINDOW#ID names its control ID.

  list                       the top-level windows (caption, class, template, thread, modal)
  dump [WINDOW]              the window's tree as JSON
  wait CAPTION [MS]          waits for a window to appear (default 5000 ms), dumps it
  gone WINDOW [MS]           waits for a window to go
  click WINDOW               clicks (focus, then the control's notification)
  dblclick WINDOW            double-clicks
  rclick WINDOW              right-clicks (WM_CONTEXTMENU)
  type WINDOW TEXT           types TEXT into a control (limits and ES_NUMBER apply)
  key WINDOW KEY             presses enter, esc, tab, shift+tab, left, right, up, down, f1, space, ...
  select WINDOW INDEX        selects a list or combo box item by index
  select-text WINDOW TEXT    ... or by its text
  dblclick-item WINDOW INDEX double-clicks list box or list view item INDEX (after its select)
  tick WINDOW STATE          clicks a check box until it shows STATE (0, 1, 2)
  slide WINDOW POS           moves a scroll bar or slider to POS
  help WINDOW                asks for help on a control as the "?" button does
  menu [WINDOW] ID           chooses command ID of the popup menu shown (0 cancels) or of the menu bar
  tracked-menu               the popup menu shown, as JSON
  answer [WINDOW] ID         presses button ID (IDOK, IDCANCEL, IDYES, 6, ...) of the box or dialog on top
  screenshot [WINDOW] FILE   writes the window as a PNG file
  tray                       the tray's icons (owner, window, id, callback, tip) as JSON
  tray-click ICON [HOW]      clicks a tray icon (its place in the list or its tip): left (default),
                             double or right; its owner gets the callback messages

Exit status: 0 done, 1 refused or failed, 2 usage or no program.
)";

// With a PID the path is built without looking whether it exists; a wrong PID shows up when
// exchange cannot connect. Without one, the path comes back empty unless exactly one live program
// has a socket, so that a command never goes to a program picked by chance.
std::filesystem::path find_socket(const std::string& pid) {
  auto dir = zrt::root::dir() / "run" / "ui";
  if (!pid.empty()) return dir / (pid + ".sock");
  std::vector<std::filesystem::path> found;
  // With the error code a missing directory gives an empty loop instead of an exception, and ends
  // as "no program".
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".sock") found.push_back(e.path());
  // A socket of a program that has ended is left out.
  std::vector<std::filesystem::path> live;
  // The file name is the PID, so "1234.sock" counts as live while /proc/1234 exists.
  for (auto& p : found)
    if (std::filesystem::exists("/proc/" + p.stem().string())) live.push_back(p);
  return live.size() == 1 ? live[0] : std::filesystem::path();
}

// Makes one connection per command. It blocks until the other side closes, so a command such as
// wait holds it as long as the program takes to answer. The reply is appended to, so the caller
// passes an empty string.
bool exchange(const std::filesystem::path& socket_path, const std::string& line, std::string& reply) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string s = socket_path.string();
  // sun_path is a fixed array and must also hold the terminating null, which the copy below
  // includes.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  // The newline ends the request. It cannot turn up inside it, because the JSON text is written
  // without indentation and a line break in an argument is escaped.
  std::string out = line + "\n";
  for (size_t off = 0; off < out.size();) {
    // write may take just part of the data, so the loop goes on from the offset reached.
    ssize_t n = ::write(fd, out.data() + off, out.size() - off);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    off += size_t(n);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // The reply has no length of its own; its end is the other side closing the connection. An
    // empty reply counts as a failure.
    if (n <= 0) break;
    reply.append(buf, size_t(n));
  }
  ::close(fd);
  return !reply.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string pid;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // --pid is recognised only in first place, so that the same text further on still reaches the
  // program as an argument.
  if (args.size() >= 2 && args[0] == "--pid") {
    pid = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  auto socket_path = find_socket(pid);
  if (socket_path.empty()) {
    std::fprintf(stderr, "uictl: no program with windows under %s (give --pid)\n", zrt::root::dir().c_str());
    return 2;
  }
  std::string reply;
  // The arguments become an array of strings: click top#1 is sent as ["click","top#1"]. Numbers
  // travel as strings too.
  if (!exchange(socket_path, nlohmann::json(args).dump(), reply)) {
    std::fprintf(stderr, "uictl: cannot reach %s\n", socket_path.c_str());
    return 2;
  }
  // Parsing without exceptions turns bad text into a discarded value, which the next test catches
  // together with JSON that is no object.
  nlohmann::json r = nlohmann::json::parse(reply, nullptr, false);
  if (r.is_discarded() || !r.is_object()) {
    std::fprintf(stderr, "uictl: bad reply\n");
    return 1;
  }
  // A reply without "ok" counts as refused.
  if (!r.value("ok", false)) {
    std::fprintf(stderr, "uictl: %s\n", r.value("error", std::string("failed")).c_str());
    return 1;
  }
  const auto& result = r["result"];
  // A plain true or false carries nothing to show, so the command ends silently.
  if (result.is_boolean()) return 0;
  // A string is printed bare, without JSON quotes, which suits scripts; other results are printed
  // as JSON indented by two.
  std::cout << (result.is_string() ? result.get<std::string>() : result.dump(2)) << "\n";
  return 0;
}
