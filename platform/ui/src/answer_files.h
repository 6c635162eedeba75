// The answer files under <root>/etc that stand in for a user no one drives
// (message boxes, popup menus, common dialogs).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zrt::ui {

// Takes the first line of etc/<name> that `accept` takes (lines before it that
// it refuses are dropped), without trailing blanks; the rest stays for later.
// Processes share a file through a lock, and it is rewritten whole.
std::optional<std::string> take_answer_line(const char* name, const std::function<bool(const std::string&)>& accept);

}  // namespace zrt::ui
