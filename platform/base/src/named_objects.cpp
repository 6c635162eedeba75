// Named events, mutexes and semaphores shared by the processes of one state root.
//
// Each name is a small file under <root>/kobj/global or <root>/kobj/session-<id>,
// mapped into every process that holds the object. The segment keeps the object's
// state behind a process-shared robust mutex and a table of the processes holding
// it (pid and start time). The object exists while a live process holds it: the
// first opener that finds no live holder starts it afresh. Open and close take an
// flock on the file, so that two processes never start the same name at once.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sync_objects.h"
#include "win/errors.h"
#include "zrt/root.h"
#include "zrt/session_id.h"
#include "zrt/text.h"

namespace zrt {

DWORD current_session_id() {
  const char* env = std::getenv("ZRT_SESSION");
  if (!env || !*env) return 1;
  char* end = nullptr;
  unsigned long id = std::strtoul(env, &end, 10);
  return (*end == '\0' && id <= 0xFFFFFFFFul) ? static_cast<DWORD>(id) : 1;
}

}  // namespace zrt

namespace zrt::kernel {
namespace {

constexpr uint32_t kMagic = 0x4A424F4Bu;
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxHolders = 128;
constexpr size_t kMaxFileName = 200;

struct Holder {
  uint32_t pid;
  uint32_t unused;
  uint64_t start;
};

struct Segment {
  uint32_t magic;
  uint32_t version;
  pthread_mutex_t lock;
  SyncState state;
  Holder holders[kMaxHolders];
};

class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::flock(fd_, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// An open file and its mapping.
struct Mapping {
  int fd = -1;
  Segment* seg = nullptr;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (seg) ::munmap(seg, sizeof(Segment));
    if (fd >= 0) ::close(fd);
  }
};

class NamedSync final : public SyncObject {
 public:
  NamedSync(SyncType type, std::string key, std::unique_ptr<Mapping> map)
      : SyncObject(type), key_(std::move(key)), map_(std::move(map)) {}
  ~NamedSync() override {
    FileLock l(map_->fd);
    // One entry is ours: a newer open of the same name in this process may have
    // added another while this one was closing.
    auto me = static_cast<uint32_t>(getpid());
    for (auto& h : map_->seg->holders)
      if (h.pid == me) {
        h = Holder{};
        break;
      }
  }
  SyncState& state() override { return map_->seg->state; }
  bool polled() const override { return true; }
  void lock() override {
    if (pthread_mutex_lock(&map_->seg->lock) == EOWNERDEAD) pthread_mutex_consistent(&map_->seg->lock);
  }
  void unlock() override { pthread_mutex_unlock(&map_->seg->lock); }
  std::string lock_key() const override { return key_; }

 private:
  std::string key_;
  std::unique_ptr<Mapping> map_;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<NamedSync>> objects;  // by file path
};

Registry& registry() {
  static auto* r = new Registry;  // lives as long as the process
  return *r;
}

// The file name of an object name: letters, digits, '_' and '-' stay, every other
// byte of its UTF-8 form becomes %XX (names are case-sensitive, and so are files).
std::string escape(std::u16string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : to_utf8(name)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void init_segment(Segment& seg) {
  std::memset(&seg, 0, sizeof(seg));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&seg.lock, &attr);
  pthread_mutexattr_destroy(&attr);
  seg.version = kVersion;
  seg.magic = kMagic;
}

// Drops holders that are gone; returns how many live ones are left.
size_t prune_holders(Segment& seg) {
  size_t live = 0;
  for (auto& h : seg.holders) {
    if (h.pid == 0) continue;
    auto start = process_start_time(static_cast<pid_t>(h.pid));
    if (start && *start == h.start)
      ++live;
    else
      h = Holder{};
  }
  return live;
}

}  // namespace

NamedOpen open_named(std::u16string_view name, const SyncState& initial, bool create) {
  constexpr std::u16string_view kGlobal = u"Global\\", kLocal = u"Local\\";
  std::string space = "session-" + std::to_string(current_session_id());
  if (name.starts_with(kGlobal)) {
    space = "global";
    name.remove_prefix(kGlobal.size());
  } else if (name.starts_with(kLocal)) {
    name.remove_prefix(kLocal.size());
  }
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return {nullptr, ERROR_BAD_PATHNAME};
  std::string file = escape(name);
  if (file.size() > kMaxFileName) return {nullptr, ERROR_FILENAME_EXCED_RANGE};
  std::string path = (zrt::root::subdir("kobj/" + space) / file).string();

  auto& reg = registry();
  std::lock_guard g(reg.lock);
  if (auto it = reg.objects.find(path); it != reg.objects.end()) {
    if (auto existing = it->second.lock()) {
      if (existing->type() != initial.type) return {nullptr, ERROR_INVALID_HANDLE};
      return {existing, create ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : 0};
    }
    reg.objects.erase(it);
  }

  auto map = std::make_unique<Mapping>();
  map->fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (map->fd < 0) return {nullptr, static_cast<DWORD>(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED)};
  FileLock lock(map->fd);
  struct stat st {};
  if (::fstat(map->fd, &st) != 0) return {nullptr, ERROR_ACCESS_DENIED};
  if (static_cast<size_t>(st.st_size) < sizeof(Segment) && ::ftruncate(map->fd, sizeof(Segment)) != 0)
    return {nullptr, ERROR_DISK_FULL};
  void* mem = ::mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, map->fd, 0);
  if (mem == MAP_FAILED) return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
  map->seg = static_cast<Segment*>(mem);
  Segment& seg = *map->seg;
  if (seg.magic != kMagic || seg.version != kVersion) init_segment(seg);

  bool existed = prune_holders(seg) > 0;
  if (!existed && !create) return {nullptr, ERROR_FILE_NOT_FOUND};
  if (existed && seg.state.type != initial.type) return {nullptr, ERROR_INVALID_HANDLE};
  Holder* slot = nullptr;
  for (auto& h : seg.holders)
    if (h.pid == 0) {
      slot = &h;
      break;
    }
  if (!slot) return {nullptr, ERROR_NOT_ENOUGH_MEMORY};
  if (!existed) seg.state = initial;  // nobody else holds it: no lock needed
  *slot = Holder{static_cast<uint32_t>(getpid()), 0, own_start_time()};

  auto object = std::make_shared<NamedSync>(initial.type, path, std::move(map));
  reg.objects[path] = object;
  return {object, existed && create ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : 0};
}

}  // namespace zrt::kernel
