/*
 * Looks up in the registry how a printer is connected and packs the answer into bytes. A lookup
 * goes from the printer's name to its port name, and from there to the port's key under a print
 * monitor, where the unit values are. GetPortAddressBytes tries the USB id first and the network
 * address second. Nothing is cached, so each call reads the registry again.
 */
#include "cpdencoding/port_address.h"

#include <algorithm>
#include <array>
#include <string>

#include "port_registry_names.h"
#include "win/registry.h"

namespace cpd::encoding {
namespace {

constexpr char16_t kPrintersKeyPath[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr size_t kKeyPathMax = 512;  // characters, terminator included
constexpr DWORD kPortValueMax = 255;  // bytes of the printer's "Port" value

// Closes its handle at scope exit, which covers the early returns of the callers. Open it once per
// object: a second open would overwrite the first handle.
class Key {
 public:
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  bool open(const std::u16string& path) {
    return path.size() < kKeyPathMax && RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &h_) == ERROR_SUCCESS;
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

std::optional<std::u16string> PrinterPort(std::u16string_view printer_name) {
  Key key;
  if (!key.open(std::u16string(kPrintersKeyPath) + u"\\" + std::u16string(printer_name))) return std::nullopt;
  std::array<WCHAR, kPortValueMax / 2 + 1> port{};
  DWORD size = kPortValueMax;
  if (RegQueryValueExW(key.get(), u"Port", nullptr, nullptr, reinterpret_cast<BYTE*>(port.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The query may fill 255 of the array's 256 bytes, and the registry does not guarantee a
  // terminator. Clearing the last character ends the name in either case.
  port.back() = 0;
  std::u16string name(port.data());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

bool ReadPortUnitValue(std::u16string_view printer_name, std::u16string_view monitor_port_key,
                       std::u16string_view value_name, std::span<BYTE> buffer) {
  if (printer_name.empty() || buffer.empty()) return false;
  auto port = PrinterPort(printer_name);
  if (!port) return false;
  Key key;
  if (!key.open(std::u16string(port_registry::kMonitorsKeyPath) + u"\\" + std::u16string(monitor_port_key) + u"\\" +
                *port))
    return false;
  // Callers read fixed positions, so a value shorter than the buffer must leave zeros behind it. A
  // value longer than the buffer makes the query fail.
  std::fill(buffer.begin(), buffer.end(), BYTE{0});
  std::u16string value(value_name);
  DWORD size = static_cast<DWORD>(buffer.size());
  return RegQueryValueExW(key.get(), value.c_str(), nullptr, nullptr, buffer.data(), &size) == ERROR_SUCCESS;
}

std::optional<BYTE> GetUsbPortScsiId(std::u16string_view printer_name) {
  std::array<BYTE, 255> value{};
  if (!ReadPortUnitValue(printer_name, kUsbPortsKey, port_registry::kScsiIdValue, value)) return std::nullopt;
  if (value[0] > 14) return std::nullopt;
  return value[0];
}

bool GetNetPortAddress(std::u16string_view printer_name, std::span<BYTE> buffer, DWORD& length) {
  if (buffer.size() <= 3) return false;
  std::array<BYTE, 255> version{};
  std::array<BYTE, 255> address{};
  if (!ReadPortUnitValue(printer_name, kNetPortsKey, port_registry::kIpVersionValue, version) ||
      !ReadPortUnitValue(printer_name, kNetPortsKey, port_registry::kIpAddrValue, address))
    return false;
  size_t n = version[0] == 0 ? 4 : 16;
  // Only the 16-byte case can get here, since at least 4 bytes were required above. It still
  // returns true, so callers must look at the length as well.
  if (buffer.size() < n) {
    std::fill(buffer.begin(), buffer.end(), BYTE{0});
    length = 0;
    return true;
  }
  std::copy_n(address.begin(), n, buffer.begin());
  length = static_cast<DWORD>(n);
  return true;
}

DWORD GetPortAddressBytes(std::u16string_view printer_name, std::span<BYTE> buffer) {
  if (printer_name.empty() || buffer.empty()) return 0;
  if (auto id = GetUsbPortScsiId(printer_name)) {
    if (buffer.size() < 3) return 0;
    buffer[0] = 1;
    // Id 4 becomes 01 00 04. Accepted ids end at 14, so this upper half is 0.
    buffer[1] = static_cast<BYTE>(*id >> 4);
    buffer[2] = static_cast<BYTE>(*id & 0x0F);
    return 3;
  }
  DWORD length = 0;
  if (!GetNetPortAddress(printer_name, buffer.subspan(1), length)) {
    buffer[0] = 0;
    return 0;
  }
  // A length of 0, meaning the address did not fit, also selects 17 and is then caught by the size
  // test.
  DWORD total = length == 4 ? 5 : 17;
  // An IPv6 address that did not fit: never report bytes past the buffer.
  if (total > buffer.size()) return 0;
  buffer[0] = length == 4 ? 2 : 3;
  return total;
}

}  // namespace cpd::encoding
