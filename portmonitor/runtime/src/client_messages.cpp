/*
 * Turns one client request, held as a flat run of bytes, into one call on a ClientMsgTarget and a
 * reply in the caller's buffer. serve_client_msg picks the message by its leading DWORD, checks
 * the sizes, cuts the text fields out with read_text and puts a status DWORD first in the reply.
 * Nothing is kept between calls, so lasting state belongs to the target.
 */
#include "client_messages.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pmrt {
namespace {

DWORD read_dword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_dword(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }

// A text of at most `chars` characters from `bytes` bytes, up to its terminator.
std::u16string read_text(const BYTE* at, size_t bytes, size_t chars) {
  // An odd last byte is dropped: 7 bytes give 3 characters.
  size_t n = std::min(bytes / sizeof(WCHAR), chars);
  std::u16string text(n, u'\0');
  std::memcpy(text.data(), at, n * sizeof(WCHAR));
  // A field filled to its end has no terminator and is kept whole.
  if (size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
  return text;
}

}  // namespace

BOOL serve_client_msg(ClientMsgTarget& target, const BYTE* request, DWORD length, BYTE* reply, DWORD capacity,
                      LPDWORD reply_length) {
  // Cleared before the checks, so a FALSE return reports no reply bytes.
  if (reply_length) *reply_length = 0;
  if (!request || length < sizeof(DWORD) || !reply || !reply_length) return FALSE;
  switch (read_dword(request)) {
    case VX_PM_MSG_GET_PRINTER_ID: {
      if (capacity < VX_PM_REPLY_ID_SIZE) return FALSE;
      // The name runs to the end of the request; a request of just 4 bytes gives an empty name.
      DWORD id = target.printer_id(read_text(request + 4, length - 4, kClientNameChars));
      write_dword(reply, id ? DWORD{0} : DWORD{VX_ERR_NO_PRINTER});
      write_dword(reply + 4, id);
      *reply_length = VX_PM_REPLY_ID_SIZE;
      return TRUE;
    }
    case VX_PM_MSG_REGISTER_CLIENT: {
      if (length != VX_PM_MSG_REGISTER_SIZE || capacity < VX_PM_REPLY_STATUS_SIZE) return FALSE;
      // The first text fills bytes 4 to 35 (16 characters), the second 36 to 555 (260 characters),
      // and the mask follows at 556.
      target.register_client(read_text(request + 4, kClientShortChars * 2, kClientShortChars),
                             read_text(request + 36, kClientNameChars * 2, kClientNameChars), read_dword(request + 556));
      write_dword(reply, 0);
      *reply_length = VX_PM_REPLY_STATUS_SIZE;
      return TRUE;
    }
    case VX_PM_MSG_UNREGISTER_CLIENT: {
      if (length != VX_PM_MSG_UNREGISTER_SIZE || capacity < VX_PM_REPLY_STATUS_SIZE) return FALSE;
      target.unregister_client(read_text(request + 4, kClientNameChars * 2, kClientNameChars),
                               read_text(request + 524, kClientNameChars * 2, kClientNameChars));
      write_dword(reply, 0);
      *reply_length = VX_PM_REPLY_STATUS_SIZE;
      return TRUE;
    }
    case VX_PM_MSG_GET_PRINTER_NAME: {
      if (length != VX_PM_MSG_GET_NAME_SIZE || capacity < VX_PM_REPLY_NAME_SIZE) return FALSE;
      // Clears the name field too, so an unknown id sends zeros there, not old buffer contents.
      std::memset(reply, 0, VX_PM_REPLY_NAME_SIZE);
      WCHAR name[kClientNameChars] = {};
      bool known = target.printer_name(read_dword(request + 4), name, kClientNameChars);
      write_dword(reply, known ? DWORD{0} : DWORD{VX_ERR_NO_PRINTER});
      if (known) std::memcpy(reply + 4, name, sizeof name);
      *reply_length = VX_PM_REPLY_NAME_SIZE;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace pmrt
