// Modules over dlopen. Every loaded object the platform knows of has a record
// keyed by its link map; HMODULE values are the records' own numbers.
//
// Locks, always taken in this order: the loader lock (recursive; held over
// dlopen/dlclose and every DllMain call, as a Windows loader lock is), then the
// dynamic linker's own lock (inside dl* calls), then the data lock (never held
// while calling out).
#include "zrt/module.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel.h"
#include "module_names.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win_strings.h"
#include "zrt/entry_guard.h"
#include "zrt/module_hooks.h"
#include "zrt/paths.h"
#include "zrt/text.h"

// The platform's thread exit, when the thread functions are in the process.
extern "C" void ExitThread(DWORD exit_code) __attribute__((weak));

namespace zrt::modules {
namespace {

constexpr uintptr_t kProgramHandle = 0x400000;

struct Module {
  HMODULE handle = nullptr;
  const link_map* map = nullptr;
  uintptr_t bias = 0;    // with dl_name, tells whether the object is still loaded
  std::string dl_name;   // the dynamic linker's name of the object
  std::filesystem::path path;
  bool program = false;
  EntryPoint entry = nullptr;
  bool attached = false;  // DllMain accepted DLL_PROCESS_ATTACH
  bool thread_calls = true;
  int load_refs = 0;  // LoadLibrary references not yet freed
  void* dl = nullptr;  // the dlopen handle while load_refs > 0
  std::vector<std::span<const StringEntry>> strings;
  std::vector<std::span<const OrdinalEntry>> ordinals;
  std::vector<std::span<const ResourceEntry>> resources;
};

struct Registry {
  std::recursive_mutex loader;
  std::mutex data;
  std::vector<std::unique_ptr<Module>> modules;  // in registration order
  std::vector<std::filesystem::path> folders;    // added at run time
  uintptr_t next = 0x10000000;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every module's destructors at exit
  return *r;
}

// A LoadLibrary in progress on this thread: attach failures inside it fail the load.
struct LoadContext {
  bool failed = false;
};
thread_local LoadContext* current_load = nullptr;
thread_local bool freeing_library = false;

const link_map* main_map() {
  static const link_map* map = [] {
    link_map* m = nullptr;
    if (void* self = dlopen(nullptr, RTLD_NOW)) {
      dlinfo(self, RTLD_DI_LINKMAP, &m);
      dlclose(self);
    }
    return m;
  }();
  return map;
}

const link_map* map_of(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

std::filesystem::path canonical_or_same(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}

std::filesystem::path program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// Callers hold the data lock.
Module* find_locked(HMODULE handle) {
  auto& r = registry();
  for (auto& m : r.modules)
    if (m->handle == handle) return m.get();
  return nullptr;
}

Module* find_map_locked(const link_map* map) {
  for (auto& m : registry().modules)
    if (m->map == map) return m.get();
  return nullptr;
}

Module* add_locked(const link_map* map) {
  auto& r = registry();
  auto m = std::make_unique<Module>();
  m->map = map;
  m->program = map == main_map();
  if (m->program) {
    m->handle = reinterpret_cast<HMODULE>(kProgramHandle);
    m->path = program_path();
  } else {
    m->handle = reinterpret_cast<HMODULE>(r.next);
    r.next += 0x10000;
    m->bias = map->l_addr;
    m->dl_name = map->l_name ? map->l_name : "";
    m->path = canonical_or_same(m->dl_name);
  }
  r.modules.push_back(std::move(m));
  return r.modules.back().get();
}

Module* find_or_add_locked(const link_map* map) {
  if (Module* m = find_map_locked(map)) return m;
  return add_locked(map);
}

// The record of a handle, with null standing for the program (which is
// registered on first use).
Module* find_or_program_locked(HMODULE handle) {
  if (handle) return find_locked(handle);
  const link_map* map = main_map();
  return map ? find_or_add_locked(map) : nullptr;
}

// Forgets records whose objects were unloaded behind their back (modules
// without an entry, or unloaded by someone else's dlclose).
void prune() {
  std::set<std::pair<uintptr_t, std::string>> live;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        static_cast<std::set<std::pair<uintptr_t, std::string>>*>(out)->emplace(info->dlpi_addr,
                                                                                 info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &live);
  auto& r = registry();
  std::lock_guard g(r.data);
  std::erase_if(r.modules, [&](const std::unique_ptr<Module>& m) {
    return !m->program && m->load_refs == 0 && !live.contains({m->bias, m->dl_name});
  });
}

std::vector<std::filesystem::path> module_folders() {
  std::vector<std::filesystem::path> out;
  auto add = [&](const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_directory(p, ec)) return;
    auto c = canonical_or_same(p);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  add(zrt::paths::module_dir());
  add(zrt::paths::to_host(u"C:\\Windows\\System32"));
  std::vector<std::filesystem::path> extra;
  {
    auto& r = registry();
    std::lock_guard g(r.data);
    extra = r.folders;
  }
  for (const auto& f : extra) add(f);
  return out;
}

// The installed module file a LoadLibrary name stands for.
std::optional<std::filesystem::path> resolve(std::u16string_view name) {
  auto parts = split_module_name(name);
  if (!parts) return std::nullopt;
  std::string stem = parts->host_file.substr(0, parts->host_file.rfind('.'));
  if (zrt::paths::module_listed("modules.hidden", stem)) return std::nullopt;
  auto folders = module_folders();
  if (parts->folder.empty()) {
    for (const auto& folder : folders)
      if (auto hit = find_nocase(folder, parts->host_file)) return hit;
    return std::nullopt;
  }
  if (!is_absolute_name(name)) return std::nullopt;  // never relative to the current folder
  auto folder = zrt::paths::to_host(parts->folder);
  if (folder.empty()) return std::nullopt;
  folder = canonical_or_same(folder);
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) return std::nullopt;
  return find_nocase(folder, parts->host_file);
}

DWORD error_of_dlerror() {
  const char* e = dlerror();
  std::string_view text = e ? e : "";
  if (text.find("undefined symbol") != std::string_view::npos) return ERROR_PROC_NOT_FOUND;
  if (text.find("invalid ELF header") != std::string_view::npos || text.find("file too short") != std::string_view::npos ||
      text.find("wrong ELF class") != std::string_view::npos)
    return ERROR_BAD_EXE_FORMAT;
  return ERROR_MOD_NOT_FOUND;
}

void set_freeing_and_close(void* dl) {
  bool was = std::exchange(freeing_library, true);
  dlclose(dl);
  freeing_library = was;
}

// The file name a module has in Windows form: "x.so" -> "x.dll", the program "x" -> "x.exe".
std::u16string windows_file_name(const Module& m) {
  return windows_module_name(zrt::to_utf16(m.path.filename().string()), m.program);
}

}  // namespace

HINSTANCE instance_of(const void* anchor) {
  const link_map* map = map_of(anchor);
  if (!map) return nullptr;
  auto& r = registry();
  std::lock_guard g(r.data);
  return find_or_add_locked(map)->handle;
}

HINSTANCE attach(const void* anchor, EntryPoint entry) {
  auto& r = registry();
  std::lock_guard loader(r.loader);
  HINSTANCE instance = instance_of(anchor);
  if (!instance) return nullptr;
  {
    std::lock_guard g(r.data);
    find_locked(instance)->entry = entry;
  }
  // Windows passes a non-null reserved pointer for modules linked at load time.
  LPVOID reserved = current_load ? nullptr : reinterpret_cast<LPVOID>(1);
  BOOL ok = entry ? entry(instance, DLL_PROCESS_ATTACH, reserved) : TRUE;
  {
    std::lock_guard g(r.data);
    find_locked(instance)->attached = ok != FALSE;
  }
  if (!ok && current_load) current_load->failed = true;
  return instance;
}

// How long an unload waits for the module's own threads to leave its code.
constexpr std::chrono::milliseconds kThreadLeaveBound{1000};

void detach(HINSTANCE instance) {
  auto& r = registry();
  std::lock_guard loader(r.loader);
  EntryPoint entry = nullptr;
  const link_map* map = nullptr;
  {
    std::lock_guard g(r.data);
    Module* m = find_locked(instance);
    if (!m) return;
    entry = m->entry;
    map = m->map;
  }
  // Unloaded by FreeLibrary: reserved is null; at process end it is not.
  if (entry) entry(instance, DLL_PROCESS_DETACH, freeing_library ? nullptr : reinterpret_cast<LPVOID>(1));
  // A thread the module stopped in its detach may still be returning through
  // the module's code; the code goes when this returns.
  if (freeing_library) zrt::kernel::wait_threads_out_of_module(map, kThreadLeaveBound);
  std::lock_guard g(r.data);
  std::erase_if(r.modules, [&](const std::unique_ptr<Module>& m) { return m->handle == instance; });
}

namespace {

template <class Entry>
void add_table(const void* anchor, std::span<const Entry> table, std::vector<std::span<const Entry>> Module::*tables) {
  const link_map* map = map_of(anchor);
  if (!map) return;
  auto& r = registry();
  std::lock_guard g(r.data);
  (find_or_add_locked(map)->*tables).push_back(table);
}

}  // namespace

void add_strings(const void* anchor, std::span<const StringEntry> table) { add_table(anchor, table, &Module::strings); }
void add_ordinals(const void* anchor, std::span<const OrdinalEntry> table) { add_table(anchor, table, &Module::ordinals); }
void add_resources(const void* anchor, std::span<const ResourceEntry> table) {
  add_table(anchor, table, &Module::resources);
}

std::span<const std::byte> find_resource(HINSTANCE instance, UINT type, UINT id) {
  main_map();
  auto& r = registry();
  std::lock_guard g(r.data);
  Module* m = find_or_program_locked(instance);
  if (!m) return {};
  for (auto table : m->resources)
    for (const auto& e : table)
      if (e.type == type && e.id == id) return {static_cast<const std::byte*>(e.data), e.size};
  return {};
}

void add_module_folder(const std::filesystem::path& folder) {
  auto c = canonical_or_same(std::filesystem::absolute(folder));
  auto& r = registry();
  std::lock_guard g(r.data);
  if (std::find(r.folders.begin(), r.folders.end(), c) == r.folders.end()) r.folders.push_back(c);
}

std::filesystem::path host_path(HMODULE module) {
  main_map();
  auto& r = registry();
  std::lock_guard g(r.data);
  Module* m = find_or_program_locked(module);
  return m ? m->path : std::filesystem::path();
}

namespace {

// Calls every module that wants thread notifications, under the loader lock so
// that none is unloaded meanwhile.
void notify_threads(DWORD reason) {
  auto& r = registry();
  std::lock_guard loader(r.loader);
  std::vector<std::pair<HMODULE, EntryPoint>> targets;
  {
    std::lock_guard g(r.data);
    for (auto& m : r.modules)
      if (m->entry && m->attached && m->thread_calls) targets.emplace_back(m->handle, m->entry);
  }
  for (auto [handle, entry] : targets) entry(handle, reason, nullptr);
}

}  // namespace

void on_thread_start() { notify_threads(DLL_THREAD_ATTACH); }
void on_thread_end() { notify_threads(DLL_THREAD_DETACH); }

}  // namespace zrt::modules

using namespace zrt::modules;

ZRT_API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto file = resolve(name);
  // An unloadable module is there but fails as one with a missing dependency does.
  if (!file || zrt::paths::module_listed("modules.unloadable", file->stem().string())) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& r = registry();
  std::lock_guard loader(r.loader);
  LoadContext context;
  LoadContext* outer = std::exchange(current_load, &context);
  void* dl = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
  current_load = outer;
  if (!dl) {
    SetLastError(error_of_dlerror());
    return nullptr;
  }
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE handle = nullptr;
  {
    std::lock_guard g(r.data);
    Module* m = find_or_add_locked(map);
    if (!context.failed && !(m->entry && !m->attached)) {
      ++m->load_refs;
      m->dl = dl;
      handle = m->handle;
    }
  }
  if (!handle) {
    set_freeing_and_close(dl);
    prune();
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return handle;
}

ZRT_API HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

ZRT_API HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(zrt::to_utf16(name).c_str());
}

ZRT_API BOOL FreeLibrary(HMODULE module) try {
  auto& r = registry();
  std::lock_guard loader(r.loader);
  void* dl = nullptr;
  {
    std::lock_guard g(r.data);
    Module* m = find_locked(module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (m->load_refs == 0) return TRUE;  // linked at load time, or the program: stays
    dl = m->dl;
    if (--m->load_refs == 0) m->dl = nullptr;
  }
  set_freeing_and_close(dl);
  prune();
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API void FreeLibraryAndExitThread(HMODULE module, DWORD exit_code) {
  FreeLibrary(module);
  if (ExitThread) ExitThread(exit_code);
  pthread_exit(nullptr);
}

ZRT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& r = registry();
  std::lock_guard loader(r.loader);
  main_map();
  std::string symbol;
  std::string dl_name;
  const link_map* map = nullptr;
  bool program = false;
  {
    std::lock_guard g(r.data);
    Module* m = find_locked(module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
      auto ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
      for (auto table : m->ordinals)
        for (const auto& e : table)
          if (e.ordinal == ordinal && e.name) symbol = e.name;
    } else {
      symbol = name;
    }
    dl_name = m->dl_name;
    map = m->map;
    program = m->program;
  }
  void* found = nullptr;
  if (!symbol.empty()) {
    void* dl = program ? dlopen(nullptr, RTLD_NOW) : dlopen(dl_name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (dl) {
      found = dlsym(dl, symbol.c_str());
      // dlsym also searches the module's dependencies; an export is the module's own.
      if (found && map_of(found) != map) found = nullptr;
      dlclose(dl);
    }
  }
  if (!found) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(found);
}

ZRT_API HMODULE GetModuleHandleW(LPCWSTR name) {
  main_map();
  auto& r = registry();
  std::lock_guard g(r.data);
  if (!name) return find_or_program_locked(nullptr)->handle;
  auto parts = split_module_name(name);
  if (parts) {
    std::optional<std::filesystem::path> folder;
    if (!parts->folder.empty()) folder = canonical_or_same(zrt::paths::to_host(parts->folder));
    for (auto& m : r.modules) {
      if (!zrt::paths::equal_nocase(windows_file_name(*m), parts->windows_file)) continue;
      if (folder && *folder != m->path.parent_path()) continue;
      return m->handle;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

namespace {

// The Windows path of a module's file, or nullopt (last error set).
std::optional<std::u16string> module_file_name(HMODULE module) {
  main_map();
  auto& r = registry();
  std::lock_guard g(r.data);
  Module* m = find_or_program_locked(module);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  return zrt::paths::to_windows(m->path.parent_path()) + u'\\' + windows_file_name(*m);
}

}  // namespace

ZRT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  auto path = module_file_name(module);
  return path ? zrt::copy_truncated(std::u16string_view(*path), buffer, size) : 0;
}

ZRT_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  auto path = module_file_name(module);
  return path ? zrt::copy_truncated(std::string_view(zrt::to_utf8(*path)), buffer, size) : 0;
}

ZRT_API BOOL DisableThreadLibraryCalls(HMODULE module) {
  auto& r = registry();
  std::lock_guard g(r.data);
  Module* m = find_locked(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  m->thread_calls = false;
  return TRUE;
}

namespace {

std::optional<std::u16string_view> find_string(HINSTANCE instance, UINT id) {
  main_map();
  auto& r = registry();
  std::lock_guard g(r.data);
  Module* m = find_or_program_locked(instance);
  if (!m) return std::nullopt;
  for (auto table : m->strings)
    for (const auto& e : table)
      if (e.id == id && e.text) return std::u16string_view(e.text);
  return std::nullopt;
}

}  // namespace

ZRT_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto text = find_string(instance, id);
  if (!text || text->empty()) {
    if (size > 0) buffer[0] = u'\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text->data();
    return static_cast<int>(text->size());
  }
  size_t n = std::min(text->size(), static_cast<size_t>(size) - 1);
  std::copy_n(text->data(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

ZRT_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto text = find_string(instance, id);
  if (!text || text->empty()) {
    buffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::string utf8 = zrt::to_utf8(*text);
  size_t n = zrt::utf8_prefix(utf8, static_cast<size_t>(size) - 1);
  std::copy_n(utf8.data(), n, buffer);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
