// Service state under the root, shared by the caller's side and the service side.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "scm_internal.h"
#include "win/registry.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace zrt::scm {

// Turns a service name into a file name, or an empty string if it cannot be one. Lowercasing makes
// spellings that differ in case share one state, and bytes outside the plain set are escaped: "My
// Svc" becomes "my%20svc". The percent sign is escaped too, so an escape cannot be confused with
// literal text.
std::string file_key(std::u16string_view name) {
  if (name.empty() || name.size() > 256) return {};
  std::u16string lower;
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == 0) return {};
    lower.push_back(to_lower(c));
  }
  std::string key;
  for (unsigned char b : to_utf8(lower)) {
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' || b == '-') {
      key.push_back(static_cast<char>(b));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      key += hex;
    }
  }
  // The file names (key plus ".status") must stay within a host name's 255 bytes.
  if (key.size() > 240 || key == "." || key == "..") return {};
  return key;
}

std::filesystem::path dir() { return root::subdir("scm"); }

std::filesystem::path status_path(std::string_view key) { return dir() / (std::string(key) + ".status"); }

std::optional<StatusRecord> read_status(std::string_view key) {
  std::ifstream in(status_path(key), std::ios::binary);
  if (!in) return std::nullopt;
  StatusRecord r{};
  in.read(reinterpret_cast<char*>(&r), sizeof r);
  // The file must hold exactly one record. A short one fails the count and a longer one fails the
  // peek.
  if (in.gcount() != static_cast<std::streamsize>(sizeof r) || in.peek() != std::char_traits<char>::eof())
    return std::nullopt;
  if (r.magic != kStatusMagic || r.size != sizeof r) return std::nullopt;
  return r;
}

// Writes a temporary file and renames it over the old one, so readers, which take no lock, see
// either the former record or the new one and no mixture. The pid in the temporary name keeps
// processes apart.
bool write_status(std::string_view key, const StatusRecord& record) {
  auto path = status_path(key);
  auto tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

std::optional<uint64_t> process_start(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;  // ended, not yet reaped
  std::string skip;
  // The state just read is field 3 of the line. Skipping 18 more passes fields 4 to 21 and leaves
  // field 22, the start time.
  for (int i = 0; i < 18; ++i) fields >> skip;
  uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

bool process_alive(uint32_t pid, uint64_t start) {
  // A larger value would turn negative when cast to pid_t.
  if (pid == 0 || pid > 0x7FFFFFFFu) return false;
  auto now = process_start(static_cast<pid_t>(pid));
  return now && *now == start;
}

// On failure or timeout fd_ is left unset, so callers must check held() before they rely on the
// lock.
StatusLock::StatusLock(std::string_view key) {
  auto path = dir() / (std::string(key) + ".lock");
  // A separate file is locked because write_status replaces the status file, and a lock on the
  // replaced one would no longer exclude anybody. O_CLOEXEC matters as StartServiceW creates a
  // process while holding the lock; an inherited descriptor would keep it held.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Holders only write a small file, so a lock held for seconds means a stuck peer.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fd_ = fd;
}

StatusLock::~StatusLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// A socket address holds only a short path, which a deep root could exceed. Going through the open
// directory's descriptor keeps it short, so the object must live until the connect is done.
SocketPath::SocketPath(uint32_t pid) {
  auto folder = dir();
  std::string name = std::to_string(pid) + ".sock";
  real_ = folder / name;
  dir_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ >= 0) short_ = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + name;
}

SocketPath::~SocketPath() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

namespace {

// Repeats until the whole size is moved, since a stream may transfer less per call. A closed peer
// or a timeout gives false, and MSG_NOSIGNAL turns a broken connection into an error instead of a
// fatal SIGPIPE.
bool io_all(int fd, void* data, size_t size, bool write) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = write ? ::send(fd, p, size, MSG_NOSIGNAL) : ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Sends one request per connection. False covers every failure from a missing socket to a bad
// reply, and reply may then be partly filled.
bool send_control(uint32_t pid, uint32_t control, ControlReply& reply) {
  SocketPath path(pid);
  if (!path.ok()) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.short_path().size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.short_path().c_str(), path.short_path().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval tv{kControlTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The timeouts are set first because the send timeout also bounds a connect that waits on a full
  // queue.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ControlRequest request{kRequestMagic, control};
  ok = ok && io_all(fd, &request, sizeof request, true);
  ok = ok && io_all(fd, &reply, sizeof reply, false) && reply.magic == kReplyMagic;
  ::close(fd);
  return ok;
}

// DeleteService and observe_service call this with the status lock held, after seeing the service
// stopped. The lock file stays, as the caller may still hold it.
void remove_service(std::u16string_view name) {
  std::u16string path = std::u16string(kServicesKey) + u"\\" + std::u16string(name);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  std::error_code ec;
  std::filesystem::remove(status_path(file_key(name)), ec);
}

}  // namespace zrt::scm
