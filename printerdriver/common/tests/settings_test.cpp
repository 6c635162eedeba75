/*
 * Tests how a printer's settings are gathered and kept: Windows version classes, name reduction,
 * installed units read through the printer's port, print processor caps, and loading and saving
 * the private settings. A fake printer stands in for spooler and registry, and each test prepares
 * its data before the call. Stored settings have two parts, a DEVMODE and a separate binary value
 * with the tail, and loading needs both to be acceptable or starts again from the defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpd/printer_access.h"
#include "cpd_testing/bytes.h"
#include "cpd_testing/fake_printer.h"
#include "port_registry_names.h"
#include "zrt/testing/temp_root.h"

namespace {

using namespace cpd;
using cpd::testing::BytesOfRecord;
using cpd::testing::FakePrinter;

constexpr const WCHAR* kPrinter = u"ZRT6200 Card Printer";
constexpr const char16_t* kUsb = port_registry::kUsbMonitorName;
constexpr const char16_t* kNet = port_registry::kTcpIpMonitorName;

class Settings : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    record_ = std::make_unique<DevmodeWorkingRecord>();
  }
  // Stores a default DEVMODE for `name` and a tail of `tailSize` bytes.
  void StoreSettings(const WCHAR* name, size_t tailSize, DWORD copies = 5) {
    // The defaults are built on an empty printer, so ports or units already set on printer_ do not
    // get into the stored DEVMODE.
    FakePrinter blank;
    InitDefaultDevmode(*record_, blank, name);
    record_->Devmode.Signature = kDevmodeSignature;
    // Copies 5 and n-up index 0 both differ from the default of 1, which lets a test tell loaded
    // settings from defaults.
    record_->Devmode.Copies = copies;
    record_->Tail.NupOptionIndex = 0;
    printer_.defaultDevmode = BytesOfRecord(record_->Devmode);
    std::vector<BYTE> tail(tailSize);
    // Copies no more than the smaller of the two sizes: a tail of 159 bytes loses its last byte,
    // one of 161 gets a zero byte at the end.
    std::memcpy(tail.data(), &record_->Tail, std::min(tailSize, sizeof record_->Tail));
    printer_.printerData[kPrivateDevmodeValue] = {kRegBinary, tail};
  }

  FakePrinter printer_;
  std::unique_ptr<DevmodeWorkingRecord> record_;
};

// Before version 5 the product type does not matter; from 5.2 to 6.2 it separates workstation from
// server, and an unknown type gives -1. From Vista on, workstations have the odd numbers and
// servers the even ones, as 203 and 204 for 6.0. Versions above 6.2 all give 207, even on a
// server. The merge and load tests rely on 203 as the first class that ignores the device name.
TEST_F(Settings, OsVersionClasses) {
  struct Case {
    DWORD major, minor, platform;
    BYTE product;
    int osClass;
  } cases[] = {
      {3, 51, kPlatformNt, 0, 101},
      {4, 0, kPlatformNt, 0, 102},
      {4, 10, kPlatformWin9x, 0, 2},
      {4, 0, 0, 0, -1},
      {5, 0, kPlatformNt, kProductWorkstation, 103},
      {5, 1, kPlatformNt, kProductWorkstation, 104},
      {5, 2, kPlatformNt, kProductWorkstation, 201},
      {5, 2, kPlatformNt, kProductServer, 202},
      {5, 2, kPlatformNt, 7, -1},
      {6, 0, kPlatformNt, kProductWorkstation, 203},
      {6, 0, kPlatformNt, kProductDomainController, 204},
      {6, 1, kPlatformNt, kProductWorkstation, 205},
      {6, 1, kPlatformNt, kProductServer, 206},
      {6, 2, kPlatformNt, kProductWorkstation, 207},  // Windows 10 reported as 6.2
      {6, 2, kPlatformNt, kProductServer, 208},
      {6, 1, kPlatformNt, 0, -1},
      {6, 3, kPlatformNt, kProductServer, 207},
      {10, 0, kPlatformNt, kProductWorkstation, 207},
      {10, 0, kPlatformNt, kProductServer, 207},
  };
  // The product is a BYTE, which a stream would print as a character, hence the conversion to int.
  for (const Case& c : cases)
    EXPECT_EQ(ComputeOsVersionClass({c.major, c.minor, c.platform, c.product}), c.osClass)
        << c.major << "." << c.minor << " product " << int(c.product);
}

TEST_F(Settings, CopyPrinterNameZeroFillsAndCuts) {
  WCHAR buffer[260];
  // Filled with a visible character, so the checks of the first and last element show that the
  // whole buffer is cleared, even when the name is null.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_EQ(CopyPrinterName(buffer, nullptr, 2), nullptr);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[259], 0);
  // Mode 2 drops server and port, mode 1 just the port.
  EXPECT_EQ(std::u16string(CopyPrinterName(buffer, u"\\\\srv\\Card,USB001", 2)), u"Card");
  EXPECT_EQ(std::u16string(CopyPrinterName(buffer, u"\\\\srv\\Card,USB001", 1)), u"\\\\srv\\Card");
  const std::u16string longName(300, u'n');
  // One element is kept for the terminator: 260 leave room for 259 characters, and the 4 below for
  // 3.
  EXPECT_EQ(std::u16string(CopyPrinterName(buffer, longName.c_str(), 1)).size(), 259u);
  WCHAR small[4];
  EXPECT_EQ(std::u16string(CopyPrinterName(small, u"Printer", 1)), u"Pri");
}

// A unit is looked up by way of the port: printer name to port name, then that port's values under
// the USB monitor and, where there is none, under the TCP/IP monitor. Turnover is stored as 1 and
// 0 to show which comes first.
TEST_F(Settings, InstalledUnitsComeFromThePrintersPort) {
  printer_.SetPrinterPort(kPrinter, u"USB001");
  printer_.SetPortValue(kUsb, u"USB001", port_registry::kUnitIcContactValue, 2);
  printer_.SetPortValue(kUsb, u"USB001", port_registry::kUnitTurnoverValue, 1);
  printer_.SetPortValue(kUsb, u"USB001", port_registry::kUnitLockValue, 1);
  printer_.SetPortValue(kNet, u"USB001", port_registry::kUnitLaminateValue, 1);
  printer_.SetPortValue(kNet, u"USB001", port_registry::kUnitTurnoverValue, 0);

  // The port was registered under the plain name, so the lookup works only if server and port
  // suffix are removed first.
  InitDefaultDevmode(*record_, printer_, u"\\\\srv\\ZRT6200 Card Printer,USB001");
  const DriverDevmode& dm = record_->Devmode;
  EXPECT_EQ(dm.Unit_ic_contact, 2u);  // JIS
  EXPECT_EQ(dm.Unit_turnover, 1u);    // the USB monitor's value wins
  EXPECT_EQ(dm.Unit_laminate, 1u);    // found under the TCP/IP monitor
  EXPECT_EQ(dm.UnitLock, 0u);         // never read
  EXPECT_EQ(dm.Unit_remedy, 0u);
  EXPECT_EQ(GetInstalledUnit(printer_, kPrinter, 7), 1u);
  // Unit numbers 0 and 9 and an empty printer name give 0, the same answer as a unit that is not
  // installed.
  EXPECT_EQ(GetInstalledUnit(printer_, kPrinter, 0), 0u);
  EXPECT_EQ(GetInstalledUnit(printer_, kPrinter, 9), 0u);
  EXPECT_EQ(GetInstalledUnit(printer_, u"", 4), 0u);
  // A printer on a port of neither monitor.
  printer_.SetPrinterPort(u"Other", u"LPT1:");
  EXPECT_EQ(GetInstalledUnit(printer_, u"Other", 4), 0u);
}

TEST_F(Settings, PrintProcessorCaps) {
  // The arguments are level, n-up mask, page order flags and most copies. Bits 0, 1 and 3 of
  // 0b1011 stand for 1, 2 and 4 pages per sheet, so three values are listed without a gap for the
  // missing 3.
  printer_.SetProcCaps(1, 0b1011, 3, 999);
  PrintProcCapsInfo caps;
  ASSERT_TRUE(GetPrintProcCaps(printer_, kEmfPrintProcCapsValue, caps));
  ASSERT_EQ(caps.NupCount, 3u);
  EXPECT_EQ(caps.NupValues[0], 1);
  EXPECT_EQ(caps.NupValues[1], 2);
  EXPECT_EQ(caps.NupValues[2], 4);
  EXPECT_EQ(caps.PageOrderFlags, 3u);
  EXPECT_EQ(caps.Booklet, 1u);
  EXPECT_EQ(caps.MaxCopies, 999u);

  printer_.attributes = kPrinterAttributeRawOnly;
  EXPECT_FALSE(GetPrintProcCaps(printer_, kEmfPrintProcCapsValue, caps));
  // A failed call also clears the result, so the three n-up values from the call before are not
  // left for the caller to use.
  EXPECT_EQ(caps.NupCount, 0u);
  printer_.attributes.reset();
  EXPECT_FALSE(GetPrintProcCaps(printer_, kEmfPrintProcCapsValue, caps));
  // Each obstacle is taken away before the next is set up, so every refusal has a single cause.
  printer_.attributes = 0;
  printer_.printProcessor.clear();
  EXPECT_FALSE(GetPrintProcCaps(printer_, kEmfPrintProcCapsValue, caps));
  printer_.printProcessor = u"winprint";
  printer_.SetProcCaps(2, 1, 0, 1);
  EXPECT_FALSE(GetPrintProcCaps(printer_, kEmfPrintProcCapsValue, caps));
}

TEST_F(Settings, LoadTakesTheStoredDevmodeAndTail) {
  StoreSettings(kPrinter, 160);
  ASSERT_TRUE(LoadPrinterSettings(*record_, printer_, kPrinter));
  EXPECT_EQ(record_->Devmode.Copies, 5u);
  EXPECT_EQ(record_->Tail.NupOptionIndex, 0u);
  EXPECT_EQ(record_->Devmode.Signature, kDevmodeSignature);
}

// One unusable part discards both: with a tail one byte too short or too long, the copies from the
// intact DEVMODE go back to 1 as well. Class 104 is Windows XP, where the stored device name still
// has to match.
TEST_F(Settings, LoadFallsBackToTheDefaults) {
  struct Case {
    const char* what;
    size_t tailSize;
    const WCHAR* storedFor;
    int osClass;
  } cases[] = {
      {"tail of 159 bytes", 159, kPrinter, 207},
      {"tail of 161 bytes", 161, kPrinter, 207},
      {"another printer's DEVMODE before Vista", 160, u"Other", 104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printer_ = FakePrinter();
    printer_.osClass = c.osClass;
    StoreSettings(c.storedFor, c.tailSize);
    ASSERT_TRUE(LoadPrinterSettings(*record_, printer_, kPrinter));
    // StoreSettings left 5 in this same record, so the 1 shows that loading replaced it.
    EXPECT_EQ(record_->Devmode.Copies, 1u);
    EXPECT_EQ(record_->Tail.NupOptionIndex, 1u);
    EXPECT_EQ(record_->Devmode.Signature, kDevmodeSignature);
  }
  // From Vista on the device name is not checked.
  printer_ = FakePrinter();
  StoreSettings(u"Other", 160);
  LoadPrinterSettings(*record_, printer_, kPrinter);
  EXPECT_EQ(record_->Devmode.Copies, 5u);
  // No stored DEVMODE at all.
  printer_ = FakePrinter();
  LoadPrinterSettings(*record_, printer_, kPrinter);
  EXPECT_EQ(record_->Devmode.Copies, 1u);
  // Loading sets the signature even when it starts from the defaults, unlike InitDefaultDevmode,
  // which leaves it at 0.
  EXPECT_EQ(record_->Devmode.Signature, kDevmodeSignature);
}

TEST_F(Settings, SaveStoresTheTailAsOneBinaryValue) {
  InitDefaultDevmode(*record_, printer_, kPrinter);
  // Moves two indexes to chosen values before saving, so the comparison covers a tail edited after
  // the defaults were made.
  record_->Tail.Tray1PaperIndex = 0;
  record_->Tail.CopiesOptionIndex = 0;
  ASSERT_TRUE(SavePrivateSettings(*record_, printer_));
  const auto& stored = printer_.printerData.at(kPrivateDevmodeValue);
  EXPECT_EQ(stored.first, kRegBinary);
  // 160 bytes is the one size that loading accepts, so a change in the tail's size would make
  // values already stored fall back to the defaults.
  ASSERT_EQ(stored.second.size(), 160u);
  EXPECT_EQ(std::memcmp(stored.second.data(), &record_->Tail, 160), 0);
}

}  // namespace
