// The client side of the emulated printer's transports, shared by the
// printer command libraries: where a printer is found and how a connection
// is opened.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <sys/un.h>
#include <vector>

#include "zrt/emulator/wire.h"

namespace zrt::emu {

// The socket of a USB device below the root.
ZRT_EMU_VISIBLE std::filesystem::path usb_socket_path(uint32_t adapter, uint32_t target);
// The file that announces a network printer's port below the root: the
// address in its usual text form (dotted for IPv4, RFC 5952 for IPv6).
ZRT_EMU_VISIBLE std::filesystem::path net_port_file(const std::array<uint8_t, 16>& address, bool ipv6 = false);
// The port an emulated printer announces for a loopback IPv4 address, or for
// an IPv6 address (served on ::1); nothing for any other address: the
// libraries reach only the emulated printers.
ZRT_EMU_VISIBLE std::optional<uint16_t> announced_port(const std::array<uint8_t, 16>& address, bool ipv6 = false);

// Client side of the transports, shared by the command libraries.
// Connects and reads the printer's greeting within the time-out.
enum class OpenResult { ok, refused, unreachable, failed };
ZRT_EMU_VISIBLE OpenResult open_usb(uint32_t adapter, uint32_t target, std::chrono::milliseconds timeout, Fd& out);
ZRT_EMU_VISIBLE OpenResult open_tcp(const std::array<uint8_t, 16>& address, std::chrono::milliseconds timeout,
                                    Fd& out, std::vector<uint8_t>* greeting = nullptr, bool ipv6 = false);

// The USB devices of the root that answer a connection (accept or refuse it as
// busy), as (HA, T) in the order of host adapter, then target; HA 0-3, T 0-14.
ZRT_EMU_VISIBLE std::vector<std::pair<uint32_t, uint32_t>> usb_devices(std::chrono::milliseconds timeout);

// A datagram socket connected to a network printer (no greeting).
ZRT_EMU_VISIBLE OpenResult open_udp(const std::array<uint8_t, 16>& address, Fd& out, bool ipv6 = false);

// Helpers the server shares with the clients.
std::string dotted(const std::array<uint8_t, 16>& address);
std::string ipv6_text(const std::array<uint8_t, 16>& address);
struct sockaddr_un unix_address(const std::filesystem::path& path);  // throws when too long

}  // namespace zrt::emu
