// One card job through the application side, the card driver and the spooler
// stand-in, in a state root of its own: the two-sided sample card is drawn,
// turned into planes by the driver and spooled. CPU time per iteration is the
// CPU per card.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "layout.h"
#include "print.h"
#include "win/winspool.h"
#include "zrt/root.h"
#include "zrt/testing/spooler_setup.h"

namespace {

struct Installation {
  std::filesystem::path root;
  cardprint::Layout layout;
  bool ready = false;

  Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrt-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    root = pattern;
    zrt::root::set(root);
    if (!zrt::testing::install_driver(u"ZRT6200", u"cpdgfx.dll", u"cpdui.dll", u"cpdgfx.dll") ||
        !zrt::testing::install_test_monitor() || !zrt::testing::add_port(zrt::testing::kTestMonitor, u"USB1"))
      return;
    HANDLE printer = zrt::testing::add_printer(u"Card", u"USB1", u"ZRT6200");
    if (!printer) return;
    ClosePrinter(printer);
    const std::filesystem::path examples = CARDPRINT_EXAMPLES_DIR;
    std::ifstream in(examples / "card-two-sided.json");
    const std::string json(std::istreambuf_iterator<char>(in), {});
    std::string error;
    auto parsed = cardprint::ParseLayout(json, examples, error);
    if (!parsed || !cardprint::LoadLayoutImages(*parsed, error)) return;
    layout = std::move(*parsed);
    ready = true;
  }
  ~Installation() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

void BM_CardJob(benchmark::State& state) {
  static Installation installation;
  if (!installation.ready) return state.SkipWithError("no printer");
  for (auto _ : state) {
    std::string error;
    const DWORD job = cardprint::PrintLayout(installation.layout, u"Card", 1, error);
    if (!job) return state.SkipWithError(error.c_str());
    state.PauseTiming();
    // Each job leaves its spool file; the next one starts without it.
    std::error_code ec;
    std::filesystem::remove(installation.root / "spool" / (std::to_string(job) + ".spl"), ec);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CardJob)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
