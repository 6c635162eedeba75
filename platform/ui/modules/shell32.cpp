// The "shell32" module: GetProcAddress finds only a module's own exports, so the
// calls the suite asks of it by name or ordinal are defined here.
#include "win/shellapi.h"
#include "win/version.h"
#include "zrt/identity.h"
#include "zrt/module.h"

// From version 6 on an administrator's process that is not elevated is no
// administrator to the shell.
ZRT_API BOOL IsUserAnAdmin() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const bool split = GetVersionExW(&info) && info.dwMajorVersion >= 6;
  return zrt::identity::is_admin() && (!split || zrt::identity::is_elevated()) ? TRUE : FALSE;
}

namespace {
const zrt::modules::OrdinalEntry kOrdinals[] = {{680, "IsUserAnAdmin"}};
}  // namespace
ZRT_MODULE_ORDINALS(kOrdinals)
