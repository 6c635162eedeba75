// Printer addresses as the port page shows and reads them: 16 bytes, IPv4 in
// the first four (a.b.c.d), IPv6 as eight 16-bit fields, high byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace port_ui {

using Address = std::array<uint8_t, 16>;

// A typed IPv4 address: leading blanks skipped, at least 7 characters, four
// decimal numbers of one to three digits, each at most 255, the first 1 to 223
// and not 127, nothing after the fourth.
std::optional<Address> ParseIpv4Address(std::u16string_view text);
// A typed IPv6 address: leading blanks skipped, at least 4 characters, at most
// eight fields of one to four hex digits; one empty inner field stands for the
// missing zero fields, else there are eight.
std::optional<Address> ParseIpv6Address(std::u16string_view text);

std::u16string Ipv4Text(const Address& address);
// Lower-case fields without leading zeros; the first run of zero fields (six
// down to two long) with a field on both sides becomes "::"; all zero: empty.
std::u16string Ipv6Text(const Address& address);
std::u16string AddressText(const Address& address, bool ipv6);

// The number a list item carries: the IPv4 address (or the last four IPv6
// bytes) read big-endian; 0 for an all-zero address.
uint32_t AddressNumber(const Address& address, bool ipv6);

}  // namespace port_ui
