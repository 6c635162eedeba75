// The per-root platform settings file.
#include "zrt/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "zrt/root.h"

namespace zrt::config {
namespace {

// Carriage returns go too, so a file with CRLF line ends parses like any other. The result still
// points into the caller's text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The key of a "key = value" line; nullopt for comments, blank and other lines.
std::optional<std::pair<std::string_view, std::string_view>> parse_line(std::string_view line) {
  auto body = trim(line);
  if (body.empty() || body.front() == '#') return std::nullopt;
  // The split is at the first '=', so a value may hold more of them: "a = b=c" gives the key "a"
  // and the value "b=c".
  auto eq = body.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto key = trim(body.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::pair{key, trim(body.substr(eq + 1))};
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What identifies the file's content without reading it.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  // No real file has size -1, so the stamp of a missing file differs from that of an empty one.
  off_t size = -1;
  timespec mtime{};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Stamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

class Cache {
 public:
  std::optional<std::string> get(std::string_view key) {
    std::lock_guard g(lock_);
    refresh();
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  bool set(std::string_view key, std::optional<std::string_view> value) {
    std::lock_guard g(lock_);
    auto path = file();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // One writer at a time across processes, so that no update is lost.
    int lock_fd = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd < 0) return false;
    ::flock(lock_fd, LOCK_EX);
    // Closing the descriptor drops the flock, so the rewrite must be over before that.
    bool ok = rewrite(path, key, value);
    ::close(lock_fd);
    generation_ = UINT64_MAX;  // read back on the next get
    return ok;
  }

 private:
  void refresh() {
    // Generation and stamp are taken before the file is read. A change that comes in during the
    // read then leaves the older ones stored, and the next get reads again.
    auto gen = root::generation();
    auto path = file();
    auto stamp = stamp_of(path);
    if (gen == generation_ && stamp == stamp_) return;
    values_.clear();
    // A repeated key keeps its last value, since each later line overwrites the entry.
    for (const auto& line : read_lines(path))
      if (auto kv = parse_line(line)) values_[std::string(kv->first)] = std::string(kv->second);
    generation_ = gen;
    stamp_ = stamp;
  }

  // Copies the file line by line, so comments, blank lines and order survive. Where the key is
  // repeated, the first line takes the new value and the others go: setting a to 3 in "a = 1", "b
  // = 2", "a = 2" leaves "a = 3", "b = 2". Without a value the key's lines are all dropped.
  static bool rewrite(const std::filesystem::path& path, std::string_view key,
                      std::optional<std::string_view> value) {
    std::ostringstream out;
    bool done = false;
    for (const auto& line : read_lines(path)) {
      auto kv = parse_line(line);
      if (kv && kv->first == key) {
        if (value && !done) out << key << " = " << *value << '\n';
        done = true;
        continue;
      }
      out << line << '\n';
    }
    if (value && !done) out << key << " = " << *value << '\n';

    // The new text goes to a file beside the old one and is renamed over it, so a reader finds the
    // old or the new content and not a half-written one.
    auto tmp = path;
    tmp += ".tmp." + std::to_string(::getpid());
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << out.str();
      f.flush();
      if (!f) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
      }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
  }

  std::mutex lock_;
  uint64_t generation_ = UINT64_MAX;
  Stamp stamp_;
  std::map<std::string, std::string> values_;
};

Cache& cache() {
  // Never destroyed, so settings can still be read by code that runs during exit.
  static Cache& c = *std::make_unique<Cache>().release();
  return c;
}

// A key must survive being written and parsed again: outer blanks would be trimmed, a leading '#'
// would make a comment, and '=' or a line break would split it.
bool storable_key(std::string_view key) {
  return !key.empty() && trim(key) == key && key.front() != '#' &&
         key.find_first_of("=\n\r") == std::string_view::npos;
}

}  // namespace

std::filesystem::path file() { return root::dir() / "etc" / "platform.conf"; }

std::optional<std::string> get(std::string_view key) { return cache().get(key); }

// Takes decimal or 0x-prefixed hexadecimal with an optional minus: "-0x10" loses its sign, then
// its prefix, parses as 16 and gives -16. An absent, empty, overflowing or partly numeric value
// such as "12k" gives the fallback.
int64_t get_int(std::string_view key, int64_t fallback) {
  auto v = get(key);
  if (!v || v->empty()) return fallback;
  std::string_view s = *v;
  bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2), base = 16;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (ec != std::errc() || end != s.data() + s.size()) return fallback;
  return negative ? -n : n;
}

bool get_bool(std::string_view key, bool fallback) {
  auto v = get(key);
  if (!v) return fallback;
  if (*v == "1" || *v == "true" || *v == "yes" || *v == "on") return true;
  if (*v == "0" || *v == "false" || *v == "no" || *v == "off") return false;
  return fallback;
}

bool set(std::string_view key, std::optional<std::string_view> value) {
  if (!storable_key(key)) return false;
  if (value && (value->find_first_of("\n\r") != std::string_view::npos || trim(*value) != *value)) return false;
  return cache().set(key, value);
}

}  // namespace zrt::config
