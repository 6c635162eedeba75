// The emulated devices behind the device-change notifications (win/dbt.h).
#pragma once

#include <string>

#include "win/types.h"

namespace zrt::devices {

// The device interface class of the emulated USB printers, the sockets
// <root>/usb/<HA>-<T>.sock: {654F856B-A2BB-4885-B4D9-0F65506373E0}.
inline constexpr GUID kUsbPrinterInterface = {0x654F856Bu, 0xA2BBu, 0x4885u,
                                              {0xB4, 0xD9, 0x0F, 0x65, 0x50, 0x63, 0x73, 0xE0}};

// The interface name a device's notifications carry:
// \\?\USB#ZRT#<HA>-<T>#{654f856b-a2bb-4885-b4d9-0f65506373e0}.
__attribute__((visibility("default"))) std::u16string usb_interface_name(unsigned adapter, unsigned target);

}  // namespace zrt::devices
