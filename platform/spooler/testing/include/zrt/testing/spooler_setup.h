// Test set-up through the spooler: drivers, the spooler's test port monitor,
// ports added through a monitor's Xcv and printers. Each step reports its
// failure with the last error, so a caller asserts it at its own line:
//   ASSERT_TRUE(zrt::testing::install_test_monitor());
//   HANDLE h = zrt::testing::add_printer(u"Card", u"USB1", u"Test Driver");
//   ASSERT_NE(h, nullptr) << GetLastError();
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "win/winspool.h"
#include "zrt/testing/temp_root.h"

namespace zrt::testing {

// The name install_test_monitor gives spool_test_monitor.dll.
inline constexpr std::u16string_view kTestMonitor = u"Test Port";
// The driver add_test_printer installs (spool_test_ui.dll for every file).
inline constexpr std::u16string_view kTestDriver = u"Test Driver";

// Texts that live as long as the holder, for the LPWSTR fields of the W records.
class WideTexts {
 public:
  LPWSTR operator()(std::u16string_view text) { return texts_.emplace_back(text).data(); }

 private:
  std::deque<std::u16string> texts_;  // adding a text never moves the others
};

// AddPrinterDriverW level 3 (with a help file when one is named).
::testing::AssertionResult install_driver(std::u16string_view name, std::u16string_view driver_path,
                                          std::u16string_view config_file, std::u16string_view data_file,
                                          std::u16string_view help_file = {});

// AddMonitorW level 2: spool_test_monitor.dll as kTestMonitor.
::testing::AssertionResult install_test_monitor();

// The monitor's Xcv "AddPort" with the port's name; fails unless the monitor
// answers ERROR_SUCCESS.
::testing::AssertionResult add_port(std::u16string_view monitor, std::u16string_view port);

// AddPrinterW level 2 with the print processor "winprint" and, when given,
// the printer's default DEVMODE. Null on failure, with the last error set.
HANDLE add_printer(std::u16string_view printer, std::u16string_view port, std::u16string_view driver,
                   const DEVMODEW* devmode = nullptr);

// All of the above for one printer: the test driver and monitor, the port and
// the printer, whose handle (full access) goes to *out.
::testing::AssertionResult add_test_printer(std::u16string_view printer, std::u16string_view port, HANDLE* out);

// Hands the printer's UI module a configuration-update notification (the
// bidi XML text), as the spooler passes on one from the printer.
::testing::AssertionResult send_configuration_update(std::u16string_view printer, std::u16string_view notification);

// A fresh root with the printer "Card" on the port "USB1" of the test monitor,
// with the test driver; printer_ is its handle (full access).
class TestPrinterRoot : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the build's spoolctl in a process of its own (expecting it to succeed); what it printed.
  std::string spoolctl(const std::vector<std::string>& args);
  // Spools a file of `bytes` bytes as a job from a process of its own; the job's id.
  DWORD submit_elsewhere(const std::string& document, size_t bytes = 10);

  HANDLE printer_ = nullptr;
};

}  // namespace zrt::testing
