// Arbitrary bytes as a reply frame for every reader, and as a data block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "netscard_wire.h"

// Runs one input through the status, data and information reply parsers and the block reader, with
// a plain and an enciphered session. Results are ignored: a run fails only by crashing or tripping
// a sanitizer. Byte 16 doubles as the expected p1, so frames can pass that check and reach the
// length handling behind it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kNetSCardFrameSize) size = kNetSCardFrameSize;  // what one receive buffer holds
  NetSCardSession sessions[2];
  sessions[1].enciphered = 1;
  for (int i = 0; i < 16; ++i) sessions[1].key[i] = uint8_t(i);
  uint8_t p1 = size > 16 ? data[16] : 0;
  uint8_t out[kNetSCardMaxPayload];
  DWORD n = 0;
  size_t block = 0;
  uint8_t status[8];
  NetSCardParseStatusReply(data, size, p1, status, &n);
  for (auto& s : sessions) {
    NetSCardParseDataReply(s, data, size, out, sizeof out, &n);
    NetSCardReadBlock(s, data, size, out, sizeof out, &block);
    NetSCardReadBlock(s, data, size, out, 7, &block);
  }
  for (size_t field : {kNetSCardAtrField, kNetSCardRecordField, kNetSCardCapabilityField, kNetSCardVendorField,
                       kNetSCardReaderField}) {
    NetSCardParseInfoReply(data, size, 5, p1, out, field, &n);
    NetSCardParseInfoReply(data, size, 6, p1, out, field, &n);
  }
  return 0;
}
