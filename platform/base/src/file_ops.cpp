// Operations on names: delete, move, copy, folders, attributes and searches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "file_common.h"
#include "zrt/files.h"
#include "zrt/handles.h"
#include "zrt/paths.h"
#include "zrt/root.h"
#include "zrt/text.h"

using namespace zrt::files;

namespace {

// Each shares_allow call below passes this full share mode, so the operation itself forbids nobody
// to read, write or delete.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Looks at a symbolic link itself, not at its target, which matches unlink and rename: they act on
// the link too.
bool lstat_of(const std::filesystem::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

bool read_only(const struct stat& st) { return (attributes_of(st) & FILE_ATTRIBUTE_READONLY) != 0; }

// Copies a regular file's bytes, permissions and last write time onto `to`.
BOOL copy_contents(const std::filesystem::path& from, const std::filesystem::path& to, bool fail_if_exists) {
  // Both callers hold the share lock and have done their share checks; nothing in here checks them
  // again.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail_errno(from);
  // The times are taken before the first read, because reading may move the last access time.
  struct stat st {};
  ::fstat(in, &st);
  // O_EXCL makes the kernel refuse a target that appeared after the caller looked. Mode 0600 keeps
  // the unfinished copy private to its owner until fchmod sets the real permissions.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0), 0600);
  if (out < 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(in);
    return fail(error_of(err, to));
  }
  char buffer[64 * 1024];
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = error_of(errno, from);
      break;
    }
    if (n == 0) break;
    // write may take less than it was given. If 65536 bytes were read and the first write takes
    // 40000, the next one sends the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as a failure, since retrying it could loop for ever.
      if (w <= 0) {
        error = w < 0 ? error_of(errno, to) : ERROR_WRITE_FAULT;
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop; this one ends the copy.
    if (error != ERROR_SUCCESS) break;
  }
  // The times must be set after the last write, as each write moves the modification time. Using
  // the descriptor also lets a read-only mode be applied while `out` is still open for writing.
  if (error == ERROR_SUCCESS) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, st.st_mode & 07777);
  }
  ::close(in);
  ::close(out);
  // A partly written target is removed, so that it cannot be taken for a complete copy.
  if (error != ERROR_SUCCESS) {
    ::unlink(to.c_str());
    ok = fail(error);
  }
  return ok;
}

}  // namespace

ZRT_API BOOL DeleteFileW(LPCWSTR name) {
  auto host = host_path_of(name, zrt::paths::Use::write);  // never the build's own file
  if (!host) return FALSE;
  // Held until return, so the share check and the unlink happen under one lock.
  auto g = lock_shares();
  struct stat st {};
  if (!lstat_of(*host, st)) return fail_errno(*host);
  // Folders go through RemoveDirectoryW, and a read-only file must first lose that mark through
  // SetFileAttributesW. unlink alone would not enforce the second rule, as it looks at the
  // folder's permissions, not the file's.
  if (S_ISDIR(st.st_mode) || read_only(st)) return fail(ERROR_ACCESS_DENIED);
  if (!shares_allow(st, kDelete, kShareAll)) return fail(ERROR_SHARING_VIOLATION);
  return ::unlink(host->c_str()) == 0 ? TRUE : fail_errno(*host);
}

// Moves left for a restart, one a line: "R" (replace) or "-", the source and
// the target (empty: delete), separated by tabs. Names never hold control characters.
namespace {

// Keeps appending to the pending file and running it from overlapping within this process.
std::mutex pending_lock;

std::filesystem::path pending_file() { return zrt::root::dir() / "pending-file-moves"; }

// Only the source has to exist now; whether the target does is found out when the move is run. A
// null `to` records a delete.
BOOL record_pending_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  auto src = host_path_of(from);
  if (!src) return FALSE;
  std::optional<std::filesystem::path> dst;
  if (to) {
    dst = host_path_of(to);
    if (!dst) return FALSE;
  }
  std::error_code ec;
  if (!std::filesystem::exists(*src, ec)) return fail(error_of(ENOENT, *src));
  std::lock_guard g(pending_lock);
  // Append mode creates the file when needed and keeps earlier lines, so moves run in the order
  // they were recorded.
  std::ofstream out(pending_file(), std::ios::app);
  // Replacing /a/x by /a/y is written as "R", tab, "/a/y", tab, "/a/x"; deleting /a/y ends right
  // after the second tab.
  out << ((flags & MOVEFILE_REPLACE_EXISTING) ? "R" : "-") << '\t' << src->string() << '\t'
      << (dst ? dst->string() : std::string()) << '\n';
  return out.good() ? TRUE : fail(ERROR_WRITE_FAULT);
}

}  // namespace

// Runs the recorded moves in order and returns how many succeeded. A failed move does not stop the
// later ones, and it is not retried, because the whole list is removed at the end.
size_t zrt::files::run_pending_moves() {
  std::lock_guard g(pending_lock);
  std::ifstream in(pending_file());
  size_t done = 0;
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find('\t');
    // For "-\t/a\t/b" the tabs are at 1 and 4, so the source is the 2 characters from 2 and the
    // target starts at 5. A line without two tabs is skipped.
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    std::filesystem::path from = line.substr(a + 1, b - a - 1);
    std::string to = line.substr(b + 1);
    std::error_code ec;
    // remove reports no error for a file that is already gone, so such a delete counts as done.
    if (to.empty()) {
      std::filesystem::remove(from, ec);
    } else if (line[0] == 'R') {
      std::filesystem::rename(from, to, ec);
    } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      ec = std::error_code(errno, std::generic_category());
    }
    // `ec` is new for each line, so an earlier failure cannot spoil the count of a later success.
    if (!ec) ++done;
  }
  in.close();
  std::error_code ec;
  std::filesystem::remove(pending_file(), ec);
  return done;
}

ZRT_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Comes before the target is converted, because a delayed move takes a null target to mean
  // delete.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return record_pending_move(from, to, flags);
  auto src = host_path_of(from);
  // The target is converted only if the source was, so one test of `dst` covers both and the first
  // failure's error stays in place.
  auto dst = src ? host_path_of(to) : std::nullopt;
  if (!dst) return FALSE;
  auto g = lock_shares();
  struct stat st {};
  if (!lstat_of(*src, st)) return fail_errno(*src);
  if (!shares_allow(st, kDelete, kShareAll)) return fail(ERROR_SHARING_VIOLATION);
  struct stat target {};
  bool replacing = lstat_of(*dst, target);
  // Renaming a name to another case of itself is not a replacement.
  if (replacing && target.st_dev == st.st_dev && target.st_ino == st.st_ino) replacing = false;
  if (replacing) {
    // The order decides the error: an existing target without the replace flag gives
    // ERROR_ALREADY_EXISTS, even if it is also a folder or read-only.
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode) || read_only(target)) return fail(ERROR_ACCESS_DENIED);
    if (!shares_allow(target, kDelete, kShareAll)) return fail(ERROR_SHARING_VIOLATION);
  }
  // With RENAME_NOREPLACE the kernel itself refuses a target created since the lstat above, where
  // a plain rename would silently overwrite it.
  int r = replacing ? ::rename(src->c_str(), dst->c_str())
                    : ::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  // rename cannot cross file systems (EXDEV), so a regular file is copied and then deleted, if the
  // caller allows it. Folders and links get the plain error instead.
  if (r != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    // Without a replacement the copy must create the target itself, which keeps the same guarantee
    // as RENAME_NOREPLACE.
    if (!copy_contents(*src, *dst, !replacing)) return FALSE;
    // If only this delete fails, the call reports failure although the finished copy stays at the
    // target.
    return ::unlink(src->c_str()) == 0 ? TRUE : fail_errno(*src);
  }
  // The source was found a moment ago, so ENOENT is put down to the target's path, such as a
  // missing parent folder.
  return r == 0 ? TRUE : fail_errno(errno == ENOENT ? *dst : *src);
}

// Without the replace flag an existing target makes this fail; only moving across file systems is
// added.
ZRT_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

ZRT_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists) {
  auto src = host_path_of(from);
  auto dst = src ? host_path_of(to) : std::nullopt;
  if (!dst) return FALSE;
  // The lock is held for the whole copy, not just for the checks.
  auto g = lock_shares();
  struct stat st {};
  // stat follows links, so copying a link copies the contents it leads to.
  if (::stat(src->c_str(), &st) != 0) return fail_errno(*src);
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (!shares_allow(st, kRead, kShareAll)) return fail(ERROR_SHARING_VIOLATION);
  struct stat target {};
  if (::stat(dst->c_str(), &target) == 0) {
    if (fail_if_exists) return fail(ERROR_FILE_EXISTS);
    // Opening the target truncates it, so copying a file onto itself, perhaps through a link,
    // would empty it before the first read.
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return fail(ERROR_SHARING_VIOLATION);
    if (S_ISDIR(target.st_mode) || read_only(target)) return fail(ERROR_ACCESS_DENIED);
    if (!shares_allow(target, kWrite, kShareAll)) return fail(ERROR_SHARING_VIOLATION);
  }
  // The flag is passed on although the target was checked above, so that a file created in between
  // is still refused.
  return copy_contents(*src, *dst, fail_if_exists);
}

ZRT_API BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  auto host = host_path_of(name);
  if (!host) return FALSE;
  if (::mkdir(host->c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  // For mkdir, ENOENT means that a parent is missing, hence the path error rather than a file
  // error.
  return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_of(errno, *host));
}

// rmdir removes only empty folders; a folder with entries fails and is left as it was.
ZRT_API BOOL RemoveDirectoryW(LPCWSTR name) {
  auto host = host_path_of(name);
  if (!host) return FALSE;
  if (::rmdir(host->c_str()) == 0) return TRUE;
  return fail(errno == ENOTDIR ? ERROR_DIRECTORY : error_of(errno, *host));
}

ZRT_API DWORD GetFileAttributesW(LPCWSTR name) {
  auto host = host_path_of(name);
  if (!host) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) {
    // Called only to record the error; its result is dropped because this function signals failure
    // by its own value.
    fail_errno(*host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes_of(st);
}

ZRT_API BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  auto host = host_path_of(name);
  if (!host) return FALSE;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return fail_errno(*host);
  if (S_ISDIR(st.st_mode)) return TRUE;  // the read-only mark of a folder means nothing here
  mode_t mode = st.st_mode & 07777;
  // Only the read-only attribute is stored; the others are ignored and the call still succeeds.
  // Setting it removes write permission for everyone, clearing it returns the owner's alone: 0664
  // becomes 0444 and then 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222u) : (mode | S_IWUSR);
  return ::chmod(host->c_str(), mode) == 0 ? TRUE : fail_errno(*host);
}

namespace {

void fill_standard(const struct stat& st, FILETIME creation, WIN32_FILE_ATTRIBUTE_DATA& out) {
  out.dwFileAttributes = attributes_of(st);
  out.ftCreationTime = creation;
  out.ftLastAccessTime = filetime_of(st.st_atim);
  out.ftLastWriteTime = filetime_of(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
  // 1073741824.
  out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out.nFileSizeLow = static_cast<DWORD>(size);
}

}  // namespace

ZRT_API BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return fail(ERROR_INVALID_PARAMETER);
  auto host = host_path_of(name);
  if (!host) return FALSE;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return fail_errno(*host);
  fill_standard(st, creation_time_of(AT_FDCWD, host->c_str(), 0, st), *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
  return TRUE;
}

// Searches.
namespace {

// Folds ASCII letters only, so "É" and "é" count as different.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// * matches any run, ? one character; without regard to case.
bool matches(std::u16string_view pattern, std::u16string_view name) {
  // `star` is the last * seen and `resume` the place in the name where its run ends. After a
  // mismatch only that star grows by one character, so no recursion is needed. With "*.txt" and
  // "a.txt.txt", the first ".txt" fits but leaves text over; the star then grows until the second
  // one fits.
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      // A star first matches nothing and grows only when what follows it fails.
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so what is left of the pattern may only have been stars.
  return p == pattern.size();
}

struct FoundEntry {
  std::u16string name;
  struct stat st;
  FILETIME creation;
};

// Holds the whole result of a search, taken when it began. Later changes to the folder do not
// show, and FindNextFileW only moves `at_` forward.
class FindObject final : public zrt::KernelObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  std::string_view kind() const override { return "find"; }
  bool next(WIN32_FIND_DATAW& out) {
    if (at_ >= entries_.size()) return false;
    const auto& e = entries_[at_++];
    // Clearing the record also supplies the terminator of cFileName, since the copy below writes
    // only the name's own characters.
    out = WIN32_FIND_DATAW{};
    WIN32_FILE_ATTRIBUTE_DATA standard{};
    fill_standard(e.st, e.creation, standard);
    out.dwFileAttributes = standard.dwFileAttributes;
    out.ftCreationTime = standard.ftCreationTime;
    out.ftLastAccessTime = standard.ftLastAccessTime;
    out.ftLastWriteTime = standard.ftLastWriteTime;
    out.nFileSizeHigh = standard.nFileSizeHigh;
    out.nFileSizeLow = standard.nFileSizeLow;
    // Fits because FindFirstFileW leaves out names of MAX_PATH units or more.
    std::copy(e.name.begin(), e.name.end(), out.cFileName);
    return true;
  }

 private:
  std::vector<FoundEntry> entries_;
  size_t at_ = 0;
};

}  // namespace

ZRT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view full(pattern);
  // "C:\data\*.txt" splits into the folder "C:\data\" and the pattern "*.txt". Without a separator
  // the current folder is searched. Wildcards work only in the last part.
  size_t sep = full.find_last_of(u"\\/");
  std::u16string folder_name = sep == std::u16string_view::npos ? u"." : std::u16string(full.substr(0, sep + 1));
  std::u16string name_pattern(sep == std::u16string_view::npos ? full : full.substr(sep + 1));
  if (name_pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // On Windows "*.*" means every name, even one without a dot, which the matcher would otherwise
  // demand.
  std::u16string_view match = name_pattern == u"*.*" ? std::u16string_view(u"*") : std::u16string_view(name_pattern);
  auto folder = host_path_of(folder_name.c_str());
  if (!folder) return INVALID_HANDLE_VALUE;
  std::error_code ec;
  if (!std::filesystem::is_directory(*folder, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::u16string> names;
  // Windows lists "." and ".." in every folder but a drive's root.
  if (zrt::paths::to_windows(*folder).size() > 3) {
    // A drive's root such as "C:\" is 3 units long, so a longer path is a folder below it. Both
    // names still have to match the pattern.
    names.push_back(u".");
    names.push_back(u"..");
  }
  for (const std::string& name : zrt::files::folder_names(*folder)) names.push_back(zrt::to_utf16(name));
  std::vector<FoundEntry> found;
  for (auto& name : names) {
    if (name.size() >= MAX_PATH || !matches(match, name)) continue;
    auto host = *folder / zrt::to_utf8(name);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) continue;  // vanished, or a dangling link
    found.push_back({std::move(name), st, creation_time_of(AT_FDCWD, host.c_str(), 0, st)});
  }
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FindObject>(std::move(found));
  // Cannot fail, as an empty result has already returned above.
  object->next(*data);
  return zrt::insert_handle(std::move(object));
}

ZRT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto object = zrt::lookup_handle_as<FindObject>(find);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  // Running out leaves the handle valid; it lives until FindClose.
  return object->next(*data) ? TRUE : fail(ERROR_NO_MORE_FILES);
}

ZRT_API BOOL FindClose(HANDLE find) {
  // The kind is checked first, so a handle to some other object is refused rather than removed.
  if (!zrt::lookup_handle_as<FindObject>(find)) return fail(ERROR_INVALID_HANDLE);
  zrt::remove_handle(find);
  return TRUE;
}
