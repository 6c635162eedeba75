// A value of a port's key below its monitor, as the monitors write it (REG_BINARY);
// empty when the port or the value is not there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "port_registry_names.h"
#include "win/registry.h"

namespace pm_test {

inline std::vector<uint8_t> PortValue(std::u16string_view monitor, std::u16string_view port,
                                      std::u16string_view value) {
  std::u16string path = std::u16string(port_registry::kMonitorsKeyPath) + u"\\" + std::u16string(monitor) +
                        u"\\Ports\\" + std::u16string(port);
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  std::u16string v(value);
  std::vector<uint8_t> data(1024);
  DWORD type = 0, size = 1024;
  LONG rc = RegQueryValueExW(k, v.c_str(), nullptr, &type, data.data(), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_BINARY) return {};
  data.resize(size);
  return data;
}

}  // namespace pm_test
