// ui_qt_exit_probe: a window program that does not link Qt (so Qt comes late,
// with the front end, as in any program of the suite). It shows the demo
// dialog, takes screenshots from two threads and exits; after the front end
// has stopped it prints the threads left, one "thread NAME" a line.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "demo_dialog.h"
#include "zrt/ui_automation.h"

namespace {

// Registered before the first window (so before the front end's own exit
// handler): runs after it.
void print_threads() {
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      std::printf("thread %s\n", name.c_str());
    }
    closedir(dir);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::atexit(print_threads);
  HWND dlg = CreateDialogParamW(demo::instance(), MAKEINTRESOURCEW(demo::kDialog), nullptr, demo::dialog_proc, 0);
  if (!dlg) return 3;
  ShowWindow(dlg, SW_SHOW);
  // Two threads take the pictures while this one runs the dialog's messages.
  namespace automation = zrt::ui::automation;
  std::atomic<int> shots{0}, done{0};
  auto shoot = [&](const char* file) {
    if (automation::screenshot(dlg, std::string(argv[1]) + "/" + file)) ++shots;
    ++done;
  };
  std::thread first(shoot, "first.png"), second(shoot, "second.png");
  MSG msg;
  for (int i = 0; done < 2 && i < 10000; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageW(dlg, &msg)) TranslateMessage(&msg), DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  first.join();
  second.join();
  bool shot = shots == 2;
  DestroyWindow(dlg);
  std::printf("screenshots %s\n", shot ? "taken" : "failed");
  return shot ? 0 : 4;
}
