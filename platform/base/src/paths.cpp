#include "zrt/paths.h"

#include <dlfcn.h>

#include <optional>
#include <vector>

#include "zrt/config.h"
#include "zrt/root.h"
#include "zrt/text.h"
#include "zrt/files.h"

namespace zrt::paths {
namespace {

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::vector<std::u16string> split(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::u16string cur;
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// Drops "." and resolves ".." against the components before it, never above the first.
std::vector<std::u16string> resolve_dots(std::vector<std::u16string> parts) {
  std::vector<std::u16string> out;
  for (auto& part : parts) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  return out;
}

// Appends components below base, matching existing entries without regard to case.
std::filesystem::path descend(std::filesystem::path base, const std::vector<std::u16string>& parts, size_t from) {
  bool exists = true;
  for (size_t i = from; i < parts.size(); ++i) {
    const auto& part = parts[i];
    if (part == u".") continue;
    if (part == u"..") {
      if (base.has_parent_path()) base = base.parent_path();
      continue;
    }
    std::string name = to_utf8(part);
    if (exists) {
      std::error_code ec;
      if (!std::filesystem::exists(base / name, ec)) {
        bool found = false;
        for (const std::string& candidate : zrt::files::folder_names(base)) {
          if (equal_nocase(to_utf16(candidate), part)) {
            name = candidate;
            found = true;
            break;
          }
        }
        if (!found) exists = false;
      }
    }
    base /= name;
  }
  return base;
}


// The host file of a module name in an installed module folder: "x.dll" is
// "x.so"; a hidden module is not there at all.
std::filesystem::path module_file(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.size() < 4) return path;
  std::u16string ext = to_utf16(name.substr(name.size() - 4));
  bool dll = equal_nocase(ext, u".dll");
  if (!dll && ext.substr(1) != u".so") return path;
  std::string stem = name.substr(0, name.size() - (dll ? 4 : 3));
  auto folder = path.parent_path().lexically_normal();
  std::error_code ec;
  bool installed = folder == module_dir().lexically_normal() ||
                   std::filesystem::equivalent(folder, zrt::root::dir() / "drives" / "c" / "Windows" / "System32", ec);
  if (!installed) return path;
  if (module_listed("modules.hidden", stem)) return folder / (stem + ".hidden");
  if (!dll || std::filesystem::exists(path, ec)) return path;
  auto so = descend(folder, {to_utf16(stem + ".so")}, 0);  // matched without regard to case
  return std::filesystem::exists(so, ec) ? so : path;
}

// The build's module folder as a root has it: its own files first, then the build's.
std::filesystem::path program_file(const std::vector<std::u16string>& parts, size_t from, Use use) {
  auto own = descend(zrt::root::dir() / "drives" / "c" / "Program Files" / "ZRT6200", parts, from);
  auto shipped = descend(module_dir(), parts, from);
  std::error_code ec;
  if (use == Use::write) {
    std::filesystem::create_directories(own.parent_path(), ec);
    if (!std::filesystem::exists(own, ec) && std::filesystem::is_regular_file(shipped, ec))
      std::filesystem::copy_file(shipped, own, ec);  // written for this root only
    return own;
  }
  // Folders are the build's (modules load from there); files the root's when it has them.
  if (std::filesystem::is_regular_file(own, ec)) return own;
  return module_file(shipped);
}

}  // namespace

bool module_listed(std::string_view key, std::string_view stem) {
  auto value = zrt::config::get(key);
  if (!value || stem.empty()) return false;
  std::u16string wanted = to_utf16(std::string(stem));
  std::string item;
  for (size_t i = 0; i <= value->size(); ++i) {
    char c = i < value->size() ? (*value)[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty() && equal_nocase(to_utf16(item), wanted)) return true;
      item.clear();
    } else {
      item += c;
    }
  }
  return false;
}

bool equal_nocase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::filesystem::path module_dir() {
  static const std::filesystem::path dir = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&module_dir), &info);
    return std::filesystem::absolute(info.dli_fname ? info.dli_fname : ".").parent_path();
  }();
  return dir;
}

std::filesystem::path to_host(std::u16string_view p, Use use) {
  if (p.empty()) return {};
  if (p[0] == u'/' && !(p.size() > 1 && p[1] == u'/')) return to_utf8(p);  // already a host path
  if (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/')) {
    // "\\?\C:\..." is a long local path; other UNC paths have no host form here.
    if (p.size() >= 4 && p[2] == u'?' && (p[3] == u'\\')) return to_host(p.substr(4), use);
    return {};
  }
  bool drive = p.size() >= 2 && p[1] == u':' &&
               ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
  if (drive) {
    if (p.size() > 2 && p[2] != u'\\' && p[2] != u'/') return {};  // drive-relative paths are not used
    // ".." never leaves the drive: it is resolved on the Windows path, stopping
    // at the drive's root, before anything is mapped.
    auto parts = resolve_dots(split(p.substr(2)));
    auto module_parts = split(kModuleDirWindows.substr(3));
    bool in_module_dir = parts.size() >= module_parts.size() &&
                         std::equal(module_parts.begin(), module_parts.end(), parts.begin(),
                                    [](const auto& a, const auto& b) { return equal_nocase(a, b); });
    if (in_module_dir && fold(p[0]) == fold(kModuleDirWindows[0])) return program_file(parts, module_parts.size(), use);
    std::string letter(1, static_cast<char>(fold(p[0])));
    auto base = zrt::root::dir() / "drives" / letter;
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    return module_file(descend(base, parts, 0));
  }
  std::u16string here = to_windows(std::filesystem::current_path());
  bool on_drive = here.size() >= 2 && here[1] == u':';
  // From the root of the current folder's drive: a drive under the root, or the
  // host's own tree when the current folder is outside the drives.
  if (p[0] == u'\\' || p[0] == u'/')
    return on_drive ? to_host(here.substr(0, 2) + std::u16string(p), use) : descend("/", split(p), 0);
  // Relative to the current folder, within its drive.
  if (on_drive) return to_host(here + u'\\' + std::u16string(p), use);
  return descend(std::filesystem::current_path(), split(p), 0);
}

std::u16string to_windows(const std::filesystem::path& host) {
  auto abs = std::filesystem::absolute(host).lexically_normal();
  auto under = [&](const std::filesystem::path& base) -> std::optional<std::filesystem::path> {
    auto rel = abs.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel;
  };
  auto join = [](std::u16string head, const std::filesystem::path& rel) {
    for (const auto& part : rel) {
      if (part == ".") continue;
      head += u'\\';
      head += to_utf16(part.string());
    }
    return head;
  };
  if (auto rel = under(module_dir())) return join(std::u16string(kModuleDirWindows), *rel);
  if (auto rel = under(zrt::root::dir() / "drives" / "c" / "Program Files" / "ZRT6200"))
    return join(std::u16string(kModuleDirWindows), *rel);
  if (auto rel = under(zrt::root::dir() / "drives")) {
    auto it = rel->begin();
    if (it != rel->end()) {
      std::u16string head = to_utf16(it->string());
      if (head.size() == 1) {
        head[0] = static_cast<char16_t>(head[0] >= u'a' && head[0] <= u'z' ? head[0] - 32 : head[0]);
        head += u':';
        std::filesystem::path tail;
        for (++it; it != rel->end(); ++it) tail /= *it;
        auto out = join(head, tail);
        return out.size() == 2 ? out + u'\\' : out;
      }
    }
  }
  std::u16string out = to_utf16(abs.string());
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

}  // namespace zrt::paths
