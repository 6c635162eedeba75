#include <chrono>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "cpdui_fixture.h"
#include "zrt/paths.h"
#include "zrt/text.h"

extern char** environ;

namespace cpdui::testing {
namespace {

// Runs the writer for the printer in this root; its exit code, or -1 when it
// did not end within the bound.
int RunSettingsWriter(const std::u16string& printer) {
  const std::string program = (zrt::paths::module_dir() / "cpdui_settings_writer").string();
  std::string name = zrt::to_utf8(printer);
  char* args[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CrossProcessTest : public CpduiTest {};

TEST_F(CrossProcessTest, SettingsStoredByAnotherProcessAreMergedAndReadBack) {
  ASSERT_EQ(RunSettingsWriter(kPrinterName), 0);

  // An application's DEVMODE of another driver asks for landscape.
  auto in = ForeignDevmode();
  AsDevmode(in)->dmFields = DM_ORIENTATION;
  AsDevmode(in)->dmOrientation = DMORIENT_LANDSCAPE;
  auto out = DevmodeBuffer();
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(out), AsDevmode(in), DM_COPY | DM_MODIFY),
            1);
  const cpd::DriverDevmode& dm = AsDriverDevmode(out);
  EXPECT_EQ(dm.Signature, cpd::kDevmodeSignature);
  EXPECT_EQ(dm.Orientation, static_cast<DWORD>(DMORIENT_LANDSCAPE));
  EXPECT_EQ(dm.Copies, 8u);
  EXPECT_EQ(dm.dmPublic.dmCopies, 8);
  EXPECT_EQ(dm.Encode_retry, 2);
  EXPECT_EQ(dm.Side[1].Print_mode, 17);
  // The printer-wide options: collate row 0 leaves DM_COLLATE out of the public part.
  EXPECT_EQ(dm.dmPublic.dmFields & DM_COLLATE, 0u);
  EXPECT_EQ(drv_.DeviceCapabilities(printer_, PrinterName(), DC_COLLATE, nullptr, nullptr), 0u);

  // Copies row 0: the driver makes every copy itself.
  ATTRIBUTE_INFO_4 info{};
  ASSERT_TRUE(drv_.QueryJobAttributes(printer_, AsDevmode(out), 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(info.dwJobNumberOfCopies, 8u);
  EXPECT_EQ(info.dwDrvNumberOfCopies, 8u);
}

}  // namespace
}  // namespace cpdui::testing
