// Built twice, as modtest_dep_a and modtest_dep_b: both export WhoAmI with the
// same name and a different answer.
#include "zrt/module.h"

namespace {
int attaches = 0;
BOOL DepMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++attaches;
  return TRUE;
}
}  // namespace

ZRT_MODULE_ENTRY(DepMain)

ZRT_EXPORT const char* WhoAmI() { return DEP_NAME; }
ZRT_EXPORT int DepAttaches() { return attaches; }
