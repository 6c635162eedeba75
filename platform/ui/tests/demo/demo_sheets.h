// The demo's wizard: three pages with a common control of each kind.
#pragma once

namespace demo {

// Runs the "Card Setup" wizard modally; prints "wizard <result>" and returns
// the program's exit status (0 after Finish).
int run_wizard();

}  // namespace demo
