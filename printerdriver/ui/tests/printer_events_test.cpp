// DrvPrinterEvent as the spooler calls it: installation with the tray query
// through bidi, configuration updates, and the event table.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bidi_values.h"
#include "child_process.h"
#include "cpd/device_tables.h"
#include "cpd/devmode.h"
#include "cpdui_fixture.h"
#include "win/bidispl.h"
#include "win/msxml.h"
#include "win/winddiui.h"
#include "zrt/config.h"
#include "zrt/text.h"

namespace cpdui::testing {
namespace {

constexpr char16_t kUserModeDriver[] = u"KQ-VDR Driver CM with UserMode";

// The root tag declares the bidi prefix, without which a namespace-aware parser would reject the
// document. The body goes in unescaped, so callers pass finished markup.
std::u16string Notification(std::u16string_view body) {
  return u"<bidi:Notification xmlns:bidi=\"urn:zrt6200:bidi\">" + std::u16string(body) + u"</bidi:Notification>";
}
// The value's type becomes the name of the inner element, so BIDI_INT and 256 give
// <BIDI_INT>256</BIDI_INT> inside Schema. Tests vary the type, value and path separately to spoil
// one part at a time.
std::u16string TrayElement(std::u16string_view schema, std::u16string_view type, std::u16string_view value) {
  return u"<Schema name=\"" + std::u16string(schema) + u"\"><" + std::u16string(type) + u">" + std::u16string(value) +
         u"</" + std::u16string(type) + u"></Schema>";
}

// A file that cannot be opened gives an empty list, because the first getline already fails.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PrinterEventsTest : public CpduiTest {
 protected:
  void SetUp() override {
    CpduiTest::SetUp();
    Resolve(event_, "DrvPrinterEvent");
  }

  // The printer's stored tail; empty when none is stored.
  std::vector<BYTE> StoredTail(const char16_t* printer = kPrinterName) {
    HANDLE h = nullptr;
    // Failure to open, failure to read and a value of another type all come back as an empty
    // vector, so a caller's size check catches each of them.
    if (!OpenPrinterW(Text(printer), &h, nullptr)) return {};
    std::vector<BYTE> tail(1024);
    DWORD type = 0, needed = 0;
    const DWORD rc = GetPrinterDataW(h, Text(cpd::kPrivateDevmodeValue), &type, tail.data(),
                                     static_cast<DWORD>(tail.size()), &needed);
    // Closed before the result is judged, so the early return below cannot leak the handle.
    ClosePrinter(h);
    if (rc != ERROR_SUCCESS || type != REG_BINARY) return {};
    // Cuts the 1024-byte buffer to the stored length, so that two tails can be compared whole with
    // ==.
    tail.resize(needed);
    return tail;
  }
  // A view into the vector, not a copy: the bytes must hold a whole tail and outlive the
  // reference. A temporary vector will do within one expression, since it lives until that
  // expression ends.
  static const cpd::PrinterWideTail& AsTail(const std::vector<BYTE>& bytes) {
    return *reinterpret_cast<const cpd::PrinterWideTail*>(bytes.data());
  }
  // The tail a printer's installation stores when no tray is reported.
  std::vector<BYTE> DefaultTail() {
    cpd::DevmodeWorkingRecord record{};
    cpd::SpoolerPrinterAccess access(printer_);
    cpd::InitDefaultDevmode(record, access, kPrinterName);
    const auto bytes = cpd::BytesOf(record.Tail);
    // Copies the bytes out, because the record they belong to ends with this function.
    return {bytes.begin(), bytes.end()};
  }

  // Stores settings with these tray rows; the stored tail.
  std::vector<BYTE> StoreTrays(DWORD tray1, DWORD tray2) {
    auto record = Settings();
    record->Tail.Tray1PaperIndex = tray1;
    record->Tail.Tray2PaperIndex = tray2;
    Store(*record);
    // Reads the tail back from the printer instead of returning the record's bytes, so later
    // comparisons start from what was really stored.
    return StoredTail();
  }

  // The directory-service action SetPrinter level 7 last recorded; 0 when never.
  DWORD PublishAction(const char16_t* printer = kPrinterName) {
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer);
    DWORD value = 0, size = sizeof value;
    // The type filter makes a value that is not a DWORD fail as well, and that too counts as 0.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), u"DsAction", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
      return 0;
    return value;
  }

  std::string Spoolctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root().string()});
    int code = -1;
    std::string out = zrt_test::run_capture(zrt_test::sibling("spoolctl"), args, &code);
    // The two root arguments were put in front, so args[2] is the caller's first argument, the
    // subcommand. The caller's list must therefore not be empty.
    EXPECT_EQ(code, 0) << args[2];
    return out;
  }

  decltype(&DrvPrinterEvent) event_ = nullptr;
};

TEST_F(PrinterEventsTest, InstallationOnAUsbMonitorPortStoresTheDefaultTail) {
  Spoolctl({"add-monitor", "ZRT6200U Port", "usbpm.dll"});
  Spoolctl({"add-port", "USB7", "--monitor", "ZRT6200U Port", "--usb", "0:1"});
  // The test never calls event_ itself: the tail checked below has to come from adding the
  // printer. The monitor and then its port must exist first, since the printer names the port.
  HANDLE usb = zrt::testing::add_printer(u"Usb Card", u"USB7", kDriverName);
  ASSERT_NE(usb, nullptr) << GetLastError();
  ClosePrinter(usb);

  // The monitor declines bidi: both trays keep the row of paper 256.
  const auto tail = StoredTail(u"Usb Card");
  ASSERT_EQ(tail.size(), sizeof(cpd::PrinterWideTail));
  EXPECT_EQ(AsTail(tail).Tray1PaperIndex, static_cast<DWORD>(cpd::FindPaperIndex(256)));
  EXPECT_EQ(AsTail(tail).Tray2PaperIndex, static_cast<DWORD>(cpd::FindPaperIndex(256)));
  EXPECT_EQ(tail, DefaultTail());
  // Installation stores the tail without recording a directory-service action.
  EXPECT_EQ(PublishAction(u"Usb Card"), 0u);
}

TEST_F(PrinterEventsTest, InstallationAsksTheTrayPapersThroughBidi) {
  ASSERT_TRUE(zrt::testing::install_test_monitor());
  ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"BIDI1"));
  // The monitor's answers are set before the printer is added, because the trays are queried
  // during installation.
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray1", "256"));
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray2", "999"));  // a paper the table lacks: row 0
  HANDLE first = zrt::testing::add_printer(u"Bidi Card", u"BIDI1", kDriverName);
  ASSERT_NE(first, nullptr) << GetLastError();
  ClosePrinter(first);
  // The spooler's thread may have COM already: the query runs all the same.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  HANDLE second = zrt::testing::add_printer(u"Bidi Card 2", u"BIDI1", kDriverName);
  // Balanced before the assertion, which would otherwise leave the test early with COM still
  // initialised.
  CoUninitialize();
  ASSERT_NE(second, nullptr) << GetLastError();
  ClosePrinter(second);

  auto log = Lines(root() / "testmon.log");
  // rfind with position 0 is a prefix test; it drops the log lines that are not bidi calls.
  log.erase(std::remove_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("bidi ", 0) != 0; }),
            log.end());
  const std::vector<std::string> once = {
      "bidi BIDI1 1 EnumSchema ", "bidi BIDI1 1 EnumSchema ",
      "bidi BIDI1 1 Get \\Printer.Configuration.Paper:Tray1", "bidi BIDI1 1 Get \\Printer.Configuration.Paper:Tray2"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  // Both installations must log the same four calls in the same order, which shows that the second
  // ran its full query with COM already initialised.
  EXPECT_EQ(log, twice);
  for (const char16_t* printer : {u"Bidi Card", u"Bidi Card 2"}) {
    const auto tail = StoredTail(printer);
    ASSERT_EQ(tail.size(), sizeof(cpd::PrinterWideTail));
    EXPECT_EQ(AsTail(tail).Tray1PaperIndex, static_cast<DWORD>(cpd::FindPaperIndex(256)));
    EXPECT_EQ(AsTail(tail).Tray2PaperIndex, 0u);
  }

  // Before Windows XP the trays are not asked.
  ASSERT_TRUE(zrt::config::set("os.major", "5"));
  ASSERT_TRUE(zrt::config::set("os.minor", "0"));
  // The log is removed so that the bidi lines of the two earlier installations cannot fail the
  // check below. If no new log appears, Lines is empty and the loop has nothing to reject.
  std::filesystem::remove(root() / "testmon.log");
  HANDLE old = zrt::testing::add_printer(u"Old Card", u"BIDI1", kDriverName);
  ASSERT_NE(old, nullptr) << GetLastError();
  ClosePrinter(old);
  EXPECT_EQ(StoredTail(u"Old Card").size(), sizeof(cpd::PrinterWideTail));
  for (const auto& line : Lines(root() / "testmon.log")) EXPECT_NE(line.rfind("bidi ", 0), 0u) << line;
}

TEST_F(PrinterEventsTest, ConfigurationUpdateStoresTheTrayAndRepublishes) {
  // Rows 4 and 3 are both nonzero, so a tray set to row 0 by the update shows up as a change.
  const auto before = StoreTrays(4, 3);
  ASSERT_EQ(PublishAction(), 0u);

  ASSERT_TRUE(zrt::testing::send_configuration_update(
      kPrinterName, Notification(TrayElement(kTray2Schema, u"BIDI_INT", u"256"))));
  auto after = StoredTail();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(AsTail(after).Tray2PaperIndex, 0u);
  EXPECT_EQ(AsTail(after).Tray1PaperIndex, 4u);
  // Patching one field of the old tail and comparing all bytes proves that the update touched
  // nothing else.
  auto expected = before;
  reinterpret_cast<cpd::PrinterWideTail*>(expected.data())->Tray2PaperIndex = 0;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(PublishAction(), static_cast<DWORD>(DSPRINT_UPDATE));

  // The schema path is compared without regard to case.
  const std::u16string update = Notification(TrayElement(u"\\printer.configuration.paper:TRAY1", u"BIDI_INT", u"256"));
  // Calls the entry point directly, with the notification's text passed as a pointer in the last
  // parameter. The string is a named variable so that the pointer stays valid during the call.
  EXPECT_TRUE(event_(PrinterName(), PRINTER_EVENT_CONFIGURATION_UPDATE, 0, reinterpret_cast<LPARAM>(update.c_str())));
  EXPECT_EQ(AsTail(StoredTail()).Tray1PaperIndex, 0u);
}

TEST_F(PrinterEventsTest, NotificationsWithoutAUsableTrayChangeNothing) {
  const auto before = StoreTrays(4, 3);

  // Puts an otherwise usable tray element below kXmlMaxDepth nested elements. With the root and
  // Schema itself it lies past the limit, so depth is the one reason to refuse it.
  std::u16string too_deep = u"<bidi:Notification xmlns:bidi=\"urn:zrt6200:bidi\">", closing;
  for (int i = 0; i < kXmlMaxDepth; ++i) {
    too_deep += u"<e>";
    closing = u"</e>" + closing;
  }
  too_deep += TrayElement(kTray2Schema, u"BIDI_INT", u"256") + closing + u"</bidi:Notification>";
  // 4294967552 is 2^32 + 256, so cutting it to 32 bits would yield the valid paper 256. The cut at
  // 90 characters leaves 41 after the 49-character root tag, so the document never closes. The
  // padded path and the long property name test overlong names. An unknown paper is ignored here,
  // whereas at installation it gives row 0.
  const std::u16string cases[] = {
      Notification(TrayElement(kTray2Schema, u"BIDI_INT", u"999")),   // a paper the table lacks
      Notification(TrayElement(kTray2Schema, u"BIDI_STRING", u"256")),
      Notification(TrayElement(kTray2Schema, u"BIDI_INT", u"4294967552")),
      Notification(TrayElement(std::u16string(kTray2Schema) + std::u16string(300, u' '), u"BIDI_INT", u"256")),
      Notification(TrayElement(kTray1Schema, u"BIDI_INT", u"256")).substr(0, 90),  // cut short
      u"not a document",
      too_deep,
      u"<bidi:Schema xmlns:bidi=\"urn:zrt6200:bidi\"><property name=\"Printer\"><property name=\"Configuration\">"
      u"<property name=\"Paper" + std::u16string(250, u'x') + u"\"><value name=\"Tray2\" type=\"BIDI_INT\">256</value>"
      u"</property></property></property></bidi:Schema>",
  };
  for (const auto& text : cases) {
    // The event reports success even when the notification is unusable; the unchanged tail is what
    // shows that it was ignored. Checking after each text ties a failure to its case.
    EXPECT_TRUE(event_(PrinterName(), PRINTER_EVENT_CONFIGURATION_UPDATE, 0, reinterpret_cast<LPARAM>(text.c_str())))
        << zrt::to_utf8(text);
    EXPECT_EQ(StoredTail(), before) << zrt::to_utf8(text);
  }
  EXPECT_TRUE(event_(PrinterName(), PRINTER_EVENT_CONFIGURATION_UPDATE, 0, 0));
  EXPECT_EQ(StoredTail(), before);
  EXPECT_EQ(PublishAction(), 0u);
}

TEST_F(PrinterEventsTest, EventTable) {
  const auto before = StoreTrays(4, 0);
  for (INT event : {0, 9, 100, -1}) {
    // Clears the error so that the code read below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(event_(PrinterName(), event, 0, 0)) << event;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << event;
  }
  // Events 3, initialize, and 8, configuration update, are left out because they can store a tail.
  // The others must succeed and leave the stored rows 4 and 0 alone.
  for (INT event : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(event_(PrinterName(), event, 0, 0)) << event;
  EXPECT_EQ(StoredTail(), before);
  EXPECT_EQ(PublishAction(), 0u);
  // Events for a printer that cannot be opened do nothing and still succeed.
  EXPECT_TRUE(event_(nullptr, PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_TRUE(event_(Text(u"Nobody"), PRINTER_EVENT_INITIALIZE, 0, 0));
  // Installing again stores the defaults again.
  EXPECT_TRUE(event_(PrinterName(), PRINTER_EVENT_INITIALIZE, 0, 0));
  // This comes last because it overwrites the rows that the earlier checks rely on.
  EXPECT_EQ(StoredTail(), DefaultTail());
}

TEST_F(PrinterEventsTest, UserModeDriverValueOnlyForTheListedDriverName) {
  // The second name has a trailing space and the third is a shortened form, so neither a trimmed
  // nor a prefix comparison would pass. All three use the same files, which leaves the name as the
  // difference.
  const char16_t* names[] = {kUserModeDriver, u"KQ-VDR Driver CM with UserMode ", u"KQ-VDR Driver CM"};
  for (const char16_t* driver : names)
    ASSERT_TRUE(zrt::testing::install_driver(driver, u"cpdui.dll", u"cpdui.dll", u"cpdui.dll"));
  int i = 0;
  for (const char16_t* driver : names) {
    const std::u16string printer = u"Printer " + std::u16string(1, u'0' + i++);
    HANDLE h = zrt::testing::add_printer(printer, kPortName, driver);
    ASSERT_NE(h, nullptr) << GetLastError();
    std::array<WCHAR, 16> value{};
    DWORD type = 0, needed = 0;
    const DWORD rc = GetPrinterDataW(h, Text(cpd::kUserModeDriverValue), &type, reinterpret_cast<LPBYTE>(value.data()),
                                     sizeof value, &needed);
    ClosePrinter(h);
    // Compares addresses, not text. This works because the first entry of names is the constant
    // itself.
    if (driver == kUserModeDriver) {
      ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(std::u16string(value.data()), u"KQVDRUM");
      // Seven letters and the terminator make 8 characters of 2 bytes, 16 bytes in all.
      EXPECT_EQ(needed, 16u);
    } else {
      EXPECT_EQ(rc, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << zrt::to_utf8(driver);
    }
  }
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(PrinterName(), &h, nullptr));
  DWORD type = 0, needed = 0;
  // With no buffer, an existing value would give ERROR_MORE_DATA, so this result means that the
  // fixture's own printer has no such value.
  EXPECT_EQ(GetPrinterDataW(h, Text(cpd::kUserModeDriverValue), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ClosePrinter(h);
}

TEST_F(PrinterEventsTest, SpoolctlAddPrinterLeavesThePrivateDevmode) {
  // Uses a root of its own, so the printer's data can come from these tool runs alone and not from
  // the fixture's setup.
  const auto fresh = zrt::testing::make_temp_dir();
  int code = -1;
  const auto run = [&](const char* tool, std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", fresh.string()});
    std::string out = zrt_test::run_capture(zrt_test::sibling(tool), args, &code);
    EXPECT_EQ(code, 0) << tool << " " << args[2];
    return out;
  };
  run("spoolctl", {"add-driver", "ZRT6200 Card Printer", "--ui", "cpdui.dll", "--gfx", "cpdui.dll"});
  run("spoolctl", {"add-printer", "Desk", "--port", "USB001", "--driver", "ZRT6200 Card Printer"});
  const std::string shown = run("regtool", {"get", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Desk\\"
                                            "PrinterDriverData", "Private DevMode"});
  // 160 bytes shown as hexadecimal pairs.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ' ') + 1, 160) << shown;
  std::filesystem::remove_all(fresh);
}

}  // namespace
}  // namespace cpdui::testing
