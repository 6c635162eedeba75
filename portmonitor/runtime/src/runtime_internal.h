// What the runtime's sources share.
#pragma once

#include <string>
#include <string_view>

#include "netpmrt.h"
#include "zrt/entry_guard.h"

namespace pmrt {

// The runtime library's own module handle (recorded at load).
HINSTANCE module();

// Every API entry starts with this: the thread's code becomes "not settled".
void begin_call();

// Sets the thread's code and returns FALSE.
BOOL fail(DWORD code);

// Inside an entry's catch: the thread's code becomes no memory for an
// allocation failure (a system call's failure for anything else); returns value.
template <class T>
T entry_failure(T value) noexcept {
  CvxSetLastError(zrt::failed_for_memory() ? VX_ERR_NO_MEMORY : VX_ERR_SYSTEM_CALL);
  return value;
}

// Whether a block of the heap is held by more than the one who took it.
bool shared_block(VX_REFCOUNT_ALLOC* heap, LPVOID block);

// Copies text into a fixed field with its terminator; false when it does not fit.
template <size_t N>
bool copy_field(WCHAR (&field)[N], std::u16string_view text) {
  if (text.size() >= N) return false;
  text.copy(field, text.size());
  field[text.size()] = 0;
  return true;
}

// The manager pipe of this build ("\\.\pipe\" + name on the server side).
std::u16string_view manager_pipe_name();

}  // namespace pmrt
