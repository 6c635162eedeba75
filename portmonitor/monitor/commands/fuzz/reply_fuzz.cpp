// Printer replies: item walks and magnetic read replies of any content.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "magnetic_reply.h"
#include "setting_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const BYTE> reply(data, size);
  for (BYTE id : {1, 13, 50, 59, 255}) {
    auto value = FindSettingValue(reply, id);
    volatile BYTE sink = 0;
    for (BYTE b : value) sink = sink ^ b;  // every byte of a found value must be readable
  }
  BYTE buffers[3][128];
  INT32 lengths[3] = {128, 128, 128};
  MagneticTrack tracks[3] = {TakeMagneticTrack(buffers[0], &lengths[0]), TakeMagneticTrack(buffers[1], &lengths[1]),
                             TakeMagneticTrack(buffers[2], &lengths[2])};
  const INT32 kinds[3] = {23, 36, 55};
  ReadThreeTrackReply(reply, kMagneticReplyType, kinds, tracks);
  INT32 length = 16;
  MagneticTrack one = TakeMagneticTrack(buffers[0], &length);
  ReadOneTrackReply(reply, kMagneticReplyType, 7, one);
  if (length < 0 || length > 16) __builtin_trap();
  return 0;
}
