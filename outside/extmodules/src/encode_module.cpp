// An IC encoding module stand-in ("Encode"): records the chip data it is
// given under the state root and answers what the root's setting tells it.
#include "encoding_modules.h"
#include "module_record.h"
#include "zrt/module.h"

namespace {

using namespace ext_module;

constexpr char kModule[] = EXT_MODULE_NAME;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason == DLL_PROCESS_ATTACH && Unloadable(kModule) ? FALSE : TRUE;
}

}  // namespace

ZRT_API INT32 Encode(ULONG_PTR printer, INT32* status, BYTE* setting, const void* data, DWORD length) {
  size_t call = EarlierCalls(kModule);
  Append(LogStart(kModule, kEncodeEntry, Identity(printer, EXT_MODULE_USB), "setting", setting,
                  kEncoderSettingBlockBytes, length) +
         ",\"data\":\"" + Hex(static_cast<const BYTE*>(data), length) + "\"");
  INT32 result = Result(kModule, call);
  if (status) *status = result;
  return result;
}

ZRT_MODULE_ENTRY(DllMain)
