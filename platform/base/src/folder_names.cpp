/*
 * Lists the names in a folder without "." and "..", in the order readdir gives them; a folder that
 * cannot be opened yields an empty list, not an error.
 */
#include <dirent.h>

#include <cstring>
#include <memory>

#include "zrt/files.h"

namespace zrt::files {

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  return names;
}

}  // namespace zrt::files
