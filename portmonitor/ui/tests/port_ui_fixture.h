// The fixture of the port UI tests: the monitors installed through the
// spooler, embedded printers, and a sheet opened by a spooler call on a
// thread of its own, driven through the automation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "port_registry_names.h"
#include "port_values.h"
#include "stream_builder.h"
#include "win/commctrl.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/registry.h"
#include "win/user.h"
#include "win/winspool.h"
#include "zrt/clock.h"
#include "zrt/config.h"
#include "zrt/emulator/server.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace port_ui_test {

namespace ua = zrt::ui::automation;
using port_registry::PortConfigRecord;
using port_registry::PortPropertyBlock;
using json = nlohmann::json;

// Runs port monitor dialogs from a gtest fixture: SetUp installs the two monitors, StartPrinters
// adds emulated printers, and Open starts a spooler call on runner_ while the test thread works
// the sheet it shows. That call returns once the sheet is closed, so a test goes from an Open
// method to the controls, then Ok or Cancel, then Finish, which joins the thread and gives the
// result. TearDown closes and joins for a test that stopped early. Static helpers reach the stored
// port values without a sheet.
constexpr char16_t kNet[] = u"ZRT6200N Port";
constexpr char16_t kUsb[] = u"ZRT6200U Port";
enum : int { kName = 1004, kList = 1005, kFind = 1006, kDisplay = 1007, kIpv4 = 1008, kIpv6 = 1009 };

// The IPv6 printer's announced address, served on ::1: 2001:db8::5.
constexpr std::array<uint8_t, 16> kV6Address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};

inline std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

class PortUi : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    for (auto [name, module] : {std::pair{kNet, u"netpm.dll"}, std::pair{kUsb, u"usbpm.dll"}}) {
      std::u16string n = name, m = module;
      MONITOR_INFO_2W info{n.data(), nullptr, m.data()};
      ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    }
  }
  void TearDown() override {
    // Still joinable means the test ended before Finish, perhaps on a failed ASSERT with the sheet
    // open; joining at once would wait for a sheet nobody closes.
    if (runner_.joinable()) {
      for (int i = 0; i < 3 && IsWindow(sheet_); ++i) {
        // Posted, not sent, so this thread does not wait on the sheet's thread; a press that
        // closes nothing is repeated, three at most.
        PostMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        ua::wait_gone(sheet_, 2000);
      }
      runner_.join();
    }
    // Stopped after the join, so no spooler call is running when the printers go.
    server_.stop();
    TempRootTest::TearDown();
  }

  // Network printers at 127.0.0.2 and 127.0.0.3 and an IPv6 one (also at
  // 127.0.0.4), USB printers at 0:1 and 0:2, each with other units.
  void StartPrinters(bool net = true, bool usb = true) {
    if (net) {
      zrt::emu::PrinterConfig a, b, v6;
      a.name = "netA";
      a.address = {127, 0, 0, 2};
      a.units = {.magnetic = 2, .contact_ic = false, .contactless_ic = true, .turn_over = false, .remedy = false,
                 .lock = true, .laminator = true};
      b.name = "netB";
      b.address = {127, 0, 0, 3};
      b.units = {.magnetic = 1, .contact_ic = true, .contactless_ic = false, .turn_over = true, .remedy = false,
                 .lock = false, .laminator = false};
      v6.name = "ipv6printer";  // eleven bytes: the list shows ten
      v6.address = {127, 0, 0, 4};
      v6.ipv6_addresses = {kV6Address};
      v6.units = {.magnetic = 0, .contact_ic = false, .contactless_ic = false, .turn_over = true, .remedy = true,
                  .lock = false, .laminator = false};
      net_a_ = &server_.add_tcp(a);
      net_b_ = &server_.add_tcp(b);
      net_v6_ = &server_.add_tcp(v6);
    }
    if (usb) {
      zrt::emu::PrinterConfig u1, u2;
      u1.name = "usb0-1";
      u1.units = {.magnetic = 2, .contact_ic = true, .contactless_ic = false, .turn_over = true, .remedy = true,
                  .lock = false, .laminator = true};
      u2.name = "usb0-2";
      usb_1_ = &server_.add_usb(u1, 0, 1);
      server_.add_usb(u2, 0, 2);
    }
    server_.start();
  }

  // Runs a spooler call on a thread of its own and waits for the sheet.
  void Open(std::function<BOOL()> call, const char16_t* caption) {
    // Captures call by value, since Open returns while the thread still runs it. A second Open
    // needs Finish first: assigning over a joinable std::thread ends the program.
    runner_ = std::thread([this, call] {
      result_ = call();
      // The last error belongs to the calling thread, so it is read here, right after the call,
      // and not by the test.
      error_ = GetLastError();
    });
    // No window within the wait leaves sheet_ null, and the ASSERT then returns from Open only,
    // not from the test body.
    sheet_ = ua::wait_for_window(caption, 10000);
    ASSERT_NE(sheet_, nullptr);
  }
  void OpenAdd(const char16_t* monitor) {
    Open([monitor] { return AddPortW(nullptr, nullptr, const_cast<LPWSTR>(monitor)); }, monitor);
  }
  void OpenConfigure(const char16_t* port, const char16_t* caption) {
    // The lambda keeps the pointer, not the text, so port must stay valid until Finish.
    Open([port] { return ConfigurePortW(nullptr, nullptr, const_cast<LPWSTR>(port)); }, caption);
  }
  BOOL Finish() {
    // Blocks until the sheet is closed, and works once per Open: joining again throws
    // std::system_error. error_ is settled after it too.
    runner_.join();
    return result_;
  }
  // Asked of the sheet on each call, because changing the tab changes the page.
  HWND Page() { return PropSheet_GetCurrentPageHwnd(sheet_); }
  HWND Item(int id) { return GetDlgItem(Page(), id); }
  bool Ok() { return ua::click(GetDlgItem(sheet_, IDOK)); }
  bool Cancel() { return ua::click(GetDlgItem(sheet_, IDCANCEL)); }
  json Dump(HWND hwnd) { return json::parse(ua::dump(hwnd)); }
  std::vector<std::string> ListItems() {
    std::vector<std::string> out;
    json list = Dump(Item(kList));
    for (const auto& i : list["items"]) out.push_back(i["text"]);
    return out;
  }
  std::string Selected() {
    auto d = Dump(Item(kList));
    int sel = d["selection"];
    return sel < 0 ? std::string() : std::string(d["items"][size_t(sel)]["text"]);
  }
  std::string Text(int id) {
    WCHAR buf[256] = {};
    GetWindowTextW(Item(id), buf, 256);
    return zrt::to_utf8(buf);
  }
  // Types into the printer list's own text (its edit child) in place of what it shows.
  bool TypeListText(const std::u16string& text) {
    HWND edit = ua::control(Item(kList), 1001);
    // Delete removes the character after the caret, so the caret goes to the start first.
    if (!edit || !ua::click(edit) || !ua::press_key(edit, VK_HOME)) return false;
    for (int i = 0; i < 64 && GetWindowTextLengthW(edit) > 0; ++i)
      if (!ua::press_key(edit, VK_DELETE)) return false;
    // Text left over after 64 presses gives false before typing, so the new text is not added to
    // the old.
    return GetWindowTextLengthW(edit) == 0 && ua::type(edit, text);
  }

  static std::vector<uint8_t> Value(std::u16string_view monitor, std::u16string_view port, std::u16string_view value) {
    return pm_test::PortValue(monitor, port, value);
  }
  static std::optional<PortPropertyBlock> Block(std::u16string_view monitor, std::u16string_view port) {
    auto v = Value(monitor, port, port_registry::kPropertyValue);
    // A value of another size, an empty one included, is no block.
    if (v.size() != sizeof(PortPropertyBlock)) return std::nullopt;
    PortPropertyBlock b;
    std::memcpy(&b, v.data(), sizeof b);
    return b;
  }
  // A port made without the UI, as a setup program makes it.
  static void AddPortByXcv(const char16_t* monitor, std::u16string_view name, const PortPropertyBlock& block) {
    // Zeroed first, so a name shorter than port_name ends in a zero; std::copy does not check the
    // length.
    PortConfigRecord r{};
    std::copy(name.begin(), name.end(), r.port_name);
    r.version = port_registry::kPortConfigVersion;
    r.tag = port_registry::kPortConfigTag;
    r.record_size = sizeof r;
    r.properties = block;
    std::u16string object = std::u16string(u",XcvMonitor ") + monitor;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(object.data(), &h, &defaults));
    DWORD needed = 0, status = 0;
    // The return value tells whether the call got through, status what the monitor answered, so
    // both are checked. EXPECT lets ClosePrinter run after a failure.
    EXPECT_TRUE(XcvDataW(h, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, nullptr, 0, &needed, &status));
    EXPECT_EQ(status, 0u);
    ClosePrinter(h);
  }
  static PortPropertyBlock PrinterBlock() {
    PortPropertyBlock b{};
    b.port_kind = port_registry::kPortKindPrinter;
    return b;
  }
  static std::vector<zrt::ui::RecordedMessageBox> Boxes() { return zrt::ui::recorded_message_boxes(); }

  zrt::emu::EmulatorServer server_;
  zrt::emu::Printer* net_a_ = nullptr;
  zrt::emu::Printer* net_b_ = nullptr;
  zrt::emu::Printer* net_v6_ = nullptr;
  zrt::emu::Printer* usb_1_ = nullptr;
  std::thread runner_;
  // -1 is neither TRUE nor FALSE, so a test can see that the first call has not returned; later
  // Opens do not reset it.
  std::atomic<BOOL> result_{-1};
  std::atomic<DWORD> error_{0};
  HWND sheet_ = nullptr;
};

struct Units {
  uint8_t turnover, remedy, ic_contactless, ic_contact, mg_iso, mg_jis, lock, laminate;
};
// EXPECT goes on after a mismatch, so one run shows every unit that differs.
inline void ExpectUnits(const PortPropertyBlock& b, Units u) {
  EXPECT_EQ(b.unit_turnover, u.turnover);
  EXPECT_EQ(b.unit_remedy, u.remedy);
  EXPECT_EQ(b.unit_ic_contactless, u.ic_contactless);
  EXPECT_EQ(b.unit_ic_contact, u.ic_contact);
  EXPECT_EQ(b.unit_mg_iso, u.mg_iso);
  EXPECT_EQ(b.unit_mg_jis, u.mg_jis);
  EXPECT_EQ(b.unit_lock, u.lock);
  EXPECT_EQ(b.unit_laminate, u.laminate);
}

}  // namespace port_ui_test
