// The card run against the embedded printer: whole card sets fed through the
// stream reader, the printer's command log and written cards as the oracle,
// prompts scripted, every pause on the virtual clock.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "card_print.h"
#include "error_fixture.h"
#include "stream_builder.h"

namespace pm_test {
namespace {

using namespace spool_stream;
using zrt::emu::Fault;

// One byte for each dot of a plane. The cast comes first so that the product is computed as
// size_t.
constexpr size_t kPlane = size_t(kPlaneWidth) * kPlaneHeight;

// A full plane with ink in a band of rows.
std::vector<uint8_t> Band(size_t from_row, size_t rows, uint8_t ink) {
  // Rows count from 0, so Band(10, 20, 200) inks rows 10 to 29. Nothing checks the range: from_row
  // + rows must not exceed kPlaneHeight, or the fill runs past the vector.
  std::vector<uint8_t> p(kPlane, 0);
  std::fill(p.begin() + from_row * kPlaneWidth, p.begin() + (from_row + rows) * kPlaneWidth, ink);
  return p;
}

StreamBuilder& JobHead(StreamBuilder& s, uint32_t copies, uint8_t side_mode, uint32_t flags = 0,
                       uint8_t magnetic = 0) {
  // Fields not set below stay 0. The record goes into the stream as its raw bytes, and the builder
  // is returned so that calls can be chained.
  JobHeaderRecord j{};
  j.copies = copies;
  j.side_mode = side_mode;
  j.flags = flags;
  j.magnetic_option = magnetic;
  std::vector<uint8_t> p(sizeof j);
  std::memcpy(p.data(), &j, sizeof j);
  return s.record(kJobHeader, p);
}

StreamBuilder& Ymck(StreamBuilder& s) {
  // The bands lie in separate rows: yellow 10 to 29, magenta 40 to 59, cyan 70 to 89, black 300 to
  // 339. The UV cases below depend on where the black band lies.
  return s.record(kPlaneYellow, Band(10, 20, 200))
      .record(kPlaneMagenta, Band(40, 20, 200))
      .record(kPlaneCyan, Band(70, 20, 200))
      .record(kPlaneBlack, Band(300, 40, 255));
}

// A test builds a stream, passes it to Feed and then compares the printer's log, the cards put
// out, the module calls and the job's state. Those that feed several streams end the job between
// them.
class CardPrintTest : public ErrorTest {
 protected:
  void SetUp() override {
    ErrorTest::SetUp();
    script_->available = false;  // no manager: every prompt answers 1
  }
  void TearDown() override {
    // The job is ended while the base fixture's port and printer still exist.
    pm::EndPrinterPortJob(*port_);
    ErrorTest::TearDown();
  }
  // Feeds the whole stream as one job; the result of the reader.
  bool Feed(const StreamBuilder& s) {
    // The fixture's link is copied out and put back after the job has begun, so the cards go over
    // the connection the test prepared, whatever the start of the job leaves in that field.
    PrinterLink link = port_->job.link;
    EXPECT_TRUE(pm::BeginPrinterPortJob(*port_));
    port_->job.link = link;
    // Clearing after the start leaves just the commands that the stream itself causes.
    printer_->clear_log();
    DWORD taken = 0;
    auto& b = s.bytes();
    BOOL ok = pm::ParseSpoolStream(*port_, b.data(), DWORD(b.size()), &taken);
    return ok;
  }
  // Commands without the polls and the busy answers, "Name arg ...".
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const auto& e : printer_->log()) {
      // The number of polls depends on timing, so they would make exact comparisons unstable. Busy
      // answers are positive and dropped, while error codes are negative and kept, so a
      // RetransferAndEject that jammed still counts as a try.
      if (e.name == "TestUnitReady" || e.name == "KeepAlive" || e.name == "GoAhead" || e.status > 0) continue;
      std::ostringstream t;
      t << e.name;
      for (int32_t a : e.args) t << ' ' << a;
      out.push_back(t.str());
    }
    return out;
  }
  // The prefix has to stand at the start, so "Print" doesn't pick up SecurityPrint, but
  // "Retransfer" would also pick up RetransferAndEject and RetransferAndTurn.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : Commands())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // The JSON record of the card that came out last.
  std::string LastCardRecord() const {
    // Each record replaces the one before, which leaves the last in the order of the outputs. With
    // no record the text is empty.
    std::string text;
    for (const auto& p : printer_->outputs())
      if (p.extension() == ".json") {
        std::ifstream in(p);
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
    return text;
  }
  std::vector<std::string> Outputs(const std::string& suffix) const {
    std::vector<std::string> out;
    for (const auto& p : printer_->outputs()) {
      std::string n = p.filename().string();
      // The length is compared first because the subtraction would wrap around for a name shorter
      // than the suffix.
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(n);
    }
    return out;
  }
};


// The transport's requests for the ribbon, the units, the settings and the
// status module's printer information.
#if ZRT_PM_USB
const std::string kStatusModule = "usbpm_st", kUserModule = "usbpm_ex";
const std::string kRibbonRead = "ModeSense 0 35", kUnitsRead = "StandardInquiry", kSettings = "ModeSelect 0 43",
                  kInfoRead = "ModeSense 0 45";
// The ribbon read and the printer information read share this command on either transport, so a
// fault that counts commands of this kind counts both.
constexpr uint16_t kRibbonCommand = zrt::emu::cmd_mode_sense;
#else
const std::string kStatusModule = "netpm_st", kUserModule = "netpm_ex";
const std::string kRibbonRead = "GetItems 3", kUnitsRead = "GetItems 2", kSettings = "SetItems",
                  kInfoRead = "GetItems 1 0";
constexpr uint16_t kRibbonCommand = zrt::emu::cmd_get_items;
#endif

using Log = std::vector<std::string>;

TEST_F(CardPrintTest, AOneSidedCardIsLoadedPrintedInOnePanelSetAndEjected) {
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  Ymck(s).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  // In ImageOut the first argument is the panel (3 yellow, 0 black, 4 UV) and the second the side,
  // 0 for the front. Print adds up its panels: 1 for colour, 2 for black, 4 for UV, so a YMCK side
  // is 1 + 2 = 3.
  auto c = Commands();
  // Ribbon, units and settings before the card comes in; the status module's
  // printer information after it is out.
  EXPECT_EQ(c, (Log{kRibbonRead, kUnitsRead, kSettings, "ReadPosition", "LoadCard 0 0 0 1", "ImageOut 3 0",
                    "ImageOut 2 0", "ImageOut 1 0", "ImageOut 0 0", "Print 3 0 1", "RetransferAndEject 1",
                    kInfoRead}));
  EXPECT_EQ(Outputs("-front.png").size(), 1u);
  EXPECT_EQ(port_->job.card_step, pm::kCardStepDone);
  // The status module is called for a card that succeeded too, with code 0.
  ASSERT_EQ(ModuleCalls().size(), 1u);
  EXPECT_NE(ModuleCalls()[0].find("\"code\":0"), std::string::npos);
}

#if !ZRT_PM_USB
// A port of an IPv6 printer: the card goes the same way over IPv6.
TEST_F(CardPrintTest, AnIPv6PrinterPrintsACard) {
  // The fixture's connection is closed first because the same link structure is then pointed at
  // the second printer.
  LinkCloseJob(port_->job.link);
  zrt::emu::EmulatorServer v6;
  zrt::emu::PrinterConfig c;
  c.name = "net6";
  c.address = {127, 0, 0, 61};
  c.ipv6_addresses = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x61}};
  zrt::emu::Printer& printer = v6.add_tcp(c);
  v6.start();
  port_->job.link.ipv6 = 1;
  std::copy(c.ipv6_addresses[0].begin(), c.ipv6_addresses[0].end(), port_->job.link.address);
  // The link must be open before Feed, which carries it over into the job.
  ASSERT_EQ(LinkOpenJob(port_->job.link, u"user", u"doc"), 0);
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  Ymck(s).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  // Feed clears the log of the fixture's printer, not of this one, so the commands from opening
  // the link are still in it. That is why one command is counted and the log isn't compared as a
  // whole.
  auto names = printer.log_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "RetransferAndEject"), 1);
  EXPECT_TRUE(std::filesystem::exists(root() / "output" / "net6-card-000001-front.png"));
  EXPECT_EQ(port_->job.card_step, pm::kCardStepDone);
  // The link is closed while the local emulator still runs, since that goes away at the end of the
  // test.
  LinkCloseJob(port_->job.link);
}
#endif

TEST_F(CardPrintTest, ATwoSidedCardIsTurnedAfterTheFrontAndEjectedAfterTheBack) {
  StreamBuilder s;
  JobHead(s, 1, kSideModeBoth);
  Ymck(s).side_end();
  s.record(kPlaneBlack, Band(500, 30, 255)).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  // The turn is part of the front's retransfer, so no separate MoveCard is needed. The back has
  // black alone, which makes its Print 2 on side 1.
  Log want{"ImageOut 3 0", "ImageOut 2 0", "ImageOut 1 0", "ImageOut 0 0", "Print 3 0 1", "RetransferAndTurn 1",
           "ImageOut 0 1", "Print 2 1 1", "RetransferAndEject 1"};
  Log got;
  for (const auto& c : Commands())
    if (c.rfind("ImageOut", 0) == 0 || c.rfind("Print", 0) == 0 || c.rfind("Retransfer", 0) == 0) got.push_back(c);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Outputs("-front.png").size(), 1u);
  EXPECT_EQ(Outputs("-back.png").size(), 1u);
}

TEST_F(CardPrintTest, ThePlanesOfASideChooseThePanelRounds) {
  struct Case {
    const char* name;
    StreamBuilder stream;
    Log film;
    // Cases that leave this out run with ribbon 0.
    uint8_t ribbon = 0;
  };
  std::vector<Case> cases;
  {
    // K and UV overlap, rule 0: the UV panel gets a pass of its own (the UV ribbon, 5).
    StreamBuilder s;
    // Black covers rows 300 to 339 and UV rows 330 to 349, so they share ten rows. Under rule 0
    // nothing is erased: the first pass ends with a plain Retransfer, which keeps the card in the
    // printer for the UV pass.
    JobHead(s, 1, kSideModeFront);
    Ymck(s).record(kPlaneUv, Band(330, 20, 255), 0).side_end().job_end();
    cases.push_back({"separate UV", s,
                     {"ImageOut 3 0", "ImageOut 2 0", "ImageOut 1 0", "ImageOut 0 0", "Print 3 0 1", "Retransfer 1",
                      "ImageOut 4 0", "Print 4 0 1", "RetransferAndEject 1"},
                     5});
  }
  {
    // Rule 1 erases the UV next to K: one pass.
    StreamBuilder s;
    // Away from the guard region black reaches two rows further, to rows 298 to 341. UV rows 330
    // to 341 are cleared and 342 to 349 remain, so UV still joins the pass and Print is 3 + 4 = 7.
    JobHead(s, 1, kSideModeFront);
    Ymck(s).record(kPlaneUv, Band(330, 20, 255), 1).side_end().job_end();
    cases.push_back({"erased UV", s,
                     {"ImageOut 3 0", "ImageOut 2 0", "ImageOut 1 0", "ImageOut 0 0", "ImageOut 4 0", "Print 7 0 1",
                      "RetransferAndEject 1"},
                     5});
  }
  {
    // K and the derived plane: the derived plane has a film print of its own.
    StreamBuilder s;
    // Both planes go out as panel 0, and SecurityPrint instead of Print tells the second one
    // apart. There is no retransfer between them, so one RetransferAndEject puts both onto the
    // card.
    JobHead(s, 1, kSideModeFront);
    s.record(kPlaneBlack, Band(100, 10, 255)).record(kPlaneDerived, Band(200, 10, 255)).side_end().job_end();
    cases.push_back({"derived", s,
                     {"ImageOut 0 0", "Print 2 0 1", "ImageOut 0 0", "SecurityPrint 2 0 1", "RetransferAndEject 1"}});
  }
  {
    // An empty front on a two-sided card: turned without printing.
    StreamBuilder s;
    // The side ends without a plane. The card is turned by MoveCard, whose second argument is the
    // turn, because there is no front retransfer that could do it.
    JobHead(s, 1, kSideModeBoth);
    s.side_end().record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    cases.push_back({"empty front", s, {"MoveCard 0 1 0 1", "ImageOut 0 1", "Print 2 1 1", "RetransferAndEject 1"}});
  }
  {
    // Back side first: the back's panels go first, the front's after the turn.
    StreamBuilder s;
    // With flag 0x1000 the first page of the stream, black, belongs to side 1 and comes out after
    // the turn, while the second page, yellow, is printed first on side 0.
    JobHead(s, 1, kSideModeBoth, 0x1000);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end();
    s.record(kPlaneYellow, Band(10, 20, 200)).side_end().job_end();
    cases.push_back({"back first", s, {"ImageOut 3 0", "Print 1 0 1", "RetransferAndTurn 1", "ImageOut 0 1",
                                       "Print 2 1 1", "RetransferAndEject 1"}});
  }
  {
    // A two-sided job that ended after one page: the back gets a blank K panel.
    StreamBuilder s;
    // Without the flag the single page is the front. The back then gets a K panel and its own
    // print, so the card takes the full path with RetransferAndTurn.
    JobHead(s, 1, kSideModeBoth);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    cases.push_back({"one page", s, {"ImageOut 0 0", "Print 2 0 1", "RetransferAndTurn 1", "ImageOut 0 1",
                                     "Print 2 1 1", "RetransferAndEject 1"}});
  }
  {
    // Back side first and only one page: it goes onto the back, on every copy.
    StreamBuilder s;
    JobHead(s, 2, kSideModeBoth, 0x1000);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    // Side 0 gets no panel here, not even a blank one, so the turn is a plain MoveCard. The second
    // copy must repeat the whole sequence, including that turn.
    Log one{"MoveCard 0 1 0 1", "ImageOut 0 1", "Print 2 1 1", "RetransferAndEject 1"};
    Log two = one;
    two.insert(two.end(), one.begin(), one.end());
    cases.push_back({"back first, one page, two copies", s, two});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer_->set_ribbon(c.ribbon);
    ASSERT_TRUE(Feed(c.stream));
    Log film;
    // Names are compared whole, up to the first space, so "Retransfer" doesn't stand for its
    // longer relatives. Loads, reads and settings are left out because the cases differ in their
    // film steps.
    const std::set<std::string> kinds{"ImageOut",   "Print",           "SecurityPrint",     "MoveCard",
                                      "Retransfer", "RetransferAndEject", "RetransferAndTurn"};
    for (const auto& e : Commands())
      if (kinds.count(e.substr(0, e.find(' ')))) film.push_back(e);
    EXPECT_EQ(film, c.film);
    pm::EndPrinterPortJob(*port_);
  }
}

#if !ZRT_PM_USB
TEST_F(CardPrintTest, AConnectionThePrinterDroppedIsMadeAgainBeforeTheCardIsRepeated) {
  // The printer drops the job's connection in the middle of the first plane;
  // with nobody to ask, the card is repeated, on a new connection.
  printer_->clear_faults();
  printer_->add_fault(Fault::drop_connection(zrt::emu::cmd_image_out));
  // The card is judged by the increase, not by the total number of records.
  const size_t before = Outputs(".json").size();
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
  EXPECT_TRUE(Feed(s));
  printer_->clear_faults();
  EXPECT_EQ(Outputs(".json").size(), before + 1) << "the card came out after the repeat";
  // The announcement of the first connection was made before Feed cleared the log, so the single
  // one left belongs to the new connection.
  EXPECT_EQ(Named("JobAnnounce").size(), 1u) << "the job announced itself again on its new connection";
}
#endif

TEST_F(CardPrintTest, EachCopyIsAWholeCardRun) {
  StreamBuilder s;
  JobHead(s, 3, kSideModeFront);
  s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  // Equal counts of loads, settings and ejects show that nothing is shared between copies: the
  // settings are sent again for each card.
  EXPECT_EQ(Named("LoadCard").size(), 3u);
  EXPECT_EQ(Named(kSettings).size(), 3u);
  EXPECT_EQ(Named("RetransferAndEject").size(), 3u);
  EXPECT_EQ(Outputs(".json").size(), 3u);
}

// The job's printed count as the spooler keeps it.
DWORD PrintedCount(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  // The first call passes no buffer and just obtains the size needed. If the job can't be read the
  // result is ~0u, which no expected count equals.
  GetJobW(printer, job, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed < sizeof(JOB_INFO_1W) || !GetJobW(printer, job, 1, buffer.data(), needed, &needed)) return ~0u;
  JOB_INFO_1W info;
  // The structure is copied out because a byte buffer doesn't promise its alignment.
  std::memcpy(&info, buffer.data(), sizeof info);
  return info.PagesPrinted;
}

TEST_F(CardPrintTest, EachCardMadeIsCountedAndAJobTakenUpAgainMakesOnlyTheRest) {
  MakeSpoolerJob();
  // Cards made are the copies less those printed before: 3 - 2 = 1. With 4 printed of 2 copies the
  // result is 0, not a wrapped difference.
  struct Case {
    DWORD printed_before;
    uint32_t copies, cards_made;
  } cases[] = {{0, 3, 3}, {2, 3, 1}, {3, 3, 0}, {4, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed_before);
    NewSpoolerJob();
    port_->cards_printed_before = c.printed_before;
    StreamBuilder s;
    JobHead(s, c.copies, kSideModeFront);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    ASSERT_TRUE(Feed(s));
    EXPECT_EQ(Named("LoadCard").size(), c.cards_made);
    if (c.cards_made) {
      // The spooler's count is the total for the job, so a job resumed after 2 cards ends at 3
      // after making one.
      EXPECT_EQ(PrintedCount(spool_printer_, port_->job_id), c.copies);
    }
    pm::EndPrinterPortJob(*port_);
  }
  port_->cards_printed_before = 0;
}

TEST_F(CardPrintTest, ADeletedJobEndsBeforeItsNextCard) {
  MakeSpoolerJob();
  // There must be enough copies for the job to be still running when the request arrives after the
  // second card.
  constexpr uint32_t kCopies = 20;
  struct Case {
    DWORD control;
    bool before_the_first;  // asked before the job starts, else once two cards are counted
  } cases[] = {{JOB_CONTROL_DELETE, true}, {JOB_CONTROL_DELETE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.control) + (c.before_the_first ? " before the first card" : " after two"));
    NewSpoolerJob();
    const size_t before = Outputs(".json").size();
    StreamBuilder s;
    JobHead(s, kCopies, kSideModeFront);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    if (c.before_the_first) {
      // The request already stands when Feed begins, so no card may be loaded.
      ASSERT_TRUE(SetJobW(spool_printer_, port_->job_id, 0, nullptr, c.control));
    }
    // Feed doesn't return until the job has ended, so the request has to come from another thread.
    // It sleeps in real time, as the pauses of the job pass on the virtual clock.
    std::thread user([&] {
      if (c.before_the_first) return;
      while (PrintedCount(spool_printer_, port_->job_id) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(SetJobW(spool_printer_, port_->job_id, 0, nullptr, c.control));
    });
    EXPECT_FALSE(Feed(s));
    user.join();
    size_t made = Outputs(".json").size() - before;
    if (c.before_the_first) {
      EXPECT_EQ(made, 0u);
    } else {
      // How many cards are finished before the request is noticed depends on timing, so just the
      // bounds are checked: at least the two waited for and fewer than 20.
      EXPECT_GE(made, 2u);
      EXPECT_LT(made, kCopies) << "the job stopped";
    }
    // The card under way when the request came is finished: none is left half made.
    EXPECT_EQ(Named("LoadCard").size(), made);
    // A job that ends after a user's delete must not add a control of its own.
    EXPECT_EQ(JobControls(), std::vector<DWORD>{c.control}) << "only the user's control";
    pm::EndPrinterPortJob(*port_);
  }
}

// The job's status text as the spooler keeps it.
std::u16string StatusText(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  GetJobW(printer, job, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed < sizeof(JOB_INFO_1W) || !GetJobW(printer, job, 1, buffer.data(), needed, &needed)) return u"?";
  JOB_INFO_1W info;
  std::memcpy(&info, buffer.data(), sizeof info);
  // pStatus points into the local buffer, so the text is copied before the buffer is released. A
  // job without a status text gives an empty string, and "?" marks a failed read.
  return info.pStatus ? std::u16string(info.pStatus) : std::u16string();
}

TEST_F(CardPrintTest, AStatusThatStaysWithoutAnOperatorFailsTheJobAfterThreeRepeats) {
  MakeSpoolerJob();
  NewSpoolerJob();
  printer_->clear_faults();
  // The large count keeps the fault in place for the whole job, so repeating can't succeed and the
  // limit alone ends it.
  printer_->add_fault(Fault{Fault::Action::answer, zrt::emu::code::ribbon_out, {zrt::emu::cmd_print}, 0, 1000000});
  StreamBuilder s;
  JobHead(s, 2, kSideModeFront);
  s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
  EXPECT_FALSE(Feed(s));
  printer_->clear_faults();
  // The failed prints are counted because their code is negative. The total also shows that the
  // second copy was not begun, as that would have added more prints.
  EXPECT_EQ(Named("Print").size(), 1u + pm::kUnansweredRepeatLimit) << "the step and its three repeats";
  EXPECT_TRUE(JobControls().empty()) << "the job fails; it is not deleted";
  EXPECT_EQ(StatusText(spool_printer_, port_->job_id), u"Ink ribbon has run out.");
  std::ifstream log(root() / "log" / "debug.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("failed after 3 repeats without an operator: Ink ribbon has run out."), std::string::npos) << text;
  // The job is ended here, before the card record is read and the next job starts.
  pm::EndPrinterPortJob(*port_);

  // The card the failed job began was put out as spoiled; the next job's card
  // is a card of its own.
  EXPECT_NE(LastCardRecord().find("\"rejected\": true"), std::string::npos) << LastCardRecord();
  NewSpoolerJob();
  StreamBuilder next;
  JobHead(next, 1, kSideModeFront);
  next.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
  EXPECT_TRUE(Feed(next));
  // The key itself is missing from a good card's record, so its absence is checked rather than a
  // false value.
  EXPECT_EQ(LastCardRecord().find("\"rejected\""), std::string::npos) << LastCardRecord();
  EXPECT_NE(LastCardRecord().find("\"panels\": [\"K\"]"), std::string::npos) << "only its own panel: " << LastCardRecord();
}

TEST_F(CardPrintTest, TheSidesPrinterSettingsAreSentAndTheEncodingOptionsKept) {
  // The values of items 240, 241 and 242 are looked for in the job's fields, as 7, 4 and 1, while
  // item 77 is read back from the printer.
  std::vector<uint8_t> items{240, 2, 1, 7, 241, 2, 1, 4, 242, 2, 1, 1, 77, 2, 1, 9};
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  s.settings(items).record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
  ASSERT_TRUE(Feed(s));
  EXPECT_EQ(Named(kSettings).size(), 1u);
  // The printer holds the page item; the monitor's own items stay with the job.
  zrt::emu::Request ask{zrt::emu::cmd_get_items, {1}, {77}};
  // The request is run on the emulated printer directly, not through the monitor's link, so it
  // shows what the printer holds.
  auto held = printer_->execute(ask).data;
  EXPECT_EQ(held, (std::vector<uint8_t>{77, 2, 1, 9}));
  EXPECT_EQ(port_->job.encoding_setting, 7);
  EXPECT_EQ(port_->job.encoding_sequence, 4);
  EXPECT_EQ(port_->job.encode_first, 1);
}

TEST_F(CardPrintTest, ABlankFrontPrintsABlankKPanel) {
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  // The side ends without any plane, so the K panel that follows can only come from the monitor.
  s.side_end().job_end();
  ASSERT_TRUE(Feed(s));
  Log film;
  // The raw log is read here because Commands leaves out the data size. One full plane of kPlane
  // bytes must arrive, not an empty transfer.
  for (const auto& e : printer_->log())
    if (e.name == "ImageOut") film.push_back(std::to_string(e.args[0]) + " " + std::to_string(e.data_size));
  EXPECT_EQ(film, Log{"0 " + std::to_string(kPlane)});
  EXPECT_EQ(Named("Print"), Log{"Print 2 0 1"});
}

TEST_F(CardPrintTest, ARibbonThatCannotPrintTheCardPromptsAndTheAnswerRepeatsIt) {
  // Ribbon 3 cannot print colour; the card's second ribbon read fails, which
  // leaves the card unchecked.
  printer_->set_ribbon(3);
  // The 3 means the third command of this kind: ribbon read, printer information read, ribbon read
  // again. All three use the same command, so the fault meets the second ribbon check.
  printer_->add_fault(Fault::sense_on(zrt::emu::code::invalid_field, kRibbonCommand, 3));
  StreamBuilder s;
  JobHead(s, 1, kSideModeFront);
  Ymck(s).side_end().job_end();
  uint64_t start = zrt::clock::now_ms();
  ASSERT_TRUE(Feed(s));
  auto c = Commands();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[0], kRibbonRead);
  EXPECT_EQ(c[1], kInfoRead);  // the status module, no verdict
  EXPECT_EQ(c[2], kRibbonRead);
  // One load for two runs: the first ribbon check stopped the card before it came in.
  EXPECT_EQ(Named("LoadCard").size(), 1u);
  EXPECT_EQ(Named("RetransferAndEject").size(), 1u);
  // With no manager the prompt answers 1 after its pause, so the repeat begins at least
  // kRepeatPauseMs after the start.
  EXPECT_GE(zrt::clock::now_ms() - start, pm::kRepeatPauseMs);
  auto statuses = PortStatuses();
  ASSERT_FALSE(statuses.empty());
}

// One verdict of the status module and what must follow from it. Empty answers mean that nobody is
// to be asked, so prompts is 0 in those cases.
struct VerdictCase {
  const char* module;
  std::vector<INT32> answers;  // the operator's, when asked
  bool job_ok;
  size_t retransfers, prompts;
};

TEST_F(CardPrintTest, AFailedCardIsDecidedByTheStatusModuleBeforeTheOperator) {
  const VerdictCase cases[] = {
      {"4097 0", {}, true, 2, 0},   // repeated without a prompt
      {"4098", {}, false, 1, 0},    // cancelled
      {"0", {2}, true, 1, 1},       // the operator lets it count as done
      {"0", {0}, false, 1, 1},      // the operator cancels it
  };
  for (const auto& v : cases) {
    SCOPED_TRACE(std::string(v.module) + " " + std::to_string(v.answers.size()));
    WriteModuleSetting(kStatusModule + " = " + v.module + "\n");
    // The manager is made available so that a prompt would really be shown. Without it, finding no
    // prompts would prove nothing about the module's verdict.
    script_->available = true;
    script_->sent.clear();
    script_->outcomes.clear();
    for (INT32 a : v.answers) script_->outcomes = {{}, Answered(a)};
    printer_->clear_faults();
    // Just the first eject jams. A repeated card then succeeds, which gives 2 ejects for the
    // repeat verdict and 1 for the others.
    printer_->add_fault(Fault::sense_on(zrt::emu::code::jam, zrt::emu::cmd_retransfer_eject, 1));
    StreamBuilder s;
    JobHead(s, 1, kSideModeFront);
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    EXPECT_EQ(Feed(s), v.job_ok);
    EXPECT_EQ(Named("RetransferAndEject").size(), v.retransfers);
    size_t prompts = 0;
    // The script records other messages as well, so the show commands alone are counted as
    // prompts.
    for (const auto& r : script_->sent) prompts += r.command == kNotifyShow;
    EXPECT_EQ(prompts, v.prompts);
    if (!v.job_ok) {
      EXPECT_EQ(port_->job.card_step, pm::kCardStepCancelled);
    }
    pm::EndPrinterPortJob(*port_);
    INT32 st = 0;
    // A cancelled card may still be inside, and the next case needs an empty printer. With no card
    // present EjectCard just reads the position.
    pm::EjectCard(*port_, TRUE, &st);
  }
}

// A module that asks for the card again each time is paused like the
// operator's repeat and lets go once the job has been deleted.
TEST_F(CardPrintTest, AModuleRepeatingForEverEndsWhenTheJobIsDeleted) {
  MakeSpoolerJob();
  struct Case {
    std::string setting;
    bool user_data;
  } cases[] = {{kStatusModule + " = 4097", false}, {kUserModule + " = 4097", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    NewSpoolerJob();
    WriteModuleSetting(c.setting + "\n");
    printer_->clear_faults();
    // There are enough jams for each run to fail, so the job can't end by a card that succeeds.
    printer_->add_fault(Fault{Fault::Action::answer, zrt::emu::code::jam, {zrt::emu::cmd_retransfer_eject}, 0, 1000});
    StreamBuilder s;
    JobHead(s, 1, kSideModeFront);
    if (c.user_data) s.record(kOtherEncodingData, std::vector<uint8_t>{1, 2, 3, 4});  // the user module's data
    s.record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    // The user deletes the job once the card has failed and its repeat has begun.
    uint64_t start = zrt::clock::now_ms();
    size_t loads_at_delete = 0;
    // The thread waits until the virtual clock has moved by one repeat pause, which shows that the
    // first failure has been handled. It sleeps in real time so that its waiting doesn't move that
    // clock.
    std::thread user([&] {
      while (zrt::clock::now_ms() - start < pm::kRepeatPauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The loads are counted before the delete is sent, so one run that starts in between is
      // allowed for in the check below.
      loads_at_delete = Named("LoadCard").size();
      EXPECT_TRUE(SetJobW(spool_printer_, port_->job_id, 0, nullptr, JOB_CONTROL_DELETE));
    });
    EXPECT_FALSE(Feed(s));
    // The join comes before loads_at_delete is read, since the other thread writes it.
    user.join();
    EXPECT_EQ(port_->job.card_step, pm::kCardStepCancelled);
    EXPECT_GE(zrt::clock::now_ms() - start, pm::kRepeatPauseMs) << "the repeat was paused";
    // The run under way when the delete came may finish; no card is begun after it.
    EXPECT_LE(Named("LoadCard").size(), loads_at_delete + 1);
    EXPECT_EQ(JobControls(), std::vector<DWORD>{JOB_CONTROL_DELETE}) << "only the user's delete";
    pm::EndPrinterPortJob(*port_);
  }
}

TEST_F(CardPrintTest, TheFileErrorReportShowsTheCutPathAndTheAnswerDecides) {
  // The start has 9 characters and each folder 14, so eight folders give 121, and the file name
  // brings the path to 130.
  std::u16string path = u"C:\\Cards\\";
  while (path.size() < 120) path += u"lookup-tables\\";
  path += u"photo.lut";
  // The record starts zeroed, so the part of the path array behind the copied characters stays 0.
  FileErrorRecord f{};
  f.error = kFileErrorCannotOpen;
  std::copy(path.begin(), path.end(), f.path);
  std::vector<uint8_t> payload(sizeof f);
  std::memcpy(payload.data(), &f, sizeof f);
  // The report is expected to hold the first kReportPathChars characters of the path, closed by
  // the bracket even though the path is cut.
  std::u16string want = u"The specified LUT file is not found.\n(" + path.substr(0, pm::kReportPathChars) + u")";
  struct Case {
    INT32 answer;
    bool job_ok;
  } cases[] = {{2, true}, {0, false}};
  // Answer 2 lets the job count as done and 0 cancels it. In either case the card isn't made: the
  // planes after the error record lead to no load and no image.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    script_->available = true;
    script_->sent.clear();
    script_->outcomes = {{}, Answered(c.answer)};
    StreamBuilder s;
    JobHead(s, 1, kSideModeFront);
    s.record(kFileError, payload).record(kPlaneBlack, Band(100, 10, 255)).side_end().job_end();
    EXPECT_EQ(Feed(s), c.job_ok);
    ASSERT_FALSE(script_->sent.empty());
    EXPECT_EQ(Text(script_->sent[0].message), want);
    EXPECT_TRUE(Named("LoadCard").empty());
    EXPECT_TRUE(Named("ImageOut").empty());
    pm::EndPrinterPortJob(*port_);
  }
}

TEST_F(CardPrintTest, TheRibbonDecidesWhichPlanesCanBePrinted) {
  struct Case {
    uint8_t ribbon;
    uint32_t front, back;
    INT32 expected;
  } cases[] = {
      {0, 3, 0, 2}, {1, 15, 0, 0}, {6, 8, 0, 0}, {3, 2, 0, 1}, {3, 0, 1, pm::kStatusRibbonMismatch},
      {2, 8, 0, 2}, {4, 8, 0, pm::kStatusRibbonMismatch}, {5, 4, 2, 2}, {4, 0, 4, pm::kStatusRibbonMismatch},
  };
  for (const auto& c : cases) {
    // No stream is fed here. The planes are written straight into the job, and CheckRibbon
    // compares them with the ribbon set in the printer. Both sides count: ribbon 3 accepts front
    // 2, yet rejects a card with 1 on the back.
    printer_->set_ribbon(c.ribbon);
    port_->job.front_planes = c.front;
    port_->job.back_planes = c.back;
    EXPECT_EQ(pm::CheckRibbon(port_->job), c.expected) << int(c.ribbon) << " " << c.front << " " << c.back;
  }
}

TEST_F(CardPrintTest, TheMagneticModulesRecordNeedsAnyMagneticEncoder) {
  struct Case {
    uint8_t magnetic;
    std::vector<uint32_t> records;
    uint32_t encodings;
    INT32 expected;
  } cases[] = {
      {2, {112}, 0xC, 4},
      {1, {112}, 0xC, 8},
      {0, {112}, 0xC, pm::kStatusNoMagneticEncoder},
      {1, {112, 65}, 0xC, 8},
      {2, {112, 65}, 0xC, pm::kStatusNoMagneticEncoder},
      {1, {112, 64}, 0xC, pm::kStatusNoMagneticEncoder},
      {1, {64}, 4, pm::kStatusNoMagneticEncoder},
      {2, {64}, 4, 4},
      {1, {66, 32}, 9, 9},
  };
  // Record 112 accepts either encoder, so 0xC is narrowed to the one fitted: 4 for encoder 2, 8
  // for encoder 1. Records 64 and 65 are tied to encoders 2 and 1, so 112 with 65 fails on encoder
  // 2. In the last case 9 stays whole, as its other bit isn't magnetic.
  for (const auto& c : cases) {
    zrt::emu::Units units;
    units.magnetic = c.magnetic;
    printer_->set_units(units);
    pm::SideRecordSet front;
    // SlotOf gives a negative number for a code without a slot, so the cast needs codes that have
    // one. The 24 bytes merely make the record present.
    for (uint32_t code : c.records) front.records[size_t(pm::SideRecordSet::SlotOf(code))].assign(24, 1);
    port_->job.encodings = c.encodings;
    EXPECT_EQ(pm::CheckEncoders(port_->job, &front), c.expected) << int(c.magnetic) << " " << c.records.size();
  }
  {
    zrt::emu::Units none;
    none.contact_ic = false;
    printer_->set_units(none);
    // Encoding bit 1 needs the contact IC unit. It is refused from the job's encodings alone, with
    // no side records passed.
    port_->job.encodings = 1;
    EXPECT_EQ(pm::CheckEncoders(port_->job, nullptr), pm::kStatusNoIcEncoder);
  }
}

TEST_F(CardPrintTest, RunsFailingWithoutCodeOrVerdictAreRepeatedThreeTimesThenCancelled) {
  // The side files don't exist, so each run fails before the printer has reported a code that
  // could decide the card.
  port_->job.side_a.name = u"C:\\missing\\netpm_001A.TMP";
  port_->job.side_b.name = u"C:\\missing\\netpm_001B.TMP";
  for (int run = 1; run <= 3; ++run) {
    EXPECT_FALSE(pm::PrintCard(*port_));
    EXPECT_EQ(port_->job.card_step, pm::kCardStepRetry) << run;
  }
  // Three runs ended in a retry, so the fourth reaches the limit and cancels. The status module
  // was still called after each of the four.
  EXPECT_FALSE(pm::PrintCard(*port_));
  EXPECT_EQ(port_->job.card_step, pm::kCardStepCancelled);
  EXPECT_EQ(ModuleCalls().size(), 4u);
}

}  // namespace
}  // namespace pm_test
