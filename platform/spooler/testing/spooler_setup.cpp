/*
 * Builds the chain a test printer needs by calling the spooler's own API: a driver, the test
 * monitor, a port added through that monitor, and a printer that names the driver and the port.
 * add_test_printer runs these steps in that order and stops at the first failure, and
 * TestPrinterRoot does so for each test and closes the handle afterwards. Failures become
 * assertion results that carry the Win32 error, which has to be read before another call can
 * replace it. Two fixture helpers run spoolctl as a child process, so that a job can come from
 * outside the test.
 */
#include "zrt/testing/spooler_setup.h"

#include <fstream>

#include "../../registry/tests/child_process.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winddiui.h"
#include "zrt/spooler.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace zrt::testing {

namespace {

::testing::AssertionResult failed(std::string_view call, std::u16string_view what, DWORD error) {
  return ::testing::AssertionFailure() << call << "(" << zrt::to_utf8(what) << ") failed, error " << error;
}

}  // namespace

::testing::AssertionResult install_driver(std::u16string_view name, std::u16string_view driver_path,
                                          std::u16string_view config_file, std::u16string_view data_file,
                                          std::u16string_view help_file) {
  // Owns the strings that d points into, so it has to outlive the AddPrinterDriverW call.
  WideTexts text;
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = text(name);
  d.pDriverPath = text(driver_path);
  d.pConfigFile = text(config_file);
  d.pDataFile = text(data_file);
  // Without a help file the field stays null from the zero initialisation instead of pointing to
  // an empty string.
  if (!help_file.empty()) d.pHelpFile = text(help_file);
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)))
    return failed("AddPrinterDriverW", name, GetLastError());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult install_test_monitor() {
  WideTexts text;
  MONITOR_INFO_2W m{text(kTestMonitor), nullptr, text(u"spool_test_monitor.dll")};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m)))
    return failed("AddMonitorW", kTestMonitor, GetLastError());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult add_port(std::u16string_view monitor, std::u16string_view port) {
  // The Xcv object name, for example ",XcvMonitor Test Port". It is a named string because
  // OpenPrinterW takes a writable pointer.
  std::u16string object = u",XcvMonitor " + std::u16string(monitor);
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(object.data(), &xcv, &admin)) return failed("OpenPrinterW", object, GetLastError());
  std::u16string name(port);
  // status starts as a failure, so a monitor that never writes it does not count as having
  // succeeded.
  DWORD needed = 0, status = 1;
  // There are two results to check: sent says whether the call got through, status is the
  // monitor's own answer. The size counts the terminator, so "USB1" goes as 10 bytes.
  const BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(name.data()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)), nullptr, 0, &needed, &status);
  // Saved before ClosePrinter, which may change the last error.
  const DWORD error = GetLastError();
  ClosePrinter(xcv);
  if (!sent) return failed("XcvDataW AddPort", port, error);
  if (status != ERROR_SUCCESS) return failed("Xcv AddPort", port, status);
  return ::testing::AssertionSuccess();
}

HANDLE add_printer(std::u16string_view printer, std::u16string_view port, std::u16string_view driver,
                   const DEVMODEW* devmode) {
  WideTexts text;
  PRINTER_INFO_2W info{};
  info.pPrinterName = text(printer);
  info.pPortName = text(port);
  info.pDriverName = text(driver);
  info.pPrintProcessor = text(u"winprint");
  info.pDevMode = const_cast<DEVMODEW*>(devmode);  // AddPrinterW only reads it
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
}

::testing::AssertionResult add_test_printer(std::u16string_view printer, std::u16string_view port, HANDLE* out) {
  *out = nullptr;
  // The order matters: the port is added through the monitor, and the printer record names both
  // the driver and the port. *out is still null if one of these steps fails.
  if (auto r = install_driver(kTestDriver, u"spool_test_ui.dll", u"spool_test_ui.dll", u"spool_test_ui.dll"); !r) return r;
  if (auto r = install_test_monitor(); !r) return r;
  if (auto r = add_port(kTestMonitor, port); !r) return r;
  *out = add_printer(printer, port, kTestDriver);
  if (!*out) return failed("AddPrinterW", printer, GetLastError());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult send_configuration_update(std::u16string_view printer, std::u16string_view notification) {
  // The event carries the text as a bare pointer, so it needs a null-terminated copy that lives
  // until the call returns.
  const std::u16string text(notification);
  if (!zrt::spooler::send_printer_event(printer, PRINTER_EVENT_CONFIGURATION_UPDATE, reinterpret_cast<LPARAM>(text.c_str())))
    return failed("DrvPrinterEvent CONFIGURATION_UPDATE", printer, GetLastError());
  return ::testing::AssertionSuccess();
}

void TestPrinterRoot::SetUp() {
  TempRootTest::SetUp();
  // If this fails, the test body is skipped but TearDown still runs.
  ASSERT_TRUE(add_test_printer(u"Card", u"USB1", &printer_));
}

void TestPrinterRoot::TearDown() {
  // printer_ is null when set-up stopped early. The handle is closed before the base class ends
  // the root.
  if (printer_) ClosePrinter(printer_);
  TempRootTest::TearDown();
}

std::string TestPrinterRoot::spoolctl(const std::vector<std::string>& args) {
  // Starts at a value other than 0, so a run that sets no exit code fails the check below. That
  // check is not fatal, and the output is returned either way.
  int code = -1;
  std::string out = zrt_test::run_capture(zrt::paths::module_dir() / "spoolctl", args, &code);
  EXPECT_EQ(code, 0) << "spoolctl " << (args.empty() ? "" : args[0]);
  return out;
}

DWORD TestPrinterRoot::submit_elsewhere(const std::string& document, size_t bytes) {
  auto file = root() / "job.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child process reads it. Each call overwrites the same job.bin.
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
  // Parses the number at the start of the output. Output that does not start with one gives 0.
  return static_cast<DWORD>(std::strtoul(spoolctl({"submit", "Card", file.string(), "--document", document}).c_str(), nullptr, 10));
}

}  // namespace zrt::testing
