// The reduced OS class of the monitors and their port UIs: 103 (Windows
// 2000), 104, 201, 202, 207 (Windows 8 and later), -1 for an unknown product.
#include "os_class.h"

#include <atomic>

#include "win/version.h"
#include "zrt/root.h"

namespace pm {

int GetMonitorOsClass() {
  // Computed once per state root (a root carries its own OS version).
  static std::atomic<int> cached{-1};
  static std::atomic<uint64_t> cached_root{0};
  if (cached != -1 && cached_root == zrt::root::generation()) return cached;
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v))) return -1;
  int os = -1;
  if (v.dwMajorVersion < 3 || v.dwMajorVersion >= 6) {
    os = 207;
  } else if (v.dwMajorVersion == 5) {
    if (v.dwMinorVersion == 0) os = 103;
    else if (v.dwMinorVersion == 1 || v.dwMinorVersion >= 3) os = 104;
    else if (v.wProductType == VER_NT_WORKSTATION) os = 201;
    else if (v.wProductType == VER_NT_DOMAIN_CONTROLLER || v.wProductType == VER_NT_SERVER) os = 202;
  }
  if (os != -1) {
    cached = os;
    cached_root = zrt::root::generation();
  }
  return os;
}

}  // namespace pm
