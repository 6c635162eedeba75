// Which printer stands behind a printer's port: the address values the port
// monitors keep in their port keys (USB "ScsiId", network "IPaddr"/"IPv4v6").
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "win/types.h"

namespace cpd::encoding {

// Monitor port keys below the monitors key.
inline constexpr char16_t kUsbPortsKey[] = u"ZRT6200U Port\\Ports";
inline constexpr char16_t kNetPortsKey[] = u"ZRT6200N Port\\Ports";

// Reads one value of the printer's port key into the zeroed buffer (at most its size).
bool ReadPortUnitValue(std::u16string_view printer_name, std::u16string_view monitor_port_key,
                       std::u16string_view value_name, std::span<BYTE> buffer);

// The "ScsiId" byte of the printer's USB port: host adapter 0, target 0 to 14.
std::optional<BYTE> GetUsbPortScsiId(std::u16string_view printer_name);

// The network address of the printer's port into the buffer (its capacity must be
// more than 3); length 4 (IPv4), 16 (IPv6) or 0 (IPv6 that does not fit, zeroed).
bool GetNetPortAddress(std::u16string_view printer_name, std::span<BYTE> buffer, DWORD& length);

// Address bytes: {1, host adapter, target} (3), {2, IPv4} (5) or {3, IPv6} (17);
// 0 when the port has no address or the address does not fit the buffer.
DWORD GetPortAddressBytes(std::u16string_view printer_name, std::span<BYTE> buffer);

}  // namespace cpd::encoding
