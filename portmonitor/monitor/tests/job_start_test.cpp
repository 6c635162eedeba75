// A printer port's job start and end against the embedded printer.
#include <filesystem>

#include "error_fixture.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/sessions.h"

namespace pm_test {
namespace {

using namespace zrt::emu;

#if ZRT_PM_USB
// Compiled for USB alone, because the one status code compared in this file is in a USB branch.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }
#endif

#if ZRT_PM_USB
const std::string kStatusModule = "usbpm_st";
#else
const std::string kStatusModule = "netpm_st";
#endif

class JobStartTest : public ErrorTest {
 protected:
  void SetUp() override {
    ErrorTest::SetUp();
#if !ZRT_PM_USB
    LinkCloseJob(port_->job.link);  // the job start opens its own connection
#endif
    // The base fixture filled in the link directly, but a job start takes its target from the
    // port's properties. Both kinds of address are set here, so the block serves either build; the
    // tests change them to point at a printer that is not there.
    auto& p = port_->properties;
    p.port_kind = port_registry::kPortKindPrinter;
    p.host_adapter = 0;
    p.target_id = 1;
    p.network_address[0] = 127;
    p.network_address[3] = 1;
    // Done before the impersonation below, so the spooler setup does not run as alice.
    MakeSpoolerJob();
    port_->document_name = u"A document name longer than thirty-two characters";
    zrt::identity::set_thread_impersonation(u"alice");
    // Drops whatever the setup caused at the printer, so the log checks see the traffic of the job
    // start alone.
    printer_->clear_log();
  }
  void TearDown() override {
    // The impersonation belongs to the thread, which the next test may share, so it is taken off
    // before the base class cleans up.
    zrt::identity::set_thread_impersonation(std::nullopt);
    ErrorTest::TearDown();
  }
  static bool Exists(const std::u16string& name) {
    // An empty name counts as no file; it is tested first so that it is not turned into a path.
    return !name.empty() && std::filesystem::exists(zrt::paths::to_host(name));
  }
};

TEST_F(JobStartTest, AJobReachesThePrinterAndEndsMarkedAsSent) {
  port_->properties.throughput_report = 1;
  ASSERT_TRUE(pm::StartJob(*port_)) << GetLastError();
  EXPECT_TRUE(port_->state & pm::kPortJobActive);
  EXPECT_EQ(port_->job.parse_state, pm::kJobPrepared);
  EXPECT_TRUE(Exists(port_->job.side_a.name));
  // Copied now, because the name is needed after EndJob has reset the job.
  std::u16string side_a = port_->job.side_a.name;
  EXPECT_EQ(port_->user_name, u"alice") << "the client the spooler impersonates";
  {
    // Held just for these reads, in a block of its own, so it is released before EndJob works with
    // the printer again.
    std::lock_guard lock(printer_->mutex);
    EXPECT_EQ(printer_->job_user, "alice");
    // The document name reaches the printer cut to 32 characters.
    EXPECT_EQ(printer_->job_document, "A document name longer than thir");
  }
#if ZRT_PM_USB
  EXPECT_EQ(printer_->log_names(), std::vector<std::string>{"WriteBuffer"});
#else
  EXPECT_EQ(printer_->log_names(), (std::vector<std::string>{"JobAnnounce", "GetItems"}));
#endif
  // Time moves just here between start and end, so the report must show exactly this span,
  // 01:02:03:456.
  zrt::clock::advance(3723456);
  // Set by hand since the test writes no data; the report prints it as the job size.
  port_->job_size = 10000;
  ASSERT_TRUE(pm::EndJob(*port_));
  EXPECT_FALSE(port_->state & pm::kPortJobActive);
  EXPECT_EQ(port_->job.parse_state, pm::kNoJob);
  EXPECT_FALSE(Exists(side_a));
  // One control and no delete: the job is marked as sent when it ends.
  EXPECT_EQ(JobControls(), std::vector<DWORD>{JOB_CONTROL_SENT_TO_PRINTER});
  EXPECT_EQ(zrt::identity::thread_impersonation(), std::optional<std::u16string>(u"alice"))
      << "the client is impersonated again";
#if ZRT_PM_USB
  std::lock_guard lock(printer_->mutex);
  EXPECT_EQ(printer_->job_info, (std::array<uint8_t, 96>{})) << "the job-information block is cleared";
#endif
  // The report is looked for as the last message shown, since ending the job is what produces it.
  auto messages = zrt::sessions::recorded_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().title, u"KQ-QWB Print Throuput");
  EXPECT_EQ(messages.back().text,
            u"PrinterName : Card Printer\nDocumentName : A document name longer than thirty-two characters\n"
            u"JobSize : 10000\nTime : 3723456 milliseconds(01:02:03:456)\n");
}

TEST_F(JobStartTest, AStartRefusedWhileBusyIsAcceptedLater) {
  script_->available = false;  // no manager: the prompt answers 1 at once
  uint64_t start = zrt::clock::now_ms();
#if ZRT_PM_USB
  // The device check and the first job-information write meet a busy device.
  printer_->add_fault(Fault::refuse_connection(2));
  ASSERT_TRUE(pm::StartJob(*port_)) << GetLastError();
  // Two refusals cost 100 ms of virtual time in total, and no port status is set meanwhile.
  EXPECT_EQ(zrt::clock::now_ms() - start, 100u) << "busy is waited out";
  EXPECT_TRUE(PortStatuses().empty()) << "no prompt";
#else
  printer_->add_fault(Fault::refuse_connection(1));
  ASSERT_TRUE(pm::StartJob(*port_)) << GetLastError();
  // Here the refusal leads to a prompt. Its answer 1 means repeat, and the second attempt follows
  // after one repeat pause.
  EXPECT_EQ(zrt::clock::now_ms() - start, pm::kRepeatPauseMs);
  auto statuses = PortStatuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front().status, DWORD(PORT_STATUS_USER_INTERVENTION)) << "The printer is busy.";
  // The refused connection leaves no entry, so the log looks like that of an undisturbed start.
  EXPECT_EQ(printer_->log_names(), (std::vector<std::string>{"JobAnnounce", "GetItems"}));
#endif
  EXPECT_TRUE(port_->state & pm::kPortJobActive);
  EXPECT_TRUE(pm::EndJob(*port_));
}

TEST_F(JobStartTest, APrinterThatIsNotThereAndACancelFailTheStart) {
#if ZRT_PM_USB
  // The emulator has a device at target 1 alone, so nothing answers at 9.
  port_->properties.target_id = 9;
#else
  port_->properties.network_address[3] = 9;
#endif
  // "Not yet" first, then 0, the cancel that deletes the job and makes the start fail.
  script_->outcomes = {{}, Answered(0)};
  EXPECT_FALSE(pm::StartJob(*port_));
  EXPECT_FALSE(port_->state & pm::kPortJobActive);
  ASSERT_FALSE(script_->sent.empty());
  EXPECT_EQ(Text(script_->sent[0].message), u"Printer is not found.");
  EXPECT_EQ(JobControls(), std::vector<DWORD>{JOB_CONTROL_DELETE});
  auto calls = ModuleCalls();
  // The status module is told once about the failure. It has no setting here and gives no verdict,
  // so the operator is still asked.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("\"module\":\"" + kStatusModule + "\""), std::string::npos);
#if ZRT_PM_USB
  EXPECT_NE(calls[0].find("\"code\":" + std::to_string(X(0xEFFFE000))), std::string::npos) << calls[0];
#endif
  EXPECT_TRUE(port_->job.side_a.name.empty()) << "no side files";
  // With the start failed there is no active job, and ending one is refused as an invalid
  // parameter.
  EXPECT_FALSE(pm::EndJob(*port_));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(JobStartTest, APrinterThatFailsTheCheckIsReportedAsNotFound) {
#if ZRT_PM_USB
  // Tied to the command with which the job start first reaches the printer in this build, so the
  // connection works and the check itself fails.
  printer_->add_fault(Fault::sense_on(code::invalid_command, cmd_write_buffer));
#else
  printer_->add_fault(Fault::sense_on(code::invalid_command, cmd_get_items));
#endif
  // Answer -1 means carry on: the start succeeds despite the failed check.
  script_->outcomes = {{}, Answered(-1)};
  ASSERT_TRUE(pm::StartJob(*port_)) << "the operator lets the job go on";
  ASSERT_FALSE(script_->sent.empty());
#if ZRT_PM_USB
  EXPECT_EQ(Text(script_->sent[0].message), u"A command error has occurred.") << "the printer's own code";
#else
  EXPECT_EQ(Text(script_->sent[0].message), u"Printer is not found.");
#endif
  // In contrast to the unreachable printer above, this failure is not passed to the status module.
  EXPECT_TRUE(ModuleCalls().empty());
  // A job continued this way counts as active and can be ended normally.
  EXPECT_TRUE(pm::EndJob(*port_));
}

}  // namespace
}  // namespace pm_test
