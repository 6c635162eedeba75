// The port UI commands of spoolctl.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace spoolctl {

// The exit code of add-port-ui, configure-port or delete-port; nothing for another command.
std::optional<int> run_port_ui_command(const std::string& cmd, const std::vector<std::string>& positional,
                                       const std::string& monitor);

}  // namespace spoolctl
