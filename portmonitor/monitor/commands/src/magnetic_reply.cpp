/*
 * Checks a magnetic read reply and copies its tracks into the caller's buffers. TakeMagneticTrack
 * runs first, before the request is sent: it saves the capacity from the in/out length and zeroes
 * that length, so a track that is never copied reads as length 0. The two readers then check the
 * header and take items of kind byte, length byte and data, starting at offset 5.
 */
#include "magnetic_reply.h"

#include <algorithm>
#include <cstring>

#include "printer_status.h"

namespace {

constexpr size_t kItemsOffset = 5;

bool HeaderValid(std::span<const BYTE> reply, INT32 type) {
  return type == kMagneticReplyType && reply.size() >= kItemsOffset && reply[1] != 0 && reply[2] != 0 &&
         reply[4] != 0;
}

void CopyTrack(MagneticTrack& t, std::span<const BYTE> data) {
  if (!t.buffer || !t.length || t.capacity <= 0 || data.empty()) return;
  // A track longer than the buffer is cut: 80 bytes into a capacity of 76 store 76 and report 76.
  size_t n = std::min(size_t(t.capacity), data.size());
  std::memcpy(t.buffer, data.data(), n);
  *t.length = INT32(n);
}

}  // namespace

MagneticTrack TakeMagneticTrack(BYTE* buffer, INT32* length) {
  MagneticTrack t{buffer, length, length ? std::max(*length, 0) : 0};
  if (length) *length = 0;
  return t;
}

INT32 ReadOneTrackReply(std::span<const BYTE> reply, INT32 type, INT32 kind, MagneticTrack& track) {
  if (!HeaderValid(reply, type) || reply[4] != 1 || reply.size() < kItemsOffset + 2) return kStatusBadMagneticReply;
  size_t n = reply[kItemsOffset + 1];
  if (kItemsOffset + 2 + n > reply.size()) return kStatusBadMagneticReply;
  // Another kind is no error: the call returns 0 and the track's length stays 0.
  if (reply[kItemsOffset] == kind) CopyTrack(track, reply.subspan(kItemsOffset + 2, n));
  return 0;
}

INT32 ReadThreeTrackReply(std::span<const BYTE> reply, INT32 type, const INT32 (&kinds)[3],
                          MagneticTrack (&tracks)[3]) {
  if (!HeaderValid(reply, type)) return kStatusBadMagneticReply;
  size_t at = kItemsOffset;
  for (int item = 0; item < reply[4] && at + 2 <= reply.size(); ++item) {
    BYTE kind = reply[at];
    size_t n = reply[at + 1];
    // An item running past the reply ends the walk; tracks copied before it stand.
    if (at + 2 + n > reply.size()) break;
    auto data = reply.subspan(at + 2, n);
    // A skipped track has kind 0 in kinds and so matches no item here.
    if (kind >= 22 && kind <= 24 && kind == kinds[0]) CopyTrack(tracks[0], data);
    else if (kind == 36 && kinds[1] == 36) CopyTrack(tracks[1], data);
    else if ((kind == 52 || kind == 54 || kind == 55) && kind == kinds[2]) CopyTrack(tracks[2], data);
    at += 2 + n;
  }
  return 0;
}
