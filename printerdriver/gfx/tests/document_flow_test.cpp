// Documents printed through the driver's table, as the engine calls it, into
// jobs of the spooler; the spool files are read back record by record.
#include <gtest/gtest.h>

#include <memory>

#include "gfx_fixture.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "port_registry_names.h"
#include "win/registry.h"
#include "win/winspool.h"
#include "zrt/gdi/device.h"
#include "zrt/spooler.h"

ZRT_API BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

namespace {

using gfx_test::Codes;
using gfx_test::Decode;
using gfx_test::JobHeaderOf;
using gfx_test::Record;

// Plays the part of the graphics engine: it gets the driver's function table, calls the entries in
// the engine's order and writes into a spooler job, with no application or GDI device context
// involved.
class DocumentFlow : public gfx_test::SpooledPrinterTest {
 protected:
  void SetUp() override {
    SpooledPrinterTest::SetUp();
    // The printer is installed with another module's name, as these tests do not load the driver
    // by way of the printer but through DrvEnableDriver.
    InstallPrinter(u"spool_test_ui.dll");
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01_SP1, sizeof ded, &ded));
    device_ = std::make_shared<zrt::gdi::Device>(ded);
    hdev_ = zrt::gdi::register_device(device_);
  }
  void TearDown() override {
    // The device goes before the base fixture's printer and spooler, in the reverse order of
    // SetUp().
    zrt::gdi::unregister_device(hdev_);
    SpooledPrinterTest::TearDown();
  }

  // Casts the table entry to the type named by the caller; nothing checks that type against the
  // index, so the two must be given as a matching pair.
  template <class F>
  F Hook(ULONG index) {
    return device_->function_as<F>(index);
  }

  // The spooled records with what DrvEndDoc returned and the error it left; endDoc stays FALSE
  // when no PDEV could be made.
  struct Result {
    std::vector<Record> records;
    BOOL endDoc = FALSE;
    DWORD endDocError = 0;
  };

  // What an application's CreateDC, StartDoc, pages and EndDoc do through the
  // engine, with `pages` pages that each get a filled rectangle.
  Result Print(int pages) {
    Result result;
    // The driver is given a copy, so the test's own settings stay as they are for a later job.
    cpd::DriverDevmode devmode = job_->Devmode;
    DOC_INFO_1W doc{Name(u"card"), nullptr, Name(u"RAW")};
    // The spooler job comes first because its number is handed to DrvStartDoc and later used to
    // find the records.
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);

    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    DHPDEV dhpdev = Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        &devmode.dmPublic, nullptr, 0, nullptr, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo,
        &devInfo, hdev_, Name(kPrinter), printer_);
    EXPECT_NE(dhpdev, nullptr);
    if (!dhpdev) return result;
    device_->set_dhpdev(dhpdev);
    Hook<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(dhpdev, hdev_);
    HSURF surface = Hook<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(dhpdev);
    EXPECT_NE(surface, nullptr);
    SURFOBJ* pso = EngLockSurface(surface);
    EXPECT_EQ(pso->dhpdev, dhpdev);
    // The surface holds five page-sized layers one below the other, so layer n starts at row n *
    // cy / 5.
    EXPECT_EQ(pso->sizlBitmap.cy, 5 * static_cast<LONG>(gdiInfo.ulVertRes));

    EXPECT_TRUE(Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(pso, Name(u"card"), job));
    for (int i = 0; i < pages; ++i) {
      EXPECT_TRUE(Hook<PFN_DrvStartPage>(INDEX_DrvStartPage)(pso));
      // The product is worked out from the left: 4 * cy / 5 is the first row of the last layer,
      // and lDelta turns it into a byte offset. From the second page on, this also proves that the
      // zero written there further down has been erased.
      EXPECT_EQ(static_cast<BYTE*>(pso->pvScan0)[4 * pso->sizlBitmap.cy / 5 * pso->lDelta], 0xFF)
          << "every layer white at the page start";
      BRUSHOBJ red{0x0000FF, nullptr, 0};
      RECTL box{10, 10, 200, 100};
      zrt::gdi::Clip clip(box);
      // The mix holds two raster operations, foreground in the low byte and background in the
      // next; both simply copy the brush.
      EXPECT_TRUE(zrt::gdi::dispatch::paint(pso, clip.get(), &red, nullptr, R2_COPYPEN | R2_COPYPEN << 8));
      // Byte 31 is the middle one of pixel 10, at three bytes a pixel (30 to 32). The middle byte
      // is green in either byte order, and red has none, so it drops from 0xFF to 0.
      EXPECT_EQ(static_cast<BYTE*>(pso->pvScan0)[10 * pso->lDelta + 31], 0x00) << "drawn into layer 0";
      static_cast<BYTE*>(pso->pvScan0)[4 * pso->sizlBitmap.cy / 5 * pso->lDelta] = 0;  // into layer 4
      EXPECT_TRUE(Hook<PFN_DrvSendPage>(INDEX_DrvSendPage)(pso));
      EXPECT_EQ(static_cast<BYTE*>(pso->pvScan0)[10 * pso->lDelta + 31], 0xFF) << "layer 0 erased after the page";
    }
    // Cleared first, so that a code found after DrvEndDoc was set during that call.
    SetLastError(0);
    result.endDoc = Hook<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(pso, 0);
    result.endDocError = GetLastError();
    // Taken down in the reverse order of creation: lock, surface, then PDEV. The records are read
    // only after EndDocPrinter has closed the job.
    EngUnlockSurface(pso);
    Hook<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dhpdev);
    Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);
    EXPECT_TRUE(EndDocPrinter(printer_));
    result.records = SpooledRecords(job);
    return result;
  }

  std::shared_ptr<zrt::gdi::Device> device_;
  HDEV hdev_ = nullptr;
};

TEST_F(DocumentFlow, EnablePdevFillsTheCallersBuffersAndNothingBeyond) {
  // Sixteen spare bytes filled with 0xCC follow each record, so that a zero at the very end can
  // only have been written by the driver.
  std::vector<BYTE> caps(sizeof(GDIINFO) + 16, 0xCC), info(sizeof(DEVINFO) + 16, 0xCC);
  HSURF patterns[3] = {reinterpret_cast<HSURF>(1), reinterpret_cast<HSURF>(2), reinterpret_cast<HSURF>(3)};
  cpd::DriverDevmode devmode = job_->Devmode;
  // The caller's buffers are larger than the records: the rest is zeroed.
  DHPDEV dhpdev = Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      &devmode.dmPublic, nullptr, 3, patterns, static_cast<ULONG>(caps.size()),
      reinterpret_cast<ULONG*>(caps.data()), static_cast<ULONG>(info.size()),
      reinterpret_cast<DEVINFO*>(info.data()), hdev_, Name(kPrinter), printer_);
  ASSERT_NE(dhpdev, nullptr);
  EXPECT_EQ(reinterpret_cast<GDIINFO*>(caps.data())->ulHorzRes, 1036u);
  EXPECT_EQ(caps.back(), 0);
  EXPECT_EQ(info.back(), 0);
  // The pattern handles start as made-up non-null values; the driver has to clear the entries it
  // offers no surface for.
  EXPECT_EQ(patterns[2], nullptr);
  Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);

  // Smaller ones get only what fits.
  std::vector<BYTE> small(8, 0xCC);
  // Only four bytes are offered, which is just the version: 0x400 is stored low byte first as 00
  // 04, and byte 4 must keep its 0xCC. The DEVINFO buffer has no size at all, and the call still
  // succeeds.
  dhpdev = Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(&devmode.dmPublic, nullptr, 0, nullptr, 4,
                                                         reinterpret_cast<ULONG*>(small.data()), 0, nullptr, hdev_,
                                                         Name(kPrinter), printer_);
  ASSERT_NE(dhpdev, nullptr);
  EXPECT_EQ(small[0], 0x00);  // ulVersion 0x400
  EXPECT_EQ(small[1], 0x04);
  EXPECT_EQ(small[4], 0xCC);
  Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);

  // A handle that names no printer gives no record.
  EXPECT_EQ(Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(&devmode.dmPublic, nullptr, 0, nullptr, 0, nullptr, 0,
                                                         nullptr, hdev_, Name(kPrinter), nullptr),
            nullptr);
}

// Follows the one-sided card through the driver's table instead of the GDI, and also checks that
// the header's reserved members are zero.
TEST_F(DocumentFlow, OneSidedJob) {
  auto& dm = job_->Devmode;
  dm.Print_side = 16;
  dm.Side[0].Print_mode = 1;
  dm.CardFlags = 0x01 | 0x02;
  dm.Encode_magnetic = 17;
  dm.Encode_IC = 48;
  dm.dmPublic.dmFields &= ~DM_COPIES;
  dm.dmPublic.dmCopies = 3;  // taken without its field
  const Result r = Print(1);
  ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
  EXPECT_TRUE(r.endDoc);
  for (const Record& rec : r.records) EXPECT_EQ(rec.value, 0u);
  EXPECT_TRUE(r.records[4].payload.empty());
  const auto header = JobHeaderOf(r.records[0]);
  EXPECT_EQ(header.copies, 3u);
  EXPECT_EQ(header.side_mode, 17);
  EXPECT_EQ(header.reserved, 0);
  EXPECT_EQ(header.magnetic_option, 17);
  EXPECT_EQ(header.ic_option, 48);
  EXPECT_EQ(header.flags, spool_stream::kJobFlagTurnAfterLoad);
  EXPECT_EQ(header.reserved2, 0u);
  EXPECT_EQ(header.reserved3, 0u);
}

TEST_F(DocumentFlow, TwoSidedJobEndsItsSidesAndAShortCard) {
  auto& dm = job_->Devmode;
  dm.Print_side = 32;
  dm.CardFlags = 0x10;
  dm.Side[0].Print_mode = 3;
  dm.Side[0].Print_k_mode = 64;  // a separate K page: the front takes two pages
  dm.Side[1].Print_mode = 1;
  // One card (three pages) and the first page of the next.
  const Result r = Print(4);
  // The fourth page opens a second card that is never finished. DrvEndDoc still closes its side
  // before the job ends, so the stream holds three side ends (243) for two cards.
  EXPECT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 129, 130, 131, 132, 243, 129, 130, 131, 243, 129, 130, 131, 243, 245}));
  ASSERT_FALSE(r.records.empty());
  const auto header = JobHeaderOf(r.records[0]);
  EXPECT_EQ(header.side_mode, 32);
  EXPECT_EQ(header.flags, spool_stream::kJobFlagBackFirst);
  // This test sets no number of copies, so the header carries the default of one.
  EXPECT_EQ(header.copies, 1u);
  EXPECT_TRUE(r.endDoc);
}

TEST_F(DocumentFlow, SuppressedJobWritesNothingAndEndDocFails) {
  job_->Devmode.dmPublic.dmCopies = 5;
  // The processor can make one copy and the job wants five. Print() expects DrvStartDoc and the
  // page calls to succeed even so; only DrvEndDoc reports the failure, and nothing at all reaches
  // the spool file.
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 1}));
  const Result r = Print(2);
  EXPECT_TRUE(r.records.empty());
  EXPECT_FALSE(r.endDoc);
  EXPECT_EQ(r.endDocError, static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  // A processor that can make the copies, and one whose capabilities cannot be
  // read (the check is skipped): the job prints.
  for (std::optional<PRINTPROCESSOR_CAPS_1> caps :
       {std::optional(PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 999}), std::optional<PRINTPROCESSOR_CAPS_1>()}) {
    ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, caps));
    const Result ok = Print(2);
    EXPECT_EQ(Codes(ok.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 129, 130, 131, 243, 245}));
    ASSERT_FALSE(ok.records.empty());
    EXPECT_EQ(JobHeaderOf(ok.records[0]).copies, 5u);
    EXPECT_TRUE(ok.endDoc);
  }
}

TEST_F(DocumentFlow, RecordIsBuiltFromWhatTheSpoolerAndTheRegistryHold) {
  // No DEVMODE is passed, so the driver has to put its settings together itself from the printer's
  // stored data. The buffers are empty because only the PDEV matters here.
  auto enable = [&]() {
    return Hook<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, hdev_,
                                                        Name(kPrinter), printer_);
  };
  // No stored settings of this driver: the defaults, with the units installed
  // at the printer's port.
  std::u16string portKey = port_registry::kMonitorsKeyPath;
  for (std::u16string_view part : {std::u16string_view(port_registry::kUsbMonitorName),
                                   std::u16string_view(port_registry::kPortsKeyName), std::u16string_view(u"USB1")})
    (portKey += u'\\') += part;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, portKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE one = 1;
  // One binary byte of 1 stands for the installed unit, and must turn up as Unit_mg_iso in the
  // settings built below.
  ASSERT_EQ(RegSetValueExW(key, port_registry::kUnitMgIsoValue, 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
  RegCloseKey(key);
  DHPDEV dhpdev = enable();
  ASSERT_NE(dhpdev, nullptr);
  // The record belongs to the PDEV, so it is looked at only before DrvDisablePDEV.
  const cpdgfx::GfxPdev* pdev = cpdgfx::PdevOf(dhpdev);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(std::u16string(pdev->PrinterName), kPrinter);
  EXPECT_EQ(pdev->Devmode.Devmode.Unit_mg_iso, 1u);
  EXPECT_EQ(pdev->Devmode.Devmode.Print_side, 16);
  Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);

  // The printer's stored DEVMODE and printer-wide settings.
  job_->Devmode.Print_side = 32;
  job_->Tail.CopiesOptionIndex = 0;  // copies made by the driver
  PRINTER_INFO_2W info{};
  info.pDevMode = &job_->Devmode.dmPublic;
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  // The printer-wide settings are stored apart from the DEVMODE, as the raw bytes of the Tail
  // structure in the printer's own data. Both must be there for the second PDEV.
  ASSERT_EQ(SetPrinterDataW(printer_, Name(u"Private DevMode"), REG_BINARY, reinterpret_cast<LPBYTE>(&job_->Tail),
                            sizeof job_->Tail),
            static_cast<DWORD>(ERROR_SUCCESS));
  dhpdev = enable();
  ASSERT_NE(dhpdev, nullptr);
  pdev = cpdgfx::PdevOf(dhpdev);
  EXPECT_EQ(pdev->Devmode.Devmode.Print_side, 32);
  EXPECT_EQ(pdev->Devmode.Tail.CopiesOptionIndex, 0u);
  Hook<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);

  // So a job the print processor could not copy prints: the driver copies.
  job_->Devmode.dmPublic.dmCopies = 5;
  // These capabilities suppressed the five copies in the test above; the stored copies option of 0
  // is what lets the job through here.
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 1}));
  const Result r = Print(1);
  EXPECT_TRUE(r.endDoc);
  // The settings now ask for two sides but only one page is drawn, so there is a front with its
  // side end and no back.
  EXPECT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
}

TEST_F(DocumentFlow, DirectPrinterIsNeverSuppressed) {
  PRINTER_INFO_5W info{};
  // Level 5 sets the attributes without touching the DEVMODE. For a direct printer the print
  // processor's limit of one copy does not count, so five copies still print.
  info.Attributes = PRINTER_ATTRIBUTE_DIRECT;
  ASSERT_TRUE(SetPrinterW(printer_, 5, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  job_->Devmode.dmPublic.dmCopies = 5;
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 1}));
  const Result r = Print(1);
  EXPECT_TRUE(r.endDoc);
  EXPECT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
}

}  // namespace
