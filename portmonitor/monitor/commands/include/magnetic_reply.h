// Magnetic read replies of the network library: bytes 0 to 3 a header (bytes
// 1 and 2 not zero), byte 4 the item count, items {kind, length, data} from
// byte 5. The reply comes from the printer: nothing in it is trusted for a size.
#pragma once

#include <span>

#include "win/types.h"

inline constexpr INT32 kMagneticReplyType = 5;

// A caller's track buffer: its capacity is the length it came with.
struct MagneticTrack {
  BYTE* buffer = nullptr;
  INT32* length = nullptr;
  INT32 capacity = 0;
};

// Notes the capacity and sets the caller's length to 0 (nothing read yet).
MagneticTrack TakeMagneticTrack(BYTE* buffer, INT32* length);

// One-track read of `kind`: the reply must hold exactly one item, wholly.
// Returns 0 (the track is copied when its kind matches) or kStatusBadMagneticReply.
INT32 ReadOneTrackReply(std::span<const BYTE> reply, INT32 type, INT32 kind, MagneticTrack& track);

// Three-track read of the network kinds asked for (0 where a track was not):
// items of the asked ISO track 1, 2 and 3 kinds fill tracks 0, 1 and 2, in
// any order; items not wholly in the reply end the walk.
INT32 ReadThreeTrackReply(std::span<const BYTE> reply, INT32 type, const INT32 (&kinds)[3],
                          MagneticTrack (&tracks)[3]);
