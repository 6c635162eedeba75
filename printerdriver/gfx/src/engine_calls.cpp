/*
 * Holds the engine's own functions in a constant table, and a pointer to the table in use, which
 * SetEngineCalls swaps without copying, so a replacement must outlive its use.
 */
#include "engine_calls.h"

namespace cpdgfx {
namespace {

// Filled by position: the order must match the members of EngineCalls.
constexpr EngineCalls kEngine = {
    &EngBitBlt,     &EngStretchBlt,  &EngStretchBltROP,     &EngPlgBlt, &EngCopyBits,
    &EngAlphaBlend, &EngGradientFill, &EngTransparentBlt,   &EngLineTo, &EngStrokePath,
    &EngFillPath,   &EngStrokeAndFillPath, &EngPaint,        &EngTextOut,
};

const EngineCalls* current = &kEngine;

}  // namespace

const EngineCalls& EngineFunctions() { return kEngine; }
const EngineCalls& Engine() { return *current; }
void SetEngineCalls(const EngineCalls* calls) { current = calls ? calls : &kEngine; }

}  // namespace cpdgfx
