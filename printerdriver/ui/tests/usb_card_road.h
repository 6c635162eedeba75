// The card road of the end-to-end sheet tests: a printer "Usb Card" of the real
// driver on port USB7 of the USB port monitor, whose device is an emulated USB
// printer 0:1 in the test's process, and one page printed to it through the
// graphics module, the spooler and the despooler.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "win/wingdi.h"
#include "zrt/emulator/server.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"

namespace cpdui::testing {

inline constexpr char16_t kUsbCardPrinter[] = u"Usb Card";

// The emulated printer, the monitor, the port, the driver and the printer, in
// the state root `root`; `printer` is the printer's handle (null on a failure).
inline void AddUsbCardPrinter(zrt::emu::EmulatorServer& emulator, const std::filesystem::path& root,
                              zrt::emu::Printer** device, HANDLE* printer) {
  *printer = nullptr;
  zrt::emu::PrinterConfig usb;
  usb.name = "usb0-1";
  zrt::emu::Printer& added = emulator.add_usb(usb, 0, 1);
  if (device) *device = &added;
  emulator.start();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add-monitor", "ZRT6200U Port", "usbpm.dll"},
        {"add-port", "USB7", "--monitor", "ZRT6200U Port", "--usb", "0:1"}}) {
    std::vector<std::string> line = {"--root", root.string()};
    line.insert(line.end(), args.begin(), args.end());
    int code = -1;
    zrt_test::run_capture(zrt_test::sibling("spoolctl"), line, &code);
    ASSERT_EQ(code, 0) << args[0];
  }
  ASSERT_TRUE(zrt::testing::install_driver(u"ZRT6200 Card Printer Driver", u"cpdgfx.dll", u"cpdui.dll", u"cpdui.dll"));
  *printer = zrt::testing::add_printer(kUsbCardPrinter, u"USB7", u"ZRT6200 Card Printer Driver");
  ASSERT_NE(*printer, nullptr) << GetLastError();
}

// One page with `box` filled in `colour`, printed with `devmode` and despooled
// to the printer's port.
inline void PrintBoxToUsbCard(const DEVMODEW* devmode, const char16_t* document, RECT box, COLORREF colour) {
  HDC dc = CreateDCW(u"WINSPOOL", kUsbCardPrinter, nullptr, devmode);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{sizeof(DOCINFOW), document, nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  zrt::spooler::Despooler despooler({.poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(60000));
  despooler.stop();
}

}  // namespace cpdui::testing
