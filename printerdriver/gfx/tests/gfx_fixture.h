// A device record over an in-memory printer, and a reader of spool streams.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>
#include <memory>

#include "cpd/devmode.h"
#include "cpd_testing/fake_printer.h"
#include "gfx_hooks.h"
#include "gfx_pdev.h"
#include "spool_stream.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/root.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace gfx_test {

inline constexpr const WCHAR* kPrinterName = u"ZRT6200 Card Printer";

// One record of a stream, its header checked.
struct Record {
  uint32_t code = 0;
  uint32_t value = 0;
  std::vector<BYTE> payload;
};

// Splits a stream into its records; a header whose reserved words are not 0
// or whose length runs past the end fails the test.
inline std::vector<Record> Decode(const std::vector<BYTE>& stream) {
  std::vector<Record> out;
  size_t at = 0;
  while (at < stream.size()) {
    spool_stream::SpoolCommandRecord h{};
    if (stream.size() - at < sizeof h) {
      ADD_FAILURE() << "truncated header at " << at;
      break;
    }
    std::memcpy(&h, stream.data() + at, sizeof h);
    at += sizeof h;
    EXPECT_EQ(h.reserved1, 0u);
    EXPECT_EQ(h.reserved2, 0u);
    if (stream.size() - at < h.length) {
      ADD_FAILURE() << "record " << h.code << " runs past the end";
      break;
    }
    out.push_back({h.code, h.value, std::vector<BYTE>(stream.begin() + at, stream.begin() + at + h.length)});
    at += h.length;
  }
  return out;
}

inline std::vector<uint32_t> Codes(const std::vector<Record>& records) {
  std::vector<uint32_t> codes;
  for (const Record& r : records) codes.push_back(r.code);
  return codes;
}

// The codes without the planes and printer settings that a drawn page carries.
inline std::vector<uint32_t> CodesWithoutPage(const std::vector<Record>& records) {
  std::vector<uint32_t> codes;
  for (const Record& r : records)
    if (r.code != spool_stream::kPrinterSettings && (r.code < spool_stream::kPlaneYellow || r.code > spool_stream::kPlaneDerived))
      codes.push_back(r.code);
  return codes;
}

inline spool_stream::JobHeaderRecord JobHeaderOf(const Record& r) {
  spool_stream::JobHeaderRecord h{};
  EXPECT_EQ(r.payload.size(), sizeof h);
  if (r.payload.size() == sizeof h) std::memcpy(&h, r.payload.data(), sizeof h);
  return h;
}

// A record built from the printer's defaults; tests change its DEVMODE and
// rebuild the description.
class PdevTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    pdev_ = cpdgfx::CreatePdev(nullptr, printer_, kPrinterName, nullptr);
    ASSERT_NE(pdev_, nullptr);
  }
  void TearDown() override {
    cpdgfx::FreePdev(pdev_);
    TempRootTest::TearDown();
  }

 public:  // table cases edit the record through the fixture
  cpd::DriverDevmode& dm() { return cpdgfx::Dm(*pdev_); }
  // Rebuilds what the record derives from its DEVMODE.
  void Rebuild() {
    cpdgfx::BuildDeviceDescription(*pdev_);
    cpdgfx::ComputePageGeometry(*pdev_);
    cpdgfx::InitBandParameters(*pdev_);
  }
  SURFOBJ* so() {
    so_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    return &so_;
  }

  cpd::testing::FakePrinter printer_;
  cpdgfx::GfxPdev* pdev_ = nullptr;
  SURFOBJ so_{};
};

// A spooler printer "Card" on port USB1 of the test monitor, with the driver
// module `driverFile` (the UI module is the spooler's test one), and a job
// DEVMODE of this driver made from the defaults.
class SpooledPrinterTest : public zrt::testing::TempRootTest {
 protected:
  static constexpr const WCHAR* kPrinter = u"Card";

  void InstallPrinter(std::u16string driverFile) {
    ASSERT_TRUE(zrt::testing::install_driver(u"Test Driver", driverFile, u"spool_test_ui.dll", u"spool_test_ui.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
    ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"USB1"));
    printer_ = zrt::testing::add_printer(kPrinter, u"USB1", u"Test Driver");
    ASSERT_NE(printer_, nullptr) << GetLastError();

    cpd::testing::FakePrinter blank;
    job_ = std::make_unique<cpd::DevmodeWorkingRecord>();
    cpd::InitDefaultDevmode(*job_, blank, kPrinter);
    job_->Devmode.Signature = cpd::kDevmodeSignature;
    cpd::SetPublicDevmodeFields(*job_, kPrinter);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    TempRootTest::TearDown();
  }

  zrt::testing::WideTexts Name;

  // The records of a job's spool file (none when the spooler dropped it).
  static std::vector<Record> SpooledRecords(DWORD job) {
    std::ifstream in(zrt::root::subdir("spool") / (std::to_string(job) + ".spl"), std::ios::binary);
    const std::vector<BYTE> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Decode(stream);
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<cpd::DevmodeWorkingRecord> job_;
};

}  // namespace gfx_test
