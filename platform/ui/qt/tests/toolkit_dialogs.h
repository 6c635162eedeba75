// The toolkit's common dialogs run on a thread of their own, waiting for the
// user, for the tests that answer them: the call's result as one line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>

#include "common_dialogs.h"
#include "win/commdlg.h"
#include "win/objbase.h"
#include "win/shellapi.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"
#include "zrt/ui_automation.h"

namespace toolkit_dialogs {

namespace automation = zrt::ui::automation;

// "open C:\data\photo.png 2" (the name, the filter's number), "open cancelled 0" (the error).
inline std::string file_call(bool save, const char16_t* initial_name = u"") {
  WCHAR file[MAX_PATH] = {};
  std::u16string(initial_name).copy(file, MAX_PATH - 1);
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.lpstrFilter = u"Text files\0*.txt\0Pictures\0*.png;*.bmp\0";
  o.nFilterIndex = 1;
  o.lpstrFile = file;
  o.nMaxFile = MAX_PATH;
  o.lpstrInitialDir = u"C:\\data";
  o.lpstrDefExt = u"txt";
  o.Flags = save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST;
  std::string what = save ? "save " : "open ";
  if (!(save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o)))
    return what + "cancelled " + std::to_string(CommDlgExtendedError());
  return what + zrt::to_utf8(file) + " " + std::to_string(o.nFilterIndex);
}

// "colour #0102FF" or "colour cancelled".
inline std::string colour_call(COLORREF initial) {
  COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = initial;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!ChooseColorW(&cc)) return "colour cancelled";
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", GetRValue(cc.rgbResult), GetGValue(cc.rgbResult), GetBValue(cc.rgbResult));
  return std::string("colour ") + hex;
}

// "folder C:\other\sub" or "folder cancelled"; the dialog starts in `start`.
inline std::u16string folder_start;
inline std::string folder_call(const std::u16string& start) {
  folder_start = start;
  BROWSEINFOW bi{};
  bi.lpszTitle = u"Where the cards are kept";
  bi.lpfn = [](HWND dlg, UINT msg, LPARAM, LPARAM) -> int {
    if (msg == BFFM_INITIALIZED) SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder_start.c_str()));
    return 0;
  };
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
  if (!chosen) return "folder cancelled";
  WCHAR path[MAX_PATH] = {};
  SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  return "folder " + zrt::to_utf8(path);
}

// A call running on its own thread; its dialog found by its caption. The
// result is waited for within a bound: a call still asking then (its dialog,
// a message box over it) is answered No, Cancel or OK until it ends.
class Running {
 public:
  Running(std::function<std::string()> call, const char16_t* caption)
      : thread_([result = result_, call] { result->set_value(call()); }), dialog(automation::wait_for_window(caption)) {}
  ~Running() {
    if (thread_.joinable() && IsWindowVisible(dialog) && IsWindowEnabled(dialog)) automation::answer(dialog, IDCANCEL);
    result();
  }
  std::string result() {
    if (!thread_.joinable()) return got_;
    auto future = result_->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the call is still asking";
      for (int i = 0; i < 20 && future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready; ++i)
        if (HWND top = automation::top_window())
          automation::answer(top, IDNO) || automation::answer(top, IDCANCEL) || automation::answer(top, IDOK);
    }
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      thread_.detach();  // it holds nothing of this object
      return got_ = "(still asking)";
    }
    thread_.join();
    return got_ = future.get();
  }

 private:
  std::shared_ptr<std::promise<std::string>> result_ = std::make_shared<std::promise<std::string>>();
  std::string got_;
  std::thread thread_;

 public:
  const HWND dialog;
};

// What the front end reads of a window: its common dialog, if it is one.
inline std::optional<zrt::ui::qt::CommonDialog> read_dialog(HWND window) {
  auto tree = nlohmann::json::parse(window ? automation::dump(window) : std::string(), nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return zrt::ui::qt::common_dialog(tree);
}

// A root with C:\data (card.txt, photo.png, deep\er), C:\other\sub and the user awaited.
class ToolkitDialogsTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    for (auto* dir : {u"C:\\data\\deep\\er", u"C:\\other\\sub"})
      std::filesystem::create_directories(zrt::paths::to_host(dir));
    for (auto* file : {u"C:\\data\\card.txt", u"C:\\data\\photo.png"}) std::ofstream(zrt::paths::to_host(file)) << "x";
    automation::set_wait_for_user(true);
  }
  void TearDown() override {
    automation::set_wait_for_user(false);
    TempRootTest::TearDown();
  }
};

}  // namespace toolkit_dialogs
