/*
 * Checks the registry calls one behaviour at a time: stored types and sizes, name matching,
 * enumeration, error codes, change counting, deletion and use from several threads. The fixture's
 * helpers create or open a key, record the handle and leave the closing to TearDown, which runs
 * before the base class clears up. Several tests write through one handle and read through
 * another, or write with one call form and read with the other, so that the store is checked and
 * not just the handle. Counters are compared as differences, because preparing a test moves them
 * too. The last test changes the process-wide root and has to set it back before TearDown.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "win/registry.h"
#include "zrt/registry_changes.h"
#include "zrt/sql_statements.h"
#include "zrt/root.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

class Registry : public zrt::testing::TempRootTest {
 protected:
  void TearDown() override {
    // Some tests close a recorded handle themselves. The second close here then just returns
    // ERROR_INVALID_HANDLE, which is ignored.
    for (HKEY h : opened_) RegCloseKey(h);
    TempRootTest::TearDown();
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure
  // the caller therefore goes on with the handle as the call left it.
  HKEY create(HKEY parent, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, sam, nullptr, &h, nullptr), ERROR_SUCCESS);
    opened_.push_back(h);
    return h;
  }
  // Opens for reading unless told otherwise, unlike create, so writing through such a handle gives
  // ERROR_ACCESS_DENIED.
  HKEY open(HKEY parent, const char16_t* path, REGSAM sam = KEY_READ) {
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(parent, path, 0, sam, &h), ERROR_SUCCESS);
    opened_.push_back(h);
    return h;
  }
  static LONG set_sz(HKEY h, const char16_t* name, std::u16string_view text) {
    // A string_view need not end in a null; the copy supplies one, and the size passed on counts
    // it in bytes: "one" gives (3 + 1) * 2 = 8.
    std::u16string s(text);
    return RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * 2));
  }
  static LONG set_dword(HKEY h, const char16_t* name, DWORD v) {
    return RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }

 private:
  std::vector<HKEY> opened_;
};

// Copies the UTF-16 units as they are and adds no terminator, so callers put the nulls they want
// into the text.
std::vector<uint8_t> bytes(std::u16string_view s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

TEST_F(Registry, NewRootHasTheSystemKeys) {
  for (const char16_t* path : {u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                               u"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters",
                               u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors",
                               u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"}) {
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &h), ERROR_SUCCESS) << zrt::to_utf8(path);
    RegCloseKey(h);
  }
  HKEY h = open(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters");
  // size goes in as the room in the buffer and comes back as the bytes stored.
  DWORD type = 0, size = 64;
  BYTE data[64];
  ASSERT_EQ(RegQueryValueExW(h, u"NullSessionPipes", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // An empty multi-string is its closing null alone: one UTF-16 unit, two zero bytes.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(data[0] | data[1], 0);
}

// Every type comes back as stored, through the two-call size protocol.
TEST_F(Registry, ValuesRoundTripWithTheSizeProtocol) {
  struct Case {
    DWORD type;
    std::vector<uint8_t> data;
  };
  // The lengths are given because a string built from a bare literal would stop at its first null.
  // "a\0bc\0\0" with length 6 keeps a, null, b, c and two nulls. The %SystemRoot% text must come
  // back unexpanded.
  const std::vector<Case> cases = {
      {REG_SZ, bytes(std::u16string(u"Port \u00e9\0", 7))},
      {REG_EXPAND_SZ, bytes(std::u16string(u"%SystemRoot%\\x\0", 15))},
      {REG_MULTI_SZ, bytes(std::u16string(u"a\0bc\0\0", 6))},
      {REG_DWORD, {1, 2, 3, 4}},
      {REG_BINARY, {0, 255, 7}},
      {REG_BINARY, {}},
  };
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    auto name = u"v" + zrt::to_utf16(std::to_string(i));
    ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // First call of the protocol: no buffer, only type and size.
    ASSERT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    // The empty value is left out, since its size minus one would wrap round to a huge number.
    if (!c.data.empty()) {
      // One byte too few must fail and still report the full size: for the REG_DWORD case a buffer
      // of 3 reports 4.
      std::vector<uint8_t> small(c.data.size() - 1);
      DWORD small_size = static_cast<DWORD>(small.size());
      EXPECT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, nullptr, small.data(), &small_size), ERROR_MORE_DATA);
      EXPECT_EQ(small_size, c.data.size());
    }
    // Eight spare bytes filled with 0xAA: if the call reported too large a size, the filler would
    // stay after the resize and break the comparison.
    std::vector<uint8_t> out(size + 8, 0xAA);
    DWORD out_size = static_cast<DWORD>(out.size());
    ASSERT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, &type, out.data(), &out_size), ERROR_SUCCESS);
    out.resize(out_size);
    EXPECT_EQ(out, c.data);
  }
}

TEST_F(Registry, StringStoredWithoutTerminatorIsReadWithOne) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
  // 8 bytes are the four letters without their null.
  ASSERT_EQ(RegSetValueExW(h, u"Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"USB1"), 8), ERROR_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(h, u"Port", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The missing terminator is counted in: 8 stored bytes plus 2.
  EXPECT_EQ(size, 10u);
  // Filled with x so that the string ends inside the buffer only if the read really writes a null
  // into the fifth unit.
  char16_t buf[5] = {u'x', u'x', u'x', u'x', u'x'};
  ASSERT_EQ(RegQueryValueExW(h, u"Port", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"USB1");
  // A buffer that holds the text but not the terminator gets the text alone.
  size = 8;
  char16_t four[4];
  EXPECT_EQ(RegQueryValueExW(h, u"Port", nullptr, nullptr, reinterpret_cast<BYTE*>(four), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Mixed\\\u00c4rger Port");
  ASSERT_EQ(set_dword(h, u"MyValue", 5), ERROR_SUCCESS);
  ASSERT_EQ(set_dword(h, u"MYVALUE", 6), ERROR_SUCCESS);  // the same value
  // The umlaut differs in case as well, so matching has to fold letters beyond ASCII.
  HKEY again = open(HKEY_LOCAL_MACHINE, u"software\\MIXED\\\u00e4RGER port");
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(again, u"myvalue", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 6u);

  char16_t name[64];
  DWORD cch = 64;
  ASSERT_EQ(RegEnumValueW(again, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The second write changed the number but not the spelling, which stays that of the first write.
  EXPECT_EQ(std::u16string(name), u"MyValue");
  cch = 64;
  // No second entry, so both spellings went to one value.
  EXPECT_EQ(RegEnumValueW(again, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  HKEY parent = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixed");
  cch = 64;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"\u00c4rger Port");
  // The length comes back without the terminator: 5 letters, a space and 4 letters.
  EXPECT_EQ(cch, 10u);
}

TEST_F(Registry, EnumerationFollowsTheSizeProtocol) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Enum");
  // Created out of order on purpose. Each handle is closed at once, as only the names matter here.
  for (const char16_t* k : {u"Zeta", u"alpha", u"Beta"}) RegCloseKey(create(h, k));
  ASSERT_EQ(set_sz(h, u"second", u"2"), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(h, u"First", u"one"), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(h, u"second", u"two"), ERROR_SUCCESS);  // rewriting keeps the place

  // Keys come sorted without regard to case.
  std::vector<std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    char16_t name[8];
    DWORD cch = 8;
    LONG rc = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // After the call cch holds the length of the name, no longer the room in the buffer, so it has
    // to be set anew in each round.
    keys.emplace_back(name, cch);
  }
  // Sorting by plain character codes would give Beta, Zeta, alpha instead.
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"Beta", u"Zeta"}));
  char16_t tiny[5];
  DWORD cch = 5;  // "alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(h, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  // Values come in the order they were first written.
  char16_t name[16];
  cch = 16;
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"second");
  // The size is that of the rewritten text: "two" and its null take 4 units, 8 bytes.
  EXPECT_EQ(size, 8u);
  // Room for 4 bytes where 8 are needed: the name fits but the data does not, and the full size is
  // reported.
  char16_t data[2];
  size = sizeof data;
  cch = 16;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  cch = 3;  // "second" does not fit; the data size is still reported
  size = 0;
  EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, &type, nullptr, &size), ERROR_MORE_DATA);
  cch = 16;
  // "First" sorts before "second" but was written after it, so it has index 1.
  ASSERT_EQ(RegEnumValueW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"First");
  cch = 16;
  EXPECT_EQ(RegEnumValueW(h, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, QueryInfoGivesCountsAndLongestNames) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Info");
  RegCloseKey(create(h, u"abc"));
  RegCloseKey(create(h, u"abcdefg"));
  ASSERT_EQ(set_sz(h, u"LongestName", u"12345"), ERROR_SUCCESS);
  ASSERT_EQ(set_dword(h, u"d", 1), ERROR_SUCCESS);
  DWORD subkeys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, &max_sub, nullptr, &values, &max_name, &max_data,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  // Name lengths count characters without the terminator: "abcdefg" gives 7, and "LongestName"
  // below gives 11.
  EXPECT_EQ(max_sub, 7u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 11u);
  // The data length is in bytes and includes the terminator: "12345" takes (5 + 1) * 2 = 12, more
  // than the 4 of the DWORD.
  EXPECT_EQ(max_data, 12u);
}

TEST_F(Registry, ErrorCodes) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Err\\Child");
  HKEY parent = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Err", KEY_READ);
  // Starts as a value that is not null, so the check after the failed open shows that the call
  // cleared it.
  HKEY out = reinterpret_cast<HKEY>(1);
  DWORD size = 4, v = 0;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  // A path is relative to its parent key and may not begin with a backslash.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE", 0, KEY_READ, &out), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(h, u"none", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(h, u"none"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(set_dword(h, u"x", 1), ERROR_SUCCESS);
  // A data buffer without a size is refused, because the call could not know how much room there
  // is.
  EXPECT_EQ(RegQueryValueExW(h, u"x", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x1234), u"x", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  // Writing through a key opened for reading.
  EXPECT_EQ(set_dword(parent, u"x", 1), ERROR_ACCESS_DENIED);
  // Err has no value "x"; only its subkey does. Access is thus checked before the value is looked
  // up.
  EXPECT_EQ(RegDeleteValueW(parent, u"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(parent, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_ACCESS_DENIED);
  // The right to write does not include the right to read.
  HKEY writer = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Err\\Child", KEY_SET_VALUE);
  EXPECT_EQ(RegQueryValueExW(writer, u"x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  // A key with subkeys is not deleted by RegDeleteKeyW; nor is a hive.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Err"), ERROR_ACCESS_DENIED);
  // The empty path names the hive itself.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing"), ERROR_FILE_NOT_FOUND);
  // A handle whose key another handle deleted.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Err\\Child"), ERROR_SUCCESS);
  // h still refers to the deleted Child, so the answer differs from the ERROR_FILE_NOT_FOUND of a
  // path that does not exist.
  EXPECT_EQ(set_dword(h, u"x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(h, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(h, u"", 0, KEY_READ, &out), ERROR_KEY_DELETED);
  // Closing twice.
  HKEY once = nullptr;
  // Opened without the helper, since this handle must be closed by the test and not be recorded.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &once), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(once), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(once), ERROR_INVALID_HANDLE);
}

// Every committed change raises the counter by one; reads and opening a key that
// exists (also with RegCreateKeyExW) leave it.
TEST_F(Registry, EveryChangeRaisesTheCounterAndNothingElseDoes) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Counted");
  ASSERT_EQ(set_dword(h, u"x", 1), ERROR_SUCCESS);
  // A counter that cannot be read fails the test and counts as -1, so the steps can still go on.
  auto count = [] {
    auto c = zrt::registry::change_count();
    EXPECT_TRUE(c);
    return c.value_or(-1);
  };
  // raises is the exact difference expected in the counter, and run must return ERROR_SUCCESS.
  struct Step {
    const char* what;
    std::function<LONG()> run;
    int64_t raises;
  };
  HKEY out = nullptr;
  DWORD v = 0, size = 4;
  // The steps build on each other, so their order matters. Creating a\b makes two keys but counts
  // as one change. Deleting a\b leaves a for the tree deletion. The step that deletes a missing
  // value turns its expected error into ERROR_SUCCESS to fit the common check.
  const std::vector<Step> steps{
      {"set a value", [&] { return set_dword(h, u"y", 2); }, 1},
      {"overwrite it", [&] { return set_dword(h, u"y", 3); }, 1},
      {"create a key", [&] { return RegCreateKeyExW(h, u"a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr); }, 1},
      {"create it again", [&] { return RegCreateKeyExW(h, u"a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr); }, 0},
      {"open it", [&] { return RegOpenKeyExW(h, u"a\\b", 0, KEY_READ, &out); }, 0},
      {"read a value", [&] { return RegQueryValueExW(h, u"y", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size); }, 0},
      {"enumerate", [&] {
         char16_t name[8];
         DWORD cch = 8;
         return RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
       }, 0},
      {"delete a value", [&] { return RegDeleteValueW(h, u"y"); }, 1},
      {"delete a missing value", [&] { return RegDeleteValueW(h, u"y") == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : 1; }, 0},
      {"delete a key", [&] { return RegDeleteKeyW(h, u"a\\b"); }, 1},
      {"delete a tree", [&] { return RegDeleteTreeW(h, u"a"); }, 1},
  };
  for (const Step& step : steps) {
    const int64_t before = count();
    EXPECT_EQ(step.run(), ERROR_SUCCESS) << step.what;
    // Clearing out keeps the next step from closing the same handle again. The close comes before
    // the second count, so closing must not raise the counter either.
    if (out) RegCloseKey(std::exchange(out, nullptr));
    EXPECT_EQ(count() - before, step.raises) << step.what;
  }
}

// Once a call has run, running it again prepares no statement: each text is
// prepared once per connection and reused.
TEST_F(Registry, StatementsArePreparedOnceAndReused) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Reused");
  // Each round deletes the value and the tree it made, so the next one takes the same paths and
  // creates them anew.
  auto round = [&] {
    HKEY k = nullptr;
    DWORD v = 7, size = 4, type = 0;
    EXPECT_EQ(set_dword(h, u"v", v), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(h, u"v", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(h, u"none", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Reused", u"v", RRF_RT_REG_DWORD, nullptr, &v, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(h, u"sub\\deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Reused\\sub", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    char16_t name[16];
    DWORD cch = 16;
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    cch = 16;
    EXPECT_EQ(RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Every output may be null; the call still has to succeed.
    EXPECT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(h, u"v"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(h, u"sub"), ERROR_SUCCESS);
    EXPECT_TRUE(zrt::registry::change_count());
  };
  // The first round may prepare whatever it needs. The two after it must leave the counts exactly
  // as they were.
  round();
  const auto before = zrt::sql::preparation_counts();
  round();
  round();
  EXPECT_EQ(zrt::sql::preparation_counts(), before);
}

TEST_F(Registry, DeleteTreeRemovesEverythingBelow) {
  // Creates the keys in between as well, which gives the tree several levels to delete.
  HKEY deep = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\a\\b\\c");
  ASSERT_EQ(set_dword(deep, u"v", 1), ERROR_SUCCESS);
  HKEY tree = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree");
  ASSERT_EQ(set_dword(tree, u"top", 1), ERROR_SUCCESS);
  // Its name begins with "Tree", so a deletion that merely compared the start of the path would
  // take it along.
  RegCloseKey(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree2"));  // a neighbour stays

  ASSERT_EQ(RegDeleteTreeW(tree, nullptr), ERROR_SUCCESS);  // contents only
  // Starts at 9 so that the zeros checked below must come from the call.
  DWORD subkeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyW(tree, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  // The key behind deep went with the contents, while tree itself stayed usable above.
  EXPECT_EQ(set_dword(deep, u"v", 2), ERROR_KEY_DELETED);

  // With a name given, the named key goes too and not only what is below it.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"), ERROR_SUCCESS);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree2", 0, KEY_READ, &out), ERROR_SUCCESS);
  RegCloseKey(out);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, CreateReportsDisposition) {
  HKEY h = nullptr;
  DWORD disp = 0;
  // The backslash at the end is accepted and adds no level: the second call finds the same key
  // without it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Disp\\x\\", 0, nullptr, 0, KEY_READ, nullptr, &h, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(h);
  // Other case, same key: it is opened and not created a second time.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\disp\\X", 0, nullptr, 0, KEY_READ, nullptr, &h, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(h);
}

TEST_F(Registry, AnsiFormsConvertWithUtf8) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ansi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  // The literal is in two parts because a hex escape takes in all hex digits that follow, and the
  // letter e is one of them.
  const char text[] = "Gr\xc3\xbc\xc3\x9f" "e";  // "Grüße"
  ASSERT_EQ(RegSetValueExA(h, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  char16_t wide[16];
  DWORD size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(h, u"name", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe");
  // Five characters and the null in UTF-16 make 12 bytes.
  EXPECT_EQ(size, 12u);

  DWORD ansi_size = 0;
  ASSERT_EQ(RegQueryValueExA(h, "NAME", nullptr, nullptr, nullptr, &ansi_size), ERROR_SUCCESS);
  // The same text takes 8 bytes in UTF-8: three plain letters, two letters of two bytes each and
  // the null. The size must be that of the converted text, not the 12 bytes of the wide form.
  EXPECT_EQ(ansi_size, sizeof text);
  char back[16];
  // Less than the 8 bytes needed, so the converted text must be refused too.
  ansi_size = 4;
  EXPECT_EQ(RegQueryValueExA(h, "NAME", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &ansi_size), ERROR_MORE_DATA);
  ansi_size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(h, "NAME", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &ansi_size), ERROR_SUCCESS);
  EXPECT_STREQ(back, text);
  RegCloseKey(h);
}

TEST_F(Registry, CurrentUserIsTheUsersOwnSubtree) {
  HKEY h = create(HKEY_CURRENT_USER, u"Software\\Mine");
  ASSERT_EQ(set_dword(h, u"n", 3), ERROR_SUCCESS);
  const passwd* pw = getpwuid(getuid());
  // getpwuid gives null for a user id without an account entry, as can happen in a container; the
  // subtree is then expected under "uid" and the number.
  auto account = pw ? std::string(pw->pw_name) : "uid" + std::to_string(getuid());
  auto user = zrt::to_utf16(account) + u"\\Software\\Mine";
  // Reads through HKEY_USERS what was written through HKEY_CURRENT_USER, so both must lead to one
  // key.
  HKEY seen = open(HKEY_USERS, user.c_str());
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(seen, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
}

TEST_F(Registry, GetValueChecksTheType) {
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get\\Sub");
  ASSERT_EQ(set_dword(h, u"d", 42), ERROR_SUCCESS);
  DWORD v = 0, size = 4, type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get\\Sub", u"d", RRF_RT_REG_DWORD, &type, &v, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 42u);
  // The value exists, but a DWORD does not pass a filter for strings. That is a different error
  // from the missing key below.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get\\Sub", u"d", RRF_RT_REG_SZ, &type, &v, &size),
            ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get\\None", u"d", RRF_RT_ANY, &type, &v, &size),
            ERROR_FILE_NOT_FOUND);
}

// The spooler calls into its monitors on several threads at once.
TEST_F(Registry, ThreadsOfOneProcessShareTheStore) {
  constexpr int kThreads = 4, kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kKeys; ++i) {
        // Thread and round are both in the name, such as t2_17, so no two creations meet on one
        // key and each adds one subkey.
        auto path = u"SOFTWARE\\Threads\\t" + zrt::to_utf16(std::to_string(t) + "_" + std::to_string(i));
        HKEY h = nullptr;
        // Calls the API directly because the create helper adds to opened_, which has no lock. A
        // thread that fails stops early, and the count at the end shows it.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
          return;
        set_dword(h, u"i", static_cast<DWORD>(i));
        RegCloseKey(h);
      }
    });
  // All threads must be done before the keys are counted.
  for (auto& th : threads) th.join();
  HKEY h = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Threads");
  DWORD subkeys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 4 threads with 25 keys each make 100; a lost creation would give fewer.
  EXPECT_EQ(subkeys, static_cast<DWORD>(kThreads * kKeys));
}

TEST_F(Registry, AnotherRootIsAnotherStore) {
  // Made under the first root, and still open when the root changes.
  HKEY h = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\First");
  auto other = zrt::testing::make_temp_dir();
  zrt::root::set(other);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\First", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // The handle is refused outright, so a write meant for the first store cannot land in the
  // second.
  EXPECT_EQ(set_dword(h, u"x", 1), ERROR_INVALID_HANDLE);  // a handle of the old root
  // Using the new root was enough to create its database, even though the open found no key.
  EXPECT_TRUE(std::filesystem::exists(other / "registry.db"));
  // The checks above are all EXPECT, so this line is reached even when one fails, and the root is
  // back before the other directory is removed.
  zrt::root::set(root());
  std::filesystem::remove_all(other);
}

}  // namespace
