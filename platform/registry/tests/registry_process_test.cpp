// The store shared by several processes at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "hammer.h"
#include "win/registry.h"
#include "zrt/registry_changes.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using Clock = std::chrono::steady_clock;
using zrt_test::wait_exit;

// Each run of this helper is a process of its own, so it shares the store with the test but no
// memory or handles.
const std::filesystem::path child = zrt_test::sibling("reg_test_child");

std::string run_capture(const std::vector<std::string>& args, int* code) { return zrt_test::run_capture(child, args, code); }
pid_t spawn(const std::vector<std::string>& args) { return zrt_test::spawn(child, args); }

using Processes = zrt::testing::TempRootTest;

TEST_F(Processes, ValueWrittenByOneIsReadByAnother) {
  // Starts at -1, so a code that is never filled in cannot pass the check for 0.
  int code = -1;
  // The child gets the text as UTF-8 bytes; c3 b6 must come back below as the single UTF-16 unit
  // 00f6.
  run_capture({"set", "SOFTWARE\\Shared", "Greeting", "hallo w\xc3\xb6rld"}, &code);
  ASSERT_EQ(code, 0);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  char16_t buf[32];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(h, u"Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"hallo w\u00f6rld");

  const char16_t reply[] = u"from the parent";
  // sizeof counts the terminator too: 15 characters and the null make 32 bytes.
  ASSERT_EQ(RegSetValueExW(h, u"Reply", 0, REG_SZ, reinterpret_cast<const BYTE*>(reply), sizeof reply), ERROR_SUCCESS);
  RegCloseKey(h);
  // Asks for "reply" although "Reply" was stored, so names must match without regard to case
  // across processes too.
  EXPECT_EQ(run_capture({"get", "SOFTWARE\\Shared", "reply"}, &code), "from the parent");
  EXPECT_EQ(code, 0);
}

// A key deleted by another process: every read through a handle opened before says
// so, and the other process's changes raise the counter this one reads.
TEST_F(Processes, KeyDeletedByAnotherProcessFailsEveryRead) {
  HKEY h = nullptr;
  // Creates Doomed along with Sub. Sub has to exist, or opening it further down would prove
  // nothing about the deletion.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  const DWORD one = 1;
  int code = -1;
  run_capture({"set", "SOFTWARE\\Doomed", "v", "text"}, &code);
  ASSERT_EQ(code, 0);
  DWORD size = 0;
  // The value is readable through h while the key exists, so the failures below can only come from
  // the deletion.
  ASSERT_EQ(RegQueryValueExW(h, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  const auto before = zrt::registry::change_count();
  ASSERT_TRUE(before);
  run_capture({"delete", "SOFTWARE\\Doomed"}, &code);
  ASSERT_EQ(code, 0);
  const auto after = zrt::registry::change_count();
  ASSERT_TRUE(after);
  // Only growth is required, not a fixed step.
  EXPECT_GT(*after, *before);

  BYTE data[16];
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExW(h, u"v", nullptr, nullptr, data, &size), ERROR_KEY_DELETED);
  // This value never existed, yet the answer is not ERROR_FILE_NOT_FOUND: the deleted key is
  // reported before any name is looked up.
  EXPECT_EQ(RegQueryValueExW(h, u"missing", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  char16_t name[32];
  DWORD cch = 32;
  EXPECT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  cch = 32;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  HKEY out = nullptr;
  // An empty path means the key of h itself, so even reopening it has to fail.
  EXPECT_EQ(RegOpenKeyExW(h, u"", 0, KEY_READ, &out), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(h, u"Sub", 0, KEY_READ, &out), ERROR_KEY_DELETED);
  EXPECT_EQ(RegGetValueW(h, nullptr, u"v", RRF_RT_ANY, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(h, u"Again", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(h, u"w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  RegCloseKey(h);
}

// Eight writers on one key, one of them killed while it writes: the store stays
// whole and every value is one that some writer stored completely.
TEST_F(Processes, WritersKilledMidwayLeaveTheStoreWhole) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 150;
  constexpr int kVictim = kWriters - 1;
  std::vector<pid_t> pids;
  for (int i = 0; i < kWriters; ++i) {
    // The victim gets far more rounds than it can finish before the kill; the others stop by
    // themselves after 150.
    int rounds = i == kVictim ? 1000000 : kRounds;
    pids.push_back(spawn({"hammer", std::to_string(i), std::to_string(rounds)}));
    // kill() takes 0 or a negative pid as a group of processes, so a failed spawn must end the
    // test here.
    ASSERT_GT(pids.back(), 0);
  }
  // Kill the victim once it is well into its writes.
  auto victim_round = [] {
    // Gives 0 while the key or the value does not exist yet, so a victim that has not started
    // counts as round 0.
    HKEY h = nullptr;
    DWORD v = 0, size = 4;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, zrt_test::kHammerKey, 0, KEY_READ, &h) == ERROR_SUCCESS) {
      if (RegQueryValueExW(h, u"w7", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0;
      RegCloseKey(h);
    }
    return v;
  };
  auto until = Clock::now() + std::chrono::seconds(60);
  while (victim_round() < 20 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Fails if the loop above ended by its time limit and not by progress.
  ASSERT_GE(victim_round(), 20u);
  kill(pids[kVictim], SIGKILL);
  // A process ended by a signal has no exit code of its own; -1 is expected for it.
  EXPECT_EQ(wait_exit(pids[kVictim], std::chrono::seconds(10)), -1);
  // Writers 0 to 6 must all finish normally, so the killed one may not leave a lock that blocks
  // them.
  for (int i = 0; i < kVictim; ++i) EXPECT_EQ(wait_exit(pids[i], std::chrono::seconds(120)), 0) << "writer " << i;

  sqlite3* db = nullptr;
  // Opens the database file directly, past the registry calls. SQLite's integrity check gives one
  // row reading "ok" when it finds nothing wrong.
  ASSERT_EQ(sqlite3_open((root() / "registry.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);

  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, zrt_test::kHammerKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  int values = 0;
  for (DWORD i = 0;; ++i) {
    char16_t name[32];
    DWORD cch = 32, type = 0, size = 0;
    // Without a data buffer the call reports type and size only; the size then fits the buffer for
    // the read. No writer runs any more, so it cannot change in between.
    LONG rc = RegEnumValueW(h, i, name, &cch, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    std::vector<uint8_t> data(size);
    ASSERT_EQ(RegQueryValueExW(h, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    ++values;
    std::u16string n(name);
    if (n == u"shared") {
      EXPECT_TRUE(zrt_test::hammer_blob_whole(data));
    } else {
      ASSERT_EQ(size, 4u) << zrt::to_utf8(n);
      if (n != u"w7") {
        // Puts the number together from its two low bytes: round 149 is stored as 95 00, which
        // gives 0x95. The round that w7 reached is not known, so it is left out.
        EXPECT_EQ(data[0] | (data[1] << 8), kRounds - 1) << zrt::to_utf8(n);
      }
    }
  }
  // One value for each of the eight writers, w7 included, plus "shared" make 9.
  EXPECT_EQ(values, kWriters + 1);
  // The finished writers removed their trees; whatever the victim left is whole.
  for (DWORD i = 0;; ++i) {
    char16_t name[32];
    DWORD cch = 32;
    LONG rc = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // Only the victim's subkey may remain; finding none passes as well.
    EXPECT_EQ(std::u16string(name), u"t7");
  }
  RegCloseKey(h);
}

}  // namespace
