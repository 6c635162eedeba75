// File handles: CreateFileW over open(2), the share-mode table, and the I/O
// functions that dispatch through zrt::Stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_common.h"
#include "zrt/paths.h"
#include "zrt/stream.h"
#include "zrt/text.h"

// Signalled on completion of an overlapped call when the events of the
// platform are present in the process.
extern "C" BOOL SetEvent(HANDLE event) __attribute__((weak));

namespace zrt::files {
namespace {

constexpr uint64_t kEpochDifference = 11644473600ull;  // seconds from 1601 to 1970

bool invalid_name_char(char16_t c) {
  return c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':';
}

}  // namespace

// The checks run from the plainest fault to the mapping itself, and each sets its own last error,
// so callers only pass the failure on.
std::optional<std::filesystem::path> host_path_of(const WCHAR* name, zrt::paths::Use use) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::u16string_view n(name);
  if (n.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::u16string_view checked = n.starts_with(u"\\\\?\\") ? n.substr(4) : n;
  size_t from = checked.size() >= 2 && checked[1] == u':' ? 2 : 0;
  if (std::any_of(checked.begin() + from, checked.end(), invalid_name_char)) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  auto host = zrt::paths::to_host(n, use);
  if (host.empty()) {
    SetLastError(ERROR_BAD_NETPATH);
    return std::nullopt;
  }
  return host;
}

// Callers that work on an open descriptor pass an empty path. Its parent is no folder, so ENOENT
// would then come out as ERROR_PATH_NOT_FOUND.
DWORD error_of(int err, const std::filesystem::path& path) {
  switch (err) {
    case ENOENT: {
      std::error_code ec;
      return std::filesystem::is_directory(path.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// Must directly follow the failed call, before anything else can change errno.
BOOL fail_errno(const std::filesystem::path& path) { return fail(error_of(errno, path)); }

// Counts 100-nanosecond ticks since 1601, so finer parts are cut off. One second and 250 ns after
// the start of 1970 gives 116444736000000000 + 10000000 + 2 ticks, split into a low and a high
// half.
FILETIME filetime_of(const struct timespec& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The inverse of filetime_of. Times before 1970 give negative seconds, while tv_nsec stays between
// 0 and 999999900 because it comes from the unsigned remainder.
struct timespec timespec_of(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  struct timespec out {};
  int64_t seconds = static_cast<int64_t>(ticks / 10000000ull) - static_cast<int64_t>(kEpochDifference);
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = static_cast<long>((ticks % 10000000ull) * 100);
  return out;
}

// Read-only follows the owner's write bit alone; group and other bits play no part. The result is
// never zero, as one of the two type bits is set.
DWORD attributes_of(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

FILETIME creation_time_of(int dirfd, const char* path, int flags, const struct stat& st) {
  struct statx sx {};
  // A successful statx does not mean that the file system keeps a birth time; the returned mask
  // tells.
  if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec t {};
    t.tv_sec = sx.stx_btime.tv_sec;
    t.tv_nsec = sx.stx_btime.tv_nsec;
    return filetime_of(t);
  }
  return filetime_of(st.st_mtim);
}

// GENERIC_READ with DELETE gives 1 | 4 = 5, and GENERIC_ALL gives 7. Access to attributes alone
// gives 0, which compatible() lets through.
unsigned share_bits_of(DWORD access) {
  unsigned bits = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) bits |= kRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= kWrite;
  if (access & (DELETE | GENERIC_ALL)) bits |= kDelete;
  return bits;
}

namespace {

// Device and inode name the file itself, so opens through different paths or hard links meet in
// the same table entry.
struct FileKey {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileKey&) const = default;
};

// One open handle in the table. The owner is the address of its FileObject, compared on close and
// not followed; share is what this handle lets others do.
struct Opener {
  const void* owner;
  unsigned bits;
  DWORD share;
};

// An entry lives as long as it has openers. Once one handle asks for deletion the mark stays, even
// if that handle closes first, and the last close acts on it.
struct OpenFile {
  std::vector<Opener> openers;
  bool delete_on_close = false;
  std::filesystem::path path;
};

struct ShareTable {
  std::mutex lock;
  std::map<FileKey, OpenFile> files;
};

ShareTable& shares() {
  static ShareTable* t = new ShareTable;  // file objects may close during exit
  return *t;
}

// The check runs both ways. If the held handle reads and shares reading, a new reader with share 0
// passes the first test but fails the second, because it would not tolerate the reader already
// there.
bool compatible(const Opener& held, unsigned bits, DWORD share) {
  auto refused = [](unsigned want, DWORD allowed) {
    return ((want & kRead) && !(allowed & FILE_SHARE_READ)) || ((want & kWrite) && !(allowed & FILE_SHARE_WRITE)) ||
           ((want & kDelete) && !(allowed & FILE_SHARE_DELETE));
  };
  if (held.bits == 0 || bits == 0) return true;  // attribute-only opens share with everything
  return !refused(bits, held.share) && !refused(held.bits, share);
}

}  // namespace

// The mutex is not recursive, and ~FileObject takes it, so no FileObject may be destroyed by a
// thread that holds this lock.
std::unique_lock<std::mutex> lock_shares() { return std::unique_lock(shares().lock); }

// Takes no lock itself. A file without an entry has no open handles here and is free; otherwise
// every opener must agree.
bool shares_allow(const struct stat& st, unsigned bits, DWORD share) {
  auto& t = shares();
  auto it = t.files.find(FileKey{st.st_dev, st.st_ino});
  if (it == t.files.end()) return true;
  return std::all_of(it->second.openers.begin(), it->second.openers.end(),
                     [&](const Opener& o) { return compatible(o, bits, share); });
}

namespace {

// Owns the descriptor and stands for one opener in the share table. Copying is ruled out because
// the destructor closes the descriptor and the address serves as the opener's identity.
class FileObject final : public Stream {
 public:
  FileObject(int fd, FileKey key, unsigned bits, DWORD flags) : fd_(fd), key_(key), bits_(bits), flags_(flags) {}
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  ~FileObject() override {
    ::close(fd_);
    std::filesystem::path doomed;
    {
      // The lock covers the unlink as well, so no CreateFileW of this process can open the doomed
      // file between the removal of its entry and its deletion.
      auto g = lock_shares();
      auto& files = shares().files;
      auto it = files.find(key_);
      if (it == files.end()) return;
      std::erase_if(it->second.openers, [&](const Opener& o) { return o.owner == this; });
      if (!it->second.openers.empty()) return;
      if (it->second.delete_on_close) doomed = it->second.path;
      files.erase(it);
      if (!doomed.empty()) ::unlink(doomed.c_str());
    }
  }

  std::string_view kind() const override { return "file"; }
  int fd() const { return fd_; }
  bool can(unsigned bit) const { return (bits_ & bit) != 0; }

  // Loops until the buffer is full or the file ends, as one system call may return less. In a
  // 10-byte file, an overlapped read of 4 at offset 8 gets 2 bytes and succeeds, while one at
  // offset 10 fails with ERROR_HANDLE_EOF. Without an OVERLAPPED, reading at the end succeeds with
  // 0 bytes.
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    if (!can(kRead)) return fail(ERROR_ACCESS_DENIED);
    if (!buffer && size) return fail(ERROR_INVALID_PARAMETER);
    auto* out = static_cast<char*>(buffer);
    // offset_of never gives a negative number, so -1 stands for "no offset" and selects the calls
    // that use the file pointer.
    int64_t at = ov ? offset_of(*ov) : -1;
    DWORD total = 0;
    while (total < size) {
      ssize_t n = at >= 0 ? ::pread(fd_, out + total, size - total, at + total) : ::read(fd_, out + total, size - total);
      // A signal may interrupt the call before any data moved; that is no failure, and the same
      // part is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return finish(ov, total, error_of(errno, {}));
      if (n == 0) break;
      total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    // An overlapped read that starts at the end reports the end of the file.
    if (ov && size > 0 && total == 0) return finish(ov, 0, ERROR_HANDLE_EOF);
    return finish(ov, total, ERROR_SUCCESS);
  }

  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    if (!can(kWrite)) return fail(ERROR_ACCESS_DENIED);
    if (!data && size) return fail(ERROR_INVALID_PARAMETER);
    const auto* in = static_cast<const char*>(data);
    int64_t at = -1;
    if (ov) {
      // Offset and OffsetHigh both 0xFFFFFFFF: at the end of the file.
      at = (ov->Offset == 0xFFFFFFFFu && ov->OffsetHigh == 0xFFFFFFFFu) ? ::lseek(fd_, 0, SEEK_END) : offset_of(*ov);
    }
    DWORD total = 0;
    while (total < size) {
      ssize_t n = at >= 0 ? ::pwrite(fd_, in + total, size - total, at + total) : ::write(fd_, in + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      // A write that takes no bytes ends the loop as a fault, since repeating it could go on for
      // ever.
      if (n <= 0) return finish(ov, total, n < 0 ? error_of(errno, {}) : ERROR_WRITE_FAULT);
      total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    return finish(ov, total, ERROR_SUCCESS);
  }

  BOOL flush() override {
    if (!can(kWrite)) return fail(ERROR_ACCESS_DENIED);
    return ::fsync(fd_) == 0 ? TRUE : fail(error_of(errno, {}));
  }

 private:
  // Joins the halves and clears the top bit to keep the result non-negative: OffsetHigh 1 and
  // Offset 16 give 4294967312.
  static int64_t offset_of(const OVERLAPPED& ov) {
    return static_cast<int64_t>((static_cast<uint64_t>(ov.OffsetHigh) << 32) | ov.Offset) & INT64_MAX;
  }

  // Completes a call: an overlapped one records its result and signals its
  // event; a handle without FILE_FLAG_OVERLAPPED also moves its file pointer.
  BOOL finish(OVERLAPPED* ov, DWORD bytes, DWORD error) {
    if (ov) {
      // The result is stored before the event is signalled, so a thread woken by it finds both
      // fields filled.
      ov->Internal = error;
      ov->InternalHigh = bytes;
      // pread and pwrite leave the file pointer alone, so it is moved here: 20 bytes at offset 100
      // leave it at 120.
      if (!(flags_ & FILE_FLAG_OVERLAPPED)) ::lseek(fd_, offset_of(*ov) + bytes, SEEK_SET);
      // SetEvent is a weak symbol and null when nothing in the process defines it.
      if (ov->hEvent && SetEvent) SetEvent(ov->hEvent);
    }
    return error == ERROR_SUCCESS ? TRUE : fail(error);
  }

  int fd_;
  FileKey key_;
  unsigned bits_;
  DWORD flags_;
};

// For functions that need a real descriptor and not just a Stream. The returned pointer keeps the
// object, and so its descriptor, alive during the call even if another thread closes the handle.
std::shared_ptr<FileObject> file_of(HANDLE h) {
  auto f = lookup_handle_as<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

struct Openers {
  std::mutex lock;
  std::vector<std::pair<std::u16string, DeviceOpener>> entries;
};

Openers& openers() {
  static Openers* o = new Openers;
  return *o;
}

// The first entry whose prefix matches wins, in order of registration. The opener is returned as a
// copy, so it runs after the lock is released and may itself register openers.
std::optional<DeviceOpener> device_opener_for(std::u16string_view name) {
  auto& o = openers();
  std::lock_guard g(o.lock);
  for (const auto& [prefix, opener] : o.entries)
    if (name.size() >= prefix.size() && zrt::paths::equal_nocase(name.substr(0, prefix.size()), prefix)) return opener;
  return std::nullopt;
}

HANDLE invalid(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// The order is: device openers, argument checks, share check, open, registration in the table, and
// last the handle. Nothing on disk is touched before the share and read-only checks have passed.
HANDLE create_file(const WCHAR* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (name) {
    // Devices are tried before the name is checked as a path, so a device name need not map to a
    // host file.
    if (auto opener = device_opener_for(name)) return (*opener)(name, access, share, disposition, flags);
  }
  unsigned bits = share_bits_of(access);
  // Dispositions that can create a file count as writing for the mapping, even when the handle
  // itself will only read.
  bool writes = (bits & kWrite) || disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  auto host = host_path_of(name, writes ? zrt::paths::Use::write : zrt::paths::Use::read);
  if (!host) return INVALID_HANDLE_VALUE;
  // Relies on the five dispositions being consecutive numbers.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return invalid(ERROR_INVALID_PARAMETER);
  // Deletion on close counts as delete access, so handles already open on the file must have
  // shared FILE_SHARE_DELETE.
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) bits |= kDelete;
  if (disposition == TRUNCATE_EXISTING && !(bits & kWrite)) return invalid(ERROR_INVALID_PARAMETER);

  // An open for attributes alone still needs a descriptor and gets O_RDONLY; can() then refuses
  // reads through it.
  int mode = (bits & kWrite) ? ((bits & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Append access without general write access means that each write goes to the end, which
  // O_APPEND makes the kernel do.
  if ((access & FILE_APPEND_DATA) && !(access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))) mode |= O_APPEND;
  const char* path = host->c_str();

  // Held from the first look at the file until the opener is in the table. Otherwise two threads
  // could both pass the share check before either was registered.
  auto g = lock_shares();
  struct stat st {};
  bool existed = ::stat(path, &st) == 0;
  if (existed) {
    if (disposition == CREATE_NEW) return invalid(ERROR_FILE_EXISTS);
    if (S_ISDIR(st.st_mode)) {
      // Folders open only for their attributes and times, as with backup semantics.
      if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || (bits & kWrite)) return invalid(ERROR_ACCESS_DENIED);
      mode = O_RDONLY | O_DIRECTORY;
    }
    // Must come before the open, because O_TRUNC would already have emptied a file that another
    // handle protects.
    if (!shares_allow(st, bits, share)) return invalid(ERROR_SHARING_VIOLATION);
    bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Tested here and not left to open(), which lets a privileged process write to read-only
    // files. Replacing the content counts as writing even if the handle only reads.
    if ((attributes_of(st) & FILE_ATTRIBUTE_READONLY) && ((bits & (kWrite | kDelete)) || truncates))
      return invalid(ERROR_ACCESS_DENIED);
  }
  // A new read-only file can still be written through the handle that creates it, as the mode
  // applies to later opens.
  mode_t create_mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // The table lock does not reach other processes. For a file that was absent, O_EXCL makes the
  // open fail with EEXIST if one appeared since the stat, and the second try then takes it as
  // existing.
  auto open_as = [&](bool exists) {
    switch (disposition) {
      case CREATE_NEW: return ::open(path, mode | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
      case CREATE_ALWAYS: return ::open(path, mode | O_CREAT | (exists ? O_TRUNC : O_EXCL) | O_CLOEXEC, create_mode);
      case OPEN_ALWAYS: return ::open(path, mode | O_CREAT | (exists ? 0 : O_EXCL) | O_CLOEXEC, create_mode);
      case TRUNCATE_EXISTING: return ::open(path, mode | O_TRUNC | O_CLOEXEC);
      default: return ::open(path, mode | O_CLOEXEC);
    }
  };
  int fd = open_as(existed);
  if (fd < 0 && errno == EEXIST && !existed && disposition != CREATE_NEW) {
    // Another process created the file meanwhile: open it as an existing one.
    existed = true;
    fd = open_as(true);
  }
  if (fd < 0) return invalid(error_of(errno, *host));
  // The file is examined anew: a created one had no identity before, and an existing one may have
  // been replaced since the first look.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    return invalid(error_of(err, *host));
  }
  FileKey key{st.st_dev, st.st_ino};
  auto object = std::make_shared<FileObject>(fd, key, bits, flags);
  auto& entry = shares().files[key];
  entry.openers.push_back({object.get(), bits, share});
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
    entry.delete_on_close = true;
    entry.path = *host;
  }
  // Released before the object is handed over: were it destroyed there with the lock held, its
  // destructor would wait for ever.
  g.unlock();
  HANDLE h = insert_handle(std::move(object));
  // Success sets the last error too. OPEN_ALWAYS on an existing file returns a valid handle with
  // ERROR_ALREADY_EXISTS, OPEN_EXISTING one with ERROR_SUCCESS.
  bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Moves a file pointer; the new position, or -1 with the last error set.
int64_t seek(const FileObject& f, int64_t distance, DWORD method) {
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  off_t base = whence == SEEK_SET ? 0 : ::lseek(f.fd(), 0, whence);
  if (base < 0) {
    SetLastError(error_of(errno, {}));
    return -1;
  }
  // The target is computed first so that this case gets its own code: from position 10, a move of
  // -20 would end at -10. A target past the end of the file is allowed.
  if (base + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  off_t at = ::lseek(f.fd(), base + distance, SEEK_SET);
  if (at < 0) {
    SetLastError(error_of(errno, {}));
    return -1;
  }
  return at;
}

std::optional<struct stat> stat_of(HANDLE h) {
  auto f = file_of(h);
  if (!f) return std::nullopt;
  struct stat st {};
  if (::fstat(f->fd(), &st) != 0) {
    SetLastError(error_of(errno, {}));
    return std::nullopt;
  }
  return st;
}

}  // namespace
}  // namespace zrt::files

namespace zrt {

// A prefix that is already registered, in any case, is replaced. The new entry goes to the end, so
// overlapping prefixes registered earlier now match before it.
void register_device_opener(std::u16string_view prefix, DeviceOpener opener) {
  auto& o = files::openers();
  std::lock_guard g(o.lock);
  std::erase_if(o.entries, [&](const auto& e) { return zrt::paths::equal_nocase(e.first, prefix); });
  o.entries.emplace_back(std::u16string(prefix), std::move(opener));
}

}  // namespace zrt

using namespace zrt::files;

ZRT_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                           DWORD flags, HANDLE) {
  return create_file(name, access, share, disposition, flags);
}

ZRT_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                           DWORD flags, HANDLE template_file) {
  // A null name skips the conversion and gets its error from host_path_of.
  if (!name) return create_file(nullptr, access, share, disposition, flags);
  return CreateFileW(zrt::to_utf16(name).c_str(), access, share, security, disposition, flags, template_file);
}

ZRT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
  auto s = zrt::lookup_handle_as<zrt::Stream>(file);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  return s->read(buffer, to_read, read, overlapped);
}

ZRT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped) {
  auto s = zrt::lookup_handle_as<zrt::Stream>(file);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  return s->write(buffer, to_write, written, overlapped);
}

ZRT_API BOOL FlushFileBuffers(HANDLE file) {
  auto s = zrt::lookup_handle_as<zrt::Stream>(file);
  if (!s) return fail(ERROR_INVALID_HANDLE);
  return s->flush();
}

// The two halves form one signed 64-bit distance. A low part of -1 means -1 with no high part or a
// high part of -1, but 4294967295 with a high part of 0.
ZRT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  // Without the high part the distance is a signed 32-bit value.
  int64_t d = distance_high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                                   static_cast<uint32_t>(distance))
                            : distance;
  auto f = file_of(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // Kept so that a move whose result cannot be reported is undone.
  off_t before = ::lseek(f->fd(), 0, SEEK_CUR);
  int64_t at = seek(*f, d, method);
  if (at < 0) return INVALID_SET_FILE_POINTER;
  // The limit is one below 0xFFFFFFFF, as that value is the failure result.
  if (!distance_high && at > 0xFFFFFFFEll) {
    // Without the high part the position must fit the result alone.
    ::lseek(f->fd(), before, SEEK_SET);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is then told from a failure
  return static_cast<DWORD>(at);
}

ZRT_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position, DWORD method) {
  auto f = file_of(file);
  if (!f) return FALSE;
  int64_t at = seek(*f, distance.QuadPart, method);
  if (at < 0) return FALSE;
  if (new_position) new_position->QuadPart = at;
  return TRUE;
}

// Cuts or extends the file to the file pointer, which stays where it is: with the pointer at 4096,
// a 100-byte file grows to 4096 bytes, the new part reading as zeros.
ZRT_API BOOL SetEndOfFile(HANDLE file) {
  auto f = file_of(file);
  if (!f) return FALSE;
  if (!f->can(kWrite)) return fail(ERROR_ACCESS_DENIED);
  off_t here = ::lseek(f->fd(), 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(f->fd(), here) != 0) return fail(error_of(errno, {}));
  return TRUE;
}

ZRT_API DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  auto st = stat_of(file);
  if (!st) return INVALID_FILE_SIZE;
  auto size = static_cast<uint64_t>(st->st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; the cleared last error tells
  // it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

ZRT_API BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto st = stat_of(file);
  if (!st) return FALSE;
  if (!size) return fail(ERROR_INVALID_PARAMETER);
  size->QuadPart = st->st_size;
  return TRUE;
}

ZRT_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write) {
  auto f = file_of(file);
  if (!f) return FALSE;
  struct stat st {};
  if (::fstat(f->fd(), &st) != 0) return fail(error_of(errno, {}));
  // The empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself, so a rename
  // since the open does not matter.
  if (creation) *creation = creation_time_of(f->fd(), "", AT_EMPTY_PATH, st);
  if (last_access) *last_access = filetime_of(st.st_atim);
  if (last_write) *last_write = filetime_of(st.st_mtim);
  return TRUE;
}

ZRT_API BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* last_access, const FILETIME* last_write) {
  auto f = file_of(file);
  if (!f) return FALSE;
  struct timespec times[2];
  // UTIME_OMIT leaves a time as it is, so a null argument changes nothing; tv_sec is ignored then.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (last_access) times[0] = timespec_of(*last_access);
  if (last_write) times[1] = timespec_of(*last_write);
  return ::futimens(f->fd(), times) == 0 ? TRUE : fail(error_of(errno, {}));
}
