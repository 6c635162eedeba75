// Menus as the automation sees them.
#pragma once

#include <string>

#include "win/user.h"

namespace zrt::ui {

std::string menu_json(HMENU menu);
std::string tracked_menu_json();
bool answer_tracked_menu(UINT command);
bool menu_has_command(HMENU menu, UINT command);

}  // namespace zrt::ui
