// The well-known folders, temporary file names, the current folder, full path
// names and the environment.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "file_common.h"
#include "win_strings.h"
#include "zrt/handles.h"
#include "zrt/paths.h"
#include "zrt/text.h"

using namespace zrt::files;

namespace {

constexpr std::u16string_view kWindows = u"C:\\Windows";
constexpr std::u16string_view kSystem = u"C:\\Windows\\System32";
constexpr std::u16string_view kTemp = u"C:\\Windows\\Temp";

// The Windows folder and its system and temporary folders exist in every root.
std::u16string existing(std::u16string_view windows_folder) {
  std::error_code ec;
  // An error is not reported: the Windows name is returned whether or not the folder could be
  // made.
  std::filesystem::create_directories(zrt::paths::to_host(windows_folder), ec);
  return std::u16string(windows_folder);
}

UINT folder_result(std::u16string_view folder, WCHAR* buffer, UINT size) {
  return zrt::copy_sized(std::u16string_view(existing(folder)), buffer, size);
}

UINT folder_result(std::u16string_view folder, char* buffer, UINT size) {
  return zrt::copy_sized(std::string_view(zrt::to_utf8(existing(folder))), buffer, size);
}

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }

// Resolves "." and ".." and unifies separators of a full Windows path whose
// root ("C:\" or "\") is `root_length` characters long.
std::u16string normalize(std::u16string_view path, size_t root_length) {
  // The path must be at least root_length long. The root is copied without being split, so ".."
  // cannot remove it: "C:/a/./b/../c/" keeps "C:\", collects a and b, drops b again, adds c and
  // gives "C:\a\c\".
  std::u16string root(path.substr(0, root_length));
  for (auto& c : root)
    if (c == u'/') c = u'\\';
  std::vector<std::u16string> parts;
  std::u16string cur;
  auto flush = [&] {
    if (cur == u"..") {
      // At the root there is nothing to drop, so "C:\..\x" becomes "C:\x".
      if (!parts.empty()) parts.pop_back();
    } else if (!cur.empty() && cur != u".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char16_t c : path.substr(root_length)) {
    if (is_sep(c))
      flush();
    else
      cur += c;
  }
  // The last part has no separator after it and is still waiting in cur.
  flush();
  std::u16string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'\\';
    out += parts[i];
  }
  // A closing separator is kept, except when only the root is left, which already ends in one.
  if (!path.empty() && is_sep(path.back()) && !parts.empty()) out += u'\\';
  return out;
}

// An empty string means that the current folder could not be found out; callers must test for it.
std::u16string current_windows_folder() {
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec ? std::u16string() : zrt::paths::to_windows(here);
}

}  // namespace

ZRT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  return zrt::copy_sized(existing(kTemp) + u'\\', buffer, size);
}

// The name is the folder, up to three characters of the prefix, four hexadecimal digits and
// ".tmp". No buffer size is passed, so the caller must provide MAX_PATH characters. Returns the
// number used, or 0 on failure.
ZRT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
  if (!path || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto folder = host_path_of(path);
  if (!folder) return 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(*folder, ec)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string base(path);
  if (!base.empty() && !is_sep(base.back())) base += u'\\';
  if (prefix) base += std::u16string_view(prefix).substr(0, 3);
  // Shifts of 12, 8, 4 and 0 give the digits from the left: prefix "abcd" and number 0x1A2F make
  // "abc1A2F.tmp".
  auto name_for = [&](UINT number) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name = base;
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
    return name + u".tmp";
  };
  auto deliver = [&](const std::u16string& name, UINT number) -> UINT {
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    return number;
  };
  // A given number is used as it is: the file is neither checked nor created.
  if (unique != 0) return deliver(name_for(unique & 0xFFFF), unique & 0xFFFF);
  // All numbers give names of the same length, so one test before the loop prevents creating a
  // file whose name could not be returned.
  if (name_for(0).size() >= MAX_PATH) return deliver(name_for(0), 0);
  // Starting from the process id makes processes begin at different numbers, and the atomic step
  // gives threads of one process different ones.
  static std::atomic<UINT> counter{static_cast<UINT>(::getpid())};
  for (int tries = 0; tries < 0x10000; ++tries) {
    UINT number = counter.fetch_add(1) & 0xFFFF;
    // Zero is the failure result, so it cannot serve as a number.
    if (number == 0) continue;
    std::u16string name = name_for(number);
    // CREATE_NEW tests and creates in one step, so two callers cannot both get the same name. The
    // empty file stays after the close and keeps the name taken.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return deliver(name, number);
    }
    // Only a taken name is worth another number; any other error would repeat, and the one set by
    // CreateFileW is left for the caller.
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

ZRT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return folder_result(kWindows, buffer, size); }
ZRT_API UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) { return folder_result(kWindows, buffer, size); }
ZRT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return folder_result(kSystem, buffer, size); }
ZRT_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return folder_result(kWindows, buffer, size); }
ZRT_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return folder_result(kSystem, buffer, size); }

// Works on the text and the current folder; the named file need not exist.
ZRT_API DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string_view n(name);
  std::u16string full;
  if (n.size() >= 3 && n[1] == u':' && is_sep(n[2])) {
    full = normalize(n, 3);
  } else if (n.size() >= 2 && n[1] == u':') {
    // "C:name" is relative to the current folder when that is on the same drive,
    // else to the drive's root.
    std::u16string here = current_windows_folder();
    // With the current folder C:\work, "C:a" becomes "C:\work\a" and "D:a" becomes "D:\a".
    std::u16string base = here.size() >= 2 && zrt::paths::equal_nocase(here.substr(0, 2), n.substr(0, 2))
                              ? here
                              : std::u16string(n.substr(0, 2)) + u'\\';
    if (!is_sep(base.back())) base += u'\\';
    full = normalize(base + std::u16string(n.substr(2)), 3);
  } else if (n.size() >= 2 && is_sep(n[0]) && is_sep(n[1])) {
    full = std::u16string(n);  // UNC and device names pass as they are
  } else {
    std::u16string here = current_windows_folder();
    // A current folder without a drive letter has a root of one character instead of three, which
    // normalize must be told.
    bool on_drive = here.size() >= 2 && here[1] == u':';
    if (is_sep(n[0])) {
      // From the root of the current drive.
      full = on_drive ? normalize(here.substr(0, 2) + std::u16string(n), 3) : normalize(n, 1);
    } else {
      // From C:\work\x, "..\b" is joined to "C:\work\x\..\b" and comes out as "C:\work\b".
      std::u16string joined = here;
      if (!joined.empty() && !is_sep(joined.back())) joined += u'\\';
      joined += n;
      full = normalize(joined, on_drive ? 3 : 1);
    }
  }
  DWORD result = zrt::copy_sized(full, buffer, size);
  // The pointer goes into the caller's buffer, so it is set only when the text fitted. A path that
  // ends in a separator has no file part and gives null.
  if (file_part && buffer && result < size) {
    size_t last = full.find_last_of(u'\\');
    *file_part = (last == std::u16string::npos || last + 1 == full.size()) ? nullptr : buffer + last + 1;
  }
  return result;
}

ZRT_API DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::u16string here = current_windows_folder();
  if (here.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return zrt::copy_sized(here, buffer, size);
}

ZRT_API BOOL SetCurrentDirectoryW(LPCWSTR name) {
  auto host = host_path_of(name);
  if (!host) return FALSE;
  std::error_code ec;
  // Tested apart from the folder check, so that a missing name and a plain file get different
  // errors.
  if (!std::filesystem::exists(*host, ec)) return fail(ERROR_FILE_NOT_FOUND);
  if (!std::filesystem::is_directory(*host, ec)) return fail(ERROR_DIRECTORY);
  return ::chdir(host->c_str()) == 0 ? TRUE : fail_errno(*host);
}

// The environment: the host's, with names matched without regard to case.
namespace {

// Folds ASCII letters only, so names that differ in the case of other letters stay distinct.
std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

bool is_mapped_name(const std::u16string& key) {
  return key == u"WINDIR" || key == u"SYSTEMROOT" || key == u"TEMP" || key == u"TMP";
}

// The lock guards both other members. The spelling is kept beside the folded name because the host
// environment tells cases apart and must be addressed by the exact name.
struct Environment {
  std::mutex lock;
  bool loaded = false;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> vars;  // folded name -> (name, value)
};

Environment& environment() {
  static Environment* e = new Environment;
  return *e;
}

// With the lock held: the host's variables, less the ones that name Windows
// folders (those answer the mapped folders of the root).
void load_locked(Environment& e) {
  // The host's variables are read once; later changes made to them by other means are not seen.
  if (e.loaded) return;
  e.loaded = true;
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::u16string name = zrt::to_utf16(entry.substr(0, eq));
    std::u16string key = folded(name);
    if (is_mapped_name(key)) continue;
    // emplace keeps the first entry, so if the host has both "Path" and "PATH", the one listed
    // first counts.
    e.vars.emplace(key, std::make_pair(name, zrt::to_utf16(entry.substr(eq + 1))));
  }
}

// The table comes first, so a TEMP set by the program overrides the mapped folder, and deleting it
// brings that folder back. The lock is released before existing() touches the disk.
std::optional<std::u16string> lookup(std::u16string_view name) {
  std::u16string key = folded(name);
  {
    auto& e = environment();
    std::lock_guard g(e.lock);
    load_locked(e);
    auto it = e.vars.find(key);
    if (it != e.vars.end()) return it->second.second;
  }
  if (key == u"WINDIR" || key == u"SYSTEMROOT") return existing(kWindows);
  if (key == u"TEMP" || key == u"TMP") return existing(kTemp);
  return std::nullopt;
}

}  // namespace

ZRT_API DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto value = lookup(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return zrt::copy_sized(*value, buffer, size);
}

ZRT_API BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  // An '=' in the name would split the host's "name=value" entry at the wrong place.
  if (!name || !*name || std::u16string_view(name).find(u'=') != std::u16string_view::npos)
    return fail(ERROR_INVALID_PARAMETER);
  std::u16string key = folded(name);
  auto& e = environment();
  std::lock_guard g(e.lock);
  load_locked(e);
  // If the table holds "Path" and "PATH" is set, the host's "Path" is removed first, so child
  // processes see one variable and not two.
  auto it = e.vars.find(key);
  // The host environment follows, so that child processes inherit the change.
  if (it != e.vars.end() && it->second.first != name) ::unsetenv(zrt::to_utf8(it->second.first).c_str());
  if (value) {
    e.vars[key] = {std::u16string(name), std::u16string(value)};
    ::setenv(zrt::to_utf8(name).c_str(), zrt::to_utf8(value).c_str(), 1);
  } else {
    if (it != e.vars.end()) e.vars.erase(it);
    ::unsetenv(zrt::to_utf8(name).c_str());
  }
  return TRUE;
}

ZRT_API DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in(source);
  std::u16string out;
  size_t i = 0;
  // In "50% of %TEMP%" the first pair encloses " of ", which is no variable. "% of " is copied,
  // the scan resumes at the second %, and TEMP is expanded after all.
  while (i < in.size()) {
    size_t open = in.find(u'%', i);
    if (open == std::u16string_view::npos) {
      out += in.substr(i);
      break;
    }
    out += in.substr(i, open - i);
    size_t close = in.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out += in.substr(open);
      break;
    }
    // Two adjacent percent signs enclose no name, so they are not looked up and both stay in the
    // text.
    auto value = close > open + 1 ? lookup(in.substr(open + 1, close - open - 1)) : std::nullopt;
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // An unknown name stays as written; its closing % may open the next one.
      out += in.substr(open, close - open);
      i = close;
    }
  }
  // The result counts the terminator, whether or not the text fitted.
  if (buffer && out.size() < size) {
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = u'\0';
  }
  return static_cast<DWORD>(out.size() + 1);
}
