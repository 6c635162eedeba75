// Registry names and records of the port monitors' port entries. The monitors
// write these values for every port; both printer drivers read them below the
// same keys, and the port UIs and spoolctl send the port configuration record.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Value "Property" of a port key: the port's configuration (little-endian).
inline constexpr char16_t kPropertyValue[] = u"Property";

// Port kinds (PortPropertyBlock::port_kind).
inline constexpr uint32_t kPortKindNull = 0;     // data accepted and discarded
inline constexpr uint32_t kPortKindFile = 1;     // data written unchanged to a dated file
inline constexpr uint32_t kPortKindPrinter = 3;  // jobs run on the card printer

// Address families (PortPropertyBlock::address_family).
inline constexpr uint8_t kAddressIpv4 = 0;
inline constexpr uint8_t kAddressIpv6 = 1;

struct PortPropertyBlock {
  uint32_t port_kind;
  uint32_t reserved0;
  char16_t file_prefix[16];     // FILE port: start of the output file name
  char16_t file_extension[16];  // FILE port: extension without the dot; empty: none
  char16_t output_folder[214];  // FILE port: folder of the output files
  uint32_t file_output_on;      // FILE port: 0 refuses jobs
  uint8_t host_adapter;         // USB: 0 to 3
  uint8_t target_id;            // USB: 0 to 14
  uint8_t network_address[16];  // TCP/IP: IPv4 in the first four bytes (a.b.c.d), or IPv6
  uint8_t address_family;       // kAddressIpv4 / kAddressIpv6
  uint8_t unit_turnover;        // unit flags: 1 installed, 0 not
  uint8_t unit_remedy;
  uint8_t unit_ic_contactless;
  uint8_t unit_ic_contact;
  uint8_t unit_mg_iso;
  uint8_t unit_mg_jis;
  uint8_t unit_lock;
  uint8_t unit_laminate;
  uint8_t reserved1[7];
  char16_t reserved_text1[12];  // stored and returned unchanged
  char16_t reserved_text2[25];
  uint32_t reserved_number1;    // the port UI writes 5000
  uint32_t reserved_number2;    // the port UI writes 24
  uint8_t reserved2[12];
  char16_t reserved_text3[4];
  uint32_t throughput_report;   // 1: report job size and time at every job end
  uint8_t reserved3[4];
};
static_assert(sizeof(PortPropertyBlock) == 648);
static_assert(offsetof(PortPropertyBlock, port_kind) == 0);
static_assert(offsetof(PortPropertyBlock, reserved0) == 4);
static_assert(offsetof(PortPropertyBlock, file_prefix) == 8);
static_assert(offsetof(PortPropertyBlock, file_extension) == 40);
static_assert(offsetof(PortPropertyBlock, output_folder) == 72);
static_assert(offsetof(PortPropertyBlock, file_output_on) == 500);
static_assert(offsetof(PortPropertyBlock, host_adapter) == 504);
static_assert(offsetof(PortPropertyBlock, target_id) == 505);
static_assert(offsetof(PortPropertyBlock, network_address) == 506);
static_assert(offsetof(PortPropertyBlock, address_family) == 522);
static_assert(offsetof(PortPropertyBlock, unit_turnover) == 523);
static_assert(offsetof(PortPropertyBlock, unit_remedy) == 524);
static_assert(offsetof(PortPropertyBlock, unit_ic_contactless) == 525);
static_assert(offsetof(PortPropertyBlock, unit_ic_contact) == 526);
static_assert(offsetof(PortPropertyBlock, unit_mg_iso) == 527);
static_assert(offsetof(PortPropertyBlock, unit_mg_jis) == 528);
static_assert(offsetof(PortPropertyBlock, unit_lock) == 529);
static_assert(offsetof(PortPropertyBlock, unit_laminate) == 530);
static_assert(offsetof(PortPropertyBlock, reserved1) == 531);
static_assert(offsetof(PortPropertyBlock, reserved_text1) == 538);
static_assert(offsetof(PortPropertyBlock, reserved_text2) == 562);
static_assert(offsetof(PortPropertyBlock, reserved_number1) == 612);
static_assert(offsetof(PortPropertyBlock, reserved_number2) == 616);
static_assert(offsetof(PortPropertyBlock, reserved2) == 620);
static_assert(offsetof(PortPropertyBlock, reserved_text3) == 632);
static_assert(offsetof(PortPropertyBlock, throughput_report) == 640);
static_assert(offsetof(PortPropertyBlock, reserved3) == 644);

// The record of the Xcv commands "AddPort", "ConfigPort" and "GetConfigInfo".
inline constexpr uint32_t kPortConfigVersion = 1;
inline constexpr uint32_t kPortConfigTag = 0x04F1405F;
inline constexpr size_t kPortNameChars = 64;  // with the terminator

struct PortConfigRecord {
  char16_t port_name[kPortNameChars];  // terminated, at most 63 characters
  uint32_t version;                     // kPortConfigVersion
  uint32_t tag;                         // kPortConfigTag
  uint32_t record_size;                 // sizeof(PortConfigRecord)
  uint32_t reserved;
  PortPropertyBlock properties;
};
static_assert(sizeof(PortConfigRecord) == 792);
static_assert(offsetof(PortConfigRecord, port_name) == 0);
static_assert(offsetof(PortConfigRecord, version) == 128);
static_assert(offsetof(PortConfigRecord, tag) == 132);
static_assert(offsetof(PortConfigRecord, record_size) == 136);
static_assert(offsetof(PortConfigRecord, reserved) == 140);
static_assert(offsetof(PortConfigRecord, properties) == 144);

// "DeletePort" takes the terminated port name in a buffer of at least this size.
inline constexpr size_t kDeletePortInputBytes = 236;

}  // namespace port_registry
