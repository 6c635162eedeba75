// The engine functions the drawing hooks hand their calls to. One table, so
// that a test can put a recording engine in its place.
#pragma once

#include "win/winddi.h"

namespace cpdgfx {

struct EngineCalls {
  decltype(&EngBitBlt) BitBlt;
  decltype(&EngStretchBlt) StretchBlt;
  decltype(&EngStretchBltROP) StretchBltROP;
  decltype(&EngPlgBlt) PlgBlt;
  decltype(&EngCopyBits) CopyBits;
  decltype(&EngAlphaBlend) AlphaBlend;
  decltype(&EngGradientFill) GradientFill;
  decltype(&EngTransparentBlt) TransparentBlt;
  decltype(&EngLineTo) LineTo;
  decltype(&EngStrokePath) StrokePath;
  decltype(&EngFillPath) FillPath;
  decltype(&EngStrokeAndFillPath) StrokeAndFillPath;
  decltype(&EngPaint) Paint;
  decltype(&EngTextOut) TextOut;
};

// The engine's own functions.
const EngineCalls& EngineFunctions();
// The table the hooks use now.
const EngineCalls& Engine();
// Replaces the table (null: the engine's own again).
void SetEngineCalls(const EngineCalls* calls);

}  // namespace cpdgfx
