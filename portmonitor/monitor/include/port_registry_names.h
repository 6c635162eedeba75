// Registry names of the port monitors' port entries. The monitors write these
// values for every port; both printer drivers read them below the same keys.
#pragma once

namespace port_registry {

// Root of the monitor keys, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kMonitorsKeyPath[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

// Monitor key names.
inline constexpr char16_t kTcpIpMonitorName[] = u"ZRT6200N Port";
inline constexpr char16_t kUsbMonitorName[] = u"ZRT6200U Port";

// Subkey of a monitor key holding one subkey per port.
inline constexpr char16_t kPortsKeyName[] = u"Ports";

// Values of a port key (all REG_BINARY), in the order the monitors write them.
inline constexpr char16_t kScsiIdValue[] = u"ScsiId";
inline constexpr char16_t kIpAddrValue[] = u"IPaddr";
inline constexpr char16_t kIpVersionValue[] = u"IPv4v6";
inline constexpr char16_t kUnitTurnoverValue[] = u"Unit_Turnover";
inline constexpr char16_t kUnitRemedyValue[] = u"Unit_Remedy";
inline constexpr char16_t kUnitIcConlessValue[] = u"Unit_ICConless";
inline constexpr char16_t kUnitIcContactValue[] = u"Unit_ICContact";
inline constexpr char16_t kUnitMgIsoValue[] = u"Unit_MGISO";
inline constexpr char16_t kUnitMgJisValue[] = u"Unit_MGJIS";
inline constexpr char16_t kUnitLockValue[] = u"Unit_Lock";
inline constexpr char16_t kUnitLaminateValue[] = u"Unit_Laminate";

inline constexpr const char16_t* PortUnitValueNames[] = {
    kScsiIdValue,        kIpAddrValue,        kIpVersionValue, kUnitTurnoverValue,
    kUnitRemedyValue,    kUnitIcConlessValue, kUnitIcContactValue, kUnitMgIsoValue,
    kUnitMgJisValue,     kUnitLockValue,      kUnitLaminateValue,
};
static_assert(sizeof(PortUnitValueNames) / sizeof(PortUnitValueNames[0]) == 11);

}  // namespace port_registry
