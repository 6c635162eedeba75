// One extension module stand-in: records each call under the state root and
// answers what the root's setting tells it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extension_modules.h"
#include "zrt/module.h"
#include "zrt/root.h"

namespace {

constexpr char kModule[] = EXT_MODULE_NAME;

// This module's line of the setting file, split into words; empty when none.
std::vector<std::string> Setting() {
  std::ifstream in(zrt::root::dir() / "etc" / "extmodules.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::istringstream key(line.substr(0, eq));
    std::string name;
    key >> name;
    if (name != kModule) continue;
    std::istringstream values(line.substr(eq + 1));
    std::vector<std::string> words;
    for (std::string w; values >> w;) words.push_back(w);
    return words;
  }
  return {};
}

std::filesystem::path CallLog() { return zrt::root::subdir("extmodules") / "calls.jsonl"; }

// Calls of this module recorded so far.
size_t EarlierCalls() {
  std::ifstream in(CallLog());
  std::string tag = std::string("{\"module\":\"") + kModule + "\"", line;
  size_t n = 0;
  while (std::getline(in, line)) n += line.rfind(tag, 0) == 0;
  return n;
}

INT32 Result(size_t call) {
  std::vector<std::string> words = Setting();
  if (words.empty()) return kModuleDone;
  const std::string& w = words[std::min(call, words.size() - 1)];
  try {
    return static_cast<INT32>(std::stoll(w, nullptr, 0));
  } catch (const std::exception&) {
    return kModuleDone;
  }
}

std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; p && i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

INT32 Call(const char* entry, ULONG_PTR printer, INT32* status, BYTE* info, const void* data, DWORD length) {
  size_t call = EarlierCalls();
  unsigned long long identity = printer;
#if EXT_MODULE_USB
  identity = printer ? *reinterpret_cast<const UINT32*>(printer) : 0;
#endif
  std::ostringstream line;
  line << "{\"module\":\"" << kModule << "\",\"entry\":\"" << entry << "\",\"printer\":" << identity
       << ",\"info\":\"" << Hex(info, kPrinterInfoItemBytes) << "\",\"length\":" << length;
#if EXT_MODULE_STATUS
  line << ",\"code\":" << static_cast<INT32>(static_cast<UINT32>(reinterpret_cast<ULONG_PTR>(data)));
#else
  line << ",\"data\":\"" << Hex(static_cast<const BYTE*>(data), length) << "\"";
#endif
  line << "}\n";
  std::ofstream(CallLog(), std::ios::app) << line.str();
  INT32 result = Result(call);
  if (status) *status = result;
  return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    std::vector<std::string> words = Setting();
    if (words.size() == 1 && words[0] == "unloadable") return FALSE;
  }
  return TRUE;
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
