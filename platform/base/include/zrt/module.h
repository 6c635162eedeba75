// The glue a suite module (or program) includes to take part in the module system.
//
// In the source that defines DllMain, after that file's own static objects:
//
//   BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { ... }
//   ZRT_MODULE_ENTRY(DllMain)
//
// registers the module when it is loaded (by LoadLibraryW or linked at load time)
// and calls DllMain with DLL_PROCESS_ATTACH and its own HINSTANCE; when it is
// unloaded, or the process ends, DllMain gets DLL_PROCESS_DETACH (reserved is
// non-null at process end). A module whose DllMain returns FALSE at attach makes
// LoadLibraryW fail with ERROR_DLL_INIT_FAILED, and is unloaded.
//
// A string table for LoadStringW, an ordinal table for GetProcAddress and other
// compiled-in resources are registered the same way, at file scope:
//
//   const zrt::modules::StringEntry kStrings[] = {{1, u"ZK Printer Port"}, ...};
//   ZRT_MODULE_STRINGS(kStrings)
//   const zrt::modules::OrdinalEntry kOrdinals[] = {{100, "DevicePropertySheets"}};
//   ZRT_MODULE_ORDINALS(kOrdinals)
//   const zrt::modules::ResourceEntry kDialogs[] = {{RT_DIALOG, 101, &kTemplate, sizeof kTemplate}};
//   ZRT_MODULE_RESOURCES(kDialogs)
//
// Tables are registered before any DllMain runs, so DllMain may load strings.
// The tables must have static storage; the platform keeps pointers to them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "win/module.h"
#include "win/types.h"

#define ZRT_MODULE_VISIBLE __attribute__((visibility("default")))

namespace zrt::modules {

using EntryPoint = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct StringEntry {
  UINT id;
  const char16_t* text;
};

struct OrdinalEntry {
  WORD ordinal;
  const char* name;  // the exported name the ordinal stands for
};

// A compiled-in resource other than a string: its type (RT_DIALOG, ...), its id
// and its data, whose layout the type's user defines.
struct ResourceEntry {
  UINT type;
  UINT id;
  const void* data;
  size_t size;
};

// Registers the module that contains `anchor` (any address inside it), calls its
// entry with DLL_PROCESS_ATTACH and returns its HINSTANCE.
ZRT_MODULE_VISIBLE HINSTANCE attach(const void* anchor, EntryPoint entry);
// Calls the entry with DLL_PROCESS_DETACH and forgets the module.
ZRT_MODULE_VISIBLE void detach(HINSTANCE instance);

ZRT_MODULE_VISIBLE void add_strings(const void* anchor, std::span<const StringEntry> table);
ZRT_MODULE_VISIBLE void add_ordinals(const void* anchor, std::span<const OrdinalEntry> table);
ZRT_MODULE_VISIBLE void add_resources(const void* anchor, std::span<const ResourceEntry> table);

// The HINSTANCE of the module that contains `anchor` (registering it when new).
ZRT_MODULE_VISIBLE HINSTANCE instance_of(const void* anchor);

// A compiled-in resource of a module (null instance: the program); empty when absent.
ZRT_MODULE_VISIBLE std::span<const std::byte> find_resource(HINSTANCE instance, UINT type, UINT id);

// Adds an installed module folder (the spooler's driver folder, ...). Modules are
// found by name in it and may be loaded by a full path inside it.
ZRT_MODULE_VISIBLE void add_module_folder(const std::filesystem::path& folder);

// The host file of a loaded module (null: the program); empty for an unknown one.
ZRT_MODULE_VISIBLE std::filesystem::path host_path(HMODULE module);

class EntryGlue {
 public:
  EntryGlue(EntryPoint entry) : instance_(attach(this, entry)) {}
  ~EntryGlue() { detach(instance_); }
  EntryGlue(const EntryGlue&) = delete;
  EntryGlue& operator=(const EntryGlue&) = delete;

 private:
  HINSTANCE instance_;
};

}  // namespace zrt::modules

#define ZRT_MODULE_CAT2(a, b) a##b
#define ZRT_MODULE_CAT(a, b) ZRT_MODULE_CAT2(a, b)

#define ZRT_MODULE_ENTRY(entry)                                                                 \
  namespace {                                                                                  \
  ::zrt::modules::EntryGlue ZRT_MODULE_CAT(zrt_module_entry_, __COUNTER__){entry};             \
  }

// Tables go in through constructors that run before the module's static objects.
#define ZRT_MODULE_TABLE(adder, table)                                                          \
  namespace {                                                                                  \
  [[gnu::constructor(101)]] void ZRT_MODULE_CAT(zrt_module_table_, __COUNTER__)() {           \
    ::zrt::modules::adder(static_cast<const void*>(&(table)), std::span(table));               \
  }                                                                                            \
  }

#define ZRT_MODULE_STRINGS(table) ZRT_MODULE_TABLE(add_strings, table)
#define ZRT_MODULE_ORDINALS(table) ZRT_MODULE_TABLE(add_ordinals, table)
#define ZRT_MODULE_RESOURCES(table) ZRT_MODULE_TABLE(add_resources, table)
