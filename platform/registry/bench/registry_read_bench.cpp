// Reads of the registry stand-in in a state root of its own: a value of an open
// key, the same after opening the key by its path, and a read that finds nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "win/registry.h"
#include "zrt/root.h"

namespace {

constexpr const char16_t* kKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card";

// A temporary root with one printer-like key of a few values.
struct Store {
  std::filesystem::path root;
  HKEY key = nullptr;
  Store() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrt-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    root = pattern;
    zrt::root::set(root);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      key = nullptr;
    const char16_t port[] = u"USB1";
    const DWORD attributes = 0x40;
    if (key) {
      RegSetValueExW(key, u"Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port);
      RegSetValueExW(key, u"Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attributes), 4);
    }
  }
  ~Store() {
    if (key) RegCloseKey(key);
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

Store& shared() {
  static Store store;
  return store;
}

void BM_QueryValue(benchmark::State& state) {
  HKEY key = shared().key;
  if (!key) return state.SkipWithError("no store");
  for (auto _ : state) {
    BYTE data[64];
    DWORD size = sizeof data, type = 0;
    benchmark::DoNotOptimize(RegQueryValueExW(key, u"Port", nullptr, &type, data, &size));
  }
}
BENCHMARK(BM_QueryValue);

void BM_QueryMissingValue(benchmark::State& state) {
  HKEY key = shared().key;
  if (!key) return state.SkipWithError("no store");
  for (auto _ : state) {
    DWORD size = 0;
    benchmark::DoNotOptimize(RegQueryValueExW(key, u"Nothing", nullptr, nullptr, nullptr, &size));
  }
}
BENCHMARK(BM_QueryMissingValue);

void BM_OpenReadClose(benchmark::State& state) {
  if (!shared().key) return state.SkipWithError("no store");
  for (auto _ : state) {
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
    DWORD value = 0, size = 4;
    RegQueryValueExW(key, u"Attributes", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OpenReadClose);

}  // namespace

BENCHMARK_MAIN();
