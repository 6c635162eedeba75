// cardprint: prints card layouts through the printer's driver.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "layout.h"
#include "print.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

const char* kHelp =
    "usage: cardprint [--root DIR] --printer NAME [--copies N] [--dialog] LAYOUT.json...\n"
    "       cardprint --preview DIR LAYOUT.json...\n"
    "Prints each card layout as one job on the printer, through its driver.\n"
    "  --printer NAME  the printer (see spoolctl printers)\n"
    "  --preview DIR   print nothing: draw each side as DIR/<layout>-front.png and -back.png\n"
    "  --copies N      cards to make of each layout (1-999; default: the layout's \"copies\")\n"
    "  --dialog        show the driver's document properties over each layout's settings first;\n"
    "                  OK prints with them, Cancel prints nothing (exit code 3)\n"
    "  --root DIR      the state root (default $ZRT_ROOT or ~/.local/state/zrt6200)\n"
    "  --help          this text\n"
    "Every layout and image is read and checked before anything is printed.\n"
    "The layout format is described in tools/cardprint/README.md.\n";

// The exit code after Cancel in the document properties (--dialog).
constexpr int kCancelled = 3;

// Returns the exit code so that callers can write `return Usage(...)`. A bad command line gives 2,
// apart from 1 for a layout, drawing or print failure and 3 for a cancelled dialog.
int Usage(const std::string& what) {
  std::cerr << "cardprint: " << what << " (see --help)\n";
  return 2;
}

// Draws every side of every layout into PNG files below dir.
int Preview(const std::vector<cardprint::Layout>& layouts, const std::vector<std::string>& files,
            const std::filesystem::path& dir) {
  // The error_code overload keeps a failure from throwing. `ec` is not looked at, so a folder that
  // could not be made shows up when the first PNG is written into it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (size_t i = 0; i < layouts.size(); ++i) {
    const auto& l = layouts[i];
    // A layout without a back gives a null pointer here, which the loop skips; the front is always
    // drawn.
    for (auto [side, name] : {std::pair{&l.front, "front"}, std::pair{l.back ? &*l.back : nullptr, "back"}}) {
      if (!side) continue;
      std::string error;
      auto image = cardprint::RenderPreview(l, *side, error);
      // Only the stem of the layout's path goes into the name: jobs/staff.json gives
      // staff-front.png and, with a back, staff-back.png.
      const auto file = dir / (std::filesystem::path(files[i]).stem().string() + "-" + name + ".png");
      // When rendering fails, the short circuit skips WritePng, so `error` still holds the
      // rendering reason.
      if (!image || !cardprint::WritePng(*image, file, error)) {
        std::cerr << "cardprint: " << files[i] << ": " << error << "\n";
        return 1;
      }
      std::cout << "cardprint: " << file.string() << "\n";
    }
  }
  return 0;
}

}  // namespace

// Works in three stages: the whole command line is parsed, then every layout and image is loaded,
// and only then is anything drawn or printed. The first failure in a stage ends the program.
int main(int argc, char** argv) {
  std::string printer, preview;
  // 0 means --copies was not given and each layout's own count applies. The option refuses 0, so
  // the two cases cannot be confused.
  int copies = 0;
  bool dialog = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // read it again as an option or file. A value that begins with a dash is taken too; false
    // means the command line ended.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--dialog") {
      dialog = true;
    } else if (arg == "--printer") {
      if (!value(printer) || printer.empty()) return Usage("--printer needs a name");
    } else if (arg == "--preview") {
      if (!value(preview) || preview.empty()) return Usage("--preview needs a folder");
    } else if (arg == "--copies") {
      if (!value(v)) return Usage("--copies needs a number");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // `*end` catches trailing characters, as in "12x". The empty string needs its own test
      // because strtol then stops at the terminator, and a number too large for long comes back as
      // LONG_MAX and fails the upper limit.
      if (v.empty() || *end || n < 1 || n > 999) return Usage("--copies must be from 1 to 999");
      copies = static_cast<int>(n);
    } else if (arg == "--root") {
      if (!value(v) || v.empty()) return Usage("--root needs a folder");
      // Takes effect during parsing, before any layout is read or printer opened, wherever the
      // option stands on the command line.
      zrt::root::set(v);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here; it is taken as a file name below.
      return Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  // A preview needs no printer. When both options are given, the preview is drawn and nothing is
  // printed.
  if (printer.empty() && preview.empty()) return Usage("no printer given");
  if (files.empty()) return Usage("no layout given");

  std::vector<cardprint::Layout> layouts;
  for (const std::string& file : files) {
    std::string error;
    auto layout = cardprint::ReadLayoutFile(file, error);
    if (!layout || !cardprint::LoadLayoutImages(*layout, error)) {
      std::cerr << "cardprint: " << error << "\nnothing was printed\n";
      return 1;
    }
    // Every failure above returns, so no file is skipped and layouts[i] always belongs to
    // files[i]; the messages below rely on it.
    layouts.push_back(std::move(*layout));
  }
  if (!preview.empty()) return Preview(layouts, files, preview);
  const std::u16string name = zrt::to_utf16(printer);
  // One job per layout, in command line order. A failure or cancel stops the loop, but jobs
  // already spooled for earlier layouts stay.
  for (size_t i = 0; i < layouts.size(); ++i) {
    std::string error;
    bool cancelled = false;
    const DWORD job = cardprint::PrintLayout(layouts[i], name, copies, error, dialog, &cancelled);
    // PrintLayout returns 0 for a cancel as well as for a failure, so the flag has to be tested
    // before the job id.
    if (cancelled) {
      std::cerr << "cardprint: " << files[i] << ": cancelled in the document properties; nothing more was printed\n";
      return kCancelled;
    }
    if (!job) {
      std::cerr << "cardprint: " << files[i] << ": " << error << "\n";
      return 1;
    }
    const auto& l = layouts[i];
    std::cout << "cardprint: " << files[i] << " spooled on \"" << printer << "\" as job " << job << " ("
              << (l.back ? "two sides" : "one side") << ", " << (copies ? copies : l.copies) << " card"
              << ((copies ? copies : l.copies) == 1 ? "" : "s") << ")\n";
  }
  return 0;
}
