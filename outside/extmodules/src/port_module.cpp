// One extension module stand-in: records each call under the state root and
// answers what the root's setting tells it.
#include "extension_modules.h"
#include "module_record.h"
#include "zrt/module.h"

namespace {

using namespace ext_module;

// Each exported entry hands its arguments to Call, which logs them as one line and then returns
// the result chosen for that call. EXT_MODULE_STATUS decides at build time which entry exists and
// how its data argument is logged.
constexpr char kModule[] = EXT_MODULE_NAME;

INT32 Call(const char* entry, ULONG_PTR printer, INT32* status, BYTE* info, const void* data, DWORD length) {
  // Read before this call's own line is appended, because Result below picks the answer by it.
  size_t call = EarlierCalls(kModule);
  std::ostringstream line;
  line << LogStart(kModule, entry, Identity(printer, EXT_MODULE_USB), "info", info, kPrinterInfoItemBytes, length);
#if EXT_MODULE_STATUS
  // Here the pointer itself is the code and is not followed; its low 32 bits are logged as signed,
  // so 0xFFFFFFFF becomes -1.
  line << ",\"code\":" << static_cast<INT32>(static_cast<UINT32>(reinterpret_cast<ULONG_PTR>(data)));
#else
  line << ",\"data\":\"" << Hex(static_cast<const BYTE*>(data), length) << "\"";
#endif
  Append(line.str());
  INT32 result = Result(kModule, call);
  if (status) *status = result;
  return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // FALSE on process attach makes the load fail; other reasons get TRUE.
  return reason == DLL_PROCESS_ATTACH && Unloadable(kModule) ? FALSE : TRUE;
}

}  // namespace

#if EXT_MODULE_STATUS
ZRT_API INT32 PrinterStatus(ULONG_PTR printer, INT32* status, BYTE* info, const void* data, DWORD length) {
  return Call(kStatusModuleEntry, printer, status, info, data, length);
}
#else
ZRT_API INT32 UserPort(ULONG_PTR printer, INT32* status, BYTE* info, const void* data, DWORD length) {
  return Call(kUserModuleEntry, printer, status, info, data, length);
}
#endif

ZRT_MODULE_ENTRY(DllMain)
