// The driver's property sheets opened through the real spooler
// (DocumentPropertiesW with DM_PROMPT, PrinterPropertiesW) on a thread of their
// own, as an application opens them, and driven with the toolkit's automation.
#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cpdui_fixture.h"
#include "win/commctrl.h"
#include "win/user.h"
#include "win/winddiui.h"
#include "zrt/ui_automation.h"

#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20u
#endif

namespace cpdui::testing {

namespace ua = zrt::ui::automation;

inline constexpr char16_t kSheetCaption[] = u"Card Printer Properties";
inline constexpr char16_t kDeviceSheetCaption[] = u"Device Settings Properties";

class SheetTest : public CpduiTest {
 protected:
  void SetUp() override {
    // Headless, driven through the automation (the screenshot test asks for the Qt front end).
    if (!::getenv("ZRT_UI")) ::setenv("ZRT_UI", "headless", 1);
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    CpduiTest::SetUp();
    output_ = DevmodeBuffer(0xA5);
  }
  void TearDown() override {
    if (runner_.joinable()) {
      // A sheet the test did not reach is cancelled as well, so the call returns.
      for (int tries = 0; tries < 50 && !IsWindow(sheet_); ++tries) sheet_ = ua::wait_for_window(u"#32770", 100);
      if (IsWindow(sheet_)) PostMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
      runner_.join();
    }
    CpduiTest::TearDown();
  }

  // Opens the document sheet; returns once it is shown (`sheet_` is null when it did not come).
  void OpenDocumentSheet(DWORD mode = DM_PROMPT | DM_COPY, DEVMODEW* input = nullptr) {
    runner_ = std::thread([this, mode, input] {
      result_ = DocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(output_), input, mode);
    });
    sheet_ = ua::wait_for_window(kSheetCaption);
  }
  // Opens the device sheet (PrinterPropertiesW).
  void OpenDeviceSheet() {
    runner_ = std::thread([this] { result_ = PrinterPropertiesW(nullptr, printer_); });
    sheet_ = ua::wait_for_window(kDeviceSheetCaption);
  }
  // Waits for the sheet's call to return; its result.
  LONG Finish() {
    runner_.join();
    return result_;
  }
  void PressOk() { ASSERT_TRUE(ua::click(GetDlgItem(sheet_, IDOK))) << ua::refusal(); }
  void PressCancel() { ASSERT_TRUE(ua::click(GetDlgItem(sheet_, IDCANCEL))) << ua::refusal(); }

  // Shows the page made from that template, as a click on its tab does; the page's window.
  HWND ShowPage(int templateId) {
    const auto index = SendMessageW(sheet_, PSM_IDTOINDEX, 0, templateId);
    if (index < 0) return nullptr;
    HWND tabs = PropSheet_GetTabControl(sheet_);
    if (!ua::select(tabs, static_cast<int>(index))) return nullptr;
    return PropSheet_GetCurrentPageHwnd(sheet_);
  }
  // The template ids of the sheet's pages, in tab order.
  std::vector<int> PageIds() {
    std::vector<int> ids;
    for (int i = 0;; ++i) {
      const auto id = SendMessageW(sheet_, PSM_INDEXTOID, i, 0);
      if (id == 0) break;
      ids.push_back(static_cast<int>(id));
    }
    return ids;
  }
  HWND Control(int id) { return ua::control(sheet_, id); }
  nlohmann::json Dump(HWND window) { return nlohmann::json::parse(ua::dump(window)); }

  // The lines of a log under the root (log/<name>.jsonl) as JSON.
  std::vector<nlohmann::json> LogLines(const std::string& name) {
    std::vector<nlohmann::json> out;
    std::ifstream in(root() / "log" / (name + ".jsonl"));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  bool PrivateSettingsStored() {
    DWORD type = 0, needed = 0;
    BYTE probe = 0;
    const DWORD rc = GetPrinterDataW(printer_, Text(cpd::kPrivateDevmodeValue), &type, &probe, 1, &needed);
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
  }

  std::vector<BYTE> output_;
  HWND sheet_ = nullptr;
  std::thread runner_;
  LONG result_ = 0;
};

}  // namespace cpdui::testing
