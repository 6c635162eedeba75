// What a front end module (zrtuiqt) hands the window system: its own picture of
// a window, which the automation's screenshot and capture give while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zrt/ui_automation.h"

namespace zrt::ui::front_end {

// Draws `hwnd` (a top-level window with its caption band, or a control) as RGB
// rows; false when the front end cannot, and the toolkit's own picture is taken.
using Capture = std::function<bool(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height)>;
ZRT_UI_AUTOMATION_API void set_capture(Capture capture);

// The toolkit's own picture of a window, from its GDI surfaces (what a front
// end shows for owner-drawn controls and windows that paint).
ZRT_UI_AUTOMATION_API bool capture_surfaces(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace zrt::ui::front_end
