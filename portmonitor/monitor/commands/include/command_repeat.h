// Repetition of a printer request while the printer answers busy: every 100 ms
// through the process clock, without a bound or for at most ten calls. With
// unit_attention the codes 0xFEF9D700 and 0xFEF9D800 are repeated at once
// (each repeat counts as a call).
#pragma once

#include <utility>

#include "printer_status.h"
#include "win/clock.h"

inline constexpr DWORD kBusyRepeatPauseMs = 100;
inline constexpr int kTenTries = 10;

// max_calls 0: no bound. Returns the last code.
template <class Request>
INT32 RepeatCommand(Request&& request, int max_calls, bool unit_attention) {
  for (int call = 1;; ++call) {
    INT32 status = request();
    bool again_at_once = unit_attention && IsUnitAttention(status);
    if (!again_at_once && status <= 0) return status;
    if (max_calls > 0 && call >= max_calls) return status;
    if (!again_at_once) Sleep(kBusyRepeatPauseMs);
  }
}

template <class Request>
INT32 RepeatWhileBusy(Request&& request, bool unit_attention = false) {
  return RepeatCommand(std::forward<Request>(request), 0, unit_attention);
}

template <class Request>
INT32 RepeatTenTries(Request&& request, bool unit_attention = false) {
  return RepeatCommand(std::forward<Request>(request), kTenTries, unit_attention);
}
