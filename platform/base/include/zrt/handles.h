// The process's handle table: every kernel object (event, mutex, thread,
// process, file, pipe, ...) is reached through a HANDLE that names an entry.
#pragma once

#include <memory>
#include <string_view>

#include "win/types.h"

namespace zrt {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short name of the object's kind, for diagnostics ("event", "file", ...).
  virtual std::string_view kind() const = 0;
};

// Adds an object to the table; the handle keeps it alive until CloseHandle.
__attribute__((visibility("default"))) HANDLE insert_handle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null for a closed or unknown handle
// (pseudo handles are not in the table).
__attribute__((visibility("default"))) std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// Removes a handle from the table; false for an unknown handle.
__attribute__((visibility("default"))) bool remove_handle(HANDLE handle);

}  // namespace zrt

ZRT_API BOOL CloseHandle(HANDLE handle);
