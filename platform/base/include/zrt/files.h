// The platform's side of file operations: what Windows leaves to a restart,
// and the listing of a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zrt::files {

// Carries out, in order, the moves and deletions that MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT recorded under the state root, and forgets them;
// returns how many succeeded. A restart of the installation calls it.
__attribute__((visibility("default"))) size_t run_pending_moves();

// The names in a host folder ("." and ".." left out), in the order the folder
// gives them; empty when it cannot be read. An allocation failure is thrown as
// std::bad_alloc (std::filesystem's directory iteration ends the process then).
__attribute__((visibility("default"))) std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace zrt::files
