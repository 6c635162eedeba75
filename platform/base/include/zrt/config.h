// Per-root platform settings: <root>/etc/platform.conf, lines "key = value",
// '#' starts a comment line. Read again when the root changes or the file does.
//
// Keys in use: user.<uid>.name, user.admin, user.elevated, computer.name,
// computer.dns_name, computer.dns_domain, os.major, os.minor, os.build,
// os.platform_id, os.product_type, os.csd, os.service_pack_major,
// os.service_pack_minor, os.suite_mask, modules.hidden, modules.unloadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#define ZRT_CONFIG_API __attribute__((visibility("default")))

namespace zrt::config {

// The settings file of the current root.
ZRT_CONFIG_API std::filesystem::path file();

ZRT_CONFIG_API std::optional<std::string> get(std::string_view key);
// A number (decimal or 0x hex); the fallback when missing or not a number.
ZRT_CONFIG_API int64_t get_int(std::string_view key, int64_t fallback);
// 1/true/yes/on or 0/false/no/off; the fallback otherwise.
ZRT_CONFIG_API bool get_bool(std::string_view key, bool fallback);

// Sets (or with nullopt removes) a key and writes the file atomically (a
// temporary file renamed over it), keeping the other lines. False when the key
// or value cannot be stored (an empty key, '=' or '#' at the start of a key, a
// line break) or the file cannot be written.
ZRT_CONFIG_API bool set(std::string_view key, std::optional<std::string_view> value);

}  // namespace zrt::config
