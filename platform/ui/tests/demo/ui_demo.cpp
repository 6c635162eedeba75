// ui_demo: the demo dialog as a program. Headless it waits for uictl; at its end
// it prints what the controls hold and exits with the dialog's result.
#include <cstdio>
#include <cstring>

#include "demo_dialog.h"
#include "demo_sheets.h"
#include "zrt/ui_automation.h"

int main(int argc, char** argv) {
  // Message boxes and popup menus wait for whoever drives the program.
  zrt::ui::automation::set_wait_for_user(true);
  if (argc > 1 && std::strcmp(argv[1], "wizard") == 0) return demo::run_wizard();
  if (argc > 1 && std::strcmp(argv[1], "sheet") == 0) return demo::run_sheet();
  INT_PTR result = DialogBoxParamW(demo::instance(), MAKEINTRESOURCEW(demo::kDialog), nullptr, demo::dialog_proc, 0);
  std::printf("result %ld\n", static_cast<long>(result));
  for (auto& n : demo::notes()) std::printf("note %d %d\n", n.id, n.code);
  return result == IDOK ? 0 : 3;
}
