// The front end's cost: a dialog of a hundred controls created, shown and
// closed, and one character typed into a Qt line edit until the dialog
// procedure hears EN_CHANGE. Run it twice to compare:
//   ZRT_UI=headless     ./ui_qt_bench   (the window system alone)
//   ZRT_UI=qt-offscreen ./ui_qt_bench   (with the front end mirroring each window)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win/user.h"
#include "zrt/ui_automation.h"

namespace {

constexpr int kEdit = 100;
constexpr int kControls = 100;

std::atomic<int> changes{0};

INT_PTR CALLBACK bench_proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wp) == kEdit && HIWORD(wp) == EN_CHANGE) ++changes;
  return FALSE;
}

// A dialog of a hundred controls: rows of a label, an edit, a check box, a button and a list.
struct Template {
  std::vector<DLGITEMTEMPLATEW> items;
  DLGTEMPLATEW dialog{};
  Template() {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    for (int i = 0; i < kControls; ++i) {
      short x = static_cast<short>(5 + (i % 5) * 60), y = static_cast<short>(5 + (i / 5) * 14);
      WORD id = static_cast<WORD>(kEdit + i);
      switch (i % 5) {
        case 0: items.push_back({child | WS_BORDER | WS_TABSTOP, 0, x, y, 55, 12, id, MAKEINTRESOURCEW(0x81), u""}); break;
        case 1: items.push_back({child | SS_LEFT, 0, x, y, 55, 8, id, MAKEINTRESOURCEW(0x82), u"Label"}); break;
        case 2: items.push_back({child | BS_AUTOCHECKBOX | WS_TABSTOP, 0, x, y, 55, 10, id, MAKEINTRESOURCEW(0x80), u"Check"}); break;
        case 3: items.push_back({child | BS_PUSHBUTTON | WS_TABSTOP, 0, x, y, 55, 12, id, MAKEINTRESOURCEW(0x80), u"Button"}); break;
        default: items.push_back({child | WS_BORDER | CBS_DROPDOWNLIST, 0, x, y, 55, 40, id, MAKEINTRESOURCEW(0x85), u""}); break;
      }
    }
    dialog = {WS_POPUP | WS_CAPTION | DS_SETFONT, 0, static_cast<WORD>(items.size()), 0, 0, 310, 290, u"Bench",
              8, u"MS Shell Dlg", items.data(), nullptr, nullptr};
  }
};
const Template kTemplate;

void pump(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg;
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      std::this_thread::yield();
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

HWND make_dialog() { return CreateDialogIndirectParamW(nullptr, &kTemplate.dialog, nullptr, bench_proc, 0); }

void BM_DialogOfAHundredControls(benchmark::State& state) {
  for (auto _ : state) {
    HWND dlg = make_dialog();
    ShowWindow(dlg, SW_SHOW);
    // Shown: the front end (when it runs) has drawn it once, as a screenshot does.
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    zrt::ui::automation::capture(dlg, rgb, w, h);
    DestroyWindow(dlg);
    pump([] { return true; });
  }
  state.SetLabel(std::getenv("ZRT_UI") ? std::getenv("ZRT_UI") : "default");
}
BENCHMARK(BM_DialogOfAHundredControls)->Unit(benchmark::kMillisecond);

QWidget* widget_of(HWND hwnd) {
  for (QWidget* w : QApplication::allWidgets())
    if (w->property("zrt_hwnd").toULongLong() == reinterpret_cast<uintptr_t>(hwnd)) return w;
  return nullptr;
}

void BM_TypedCharacterToEnChange(benchmark::State& state) {
  HWND dlg = make_dialog();
  ShowWindow(dlg, SW_SHOW);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  zrt::ui::automation::capture(dlg, rgb, w, h);  // the widgets are there
  if (!qApp) {
    DestroyWindow(dlg);
    state.SkipWithError("no front end: run with ZRT_UI=qt-offscreen");
    return;
  }
  HWND edit = GetDlgItem(dlg, kEdit);
  for (auto _ : state) {
    int before = changes;
    QMetaObject::invokeMethod(
        qApp,
        [edit] {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
          if (QWidget* line = widget_of(edit)) QApplication::sendEvent(line, &press);
        },
        Qt::QueuedConnection);
    pump([&] { return changes > before; });
    // Keep the edit short, and let the front end read the dialog again
    // outside the measure (it reads on this thread).
    state.PauseTiming();
    SetWindowTextW(edit, u"");
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    pump([&] { return std::chrono::steady_clock::now() > settle; });
    state.ResumeTiming();
  }
  DestroyWindow(dlg);
}
BENCHMARK(BM_TypedCharacterToEnChange)->Unit(benchmark::kMicrosecond);

}  // namespace

// Headless runs need no socket; the state root is a folder of this run unless given.
int main(int argc, char** argv) {
  setenv("ZRT_UI_SOCKET", "0", 0);
  std::filesystem::path root;
  if (!std::getenv("ZRT_ROOT")) {
    root = std::filesystem::temp_directory_path() / ("zrt-ui-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv("ZRT_ROOT", root.c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!root.empty()) std::filesystem::remove_all(root);
  return 0;
}
