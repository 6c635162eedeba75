// The terminal session of this process: $ZRT_SESSION, inherited by the children it
// starts; 1 (the default active session) when unset or not a number.
// Unprefixed and "Local\" object names live in this session's namespace.
#pragma once

#include "win/types.h"

namespace zrt {
__attribute__((visibility("default"))) DWORD current_session_id();
}  // namespace zrt
