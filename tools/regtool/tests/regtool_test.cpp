// regtool run as a child process on the test's root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "win/registry.h"
#include "zrt/testing/temp_root.h"

namespace {

// Checks regtool from outside, by its exit code and captured output. Each test drives it through
// run, which puts the test's root in front of the arguments, so consecutive runs in one test work
// on the same stored keys. One test also opens the store through the registry API in its own
// process to compare both views. The expected codes are 0 for success, 1 for an operation that
// fails and 2 for arguments that cannot be used.
class Regtool : public zrt::testing::TempRootTest {
 protected:
  // Runs regtool on this test's root; stderr goes to the test log.
  std::string run(std::vector<std::string> args, int want_code = 0) {
    args.insert(args.begin(), {"--root", root().string()});
    int code = -1;
    std::string out = zrt_test::run_capture(zrt_test::sibling("regtool"), args, &code);
    // The two inserted arguments shift the caller's list, so args[2] is the regtool command and
    // labels the failure.
    EXPECT_EQ(code, want_code) << args[2];
    return out;
  }
};

TEST_F(Regtool, SetThenGetEveryType) {
  struct Case {
    std::vector<std::string> set;
    std::string shown;
  };
  const Case cases[] = {
      {{"--type", "sz", "h\xc3\xa9llo"}, "h\xc3\xa9llo\n"},
      {{"--type", "expand_sz", "%TEMP%\\x"}, "%TEMP%\\x\n"},
      {{"--type", "multi_sz", "one", "two"}, "one\ntwo\n"},
      {{"--type", "dword", "0x2a"}, "0x0000002a (42)\n"},
      {{"--type", "binary", "01 ab:FF"}, "01 ab ff\n"},
  };
  // The counter gives each case its own value name, v0 to v4, so a result cannot come from an
  // earlier case.
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "v" + std::to_string(i++);
    std::vector<std::string> args{"set", "HKLM\\SOFTWARE\\Tool", name};
    args.insert(args.end(), c.set.begin(), c.set.end());
    run(args);
    EXPECT_EQ(run({"get", "HKLM\\SOFTWARE\\Tool", name}), c.shown) << name;
  }
}

TEST_F(Regtool, ListShowsSubkeysThenValues) {
  run({"set", "HKLM\\SOFTWARE\\Tool\\Sub", "x", "--type", "dword", "1"});
  // Lower case and the long root name must reach the same key as HKLM\SOFTWARE\Tool, or the single
  // list below would miss a value.
  run({"set", "hklm\\software\\tool", "Port", "--type", "sz", "USB1"});
  run({"set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool", "Units", "--type", "binary", "0001"});
  EXPECT_EQ(run({"list", "HKLM\\SOFTWARE\\Tool"}), "Sub\\\nPort  REG_SZ  USB1\nUnits  REG_BINARY  00 01\n");
  // The test never writes this key, so it has to exist in a fresh root. Its empty list prints as
  // nothing after the two separating spaces.
  EXPECT_EQ(run({"list", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters"}),
            "NullSessionPipes  REG_MULTI_SZ  \n");
}

// What regtool writes another process reads, and the other way round.
TEST_F(Regtool, SharesTheStoreWithOtherProcesses) {
  run({"set", "HKLM\\SOFTWARE\\Tool", "n", "--type", "dword", "7"});
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tool", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(h, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  v = 9;
  ASSERT_EQ(RegSetValueExW(h, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(run({"get", "HKLM\\SOFTWARE\\Tool", "n"}), "0x00000009 (9)\n");
}

TEST_F(Regtool, DeletesValuesKeysAndTrees) {
  run({"set", "HKLM\\SOFTWARE\\Tool\\A\\B", "x", "--type", "sz", "1"});
  run({"delete", "HKLM\\SOFTWARE\\Tool\\A\\B", "x"});
  run({"get", "HKLM\\SOFTWARE\\Tool\\A\\B", "x"}, 1);
  run({"delete", "HKLM\\SOFTWARE\\Tool\\A"}, 1);  // it has a subkey
  run({"delete-tree", "HKLM\\SOFTWARE\\Tool\\A"});
  run({"list", "HKLM\\SOFTWARE\\Tool\\A"}, 1);
  // Works without delete-tree because the subkey A went with its tree above.
  run({"delete", "HKLM\\SOFTWARE\\Tool"});
  // A root key itself must be refused.
  run({"delete-tree", "HKLM"}, 1);
}

TEST_F(Regtool, BadUseFailsWithAMessage) {
  run({"--help"});
  run({"list", "HKXX\\SOFTWARE"}, 2);
  run({"set", "HKLM\\SOFTWARE\\T", "v", "--type", "dword", "12x"}, 2);
  // Three hex digits do not make whole bytes.
  run({"set", "HKLM\\SOFTWARE\\T", "v", "--type", "binary", "abc"}, 2);
  run({"set", "HKLM\\SOFTWARE\\T", "v", "--type", "float", "1"}, 2);
  run({"frobnicate", "HKLM"}, 2);
  run({"get", "HKLM\\SOFTWARE\\Missing", "v"}, 1);
}

}  // namespace
