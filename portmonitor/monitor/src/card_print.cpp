// The card run: checks, settings, card load, encoding before or after the
// print, each side's panels onto the film, retransfer, turn or eject, and the
// end that decides from the step's answer, the status module or the operator
// whether the card is repeated, cancelled or counted as done.
#include "card_print.h"
#include "command_repeat.h"
#include "win/file.h"

#include <new>

namespace pm {
namespace {

using namespace spool_stream;

constexpr uint8_t kStepEncode = 3, kStepEjectBlank = 4, kStepLoad = 11;
constexpr uint8_t kStepTurnOrFirstRetransfer = 15, kStepFirstDone = 16, kStepSecondLoad = 21;
constexpr uint8_t kStepSecondRetransfer = 25, kStepSecondDone = 26;
constexpr uint8_t kBackFirstFlag = 0x10;  // byte 9 of the job head

// How a run ended: done, failed with a status code (0: none), or with the
// answer of its own step.
struct Outcome {
  enum Kind { done, failed, answered } kind = done;
  INT32 status = 0;
  INT32 answer = 0;
};
Outcome Failed(INT32 status) { return {Outcome::failed, status, 0}; }
Outcome Answered(INT32 answer, INT32 status = 0) { return {Outcome::answered, status, answer}; }

bool HoldsPlanes(const SideRecordSet& set) {
  for (uint32_t c : {kPlaneYellow, kPlaneMagenta, kPlaneCyan, kPlaneBlack, kPlaneArea, kPlaneUv})
    if (set.Find(c)) return true;
  return false;
}

class CardRun {
 public:
  explicit CardRun(PortRecord& port) : port_(port), j_(port.job) {}
  Outcome Run();
  void Free() {
    FreeSideRecords(front_);
    FreeSideRecords(back_);
  }

 private:
  bool Load(SideRecordSet& set, uint8_t selector) {
    j_.side_selector = selector;
    return ReadSideRecords(j_, set);
  }
  bool Step(uint8_t step) {
    j_.card_step = step;
    return true;
  }
  bool HasEncoding() const { return j_.job_head.magnetic_option || j_.job_head.ic_option; }
  // One image out and film print of the mask.
  bool Round(SideRecordSet& set, INT32 side, uint32_t mask, uint8_t image_step, INT32& s) {
    j_.card_step = image_step;
    if (!SendPlanes(port_, set, side, mask, &s)) return false;
    j_.card_step = uint8_t(image_step + 1);
    return PrintPlanesOnFilm(port_, set, side, mask, &s);
  }
  // The side's panels onto the film; a > 1 leaves UV for a separate pass.
  bool PrintSide(SideRecordSet& set, INT32 side, INT32 a, uint8_t image_step, INT32& s) {
    bool derived = set.Find(kPlaneBlack) && set.Find(kPlaneDerived);
    if (!derived) return Round(set, side, a <= 1 ? 15 : 11, image_step, s);
    if (!Round(set, side, kMaskColour | kMaskBlack, image_step, s) || !WaitReadyOrState2(j_, &s)) return false;
    if (!Round(set, side, kMaskDerived, image_step, s)) return false;
    if (a > 1) return true;
    return WaitReadyOrState2(j_, &s) && Round(set, side, kMaskUv, image_step, s);
  }
  // The separate UV pass: the film so far onto the card, then the UV panel.
  bool UvPass(SideRecordSet& set, INT32 side, uint8_t wait_step, INT32& s) {
    return WaitReadyOrState2(j_, &s) && Step(uint8_t(wait_step + 1)) && RetransferCard(port_, -1, &s) &&
           Round(set, side, kMaskUv, uint8_t(wait_step - 2), s) && WaitReadyOrState4(j_, &s) &&
           Step(wait_step);
  }
  // Encoding at the encoders, then back to the printing position.
  Outcome Encode(bool& ok) {
    ok = false;
    INT32 s = 0, a = 0;
    if (!WaitReadyOrState4(j_, &s)) return Failed(s);
    j_.card_step = kStepEncode;
    if (!EncodeIc(port_, front_, &s, &a)) return Answered(a, s);
    j_.card_step = kStepLoad;
    if (!PositionCard(port_, kPositionPrint, 1, &s, &a)) return Answered(a, s);
    ok = true;
    return {};
  }

  PortRecord& port_;
  JobContext& j_;
  SideRecordSet front_, back_;
};

Outcome CardRun::Run() {
  INT32 s = 0, a = 0;
  j_.side_selector = 0;
  j_.turn_pending = (j_.job_head.flags & 0xFF) == 1 ? 1 : 0;
  uint8_t back_first = 0;
  if (((j_.job_head.flags >> 8) & 0xFF) == kBackFirstFlag &&
      (j_.card_flags == kCardBothSides || j_.card_flags == kCardSecondSideEmpty))
    back_first = j_.card_flags;
  if (!ReopenSpoolTempFiles(j_)) return Failed(0);
  // The first side is read before the checks: the encoder check asks which
  // magnetic records the card holds.
  bool front_read = Load(front_, 1);
  INT32 ribbon = CheckRibbon(j_);
  if (ribbon < 0) return Failed(ribbon);
  INT32 encoders = CheckEncoders(j_, front_read ? &front_ : nullptr);
  if (encoders < 0) return Failed(encoders);
  uint32_t encoder_set = encoders ? uint32_t(encoders) : j_.encodings;
  if (!front_read) return Failed(0);
  if (front_.Find(kFileError)) {
    ReportFileError(port_, front_, &a);
    return Answered(a);
  }
  if (j_.card_flags == kCardBothSides) {
    bool read = Load(back_, 3);
    SetFilePointer(j_.side_b.handle, 0, nullptr, FILE_BEGIN);
    j_.side_selector = 1;
    if (read && back_.Find(kFileError)) {
      ReportFileError(port_, back_, &a);
      return Answered(a);
    }
    FreeSideRecords(back_);
  }
  SideRecordSet* first = &front_;
  if (back_first == kCardBothSides) {
    if (!Load(back_, 3)) return Failed(0);
    first = &back_;
  }
  INT32 print_first = j_.card_flags == 0 ? 0 : (ribbon ? ribbon : 2);
  if (back_first == kCardSecondSideEmpty) {
    print_first = 0;
    j_.card_flags = kCardBothSides;
  }
  if (print_first && !HoldsPlanes(*first) && j_.card_flags != kSideModeFront) print_first = 0;

  if (!RunUserModule(port_, front_, &s, &a)) return Answered(a, s);
  if (!SendPrinterSettings(port_, front_, &s, &a)) return Answered(a, s);

  j_.card_step = kStepLoad;
  bool placed = HasEncoding() ? SelectEncodeStep(port_, encoder_set, &s, &a)
                              : PositionCard(port_, kPositionPrint, 1, &s, &a);
  if (!placed) return Answered(a, s);

  bool ok = true;
  if (j_.encode_first && HasEncoding())
    if (Outcome o = Encode(ok); !ok) return o;

  INT32 first_rule = 0;
  if (print_first) {
    first_rule = CheckUvOverlap(*first);
    if (first_rule < 0) {
      j_.card_step = 12;
      return Failed(first_rule);
    }
    if (!PrintSide(*first, 0, first_rule, 12, s)) return Failed(s);
  }

  if (!j_.encode_first && HasEncoding())
    if (Outcome o = Encode(ok); !ok) return o;

  if (!WaitReadyOrState4(j_, &s)) return Failed(s);

  if (j_.card_flags == 0) {
    j_.card_step = kStepEjectBlank;
    if (!EjectCard(port_, FALSE, &s)) return Answered(kAnswerCancel, s);
    j_.card_step = kCardStepDone;
    return {};
  }

  if (print_first) {
    j_.card_step = 14;
    if (first_rule > 1 && !UvPass(*first, 0, 14, s)) return Failed(s);
    if (!WaitReadyOrState2(j_, &s)) return Failed(s);
    j_.card_step = kStepTurnOrFirstRetransfer;
    if (!RetransferCard(port_, j_.card_flags == kSideModeFront ? 1 : 0, &s)) return Failed(s);
  } else {
    j_.card_step = kStepTurnOrFirstRetransfer;
    s = RepeatTenTries([&] { return LinkMoveCard(j_.link, kPositionPrint, 1, 0); });
    if (s == 0) {
      s = 0;
      WaitReadyOrState4(j_, &s);
    }
    if (s != 0) return Failed(s);
  }

  j_.card_step = kStepFirstDone;
  if (back_first == 0) FreeSideRecords(front_);
  if (back_first == kCardBothSides) FreeSideRecords(back_);
  if (j_.card_flags == kSideModeFront) {
    j_.side_selector = 0;
    j_.card_step = kCardStepDone;
    return {};
  }

  j_.card_step = kStepSecondLoad;
  SideRecordSet* second = back_first ? &front_ : &back_;
  // With the front kept (back first) nothing is read again; the empty
  // second side gets its blank K panel from SendPlanes.
  if (!back_first && j_.card_flags != kCardSecondSideEmpty && !Load(back_, 3)) return Failed(0);

  INT32 second_rule = CheckUvOverlap(*second);
  if (second_rule < 0) {
    j_.card_step = 22;
    return Failed(second_rule);
  }
  if (!PrintSide(*second, 1, second_rule, 22, s) || !WaitReadyOrState4(j_, &s)) return Failed(s);
  j_.card_step = 24;
  if (second_rule > 1 && !UvPass(*second, 1, 24, s)) return Failed(s);
  if (!WaitReadyOrState2(j_, &s)) return Failed(s);
  j_.card_step = kStepSecondRetransfer;
  if (!RetransferCard(port_, 1, &s)) return Failed(s);
  j_.card_step = kStepSecondDone;
  FreeSideRecords(*second);
  j_.side_selector = 0;
  j_.card_step = kCardStepDone;
  return {};
}

}  // namespace

BOOL PrintCard(PortRecord& port) {
  JobContext& j = port.job;
  // A run may treat a one-page card as two-sided for itself; the next copy
  // or repeat starts from the card set's own flags.
  const uint8_t card_flags = j.card_flags;
  j.card_in_printer = true;  // until it has been put out
  CardRun run(port);
  Outcome o;
  try {
    o = run.Run();
  } catch (const std::bad_alloc&) {
    o = Failed(0);  // no memory for a side's records or the overlap masks: as a side that cannot be read
  }
  BOOL made = FALSE;
  if (o.kind == Outcome::done) {
    j.card_in_printer = false;  // the run ends with the card put out
    CallStatusModule(port, 0, nullptr);
    j.silent_repeats = 0;
    j.unanswered_repeats = 0;
    made = TRUE;
  } else {
    INT32 verdict = 0;
    bool has_verdict = CallStatusModule(port, o.status, o.kind == Outcome::answered ? nullptr : &verdict) &&
                       o.kind != Outcome::answered;
    INT32 c = 0;
    bool silent = false;
    if (o.kind == Outcome::answered) c = o.answer;
    else if (has_verdict) c = verdict == kAnswerRepeat ? ApplyOperatorAnswer(port, kAnswerRepeat) : verdict;
    else if (o.status == 0) c = kAnswerRepeat, silent = true;
    else c = HandleCommandError(port, kColumnPrint, o.status);
    j.silent_repeats = silent ? uint8_t(j.silent_repeats + 1) : 0;
    if (silent && j.silent_repeats > kSilentRepeatLimit) {
      j.silent_repeats = 0;
      c = ApplyOperatorAnswer(port, kAnswerCancel);
    }
    if (c == kAnswerRepeat) {
      j.card_step = kCardStepRetry;
    } else if (c == kAnswerCancel) {
      PutOutSpoiledCard(port);
      j.card_step = kCardStepCancelled;
    } else {
      j.card_step = kCardStepDone;
      made = TRUE;
    }
  }
  run.Free();
  j.side_selector = 0;
  j.card_flags = card_flags;
  CloseSpoolTempFiles(j);
  return made;
}

}  // namespace pm
