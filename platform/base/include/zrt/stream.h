// Objects that ReadFile and WriteFile work on. Files implement this here; the
// pipes library implements it for pipe ends and registers an opener so that
// CreateFileW reaches its namespace ("\\.\pipe\...").
#pragma once

#include <functional>
#include <string_view>

#include "win/file.h"
#include "zrt/handles.h"

#define ZRT_STREAM_API __attribute__((visibility("default")))

namespace zrt {

class Stream : public KernelObject {
 public:
  // Each returns TRUE, or FALSE with the thread's last error set, as ReadFile
  // and WriteFile do; `done` may be null when `overlapped` is given.
  virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  // FlushFileBuffers; streams without a store have nothing to flush.
  virtual BOOL flush() { return TRUE; }
};

// Opens a name of a device namespace with CreateFileW's arguments; returns a
// handle, or INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener = std::function<HANDLE(std::u16string_view name, DWORD access, DWORD share, DWORD disposition,
                                          DWORD flags)>;

// CreateFileW hands names that begin with `prefix` (without regard to case,
// e.g. u"\\\\.\\pipe\\") to `opener`. A later registration of a prefix replaces it.
ZRT_STREAM_API void register_device_opener(std::u16string_view prefix, DeviceOpener opener);

}  // namespace zrt
