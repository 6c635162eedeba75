// No C++ exception leaves an exported entry point: callers are C code or
// Windows-style programs that know only return values and last errors.
//
// An entry's body becomes a function-try-block ended by ZRT_ENTRY_CATCH with the
// value the entry returns on failure; the catch sets the last error first:
//
//   ZRT_API BOOL DrvConvertDevMode(...) try {
//     ...
//   } ZRT_ENTRY_CATCH(FALSE)
//
// A module whose callers read its own error codes passes an expression that
// records them, e.g. ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr)).
#pragma once

#include <cxxabi.h>

#include <new>

#include "win/errors.h"
#include "win/lasterror.h"

namespace zrt {

// Inside a catch block: whether the exception in flight is an allocation failure.
inline bool failed_for_memory() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Inside a catch block: sets the last error the exception in flight stands for
// (ERROR_NOT_ENOUGH_MEMORY for an allocation failure, ERROR_INVALID_DATA for
// anything else: a record the entry could not make sense of) and returns `value`.
template <class T>
T entry_failure(T value) noexcept {
  SetLastError(failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA);
  return value;
}

}  // namespace zrt

// A thread's own forced unwinding (its exit) passes on.
#define ZRT_ENTRY_CATCH(...)         \
  catch (abi::__forced_unwind&) {    \
    throw;                           \
  }                                  \
  catch (...) {                      \
    return __VA_ARGS__;              \
  }
#define ZRT_ENTRY_FAILS(value) ZRT_ENTRY_CATCH(::zrt::entry_failure(value))
