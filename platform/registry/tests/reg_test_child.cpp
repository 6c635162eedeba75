// A second process for the registry tests:
//   reg_test_child set KEY VALUE TEXT     stores TEXT as REG_SZ under HKLM\KEY
//   reg_test_child get KEY VALUE          prints the REG_SZ value as UTF-8
//   reg_test_child hammer ID COUNT        COUNT rounds of writes to HKLM\SOFTWARE\Hammer
//   reg_test_child delete KEY             deletes HKLM\KEY with everything below it
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hammer.h"
#include "win/registry.h"
#include "zrt/text.h"

namespace {

// Performs one registry operation per run, chosen by the first argument, so that a test can reach
// the store from a separate process. Setting and getting pass a single string value through the
// public calls, while hammering repeats competing writes and tree deletions under one shared key.
// main checks the argument count before dispatching, and the exit code carries the result, with 0
// for success.
int set(const char* key, const char* value, const char* text) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return 1;
  auto data = zrt::to_utf16(text);
  LONG rc = RegSetValueExW(h, zrt::to_utf16(value).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * 2));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? 0 : 1;
}

int get(const char* key, const char* value) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return 1;
  DWORD size = 0;
  DWORD type = 0;
  auto name = zrt::to_utf16(value);
  // The first call only asks for the size, which then determines the buffer for the second.
  LONG rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
  std::u16string text(size / 2, u'\0');
  if (rc == ERROR_SUCCESS)
    rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return 1;
  // The reported size includes the terminator: "hi" is 6 bytes and 3 units, cut back to 2 before
  // printing.
  text.resize(zrt::u16len(text.c_str()));
  std::printf("%s", zrt::to_utf8(text).c_str());
  return 0;
}

// Exit codes 2 to 5 tell which step of a round failed.
int hammer(int id, int count) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, zrt_test::kHammerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return 1;
  auto own = zrt::to_utf16("w" + std::to_string(id));
  for (int i = 0; i < count; ++i) {
    auto blob = zrt_test::hammer_blob(id, i);
    // Every writer overwrites this same value, so a reader can check that it always sees one whole
    // blob.
    if (RegSetValueExW(h, u"shared", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) != ERROR_SUCCESS)
      return 2;
    // Each writer's own value ends at COUNT - 1: after 100 rounds with ID 3, w3 holds 99, so a
    // lost last write would show.
    DWORD round = static_cast<DWORD>(i);
    if (RegSetValueExW(h, own.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round), 4) != ERROR_SUCCESS)
      return 3;
    // A subtree made and removed again exercises the multi-row changes.
    auto sub = zrt::to_utf16("t" + std::to_string(id) + "\\a\\b");
    HKEY k = nullptr;
    if (RegCreateKeyExW(h, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return 4;
    RegSetValueExW(k, u"v", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(k);
    // Only this writer's own subtree is removed, so writers with different IDs do not delete each
    // other's keys.
    if (RegDeleteTreeW(h, zrt::to_utf16("t" + std::to_string(id)).c_str()) != ERROR_SUCCESS) return 5;
  }
  RegCloseKey(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is left out, so args[0] is argv[1] and four arguments reach up to argv[4].
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "set") return set(argv[2], argv[3], argv[4]);
  if (args.size() == 3 && args[0] == "get") return get(argv[2], argv[3]);
  if (args.size() == 2 && args[0] == "delete")
    return RegDeleteTreeW(HKEY_LOCAL_MACHINE, zrt::to_utf16(argv[2]).c_str()) == ERROR_SUCCESS ? 0 : 1;
  if (args.size() == 3 && args[0] == "hammer") return hammer(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: reg_test_child set|get|delete|hammer ...\n");
  return 2;
}
