// Private helpers of the module loader: how a Windows module name relates to
// the host file, and the Windows forms of a module's name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zrt/paths.h"
#include "zrt/text.h"
#include "zrt/files.h"

namespace zrt::modules {

struct ModuleName {
  std::u16string folder;        // the folder part as given; empty for a bare name
  std::u16string windows_file;  // "x.dll" (an extension-less name gets ".dll")
  std::string host_file;        // "x.so"
};

inline std::optional<ModuleName> split_module_name(std::u16string_view name) {
  size_t sep = name.find_last_of(u"\\/");
  std::u16string_view file = sep == std::u16string_view::npos ? name : name.substr(sep + 1);
  ModuleName out;
  if (sep != std::u16string_view::npos) out.folder = sep == 0 ? std::u16string(1, name[0]) : std::u16string(name.substr(0, sep));
  if (!file.empty() && file.back() == u'.') file.remove_suffix(1);  // "x." names no extension
  if (file.empty()) return std::nullopt;
  size_t dot = file.rfind(u'.');
  std::u16string_view stem = dot == std::u16string_view::npos ? file : file.substr(0, dot);
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : file.substr(dot);
  if (ext.empty() || zrt::paths::equal_nocase(ext, u".dll") || ext == u".so") {
    out.windows_file = std::u16string(stem) + u".dll";
    out.host_file = zrt::to_utf8(stem) + ".so";
  } else {
    out.windows_file = std::u16string(file);
    out.host_file = zrt::to_utf8(file);
  }
  return out;
}

// "C:\...", "\\?\C:\...", a host path "/..." or a path from the current drive's
// root "\..."; anything else would depend on the current folder.
inline bool is_absolute_name(std::u16string_view name) {
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (name.size() >= 3 && name[1] == u':' && sep(name[2])) return true;
  if (name.size() >= 4 && name.substr(0, 4) == u"\\\\?\\") return true;
  return !name.empty() && sep(name[0]) && !(name.size() > 1 && sep(name[1]));
}

// A regular file in `folder` whose name equals `file` without regard to case.
inline std::optional<std::filesystem::path> find_nocase(const std::filesystem::path& folder, const std::string& file) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / file, ec)) return folder / file;
  std::u16string wanted = zrt::to_utf16(file);
  for (const std::string& name : zrt::files::folder_names(folder))
    if (zrt::paths::equal_nocase(zrt::to_utf16(name), wanted) && std::filesystem::is_regular_file(folder / name, ec))
      return folder / name;
  return std::nullopt;
}

// "x.so" -> "x.dll"; an extension-less file is "x.exe" for the program, else "x.dll".
inline std::u16string windows_module_name(std::u16string file, bool program) {
  if (file.size() > 3 && file.ends_with(u".so")) return file.substr(0, file.size() - 3) + u".dll";
  if (file.find(u'.') == std::u16string::npos) return file + (program ? u".exe" : u".dll");
  return file;
}

}  // namespace zrt::modules
