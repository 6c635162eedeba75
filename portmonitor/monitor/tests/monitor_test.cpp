// Entry, port list, port configuration and Xcv commands of the monitor.
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "monitor_fixture.h"
#include "zrt/config.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "win/wts.h"

namespace pm_test {
namespace {

using port_registry::PortConfigRecord;

// Turns any memory into a vector, so that blocks compare by content and a mismatch prints its
// bytes.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Tests that need a running monitor with an empty port list. Ports asks the monitor and KeyExists
// asks the registry, and the tests use both because a port lives in both places.
class PortConfig : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(Start()) << GetLastError();
  }

  std::vector<std::u16string> Ports() {
    DWORD needed = 0, count = 0;
    // With no buffer this call just reports the bytes needed, and its result is ignored because it
    // fails as soon as there is a port.
    table_->pfnEnumPorts(monitor_, nullptr, 1, nullptr, 0, &needed, &count);
    // The extra byte keeps the buffer pointer non-null when there are no ports and needed is 0.
    std::vector<BYTE> buf(needed + 1);
    EXPECT_TRUE(table_->pfnEnumPorts(monitor_, nullptr, 1, buf.data(), needed, &needed, &count));
    std::vector<std::u16string> out;
    for (DWORD i = 0; i < count; ++i) out.emplace_back(reinterpret_cast<PORT_INFO_1W*>(buf.data())[i].pName);
    return out;
  }

  bool KeyExists(std::u16string_view port) {
    HKEY k = nullptr;
    std::u16string path = MonitorKeyPath() + u"\\Ports\\" + std::u16string(port);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
};

// Adds one port with adapter settings and one with a network address, then checks the raw block
// and the values derived from it. The two set different unit flags, so a flag written under
// another's name shows up.
TEST_F(PortConfig, AddPortStoresThePropertyBlockAndTheElevenUnitValues) {
  PortConfigRecord usb = ConfigRecord(u"USB001", port_registry::kPortKindPrinter);
  usb.properties.host_adapter = 1;
  usb.properties.target_id = 3;
  usb.properties.unit_turnover = 1;
  usb.properties.unit_mg_jis = 1;
  usb.properties.reserved_number1 = 5000;
  usb.properties.reserved_number2 = 24;
  usb.properties.throughput_report = 1;
  PortConfigRecord net = ConfigRecord(u"Card 10.0.0.7", port_registry::kPortKindPrinter);
  const uint8_t ip[16] = {10, 0, 0, 7};
  std::memcpy(net.properties.network_address, ip, 16);
  net.properties.unit_laminate = 1;
  net.properties.unit_ic_contactless = 1;
  ASSERT_EQ(AddPort(usb), 0u);
  ASSERT_EQ(AddPort(net), 0u);
  EXPECT_EQ(Ports(), (std::vector<std::u16string>{u"USB001", u"Card 10.0.0.7"}));

  struct Case {
    const PortConfigRecord* record;
    std::vector<std::pair<const char16_t*, std::vector<uint8_t>>> values;
  };
  // ScsiId packs the adapter into the high four bits and the target into the low four: adapter 1
  // and target 3 give 0x13. The network port leaves both at 0, and its address fills 16 bytes with
  // zeros after 10, 0, 0, 7.
  const Case cases[] = {
      {&usb,
       {{u"ScsiId", {0x13}}, {u"IPaddr", std::vector<uint8_t>(16)}, {u"IPv4v6", {0}}, {u"Unit_Turnover", {1}},
        {u"Unit_Remedy", {0}}, {u"Unit_ICConless", {0}}, {u"Unit_ICContact", {0}}, {u"Unit_MGISO", {0}},
        {u"Unit_MGJIS", {1}}, {u"Unit_Lock", {0}}, {u"Unit_Laminate", {0}}}},
      {&net,
       {{u"ScsiId", {0}}, {u"IPaddr", Bytes(ip, 16)}, {u"IPv4v6", {0}}, {u"Unit_Turnover", {0}},
        {u"Unit_Remedy", {0}}, {u"Unit_ICConless", {1}}, {u"Unit_ICContact", {0}}, {u"Unit_MGISO", {0}},
        {u"Unit_MGJIS", {0}}, {u"Unit_Lock", {0}}, {u"Unit_Laminate", {1}}}},
  };
  for (const auto& c : cases) {
    std::u16string name = c.record->port_name;
    EXPECT_EQ(Value(name, u"Property"), Bytes(&c.record->properties, sizeof c.record->properties));
    // The message shows just the first five characters of the value's name, so a failure in any of
    // the eight unit values reads "Unit_".
    for (const auto& [value, bytes] : c.values) EXPECT_EQ(Value(name, value), bytes) << std::string(value, value + 5);
  }

  // A restart reads the ports back from the registry in their key order.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Ports().size(), 2u);
  // The lower-case name finds USB001. The handle is the port's record itself, which lets the test
  // compare the reloaded properties directly.
  auto* port = static_cast<pm::PortRecord*>(OpenPort(u"usb001"));
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(Bytes(&port->properties, 648), Bytes(&usb.properties, 648));
}

// Each case breaks one rule of AddPort, and the port list must still be empty after it. The keys
// are checked at the end, since a refused port could still have left one in the registry.
TEST_F(PortConfig, AddPortRefusesBadInputAndLeavesNothing) {
  PortConfigRecord good = ConfigRecord(u"P1", 3);
  PortConfigRecord empty = ConfigRecord(u"", 3);
  PortConfigRecord nested = ConfigRecord(u"A\\B", 3);
  PortConfigRecord unterminated = ConfigRecord(u"", 3);
  // Overwrites the whole name array, terminator included. The later check for a key of 63 X
  // characters shows that such a name is refused and not cut to fit.
  std::fill(std::begin(unterminated.port_name), std::end(unterminated.port_name), u'X');
  struct Case {
    const char* what;
    PortConfigRecord* record;
    DWORD size;
    ACCESS_MASK access;
    DWORD error;
  };
  // The record is 792 bytes, so 791 is one short. The last case sends a valid record and fails on
  // the handle's access alone.
  const Case cases[] = {
      {"short", &good, 791, SERVER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER},
      {"empty name", &empty, 792, SERVER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER},
      {"backslash", &nested, 792, SERVER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER},
      {"no terminator", &unterminated, 792, SERVER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER},
      {"no administration", &good, 792, SERVER_ACCESS_ENUMERATE, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    DWORD needed = 0;
    EXPECT_EQ(Xcv(u"AddPort", c.record, c.size, nullptr, 0, &needed, u"", c.access), c.error) << c.what;
    EXPECT_TRUE(Ports().empty()) << c.what;
  }
  // The nested name would have created key A on the way to A\B, so the parent is what gets
  // checked.
  EXPECT_FALSE(KeyExists(u"P1"));
  EXPECT_FALSE(KeyExists(u"A"));
  EXPECT_FALSE(KeyExists(std::u16string(63, u'X')));
}

// Takes one port through a refusal for lack of access, a refusal during a job and then a
// successful change. An open handle alone does not block ConfigPort; a started document does.
TEST_F(PortConfig, ConfigPortReplacesThePropertiesExceptDuringAJob) {
  ASSERT_EQ(AddPort(ConfigRecord(u"P1", port_registry::kPortKindNull)), 0u);
  PortConfigRecord changed = ConfigRecord(u"p1", port_registry::kPortKindPrinter);
  changed.properties.host_adapter = 2;
  changed.properties.target_id = 14;
  EXPECT_EQ(Xcv(u"ConfigPort", &changed, sizeof changed, nullptr, 0, nullptr, u"", SERVER_ACCESS_ENUMERATE),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE port = OpenPort(u"P1");
  ASSERT_TRUE(table_->pfnStartDocPort(port, nullptr, 1, 1, nullptr));
  EXPECT_EQ(Xcv(u"ConfigPort", &changed, sizeof changed), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused change must not have reached the registry either: the block's first byte still has
  // the null port's value.
  EXPECT_EQ(Value(u"P1", u"Property")[0], 0);
  ASSERT_TRUE(table_->pfnEndDocPort(port));
  EXPECT_EQ(Xcv(u"ConfigPort", &changed, sizeof changed), 0u);
  EXPECT_EQ(Value(u"P1", u"Property"), Bytes(&changed.properties, 648));
  // Adapter 2 and target 14 pack into 0x2E.
  EXPECT_EQ(Value(u"P1", u"ScsiId"), std::vector<uint8_t>{0x2E});
  // The handle was opened before the change, so this shows that the live record is updated in
  // place and not just the registry.
  EXPECT_EQ(static_cast<pm::PortRecord*>(port)->properties.port_kind, port_registry::kPortKindPrinter);
  PortConfigRecord unknown = ConfigRecord(u"P2", 3);
  EXPECT_EQ(Xcv(u"ConfigPort", &unknown, sizeof unknown), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  table_->pfnClosePort(port);
}

// The port is chosen by the name the Xcv handle was opened with, not by the input data. The answer
// is a freshly built record: only the property block comes back as it was stored.
TEST_F(PortConfig, GetConfigInfoReturnsTheRecordOfTheHandlesPort) {
  PortConfigRecord r = ConfigRecord(u"P1", port_registry::kPortKindNull);
  r.properties.reserved_number1 = 5000;
  // A marker that must not come back: the returned record has 0 in this field.
  r.reserved = 77;
  ASSERT_EQ(AddPort(r), 0u);
  PortConfigRecord out{};
  DWORD needed = 0;
  EXPECT_EQ(Xcv(u"GetConfigInfo", nullptr, 0, &out, 791, &needed, u"P1"), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 792u);
  // Any caller may read a configuration.
  EXPECT_EQ(Xcv(u"GetConfigInfo", nullptr, 0, &out, sizeof out, &needed, u"p1", SERVER_ACCESS_ENUMERATE), 0u);
  // The name is returned as the caller spelled it, p1, although the port was added as P1.
  EXPECT_EQ(std::u16string(out.port_name), u"p1");
  EXPECT_EQ(out.version, 1u);
  EXPECT_EQ(out.tag, 0x04F1405Fu);
  EXPECT_EQ(out.record_size, 792u);
  EXPECT_EQ(out.reserved, 0u);
  EXPECT_EQ(Bytes(&out.properties, 648), Bytes(&r.properties, 648));
  EXPECT_EQ(Xcv(u"GetConfigInfo", nullptr, 0, &out, sizeof out, &needed, u"P9"),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // While a document is open on the port, even reading its configuration is refused as in use.
  HANDLE port = OpenPort(u"P1");
  ASSERT_TRUE(table_->pfnStartDocPort(port, nullptr, 1, 1, nullptr));
  EXPECT_EQ(Xcv(u"GetConfigInfo", nullptr, 0, &out, sizeof out, &needed, u"P1"),
            static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
  table_->pfnEndDocPort(port);
  table_->pfnClosePort(port);
}

// AddPort cannot take a name of 100 characters, so the key is written straight into the registry
// and the monitor restarted to load it. The full name still finds the port; just the copy in the
// record is cut.
TEST_F(PortConfig, GetConfigInfoCutsALongRegistryNameToItsField) {
  std::u16string longname(100, u'L');
  std::u16string path = MonitorKeyPath() + u"\\Ports\\" + longname;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  port_registry::PortPropertyBlock block{};
  RegSetValueExW(k, u"Property", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&block), sizeof block);
  RegCloseKey(k);
  ASSERT_TRUE(Start());
  PortConfigRecord out{};
  // Filling the field with question marks makes the terminator count: the result has exactly 63
  // characters only if the monitor writes a zero after them.
  std::fill(std::begin(out.port_name), std::end(out.port_name), u'?');
  EXPECT_EQ(Xcv(u"GetConfigInfo", nullptr, 0, &out, sizeof out, nullptr, longname), 0u);
  EXPECT_EQ(std::u16string(out.port_name), std::u16string(63, u'L'));
}

// The command takes a fixed buffer of 118 characters, 236 bytes, with the name at its start. The
// refusals come first and leave P1 in place for the one delete that works.
TEST_F(PortConfig, DeletePortRemovesAClosedPortOnly) {
  ASSERT_EQ(AddPort(ConfigRecord(u"P1", 3)), 0u);
  std::vector<char16_t> name(118);
  std::u16string p1 = u"P1";
  std::copy(p1.begin(), p1.end(), name.begin());
  const DWORD size = 236;
  EXPECT_EQ(Xcv(u"DeletePort", name.data(), size, nullptr, 0, nullptr, u"", SERVER_ACCESS_ENUMERATE),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Xcv(u"DeletePort", name.data(), size - 1), static_cast<DWORD>(ERROR_INVALID_DATA));
  DWORD needed = 0;
  EXPECT_EQ(table_->pfnXcvDataPort(nullptr, u"DeletePort", reinterpret_cast<PBYTE>(name.data()), size, nullptr, 0,
                                   &needed),
            static_cast<DWORD>(ERROR_INVALID_DATA))
      << "no Xcv handle";
  // A buffer of the right size without a zero in it is refused as invalid data, the same answer as
  // for a wrong size.
  std::vector<char16_t> unterminated(118, u'P');
  EXPECT_EQ(Xcv(u"DeletePort", unterminated.data(), size), static_cast<DWORD>(ERROR_INVALID_DATA));
  // An open handle is enough to block the delete; no document has to be started. The key must
  // survive the refusal.
  HANDLE port = OpenPort(u"P1");
  EXPECT_EQ(Xcv(u"DeletePort", name.data(), size), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
  EXPECT_TRUE(KeyExists(u"P1"));
  table_->pfnClosePort(port);
  EXPECT_EQ(Xcv(u"DeletePort", name.data(), size), 0u);
  EXPECT_FALSE(KeyExists(u"P1"));
  EXPECT_TRUE(Ports().empty());
  // Once the port is gone the same request reports a bad parameter, not bad data: the buffer is
  // well formed but names no port.
  EXPECT_EQ(Xcv(u"DeletePort", name.data(), size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Deleting a port while other threads open it or read its configuration:
// each call sees the port whole or not at all (the sanitizer sees the rest).
TEST_F(PortConfig, DeletingAPortRacesNoOpenOrConfigurationRead) {
  std::vector<char16_t> name(118);
  std::u16string p1 = u"P1";
  std::copy(p1.begin(), p1.end(), name.begin());
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(AddPort(ConfigRecord(u"P1", 3)), 0u);
    std::atomic<bool> go{false};
    // Starts at 99, a value that does not count as success. Each thread writes its own element, so
    // the vector needs no lock; the results are read after the joins.
    std::vector<DWORD> deletes(2, 99);
    std::vector<std::thread> threads;
    // The threads spin on go so that they start together. Without it, the first could finish
    // before the last was created and there would be little to race.
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        deletes[i] = Xcv(u"DeletePort", name.data(), 236);
      });
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      HANDLE h = nullptr;
      // Closes at once when the open succeeds. A delete that falls between the two calls is
      // refused as in use.
      if (table_->pfnOpenPort(monitor_, p1.data(), &h)) table_->pfnClosePort(h);
    });
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      port_registry::PortConfigRecord out{};
      DWORD needed = 0;
      // The read may fail because the port is already gone. If it succeeds, the record must hold
      // the kind the port was added with, not a half-released one.
      if (Xcv(u"GetConfigInfo", nullptr, 0, &out, sizeof out, &needed, u"P1") == 0) {
        EXPECT_EQ(out.properties.port_kind, 3u);
      }
    });
    go = true;
    for (auto& t : threads) t.join();
    // One delete took the port (or the open held it and both were refused).
    int taken = 0;
    // Counts the deletes that returned 0. Two would mean that both threads removed the same port,
    // which the check for exactly 1 catches.
    for (DWORD d : deletes) taken += d == 0;
    if (taken == 0) {
      // With all handles closed by now, a port that survived both deletes must go here, which also
      // lets the next round add P1 again.
      ASSERT_EQ(Xcv(u"DeletePort", name.data(), 236), 0u);
      taken = 1;
    }
    EXPECT_EQ(taken, 1) << "round " << round;
    ASSERT_TRUE(Ports().empty());
  }
}

// Commands with short, fixed answers, and the entries that refuse what they are asked.
TEST_F(PortConfig, SmallCommandsAndFixedAnswers) {
  WCHAR ui[32] = {};
  DWORD needed = 0;
  const std::u16string want = ZRT_PM_USB ? u"usbpmui64.dll" : u"netpmui64.dll";
  EXPECT_EQ(Xcv(u"MonitorUI", nullptr, 0, ui, 4, &needed), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Counts the name with its terminator in two-byte characters, plus 2 bytes more: 13 characters
  // give 2 * 14 + 2 = 30.
  EXPECT_EQ(needed, 2 * (want.size() + 1) + 2);
  EXPECT_EQ(Xcv(u"MonitorUI", nullptr, 0, ui, sizeof ui, &needed), 0u);
  EXPECT_EQ(std::u16string(ui), want);
  BYTE junk[3] = {1, 2, 3};
  EXPECT_EQ(Xcv(u"CleanupPort", junk, 3), 0u);
  // Command names match by exact case, unlike port names, so the lower-case spelling is an unknown
  // command.
  EXPECT_EQ(Xcv(u"cleanupport", junk, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Xcv(u"AddPorts", junk, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Levels 1 and 2 are known but this input is refused; level 3 is refused as a level.
  for (DWORD level : {1u, 2u, 3u}) {
    EXPECT_FALSE(table_->pfnAddPortEx(monitor_, nullptr, level, junk, nullptr));
    EXPECT_EQ(GetLastError(), level == 3 ? static_cast<DWORD>(ERROR_INVALID_LEVEL) : ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(table_->pfnSendRecvBidiDataFromPort(nullptr, 0, u"Get", nullptr, nullptr),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // An Xcv handle keeps at most 257 characters of its object's name.
  std::u16string longname(300, u'O');
  HANDLE h = nullptr;
  ASSERT_TRUE(table_->pfnXcvOpenPort(monitor_, longname.c_str(), 0, &h));
  // Reads the record behind the handle, since the cut happens silently: the open succeeds with all
  // 300 characters.
  EXPECT_EQ(std::u16string(static_cast<pm::XcvHandleRecord*>(h)->object), std::u16string(257, u'O'));
  EXPECT_TRUE(table_->pfnXcvClosePort(h));
  EXPECT_FALSE(table_->pfnXcvClosePort(nullptr));
}

// One port of each kind, so that the sizes, descriptions and types can all be told apart. The
// ports come back in the order they were added.
TEST_F(PortConfig, EnumPortsSizesDescriptionsAndTypes) {
  ASSERT_EQ(AddPort(ConfigRecord(u"NUL1", port_registry::kPortKindNull)), 0u);
  ASSERT_EQ(AddPort(ConfigRecord(u"FILE1", port_registry::kPortKindFile)), 0u);
  ASSERT_EQ(AddPort(ConfigRecord(u"CARD1", port_registry::kPortKindPrinter)), 0u);
  // The count starts at 7 to show that a failing call resets it to 0.
  DWORD needed = 0, count = 7;
  EXPECT_FALSE(table_->pfnEnumPorts(monitor_, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(count, 0u);
  const std::u16string monitor = pm::kMonitorName, printer = pm::kPrinterPortDescription;
  // Each port takes a 32-byte structure with 8-byte pointers and three 2-byte terminators, hence
  // 38, plus the monitor name. The second part adds up the characters of the port names and
  // descriptions: NUL1 is 4 and "NULL Port" is 9.
  EXPECT_EQ(needed, 3 * (38 + 2 * monitor.size()) + 2 * (4 + 9 + 5 + 9 + 5 + printer.size()));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(table_->pfnEnumPorts(monitor_, nullptr, 2, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 3u);
  auto* info = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  const std::u16string descriptions[] = {u"NULL Port", u"FILE Port", printer};
  const DWORD types[] = {PORT_TYPE_WRITE, PORT_TYPE_WRITE, PORT_TYPE_WRITE | PORT_TYPE_READ};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(info[i].pMonitorName), monitor);
    EXPECT_EQ(std::u16string(info[i].pDescription), descriptions[i]);
    EXPECT_EQ(info[i].fPortType, types[i]);
  }
  table_->pfnEnumPorts(monitor_, nullptr, 1, nullptr, 0, &needed, &count);
  // Level 1 has one pointer and one terminator for each port, 3 * (8 + 2) = 30, and the three
  // names.
  EXPECT_EQ(needed, 2u * (4 + 5 + 5) + 30);
  // Level 0 returns no data, so it succeeds without a buffer and still counts the ports.
  EXPECT_TRUE(table_->pfnEnumPorts(monitor_, nullptr, 0, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 3u);
  // The size passed here is 0, left by the call before, yet the answer is a bad level and not a
  // small buffer.
  EXPECT_FALSE(table_->pfnEnumPorts(monitor_, nullptr, 3, buf.data(), needed, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

// Walks one null port through its handle states: open, refused outside a job, in a job, closed.
TEST_F(PortConfig, PortHandlesAreCheckedAndNamesMatchWithoutCase) {
  ASSERT_EQ(AddPort(ConfigRecord(u"Card", port_registry::kPortKindNull)), 0u);
  HANDLE h = nullptr;
  std::u16string other = u"CARD", unknown = u"Card2";
  ASSERT_TRUE(table_->pfnOpenPort(monitor_, other.data(), &h));
  // The failed open is given the same variable, and h is used as the Card port from here on, so a
  // failed open must leave the caller's handle untouched.
  EXPECT_FALSE(table_->pfnOpenPort(monitor_, unknown.data(), &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  // Memory that is no port record: the call must recognise this from its content and refuse it.
  DWORD foreign[64] = {0x1234};
  BYTE data[4] = {};
  DWORD written = 0;
  EXPECT_FALSE(table_->pfnWritePort(foreign, data, 4, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(table_->pfnClosePort(monitor_));  // the monitor handle is no port
  // Without a job nothing is written; a null port takes and drops everything.
  EXPECT_FALSE(table_->pfnWritePort(h, data, 4, &written));
  EXPECT_FALSE(table_->pfnEndDocPort(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(table_->pfnStartDocPort(h, nullptr, 5, 1, nullptr));
  EXPECT_FALSE(table_->pfnStartDocPort(h, nullptr, 6, 1, nullptr));  // one job at a time
  EXPECT_TRUE(table_->pfnWritePort(h, data, 4, &written));
  EXPECT_EQ(written, 4u);
  // A null port accepts writes but has nothing to read, and says so even during a job.
  EXPECT_FALSE(table_->pfnReadPort(h, data, 4, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANTREAD));
  EXPECT_TRUE(table_->pfnEndDocPort(h));
  EXPECT_TRUE(table_->pfnClosePort(h));
}

// Starts the monitor three times on a registry that changes in between, since the ports are loaded
// at start.
TEST_F(MonitorTest, StartUpReadsThePortKeys) {
  // No "Ports" key: an empty list.
  ASSERT_TRUE(Start());
  DWORD needed = 1, count = 1;
  EXPECT_TRUE(table_->pfnEnumPorts(monitor_, nullptr, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);

  // A "Property" value of 600 bytes is read with the rest zero.
  std::vector<uint8_t> short_block(600, 0x11);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root_, u"Ports\\Short", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegSetValueExW(k, u"Property", 0, REG_BINARY, short_block.data(), 600);
  RegCloseKey(k);
  ASSERT_TRUE(Start());
  auto* port = static_cast<pm::PortRecord*>(OpenPort(u"Short"));
  ASSERT_NE(port, nullptr);
  auto* b = reinterpret_cast<const uint8_t*>(&port->properties);
  EXPECT_EQ(b[599], 0x11);
  EXPECT_EQ(std::vector<uint8_t>(b + 600, b + 648), std::vector<uint8_t>(48));

  // A port key without "Property" stops the start.
  ASSERT_EQ(RegCreateKeyExW(root_, u"Ports\\Bare", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  // One bad key makes the whole start fail, although the key Short beside it loaded a moment ago.
  // The error is that of the value that was not found.
  EXPECT_FALSE(Start());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Sets the configured version, reads the class and finally starts the monitor to see the size of
// its function table.
TEST_F(MonitorTest, OsClassFollowsTheVersionAndSizesTheTable) {
  struct Case {
    int major, minor, product;
    int os_class;
  };
  // Product type decides within 5.2: 1 gives 201, 2 and 3 give 202, and 9 gives -1. Version 5.3
  // falls in with 5.1, and majors 2 and 10 both give 207.
  const Case cases[] = {
      {2, 0, 1, 207}, {4, 0, 1, -1},  {5, 0, 1, 103}, {5, 1, 1, 104}, {5, 2, 1, 201},
      {5, 2, 3, 202}, {5, 2, 2, 202}, {5, 2, 9, -1},  {5, 3, 1, 104}, {10, 0, 1, 207},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(zrt::config::set("os.major", std::to_string(c.major)));
    ASSERT_TRUE(zrt::config::set("os.minor", std::to_string(c.minor)));
    ASSERT_TRUE(zrt::config::set("os.product_type", std::to_string(c.product)));
    zrt::root::set(root());  // the class is kept per root
    EXPECT_EQ(pm::GetMonitorOsClass(), c.os_class) << c.major << "." << c.minor << " " << c.product;
  }
  ASSERT_TRUE(zrt::config::set("os.major", "5"));
  ASSERT_TRUE(zrt::config::set("os.minor", "0"));
  zrt::root::set(root());
  // Registry handles belong to the root they were opened on.
  RegCloseKey(root_);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, MonitorKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &root_, nullptr),
            ERROR_SUCCESS);
  // The init structure still holds the key that was just closed. TearDown closes the new one
  // through root_.
  init_.hckRegistryRoot = root_;
  ASSERT_TRUE(Start()) << GetLastError();
  EXPECT_EQ(table_->cbSize, 148u);
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

// Sends two valid statuses and one that is refused, then reads what the spooler recorded for the
// port.
TEST_F(PortConfig, PortStatusGoesToTheSpoolerInTheMonitorsOwnContext) {
  ASSERT_EQ(AddPort(ConfigRecord(u"CARD", port_registry::kPortKindPrinter)), 0u);
  auto* port = static_cast<pm::PortRecord*>(OpenPort(u"CARD"));
  EXPECT_TRUE(pm::SetPortStatus(*port, PORT_STATUS_PAPER_OUT, PORT_STATUS_TYPE_ERROR));
  EXPECT_TRUE(pm::SetPortStatus(*port, 0, PORT_STATUS_TYPE_INFO));
  // Status 13 is turned down before it reaches the spooler, which is why the history below has two
  // entries and not three.
  EXPECT_FALSE(pm::SetPortStatus(*port, 13, PORT_STATUS_TYPE_ERROR));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(port->client_token, nullptr);
  auto history = zrt::spooler::port_status_history(u"CARD");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].status, static_cast<DWORD>(PORT_STATUS_PAPER_OUT));
  EXPECT_EQ(history[0].severity, static_cast<DWORD>(PORT_STATUS_TYPE_ERROR));
  EXPECT_EQ(history[1].status, 0u);
  table_->pfnClosePort(port);
}

// The monitor is never started here, so the message does not depend on it. IDASYNC is the answer
// of a message box that nobody waits for; what was sent is checked in the root's log.
TEST_F(MonitorTest, SessionMessageReachesTheSessionsWithoutWaiting) {
  EXPECT_EQ(pm::ShowSessionMessage(u"Job size 12 bytes"), IDASYNC);
  std::ifstream in(root() / "log" / "wts-messages.jsonl");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("KQ-QWB Print Throuput"), std::string::npos);
  EXPECT_NE(text.find("Job size 12 bytes"), std::string::npos);
}

}  // namespace
}  // namespace pm_test
