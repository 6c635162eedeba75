// The port monitor's records and the routines its parts share. One source
// builds netpm (TCP/IP) and usbpm (USB); ZRT_PM_USB chooses the transport.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "operator_notify.h"
#include "os_class.h"
#include "port_registry_names.h"
#include "printer_link.h"
#include "spool_stream.h"
#include "win/errors.h"
#include "win/types.h"
#include "win/winsplp.h"

#ifndef ZRT_PM_USB
#error "ZRT_PM_USB must be 0 (netpm) or 1 (usbpm)"
#endif

namespace pm {

using port_registry::PortConfigRecord;
using port_registry::PortPropertyBlock;

// Per build names.
#if ZRT_PM_USB
inline constexpr char16_t kMonitorName[] = u"ZRT6200U Port";
inline constexpr char16_t kPrinterPortDescription[] = u"ZK Printer Port for USB";
inline constexpr char16_t kPortUiModule[] = u"usbpmui64.dll";
inline constexpr char16_t kSideFilePrefix[] = u"usbpm_";
#else
inline constexpr char16_t kMonitorName[] = u"ZRT6200N Port";
inline constexpr char16_t kPrinterPortDescription[] = u"ZK Printer Port for TCP/IP";
inline constexpr char16_t kPortUiModule[] = u"netpmui64.dll";
inline constexpr char16_t kSideFilePrefix[] = u"netpm_";
#endif

// String table ids of the port descriptions.
inline constexpr UINT kNullPortString = 1;
inline constexpr UINT kFilePortString = 2;
inline constexpr UINT kPrinterPortString = 4;

inline constexpr DWORD kPortRecordTag = 0x04F1405F;
inline constexpr DWORD kXcvHandleTag = 0x5843;

// PortRecord::state bits.
inline constexpr DWORD kPortOpen = 1;
inline constexpr DWORD kPortJobActive = 2;

// Parse states of the spool-stream reader.
enum ParseState : uint8_t {
  kNoJob = 0,
  kJobPrepared = 1,
  kCollectingJobHead = 2,
  kJobHeadComplete = 3,
  kNeedSideFiles = 4,
  kFirstSide = 5,
  kSecondSide = 7,
  kCardSetComplete = 9,
  kJobEnded = 10,
};

// Card flags: the job head's side mode without bit 0, or 64 when the job ended
// while the second side was collected.
inline constexpr uint8_t kCardBothSides = 32;
inline constexpr uint8_t kCardSecondSideEmpty = 64;

// The card step that asks the parser to run the same card again.
inline constexpr uint8_t kCardStepRetry = 31;
inline constexpr uint8_t kCardStepDone = 30;
inline constexpr uint8_t kCardStepCancelled = 32;

struct SideFile {
  std::u16string name;  // empty: none
  HANDLE handle = nullptr;
};

struct SideFileDigest {
  uint64_t bytes = 0;
  uint64_t hash = 0;  // FNV-1a of the file's bytes
};

// What the card run saw of one card set (kept until the next job starts).
struct CardSetRecord {
  SideFileDigest side_a, side_b;
  uint8_t card_flags = 0;
  uint32_t front_planes = 0, back_planes = 0, encodings = 0;
  std::vector<uint32_t> front_codes, back_codes;  // codes the side records held
};

// The parser's part of a port's job.
struct JobContext {
  SideFile side_a, side_b;
  spool_stream::JobHeaderRecord job_head{};
  spool_stream::SpoolCommandRecord current{};
  DWORD byte_count = 0;
  uint8_t card_flags = 0;
  uint8_t parse_state = kNoJob;
  uint8_t side_selector = 0;  // 1 side file A, 3 side file B
  uint8_t card_step = 0;
  uint32_t front_planes = 0, back_planes = 0, encodings = 0;
  uint32_t end_code = 0;  // the end record that completed the card set
  std::vector<CardSetRecord> card_sets;
  PrinterLink link{};  // the job's printer connection
  uint32_t turn_pending = 0;      // 1: turn the card over at its next load or move
  uint8_t encoding_sequence = 0;  // setting 241 of record 192; 4: magnetic before IC
  uint8_t encoding_setting = 0;   // setting 240 of record 192 (kept only)
  uint8_t encode_first = 0;       // setting 242 of record 192; not 0: encode before printing
  uint8_t silent_repeats = 0;     // card runs in a row that failed without a code or verdict
  uint32_t cards_made = 0;        // cards of this job made (or made before a restart of the service)
  uint32_t cards_to_skip = 0;     // cards the spooler counted as made before this run of the job
  INT32 unanswered_code = 0;      // the status of the prompts in a row that nobody answered
  uint8_t unanswered_repeats = 0;
  bool failing = false;           // the job fails (it is not deleted): nobody answered its prompts
  bool card_in_printer = false;   // a card this job began is still in the printer
};

struct XcvHandleRecord;
struct PortRecord;
using MonitorRecord = PortRecord;

struct XcvHandleRecord {
  DWORD tag = kXcvHandleTag;
  DWORD size = sizeof(XcvHandleRecord);
  std::unique_ptr<XcvHandleRecord> next;
  const WCHAR* object = nullptr;
  std::array<WCHAR, 258> object_name{};  // at most 257 characters
  ACCESS_MASK granted = 0;
  MonitorRecord* monitor = nullptr;
};

// A port, or (empty name, no owner) the monitor record heading the list.
struct PortRecord {
  DWORD tag = kPortRecordTag;
  DWORD size = 0;
  std::unique_ptr<PortRecord> next;
  DWORD state = 0;
  std::u16string name;
  std::unique_ptr<XcvHandleRecord> xcv_handles;  // monitor record only
  HANDLE client_token = nullptr;
  PMONITORINIT init = nullptr;
  PortRecord* owner = nullptr;
  std::array<WCHAR, 128> monitor_name{};
  std::array<WCHAR, 128> description{};
  DWORD port_type = 0;
  PortPropertyBlock properties{};
  // Job fields.
  DWORD job_port_kind = 0;
  DWORD job_id = 0;
  std::u16string printer_name;      // at most 511 characters
  std::u16string document_name;     // at most 255 characters
  HANDLE printer_handle = nullptr;  // OpenPrinterW of the job's printer; null: no job status
  HANDLE output_file = nullptr;     // FILE port
  DWORD output_file_created = 0;    // 1 while output_file is open
  DWORD start_tick = 0;             // throughput report
  DWORD job_size = 0;               // bytes WritePort reported written
  DWORD cards_printed_before = 0;   // the job's printed count when StartDocPort took it
  std::u16string user_name;         // the job's user, sent to the printer
  std::u16string short_document;    // the document name cut to 32 characters
  JobContext job;
};

// ---- entry and port list ----
PortRecord* CheckPort(HANDLE handle);  // null (ERROR_INVALID_PARAMETER) when not a port
MonitorRecord* ListHead();
std::unique_ptr<PortRecord> NewPortRecord(std::u16string_view name, MonitorRecord* owner);
BOOL LinkPortRecord(MonitorRecord* head, std::unique_ptr<PortRecord> record);
// Unlinks the record from its list; the caller frees it outside the lock.
std::unique_ptr<PortRecord> UnlinkPortRecord(MonitorRecord* head, PortRecord* record);
// The port found by name; the pointer stays valid only while the caller
// holds the port list's lock (a PortListGuard), as a delete frees the record.
PortRecord* FindPort(MonitorRecord* monitor, const WCHAR* name);
void LockPortList();  // the lock may be taken again by the thread that holds it
void UnlockPortList();
class PortListGuard {
 public:
  PortListGuard() { LockPortList(); }
  ~PortListGuard() { UnlockPortList(); }
  PortListGuard(const PortListGuard&) = delete;
  PortListGuard& operator=(const PortListGuard&) = delete;
};
BOOL SetPortStatus(PortRecord& port, DWORD status, DWORD severity);
int ShowSessionMessage(const WCHAR* text);
HINSTANCE ModuleInstance();

// ---- port configuration ----
DWORD XcvAddPort(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
DWORD XcvDeletePort(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
DWORD XcvConfigPort(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
DWORD XcvGetConfigInfo(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
DWORD XcvMonitorUi(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
DWORD XcvCleanupPort(PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv);
BOOL CountPortKeys(MonitorRecord* monitor, DWORD* count);
BOOL EnumPortKey(MonitorRecord* monitor, DWORD index, std::u16string& name);
BOOL ReadPortProperty(MonitorRecord* monitor, const WCHAR* port, PortPropertyBlock& block);
BOOL SavePortConfig(MonitorRecord* monitor, const WCHAR* port, const PortPropertyBlock* block);

// ---- spool stream and side files ----
BOOL ParseSpoolStream(PortRecord& port, const BYTE* data, DWORD size, DWORD* taken);
// A printer port's job bookkeeping: side files and parse state 1 at the start,
// state 0 and the side files gone at the end.
BOOL BeginPrinterPortJob(PortRecord& port);
void EndPrinterPortJob(PortRecord& port);
BOOL CreateSpoolTempFiles(JobContext& job);
BOOL ReopenSpoolTempFiles(JobContext& job);
BOOL CloseSpoolTempFiles(JobContext& job);
BOOL DeleteSpoolTempFiles(JobContext& job);

// The records of one card side loaded back from its side file.
struct SideRecordSet {
  static constexpr uint32_t kCodes[] = {32,  33,  64,  65,  66,  67,  68,  69,  70,  71,  129, 130,
                                        131, 132, 133, 134, 135, 136, 192, 96,  112, 208};
  static constexpr size_t kSlots = std::size(kCodes);
  // Each kept record whole: header and payload.
  std::array<std::vector<BYTE>, kSlots> records;
  uint8_t overlap_rule = 0;  // low byte of record 135's header value
  uint8_t uv_position = 0;   // bits 8-11 of that value, moved to bits 4-7

  static int SlotOf(uint32_t code);
  const std::vector<BYTE>* Find(uint32_t code) const;
};
BOOL ReadSideRecords(JobContext& job, SideRecordSet& set);
void FreeSideRecords(SideRecordSet& set);
uint32_t SelectPresentPlanes(const SideRecordSet& set, uint32_t mask);

// ---- job start and end ----
// The job's start by port kind; sets the job-active bit on success.
BOOL StartJob(PortRecord& port);
// FILE port: a new output file named by the local time (never an earlier job's).
BOOL OpenOutputFile(PortRecord& port);
// Printer port: reach the printer, check it, prepare the parser and side files.
BOOL PrepareJob(PortRecord& port);
// The job's end: output file or printer connection closed, the spooler job
// marked as sent to the printer, the throughput report.
BOOL EndJob(PortRecord& port);
// "<folder>\<prefix>YYYYMMDD-hhmmss.<ext>" (suffix "-N" before the extension
// when not 0); empty when it would pass kOutputFileNameChars.
inline constexpr size_t kOutputFileNameChars = 263;
std::u16string OutputFileName(const PortPropertyBlock& properties, const SYSTEMTIME& time, int suffix);
// The throughput report of a job (cut to 263 characters).
std::u16string ThroughputReport(std::u16string_view printer, std::u16string_view document, DWORD size,
                                DWORD elapsed_ms);

// ---- command errors and the operator ----
// Step columns of the error tables.
enum ErrorColumn : INT32 {
  kColumnJobStart = 0,  // connection, printer check, user module, LUT and UV files
  kColumnCardLoad = 1,  // card positioning and loading, printer settings
  kColumnPrint = 2,     // printing, retransfer, eject, the failed card run
  kColumnEncode = 3,    // IC and magnetic encoding
};
// Operator answers.
inline constexpr INT32 kAnswerCancel = 0;   // the job is deleted; end the card or job
inline constexpr INT32 kAnswerRepeat = 1;   // repeat the step or the card
inline constexpr INT32 kAnswerGoOn = -1;    // count the step as done
// The pause before a step is repeated on answer 1.
inline constexpr DWORD kRepeatPauseMs = 1000;

// The monitor's own codes handed to the error handling.
inline constexpr INT32 kStatusUserModuleMissing = INT32(0xEFFFFBFF);
inline constexpr INT32 kStatusUserModuleError = INT32(0xEFFFFBFD);

// Looks the code up in the error tables for a step column: the dialog type,
// the row's message (a static text) and its PORT_STATUS_ code.
INT32 LookupErrorMessage(INT32 column, INT32 code, std::u16string_view& message, DWORD& port_status);
// A positive (busy) code handed over by a step, as the error tables know it.
INT32 MapBusyCode(INT32 code);
// The failing step's error: port status, prompt, answer applied. Returns the
// answer the step acts on (kAnswerCancel, kAnswerRepeat, kAnswerGoOn or other).
INT32 HandleCommandError(PortRecord& port, INT32 column, INT32 code);
// Port status, prompt and answer for a message of the caller's own (the file
// error report formats its row's text).
INT32 ReportToOperator(PortRecord& port, INT32 code, std::u16string_view message, INT32 dialog_type,
                       DWORD port_status);
// Clears the port status; answer 0 deletes the spooler job unless it is being
// deleted already; answer 1 pauses kRepeatPauseMs and becomes 0 when the job
// has been deleted meanwhile. Returns the answer to act on.
INT32 ApplyOperatorAnswer(PortRecord& port, INT32 answer);
// What the spooler asks of the port's job: nothing, its deletion (also when
// the job is gone), or its end for a restart or because the service stops.
enum class JobRequest { none, deleted, restart };
JobRequest JobRequestOf(PortRecord& port);
// Whether the spooler deletes (or has deleted) the port's job.
bool JobBeingDeleted(PortRecord& port);
// Whether the job is to end at the next card: deleted, restarted or stopped.
bool JobToEnd(PortRecord& port);
// The monitor's formatting (wvsprintfW, at most 1023 characters).
std::u16string Format(const char16_t* format, ...);
// Steps repeated for one status without anybody's answer before the job fails.
inline constexpr uint8_t kUnansweredRepeatLimit = 3;
// Whether a step's status says the job's connection to the printer is gone
// (refused, reset, not connected, timed out); never over USB.
bool ConnectionLost(INT32 code);
// Closes the job's dead connection and opens a new one for the job (network).
void ReopenJobConnection(PortRecord& port);
// Puts a text into the spooler job's status.
void SetJobStatusText(PortRecord& port, std::u16string_view text);
// Tells the spooler how many cards the job has made (its printed count, kept
// across a restart of the service so that no card is made twice).
void ReportCardsMade(PortRecord& port);
// The prompt record of a code, text and dialog type for the port's printer.
OperatorNotifyRecord BuildOperatorNotifyRecord(PortRecord& port, INT32 code, std::u16string_view message,
                                               INT32 dialog_type);
// Asks the operator through a messaging session; 1 when no answer can be had.
// *answered (when given) tells whether an operator or the printer decided the
// answer, not the lack of a session.
INT32 NotifyOperator(PortRecord& port, INT32 code, std::u16string_view message, INT32 dialog_type,
                     bool* answered = nullptr);

// ---- extension modules ----
// The 10-byte printer-information item; zero when it cannot be read.
BOOL ReadPrinterInfoItem(JobContext& job, std::span<BYTE, 10> item);
// The side's user data (record 96) to the user module. FALSE: *status is the
// code and *answer what the card does (1 repeat, 0 cancelled, or the prompt's).
BOOL RunUserModule(PortRecord& port, const SideRecordSet& set, INT32* status, INT32* answer);
// TRUE when the module did the call; else *code is 4097, 4098, 0xEFFFFBFF
// (module or entry missing) or 0xEFFFFBFD (the module failed).
BOOL CallUserPortModule(JobContext& job, const SideRecordSet& set, INT32* code);
// The final status of a card run or of a failed job start to the status
// module. TRUE with *verdict (1 repeat, 0 cancel) when it gave one; verdict
// may be null when none is asked.
BOOL CallStatusModule(PortRecord& port, INT32 code, INT32* verdict);

// ---- card positioning and readiness waits ----
// Card positions of the load and move requests.
inline constexpr INT32 kPositionPrint = 0;
inline constexpr INT32 kPositionContactIc = 1;
inline constexpr INT32 kPositionContactlessIc = 2;
inline constexpr INT32 kPositionMagnetic = 3;
inline constexpr INT32 kPositionOut = 4;
// ReadCardPosition: the position could not be read (the status tells why).
inline constexpr INT32 kPositionReadFailed = -3;
// A load or move answered while the printer saves power: rezero and repeat the card.
inline constexpr INT32 kStatusPowerSaving = INT32(0xFEFD0300);
inline constexpr DWORD kRezeroPauseMs = 1000;

// Brings the card to a position, loading one when the printer holds none.
// wait 0: wait until the printer is ready (or prints) afterwards. FALSE: the
// card failed; *answer says what the card does (1 repeat, 0 cancelled, other).
BOOL PositionCard(PortRecord& port, INT32 position, INT32 wait, INT32* status, INT32* answer);
// Moves the card out. give_up: a position that cannot be read ends the eject.
BOOL EjectCard(PortRecord& port, BOOL give_up, INT32* status);
// Puts a card this job started and did not finish out of the printer, turned
// on its way out as a spoiled card, so that no later card is printed onto it;
// a failure is logged, never prompted.
void PutOutSpoiledCard(PortRecord& port);
// The card's position, kNoCardPosition / kNoCardStatePosition, or
// kPositionReadFailed with *status the code.
INT32 ReadCardPosition(JobContext& job, INT32* status);
// Poll test unit ready until the printer is ready, fails, or (the first two)
// reaches busy state 2 / 4. *status is the last code; TRUE when the wait met its goal.
BOOL WaitReadyOrState2(JobContext& job, INT32* status);
BOOL WaitReadyOrState4(JobContext& job, INT32* status);
// Ready, or out of ribbon, film or cards (those are for the next card to find).
BOOL WaitReady(JobContext& job, INT32* status);

// ---- IC and magnetic encoding ----
// The monitor's codes of the encoding steps.
inline constexpr INT32 kStatusContactlessModuleMissing = INT32(0xEFFFFCFF);
inline constexpr INT32 kStatusContactlessModuleFailed = INT32(0xEFFFFCFD);
inline constexpr INT32 kStatusContactModuleMissing = INT32(0xEFFFFDFF);
inline constexpr INT32 kStatusContactModuleFailed = INT32(0xEFFFFDFD);
inline constexpr INT32 kStatusMagneticModuleMissing = INT32(0xEFFFFAFF);
inline constexpr INT32 kStatusMagneticRequestFailed = INT32(0xEFFFFAFB);
inline constexpr INT32 kStatusMagneticReadTooLong = INT32(0xEFFFFAFC);

// The card's encodings (contactless, contact, magnetic; magnetic first when
// job.encoding_sequence is 4). 1: done; 0: the card failed, *answer tells
// the caller what to do (1 repeat, 0 cancelled, other) and *step_error why.
INT32 EncodeIc(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer);
// Moves the card to the station of the first encoding the job asks for and
// the mask holds (bit 0 contact, 1 contactless, 2 and 3 magnetic); else to
// the printing position. The result of PositionCard.
BOOL SelectEncodeStep(PortRecord& port, UINT32 mask, INT32* step_error, INT32* answer);
// The job's own magnetic tracks (records 64 to 71).
INT32 WriteMagneticTracks(JobContext& job, const SideRecordSet& set, INT32* step_error);
// The magnetic module's write and read-back dialogue (record 112).
INT32 EncodeMagnetic(JobContext& job, const SideRecordSet& set, INT32* step_error);

// ---- card run ----
// Runs one card of a complete card set whose side files are closed. FALSE
// fails the job, unless job.card_step is kCardStepRetry (run the card again).
BOOL PrintCard(PortRecord& port);

}  // namespace pm

ZRT_API LPMONITOR2 InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
