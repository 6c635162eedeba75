// The calls into the extension modules: the side's user data to the user
// module before a card, and the final status of a card run or of a failed
// job start to the status module. Each module is loaded for one call.
#include <cstring>

#include "command_repeat.h"
#include "extension_modules.h"
#include "monitor.h"
#include "win/module.h"

namespace pm {
namespace {

#if ZRT_PM_USB
constexpr const char16_t* kUserModule = kUserModuleUsb;
constexpr const char16_t* kStatusModule = kStatusModuleUsb;
#else
constexpr const char16_t* kUserModule = kUserModuleNet;
constexpr const char16_t* kStatusModule = kStatusModuleNet;
#endif

constexpr uint32_t kUserDataRecord = 96;

// One module loaded for the length of one call.
class LoadedModule {
 public:
  explicit LoadedModule(const char16_t* name) : module_(LoadLibraryW(name)) {}
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  ExtensionModuleEntry Entry(const char* name) const {
    return module_ ? reinterpret_cast<ExtensionModuleEntry>(GetProcAddress(module_, name)) : nullptr;
  }

 private:
  HMODULE module_;
};

}  // namespace

BOOL ReadPrinterInfoItem(JobContext& job, std::span<BYTE, kPrinterInfoItemBytes> item) {
  std::array<BYTE, kEncoderSettingBytes> read{};
  INT32 status = RepeatWhileBusy([&] { return LinkReadEncoderSetting(job.link, read); });
  if (status != 0) read.fill(0);
  std::memcpy(item.data(), read.data(), item.size());
  return status == 0;
}

BOOL CallUserPortModule(JobContext& job, const SideRecordSet& set, INT32* code) {
  const std::vector<BYTE>* record = set.Find(kUserDataRecord);
  LoadedModule module(kUserModule);
  ExtensionModuleEntry entry = module.Entry(kUserModuleEntry);
  if (!entry) {
    *code = kStatusUserModuleMissing;
    return FALSE;
  }
  std::array<BYTE, kPrinterInfoItemBytes> info{};
  ReadPrinterInfoItem(job, info);
  INT32 module_status = 0;
  const BYTE* data = nullptr;
  DWORD length = 0;
  if (record && record->size() > sizeof(spool_stream::SpoolCommandRecord)) {
    data = record->data() + sizeof(spool_stream::SpoolCommandRecord);
    length = DWORD(record->size() - sizeof(spool_stream::SpoolCommandRecord));
  }
  INT32 result = entry(LinkModuleIdentity(job.link), &module_status, info.data(), data, length);
  if (result == kModuleDone) return TRUE;
  *code = result == kModuleRepeat || result == kModuleCancel ? result : kStatusUserModuleError;
  return FALSE;
}

BOOL RunUserModule(PortRecord& port, const SideRecordSet& set, INT32* status, INT32* answer) {
  if (!set.Find(kUserDataRecord)) return TRUE;
  INT32 code = 0;
  if (CallUserPortModule(port.job, set, &code)) return TRUE;
  if (status) *status = code;
  INT32 a = kAnswerRepeat;
  BOOL ok = FALSE;
  if (code == kModuleRepeat) {
    // As the operator's repeat: paused, and ended when the job is deleted
    // meanwhile (a module that always asks again would never let go).
    a = ApplyOperatorAnswer(port, kAnswerRepeat);
  } else if (code == kModuleCancel) {
    a = ApplyOperatorAnswer(port, kAnswerCancel);
  } else if (code != kModuleRepeat && code != 0) {
    a = HandleCommandError(port, kColumnJobStart, code);
    ok = a == kAnswerGoOn;
  }
  if (answer) *answer = a;
  return ok;
}

BOOL CallStatusModule(PortRecord& port, INT32 code, INT32* verdict) {
  LoadedModule module(kStatusModule);
  ExtensionModuleEntry entry = module.Entry(kStatusModuleEntry);
  if (!entry) return FALSE;
  std::array<BYTE, kPrinterInfoItemBytes> info{};
  ReadPrinterInfoItem(port.job, info);
  INT32 module_status = 0;
  // The code travels in the data pointer's place.
  const void* data = reinterpret_cast<const void*>(static_cast<ULONG_PTR>(static_cast<UINT32>(code)));
  INT32 result = entry(LinkModuleIdentity(port.job.link), &module_status, info.data(), data, 0);
  if (result != kModuleRepeat && result != kModuleCancel) return FALSE;
  if (verdict) *verdict = result == kModuleRepeat ? kAnswerRepeat : kAnswerCancel;
  return TRUE;
}

}  // namespace pm
