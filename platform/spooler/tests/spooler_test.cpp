/*
 * Drives the spooler through its printing functions and checks the outcome in the registry, in the
 * queue and in the logs written by a test port monitor and a test UI module. The fixture installs
 * the driver and the monitor in a temporary root; a test then adds a port and a printer, submits a
 * job and mostly runs a Despooler in its own process until that is idle. The port's name selects
 * the monitor's behaviour: USB ports print at once, GATE waits for a file named gate in the root,
 * SLOW leaves time to interrupt and FAIL reports an error. The recovery tests at the end fork
 * processes that die halfway, to check what the queue keeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/winddiui.h"
#include "win/winsplp.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/registry_changes.h"
#include "zrt/spooler.h"
#include "zrt/sql_statements.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

// A file that does not exist yet gives an empty list, so tests can poll a log before its first
// line is written.
std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// rfind with position 0 can match only at the start of the line. The match is by prefix: "end USB1
// 1" would also count a line for job 12.
int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Prepares a root with one driver and one monitor but no ports or printers; each test adds those
// it needs.
class SpoolerTest : public zrt::testing::TempRootTest {
 protected:
  // The driver has to be installed before add_printer() names it, and the monitor before
  // add_port() calls it. One library serves as all three driver files.
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(zrt::testing::install_driver(u"Test Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                             u"spool_test_ui.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
  }

  // Adds a port through the test monitor's Xcv "AddPort".
  void add_port(std::u16string port) { ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, port)); }

  // Adds the port first, as the printer is created on it. The caller gets the handle and closes
  // it.
  HANDLE add_printer(std::u16string printer, std::u16string port) {
    add_port(port);
    HANDLE h = zrt::testing::add_printer(printer, port, u"Test Driver");
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }

  // Runs a complete job: start, one write with all the bytes, end. The job is left in the queue
  // until a Despooler takes it, and the id returned finds it in the logs.
  DWORD submit(HANDLE printer, size_t bytes, std::u16string doc = u"doc") {
    DOC_INFO_1W di{name(doc), nullptr, name(u"RAW")};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&di));
    EXPECT_NE(job, 0u);
    std::vector<BYTE> data(bytes, 0x5A);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, data.data(), static_cast<DWORD>(data.size()), &written));
    EXPECT_EQ(written, bytes);
    EXPECT_TRUE(EndDocPrinter(printer));
    return job;
  }

  // Reads the file anew at each call, which is what lets the polling loops see progress.
  std::vector<std::string> monitor_log() { return read_lines(root() / "testmon.log"); }

  zrt::testing::WideTexts name;
};

// The printer's record is read from the registry once and kept until the registry
// changes: a change by this process or by another one is seen at the next call.
TEST_F(SpoolerTest, PrinterRecordIsReadOncePerChangeOfTheRegistry) {
  HANDLE h = add_printer(u"Card", u"USB1");
  // Each use makes two GetPrinterW calls, one for the size and one for the record, so even a
  // single use would show a record that is read per call.
  auto comment = [&] {
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    return std::u16string(info->pComment ? info->pComment : u"");
  };
  // Brings the record into the cache before the counter is taken, so that the first read is not
  // counted.
  comment();
  const uint64_t reads = zrt::spooler::printer_record_reads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(comment(), u"");
  EXPECT_EQ(zrt::spooler::printer_record_reads(), reads);

  // Starts at -1 so that only a run that really reported 0 passes. The tool writes the value
  // straight into the registry, without going through the spooler of this process.
  int code = -1;
  zrt_test::run_capture(zrt_test::sibling("regtool"),
                        {"--root", root().string(), "set", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card",
                         "Description", "--type", "sz", "from another process"},
                        &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(comment(), u"from another process");
  EXPECT_EQ(comment(), u"from another process");
  // Two uses after the change, four calls in all, and exactly one new read: the change is noticed
  // once and then cached again.
  EXPECT_EQ(zrt::spooler::printer_record_reads(), reads + 1);

  PRINTER_INFO_2W info{};
  info.pComment = name(u"set here");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(comment(), u"set here");
  ClosePrinter(h);
}

TEST_F(SpoolerTest, PrinterIsPublishedWithItsPortAndDataRoundTrips) {
  HANDLE h = add_printer(u"Card", u"USB1");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Card", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR port[32];
  // The size goes in as bytes, not characters.
  DWORD size = sizeof port, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Port", nullptr, &type, reinterpret_cast<LPBYTE>(port), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(port), u"USB1");
  RegCloseKey(key);

  BYTE blob[160];
  // Each position holds a different value, so shifted or truncated data would be noticed.
  for (int i = 0; i < 160; ++i) blob[i] = static_cast<BYTE>(i);
  EXPECT_EQ(SetPrinterDataW(h, name(u"Private DevMode"), REG_BINARY, blob, sizeof blob), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD needed = 0;
  // A query without a buffer answers ERROR_MORE_DATA with the size; GetPrinterW reports
  // ERROR_INSUFFICIENT_BUFFER for the same situation.
  EXPECT_EQ(GetPrinterDataW(h, name(u"Private DevMode"), &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 160u);
  BYTE back[160] = {};
  EXPECT_EQ(GetPrinterDataW(h, name(u"Private DevMode"), &type, back, sizeof back, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::memcmp(blob, back, 160), 0);
  DWORD dword = 7;
  EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Permission", REG_DWORD, reinterpret_cast<LPBYTE>(&dword), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  DWORD got = 0;
  // Written with an explicit key and read without one: GetPrinterDataW looks in PrinterDriverData,
  // so both functions must meet at the same value.
  EXPECT_EQ(GetPrinterDataW(h, name(u"Permission"), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(GetPrinterDataW(h, name(u"Missing"), &type, back, sizeof back, &needed), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  PRINTPROCESSOR_CAPS_1 caps{};
  // The test never stored this value, yet a new printer answers it with the capabilities of the
  // print processor.
  EXPECT_EQ(GetPrinterDataW(h, name(u"PrintProcCaps_NT EMF 1.006"), &type, reinterpret_cast<LPBYTE>(&caps), sizeof caps, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(caps.dwLevel, 1u);
  EXPECT_EQ(caps.dwNumberOfCopies, 999u);
  // Passing no capabilities takes the answer away, and the same name is then reported as not
  // found.
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(u"Card", std::nullopt));
  EXPECT_EQ(GetPrinterDataW(h, name(u"PrintProcCaps_NT EMF 1.006"), &type, reinterpret_cast<LPBYTE>(&caps), sizeof caps, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, GetPrinterFollowsTheSizeProtocolAndCarriesTheDriverDefault) {
  HANDLE h = add_printer(u"Card", u"USB1");
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // One buffer is a byte short and must be refused, the other fits exactly.
  std::vector<BYTE> small(needed - 1), buf(needed);
  EXPECT_FALSE(GetPrinterW(h, 2, small.data(), needed - 1, &needed));
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(info->pPrinterName), u"Card");
  EXPECT_EQ(std::u16string(info->pPortName), u"USB1");
  EXPECT_EQ(std::u16string(info->pDriverName), u"Test Driver");
  ASSERT_NE(info->pDevMode, nullptr);
  EXPECT_EQ(info->pDevMode->dmDriverExtra, 16);
  // The first byte behind the public structure is the test driver's fill pattern, so the default
  // really came from the driver's module.
  EXPECT_EQ(reinterpret_cast<BYTE*>(info->pDevMode)[sizeof(DEVMODEW)], 0xA5);
  // While the UI module was asked for the default, the spooler reported none.
  auto ui_log = read_lines(root() / "testui.log");
  // Without this check an empty log would let the loop below pass without testing anything.
  ASSERT_FALSE(ui_log.empty());
  for (const auto& line : ui_log) EXPECT_EQ(line, "convert-saw-none");
  for (DWORD level : {1u, 4u, 5u}) {
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    std::vector<BYTE> b(needed);
    EXPECT_TRUE(GetPrinterW(h, level, b.data(), needed, &needed)) << level;
  }
  EXPECT_FALSE(GetPrinterW(h, 10, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, DocumentPropertiesAsksTheUiModuleWithoutADialog) {
  HANDLE h = add_printer(u"Card", u"USB1");
  // Mode 0 only asks for the size, which includes the driver's 16 bytes.
  LONG size = DocumentPropertiesW(nullptr, h, name(u"Card"), nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEW) + 16));
  std::vector<BYTE> in(size), out(size);
  // The module's default orientation is 1, so finding 2 in the output shows that the input was
  // merged and not just ignored.
  reinterpret_cast<DEVMODEW*>(in.data())->dmOrientation = 2;
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, name(u"Card"), reinterpret_cast<PDEVMODEW>(out.data()),
                                reinterpret_cast<PDEVMODEW>(in.data()), DM_COPY | DM_MODIFY),
            1);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmOrientation, 2);
  // DM_PROMPT asks for a dialog, and this must fail rather than wait for a user.
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, name(u"Card"), reinterpret_cast<PDEVMODEW>(out.data()), nullptr,
                                DM_COPY | DM_PROMPT),
            -1);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, MonitorPortsAndXcvGetTheGrantedAccess) {
  add_port(u"USB1");
  add_port(u"USB2");
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(ports[0].pPortName), u"USB1");
  EXPECT_EQ(std::u16string(ports[1].pMonitorName), u"Test Port");

  // Without administration asked for, the monitor refuses to add a port.
  PRINTER_DEFAULTSW use{nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
  HANDLE xcv = nullptr;
  ASSERT_TRUE(OpenPrinterW(name(u",XcvPort USB1"), &xcv, &use));
  std::u16string port = u"USB3";
  DWORD status = 0;
  // The length is in bytes with the terminator: "USB3" is 5 characters of 2 bytes, so 10. The call
  // itself succeeds even when the monitor refuses; the refusal is found in status.
  ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(port.data()), 10, nullptr, 0, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::u16string echo = u"hello";
  WCHAR out[8] = {};
  // An operation that needs no administration works on the same handle. "hello" with its
  // terminator takes 12 bytes.
  ASSERT_TRUE(XcvDataW(xcv, u"Echo", reinterpret_cast<PBYTE>(echo.data()), 12, reinterpret_cast<PBYTE>(out), sizeof out,
                       &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(out), u"hello");
  ClosePrinter(xcv);
  auto log = monitor_log();
  // The 2 is SERVER_ACCESS_ENUMERATE as it was asked for above, so the monitor is told the
  // caller's access unchanged.
  EXPECT_EQ(count_prefix(log, "xcvopen USB1 2"), 1);
}

TEST_F(SpoolerTest, JobIsDespooledInChunksAsItsOwner) {
  HANDLE h = add_printer(u"Card", u"USB1");
  DWORD job = submit(h, 150000, u"card job");
  DWORD needed = 0;
  GetJobW(h, job, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(h, job, 1, buf.data(), needed, &needed));
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(std::u16string(info->pDocument), u"card job");
  // Copied into a string, to be compared later with the owner that the monitor logged.
  std::u16string owner = info->pUserName;
  EXPECT_FALSE(owner.empty());
  EXPECT_NE(info->pMachineName, nullptr);

  zrt::spooler::Despooler despooler({.chunk_size = 65536, .poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(10000));
  // Stopped before the log is read, so that no worker is still writing to it.
  despooler.stop();
  auto log = monitor_log();
  std::vector<std::string> writes;
  for (const auto& l : log)
    if (l.rfind("write USB1", 0) == 0) writes.push_back(l);
  // 150000 bytes in chunks of 65536 are two full ones, 131072 together, and a rest of 18928. The
  // order matters as well as the sizes.
  EXPECT_EQ(writes, (std::vector<std::string>{"write USB1 65536", "write USB1 65536", "write USB1 18928"}));
  EXPECT_EQ(count_prefix(log, "start USB1 " + std::to_string(job) + " " + zrt::to_utf8(owner) + " Card card job"), 1);
  EXPECT_EQ(count_prefix(log, "end USB1 " + std::to_string(job) + " 150000"), 1);
  // A printed job leaves the queue.
  EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &needed));
  ClosePrinter(h);
}

// The despooler's process keeps its statements and the printer's record: once a
// job went through, further jobs prepare nothing and read no record again while
// the registry stays as it is.
TEST_F(SpoolerTest, FurtherJobsPrepareNoStatementAndReadNoPrinterRecord) {
  HANDLE h = add_printer(u"Card", u"USB1");
  // Builds a new Despooler each time, so what is kept between two runs must belong to the process
  // and not to the object.
  auto despool = [] {
    zrt::spooler::Despooler despooler({.chunk_size = 65536, .poll_ms = 10});
    despooler.start();
    EXPECT_TRUE(despooler.wait_idle(10000));
    despooler.stop();
  };
  // The first job may prepare statements and read the record; the counters are taken only after
  // it.
  submit(h, 1000);
  despool();
  const auto prepared = zrt::sql::preparation_counts();
  const uint64_t reads = zrt::spooler::printer_record_reads();
  const auto changes = zrt::registry::change_count();
  for (int i = 0; i < 3; ++i) submit(h, 1000 + i);
  despool();
  EXPECT_EQ(zrt::sql::preparation_counts(), prepared);
  // Makes the next check meaningful: a change to the registry would be a legitimate reason to read
  // the record again.
  EXPECT_EQ(zrt::registry::change_count(), changes);
  EXPECT_EQ(zrt::spooler::printer_record_reads(), reads);
  // One job from the warm-up and three more, so none was skipped to keep the counters still.
  EXPECT_EQ(count_prefix(monitor_log(), "end USB1"), 4);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, MonitorSeesTheOwnerWhileImpersonatingAndItselfAfterReverting) {
  HANDLE h = add_printer(u"Card", u"USB1");
  // In force only while the job is submitted. It is lifted before the despooler starts, so the
  // name "alice" can reach the monitor only through the job's recorded owner.
  zrt::identity::set_thread_impersonation(u"alice");
  DWORD job = submit(h, 10);
  zrt::identity::set_thread_impersonation(std::nullopt);
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(10000));
  auto log = monitor_log();
  std::string self = zrt::to_utf8(zrt::identity::current_user_name());
  // If the tests ran under that name, the self and client lines could not be told apart.
  ASSERT_NE(self, "alice");
  EXPECT_EQ(count_prefix(log, "start USB1 " + std::to_string(job) + " alice"), 1);
  EXPECT_EQ(count_prefix(log, "self " + self), 1);
  EXPECT_EQ(count_prefix(log, "client alice"), 1);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, TwoPortsDespoolSideBySide) {
  HANDLE gated = add_printer(u"Gated", u"GATE1");
  HANDLE free_printer = add_printer(u"Free", u"USB1");
  submit(gated, 100);
  zrt::spooler::Despooler despooler({.chunk_size = 65536, .poll_ms = 10});
  despooler.start();
  // Gives the despooler time to take the gated job first, so that the second one arrives while a
  // port is already blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DWORD job = submit(free_printer, 100);
  // The free port prints while the gated one waits for its gate.
  bool printed = false;
  // Polls for up to 500 times 10 ms. wait_idle() is no use here, as the gated job is still
  // unfinished.
  for (int i = 0; i < 500 && !printed; ++i) {
    printed = count_prefix(monitor_log(), "end USB1 " + std::to_string(job)) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(printed);
  EXPECT_EQ(count_prefix(monitor_log(), "end GATE1"), 0);
  // Creating the file opens the gate and lets the blocked job finish.
  std::ofstream(root() / "gate") << "open";
  EXPECT_TRUE(despooler.wait_idle(10000));
  EXPECT_EQ(count_prefix(monitor_log(), "end GATE1"), 1);
  ClosePrinter(gated);
  ClosePrinter(free_printer);
}

TEST_F(SpoolerTest, DeletingARunningJobStopsIt) {
  HANDLE h = add_printer(u"Card", u"SLOW1");
  // 100 KiB in chunks of 1024 bytes would need 100 writes, the number that the check below has to
  // stay under.
  DWORD job = submit(h, 100 * 1024);
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  // Waits for three writes, so that the deletion hits a job in the middle of printing and not one
  // still in the queue.
  for (int i = 0; i < 500 && count_prefix(monitor_log(), "write SLOW1") < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_TRUE(despooler.wait_idle(10000));
  EXPECT_LT(count_prefix(monitor_log(), "write SLOW1"), 100);
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &needed));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, FailingMonitorKeepsTheJobQueuedWithItsStatus) {
  HANDLE h = add_printer(u"Card", u"FAIL1");
  DWORD job = submit(h, 100);
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  // A failed job does not keep the despooler busy: it must become idle although the job is still
  // queued.
  ASSERT_TRUE(despooler.wait_idle(10000));
  DWORD needed = 0;
  GetJobW(h, job, 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(h, job, 1, buf.data(), needed, &needed));
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_TRUE(info->Status & JOB_STATUS_ERROR);
  ASSERT_NE(info->pStatus, nullptr);
  EXPECT_NE(std::u16string(info->pStatus).find(u"21"), std::u16string::npos);  // ERROR_NOT_READY
  ClosePrinter(h);
}

TEST_F(SpoolerTest, JobControlsAreRecorded) {
  HANDLE h = add_printer(u"Card", u"USB1");
  // No despooler runs in this test, so the job stays queued and can be controlled.
  DWORD job = submit(h, 10);
  EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER));
  EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_PAUSE));
  // The history keeps commands in the order they were given, including those that the job's status
  // alone would not show.
  auto history = zrt::spooler::job_control_history(job);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].command, static_cast<DWORD>(JOB_CONTROL_SENT_TO_PRINTER));
  // The port's status is recorded by port name and needs neither a job nor a printer handle.
  PORT_INFO_3W status{PORT_STATUS_PAPER_OUT, nullptr, PORT_STATUS_TYPE_ERROR};
  EXPECT_TRUE(SetPortW(nullptr, name(u"USB1"), 3, reinterpret_cast<LPBYTE>(&status)));
  auto ports = zrt::spooler::port_status_history(u"USB1");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].status, static_cast<DWORD>(PORT_STATUS_PAPER_OUT));
  ClosePrinter(h);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it only groups the tests with dying processes under their own name.
class SpoolerRecoveryTest : public SpoolerTest {};

TEST_F(SpoolerRecoveryTest, HalfWrittenJobIsDiscardedNeverPrinted) {
  HANDLE h = add_printer(u"Card", u"USB1");
  pid_t child = fork();
  if (child == 0) {
    DOC_INFO_1W di{name(u"half"), nullptr, name(u"RAW")};
    HANDLE c = nullptr;
    // The child opens its own printer handle instead of using the one inherited from the parent.
    OpenPrinterW(name(u"Card"), &c, nullptr);
    StartDocPrinterW(c, 1, reinterpret_cast<LPBYTE>(&di));
    BYTE data[64] = {};
    DWORD written = 0;
    WritePrinter(c, data, sizeof data, &written);
    _exit(0);  // the application dies before EndDocPrinter
  }
  int status = 0;
  // The writer must be dead before the despooler starts, otherwise the job would merely be
  // unfinished and not abandoned.
  waitpid(child, &status, 0);
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(10000));
  // Not even a start line may appear: discarding happens before the monitor hears of the job.
  EXPECT_EQ(count_prefix(monitor_log(), "start"), 0);
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  EXPECT_EQ(count, 0u);
  ClosePrinter(h);
}

TEST_F(SpoolerRecoveryTest, JobSurvivesAKilledServiceAndPrintsOnceAfterItsRestart) {
  HANDLE h = add_printer(u"Card", u"GATE1");
  DWORD job = submit(h, 1000);
  auto spoolctl = (zrt::paths::module_dir() / "spoolctl").string();
  pid_t service = fork();
  if (service == 0) {
    // execl returns only if it fails, and the _exit after it then keeps the child from running on
    // as a second copy of the test.
    execl(spoolctl.c_str(), "spoolctl", "serve", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the service has started the job; the gate keeps it there.
  bool started = false;
  for (int i = 0; i < 1000 && !started; ++i) {
    started = count_prefix(monitor_log(), "start GATE1 " + std::to_string(job)) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  // SIGKILL cannot be caught, so the service has no chance to put its job back in order.
  kill(service, SIGKILL);
  // Waits until the process is really gone, so that two despoolers never work on the same queue.
  waitpid(service, nullptr, 0);
  // Opened only after the kill; earlier, the first service could have finished the job itself.
  std::ofstream(root() / "gate") << "open";
  // Plays the restarted service within the test's own process.
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(10000));
  // One end line with all 1000 bytes: the job was printed from its beginning, and neither lost nor
  // printed twice.
  EXPECT_EQ(count_prefix(monitor_log(), "end GATE1 " + std::to_string(job) + " 1000"), 1);
  ClosePrinter(h);
}

}  // namespace
