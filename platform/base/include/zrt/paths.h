// The one rule that maps Windows paths onto the host.
//
//   "C:\Windows\System32\x.dll"  ->  <root>/drives/c/Windows/System32/x.dll
//   "C:\Program Files\ZRT6200\x" ->  <root>/drives/c/Program Files/ZRT6200/x when it is
//                                  there, else <module folder>/x (the build's bin
//                                  folder); written: always the root's (a file of the
//                                  build is copied there first)
//   "/tmp/x"                     ->  /tmp/x             (host paths pass unchanged)
//   "x\y.txt"                    ->  <current folder>/x/y.txt
//
// Backslashes and slashes both separate. Every component below a drive matches an
// existing entry without regard to case; a component that does not exist yet keeps
// the case it was given.
//
// In an installed module folder (the module folder, System32 of the root) a
// Windows module name "x.dll" names the host file "x.so". The root's
// etc/platform.conf may hide modules from the loader and the file calls
// (`modules.hidden = usbctl, ...`) or keep them visible but make their load
// fail as a missing dependency would (`modules.unloadable = netctl`).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#define ZRT_PATHS_API __attribute__((visibility("default")))

namespace zrt::paths {

// The Windows name of the build's module folder.
inline constexpr std::u16string_view kModuleDirWindows = u"C:\\Program Files\\ZRT6200";

enum class Use { read, write };

// The host path of a Windows path; empty for a path that cannot be mapped
// (a UNC path or a malformed drive). `use` says whether the file is to be
// created or written.
ZRT_PATHS_API std::filesystem::path to_host(std::u16string_view windows_path, Use use = Use::read);

// Whether a module (its name without extension, any case) is listed under the
// root's setting `key` ("modules.hidden", "modules.unloadable").
ZRT_PATHS_API bool module_listed(std::string_view key, std::string_view stem);

// The Windows path of a host path below the root's drives or the module folder;
// other host paths come back as they are, with backslashes.
ZRT_PATHS_API std::u16string to_windows(const std::filesystem::path& host_path);

// The build's module folder: the folder zrtbase.so was loaded from.
ZRT_PATHS_API std::filesystem::path module_dir();

// Case-insensitive comparison of two ASCII-cased UTF-16 texts.
ZRT_PATHS_API bool equal_nocase(std::u16string_view a, std::u16string_view b);

}  // namespace zrt::paths
