// The spooler stand-in's own interface for tests and tools (not a Windows API).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/winspool.h"

#define ZRT_SPOOL_API __attribute__((visibility("default")))

namespace zrt::spooler {

// The print processor capabilities a printer reports as "PrintProcCaps_NT EMF 1.006";
// nullopt: the value cannot be read (as for a printer without that processor).
ZRT_SPOOL_API bool set_print_processor_caps(std::u16string_view printer,
                                            std::optional<PRINTPROCESSOR_CAPS_1> caps);
ZRT_SPOOL_API PRINTPROCESSOR_CAPS_1 default_print_processor_caps();

// How many times this process read a printer's record from the registry (it keeps
// what it read until the registry changes).
ZRT_SPOOL_API uint64_t printer_record_reads();

// One SetPortW level 3 call as the spooler recorded it.
struct PortStatusEntry {
  std::u16string port;
  DWORD status = 0;
  std::u16string text;
  DWORD severity = 0;
};
ZRT_SPOOL_API std::vector<PortStatusEntry> port_status_history(std::u16string_view port);

// One job control (SetJobW level 0) as the spooler recorded it.
struct JobControlEntry {
  DWORD job = 0;
  DWORD command = 0;
};
ZRT_SPOOL_API std::vector<JobControlEntry> job_control_history(DWORD job);

// Hands the printer's UI module a printer event (PRINTER_EVENT_*), as the
// spooler does when a printer is added or deleted, or passes on a
// configuration update from the printer (parameter: the notification text).
// False when there is no such printer or module, or the module declines.
ZRT_SPOOL_API bool send_printer_event(std::u16string_view printer, int event, LPARAM parameter);

// The despooler: one thread per port hands each queued job to its port's
// monitor. It runs inside `spoolctl serve` or inside a test.
class ZRT_SPOOL_API Despooler {
 public:
  struct Options {
    size_t chunk_size = 64 * 1024;  // bytes per WritePort
    unsigned poll_ms = 50;          // how often the queue is looked at
    unsigned stop_timeout_ms = 60000;  // how long stop() waits for the jobs in progress
  };
  Despooler();
  explicit Despooler(Options options);
  ~Despooler();  // stops
  Despooler(const Despooler&) = delete;
  Despooler& operator=(const Despooler&) = delete;

  void start();
  // Asks every job in progress to end at its next card (it stays queued and
  // goes on after its printed cards at the next start) and waits for the port
  // threads up to the stop time-out; false when one still ran then (it is
  // left to the process's exit).
  bool stop();
  // Waits until no job is queued or printing (or the time is up); true when idle.
  bool wait_idle(unsigned timeout_ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zrt::spooler
