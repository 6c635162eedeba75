// A modal dialog of the Print page run over a working record of the test's own,
// as RunModalDialog runs it, on a thread of its own that automation drives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "cpd/devmode.h"
#include "cpd_testing/fake_printer.h"
#include "dialog_context.h"
#include "dialog_fields.h"
#include "win/commctrl.h"
#include "win/dialogs.h"
#include "win/module.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"
#include "zrt/testing/temp_root.h"

namespace cpdui::testing {

namespace ui = zrt::ui::automation;

class DialogTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    record_ = std::make_unique<cpd::DevmodeWorkingRecord>();
    cpd::testing::FakePrinter printer;
    ASSERT_TRUE(cpd::InitDefaultDevmode(*record_, printer, u"Card Printer"));
    context_.record = record_.get();
    std::memcpy(context_.printerName, u"Card Printer", sizeof u"Card Printer");
    std::memcpy(context_.helpPath, u"C:\\help\\cpdhelp.HLP", sizeof u"C:\\help\\cpdhelp.HLP");
  }
  void TearDown() override {
    if (dialog_) {
      ui::answer(dialog_, IDCANCEL);
      Close();
    }
    TempRootTest::TearDown();
  }

  // Opens the dialog on its own thread; null when it did not come.
  HWND Open(int templateId, DLGPROC procedure, const std::u16string& caption) {
    result_ = std::async(std::launch::async, [=, this] {
      return DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(templateId), nullptr, procedure,
                             reinterpret_cast<LPARAM>(&context_));
    });
    dialog_ = ui::wait_for_window(caption);
    return dialog_;
  }
  // Waits for the dialog's result once it was closed.
  INT_PTR Close() {
    ui::wait_gone(dialog_);
    dialog_ = nullptr;
    return result_.get();
  }
  INT_PTR Press(int button) {
    EXPECT_TRUE(ui::click(Ctl(button))) << ui::refusal();
    return Close();
  }

  HWND Ctl(int id) const { return GetDlgItem(dialog_, id); }
  void SetText(int id, const std::u16string& text) { SetDlgItemTextW(dialog_, id, text.c_str()); }
  std::u16string Text(int id) const {
    WCHAR text[300] = {};
    GetDlgItemTextW(dialog_, id, text, 300);
    return text;
  }
  bool Enabled(int id) const { return IsWindowEnabled(Ctl(id)) != FALSE; }
  bool Click(int id) {
    const bool ok = ui::click(Ctl(id));
    EXPECT_TRUE(ok) << "control " << id << ": " << ui::refusal();
    return ok;
  }

  // The id of the control that has the focus on the dialog's thread; 0 when none.
  int FocusedId() const {
    const std::string tree = ui::dump(dialog_);
    static const std::regex focused(R"re("id":\s*(\d+),[^{}]*?"focus":\s*true)re");
    std::smatch m;
    return std::regex_search(tree, m, focused) ? std::stoi(m[1]) : 0;
  }

  // The text of the last message box, or empty when none came since the last call.
  std::u16string TakeMessage() {
    auto boxes = zrt::ui::recorded_message_boxes();
    if (boxes.size() <= seenBoxes_) return {};
    seenBoxes_ = boxes.size();
    return boxes.back().text;
  }
  std::u16string String(UINT id) const {
    WCHAR text[512] = {};
    LoadStringW(DialogModule(), id, text, 512);
    return text;
  }

  int Rows(int list) const { return static_cast<int>(SendMessageW(Ctl(list), LVM_GETITEMCOUNT, 0, 0)); }
  std::u16string Cell(int list, int row, int column) const { return ListCellText(Ctl(list), row, column); }
  bool SelectRow(int list, int row) { return ui::select(Ctl(list), row); }

  std::unique_ptr<cpd::DevmodeWorkingRecord> record_;
  UiContext context_;
  HWND dialog_ = nullptr;
  std::future<INT_PTR> result_;
  size_t seenBoxes_ = 0;
};

}  // namespace cpdui::testing
