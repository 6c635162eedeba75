// The automation socket: run/ui/<pid>.sock under the root, for the owner only.
// A connection sends one command as a JSON array of strings on one line and
// gets one line back: {"ok":true,"result":...} or {"ok":false,"error":"..."}.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <thread>

#include "controls.h"
#include "menus_internal.h"
#include "win/ids.h"
#include "win/module.h"
#include "zrt/root.h"
#include "zrt/shell.h"
#include "zrt/text.h"
#include "zrt/ui_automation.h"

namespace zrt::ui::automation {
namespace {

// The size is tested before each read, so a line may pass this limit by up to one buffer. Reaching
// it only ends the reading; what has arrived is still handled as a command.
constexpr size_t kMaxCommand = 1 << 20;

// Guards listen_fd, server_thread and socket_path. serve() must never take it, because
// stop_server() holds it while joining that thread; this is why serve() gets its descriptor as an
// argument.
std::mutex server_lock;
int listen_fd = -1;
// Connections being answered: the process waits for them at exit, so the
// command that ended the program still gets its reply.
std::mutex active_lock;
std::condition_variable active_done;
// Guarded by active_lock. serve() counts a connection up and serve_connection() counts it down as
// its last step.
int active = 0;
std::thread server_thread;
std::string socket_path;

// Not derived from std::exception, so handle_command() can tell a refused command from a parsing
// error and send this text without the "bad command: " prefix.
struct Failure {
  std::string what;
};

[[noreturn]] void fail(std::string what) { throw Failure{std::move(what)}; }

// Base 0 takes hex, octal or decimal: "0x10012" and "65554" give the same handle. The whole string
// must be a number, otherwise the result is null and target() goes on to compare captions.
HWND parse_handle(const std::string& s) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (end == s.c_str() || *end) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

// "top", a handle ("0x10012") or a top-level window's caption, with "#id" for a control of it.
HWND target(const std::string& spec) {
  std::string window = spec, id;
  // The last '#' splits the spec, so "Setup #2#1001" means control 1001 of the window "Setup #2".
  if (auto hash = spec.rfind('#'); hash != std::string::npos) window = spec.substr(0, hash), id = spec.substr(hash + 1);
  HWND w = nullptr;
  // A number that is no live window is still tried as a caption. When several windows share a
  // caption, the last one in the list wins, since the loop does not stop at a match.
  if (window == "top") w = top_window();
  else if (HWND h = parse_handle(window); h && IsWindow(h)) w = h;
  else
    for (auto& t : top_windows())
      if (zrt::to_utf8(t.caption) == window) w = t.hwnd;
  if (!w) fail("no window " + window);
  if (id.empty()) return w;
  HWND c = control(w, std::atoi(id.c_str()));
  if (!c) fail("no control " + id + " in " + window);
  return c;
}

int key_of(std::string name) {
  static const std::pair<const char*, int> keys[] = {
      {"enter", VK_RETURN}, {"return", VK_RETURN}, {"esc", VK_ESCAPE}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},
      {"left", VK_LEFT},    {"right", VK_RIGHT},   {"up", VK_UP},      {"down", VK_DOWN},      {"f1", VK_F1},
      {"f4", VK_F4},        {"space", VK_SPACE},   {"home", VK_HOME},  {"end", VK_END},        {"delete", VK_DELETE},
      {"backspace", VK_BACK}, {"apps", VK_APPS}};
  int flags = 0;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "Shift+Tab" becomes "shift+tab", then "tab" with kShift set, and returns VK_TAB | kShift. No
  // other modifier is recognised, so "ctrl+a" ends as an unknown key.
  if (name.rfind("shift+", 0) == 0) flags = kShift, name = name.substr(6);
  for (auto& [n, vk] : keys)
    if (name == n) return vk | flags;
  fail("unknown key " + name);
}

int answer_id(const std::string& s) {
  static const char* names[] = {"IDOK", "IDCANCEL", "IDABORT", "IDRETRY", "IDIGNORE", "IDYES",
                                "IDNO", "IDCLOSE",  "IDHELP",  "IDTRYAGAIN", "IDCONTINUE"};
  // The names stand in the order of their Windows values, which start at 1: "IDYES" is at index 5
  // and gives 6. Reordering the table would change the answers.
  for (int i = 0; i < 11; ++i)
    if (s == names[i]) return i + 1;
  return std::atoi(s.c_str());
}

std::string top_json(const TopWindow& t) {
  Json j;
  char buf[32];
  // Written in the form parse_handle() reads, so a client can send the value back as a window
  // spec.
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t.hwnd)));
  j.text("hwnd", buf);
  j.text("caption", t.caption);
  j.text("class", t.class_name);
  j.number("template", t.template_id);
  j.number("thread", t.thread);
  j.flag("modal", t.modal);
  j.flag("visible", t.visible);
  j.flag("enabled", t.enabled);
  return j.str();
}

// A tray icon by its place in the list ("0") or its tip; the click is left, double or right.
bool click_tray_icon_by_spec(const std::string& spec, const std::string& how) {
  auto icons = zrt::shell::tray_icons();
  const zrt::shell::TrayIcon* icon = nullptr;
  char* end = nullptr;
  size_t index = std::strtoul(spec.c_str(), &end, 10);
  // A spec made only of digits is always an index, and one past the end fails without trying the
  // tips. The empty check is needed because strtoul also stops at the terminator of an empty
  // string.
  if (!spec.empty() && !*end) icon = index < icons.size() ? &icons[index] : nullptr;
  else
    for (auto& i : icons)
      if (zrt::to_utf8(i.tip) == spec) icon = &i;
  if (!icon) fail("no tray icon " + spec);
  if (how != "left" && how != "double" && how != "right") fail("a tray click is left, double or right");
  TrayClick kind = how == "double" ? TrayClick::double_left : how == "right" ? TrayClick::right : TrayClick::left;
  return click_tray(icon->owner, icon->id, kind);
}

// Returns JSON text, not plain text, because handle_command() pastes it into the reply as it
// stands. Every failure leaves by fail(), so a normal return means success.
std::string run(const std::vector<std::string>& a) {
  if (a.empty()) fail("no command");
  const std::string& cmd = a[0];
  auto arg = [&](size_t i) -> const std::string& {
    if (i >= a.size()) fail(cmd + ": missing argument");
    return a[i];
  };
  refusal();
  // Turns the bool of an action into a reply. On false it asks refusal() for the reason and uses
  // the general wording when that is empty.
  auto done = [&](bool ok) -> std::string {
    if (!ok) {
      std::string why = refusal();
      fail(cmd + " was refused: " + (why.empty() ? "no such item, or the window is hidden, disabled or gone" : why));
    }
    return "true";
  };
  if (cmd == "list") {
    std::vector<std::string> out;
    for (auto& t : top_windows()) out.push_back(top_json(t));
    return json_array(out);
  }
  if (cmd == "dump") return dump(target(a.size() > 1 ? a[1] : "top"));
  if (cmd == "wait") {
    HWND h = wait_for_window(zrt::to_utf16(arg(1)), a.size() > 2 ? std::atoi(a[2].c_str()) : 5000);
    if (!h) fail("no window " + a[1] + " came");
    return dump(h);
  }
  if (cmd == "gone") return done(wait_gone(target(arg(1)), a.size() > 2 ? std::atoi(a[2].c_str()) : 5000));
  if (cmd == "click") return done(click(target(arg(1))));
  if (cmd == "dblclick") return done(double_click(target(arg(1))));
  if (cmd == "rclick") return done(right_click(target(arg(1))));
  if (cmd == "type") return done(type(target(arg(1)), zrt::to_utf16(arg(2))));
  if (cmd == "key") return done(press_key(target(arg(1)), key_of(arg(2))));
  if (cmd == "select") return done(select(target(arg(1)), std::atoi(arg(2).c_str())));
  if (cmd == "dblclick-item") return done(double_click_item(target(arg(1)), std::atoi(arg(2).c_str())));
  if (cmd == "select-text") return done(select_text(target(arg(1)), zrt::to_utf16(arg(2))));
  if (cmd == "tick") return done(tick(target(arg(1)), std::atoi(arg(2).c_str())));
  if (cmd == "slide") return done(move_slider(target(arg(1)), std::atoi(arg(2).c_str())));
  if (cmd == "help") return done(help(target(arg(1))));
  if (cmd == "menu") {
    // The window is optional and comes before the id: ["menu","40001"] addresses the top window,
    // ["menu","0x10012","40001"] a given one.
    std::string spec = a.size() > 2 ? a[1] : "top";
    unsigned id = static_cast<unsigned>(std::atoi(a.size() > 2 ? a[2].c_str() : arg(1).c_str()));
    // While a popup menu is tracked, the window spec is not looked up at all and choose_menu()
    // gets null.
    HWND h = tracked_menu().empty() ? target(spec) : nullptr;
    return done(choose_menu(h, id));
  }
  if (cmd == "tracked-menu") {
    std::string m = tracked_menu();
    // The JSON literal null, so the client can tell "no menu is open" from an error.
    return m.empty() ? "null" : m;
  }
  if (cmd == "answer") {
    std::string spec = a.size() > 2 ? a[1] : "top";
    return done(answer(target(spec), answer_id(a.size() > 2 ? a[2] : arg(1))));
  }
  if (cmd == "tray") return tray_json();
  if (cmd == "tray-click") return done(click_tray_icon_by_spec(arg(1), a.size() > 2 ? a[2] : "left"));
  if (cmd == "screenshot") {
    // As with "menu", the window comes first when it is given, and the path is the last argument.
    HWND h = target(a.size() > 2 ? a[1] : "top");
    const std::string& path = a.size() > 2 ? a[2] : arg(1);
    return done(screenshot(h, path));
  }
  fail("unknown command " + cmd);
}

void serve_connection(int fd) {
  std::string line;
  char buf[4096];
  // End of input or a read error also ends the loop, so a client that closes its sending side
  // without a newline still has its text handled.
  while (line.find('\n') == std::string::npos && line.size() < kMaxCommand) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, size_t(n));
  }
  std::string reply = handle_command(line.substr(0, line.find('\n'))) + "\n";
  // A write may take only part of a long reply, so the rest is sent from where it stopped.
  for (size_t off = 0; off < reply.size();) {
    ssize_t n = ::write(fd, reply.data() + off, reply.size() - off);
    if (n <= 0) break;
    off += size_t(n);
  }
  ::close(fd);
  // Counted down only after the reply is written; earlier, finish_connections() could let the
  // process end with the reply unsent.
  std::lock_guard g(active_lock);
  --active;
  active_done.notify_all();
}

void finish_connections() {
  // Stopping first means no new connection can be counted during the wait. The wait ends at once
  // when none is active, and a command that hangs delays the exit by five seconds at most.
  stop_server();
  std::unique_lock l(active_lock);
  active_done.wait_for(l, std::chrono::seconds(5), [] { return active == 0; });
}

void serve(int fd) {
  for (;;) {
    // Close-on-exec keeps the connection out of programs this process starts, which would
    // otherwise hold it open after the reply.
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      return;  // the socket was shut down
    }
    // The owner's only: a peer of another user is turned away.
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer whose credentials cannot be read is refused like one of another user.
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(c);
      continue;
    }
    {
      std::lock_guard g(active_lock);
      // Counted before the thread starts. If the thread did it itself, finish_connections() could
      // see zero while a connection was already accepted.
      ++active;
    }
    std::thread(serve_connection, c).detach();
  }
}

}  // namespace

std::string handle_command(const std::string& line) {
  nlohmann::json reply;
  try {
    auto parsed = nlohmann::json::parse(line);
    if (!parsed.is_array()) fail("a command is a JSON array of strings");
    std::vector<std::string> args;
    for (auto& v : parsed) {
      if (!v.is_string()) fail("a command is a JSON array of strings");
      args.push_back(v.get<std::string>());
    }
    std::string result = run(args);
    // The result is already JSON, so it is joined as text: "true" from run() gives
    // {"ok":true,"result":true}. Errors are plain text and go through dump(), which escapes them.
    return "{\"ok\":true,\"result\":" + result + "}";
  } catch (const Failure& f) {
    reply["ok"] = false;
    reply["error"] = f.what;
  } catch (const std::exception& e) {
    reply["ok"] = false;
    reply["error"] = std::string("bad command: ") + e.what();
  }
  return reply.dump();
}

bool start_server() {
  std::lock_guard g(server_lock);
  if (listen_fd >= 0) return true;
  auto dir = zrt::root::subdir("run/ui");
  ::chmod(dir.c_str(), 0700);
  socket_path = (dir / (std::to_string(::getpid()) + ".sock")).string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path exactly as long as sun_path is refused.
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(socket_path.c_str());
  // The umask belongs to the whole process, so it is narrowed only around bind(), which creates
  // the socket file. Nobody can connect before listen(), which comes after the final mode is set.
  mode_t old = ::umask(0077);
  int r = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (r != 0 || ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  // Set only once every step has succeeded, so after a failure it is still -1 and a later call can
  // try again.
  listen_fd = fd;
  server_thread = std::thread(serve, fd);
  // Runs before the window records go (they were made first).
  static std::once_flag at_exit;
  // Registered once even if the server is stopped and started again. Exit handlers run in reverse
  // order of registration, which is why state() is called before atexit().
  std::call_once(at_exit, [] {
    state();
    std::atexit(finish_connections);
  });
  return true;
}

void stop_server() {
  std::lock_guard g(server_lock);
  if (listen_fd < 0) return;
  ::shutdown(listen_fd, SHUT_RDWR);
  // The shutdown makes accept4() fail, so serve() returns and the join can finish. The descriptor
  // is closed only afterwards, so its number cannot be reused while serve() still accepts on it.
  if (server_thread.joinable()) server_thread.join();
  ::close(listen_fd);
  listen_fd = -1;
  ::unlink(socket_path.c_str());
}

}  // namespace zrt::ui::automation

namespace zrt::ui {

std::string front_end_mode() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
  };
  std::string ui = set("ZRT_UI");
  // Any non-empty ZRT_UI is returned unchecked and overrides the display variables.
  if (!ui.empty()) return ui;
  return !set("DISPLAY").empty() || !set("WAYLAND_DISPLAY").empty() ? "qt" : "headless";
}

// With the first top-level window shown: the front end the environment chooses
// (headless when its module is not there), and the automation socket.
void start_front_end() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string mode = front_end_mode();
    if (mode == "qt" || mode == "qt-offscreen") {
      using Start = BOOL (*)(const char*);
      HMODULE module = LoadLibraryW(u"zrtuiqt.dll");
      auto start = module ? reinterpret_cast<Start>(GetProcAddress(module, "ZrtUiStartFrontEnd")) : nullptr;
      // A user on a display answers message boxes and popup menus; offscreen
      // nobody does, so they keep answering from the scripts at once.
      if (start && start(mode.c_str()) && mode == "qt") automation::set_wait_for_user(true);
    }
    // Only the exact value "0" turns the socket off; unset, empty or anything else starts it. The
    // program carries on if starting it fails.
    const char* sock = std::getenv("ZRT_UI_SOCKET");
    if (!sock || std::string(sock) != "0") automation::start_server();
  });
}

}  // namespace zrt::ui
