// A module with an entry, a string table and an ordinal table. It records the
// reasons its entry was called with, for the loader tests.
#include <atomic>

#include "zrt/module.h"

namespace {

std::atomic<int> event_count{0};
DWORD events[64];
void (*watcher)(DWORD reason, LPVOID reserved) = nullptr;
int attach_string_length = -1;  // what LoadStringW gave the entry at attach

const zrt::modules::StringEntry kStrings[] = {
    {1, u"ZK Printer Port for TCP/IP"},
    {2, u"Gr\u00fc\u00dfe"},
    {4, u""},
};
const zrt::modules::OrdinalEntry kOrdinals[] = {{7, "GreetHello"}};

BOOL GreetMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    WCHAR text[64];
    attach_string_length = LoadStringW(instance, 1, text, 64);
  }
  int n = event_count.load();
  if (n < 64) {
    events[n] = reason;
    event_count.store(n + 1);
  }
  if (watcher) watcher(reason, reserved);
  return TRUE;
}

}  // namespace

ZRT_MODULE_STRINGS(kStrings)
ZRT_MODULE_ORDINALS(kOrdinals)
ZRT_MODULE_ENTRY(GreetMain)

// Copies the recorded reasons; returns how many there are.
ZRT_EXPORT int GreetEvents(DWORD* out, int max) {
  int n = event_count.load();
  for (int i = 0; i < n && i < max; ++i) out[i] = events[i];
  return n;
}

ZRT_EXPORT void GreetWatch(void (*callback)(DWORD, LPVOID)) { watcher = callback; }

ZRT_EXPORT const char* GreetHello() { return "hello"; }

ZRT_EXPORT int GreetAttachStringLength() { return attach_string_length; }
