// The colour dialog (template 132): brightness, contrast, a hue and a gamma per
// channel, with a preview of their effect on a sample picture (bitmap 200).
#pragma once

#include "cpdplanes/plane_ops.h"
#include "win/user.h"

namespace cpdui {

inline constexpr int kColorDialog = 132;
inline constexpr int kColorPreviewBitmap = 200;

// Creation parameter: the sheet's UiContext.
INT_PTR CALLBACK ColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Adjusts `byteCount` bytes of blue-green-red pixels in place by the graphics
// driver's own colour adjustment. 1 when it ran; 0 without an adjustment, pixels
// or bytes.
int ApplyColorAdjustment(const cpd::planes::ColorAdjustment* adjustment, BYTE* pixels, DWORD byteCount);

}  // namespace cpdui
