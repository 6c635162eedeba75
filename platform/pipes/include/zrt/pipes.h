// The pipes library's own helpers beside the Windows calls of win/pipe.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#define ZRT_PIPES_API __attribute__((visibility("default")))

namespace zrt::pipes {

// The largest message a pipe carries. A longer write fails with
// ERROR_INVALID_PARAMETER; a peer announcing a longer frame is cut off.
inline constexpr uint32_t kMaxMessage = 65536;

// The pipe name of "\\.\pipe\NAME" (server = true), or of the client forms
// "\\.\pipe\NAME", "\\\pipe\NAME" and "\\COMPUTER\pipe\NAME" with this computer's
// name; nullopt with the Windows error (ERROR_BAD_NETPATH for another computer,
// ERROR_INVALID_NAME for anything else) in *error.
ZRT_PIPES_API std::optional<std::u16string> pipe_name_of(std::u16string_view path, bool server, uint32_t* error);

// The socket that carries a pipe: <root>/pipes/<escaped lower-case name>, or a
// hash of the name where the escaped form would not fit a socket address.
ZRT_PIPES_API std::filesystem::path socket_path(std::u16string_view pipe_name);

}  // namespace zrt::pipes
