// Arbitrary bytes as a received request and as a received reply: the checks
// must refuse what is malformed and never read outside what arrived.
#include <cstddef>
#include <cstdint>
#include <span>

#include "netpmrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const BYTE> bytes(data, size);
  VxRequestView request;
  if (CvxParseRequest(bytes, &request) == VX_OK) {
    volatile size_t n = CvxFieldText(request.header.server_name).size() + CvxFieldText(request.header.user_name).size();
    volatile BYTE last = request.payload.empty() ? 0 : request.payload.back();
    (void)n;
    (void)last;
  }
  VxReplyView reply;
  if (CvxParseReply(bytes, &reply) == VX_OK) {
    volatile size_t n = CvxFieldText(reply.header.pipe_name).size();
    volatile BYTE last = reply.payload.empty() ? 0 : reply.payload.back();
    (void)n;
    (void)last;
  }
  return 0;
}
