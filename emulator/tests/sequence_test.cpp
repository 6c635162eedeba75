// The monitors' card sequences, with their readiness waits, against every
// timing of the mechanism: no wait may run forever, and each ends where the
// sequence needs it.
#include <functional>
#include <variant>

#include "fixture.h"
#include "usbctl.h"

namespace zrt::emu::testing {
namespace {

constexpr UINT32 HA = 2, T = 7;

// Both kinds of step end as 0 on success, so the test can check a wait and a command in the same
// way.
struct Wait {
  INT32 stop;  // 2 or 4; 0: wait for ready only (ribbon, film and no-card ends count as ready)
};
using Step = std::variant<std::function<INT32()>, Wait>;

// All images share this one buffer. It must outlive the steps, which take its address only when
// they run.
std::vector<BYTE>& plane() {
  static std::vector<BYTE> p(kPlaneSize, 40);
  return p;
}

// Nothing is sent here: the number and side are copied into the closure, and the command goes out
// when run() reaches the step.
std::function<INT32()> image(int number, int side) {
  return [=] { return ZKCMD_ImageOut(HA, T, plane().data(), UINT32(plane().size()), number, side); };
}
// Appends the four image steps to s at once but only returns the print step, so the caller must
// push the result. In s.push_back(colour_and_k(0, s)) the argument is evaluated first, which puts
// the print behind its images.
std::function<INT32()> colour_and_k(int side, std::vector<Step>& s) {
  for (int n : {3, 2, 1, 0}) s.push_back(image(n, side));
  return [=] { return ZKCMD_Print(HA, T, 3, side, 1); };
}

// Runs a step, repeating a busy answer as the monitors' busy loops do.
INT32 run(const Step& step, std::string& trace) {
  if (auto* call = std::get_if<std::function<INT32()>>(&step)) {
    // A positive answer means busy and is tried again; 0 and negative codes are final. Fifty busy
    // answers in a row give 99, which fails the step instead of hanging the test.
    for (int i = 0; i < 50; ++i) {
      INT32 r = (*call)();
      if (r <= 0) return r;
    }
    trace += " busy-forever";
    return 99;
  }
  INT32 stop = std::get<Wait>(step).stop;
  for (int i = 0; i < 50; ++i) {
    INT32 r = ZKCMD_TestUnitReady(HA, T);
    // Ready and errors end every wait, and the stop code counts as success. With stop 4, an answer
    // of 2 polls on, 4 gives 0, and a negative code is returned as it is.
    if (r == 0 || r < 0 || (stop && r == stop)) return r == stop ? 0 : r;
  }
  trace += " wait-forever(" + std::to_string(stop) + ")";
  return 98;
}

struct Sequence {
  const char* name;
  std::function<std::vector<Step>()> steps;
  // The test expects at least three output files for each card counted here.
  int outputs;  // cards written
};

std::vector<Sequence> sequences() {
  auto load = [](int pos) { return [=] { return ZKCMD_LoadCard(HA, T, pos, 0, 0, 1); }; };
  auto move = [](int pos, int turn) { return [=] { return ZKCMD_MoveCard(HA, T, pos, turn, 0, 1); }; };
  auto eject_after = [] { return ZKCMD_RetransferAndEject(HA, T, 1); };
  return {
      {"front only", [=] {
         std::vector<Step> s{load(0)};
         s.push_back(colour_and_k(0, s));
         // The second wait is harmless if the film is already done: a ready answer ends Wait{2} as
         // well, so fast timings that never show 4 or 2 still pass.
         s.insert(s.end(), {Wait{4}, Wait{2}, eject_after, Wait{0}});
         return s;
       }, 1},
      {"both sides", [=] {
         std::vector<Step> s{load(0)};
         s.push_back(colour_and_k(0, s));
         s.insert(s.end(), {Wait{4}, Wait{2}, [] { return ZKCMD_RetransferAndTurn(HA, T, 1); }});
         s.push_back(colour_and_k(1, s));
         s.insert(s.end(), {Wait{4}, Wait{2}, eject_after, Wait{0}});
         return s;
       }, 1},
      {"K, derived and UV rounds", [=] {
         std::vector<Step> s{load(0)};
         s.push_back(colour_and_k(0, s));
         s.insert(s.end(), {Wait{2}, image(0, 0), [] { return ZKCMD_SecurityPrint(HA, T, 2, 0, 1); }, Wait{2},
                            image(4, 0), [] { return ZKCMD_Print(HA, T, 4 | 16, 0, 1); }, Wait{4}, Wait{2},
                            eject_after, Wait{0}});
         return s;
       }, 1},
      {"separate UV pass", [=] {
         std::vector<Step> s{load(0)};
         s.push_back(colour_and_k(0, s));
         s.insert(s.end(), {Wait{4}, Wait{2}, [] { return ZKCMD_Retransfer(HA, T, 1); }, image(4, 0),
                            [] { return ZKCMD_Print(HA, T, 4, 0, 1); }, Wait{4}, Wait{2}, eject_after, Wait{0}});
         return s;
       }, 1},
      {"encode after printing", [=] {
         std::vector<Step> s{load(0)};
         s.push_back(colour_and_k(0, s));
         // Static, because the step that uses it runs after this lambda has returned. The array
         // also holds a terminator, so the length 4 is passed explicitly.
         static const BYTE track[] = "0123";
         // The card goes to the encoder while the film may still be busy, hence Wait{4} and not a
         // wait for ready; it must be back at position 0 before the retransfer.
         s.insert(s.end(), {Wait{4}, move(3, 0), Wait{4},
                            [] { return ZKCMD_WriteISO3TrackMagData(HA, T, 180, track, 4, 0, nullptr, 0, 0, nullptr, 0); },
                            move(0, 0), Wait{4}, Wait{2}, eject_after, Wait{0}});
         return s;
       }, 1},
      {"turn without printing, then eject", [=] {
         return std::vector<Step>{load(0), move(0, 1), Wait{4}, move(4, 0), Wait{0}};
       }, 1},
      {"encode only", [=] {
         return std::vector<Step>{load(1), Wait{4}, [] { return ZKCMD_ICControl(HA, T, 0, 0); },
                                  [] { return ZKCMD_ICControl(HA, T, 0, 1); }, move(4, 0), Wait{0}};
       }, 1},
  };
}

class SequenceTest : public zrt::testing::TempRootTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(SequenceTest, EveryWaitEndsAndEveryStepSucceeds) {
  for (const auto& seq : sequences()) {
    // A new server for each sequence, so no card or unfinished motion carries over from the one
    // before.
    EmulatorServer server;
    PrinterConfig c;
    c.name = "seq";
    c.timing = GetParam();
    Printer& p = server.add_usb(c, HA, T);
    server.start();
    size_t before = p.outputs().size();
    std::string trace;
    int i = 0;
    for (const auto& step : seq.steps()) {
      INT32 r = run(step, trace);
      // Stops at the first failing step, since later steps depend on it; the trace tells a command
      // that stayed busy from a wait that never ended.
      ASSERT_EQ(r, 0) << seq.name << ": step " << i << trace;
      ++i;
    }
    // each card: front, back and the record (plus UV images)
    EXPECT_GE(p.outputs().size() - before, size_t(3 * seq.outputs)) << seq.name;
    // a card at the exit does not block the next load
    EXPECT_EQ(run(std::function<INT32()>([] { return ZKCMD_LoadCard(HA, T, 0, 0, 0, 1); }), trace), 0) << seq.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Timings, SequenceTest,
                         ::testing::Values(Timing{0, 0, 0, 0}, Timing{}, Timing{1, 1, 0, 1}, Timing{6, 5, 4, 6}),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. The all-zero timing becomes motion0_film0_0_retransfer0.
                           const Timing& t = info.param;
                           return "motion" + std::to_string(t.card_motion) + "_film" + std::to_string(t.film_print) +
                                  "_" + std::to_string(t.film_finish) + "_retransfer" + std::to_string(t.retransfer);
                         });

}  // namespace
}  // namespace zrt::emu::testing
