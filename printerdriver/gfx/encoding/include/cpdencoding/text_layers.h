// Text drawn into the page surface's extra layers: black text (layer 1, with the
// page it covered in layer 2) and text in the side's UV text colour (layer 4
// only). Only the string's bounds are saved, filled, compared and restored.
#pragma once

#include <functional>
#include <span>

#include "win/types.h"

namespace cpd::encoding {

// The page surface: a top-down 24-bit bitmap of five layers of equal size stacked
// in its bits; layer k is the bytes from k * L up to (k + 1) * L, L = size / 5.
struct LayeredSurface {
  std::span<BYTE> bits;
  LONG stride = 0;  // bytes per row
  LONG width = 0;   // pixels per row
};

// Pixel rectangle of layer 0, right and bottom exclusive.
struct TextBounds {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  // The smallest rectangle holding both.
  TextBounds united(const TextBounds& other) const;
  TextBounds intersected(const TextBounds& other) const;
};

enum class TextCapture { none, black, uv };

inline constexpr ULONG kNoSolidColor = 0xFFFFFFFF;

// Black text: a solid text colour of 0. UV text: during a pass that prints UV
// with colour or black (kinds 5, 6, 7), when the side's UV mode is 17 or 19 and
// the text colour equals the side's UV text colour as stored.
TextCapture ChooseTextCapture(ULONG solid_color, int pass_kind, BYTE uv_mode, COLORREF uv_text);

// Draws the string with `draw` (EngTextOut with the caller's arguments) and fills
// the layers from what it drew inside `bounds` (the text box, opaque and extra
// rectangles, clipped): the union the engine can touch. Returns draw's result;
// FALSE without drawing when a UV capture cannot get its buffer.
BOOL DrawTextIntoLayers(TextCapture kind, const LayeredSurface& surface, TextBounds bounds,
                        const std::function<BOOL()>& draw);

}  // namespace cpd::encoding
