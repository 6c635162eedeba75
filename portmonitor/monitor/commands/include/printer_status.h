// Printer status codes of the port monitors' command layers: 0 done, positive
// busy (repeat the request), negative error.
#pragma once

#include "win/types.h"

inline constexpr INT32 kStatusOk = 0;
// The network library refused the connection because the printer is busy.
inline constexpr INT32 kStatusConnectRefusedBusy = INT32(0xFBEFFFFF);
// An item request could not be built: the builder answered -1, or anything else.
inline constexpr INT32 kStatusRequestBuildFailed = INT32(0xFBEFFFEF);
inline constexpr INT32 kStatusRequestBuildError = INT32(0xFBEFFFEE);
// A reply lacked an item it must carry, or was of the wrong type or length.
inline constexpr INT32 kStatusReplyItemMissing = INT32(0xFBEFFFDF);
// A magnetic read reply that is not what was asked for.
inline constexpr INT32 kStatusBadMagneticReply = INT32(0xFBF00009);
// The monitor's own code for a printer that is not there or does not answer the job check.
inline constexpr INT32 kStatusPrinterNotFound = INT32(0xEFFFE000);
// Unit attention (06/29/00, 06/28/00): repeated at once where a step allows it.
inline constexpr INT32 kStatusUnitAttentionReset = INT32(0xFEF9D700);
inline constexpr INT32 kStatusUnitAttentionChanged = INT32(0xFEF9D800);

constexpr bool IsUnitAttention(INT32 status) {
  return status == kStatusUnitAttentionReset || status == kStatusUnitAttentionChanged;
}
