// The three roles of the manager program.
#pragma once

namespace pmm {

// Runs as the service under the service control manager; 0, or 1 when the
// dispatcher could not start.
int run_service();
// The per-user host of the option-UI listener module; 0 when the listener ran
// and ended, else 1.
int run_ui_manager();

}  // namespace pmm
