// What every extension module stand-in shares: its line of the root's
// setting file, the call log under the root, and hex for the log.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win/types.h"
#include "zrt/root.h"

namespace ext_module {

// The module's line of <root>/etc/extmodules.conf, split into words; empty when none.
inline std::vector<std::string> Setting(const std::string& module) {
  std::ifstream in(zrt::root::dir() / "etc" / "extmodules.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::istringstream key(line.substr(0, eq));
    std::string name;
    key >> name;
    if (name != module) continue;
    std::istringstream values(line.substr(eq + 1));
    std::vector<std::string> words;
    for (std::string w; values >> w;) words.push_back(w);
    return words;
  }
  return {};
}

// A setting of the single word "unloadable" makes the module refuse to load.
inline bool Unloadable(const std::string& module) {
  std::vector<std::string> words = Setting(module);
  return words.size() == 1 && words[0] == "unloadable";
}

inline std::filesystem::path CallLog() { return zrt::root::subdir("extmodules") / "calls.jsonl"; }

// Calls of the module recorded so far.
inline size_t EarlierCalls(const std::string& module) {
  std::ifstream in(CallLog());
  std::string tag = "{\"module\":\"" + module + "\"", line;
  size_t n = 0;
  while (std::getline(in, line)) n += line.rfind(tag, 0) == 0;
  return n;
}

// The n-th call's result from the setting, the last one repeating (0 without one).
inline INT32 Result(const std::string& module, size_t call) {
  std::vector<std::string> words = Setting(module);
  if (words.empty()) return 0;
  const std::string& w = words[std::min(call, words.size() - 1)];
  try {
    return static_cast<INT32>(std::stoll(w, nullptr, 0));
  } catch (const std::exception&) {
    return 0;
  }
}

inline std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; p && i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The printer identity as a number: the connection handle, or (USB) the value
// the pointer leads to.
inline unsigned long long Identity(ULONG_PTR printer, bool usb) {
  if (!usb) return printer;
  return printer ? *reinterpret_cast<const UINT32*>(printer) : 0;
}

// Starts the module's log line: {"module":..,"entry":..,"printer":..,"<info_key>":..,"length":..
inline std::string LogStart(const std::string& module, const char* entry, unsigned long long printer,
                            const char* info_key, const BYTE* info, size_t info_bytes, DWORD length) {
  std::ostringstream line;
  line << "{\"module\":\"" << module << "\",\"entry\":\"" << entry << "\",\"printer\":" << printer << ",\""
       << info_key << "\":\"" << Hex(info, info_bytes) << "\",\"length\":" << length;
  return line.str();
}

inline void Append(const std::string& line) { std::ofstream(CallLog(), std::ios::app) << line << "}\n"; }

}  // namespace ext_module
