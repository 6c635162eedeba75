#include "zrt/module_hooks.h"

// Replaced by the module loader's thread notifications.
namespace zrt::modules {
void on_thread_start() {}
void on_thread_end() {}
}  // namespace zrt::modules
