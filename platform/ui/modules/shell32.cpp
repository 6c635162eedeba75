// The "shell32" module: GetProcAddress finds only a module's own exports, so the
// calls the suite asks of it by name or ordinal are defined here.
#include "win/shellapi.h"
#include "zrt/identity.h"
#include "zrt/module.h"

ZRT_API BOOL IsUserAnAdmin() { return zrt::identity::is_admin() ? TRUE : FALSE; }

namespace {
const zrt::modules::OrdinalEntry kOrdinals[] = {{680, "IsUserAnAdmin"}};
}  // namespace
ZRT_MODULE_ORDINALS(kOrdinals)
