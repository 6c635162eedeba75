// Card positioning and the readiness waits shared by the card sequence and
// the encoding steps. Every pause goes through the process clock.
#include "command_repeat.h"
#include "monitor.h"
#include "win/debugapi.h"
#include "win/clock.h"

namespace pm {
namespace {

constexpr DWORD kNotReadyPollMs = 20;  // after test unit ready answered 1
constexpr DWORD kBusyPollMs = 100;     // after any other busy answer

// Codes WaitReady counts as ready: the next card finds them.
constexpr INT32 kRibbonOut = INT32(0xFEBD4E00);
constexpr INT32 kFilmOut = INT32(0xFEBD5E00);
constexpr INT32 kNoCardLeft = INT32(0xFEFD3000);

// A failed position read is a separate outcome that callers test for themselves.
bool NoCard(INT32 position) { return position == kNoCardPosition || position == kNoCardStatePosition; }

// Polls until the code is 0 or below, or the stop state (0: none).
INT32 PollUntilReady(JobContext& job, INT32 stop_state) {
  // There is no time limit. With stop state 4, the answers 1, 2, 4 cause pauses of 20 ms and 100
  // ms and then end the wait.
  for (;;) {
    INT32 s = LinkTestUnitReady(job.link);
    if (s <= 0 || (stop_state && s == stop_state)) return s;
    Sleep(s == 1 ? kNotReadyPollMs : kBusyPollMs);
  }
}

// Success may leave the stop state, such as 4, in *status, so callers must judge by the return
// value.
BOOL WaitForState(JobContext& job, INT32 stop_state, INT32* status) {
  INT32 s = PollUntilReady(job, stop_state);
  if (status) *status = s;
  return s == 0 || s == stop_state;
}

// The wait after a load or move: a wait that met its goal leaves the status 0.
INT32 WaitAfterMotion(JobContext& job) {
  INT32 s = 0;
  return WaitReadyOrState4(job, &s) ? 0 : s;
}

}  // namespace

// The position counts only if the read succeeded; otherwise the caller gets kPositionReadFailed
// and the reason in *status.
INT32 ReadCardPosition(JobContext& job, INT32* status) {
  INT32 position = 0;
  INT32 s = RepeatTenTries([&] { return LinkReadPosition(job.link, &position); }, true);
  if (status) *status = s;
  return s == 0 ? position : kPositionReadFailed;
}

BOOL WaitReadyOrState2(JobContext& job, INT32* status) { return WaitForState(job, 2, status); }
BOOL WaitReadyOrState4(JobContext& job, INT32* status) { return WaitForState(job, 4, status); }

BOOL WaitReady(JobContext& job, INT32* status) {
  INT32 s = PollUntilReady(job, 0);
  // These codes are negative and so end the polling; replacing them with 0 hides them from *status
  // as well.
  if (s == kRibbonOut || s == kFilmOut || s == kNoCardLeft) s = 0;
  if (status) *status = s;
  return s == 0;
}

// A wait of 0 means waiting for the motion to finish; other values normally return once the
// command is accepted. TRUE can come with a nonzero *status when the error answer was to go on.
BOOL PositionCard(PortRecord& port, INT32 position, INT32 wait, INT32* status, INT32* answer) {
  JobContext& job = port.job;
  INT32 s = 0, a = 0;
  auto done = [&](BOOL ok) {
    if (status) *status = s;
    if (answer) *answer = a;
    return ok;
  };
  for (;;) {
    s = 0;
    INT32 at = ReadCardPosition(job, &s);
    // A pending turn forces a motion even if the card is already at the position.
    if (at != kPositionReadFailed && at == position && !job.turn_pending) return done(TRUE);
    INT32 turn = INT32(job.turn_pending);
    if (NoCard(at))
      s = RepeatTenTries([&] { return LinkLoadCard(job.link, position, turn); });
    else if (at != kPositionReadFailed)
      s = RepeatTenTries([&] { return LinkMoveCard(job.link, position, turn, 0); });
    // After a failed position read no motion was sent, and s still holds the read's error for the
    // handling below.
    if (wait == 0 && s == 0) s = WaitAfterMotion(job);
    if (at == kNoCardStatePosition && s == 0) s = WaitAfterMotion(job);
    if (s == kStatusPowerSaving) {
      // The caller receives the rezero's status and a repeat answer; the motion is not retried
      // here.
      s = RepeatTenTries([&] { return LinkRezeroUnit(job.link); });
      Sleep(kRezeroPauseMs);
      a = kAnswerRepeat;
      return done(FALSE);
    }
    if (s == 0) {
      // Cleared only after success, so a retried motion still turns the card.
      job.turn_pending = 0;
      return done(TRUE);
    }
    INT32 e = HandleCommandError(port, kColumnCardLoad, s);
    // The motion is retried here only if no card was found or its position is unknown. With a card
    // in the printer, the repeat answer goes to the caller.
    if (e == kAnswerRepeat && (NoCard(at) || at == kPositionReadFailed)) continue;
    if (e == kAnswerGoOn) return done(TRUE);
    a = e;
    return done(FALSE);
  }
}

BOOL EjectCard(PortRecord& port, BOOL give_up, INT32* status) {
  JobContext& job = port.job;
  for (;;) {
    INT32 s = 0;
    INT32 at = ReadCardPosition(job, &s);
    // Without give_up, a failed read does not stop the eject: the move is tried anyway.
    if (at == kPositionReadFailed && give_up) {
      if (status) *status = s;
      return FALSE;
    }
    if (NoCard(at)) {
      if (status) *status = 0;
      job.card_in_printer = false;
      return TRUE;
    }
    INT32 flag = job.card_flags != 0 ? 1 : 0;
    s = RepeatTenTries([&] { return LinkMoveCard(job.link, kPositionOut, 0, flag); });
    if (s == 0) WaitReady(job, &s);
    if (status) *status = s;
    if (s == 0) {
      job.card_in_printer = false;
      return TRUE;
    }
    INT32 e = HandleCommandError(port, kColumnPrint, s);
    if (e == kAnswerRepeat) continue;
    // Going on returns TRUE but leaves card_in_printer set, since the card was not seen to leave.
    return e == kAnswerGoOn;
  }
}

// Makes a single pass without HandleCommandError: a failure is only written to the debug output,
// and card_in_printer is cleared in either case.
void PutOutSpoiledCard(PortRecord& port) {
  JobContext& job = port.job;
  INT32 s = 0;
  INT32 at = ReadCardPosition(job, &s);
  if (at != kPositionReadFailed && !NoCard(at)) {
    s = RepeatTenTries([&] { return LinkMoveCard(job.link, kPositionOut, 1, 0); });
    if (s == 0) WaitReady(job, &s);
  }
  if (s != 0)
    OutputDebugStringW(Format(u"Port %s: a spoiled card could not be put out (0x%08X)\n", port.name.c_str(),
                              static_cast<UINT32>(s)).c_str());
  job.card_in_printer = false;
}

}  // namespace pm
