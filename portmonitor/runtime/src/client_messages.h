// The printer manager's client message format, apart from the manager, so that
// it can be checked (and fuzzed) alone.
#pragma once

#include <string_view>

#include "cvxpm.h"

namespace pmrt {

// Texts of a request are at most this long.
inline constexpr size_t kClientNameChars = 260;
inline constexpr size_t kClientShortChars = 16;

// What a request asks of the manager.
class ClientMsgTarget {
 public:
  virtual ~ClientMsgTarget() = default;
  virtual DWORD printer_id(std::u16string_view name) = 0;  // 0: none
  virtual void register_client(std::u16string_view text1, std::u16string_view text2, DWORD mask) = 0;
  virtual void unregister_client(std::u16string_view text1, std::u16string_view text2) = 0;
  // The printer's name into the buffer (with its terminator); false for an unknown id.
  virtual bool printer_name(DWORD id, LPWSTR buffer, DWORD chars) = 0;
};

// Checks the type and length before it reads anything, reads each text only
// within the request and its field, and answers 0 (no reply) for an unknown
// type, a wrong length or too little reply room.
BOOL serve_client_msg(ClientMsgTarget& target, const BYTE* request, DWORD length, BYTE* reply, DWORD capacity,
                      LPDWORD reply_length);

}  // namespace pmrt
