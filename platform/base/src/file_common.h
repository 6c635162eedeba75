// Private helpers shared by the file functions: names to host paths, errno to
// Windows codes, times and attributes, and the process's share-mode table.
#pragma once

#include "zrt/paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"

namespace zrt::files {

// The host path of a Windows name; nullopt with the last error set for a name
// that is null, empty, malformed or cannot be mapped.
std::optional<std::filesystem::path> host_path_of(const WCHAR* name, zrt::paths::Use use = zrt::paths::Use::read);

// The Windows code for an errno of an operation on `path` (ENOENT tells a
// missing file from a missing folder).
DWORD error_of(int err, const std::filesystem::path& path);
// Sets the last error from errno and returns FALSE.
BOOL fail_errno(const std::filesystem::path& path);
inline BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

FILETIME filetime_of(const struct timespec& t);
struct timespec timespec_of(const FILETIME& t);
DWORD attributes_of(const struct stat& st);
// Creation time where the file system keeps one, else the last write time.
FILETIME creation_time_of(int dirfd, const char* path, int flags, const struct stat& st);

// What an open does to a file, for the share check.
enum ShareBits : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };
unsigned share_bits_of(DWORD access);

// The share table's lock, held from the share check to the end of the operation.
std::unique_lock<std::mutex> lock_shares();
// With the lock held: whether this process's open handles of `st`'s file let
// an operation with `bits` and `share` go ahead.
bool shares_allow(const struct stat& st, unsigned bits, DWORD share);

}  // namespace zrt::files
