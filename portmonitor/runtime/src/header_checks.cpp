// The checks of received headers. They depend on nothing else of the runtime,
// so that the fuzz target can take them alone.
#include <cstring>

#include "header_checks.h"
#include "netpmrt.h"

namespace pmrt {

// The size field must equal the header alone; payload bytes are not counted in it.
bool request_tags_ok(const VX_MSG_HEADER* h) {
  return h && h->tag1 == VX_MSG_TAG1 && h->size == sizeof *h && h->tag2 == VX_MSG_TAG2;
}

bool reply_tags_ok(const VX_SERVER_REGISTER_RESPONSE* h) {
  return h && h->tag1 == VX_RESPONSE_TAG1 && h->size == sizeof *h && h->tag2 == VX_RESPONSE_TAG2;
}

}  // namespace pmrt

// The payload handed out is a view into the received bytes, so those must outlive it. On failure,
// out is left untouched.
DWORD CvxParseRequest(std::span<const BYTE> received, VxRequestView* out) {
  VX_MSG_HEADER h;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (received.size() < sizeof h || received.size() - sizeof h > VX_MAX_PAYLOAD) return VX_ERR_BAD_HEADER;
  // Copied out because the received bytes need not be aligned for the struct.
  std::memcpy(&h, received.data(), sizeof h);
  if (!pmrt::request_tags_ok(&h)) return VX_ERR_BAD_HEADER;
  if (h.command > VX_CMD_PROBE || h.post > 1 || h.reply_capacity > VX_MAX_PAYLOAD) return VX_ERR_BAD_HEADER;
  if (out) {
    out->header = h;
    out->payload = received.subspan(sizeof h);
  }
  return VX_OK;
}

DWORD CvxParseReply(std::span<const BYTE> received, VxReplyView* out) {
  VX_SERVER_REGISTER_RESPONSE h;
  // As for requests, the minimum size is tested before the payload size is derived.
  if (received.size() < sizeof h || received.size() - sizeof h > VX_MAX_PAYLOAD) return VX_ERR_BAD_HEADER;
  std::memcpy(&h, received.data(), sizeof h);
  if (!pmrt::reply_tags_ok(&h)) return VX_ERR_BAD_HEADER;
  if (out) {
    out->header = h;
    out->payload = received.subspan(sizeof h);
  }
  return VX_OK;
}
