// IC and magnetic encoding through the encoding module stand-ins, against the
// embedded printer with its command log as the oracle.
#include <cstring>
#include <sstream>

#include "encoding_modules.h"
#include "error_fixture.h"

namespace pm_test {
namespace {

using namespace zrt::emu;

// The module errors are written in hex as well: X(0xEFFFFCFF) is -(0x10000301).
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

#if ZRT_PM_USB
// The two builds give their modules different names. The prefix is needed both to find a module's
// calls in the log and to write its line in the settings, so the tests themselves stay the same
// for both.
const std::string kPrefix = "usbpm_";
#else
const std::string kPrefix = "netpm_";
#endif

class EncodingTest : public ErrorTest {
 protected:
  // Setting item 1 is filled with the ten bytes A0 to A9, a pattern that is easy to find again:
  // the modules must log it as a0 to a9 followed by a zero byte. The log is cleared last, so that
  // Steps starts with the commands of the test itself.
  void SetUp() override {
    ErrorTest::SetUp();
    MakeSpoolerJob();
    script_->available = false;  // no manager: prompts answer 1 at once
    {
      // The emulator works on the same printer object, so its settings are changed under its
      // mutex, and Tracks reads the card the same way.
      std::lock_guard lock(printer_->mutex);
      {
        std::vector<uint8_t> setting(10);
        for (uint8_t i = 0; i < 10; ++i) setting[i] = uint8_t(0xA0 + i);
        printer_->settings.set_item(1, setting, zrt::emu::SettingLevel::stored);
      }
    }
    printer_->clear_log();
  }
  // Builds a record as it lies in the spool stream, the header directly followed by the payload.
  // Resizing to the header size first drops an older payload, so a second Add to the same slot
  // replaces the record instead of extending it.
  static void Add(pm::SideRecordSet& set, uint32_t code, std::vector<BYTE> payload) {
    spool_stream::SpoolCommandRecord h{code, uint32_t(payload.size()), 0, 0, 0};
    auto& r = set.records[pm::SideRecordSet::SlotOf(code)];
    r.resize(sizeof h);
    std::memcpy(r.data(), &h, sizeof h);
    r.insert(r.end(), payload.begin(), payload.end());
  }
  // The card motions, contact switches and magnetic requests, "Name args".
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const auto& e : printer_->log()) {
      if (e.name != "LoadCard" && e.name != "MoveCard" && e.name != "ICControl" && e.name != "WriteMag" &&
          e.name != "ReadMag")
        continue;
      // Without this a busy answer and its repeat would count as two steps, and the expected lists
      // would depend on how often the printer was busy.
      if (e.status > 0) continue;  // busy answers are repeated
      std::ostringstream s;
      s << e.name;
      for (size_t i = 0; i < e.args.size() && (e.name != "WriteMag" && e.name != "ReadMag"); ++i) s << ' ' << e.args[i];
      out.push_back(s.str());
    }
    return out;
  }
  // Returns a copy taken under the lock, so the caller can read it freely afterwards. ISO tracks
  // are found under their kind less 144, for example 167 under 23, while the JIS track keeps its
  // kind 7.
  std::map<int, std::vector<uint8_t>> Tracks() {
    std::lock_guard lock(printer_->mutex);
    return printer_->card.tracks;
  }
  // The closing quote is part of the search text, so only the full module name matches. The lines
  // stay in call order, which the dialogue tests rely on.
  std::vector<std::string> CallsOf(const std::string& module) const {
    std::vector<std::string> out;
    for (auto& l : ModuleCalls())
      if (l.find("\"module\":\"" + kPrefix + module + "\"") != std::string::npos) out.push_back(l);
    return out;
  }
  // A magnetic module dialogue over ISO tracks 1 and 2.
  static pm::SideRecordSet MagneticModuleSide() {
    pm::SideRecordSet set;
    Add(set, 112, {166, 5, 'A', 'B', 'C', 'D', 'E', 180, 3, '1', '2', '3'});
    return set;
  }
};

TEST_F(EncodingTest, BothIcEncodersWriteTheirChipsWithTheContactsSwitchedAround) {
  // 0x30 asks for both encoders, where 0x20 alone runs only ic0. The low bit asks for the card to
  // be turned over afterwards, which is left as turn_pending and not done here.
  port_->job.job_head.ic_option = 0x30 | 1;
  pm::SideRecordSet set;
  Add(set, 33, {1, 2, 3});
  Add(set, 32, {4, 5});
  // The 9s are values that no result uses, so the check for 0 below proves that EncodeIc wrote the
  // error itself.
  INT32 error = 9, answer = 9;
  ASSERT_EQ(pm::EncodeIc(*port_, set, &error, &answer), 1);
  // Record 33 goes to ic0 at station 2 and record 32 to ic1 at station 1. Each chip has its own
  // pair of ICControl calls, and the first pair is finished before the card moves on.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"LoadCard 2 0 0 1", "ICControl 1 0", "ICControl 1 1",
                                               "MoveCard 1 0 0 1", "ICControl 0 0", "ICControl 0 1"}));
  auto ic0 = CallsOf("ic0"), ic1 = CallsOf("ic1");
  ASSERT_EQ(ic0.size(), 1u);
  ASSERT_EQ(ic1.size(), 1u);
  EXPECT_NE(ic0[0].find("\"entry\":\"Encode\""), std::string::npos);
  EXPECT_NE(ic0[0].find("\"setting\":\"a0a1a2a3a4a5a6a7a8a900\",\"length\":3,\"data\":\"010203\""), std::string::npos)
      << ic0[0];
  EXPECT_NE(ic1[0].find("\"length\":2,\"data\":\"0405\""), std::string::npos) << ic1[0];
  EXPECT_EQ(port_->job.turn_pending, 1u) << "turned over after the IC encoding";
  EXPECT_EQ(error, 0);
}

TEST_F(EncodingTest, IcModuleProblemsStopTheCard) {
  struct Case {
    std::string setting;  // of the contactless module
    INT32 error, answer;
    bool switched, deleted;
  } cases[] = {
      {"unloadable", X(0xEFFFFCFF), 1, false, false},
      {"7", X(0xEFFFFCFD), 1, true, false},
      {"0x1001", 0x1001, 1, true, false},
      {"0x1002", 0x1002, 0, true, true},
  };
  port_->job.job_head.ic_option = 0x20;
  pm::SideRecordSet set;
  Add(set, 33, {1});
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The last row deletes its job and JobControls is compared for each row, so every case starts
    // with a job of its own.
    NewSpoolerJob();
    WriteModuleSetting(kPrefix + "ic0 = " + c.setting + "\n");
    printer_->clear_log();
    INT32 error = 0, answer = 9;
    EXPECT_EQ(pm::EncodeIc(*port_, set, &error, &answer), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(answer, c.answer);
    std::vector<std::string> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "MoveCard 4 0 0 1") << "the card is ejected";
    // A module that cannot be loaded fails before the contacts are switched, so only the other
    // three cases show the call.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ICControl 1 0"), c.switched ? 1 : 0);
    EXPECT_EQ(JobControls(), c.deleted ? std::vector<DWORD>{JOB_CONTROL_DELETE} : std::vector<DWORD>{});
  }
}

// Records 65 and 68 both hold ISO track 1. The later one is written, under its own kind 167, so
// the card has 'bb' and nothing of 'a'.
TEST_F(EncodingTest, TheJobsTracksAreWrittenTheLastOfEachTrackWinning) {
  port_->job.job_head.magnetic_option = 16;
  pm::SideRecordSet set;
  Add(set, 65, {'a'});
  Add(set, 68, {'b', 'b'});
  Add(set, 66, {'2'});
  Add(set, 71, {'3', '3', '3'});
  INT32 error = 9, answer = 9;
  ASSERT_EQ(pm::EncodeIc(*port_, set, &error, &answer), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"LoadCard 3 0 0 1", "WriteMag"}));
  auto tracks = Tracks();
  EXPECT_EQ(tracks[167 - 144], (std::vector<uint8_t>{'b', 'b'}));
  EXPECT_EQ(tracks[180 - 144], (std::vector<uint8_t>{'2'}));
  EXPECT_EQ(tracks[198 - 144], (std::vector<uint8_t>{'3', '3', '3'}));
  // Kind 166 is where record 65 would have gone. Its absence shows that the first data was passed
  // over and not written beside the second.
  EXPECT_EQ(tracks.count(166 - 144), 0u);
}

// The printer writes only the tracks its encoder has: the others fail the
// card with the missing encoder's text, and the card is ejected.
TEST_F(EncodingTest, ATrackTheEncoderDoesNotHaveFailsTheCardAsAMissingEncoder) {
  struct Case {
    const char* what;
    uint8_t magnetic;  // the printer's encoder: 1 ISO, 2 JIS
    uint32_t record;   // 64 the JIS track, 65 ISO track 1
    int kind;
    bool written;
  } cases[] = {
      {"JIS data, ISO encoder", 1, 64, 7, false},
      {"ISO data, JIS encoder", 2, 65, 166 - 144, false},
      {"JIS data, JIS encoder", 2, 64, 7, true},
  };
  port_->job.job_head.magnetic_option = 16;
  // Here the text of the prompt matters, so the operator's session that SetUp turned off is needed
  // again.
  script_->available = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zrt::emu::Units units;
    units.magnetic = c.magnetic;
    printer_->set_units(units);
    printer_->clear_log();
    script_->sent.clear();
    script_->outcomes = {{}, Answered(pm::kAnswerRepeat)};
    pm::SideRecordSet set;
    Add(set, c.record, {'T', 'R', 'K'});
    INT32 error = 9, answer = 9;
    EXPECT_EQ(pm::EncodeIc(*port_, set, &error, &answer), c.written ? 1 : 0);
    EXPECT_EQ(Tracks().count(c.kind), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_TRUE(script_->sent.empty());
      INT32 s = 0;
      // After a success the card stays in the printer for the next stage, so the test has to eject
      // it. In the failing cases EncodeIc has done so already.
      pm::EjectCard(*port_, TRUE, &s);
      continue;
    }
    // The code is -(0x01052D00): sense key 05 with 2D 00, the printer's refusal of a track it has
    // no encoder for.
    EXPECT_EQ(error, X(0xFEFAD300)) << std::hex << error;
    EXPECT_EQ(answer, pm::kAnswerRepeat);
    ASSERT_FALSE(script_->sent.empty());
    EXPECT_EQ(Text(script_->sent[0].message), u"Magnetic encoder is not installed.");
    EXPECT_EQ(Steps().back(), "MoveCard 4 0 0 1") << "the card is ejected";
  }
}

// The module takes part three times but the printer only twice: the comparison needs no command.
// The third call is therefore visible in the module log alone.
TEST_F(EncodingTest, TheMagneticModuleWritesReadsBackAndCompares) {
  port_->job.job_head.magnetic_option = 16 | 1;
  INT32 error = 9, answer = 9;
  ASSERT_EQ(pm::EncodeIc(*port_, MagneticModuleSide(), &error, &answer), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"LoadCard 3 0 0 1", "WriteMag", "ReadMag"}));
  auto calls = CallsOf("mg");
  ASSERT_EQ(calls.size(), 3u);
  for (auto [i, step] : {std::pair{0, "write"}, std::pair{1, "read"}, std::pair{2, "compare"}}) {
    EXPECT_NE(calls[i].find(std::string("\"step\":\"") + step + "\",\"result\":0"), std::string::npos) << calls[i];
    EXPECT_NE(calls[i].find("\"setting\":\"a0a1a2a3a4a5a6a7a8a900\",\"length\":88"), std::string::npos);
  }
  EXPECT_EQ(Tracks()[166 - 144], (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E'}));
  EXPECT_EQ(port_->job.turn_pending, 1u);
}

// A busy read must be repeated by the driver and not handed to the module. The module still sees
// three calls, and its comparison succeeds only if the second read brought back the full track.
TEST_F(EncodingTest, AReadBackAnsweredBusyIsAskedAgainWithTheWholeTrack) {
  struct Case {
    const char* name;
    uint8_t magnetic;  // the printer's encoder
    std::vector<BYTE> tracks;  // the module's data
  } cases[] = {
      {"JIS", 2, {7, 5, 'A', 'B', 'C', 'D', 'E'}},
      {"ISO", 1, {166, 5, 'A', 'B', 'C', 'D', 'E', 180, 3, '1', '2', '3'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zrt::emu::Units units;
    units.magnetic = c.magnetic;
    printer_->set_units(units);
    // The module log grows over the cases, and the count of three below is meant for one case.
    std::filesystem::remove(root() / "extmodules" / "calls.jsonl");
    port_->job.job_head.magnetic_option = 16;
    printer_->clear_faults();
    // The positive status 2 is a busy answer, and it is given only once, so the repeat succeeds.
    printer_->add_fault(Fault{Fault::Action::answer, 2, {zrt::emu::cmd_read_mag}, 0, 1});
    pm::SideRecordSet set;
    Add(set, 112, c.tracks);
    INT32 error = 9, answer = 9;
    EXPECT_EQ(pm::EncodeIc(*port_, set, &error, &answer), 1);
    auto calls = CallsOf("mg");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[2].find("\"step\":\"compare\",\"result\":0"), std::string::npos) << calls[2];
    INT32 s = 0;
    pm::EjectCard(*port_, TRUE, &s);
  }
}

// The dialogue still has its third call, but the step is "failed" and not "compare". The module
// thus learns of the error and never judges data that was cut short.
TEST_F(EncodingTest, ATrackReadBackLongerThanATrackIsAReadError) {
  port_->job.job_head.magnetic_option = 16;
  printer_->add_fault(Fault::long_next_mag_read());
  INT32 error = 9, answer = 9;
  EXPECT_EQ(pm::EncodeIc(*port_, MagneticModuleSide(), &error, &answer), 0);
  auto calls = CallsOf("mg");
  ASSERT_EQ(calls.size(), 3u);
  // Never cut to fit and compared: the module is told the read failed.
#if ZRT_PM_USB
  // The USB library refuses a reply longer than the buffer as a whole.
  EXPECT_NE(calls[2].find("\"step\":\"failed\",\"result\":-"), std::string::npos) << calls[2];
#else
  EXPECT_NE(calls[2].find("\"step\":\"failed\",\"result\":" + std::to_string(pm::kStatusMagneticReadTooLong)),
            std::string::npos)
      << calls[2];
#endif
  // 0x1001 would repeat the card as a wrong encoding. A failed read has to stay a negative error,
  // so that it is handled as one.
  EXPECT_NE(error, 0x1001) << "not taken for a mismatch";
  EXPECT_LT(error, 0);
}

TEST_F(EncodingTest, AReadBackThatDiffersRepeatsTheCard) {
  port_->job.job_head.magnetic_option = 16;
  printer_->add_fault(Fault::corrupt_next_mag_read());
  INT32 error = 9, answer = 9;
  EXPECT_EQ(pm::EncodeIc(*port_, MagneticModuleSide(), &error, &answer), 0);
  // The module's result 4097 is 0x1001, which EncodeIc passes on as it is. The card is ejected and
  // done again, and the job is kept.
  EXPECT_EQ(error, 0x1001);
  EXPECT_EQ(answer, pm::kAnswerRepeat);
  auto steps = Steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "MoveCard 4 0 0 1") << "the card is ejected";
  auto calls = CallsOf("mg");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[2].find("\"step\":\"compare\",\"result\":4097"), std::string::npos) << calls[2];
  EXPECT_TRUE(script_->sent.empty());
  EXPECT_TRUE(JobControls().empty());
}

TEST_F(EncodingTest, AFailedDialogueOrAMissingModuleIsAnEncodingError) {
  struct Case {
    std::string setting;
    pm::SideRecordSet set;
    INT32 error;
  } cases[] = {
      {"unloadable", MagneticModuleSide(), X(0xEFFFFAFF)},
      {"", {}, X(0xEFFFFAFB)},  // data the module cannot use
  };
  // The record is filled in here because Add needs a set that already exists. The groups are kind
  // 7 with one byte and kind 180 with one byte.
  Add(cases[1].set, 112, {7, 1, 'J', 180, 1, '2'});  // JIS and ISO tracks do not mix
  port_->job.job_head.magnetic_option = 16;
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteModuleSetting(kPrefix + "mg = " + c.setting + "\n");
    INT32 error = 0, answer = 9;
    EXPECT_EQ(pm::EncodeIc(*port_, c.set, &error, &answer), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(answer, pm::kAnswerRepeat) << "the prompt's answer";
  }
}

// Sequence 4 turns the usual order round: the card is loaded straight to the magnetic station 3
// and only then moved to station 2 for the chip.
TEST_F(EncodingTest, SequenceFourWritesTheStripeBeforeTheChips) {
  port_->job.encoding_sequence = 4;
  port_->job.job_head.ic_option = 0x20;
  port_->job.job_head.magnetic_option = 16;
  pm::SideRecordSet set;
  Add(set, 33, {1});
  Add(set, 65, {'a'});
  INT32 error = 9, answer = 9;
  ASSERT_EQ(pm::EncodeIc(*port_, set, &error, &answer), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"LoadCard 3 0 0 1", "WriteMag", "MoveCard 2 0 0 1", "ICControl 1 0",
                                               "ICControl 1 1"}));
}

// The station is that of the first encoding, in the order of the sequence, that is both ordered by
// the job and in the mask. Mask 0xF leads to ic0 at station 2, 0x1 to ic1 at station 1 and 0x4 to
// the stripe at station 3.
TEST_F(EncodingTest, TheFirstEncodingOfTheMaskChoosesTheStation) {
  struct Case {
    BYTE ic, mag, sequence;
    UINT32 mask;
    std::string load;  // the load it leads to
  } cases[] = {
      {0x30, 16, 0, 0xF, "LoadCard 2 0 0 1"},
      {0x30, 16, 0, 0x1, "LoadCard 1 0 0 1"},
      {0x31, 16, 0, 0x4, "LoadCard 3 1 0 1"},  // the IC encodings passed over turn the card
      {0x30, 16, 4, 0xF, "LoadCard 3 0 0 1"},
      {0x10, 17, 4, 0x2, "LoadCard 0 1 0 1"},  // nothing in the mask: the printing position
      {0x00, 0, 0, 0xF, "LoadCard 0 0 0 1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.load);
    INT32 s = 0;
    // The card of the previous row must be out, so that this row begins with a load. The log is
    // cleared after the eject, which would otherwise be listed as a step.
    pm::EjectCard(*port_, TRUE, &s);
    printer_->clear_log();
    // The pending turn belongs to the job and outlives a row, so it is reset. The second load
    // argument must come from this row's own options, as with 0x31 and mask 0x4, where it is 1.
    port_->job.turn_pending = 0;
    port_->job.job_head.ic_option = c.ic;
    port_->job.job_head.magnetic_option = c.mag;
    port_->job.encoding_sequence = c.sequence;
    INT32 error = 9, answer = 9;
    ASSERT_TRUE(pm::SelectEncodeStep(*port_, c.mask, &error, &answer));
    EXPECT_EQ(Steps(), std::vector<std::string>{c.load});
  }
}

}  // namespace
}  // namespace pm_test
