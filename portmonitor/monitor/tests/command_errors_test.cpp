// The error tables, and a failing printer step through the handling to the
// operator's answer.
#include <functional>

#include "command_repeat.h"
#include "error_fixture.h"
#if ZRT_PM_USB
#include "usbctl.h"
#endif

namespace pm_test {
namespace {

using namespace zrt::emu;

// The brace initialisers below refuse a constant that does not fit INT32, so the cast is explicit.
// X(0xFEFD3000) gives -16961536, that is -(0x0102D000), the negative form in which the steps
// return their errors.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

// The row owns its text as a string, so that a result can be kept and compared after the lookup
// has returned.
struct Lookup {
  INT32 dialog_type;
  std::u16string message;
  DWORD port_status;
};
// A code passes through MapBusyCode before the lookup, so a positive busy code is looked up under
// its mapped value: 4 in column 1 is searched as 0xFEFD2C00. The view that the lookup sets is
// turned into an owned string on return.
Lookup Look(INT32 column, INT32 code) {
  std::u16string_view message;
  DWORD status = 0;
  INT32 type = pm::LookupErrorMessage(column, pm::MapBusyCode(code), message, status);
  return {type, std::u16string(message), status};
}

// The rows go from exact codes through sense keys and whole code classes to the general fallback.
// The same code is asked in several columns because type and text depend on both: 0xFEBD5E00 keeps
// its film text throughout, but its dialog type is 2 in columns 0 and 1 and -1 in column 2.
TEST(ErrorTables, RowsAreChosenByCodeKeyAndColumn) {
  const std::u16string kNotReady = u"The printer is not ready.", kCommand = u"A command error has occurred.",
                       kComm = u"A communication error has occurred.", kFilm = u"Retransfer film has run out.";
  // The code here is the raw one, before the busy mapping. A code or column without a row still
  // has to give a full answer: type 1, the command error text and user intervention, as column 4
  // and INT32_MIN show.
  struct Case {
    INT32 column, code;
    INT32 type;
    std::u16string message;
    DWORD port_status;
  } cases[] = {
      {1, X(0xFEFD3000), 2, u"No Card. (Cards have run out.)", PORT_STATUS_PAPER_OUT},
      {2, X(0xFEFD3000), 1, kNotReady, PORT_STATUS_USER_INTERVENTION},  // no exact row: the sense key
      {0, X(0xFEBD5E00), 2, kFilm, PORT_STATUS_NO_TONER},
      {1, X(0xFEBD5E00), 2, kFilm, PORT_STATUS_NO_TONER},
      {2, X(0xFEBD5E00), -1, kFilm, PORT_STATUS_NO_TONER},
      {0, X(0xEFFFE000), 1, u"Printer is not found.", PORT_STATUS_OFFLINE},
      {1, X(0xEFFFE000), 1, u"Printer is not found.", PORT_STATUS_OFFLINE},
      {2, X(0xEFFFE000), 1, kComm, PORT_STATUS_OFFLINE},
      {3, X(0xEFFFE000), 1, kComm, PORT_STATUS_OFFLINE},
      {3, X(0xFEFD0300), 1, u"The printer is in the Power Saving mode.", PORT_STATUS_POWER_SAVE},
      {1, X(0xFEFD0300), 3, u"The printer is in the Power Saving mode.", PORT_STATUS_POWER_SAVE},
      {2, X(0xEFFFF000), 4, u"No image data.", PORT_STATUS_PAPER_PROBLEM},
      {0, X(0xEFFFCFFB), 0, u"The specified UV file cannot be opened.\n(%s)", PORT_STATUS_USER_INTERVENTION},
      {1, X(0xEFFFFBFF), 1, kCommand, PORT_STATUS_USER_INTERVENTION},  // user module rows are column 0 only
      {2, X(0xFEFC6A00), 1, u"A media error has occurred.", PORT_STATUS_PAPER_PROBLEM},
      {0, X(0xFEFA0000 - 0x100), 1, kCommand, PORT_STATUS_USER_INTERVENTION},  // sense key 05 of another ASC
      {0, X(0xFE000000 - 1), 1, u"Printer is not found.", PORT_STATUS_OFFLINE},
      {2, X(0xFE000000 - 1), 1, kComm, PORT_STATUS_OFFLINE},
      {0, X(0xF7000000 - 5), 1, u"Printer is not found.", PORT_STATUS_OFFLINE},
      {3, X(0xF7000000 - 5), 1, kCommand, PORT_STATUS_USER_INTERVENTION},
      {2, 4, 1, kNotReady, PORT_STATUS_USER_INTERVENTION},  // busy 4 becomes 0xFEFD2C00: no column-2 row
      {1, 4, 2, u"The printer is busy.", PORT_STATUS_WARMING_UP},
      {1, 1, 1, kComm, PORT_STATUS_OFFLINE},               // busy 1 becomes 0xEFFFDFFF
      {1, 3, 1, kCommand, PORT_STATUS_USER_INTERVENTION},  // 0xEFFFDFFD has no row
      {1, 9, 1, kCommand, PORT_STATUS_USER_INTERVENTION},  // other positive codes become 0
      {4, X(0xFEFD3000), 1, kCommand, PORT_STATUS_USER_INTERVENTION},  // no such column
      {1, INT32_MIN, 1, kCommand, PORT_STATUS_USER_INTERVENTION},
#if ZRT_PM_USB
      // usbpm has no network rows.
      {0, X(0xFBEFFFFF), 1, kCommand, PORT_STATUS_USER_INTERVENTION},
      {2, -(0x03000000 + 111), 1, kCommand, PORT_STATUS_USER_INTERVENTION},
      {2, -(0x04000000 + 1), 1, kCommand, PORT_STATUS_USER_INTERVENTION},
#else
      {0, X(0xFBEFFFFF), 2, u"The printer is busy.", PORT_STATUS_USER_INTERVENTION},
      {0, -(0x03000000 + 111), 1, u"Printer is not found.", PORT_STATUS_OFFLINE},
      {2, -(0x03000000 + 111), 0, kComm, PORT_STATUS_USER_INTERVENTION},
      {2, -(0x04000000 + 1), 0, kComm, PORT_STATUS_USER_INTERVENTION},
#endif
  };
  // The messages print the code in hex because the table is written that way. Three separate
  // expectations keep a wrong text from hiding a wrong type or port status in the same row.
  for (const Case& c : cases) {
    Lookup l = Look(c.column, c.code);
    EXPECT_EQ(l.dialog_type, c.type) << std::hex << c.code << " column " << c.column;
    EXPECT_EQ(l.message, c.message) << std::hex << c.code << " column " << c.column;
    EXPECT_EQ(l.port_status, c.port_status) << std::hex << c.code << " column " << c.column;
  }
}

// A printer step that fails by the fault script, handed to the error handling.
class StepErrors : public ErrorTest {
 protected:
  // An operator's answer of 0 deletes the spooler job, so the tests in this class need a real job
  // before their first failure.
  void SetUp() override {
    ErrorTest::SetUp();
    MakeSpoolerJob();
  }
};

// The status comes from a real step against the emulated printer, not from a constant, so this
// also proves that the codes the steps return are those the tables are keyed by. Sense 03/96/00
// for example comes back as -(0x01039600), which is 0xFEFC6A00, and finds the media error row.
TEST_F(StepErrors, EveryKindOfRowReachesTheOperatorAndItsAnswerIsApplied) {
#if ZRT_PM_USB
  // The adapter number is changed in a copy, because the port's own link must stay usable for the
  // cases that follow.
  auto absent_ready = [](PrinterLink& l) {
    PrinterLink absent = l;
    absent.host_adapter = 3;
    return LinkTestUnitReady(absent);
  };
#endif
  struct Case {
    const char* name;
    // Null where no fault is needed because the step itself brings about the failure, for example
    // by using an absent adapter.
    std::function<void(Printer&)> script;
    std::function<INT32(PrinterLink&)> step;
    INT32 column;
    // Zero does not mean success here. It marks a network failure whose low bits are not fixed,
    // and the loop then checks only the sign and the class of the code.
    INT32 status;  // what the step returned
    INT32 dialog_type;
    std::u16string message;
    DWORD port_status;
    // 0 cancels and deletes the job, 1 repeats after a pause, and -1 is passed back with neither a
    // delete nor a wait.
    INT32 answer;   // the operator's
    bool deleted;
  };
  // The repeat wrappers settle busy answers before the error handling sees a status. In the case
  // "busy to the end" the printer is still busy after the last try, so the raw 4 is handed on and
  // HandleCommandError has to map it itself to reach the "not ready" text.
  auto load = [](PrinterLink& l) { return RepeatTenTries([&] { return LinkLoadCard(l, 0, 0); }); };
  auto film = [](PrinterLink& l) { return RepeatWhileBusy([&] { return LinkPrintOnFilm(l, 3, 0); }); };
  std::vector<Case> cases = {
      {"exact sense row", [](Printer& p) { p.add_fault(Fault::no_card()); }, load, 1, X(0xFEFD3000), 2,
       u"No Card. (Cards have run out.)", PORT_STATUS_PAPER_OUT, 0, true},
      {"exact row of column 2", [](Printer& p) { p.add_fault(Fault::film_out()); }, film, 2, X(0xFEBD5E00), -1,
       u"Retransfer film has run out.", PORT_STATUS_NO_TONER, -1, false},
      {"sense key row", [](Printer& p) { p.add_fault(Fault::sense_on(sense(0x03, 0x96, 0), cmd_load_card)); }, load,
       1, X(0xFEFC6A00), 1, u"A media error has occurred.", PORT_STATUS_PAPER_PROBLEM, 1, false},
      {"busy to the end", [](Printer& p) { p.add_fault(Fault::busy(4, 10)); }, load, 2, 4, 1,
       u"The printer is not ready.", PORT_STATUS_USER_INTERVENTION, 1, false},
#if ZRT_PM_USB
      {"own code (table B)", nullptr,
       [](PrinterLink& l) {
         PrinterLink absent = l;
         absent.host_adapter = 3;
         return LinkOpenJob(absent, u"user", u"doc");
       },
       0, X(0xEFFFE000), 1, u"Printer is not found.", PORT_STATUS_OFFLINE, 0, true},
      {"no printer, class row", nullptr, absent_ready, 0, ZKCMD_NO_PRINTER, 1, u"Printer is not found.",
       PORT_STATUS_OFFLINE, 1, false},
      {"no printer in a later step", nullptr, absent_ready, 2, ZKCMD_NO_PRINTER, 1,
       u"A command error has occurred.", PORT_STATUS_USER_INTERVENTION, 1, false},
      {"unplugged printer", nullptr,
       [](PrinterLink& l) {
         PrinterLink gone = l;
         gone.host_adapter = 2;
         gone.target_id = 5;
         {
           // The second emulator lives only in this inner block. The printer must answer once and
           // then vanish, since a printer that was seen before gives ZKCMD_DEVICE_LOST, while one
           // that never answered gives ZKCMD_NO_PRINTER.
           EmulatorServer other;
           other.add_usb({}, 2, 5);
           other.start();
           EXPECT_EQ(LinkTestUnitReady(gone), 0);
         }
         return LinkTestUnitReady(gone);
       },
       2, ZKCMD_DEVICE_LOST, 1, u"A communication error has occurred.", PORT_STATUS_OFFLINE, 1, false},
#else
      {"own code (table B)", [](Printer& p) { p.add_fault(Fault::refuse_connection()); },
       [](PrinterLink& l) {
         // A fresh link that shares only the address makes LinkOpenJob connect anew, which is
         // where the refusal strikes. The port's own link is left as it was.
         PrinterLink other{};
         std::copy_n(l.address, 16, other.address);
         return LinkOpenJob(other, u"user", u"doc");
       },
       0, X(0xFBEFFFFF), 2, u"The printer is busy.", PORT_STATUS_USER_INTERVENTION, 0, true},
      {"class row", [](Printer& p) { p.add_fault(Fault::drop_connection(cmd_load_card)); }, load, 2, 0, 0,
       u"A communication error has occurred.", PORT_STATUS_USER_INTERVENTION, 1, false},
#endif
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) c.script(*printer_);
    INT32 status = c.step(port_->job.link);
    // A fault that is still armed would also strike the step of the next case.
    printer_->clear_faults();
    if (c.status != 0) {
      EXPECT_EQ(status, c.status);
    } else {
      EXPECT_LT(status, 0);
      // The top byte of the negated code is its class. -(0x03000000 + 111) negates to 0x0300006F,
      // and the mask leaves 0x03000000 whatever the socket error was.
      EXPECT_EQ(static_cast<uint32_t>(-status) & 0x7F000000u, 0x03000000u) << std::hex << status;
    }
    script_->sent.clear();
    // The outcomes are used in order: the empty one for the show request, the answer for the poll
    // that follows. This is why exactly two records are expected below.
    script_->outcomes = {{}, Answered(c.answer)};
    // The status history keeps growing over the cases, so this case's two entries are found by
    // their offset from the count taken here.
    size_t statuses = PortStatuses().size();
    uint64_t before = zrt::clock::now_ms();
    INT32 answer = pm::HandleCommandError(*port_, c.column, status);
    EXPECT_EQ(answer, c.answer);
    // An assertion rather than an expectation, since the next lines index both records.
    ASSERT_EQ(script_->sent.size(), 2u);
    const OperatorNotifyRecord& shown = script_->sent[0];
    EXPECT_EQ(shown.command, kNotifyShow);
    EXPECT_EQ(shown.dialog_type, c.dialog_type);
    EXPECT_EQ(Text(shown.message), c.message);
    EXPECT_EQ(Text(shown.printer), u"Printer\t: Card Printer");
    EXPECT_EQ(script_->sent[1].command, kNotifyPoll);
    EXPECT_EQ(script_->open, 0) << "the session is closed";
    auto history = PortStatuses();
    ASSERT_EQ(history.size(), statuses + 2);
    EXPECT_EQ(history[statuses].status, c.port_status);
    EXPECT_EQ(history[statuses].severity, DWORD(PORT_STATUS_TYPE_ERROR));
    EXPECT_EQ(history[statuses + 1].status, 0u) << "cleared after the prompt";
    EXPECT_EQ(history[statuses + 1].severity, DWORD(PORT_STATUS_TYPE_INFO));
    // Comparing two truth values checks both directions: answer 1 must wait at least the pause,
    // and 0 or -1 must return sooner.
    EXPECT_EQ(zrt::clock::now_ms() - before >= pm::kRepeatPauseMs, c.answer == 1) << "a repeat waits";
    EXPECT_EQ(JobControls(), c.deleted ? std::vector<DWORD>{JOB_CONTROL_DELETE} : std::vector<DWORD>{});
    if (c.deleted) NewSpoolerJob();  // the next case needs a job again
  }
}

// With no session to ask, the handling answers "repeat" by itself. The pause is then the only
// thing that keeps a lasting error from turning into a tight loop.
TEST_F(StepErrors, WithoutASessionARepeatWaitsASecondEachTime) {
  script_->available = false;
  printer_->add_fault(Fault::sense_on(code::jam, cmd_load_card));
  printer_->add_fault(Fault::sense_on(code::jam, cmd_load_card, 2));
  uint64_t start = zrt::clock::now_ms();
  std::vector<uint64_t> repeats;
  INT32 status = 0;
  // The limit ends the test if the load never succeeds. Two jams mean two prompts and a third load
  // that returns 0 and leaves the loop.
  for (int tries = 0; tries < 5; ++tries) {
    status = RepeatTenTries([&] { return LinkLoadCard(port_->job.link, 0, 0); });
    if (status == 0) break;
    uint64_t before = zrt::clock::now_ms();
    ASSERT_EQ(pm::HandleCommandError(*port_, pm::kColumnCardLoad, status), pm::kAnswerRepeat);
    repeats.push_back(zrt::clock::now_ms() - before);
  }
  EXPECT_EQ(status, 0) << "the third load takes the card";
  ASSERT_EQ(repeats.size(), 2u);
  // Exact equality holds only while nothing but the pause moves the clock during the handling.
  for (uint64_t pause : repeats) EXPECT_EQ(pause, pm::kRepeatPauseMs);
  EXPECT_GE(zrt::clock::now_ms() - start, 2 * pm::kRepeatPauseMs);
  EXPECT_TRUE(script_->sent.empty());
  EXPECT_EQ(script_->servers.size(), 2u) << "a session was asked for each prompt";
  EXPECT_EQ(PortStatuses().size(), 4u) << "set and cleared around each prompt";
  EXPECT_TRUE(JobControls().empty());
}

TEST_F(StepErrors, AJobDeletedWhileItsStepRepeatsEndsTheStepWithoutASecondDelete) {
  script_->available = false;  // every prompt answers 1 at once
  // The count of 1000 outlasts the ten rounds the loop allows, so only the deleted job can end the
  // repeats.
  printer_->add_fault(Fault{Fault::Action::answer, code::jam, {cmd_load_card}, 0, 1000});
  int prompts = 0;
  INT32 answer = pm::kAnswerRepeat;
  while (answer == pm::kAnswerRepeat && prompts < 10) {
    INT32 status = RepeatTenTries([&] { return LinkLoadCard(port_->job.link, 0, 0); });
    ASSERT_EQ(status, code::jam);
    // The delete comes after the step has failed and before the handling runs. Prompts 1 and 2 are
    // answered "repeat"; the third call finds the job deleted, asks for no session and returns
    // "cancel", which leaves two entries in servers.
    if (++prompts == 3) {
      ASSERT_TRUE(SetJobW(spool_printer_, port_->job_id, 0, nullptr, JOB_CONTROL_DELETE));
    }
    answer = pm::HandleCommandError(*port_, pm::kColumnCardLoad, status);
  }
  EXPECT_EQ(answer, pm::kAnswerCancel);
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(JobControls(), std::vector<DWORD>{JOB_CONTROL_DELETE}) << "only the user's delete";
  // A later failure of the deleted job does not prompt again.
  size_t statuses = PortStatuses().size();
  // For a deleted job the handling returns before it touches the port status, so the history keeps
  // its length.
  EXPECT_EQ(pm::HandleCommandError(*port_, pm::kColumnCardLoad, code::jam), pm::kAnswerCancel);
  EXPECT_EQ(PortStatuses().size(), statuses);
  EXPECT_EQ(script_->servers.size(), 2u) << "the failure after the delete asks nobody";
}

// The delete needs the printer handle, but clearing the port status does not. Without a handle the
// answer is still returned and the port is still set back to 0.
TEST_F(StepErrors, AnswerZeroWithoutAPrinterHandleDeletesNothing) {
  ClosePrinter(port_->printer_handle);
  port_->printer_handle = nullptr;
  EXPECT_EQ(pm::ApplyOperatorAnswer(*port_, pm::kAnswerCancel), pm::kAnswerCancel);
  EXPECT_TRUE(JobControls().empty());
  auto history = PortStatuses();
  // The single entry is the clearing one. ApplyOperatorAnswer is called directly, so no error
  // status was set before it.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].status, 0u);
}

}  // namespace
}  // namespace pm_test
