#include <gtest/gtest.h>

#include <fstream>

#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"

namespace {

class PathsTest : public zrt::testing::TempRootTest {};

TEST_F(PathsTest, DrivePathsLandUnderTheRootAndMatchWithoutCase) {
  auto dir = root() / "drives/c/Windows/System32";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Cpdui.so") << "x";
  struct Case {
    std::u16string windows;
    std::filesystem::path host;
  } cases[] = {
      {u"C:\\Windows\\System32\\cpdui.so", dir / "Cpdui.so"},
      {u"c:/WINDOWS/system32/CPDUI.SO", dir / "Cpdui.so"},
      {u"C:\\Windows\\System32\\New\\File.txt", dir / "New/File.txt"},
      {u"D:\\x", root() / "drives/d/x"},
      {u"/tmp/host", "/tmp/host"},
      {u"\\\\server\\share\\x", ""},
      {u"\\\\?\\C:\\windows\\SYSTEM32\\cpdui.so", dir / "Cpdui.so"},
      {u"C:relative.txt", ""},
      {u"c:\\program files\\zrt6200\\x.so", zrt::paths::module_dir() / "x.so"},
      // ".." stops at the drive's root and is resolved before the module folder is recognised.
      {u"C:\\..\\..\\..\\..\\..\\etc\\passwd", root() / "drives/c/etc/passwd"},
      {u"C:\\Program Files\\ZRT6200\\..\\x", root() / "drives/c/Program Files/x"},
      {u"C:\\Temp\\..\\Program Files\\.\\ZRT6200\\y.so", zrt::paths::module_dir() / "y.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(zrt::paths::to_host(c.windows), c.host);
}

TEST_F(PathsTest, WindowsNamesRoundTrip) {
  auto host = zrt::paths::to_host(u"C:\\Temp\\a.txt");
  EXPECT_EQ(zrt::paths::to_windows(host), u"C:\\Temp\\a.txt");
  auto mod = zrt::paths::to_host(u"C:\\Program Files\\ZRT6200\\x.so");
  EXPECT_EQ(mod, zrt::paths::module_dir() / "x.so");
  EXPECT_EQ(zrt::paths::to_windows(mod), u"C:\\Program Files\\ZRT6200\\x.so");
}

// A path from the root without a drive stays on the current folder's drive,
// which is the host's own tree when the current folder lies outside the drives.
TEST_F(PathsTest, RootedPathsFollowTheCurrentDrive) {
  auto saved = std::filesystem::current_path();
  auto work = root() / "drives/d/Work";
  std::filesystem::create_directories(work);
  std::filesystem::current_path(work);
  EXPECT_EQ(zrt::paths::to_host(u"\\x\\y.txt"), root() / "drives/d/x/y.txt");
  EXPECT_EQ(zrt::paths::to_host(u"rel.txt"), work / "rel.txt");
  EXPECT_EQ(zrt::paths::to_host(u"..\\..\\..\\..\\..\\up.txt"), root() / "drives/d/up.txt");
  std::filesystem::current_path(root());
  EXPECT_EQ(zrt::paths::to_host(u"\\x\\y.txt"), "/x/y.txt");
  // So a host folder's Windows name leads back to it.
  auto host = root() / "outside" / "f.txt";
  EXPECT_EQ(zrt::paths::to_host(zrt::paths::to_windows(host)), host);
  std::filesystem::current_path(saved);
}

}  // namespace
