#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <vector>

#include "kernel.h"
#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/thread.h"
#include "zrt/module_hooks.h"

namespace zrt::kernel {
namespace {

class ThreadObject final : public ExitCodeObject {
 public:
  std::string_view kind() const override { return "thread"; }
  bool ready(uint64_t) override { return done; }
  DWORD exit_code() override { return done ? code : STILL_ACTIVE; }
  DWORD object_id() const override { return tid.load(); }

  // The fields are guarded by wait_mutex().
  std::atomic<DWORD> tid{0};
  bool done = false;
  DWORD code = STILL_ACTIVE;
  DWORD suspend_count = 0;
  bool terminate = false;  // TerminateThread asked it to end
  DWORD terminate_code = 0;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  const void* module = nullptr;  // the module its start routine lies in
};

// Threads that are running their start routine, so that a module is not
// unmapped under one of them. Guarded by wait_mutex().
std::set<const ThreadObject*>& in_start_routine() {
  static auto* s = new std::set<const ThreadObject*>;  // lives as long as the process
  return *s;
}

void finish(ThreadObject& t, DWORD code) {
  {
    std::lock_guard g(wait_mutex());
    if (t.done) return;
    t.done = true;
    t.code = t.terminate ? t.terminate_code : code;
  }
  wake_waiters();
}

// The calling thread's object. Threads not made by CreateThread get one on first
// use; it is signalled when the thread ends.
struct CurrentThread {
  std::shared_ptr<ThreadObject> object;
  bool foreign = false;
  ~CurrentThread() {
    if (foreign && object) finish(*object, 0);  // its mutexes are abandoned by their own thread-local list
  }
};
thread_local CurrentThread current;

ThreadObject& self() {
  if (!current.object) {
    current.object = std::make_shared<ThreadObject>();
    current.object->tid = GetCurrentThreadId();
    current.foreign = true;
  }
  return *current.object;
}

struct StartBlock {
  std::shared_ptr<ThreadObject> object;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// Runs at the end of a CreateThread thread, on return, ExitThread or termination.
struct ThreadEnd {
  ThreadObject& object;
  DWORD code = 0;
  ~ThreadEnd() {
    {
      // Out of the start routine, and off the module's stack frames.
      std::lock_guard g(wait_mutex());
      in_start_routine().erase(&object);
    }
    wake_waiters();
    zrt::modules::on_thread_end();
    abandon_owned_mutexes();
    finish(object, code);
  }
};

thread_local DWORD* exit_code_slot = nullptr;  // where ExitThread leaves its code

void* thread_main(void* raw) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(raw));
  auto object = block->object;
  {
    // The id is published before the thread touches a thread-local: while a
    // module loads, that first touch waits for the load, and CreateThread
    // called from the module's DllMain waits for the id.
    std::unique_lock g(wait_mutex());
    object->tid = static_cast<DWORD>(::syscall(SYS_gettid));
    wake_waiters();
    wait_cv().wait(g, [&] { return object->suspend_count == 0 || object->terminate; });
    if (object->terminate) {
      g.unlock();
      finish(*object, 0);
      return nullptr;
    }
  }
  current.object = object;
  zrt::modules::on_thread_start();
  ThreadEnd end{*object};
  {
    // Terminated while it waited to start (the thread attach waits for a load
    // or an unload in progress): its start routine never runs, and may be gone.
    std::lock_guard g(wait_mutex());
    if (object->terminate) return nullptr;
    in_start_routine().insert(object.get());
  }
  exit_code_slot = &end.code;
  end.code = block->start(block->parameter);
  exit_code_slot = nullptr;
  return nullptr;
}

std::shared_ptr<ThreadObject> thread_from_handle(HANDLE handle) {
  if (handle == kCurrentThread) {
    self();
    return current.object;
  }
  return lookup_handle_as<ThreadObject>(handle);
}

}  // namespace

std::shared_ptr<ExitCodeObject> current_thread_object() {
  self();
  return current.object;
}

std::shared_ptr<ExitCodeObject> exit_code_object(HANDLE handle) {
  if (handle == kCurrentThread) return current_thread_object();
  if (handle == kCurrentProcess) return current_process_object();
  return lookup_handle_as<ExitCodeObject>(handle);
}

void wait_threads_out_of_module(const void* module, std::chrono::milliseconds bound) {
  if (!module) return;
  auto until = std::chrono::steady_clock::now() + bound;
  const ThreadObject* self_object = current.object.get();
  std::unique_lock g(wait_mutex());
  wait_cv().wait_until(g, until, [&] {
    for (const ThreadObject* t : in_start_routine())
      if (t != self_object && t->module == module) return false;
    return true;
  });
}

bool termination_pending_locked() { return current.object && exit_code_slot && current.object->terminate; }

void end_thread_if_terminated() {
  if (!current.object || !exit_code_slot) return;
  bool terminate;
  {
    std::lock_guard g(wait_mutex());
    terminate = current.object->terminate;
  }
  if (terminate) pthread_exit(nullptr);  // unwinds to ThreadEnd, which keeps the terminate code
}

}  // namespace zrt::kernel

using zrt::kernel::ThreadObject;

ZRT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                            DWORD flags, LPDWORD thread_id) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<const void*>(start), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
    object->module = map;
  auto block = std::make_unique<zrt::kernel::StartBlock>(zrt::kernel::StartBlock{object, start, parameter});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t default_size = 0;
  pthread_attr_getstacksize(&attr, &default_size);
  if (stack_size > default_size) pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, zrt::kernel::thread_main, block.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block.release();  // the thread owns it now
  {
    std::unique_lock g(zrt::wait_mutex());
    zrt::kernel::wait_cv().wait(g, [&] { return object->tid != 0; });
  }
  if (thread_id) *thread_id = object->tid;
  return zrt::insert_handle(object);
}

ZRT_API void ExitThread(DWORD exit_code) {
  if (zrt::kernel::exit_code_slot) {
    *zrt::kernel::exit_code_slot = exit_code;
  } else {
    // A thread not made by CreateThread: its object ends with this code.
    auto& self = zrt::kernel::self();
    zrt::kernel::abandon_owned_mutexes();
    zrt::kernel::finish(self, exit_code);
  }
  pthread_exit(nullptr);
}

ZRT_API BOOL TerminateThread(HANDLE thread, DWORD exit_code) {
  auto object = zrt::kernel::thread_from_handle(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object.get() == zrt::kernel::current.object.get()) ExitThread(exit_code);
  {
    std::lock_guard g(zrt::wait_mutex());
    if (!object->done && !object->terminate) {
      object->terminate = true;
      object->terminate_code = exit_code;
    }
  }
  zrt::wake_waiters();
  return TRUE;
}

ZRT_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  auto object = zrt::kernel::exit_code_object(thread);
  if (!object || object->kind() != "thread") {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(zrt::wait_mutex());
  *exit_code = object->exit_code();
  return TRUE;
}

ZRT_API DWORD ResumeThread(HANDLE thread) {
  auto object = zrt::kernel::exit_code_object(thread);
  if (!object || object->kind() != "thread") {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  auto own = std::dynamic_pointer_cast<ThreadObject>(object);
  if (!own) return 0;  // the main thread of a child process runs already
  DWORD previous;
  {
    std::lock_guard g(zrt::wait_mutex());
    previous = own->suspend_count;
    if (own->suspend_count > 0) --own->suspend_count;
  }
  zrt::wake_waiters();
  return previous;
}

ZRT_API DWORD GetThreadId(HANDLE thread) {
  auto object = zrt::kernel::exit_code_object(thread);
  if (!object || object->kind() != "thread") {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->object_id();
}

ZRT_API HANDLE GetCurrentThread() { return zrt::kernel::kCurrentThread; }

ZRT_API BOOL SwitchToThread() { return sched_yield() == 0; }

ZRT_API BOOL SetThreadPriority(HANDLE thread, int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: case THREAD_PRIORITY_LOWEST: case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL: case THREAD_PRIORITY_ABOVE_NORMAL: case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  auto object = zrt::kernel::thread_from_handle(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->priority = priority;
  return TRUE;
}

ZRT_API int GetThreadPriority(HANDLE thread) {
  auto object = zrt::kernel::thread_from_handle(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return object->priority;
}

// Thread-local storage: a slot's generation changes when it is freed, so a value
// set before TlsFree never shows through a later TlsAlloc of the same index.
namespace {

constexpr DWORD kTlsSlots = TLS_MINIMUM_AVAILABLE + 1024;

struct TlsSlots {
  std::mutex lock;
  std::vector<uint64_t> generation = std::vector<uint64_t>(kTlsSlots, 0);
  std::vector<bool> used = std::vector<bool>(kTlsSlots, false);
};

TlsSlots& tls_slots() {
  static auto* s = new TlsSlots;  // lives as long as the process
  return *s;
}

struct TlsValue {
  uint64_t generation = 0;
  void* value = nullptr;
};
thread_local std::vector<TlsValue> tls_values;

bool tls_generation(DWORD index, uint64_t& generation) {
  if (index >= kTlsSlots) return false;
  auto& s = tls_slots();
  std::lock_guard g(s.lock);
  if (!s.used[index]) return false;
  generation = s.generation[index];
  return true;
}

}  // namespace

ZRT_API DWORD TlsAlloc() {
  auto& s = tls_slots();
  std::lock_guard g(s.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!s.used[i]) {
      s.used[i] = true;
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

ZRT_API BOOL TlsFree(DWORD index) {
  auto& s = tls_slots();
  std::lock_guard g(s.lock);
  if (index >= kTlsSlots || !s.used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.used[index] = false;
  ++s.generation[index];
  return TRUE;
}

ZRT_API LPVOID TlsGetValue(DWORD index) {
  uint64_t generation;
  if (!tls_generation(index, generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  if (index >= tls_values.size() || tls_values[index].generation != generation) return nullptr;
  return tls_values[index].value;
}

ZRT_API BOOL TlsSetValue(DWORD index, LPVOID value) {
  uint64_t generation;
  if (!tls_generation(index, generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= tls_values.size()) tls_values.resize(index + 1);
  tls_values[index] = {generation, value};
  return TRUE;
}
