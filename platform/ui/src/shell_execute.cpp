// ShellExecuteW/ShellExecuteExW: a program (a name ending in ".exe") is started
// as CreateProcessW starts it; a document, folder or URL is handed to the
// host's xdg-open when there is a display and xdg-open is on the PATH. The
// name always goes as one argument of an argument list, never through a shell,
// so no name can change what runs. Every call is recorded in
// log/shell-execute.jsonl.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/shellapi.h"
#include "win/sync.h"
#include "zrt/command_line.h"
#include "zrt/json_lines.h"
#include "zrt/paths.h"
#include "zrt/process_info.h"
#include "zrt/root.h"
#include "zrt/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr intptr_t kDone = 42;          // any value above 32 is success
constexpr DWORD kNoAssociation = 1155;  // ERROR_NO_ASSOCIATION

std::u16string text_or_empty(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

bool ends_with_nocase(std::u16string_view s, std::u16string_view end) {
  return s.size() >= end.size() && zrt::paths::equal_nocase(s.substr(s.size() - end.size()), end);
}

// "scheme:" of two or more characters ("C:" is a drive): a URL, which never
// starts with '-', so xdg-open cannot take it for an option.
bool is_url(std::u16string_view s) {
  size_t colon = s.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!alpha(s[i]) && !(s[i] >= u'0' && s[i] <= u'9') && s[i] != u'+' && s[i] != u'.' && s[i] != u'-') return false;
  return true;
}

bool is_absolute(std::u16string_view p) {
  return (p.size() >= 2 && p[1] == u':') || (!p.empty() && (p[0] == u'\\' || p[0] == u'/'));
}

// The host's xdg-open when a display is there to show what it opens.
fs::path xdg_open() {
  auto set = [](const char* n) {
    const char* v = std::getenv(n);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return {};
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    size_t colon = dirs.find(':', at);
    std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!dir.empty() && dir[0] == '/') {
      fs::path candidate = fs::path(dir) / "xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return {};
}

// Starts `program target` with no shell in between and only the standard
// streams (an opener that stays must not hold this process's pipes open); a
// thread of its own reaps it.
pid_t spawn_opener(const fs::path& program, const std::string& target) {
  std::string p = program.string(), t = target;
  char* argv[] = {p.data(), t.data(), nullptr};
  pid_t pid = 0;
  if (zrt::spawn_plain(pid, argv[0], argv, environ) != 0) return 0;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

struct Request {
  HWND owner = nullptr;
  std::u16string operation, file, parameters, directory;
  int show = 0;
  bool want_process = false;
};

struct Outcome {
  intptr_t result = kDone;
  DWORD error = 0;
  std::string kind, opened_with;
  fs::path host;
  int64_t pid = 0;
  HANDLE process = nullptr;
};

// A Windows error of CreateProcessW as ShellExecute reports it.
intptr_t shell_result(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT: return ERROR_BAD_FORMAT;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    default: return SE_ERR_FNF;
  }
}

Outcome start_program(const Request& r) {
  Outcome o;
  o.kind = "program";
  std::u16string file = r.file;
  // A relative name is looked for in the given folder first.
  if (!is_absolute(file) && !r.directory.empty()) {
    std::u16string there = r.directory + u"\\" + file;
    std::error_code ec;
    fs::path host = zrt::paths::to_host(there);
    fs::path bare = host;
    bare.replace_extension();
    if (!host.empty() && (fs::is_regular_file(host, ec) || fs::is_regular_file(bare, ec))) file = there;
  }
  // The program quoted as Windows quotes it, then the caller's parameters unchanged:
  // CreateProcessW splits them into the argument list, no shell reads them.
  std::u16string line = zrt::quote_argument(file);
  if (!r.parameters.empty()) line += u" " + r.parameters;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(r.show);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      r.directory.empty() ? nullptr : r.directory.c_str(), &si, &pi)) {
    o.error = GetLastError();
    o.result = shell_result(o.error);
    return o;
  }
  o.opened_with = "CreateProcessW";
  o.pid = pi.dwProcessId;
  CloseHandle(pi.hThread);
  if (r.want_process) o.process = pi.hProcess;
  else CloseHandle(pi.hProcess);
  return o;
}

Outcome open_document(const Request& r, const std::u16string& file) {
  Outcome o;
  std::string target;
  if (is_url(file)) {
    o.kind = "url";
    target = zrt::to_utf8(file);
  } else {
    o.kind = "document";
    std::u16string full = is_absolute(file) || r.directory.empty() ? file : r.directory + u"\\" + file;
    o.host = zrt::paths::to_host(full);
    std::error_code ec;
    if (o.host.empty() || !fs::is_directory(o.host.parent_path(), ec)) {
      o.result = SE_ERR_PNF, o.error = ERROR_PATH_NOT_FOUND;
      return o;
    }
    if (!fs::exists(o.host, ec)) {
      o.result = SE_ERR_FNF, o.error = ERROR_FILE_NOT_FOUND;
      return o;
    }
    target = o.host.string();  // absolute: never taken for an option
  }
  if (fs::path opener = xdg_open(); !opener.empty())
    if (pid_t pid = spawn_opener(opener, target)) o.opened_with = "xdg-open", o.pid = pid;
  return o;
}

Outcome execute(const Request& r) {
  Outcome o;
  bool open = r.operation.empty() || zrt::paths::equal_nocase(r.operation, u"open");
  if (r.file.empty()) {
    o.result = SE_ERR_FNF, o.error = ERROR_FILE_NOT_FOUND;
  } else if (!open) {
    // Only "open" has a handler here (Windows: no application for that verb).
    o.kind = is_url(r.file) ? "url" : ends_with_nocase(r.file, u".exe") ? "program" : "document";
    o.result = SE_ERR_NOASSOC, o.error = kNoAssociation;
  } else if (!is_url(r.file) && ends_with_nocase(r.file, u".exe")) {
    o = start_program(r);
  } else {
    o = open_document(r, r.file);
  }
  return o;
}

Outcome run_and_record(const char* call, const Request& r) {
  Outcome o = execute(r);
  zrt::jsonl::append(zrt::root::subdir("log") / "shell-execute.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"call", std::string(call)},
                      {"owner", static_cast<int64_t>(reinterpret_cast<uintptr_t>(r.owner))},
                      {"operation", zrt::to_utf8(r.operation.empty() ? u"open" : r.operation)},
                      {"file", zrt::to_utf8(r.file)},
                      {"kind", o.kind},
                      {"host_path", o.host.string()},
                      {"parameters", zrt::to_utf8(r.parameters)},
                      {"directory", zrt::to_utf8(r.directory)},
                      {"show", int64_t{r.show}},
                      {"opened_with", o.opened_with},
                      {"started_pid", o.pid},
                      {"result", int64_t{o.result}},
                      {"time", zrt::jsonl::utc_timestamp()}});
  return o;
}

}  // namespace

ZRT_API HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                INT show) {
  Request r{hwnd, text_or_empty(operation), text_or_empty(file), text_or_empty(parameters), text_or_empty(directory),
            show, false};
  Outcome o = run_and_record("ShellExecuteW", r);
  if (o.result <= 32) SetLastError(o.error);
  return reinterpret_cast<HINSTANCE>(o.result);
}

ZRT_API BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Request r{info->hwnd,
            text_or_empty(info->lpVerb),
            text_or_empty(info->lpFile),
            text_or_empty(info->lpParameters),
            text_or_empty(info->lpDirectory),
            info->nShow,
            (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0};
  Outcome o = run_and_record("ShellExecuteExW", r);
  info->hInstApp = reinterpret_cast<HINSTANCE>(o.result);
  // Null when no process was started for the caller (a document, a failure).
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = o.process;
  if (o.result <= 32) {
    SetLastError(o.error);
    return FALSE;
  }
  return TRUE;
}
