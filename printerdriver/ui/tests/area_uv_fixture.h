// The printing-area, colour and UV ink dialogs over a working record: what
// their tests read beyond the dialog fixture (the focus, message boxes, list
// rows) in the dialogs' own texts.
#pragma once

#include <regex>

#include "dialog_fields.h"
#include "dialog_fixture.h"
#include "win/module.h"
#include "zrt/ui.h"

namespace cpdui::testing {

class AreaUvDialogTest : public DialogTest {
 protected:
  // The dialog once shown; null when it did not come.
  HWND Open(int templateId, DLGPROC procedure, const std::u16string& caption) {
    open(templateId, procedure, caption);
    return dlg_;
  }
  INT_PTR Press(int button) { return close_with(button); }
  bool Click(int id) {
    const bool ok = click(id);
    EXPECT_TRUE(ok) << "control " << id << ": " << ua::refusal();
    return ok;
  }
  bool Enabled(int id) { return IsWindowEnabled(item(id)) != FALSE; }
  void SetText(int id, const std::u16string& text) { SetDlgItemTextW(dlg_, id, text.c_str()); }
  std::u16string Text(int id) {
    WCHAR text[300] = {};
    GetDlgItemTextW(dlg_, id, text, 300);
    return text;
  }

  // The id of the control that has the focus on the dialog's thread; 0 when none.
  int FocusedId() {
    const std::string tree = ua::dump(dlg_);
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
  std::u16string String(UINT id) {
    WCHAR text[512] = {};
    LoadStringW(PagesInstance(), id, text, 512);
    return text;
  }

  int Rows(int list) { return static_cast<int>(SendMessageW(item(list), LVM_GETITEMCOUNT, 0, 0)); }
  std::u16string Cell(int list, int row, int column) { return ListCellText(item(list), row, column); }
  bool SelectRow(int list, int row) { return ua::select(item(list), row); }

  size_t seenBoxes_ = 0;
};

}  // namespace cpdui::testing
