// Called by the platform's thread start and end, so that every loaded module's
// DllMain hears of threads that attach and detach.
#pragma once

namespace zrt::modules {
__attribute__((visibility("default"))) void on_thread_start();
__attribute__((visibility("default"))) void on_thread_end();
}  // namespace zrt::modules
