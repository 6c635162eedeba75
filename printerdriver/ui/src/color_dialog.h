// The colour dialog's adjustment (template 132): brightness, contrast, a hue and a gamma per
// channel, with a preview of their effect on a sample picture (bitmap 200).
#pragma once

#include "cpdplanes/plane_ops.h"
#include "win/user.h"

namespace cpdui {

// The preview's sample picture (ColorDlgProc, print_dialogs.h).
inline constexpr int kColorPreviewBitmap = 200;

// Adjusts `byteCount` bytes of blue-green-red pixels in place by the graphics
// driver's own colour adjustment. 1 when it ran; 0 without an adjustment, pixels
// or bytes.
int ApplyColorAdjustment(const cpd::planes::ColorAdjustment* adjustment, BYTE* pixels, DWORD byteCount);

}  // namespace cpdui
