// Arbitrary bytes as a received request and as a received reply: the checks
// must refuse what is malformed and never read outside what arrived. The first
// byte may ask for the tags and sizes to be put in place, so that the checks
// behind them are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "netpmrt.h"

namespace {

template <class T>
void put(std::vector<BYTE>& v, size_t offset, T value) {
  if (v.size() >= offset + sizeof value) std::memcpy(v.data() + offset, &value, sizeof value);
}

void use(std::u16string_view text, std::span<const BYTE> payload) {
  volatile size_t n = text.size();
  volatile BYTE last = payload.empty() ? 0 : payload.back();
  (void)n;
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<BYTE> bytes(data + 1, data + size);
  if (data[0] & 1) {
    put(bytes, offsetof(VX_MSG_HEADER, tag1), VX_MSG_TAG1);
    put(bytes, offsetof(VX_MSG_HEADER, size), static_cast<DWORD>(sizeof(VX_MSG_HEADER)));
    put(bytes, offsetof(VX_MSG_HEADER, tag2), VX_MSG_TAG2);
  }
  VxRequestView request;
  if (CvxParseRequest(bytes, &request) == VX_OK) {
    use(CvxFieldText(request.header.server_name), request.payload);
    use(CvxFieldText(request.header.user_name), request.payload);
  }
  if (data[0] & 2) {
    put(bytes, offsetof(VX_SERVER_REGISTER_RESPONSE, tag1), VX_RESPONSE_TAG1);
    put(bytes, offsetof(VX_SERVER_REGISTER_RESPONSE, size), static_cast<DWORD>(sizeof(VX_SERVER_REGISTER_RESPONSE)));
    put(bytes, offsetof(VX_SERVER_REGISTER_RESPONSE, tag2), VX_RESPONSE_TAG2);
  }
  VxReplyView reply;
  if (CvxParseReply(bytes, &reply) == VX_OK) use(CvxFieldText(reply.header.pipe_name), reply.payload);
  return 0;
}
