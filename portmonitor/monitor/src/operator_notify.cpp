// Operator prompts: the record goes to the user's listener through a
// messaging session and is polled until the operator answers; prompts that
// wait on the printer are withdrawn when the printer's condition clears.
#include <algorithm>
#include <mutex>

#include "command_repeat.h"
#include "monitor.h"
#include "operator_session.h"
#include "win/clock.h"
#include "win/format.h"

namespace pm {
namespace {

#if ZRT_PM_USB
constexpr const char16_t* kServerName = kOperatorServerNameUsb;
#else
constexpr const char16_t* kServerName = kOperatorServerNameNet;
#endif

constexpr DWORD kPollPauseMs = 100;
constexpr DWORD kProbePauseMs = 2000;
constexpr DWORD kNotReadyPauseMs = 20;  // after the answer 1 of a test unit ready
constexpr int kTestTries = 10;
constexpr int kBrokenSendsToGiveUp = 3;

std::mutex opener_lock;
OperatorSessionOpener opener;

// The text cut to fit its field (at most 255 characters and the NUL).
void PutText(WCHAR (&field)[kNotifyTextChars], std::u16string_view text) {
  size_t n = std::min(text.size(), kNotifyTextChars - 1);
  std::copy_n(text.begin(), n, field);
}

bool IsBrokenSession(DWORD error) {
  return error == kSessionPipeOpenFailed || error == kSessionPipeWriteFailed || error == kSessionPipeReadFailed;
}

// Whether the printer's condition behind a waiting prompt has cleared.
bool ConditionCleared(PortRecord& port, INT32 code) {
  PrinterLink& link = port.job.link;
#if !ZRT_PM_USB
  if (code == kStatusConnectRefusedBusy) {
    Sleep(kProbePauseMs);
    return LinkProbe(link, nullptr) != FALSE;
  }
#endif
  INT32 status = 0;
  for (int call = 1; call <= kTestTries; ++call) {
    status = LinkTestUnitReady(link);
    if (status <= 0 && !IsUnitAttention(status)) break;
    if (call < kTestTries && !IsUnitAttention(status)) Sleep(status == 1 ? kNotReadyPauseMs : kBusyRepeatPauseMs);
  }
  // A printer still busy answers as the busy prompt's code: compare like with like.
  return status == 0 || MapBusyCode(status) != code;
}

}  // namespace

void SetOperatorSessionOpener(OperatorSessionOpener o) {
  std::lock_guard lock(opener_lock);
  opener = std::move(o);
}

std::unique_ptr<OperatorSession> OpenOperatorSession(std::u16string_view server, DWORD flags) {
  OperatorSessionOpener o;
  {
    std::lock_guard lock(opener_lock);
    o = opener;
  }
  return o ? o(server, flags) : OpenRuntimeSession(server, flags);
}

#if !ZRT_PM_HAVE_RUNTIME
std::unique_ptr<OperatorSession> OpenRuntimeSession(std::u16string_view, DWORD) { return nullptr; }
#endif

OperatorNotifyRecord BuildOperatorNotifyRecord(PortRecord& port, INT32 code, std::u16string_view message,
                                               INT32 dialog_type) {
  OperatorNotifyRecord r{};
  const PrinterLink& link = port.job.link;
#if ZRT_PM_USB
  r.host_adapter = link.host_adapter;
  r.target_id = link.target_id;
  r.address = 0;
#else
  r.host_adapter = r.target_id = kNotifyNoUsbAddress;
  const BYTE* a = link.ipv6 ? link.address + 12 : link.address;  // IPv6: its last four bytes
  r.address = UINT32(a[0]) << 24 | UINT32(a[1]) << 16 | UINT32(a[2]) << 8 | a[3];
#endif
  r.dialog_type = dialog_type;
  PutText(r.printer, Format(u"Printer\t: %s", port.printer_name.c_str()));
  if (code < 0) PutText(r.status, Format(u"Status\t: 0x%8.8X", (0u - UINT32(code)) & 0x7FFFFFFFu));
  PutText(r.message, message);
  return r;
}

INT32 NotifyOperator(PortRecord& port, INT32 code, std::u16string_view message, INT32 dialog_type,
                     bool* answered) {
  bool ignored = false;
  bool& decided = answered ? *answered : ignored;
  decided = false;
  std::unique_ptr<OperatorSession> session = OpenOperatorSession(kServerName, kOperatorSessionFlags);
  if (!session) return kAnswerRepeat;
  OperatorNotifyRecord record = BuildOperatorNotifyRecord(port, code, message, dialog_type);
  OperatorNotifyReply reply{};
  DWORD error = 0;
  record.command = kNotifyShow;
  if (!session->Send(record, reply, &error)) return kAnswerRepeat;
  record.command = kNotifyPoll;
  int broken = 0;
  for (;;) {
    bool sent = session->Send(record, reply, &error);
    if (sent && record.command == kNotifyClose) {
      decided = true;  // the printer's condition cleared
      return kAnswerRepeat;  // a close that failed before went through
    }
    if (sent && reply.done == 1) {
      decided = true;
      return reply.answer;
    }
    // The manager or the listener went away: answer as without a session.
    broken = !sent && IsBrokenSession(error) ? broken + 1 : 0;
    if (broken >= kBrokenSendsToGiveUp) return kAnswerRepeat;
    // Nobody needs the answer once the job is deleted, restarted or the service stops.
    if (JobToEnd(port)) {
      record.command = kNotifyClose;
      session->Send(record, reply, &error);
      return kAnswerCancel;
    }
    if ((dialog_type == 2 || dialog_type == 3) && record.command != kNotifyClose && ConditionCleared(port, code)) {
      record.command = kNotifyClose;
      if (session->Send(record, reply, &error)) {
        decided = true;
        return kAnswerRepeat;
      }
    }
    Sleep(kPollPauseMs);
  }
}

}  // namespace pm
