// Windows command lines: splitting one into arguments with the rules Windows
// programs use, and quoting arguments so that they split back unchanged.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrt {

// The first argument is the program: up to the closing quote when it starts with
// one, otherwise up to white space. Later arguments follow the usual rules: quotes
// group, 2n backslashes before a quote give n backslashes, 2n+1 give n and a
// literal quote, "" inside quotes is a literal quote, other backslashes are literal.
__attribute__((visibility("default"))) std::vector<std::u16string> split_command_line(std::u16string_view line);

// One argument, quoted when it needs to be.
__attribute__((visibility("default"))) std::u16string quote_argument(std::u16string_view argument);

// Arguments joined into a command line (the first one being the program).
__attribute__((visibility("default"))) std::u16string join_command_line(std::span<const std::u16string> arguments);

}  // namespace zrt
