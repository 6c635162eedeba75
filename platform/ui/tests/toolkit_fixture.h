// The demo dialog run modally on a thread of its own, as a program runs it, and
// driven from the test's thread through the automation API.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo_dialog.h"
#include "win/ids.h"
#include "win/user.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace uitest {

namespace ua = zrt::ui::automation;

// The control of a dumped tree with an id, searched through all levels.
inline nlohmann::json find_id(const nlohmann::json& tree, int id) {
  for (auto& c : tree["children"]) {
    if (c["id"] == id) return c;
    auto inner = find_id(c, id);
    if (!inner.is_null()) return inner;
  }
  return nullptr;
}

class DemoDialogTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    demo::notes().clear();
    ua::set_wait_for_user(true);
  }
  void TearDown() override {
    if (runner_.joinable()) {
      if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
      runner_.join();
    }
    ua::set_wait_for_user(false);
    TempRootTest::TearDown();
  }
  // Runs the dialog; returns once it is shown.
  void open() {
    runner_ = std::thread([this] {
      result_ = DialogBoxParamW(demo::instance(), MAKEINTRESOURCEW(demo::kDialog), nullptr, demo::dialog_proc, 0);
    });
    dlg_ = ua::wait_for_window(u"Toolkit Demo");
    ASSERT_NE(dlg_, nullptr);
  }
  // Waits for the dialog to end; its result.
  INT_PTR finish() {
    runner_.join();
    return result_;
  }
  HWND item(int id) { return GetDlgItem(dlg_, id); }
  nlohmann::json tree() { return nlohmann::json::parse(ua::dump(dlg_)); }
  nlohmann::json control(int id) { return find_id(tree(), id); }
  std::string text(int id) { return control(id)["text"].get<std::string>(); }
  HWND focus() {
    auto t = tree();
    std::function<HWND(const nlohmann::json&)> f = [&](const nlohmann::json& n) -> HWND {
      if (n["focus"] == true) return reinterpret_cast<HWND>(std::stoull(n["hwnd"].get<std::string>(), nullptr, 16));
      for (auto& c : n["children"])
        if (HWND h = f(c)) return h;
      return nullptr;
    };
    return f(t);
  }
  std::vector<int> codes_of(int id) {
    std::vector<int> out;
    for (auto& n : demo::notes())
      if (n.id == id) out.push_back(n.code);
    return out;
  }

  HWND dlg_ = nullptr;
  std::thread runner_;
  INT_PTR result_ = -2;
};

}  // namespace uitest
