// Built twice, as modtest_user_a (linked to modtest_dep_a) and modtest_user_b
// (linked to modtest_dep_b): Ask reaches the WhoAmI of its own dependency.
#include "win/types.h"

extern "C" const char* WhoAmI();

ZRT_EXPORT const char* Ask() { return WhoAmI(); }
