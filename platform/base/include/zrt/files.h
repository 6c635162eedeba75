// The platform's side of file operations that Windows leaves to a restart.
#pragma once

#include <cstddef>

namespace zrt::files {

// Carries out, in order, the moves and deletions that MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT recorded under the state root, and forgets them;
// returns how many succeeded. A restart of the installation calls it.
__attribute__((visibility("default"))) size_t run_pending_moves();

}  // namespace zrt::files
