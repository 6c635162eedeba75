#include "cpdencoding/card_control.h"

#include <array>

#include "cpdencoding/port_address.h"
#include "win/clock.h"
#include "win/module.h"

namespace cpd::encoding {
namespace {

using ScanFn = INT32 (*)(UINT32*, UINT32*);
using TestUnitReadyFn = INT32 (*)(UINT32, UINT32);
using ReadPositionFn = INT32 (*)(UINT32, UINT32, BYTE*);
using IcControlFn = INT32 (*)(UINT32, UINT32, INT32, INT32);
using CardMotionFn = INT32 (*)(UINT32, UINT32, INT32, INT32, INT32, INT32);

struct UsbCommands {
  ScanFn scan = nullptr;
  ScanFn scan_next = nullptr;
  TestUnitReadyFn test_unit_ready = nullptr;
  IcControlFn ic_control = nullptr;
  CardMotionFn load_card = nullptr;
  CardMotionFn move_card = nullptr;
  ReadPositionFn read_position = nullptr;
};

class Library {
 public:
  Library() : module_(LoadLibraryW(u"usbctl64.DLL")) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // All seven entry points, or false (a library without one is as good as none).
  bool bind(UsbCommands& c) const {
    if (!module_) return false;
    return get(c.scan, "ZKCMD_ScanPrinter") && get(c.scan_next, "ZKCMD_ScanPrinterNext") &&
           get(c.test_unit_ready, "ZKCMD_TestUnitReady") && get(c.ic_control, "ZKCMD_ICControl") &&
           get(c.load_card, "ZKCMD_LoadCard") && get(c.move_card, "ZKCMD_MoveCard") &&
           get(c.read_position, "ZKCMD_ReadPosition");
  }

 private:
  template <class Fn>
  bool get(Fn& fn, const char* name) const {
    fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
    return fn != nullptr;
  }
  HMODULE module_;
};

// Finds the port's printer among the scanned ones: the first and up to 16 more.
bool FindPrinter(const UsbCommands& c, BYTE scsi_id, UINT32& ha, UINT32& t) {
  ha = static_cast<UINT32>(-1);
  t = static_cast<UINT32>(-1);
  if (c.scan(&ha, &t) != 0) return false;
  // The port's address has host adapter 0, so both halves must match.
  for (int next = 0; !(ha == 0 && t == scsi_id); ++next)
    if (next == 16 || c.scan_next(&ha, &t) != 0) return false;
  return true;
}

// Repeats a command while it answers busy, pausing after each busy answer.
template <class Command>
INT32 WhileBusy(Command command) {
  INT32 r = 0;
  for (int i = 0; i < kBusyRetries; ++i) {
    r = command();
    if (r <= 0) break;
    Sleep(kRetryPauseMs);
  }
  return r;
}

// Waits, 100 ms between tests, until the printer answers ready (0), an error,
// 1 or 4 (taken as ready).
INT32 WaitReady(const UsbCommands& c, UINT32 ha, UINT32 t) {
  INT32 r = 0;
  for (int i = 0; i < kReadyTests; ++i) {
    if (i > 0) Sleep(kRetryPauseMs);
    r = c.test_unit_ready(ha, t);
    if (r == 4) return 0;
    if (r <= 0 || r == 1) return r;
  }
  return r;
}

INT32 RunOperation(const UsbCommands& c, UINT32 ha, UINT32 t, int operation, int arg1, int arg2, int value,
                   int wait) {
  INT32 r = 0;
  switch (operation) {
    case kCardLoad: {
      c.test_unit_ready(ha, t);  // clears a pending unit attention; its answer does not matter
      std::array<BYTE, 8> position{};
      r = c.read_position(ha, t, position.data());
      if (r < 0) return r;
      // Only a printer without a card at a station takes a new one.
      if (r > 0 || !(position[0] & 0x04)) {
        Sleep(kRetryPauseMs);
        return kCardNotReady;
      }
      r = WhileBusy([&] { return c.load_card(ha, t, arg1, arg2, value, wait); });
      break;
    }
    case kCardMove:
    case kCardMoveOut:
      r = WhileBusy([&] { return c.move_card(ha, t, arg1, arg2, value, wait); });
      break;
    case kIcBeforeEncoding:
    case kIcAfterEncoding:
      r = WhileBusy([&] { return c.ic_control(ha, t, arg1, operation == kIcAfterEncoding ? 1 : 0); });
      break;
    default:
      return kCardUnreachable;
  }
  if (r == 0 && wait != 0 && operation <= kCardMoveOut) r = WaitReady(c, ha, t);
  return r > 0 ? kCardStillBusy : r;
}

}  // namespace

INT32 ControlCardDirect(std::u16string_view printer_name, int operation, int arg1, int arg2, int value, int wait) {
  auto scsi_id = GetUsbPortScsiId(printer_name);
  if (!scsi_id) return kCardUnreachable;
  Library library;
  UsbCommands commands;
  if (!library.bind(commands)) return kCardUnreachable;
  UINT32 ha = 0, t = 0;
  if (!FindPrinter(commands, *scsi_id, ha, t)) return kCardUnreachable;
  return RunOperation(commands, ha, t, operation, arg1, arg2, value, wait);
}

}  // namespace cpd::encoding
