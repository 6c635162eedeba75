// The error tables and the handling of a failing step: the row for the code
// and the step's column gives the operator's text, the port status and the
// kind of prompt; the operator's answer decides about the job.
#include <cstring>
#include <iterator>
#include <vector>

#include "monitor.h"
#include "win/clock.h"
#include "win/debugapi.h"
#include "win/lasterror.h"
#include "win/winspool.h"

namespace pm {
namespace {

// Turns the code of a failed step into operator text, port status and prompt type, and the
// operator's answer into the fate of the job. HandleCommandError normalises the code, searches the
// tables from exact codes down to whole classes, and passes the result to ReportToOperator, which
// prompts and then lets ApplyOperatorAnswer act. The spooler's view of the job is checked before
// the prompt and again after a repeat pause, so a deleted or restarted job ends instead of
// looping. Repeats without an operator are counted in the job context, and too many of them mark
// the job as failing.
struct ErrorRow {
  INT32 code;
  BYTE columns;  // bit n: the row applies to step column n
  INT32 dialog_type;
  DWORD port_status;
  std::u16string_view message;
};

// Each bit is 1 shifted by the column number, so C0 | C1 is 3 and covers columns 0 and 1, and CALL
// covers columns 0 to 3.
constexpr BYTE C0 = 1, C1 = 2, C2 = 4, C3 = 8, CALL = 15;
constexpr size_t kMessageChars = 82;  // the rows' text limit, terminator included

// The codes are written as unsigned hex above the INT32 range; without this conversion the braces
// of a row would reject them as narrowing.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

constexpr DWORD kOffline = PORT_STATUS_OFFLINE, kJam = PORT_STATUS_PAPER_JAM, kOut = PORT_STATUS_PAPER_OUT,
                kProblem = PORT_STATUS_PAPER_PROBLEM, kNoToner = PORT_STATUS_NO_TONER,
                kDoor = PORT_STATUS_DOOR_OPEN, kUser = PORT_STATUS_USER_INTERVENTION,
                kWarming = PORT_STATUS_WARMING_UP, kPowerSave = PORT_STATUS_POWER_SAVE;

constexpr char16_t kBusy[] = u"The printer is busy.";
constexpr char16_t kDoorText[] = u"The printer door is open, or the cleaning unit is detached.";
constexpr char16_t kPreheat[] = u"Preheating is in progress.";
constexpr char16_t kInit[] = u"The printer is initializing.";
constexpr char16_t kPanel[] = u"Operation panel is currently in use, or the printer is in the transport mode.";
constexpr char16_t kPowerSaveText[] = u"The printer is in the Power Saving mode.";
constexpr char16_t kPassword[] = u"Password authentication is not complete.";
constexpr char16_t kLoadFailure[] = u"Failure occurred during card loading.";
constexpr char16_t kMagWrite[] = u"An error has occurred during magnetic encoding data writing.";
constexpr char16_t kMagRead[] = u"An error has occurred during magnetic encoding data reading.";
constexpr char16_t kRibbonMismatch[] = u"Ink ribbon specification is incorrect.";
constexpr char16_t kIcMissing[] = u"IC encoder is not installed.";
constexpr char16_t kMagMissing[] = u"Magnetic encoder is not installed.";
constexpr char16_t kFilmOut[] = u"Retransfer film has run out.";
constexpr char16_t kRibbonOut[] = u"Ink ribbon has run out.";
constexpr char16_t kNotFound[] = u"Printer is not found.";
constexpr char16_t kCommunication[] = u"A communication error has occurred.";
constexpr char16_t kCommandError[] = u"A command error has occurred.";
// The lookup returns the %s untouched; ReportFileError puts the file's path in its place. The text
// limit below counts the two placeholder characters, not the path.
constexpr char16_t kLutMissing[] = u"The specified LUT file is not found.\n(%s)";
constexpr char16_t kLutUnreadable[] = u"The specified LUT file cannot be opened.\n(%s)";
constexpr char16_t kUvMissing[] = u"The specified UV file is not found.\n(%s)";
constexpr char16_t kUvUnreadable[] = u"The specified UV file cannot be opened.\n(%s)";

// Printer sense codes, exact.
constexpr ErrorRow kTableA[] = {
    {X(0xFEFD2D00), C0 | C1, 2, kWarming, kBusy},
    {X(0xFEFD2C00), C0 | C1, 2, kWarming, kBusy},
    {X(0xFEFD2B00), C0 | C1, 2, kWarming, kBusy},
    {X(0xFEFD3000), C0 | C1, 2, kOut, u"No Card. (Cards have run out.)"},
    {X(0xFEFD2F00), C0 | C1, 2, kDoor, kDoorText},
    {X(0xFEFD2F00), C2 | C3, 1, kDoor, kDoorText},
    {X(0xFEFD2600), C0 | C1, 2, kWarming, kPreheat},
    {X(0xFEFD2600), C2, 1, kWarming, kPreheat},
    {X(0xFEFD2500), C0 | C1, 2, kWarming, kInit},
    {X(0xFEFD2500), C2 | C3, 1, kWarming, kInit},
    {X(0xFEFD2400), CALL, 1, kUser, u"Offline testing or cleaning is in progress."},
    {X(0xFEFD2300), C0 | C1, 2, kUser, kPanel},
    {X(0xFEFD2300), C2 | C3, 1, kUser, kPanel},
    {X(0xFEFD0300), C0 | C1, 3, kPowerSave, kPowerSaveText},
    {X(0xFEFD0300), C2 | C3, 1, kPowerSave, kPowerSaveText},
    {X(0xFEFD0200), C0 | C1, 2, kUser, kPassword},
    {X(0xFEFD0200), C2, 1, kUser, kPassword},
    {X(0xFEFC7000), C0 | C1 | C2, 2, kJam, kLoadFailure},
    {X(0xFEFC7000), C3, 1, kJam, kLoadFailure},
    {X(0xFEFC6F00), CALL, 1, kJam, u"Card jam near the card turnover unit."},
    {X(0xFEFC6E00), CALL, 1, kJam, u"Card jam near the magnetic encoder."},
    {X(0xFEFC6D00), CALL, 1, kJam, u"Card jam near the card feed roller."},
    {X(0xFEFC6C00), CALL, 1, kJam, u"Card jam near the card outlet."},
    {X(0xFEFC6B00), CALL, 1, kJam, u"Card jam near the retransfer heating roller."},
    {X(0xFEFC5F00), CALL, 1, kProblem, u"Retransfer film is broken or is not detected."},
    {X(0xFEFC5300), CALL, 1, kProblem, kMagWrite},
    {X(0xFEFC5200), CALL, 1, kProblem, kMagRead},
    {X(0xFEFC5000), CALL, 1, kProblem, u"An incorrect ink ribbon is installed."},
    {X(0xFEFC4F00), CALL, 1, kProblem, u"Ink ribbon is broken or is not detected."},
    {X(0xFEFAD900), CALL, 0, kUser, kRibbonMismatch},
    {X(0xFEFAD500), CALL, 0, kUser, u"Magnetic encoding data is incorrect."},
    {X(0xFEFAD400), CALL, 0, kUser, kIcMissing},
    {X(0xFEFAD300), CALL, 0, kUser, kMagMissing},
    {X(0xFEFAD200), CALL, 0, kUser, u"Optional devices are not installed."},
    {X(0xFEBD5E00), C0 | C1, 2, kNoToner, kFilmOut},
    {X(0xFEBD5E00), C2, -1, kNoToner, kFilmOut},
    {X(0xFEBD4E00), C0 | C1, 2, kNoToner, kRibbonOut},
    {X(0xFEBD4E00), C2, -1, kNoToner, kRibbonOut},
};

// The monitor's own codes and the file-error codes, exact.
constexpr ErrorRow kTableB[] = {
    {X(0xEFFFFEFD), C3, 1, kProblem, kMagWrite},
    {X(0xEFFFFDFF), C3, 0, kUser, u"Contact IC encoding program is not found."},
    {X(0xEFFFFDFE), C3, 1, kUser, u"Unable to establish communication with the contact IC encoder."},
    {X(0xEFFFFDFD), C3, 1, kProblem, u"An error has occurred during contact IC encoding data writing."},
    {X(0xEFFFFCFF), C3, 0, kUser, u"Non-contact IC encoding program is not found."},
    {X(0xEFFFFCFE), C3, 1, kUser, u"Unable to establish communication with the noncontact IC encoder."},
    {X(0xEFFFFCFD), C3, 1, kProblem, u"An error has occurred during non-contact IC encoding data writing."},
    {X(0xEFFFFBFF), C0, 0, kUser, u"User program is not found."},
    {X(0xEFFFFBFD), C0, -1, kUser, u"An error is returned for the user program."},
    {X(0xEFFFFAFF), C3, 0, kUser, u"Magnetic encoding program is not found."},
    {X(0xEFFFFAFD), C3, 1, kProblem, kMagWrite},
    {X(0xEFFFFAFC), C3, 1, kProblem, kMagRead},
    {X(0xEFFFFAFB), C3, 0, kUser, u"A magnetic encoding command error has occurred."},
    {X(0xEFFFF9FF), CALL, 0, kUser, u"End notification program is not found."},
    {X(0xEFFFF9FD), CALL, -1, kUser, u"An error is returned for the end notification program."},
    {X(0xEFFFF000), C2, 4, kProblem, u"No image data."},
    {X(0xEFFFEFFF), CALL, 0, kUser, u"Ink ribbon cannot be recognized."},
    {X(0xEFFFEFFE), CALL, 0, kUser, kRibbonMismatch},
    {X(0xEFFFEFFD), CALL, 0, kUser, kIcMissing},
    {X(0xEFFFEFFC), CALL, 0, kUser, kMagMissing},
    {X(0xEFFFE000), C0 | C1, 1, kOffline, kNotFound},
    {X(0xEFFFE000), C2 | C3, 1, kOffline, kCommunication},
    {X(0xEFFFDFFF), CALL, 1, kOffline, kCommunication},
    {X(0xEFFF7000), CALL, 1, kWarming, kInit},
#if !ZRT_PM_USB
    {X(0xFBEFFFFF), C0, 2, kUser, kBusy},  // the network connection refused while busy
#endif
    {X(0xEFFFD000), C0, 0, kUser, kLutMissing},
    {X(0xEFFFCFFF), C0, 0, kUser, kLutUnreadable},
    {X(0xEFFFCFFE), C0, 0, kUser, kLutUnreadable},
    {X(0xEFFFCFFD), C0, 0, kUser, kLutUnreadable},
    {X(0xEFFFCFFC), C0, 0, kUser, kUvMissing},
    {X(0xEFFFCFFB), C0, 0, kUser, kUvUnreadable},
    {X(0xEFFFCFFA), C0, 0, kUser, kUvUnreadable},
    {X(0xEFFFCFF9), C0, 0, kUser, kUvUnreadable},
};

// Any sense code of the class and sense key.
constexpr ErrorRow kSenseKeyTable[] = {
    {X(0xFEFE0000), CALL, 1, kUser, u"The printer is not ready."},
    {X(0xFEFD0000), CALL, 1, kProblem, u"A media error has occurred."},
    {X(0xFEFC0000), CALL, 1, kUser, u"A hardware error has occurred."},
    {X(0xFEFB0000), CALL, 1, kUser, kCommandError},
    {X(0xFEF50000), CALL, 1, kUser, kCommandError},
};

// Any code of the class.
constexpr ErrorRow kClassTable[] = {
    {X(0xFF000000), CALL, 1, kUser, kCommandError},
    {X(0xFE000000), C0, 1, kOffline, kNotFound},
    {X(0xFE000000), C1 | C2 | C3, 1, kOffline, kCommunication},
#if !ZRT_PM_USB
    {X(0xFD000000), C0, 1, kOffline, kNotFound},            // network errors
    {X(0xFD000000), C1 | C2 | C3, 0, kUser, kCommunication},
    {X(0xFC000000), CALL, 0, kUser, kCommunication},        // network library errors
#endif
    {X(0xF7000000), C0, 1, kOffline, kNotFound},
    {X(0xF7000000), C1 | C2 | C3, 1, kUser, kCommandError},
};

template <size_t N>
constexpr bool TextsFit(const ErrorRow (&rows)[N]) {
  // The size of a view leaves out the terminator, so 81 characters pass and 82 are refused.
  for (const ErrorRow& r : rows)
    if (r.message.size() >= kMessageChars) return false;
  return true;
}
// A text that is too long stops the build, so the limit needs no check at run time. A new table
// has to be added here as well.
static_assert(TextsFit(kTableA) && TextsFit(kTableB) && TextsFit(kSenseKeyTable) && TextsFit(kClassTable));

struct Table {
  const ErrorRow* rows;
  size_t count;
  uint32_t mask;  // the part of -code that the table's key keeps
};
// The order is the search order and the first match wins, so the exact tables must stay ahead of
// the sense key and class tables; otherwise a general text would hide the specific one.
constexpr Table kTables[] = {
    {kTableA, std::size(kTableA), 0x7FFFFFFF},
    {kTableB, std::size(kTableB), 0x7FFFFFFF},
    {kSenseKeyTable, std::size(kSenseKeyTable), 0x7F0F0000},
    {kClassTable, std::size(kClassTable), 0x7F000000},
};

// -((-code) AND mask), without overflow.
constexpr INT32 KeyOf(INT32 code, uint32_t mask) {
  // The mask works on the negated code, because cutting the code itself gives another row. For
  // 0xFEFD2D00 the negated value is 0x0102D300; the sense key mask leaves 0x01020000, and negating
  // again gives 0xFEFE0000, not 0xFEFD0000. Unsigned arithmetic keeps the negation defined for the
  // smallest INT32 too.
  return static_cast<INT32>(0u - ((0u - static_cast<uint32_t>(code)) & mask));
}

}  // namespace

// Brings the small positive busy results into the negative code space that the tables use: 2
// becomes 0xFEFD2D00, for instance, and finds the busy row in columns 0 and 1. Negative codes pass
// unchanged, and a positive code above 5 becomes 0.
INT32 MapBusyCode(INT32 code) {
  switch (code) {
    case 1: return X(0xEFFFDFFF);
    case 2: return X(0xFEFD2D00);
    case 3: return X(0xEFFFDFFD);
    case 4: return X(0xFEFD2C00);
    case 5: return X(0xFEFD2B00);
    default: return code > 0 ? 0 : code;
  }
}

INT32 LookupErrorMessage(INT32 column, INT32 code, std::u16string_view& message, DWORD& port_status) {
  // A column outside 0 to 3 has no bit in the rows, so it skips the tables and gets the general
  // text at the end.
  if (column >= 0 && column <= 3) {
    BYTE bit = static_cast<BYTE>(1u << column);
    for (const Table& t : kTables) {
      INT32 key = KeyOf(code, t.mask);
      for (size_t i = 0; i < t.count; ++i) {
        const ErrorRow& r = t.rows[i];
        // The key alone is not enough, since one code can have several rows. An open door,
        // 0xFEFD2F00, gives prompt type 2 in columns 0 and 1 but type 1 in columns 2 and 3. If no
        // row covers the column, the search goes on: 0xFEFD2D00 in column 2 ends at the sense key
        // row for a printer that is not ready.
        if (r.code == key && (r.columns & bit)) {
          // The view refers to a constant text of static lifetime, so the caller may keep it
          // without a copy.
          message = r.message;
          port_status = r.port_status;
          return r.dialog_type;
        }
      }
    }
  }
  // Reached when no table has a row for both the code and the column, including code 0, so the
  // outputs are set in every case.
  message = kCommandError;
  port_status = kUser;
  return 1;
}

JobRequest JobRequestOf(PortRecord& port) {
  // Without a printer handle or a job number there is nothing to ask the spooler about, and the
  // job simply runs on.
  if (!port.printer_handle || !port.job_id) return JobRequest::none;
  // The spooler calls below can change the thread's last error; it is put back at the end so that
  // asking about the job leaves a caller's error code intact.
  DWORD error = GetLastError();
  DWORD needed = 0;
  // This first call has no buffer and is expected to fail; it is made for the size it stores in
  // needed. If that stays below the fixed structure, the job counts as deleted.
  GetJobW(port.printer_handle, port.job_id, 1, nullptr, 0, &needed);
  JobRequest request = JobRequest::deleted;  // a job the spooler no longer has is gone
  if (needed >= sizeof(JOB_INFO_1W)) {
    std::vector<BYTE> buffer(needed);
    // The job can vanish between the two calls; a failure here leaves the answer at deleted.
    if (GetJobW(port.printer_handle, port.job_id, 1, buffer.data(), needed, &needed)) {
      JOB_INFO_1W info;
      std::memcpy(&info, buffer.data(), sizeof info);
      // Deletion is tested first, so a job with both the deleting and the restart bits set is
      // reported as deleted.
      request = (info.Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) ? JobRequest::deleted
                : (info.Status & JOB_STATUS_RESTART)                        ? JobRequest::restart
                                                                            : JobRequest::none;
    }
  }
  SetLastError(error);
  return request;
}

bool JobBeingDeleted(PortRecord& port) { return JobRequestOf(port) == JobRequest::deleted; }
// A restart counts as an end too: the spooler prints the job again from its beginning, so the
// present run must stop.
bool JobToEnd(PortRecord& port) { return JobRequestOf(port) != JobRequest::none; }

INT32 ApplyOperatorAnswer(PortRecord& port, INT32 answer) {
  // Takes back the error status that ReportToOperator set for the prompt, before the pause of a
  // repeat, so the port does not show the error while it waits.
  SetPortStatus(port, 0, PORT_STATUS_TYPE_INFO);
  if (answer == kAnswerCancel) {
    // A job that is to be printed again, or that fails, is ended, not deleted.
    if (port.printer_handle && !port.job.failing && !JobToEnd(port))
      SetJobW(port.printer_handle, port.job_id, 0, nullptr, JOB_CONTROL_DELETE);
  } else if (answer == kAnswerRepeat) {
    // A printer that keeps failing, or a prompt that answers at once, must not
    // turn the step into a busy loop; and a job deleted, restarted or stopped
    // meanwhile ends here.
    Sleep(kRepeatPauseMs);
    // The caller gets a cancel although the operator chose to repeat. The job is not deleted here,
    // because the spooler already has its own request for it.
    if (JobToEnd(port)) return kAnswerCancel;
  }
  return answer;
}

// Shows the error on the port, asks the operator and returns the answer after its effects on the
// job have been applied. Callers must go by the returned value, which can be a cancel even where
// the prompt said repeat.
INT32 ReportToOperator(PortRecord& port, INT32 code, std::u16string_view message, INT32 dialog_type,
                       DWORD port_status) {
  if (JobToEnd(port)) return kAnswerCancel;  // nobody waits for this job any more
  SetPortStatus(port, port_status, PORT_STATUS_TYPE_ERROR);
  bool answered = false;
  // The answered flag tells a real choice from a repeat that came back with nobody there; the
  // counting below depends on it.
  INT32 answer = NotifyOperator(port, code, message, dialog_type, &answered);
  JobContext& j = port.job;
  // An operator's answer, or an answer other than repeat, ends the run of silent repeats, so the
  // next unanswered error starts counting at 1.
  if (answered || answer != kAnswerRepeat) {
    j.unanswered_repeats = 0;
  } else {
    // Nobody to ask: the step is repeated, but a status that stays fails the
    // job after a few repeats, so that the queue behind it goes on.
    j.unanswered_repeats = j.unanswered_code == code ? uint8_t(j.unanswered_repeats + 1) : 1;
    // Stored after the comparison above, which needs the previous code. Two errors that alternate
    // therefore restart the count each time, and just a status that stays reaches the limit.
    j.unanswered_code = code;
    // The limit is the number of silent repeats still granted: with a limit of 3, the first three
    // errors are repeated and the fourth fails the job.
    if (j.unanswered_repeats > kUnansweredRepeatLimit) {
      // Must be set before ApplyOperatorAnswer runs, which otherwise would delete the job on the
      // cancel below. This way it stays in the queue with the error as its status text.
      j.failing = true;
      SetJobStatusText(port, message);
      // The message goes in as an argument and not as the format, so a %s inside it is printed as
      // it stands. It is copied to a string first because a view does not promise a terminator.
      OutputDebugStringW(Format(u"Port %s: job %d failed after %d repeats without an operator: %s (0x%08X)\n",
                                port.name.c_str(), static_cast<int>(port.job_id), int(kUnansweredRepeatLimit),
                                std::u16string(message).c_str(), static_cast<UINT32>(code))
                             .c_str());
      answer = kAnswerCancel;
    }
  }
  return ApplyOperatorAnswer(port, answer);
}

INT32 HandleCommandError(PortRecord& port, INT32 column, INT32 code) {
  // Must come before the lookup and the connection test, which both work on the mapped code; the
  // operator's prompt and the repeat count use it as well.
  code = MapBusyCode(code);
  std::u16string_view message;
  DWORD port_status = 0;
  INT32 dialog_type = LookupErrorMessage(column, code, message, port_status);
  INT32 answer = ReportToOperator(port, code, message, dialog_type, port_status);
  // A step repeated over a connection the printer dropped would only fail
  // again: the job gets a new one first (the job start makes its own).
  if (answer == kAnswerRepeat && column != kColumnJobStart && ConnectionLost(code)) ReopenJobConnection(port);
  return answer;
}

}  // namespace pm
