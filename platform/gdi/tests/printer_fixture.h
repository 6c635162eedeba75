// Printers with the test drivers installed through the spooler, their
// DEVMODEs, and a view of the driver's page surface for reading pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "drivers/test_driver.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/wingdi.h"
#include "win/winspool.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace gdi_test {

// A DEVMODE with the test driver's part.
inline std::vector<BYTE> test_devmode(std::u16string_view name, DWORD flags = 0, LONG width = 0, LONG height = 0) {
  std::vector<BYTE> buf(sizeof(DEVMODEW) + sizeof(TestExtra), 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
  std::memcpy(dm->dmDeviceName, name.data(), std::min<size_t>(name.size(), CCHDEVICENAME - 1) * sizeof(WCHAR));
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = sizeof(TestExtra);
  TestExtra extra{kExtraMagic, flags, width, height};
  std::memcpy(buf.data() + sizeof(DEVMODEW), &extra, sizeof extra);
  return buf;
}

// The 24-bit page surface of the driver, locked while the view lives.
class PageView {
 public:
  explicit PageView(HSURF hsurf) : so_(EngLockSurface(hsurf)) {}
  ~PageView() {
    if (so_) EngUnlockSurface(so_);
  }
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  bool valid() const { return so_ != nullptr; }
  LONG width() const { return so_->sizlBitmap.cx; }
  LONG height() const { return so_->sizlBitmap.cy; }
  // Bytes 0, 1, 2 of the pixel as the low, middle and high byte: a COLORREF
  // on a PAL_RGB page, 0x00RRGGBB on a PAL_BGR one.
  ULONG px(LONG x, LONG y) const {
    const BYTE* p = static_cast<const BYTE*>(so_->pvScan0) + y * so_->lDelta + 3 * x;
    return p[0] | p[1] << 8 | ULONG(p[2]) << 16;
  }
  // The box around every pixel of colour c inside rows [0, rows); empty when none.
  RECTL ink(ULONG c, LONG rows) const {
    RECTL box{0x7FFFFFFF, 0x7FFFFFFF, -1, -1};
    for (LONG y = 0; y < rows; ++y)
      for (LONG x = 0; x < width(); ++x)
        if (px(x, y) == c) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }
  // Rows [y0, y1) as text: '#' where the pixel is c.
  std::vector<std::string> picture(ULONG c, LONG y0, LONG y1, LONG x0 = 0, LONG x1 = -1) const {
    if (x1 < 0) x1 = width();
    std::vector<std::string> out;
    for (LONG y = y0; y < y1; ++y) {
      std::string line;
      for (LONG x = x0; x < x1; ++x) line += px(x, y) == c ? '#' : '.';
      out.push_back(line);
    }
    return out;
  }

 private:
  SURFOBJ* so_;
};

// In the page's byte order: a COLORREF as the page surface holds it.
inline ULONG page_color(COLORREF c, bool bgr) { return bgr ? (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 : c; }

class PrinterTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    install(u"Gdi Test Driver", u"gdi_test_driver.dll");
    install(u"Gdi Hook Driver", u"gdi_hook_driver.dll");
    add_printer(u"Plain", u"Gdi Test Driver", test_devmode(u"plain default"));
    add_printer(u"Hooked", u"Gdi Hook Driver", test_devmode(u"hooked default"));
  }
  void TearDown() override {
    for (HMODULE m : modules_) FreeLibrary(m);
    TempRootTest::TearDown();
  }

  zrt::testing::WideTexts name;

  void install(std::u16string driver, std::u16string file) {
    ASSERT_TRUE(zrt::testing::install_driver(driver, file, file, file));
  }

  // A printer; an empty DEVMODE leaves it without a default one.
  void add_printer(std::u16string printer, std::u16string driver, std::vector<BYTE> devmode) {
    const auto* dm = devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data());
    HANDLE h = zrt::testing::add_printer(printer, u"TEST" + printer + u":", driver, dm);
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }

  // The record of the driver module the printer's DCs load.
  Record* record(std::u16string printer) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(name(printer), &h, nullptr)) return nullptr;
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    bool ok = needed && GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed);
    ClosePrinter(h);
    if (!ok) return nullptr;
    HMODULE m = LoadLibraryW(reinterpret_cast<DRIVER_INFO_3W*>(buf.data())->pDriverPath);
    if (!m) return nullptr;
    modules_.push_back(m);
    auto fn = reinterpret_cast<RecordFn>(GetProcAddress(m, "TestDriverRecord"));
    Record* r = fn ? fn() : nullptr;
    if (r) *r = Record{};
    return r;
  }

  HDC open(std::u16string printer, DWORD flags = 0, LONG width = 0, LONG height = 0) {
    auto dm = test_devmode(u"given", flags, width, height);
    return CreateDCW(u"WINSPOOL", name(printer), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()));
  }

  static int start(HDC dc, std::u16string_view doc = u"test document") {
    std::u16string d(doc);
    DOCINFOW di{sizeof(DOCINFOW), d.c_str(), nullptr, nullptr, 0};
    int job = StartDocW(dc, &di);
    if (job > 0 && StartPage(dc) <= 0) return -1;
    return job;
  }

  std::string spool_file(DWORD job) {
    std::ifstream in(root() / "spool" / (std::to_string(job) + ".spl"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool job_queued(std::u16string printer, DWORD job) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(name(printer), &h, nullptr)) return false;
    DWORD needed = 0;
    GetJobW(h, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    bool ok = needed && GetJobW(h, job, 1, buf.data(), needed, &needed);
    ClosePrinter(h);
    return ok;
  }

  std::vector<HMODULE> modules_;
};

}  // namespace gdi_test
