// Direct card control on a USB printer, outside any print job: load or move a
// card, or switch an IC encoder's contacts, through the USB command library,
// which is loaded for the one operation and freed after it.
#pragma once

#include <string_view>

#include "win/types.h"

namespace cpd::encoding {

enum CardOperation : int {
  kCardLoad = 1,
  kCardMove = 2,
  kCardMoveOut = 3,      // move to position 4 with a value
  kIcBeforeEncoding = 4, // IC encoder control, state 0
  kIcAfterEncoding = 5,  // IC encoder control, state 1
};

// Operation results: 0 done; the command library's negative code passed on.
inline constexpr INT32 kCardStillBusy = 2;     // busy after every retry or readiness test
inline constexpr INT32 kCardUnreachable = 3;   // no USB address, no library, printer not found
inline constexpr INT32 kCardNotReady = 4;      // busy or not ready when a card was to be loaded

inline constexpr int kBusyRetries = 100;
inline constexpr int kReadyTests = 300;
inline constexpr DWORD kRetryPauseMs = 100;

// Runs the operation on the printer behind the USB port of `printer_name`. For
// loads and moves a nonzero `wait` then waits until the printer is ready.
// Pauses go through the platform clock.
INT32 ControlCardDirect(std::u16string_view printer_name, int operation, int arg1, int arg2, int value, int wait);

}  // namespace cpd::encoding
