// A dialog of the Print page run modally on a thread of its own over a
// working record of the test, as the page runs it, and driven through the
// automation API.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cpd/devmode.h"
#include "cpd_testing/fake_printer.h"
#include "dialog_support.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace cpdui::testing {

namespace ua = zrt::ui::automation;

template <size_t N>
void put_text(WCHAR (&field)[N], std::u16string_view text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N), field);
}

inline nlohmann::json find_control(const nlohmann::json& tree, int id) {
  for (auto& c : tree["children"]) {
    if (c["id"] == id) return c;
    auto inner = find_control(c, id);
    if (!inner.is_null()) return inner;
  }
  return nullptr;
}

class DialogTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    cpd::testing::FakePrinter printer;
    ASSERT_TRUE(cpd::InitDefaultDevmode(*record_, printer, u"Card Printer"));
    record_->Devmode.Signature = cpd::kDevmodeSignature;
    put_text(context_.PrinterName, u"Card Printer");
    put_text(context_.HelpPath, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\cpdhelp.HLP");
    context_.Devmode = record_.get();
    context_.Editable = TRUE;
    context_.Self = context_.SelfAtEnd = &context_;
    context_.Size = sizeof(UiContext);
  }
  void TearDown() override {
    close_if_open();
    TempRootTest::TearDown();
  }

  // The helpers are public for the cases' actions.
 public:
  cpd::DriverDevmode& dm() { return record_->Devmode; }

  // Runs the dialog over the record; returns once it is shown.
  void open(int templateId, DLGPROC procedure, const std::u16string& caption) {
    close_if_open();
    result_ = -2;
    runner_ = std::thread([this, templateId, procedure] {
      result_ = DialogBoxParamW(PagesInstance(), MAKEINTRESOURCEW(templateId), nullptr, procedure,
                                reinterpret_cast<LPARAM>(&context_));
    });
    dlg_ = ua::wait_for_window(caption);
    ASSERT_NE(dlg_, nullptr);
  }
  // Presses OK or Cancel and waits for the dialog to end; its result.
  INT_PTR close_with(int button) {
    EXPECT_TRUE(ua::click(item(button))) << ua::refusal();
    runner_.join();
    dlg_ = nullptr;
    return result_;
  }
  void close_if_open() {
    if (!runner_.joinable()) return;
    if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
    runner_.join();
    dlg_ = nullptr;
  }

  HWND item(int id) { return GetDlgItem(dlg_, id); }
  nlohmann::json control(int id) {
    auto found = find_control(nlohmann::json::parse(ua::dump(dlg_)), id);
    if (found.is_null()) ADD_FAILURE() << "no control " << id;
    return found.is_null() ? nlohmann::json::object() : found;
  }
  int checked(int id) { return control(id).value("checked", -1); }
  bool enabled(int id) { return control(id).value("enabled", false); }
  std::string text(int id) { return control(id).value("text", std::string("?")); }
  int position(int id) { return control(id).value("pos", -1); }
  bool click(int id) { return ua::click(item(id)); }

  std::vector<nlohmann::json> log_lines(const char* file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(root() / "log" / file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::unique_ptr<cpd::DevmodeWorkingRecord> record_ = std::make_unique<cpd::DevmodeWorkingRecord>();
  std::unique_ptr<UiContext> contextHolder_ = std::make_unique<UiContext>();  // zeroed, as the sheet makes it
  UiContext& context_ = *contextHolder_;
  HWND dlg_ = nullptr;
  std::thread runner_;
  INT_PTR result_ = -2;
};

}  // namespace cpdui::testing
