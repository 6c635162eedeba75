// The program folder belongs to a root, and which modules a root shows.
#include <gtest/gtest.h>

#include <fstream>

#include "win/errors.h"
#include "win/file.h"
#include "win/sync.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "zrt/config.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"

namespace {

// Gives the tests two views of one file: own builds the host path inside this root's program
// folder, while write goes through CreateFileW with a Windows name and so exercises the path
// mapping.
class ProgramFolderTest : public zrt::testing::TempRootTest {
 protected:
  std::filesystem::path own(const char* file) {
    return root() / "drives" / "c" / "Program Files" / "ZRT6200" / file;
  }
  static bool write(const char16_t* name, const std::string& text) {
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, text.data(), DWORD(text.size()), &n, nullptr) && n == text.size();
    // CloseHandle comes first in the expression so that the handle is closed even when the write
    // failed or was short.
    return CloseHandle(h) && ok;
  }
};

// Writing must create the file in the root, never in the build's folder. After that the same name
// has to map to the root's copy, while names the root lacks still map to the build's folder.
TEST_F(ProgramFolderTest, AFileWrittenBesideTheProgramsLandsInTheRoot) {
  const char16_t* name = u"C:\\Program Files\\ZRT6200\\beside-the-program.ini";
  ASSERT_TRUE(write(name, "[Setting]\n")) << GetLastError();
  EXPECT_TRUE(std::filesystem::exists(own("beside-the-program.ini")));
  EXPECT_FALSE(std::filesystem::exists(zrt::paths::module_dir() / "beside-the-program.ini"))
      << "the build's folder is shared by every root";
  EXPECT_EQ(zrt::paths::to_host(name), own("beside-the-program.ini")) << "read back from the root";
  EXPECT_EQ(zrt::paths::to_windows(own("beside-the-program.ini")), name);
  // Files the root does not have are the build's; the folder itself too.
  EXPECT_EQ(zrt::paths::to_host(u"C:\\Program Files\\ZRT6200\\modtest_greet.so"),
            zrt::paths::module_dir() / "modtest_greet.so");
  EXPECT_EQ(zrt::paths::to_host(u"C:\\Program Files\\ZRT6200"), zrt::paths::module_dir());
  ASSERT_TRUE(DeleteFileW(name));
  EXPECT_FALSE(std::filesystem::exists(own("beside-the-program.ini")));
}

TEST_F(ProgramFolderTest, ModulesAreThereByTheirWindowsNamesUnlessARootHidesThem) {
  const char16_t* dll = u"C:\\Program Files\\ZRT6200\\ModTest_Dep_A.dll";
  EXPECT_NE(GetFileAttributesW(dll), INVALID_FILE_ATTRIBUTES) << "x.dll is the file x.so";
  EXPECT_EQ(GetFileAttributesW(u"C:\\Program Files\\ZRT6200\\modtest_none.dll"), INVALID_FILE_ATTRIBUTES);

  // Hiding a module removes it from file lookups and from loading; marking it unloadable leaves
  // the file visible and only makes LoadLibraryW fail.
  struct Case {
    const char* key;
    bool visible, loads;
  } cases[] = {
      {nullptr, true, true},
      {"modules.hidden", false, false},
      {"modules.unloadable", true, false},
  };
  for (const auto& c : cases) {
    // Both settings are cleared on each pass so that a case sees only its own key.
    zrt::config::set("modules.hidden", std::nullopt);
    zrt::config::set("modules.unloadable", std::nullopt);
    if (c.key) {
      // The module is second in the list and named without extension, so the list has to be split
      // at the comma and the blank dropped.
      ASSERT_TRUE(zrt::config::set(c.key, "usbctl, modtest_dep_a"));
    }
    EXPECT_EQ(GetFileAttributesW(dll) != INVALID_FILE_ATTRIBUTES, c.visible) << (c.key ? c.key : "none");
    SetLastError(0);
    HMODULE h = LoadLibraryW(u"modtest_dep_a.dll");
    EXPECT_EQ(h != nullptr, c.loads) << (c.key ? c.key : "none");
    if (h) {
      // Freed so that the following cases do not find the module still loaded.
      FreeLibrary(h);
    } else {
      // Both settings must look to the caller like a module that does not exist.
      EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    }
  }
  zrt::config::set("modules.unloadable", std::nullopt);
  HMODULE other = LoadLibraryW(u"modtest_dep_b.dll");
  EXPECT_NE(other, nullptr) << "a module the setting does not name";
  if (other) FreeLibrary(other);
}

}  // namespace
