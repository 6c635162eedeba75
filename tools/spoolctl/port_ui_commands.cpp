// spoolctl add-port-ui, configure-port and delete-port: the monitor's port UI
// through the spooler (AddPortW, ConfigurePortW, DeletePortW). Its sheet is
// shown by the front end, or waits headless for uictl.
#include "port_ui_commands.h"

#include <iostream>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/text.h"

namespace spoolctl {

std::optional<int> run_port_ui_command(const std::string& cmd, const std::vector<std::string>& positional,
                                       const std::string& monitor) {
  enum { add, configure, remove } what;
  if (cmd == "add-port-ui") what = add;
  else if (cmd == "configure-port") what = configure;
  else if (cmd == "delete-port") what = remove;
  else return std::nullopt;
  if (what == add ? (monitor.empty() || !positional.empty()) : positional.size() != 1) {
    std::cerr << "spoolctl: " << (what == add ? "add-port-ui needs --monitor M" : cmd + " needs NAME") << "\n";
    return 2;
  }
  std::u16string object = zrt::to_utf16(what == add ? monitor : positional[0]);
  BOOL ok = what == add         ? AddPortW(nullptr, nullptr, object.data())
            : what == configure ? ConfigurePortW(nullptr, nullptr, object.data())
                                : DeletePortW(nullptr, nullptr, object.data());
  if (ok) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_CANCELLED) {
    std::cout << "cancelled\n";
    return 1;
  }
  std::cerr << "spoolctl: " << cmd << " failed (error " << error << ")\n";
  return 1;
}

}  // namespace spoolctl
