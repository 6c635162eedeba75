/*
 * Checks the driver's printer queries against the fixture's installed printer, calling the cpd
 * functions directly. Results land in buffers sized by the caller, so many checks sit on a size
 * limit: the exact fit, one character less, or a few bytes. The system version and the port's
 * units are set first and then queried, which shows that the values are read at the time of the
 * call. Where a query hides a detail such as the registry type, the test asks the spooler itself.
 */
#include <algorithm>
#include <array>

#include "cpd/devmode.h"
#include "cpdui_fixture.h"
#include "zrt/config.h"
#include "win/user.h"
#include "zrt/ui.h"

namespace cpdui::testing {
namespace {

class PrinterQueriesTest : public CpduiTest {
 protected:
  // An item as text, or "<failed>".
  std::u16string TextItem(int type, size_t bytes = 520) {
    // The 0xCD fill exposes bytes the query did not write: a failed query must have zeroed the
    // whole buffer, and a successful one must have written its own terminator.
    std::vector<BYTE> buffer(bytes, 0xCD);
    if (!cpd::GetPrinterInfoByType(printer_, kPrinterName, buffer, type)) {
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0; })) << type;
      return u"<failed>";
    }
    std::u16string text;
    // Joins two bytes, low byte first, into one character. The bound skips an odd last byte, so 11
    // bytes are read as 5 characters.
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
      const WCHAR c = static_cast<WCHAR>(buffer[i] | (buffer[i + 1] << 8));
      if (!c) return text;
      text.push_back(c);
    }
    ADD_FAILURE() << "not terminated: type " << type;
    return text;
  }
};

TEST_F(PrinterQueriesTest, TextItemsByType) {
  const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64";
  struct Case {
    int type;
    std::u16string text;
  } cases[] = {
      {0, kDriverName},          {11, kDriverName},         {4, u"winprint"},          {12, kPortName},
      {14, kPrinterName},        {2, dir},                  {1, dir + u"\\3"},         {3, dir + u"\\3"},
      {100, dir + u"\\3"},       {111, dir + u"\\3\\cpdui.dll"}, {99, u"<failed>"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextItem(c.type), c.text) << "type " << c.type;

  // Texts are cut to the buffer; the driver folder is not.
  EXPECT_EQ(TextItem(14, 10), u"Card");
  EXPECT_EQ(TextItem(14, 11), u"Card");
  // The folder with its \3 takes dir.size() + 2 characters and the terminator one more. Room for +
  // 2 therefore fails outright, and + 3 is the exact fit.
  EXPECT_EQ(TextItem(100, (dir.size() + 2) * 2), u"<failed>");
  EXPECT_EQ(TextItem(100, (dir.size() + 3) * 2), dir + u"\\3");
}

TEST_F(PrinterQueriesTest, AttributesAndDevmodeByType) {
  for (int type : {13, 20, 30}) {
    DWORD attributes = 0;
    ASSERT_TRUE(cpd::GetPrinterInfoByType(printer_, kPrinterName, cpd::WritableBytesOf(attributes), type)) << type;
    EXPECT_EQ(attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL)) << type;
    std::array<BYTE, 3> small{};
    EXPECT_FALSE(cpd::GetPrinterInfoByType(printer_, kPrinterName, small, type)) << type;
  }
  // 100 bytes are far fewer than the devmode with its 23096 extra bytes, yet the query succeeds
  // with the leading part. dmDriverExtra lies within it, at offset 70.
  std::vector<BYTE> head(100);
  ASSERT_TRUE(cpd::GetPrinterInfoByType(printer_, kPrinterName, head, 10));
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(head.data())->dmDriverExtra, 23096);
  EXPECT_FALSE(cpd::GetPrinterInfoByType(nullptr, kPrinterName, head, 10));
}

TEST_F(PrinterQueriesTest, OpenPrinterHandleModes) {
  // Starts non-null so that the reset to null on a refused mode can be seen.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(cpd::OpenPrinterHandle(kPrinterName, 0, h));
  EXPECT_EQ(h, nullptr);
  for (int mode : {1, 2, 3}) {
    ASSERT_TRUE(cpd::OpenPrinterHandle(kPrinterName, mode, h)) << mode;
    EXPECT_TRUE(cpd::ClosePrinterHandle(h));
  }
  EXPECT_FALSE(cpd::OpenPrinterHandle(u"Nobody", 2, h));
  EXPECT_EQ(h, nullptr);
}

TEST_F(PrinterQueriesTest, OsVersionClassFromTheSystem) {
  // Checked before the loop changes the configured version.
  EXPECT_EQ(cpd::GetOsVersionClass(), 207);
  struct Case {
    const char *major, *minor, *product;
    int osClass;
  } cases[] = {
      {"5", "1", "1", 104}, {"5", "2", "3", 202}, {"6", "0", "3", 204}, {"6", "1", "1", 205}, {"10", "0", "1", 207},
  };
  for (const Case& c : cases) {
    // Each case sets all three values, so nothing carries over from the case before.
    ASSERT_TRUE(zrt::config::set("os.major", c.major));
    ASSERT_TRUE(zrt::config::set("os.minor", c.minor));
    ASSERT_TRUE(zrt::config::set("os.product_type", c.product));
    EXPECT_EQ(cpd::GetOsVersionClass(), c.osClass) << c.major << "." << c.minor;
  }
}

TEST_F(PrinterQueriesTest, PrinterDataValues) {
  ASSERT_TRUE(cpd::SetUserModeDriverValue(printer_, kPrinterName, u"KQVDRUM"));
  std::array<WCHAR, 16> value{};
  DWORD needed = 0;
  ASSERT_TRUE(cpd::ReadPrinterData(printer_, kPrinterName, cpd::kUserModeDriverValue, cpd::WritableBytesOf(value),
                                   needed));
  EXPECT_EQ(needed, 16u);
  EXPECT_EQ(std::u16string(value.data()), u"KQVDRUM");
  DWORD type = 0;
  // ReadPrinterData does not report the type, so the spooler is asked directly; it fills in the
  // type even without a buffer.
  GetPrinterDataW(printer_, Text(cpd::kUserModeDriverValue), &type, nullptr, 0, &needed);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  std::array<BYTE, 4> small{};
  EXPECT_FALSE(cpd::ReadPrinterData(printer_, kPrinterName, cpd::kUserModeDriverValue, small, needed));
  // A buffer that is too small fails but still reports the 16 bytes required, so a caller can size
  // a second attempt.
  EXPECT_EQ(needed, 16u);
  EXPECT_FALSE(cpd::ReadPrinterData(printer_, kPrinterName, u"Missing", small, needed));
}

TEST_F(PrinterQueriesTest, AccessReadsThePortsUnitsAndStoresTheTail) {
  // Stored settings are dropped and the port's units set before Settings builds the record. The
  // turn-over unit is not set and must read as 0.
  ForgetStoredSettings();
  SetPortUnit(port_registry::kUnitIcContactValue, 2);
  SetPortUnit(port_registry::kUnitLaminateValue, 1);
  auto record = Settings();
  EXPECT_EQ(record->Devmode.Unit_ic_contact, 2u);
  EXPECT_EQ(record->Devmode.Unit_laminate, 1u);
  EXPECT_EQ(record->Devmode.Unit_turnover, 0u);

  cpd::SpoolerPrinterAccess access(printer_);
  std::array<BYTE, 64> port{};
  std::u16string printerKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
  printerKey += kPrinterName;
  ASSERT_TRUE(access.ReadMachineValue(printerKey, u"Port", port));
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(port.data())), kPortName);
  // Four bytes hold two characters, too few for the port name, so the read must fail and not
  // shorten the text.
  std::array<BYTE, 4> tooSmall{};
  EXPECT_FALSE(access.ReadMachineValue(printerKey, u"Port", tooSmall));
  EXPECT_FALSE(access.ReadMachineValue(printerKey, u"Missing", port));

  record->Tail.CopiesOptionIndex = 0;
  ASSERT_TRUE(cpd::SavePrivateSettings(*record, access));
  auto loaded = Settings();
  EXPECT_EQ(loaded->Tail.CopiesOptionIndex, 0u);
  // Comparing the whole tail shows that saving and loading keep every field, not just the changed
  // one.
  EXPECT_EQ(std::memcmp(&loaded->Tail, &record->Tail, sizeof record->Tail), 0);
}

TEST_F(PrinterQueriesTest, DevmodeChangeIsBroadcastWithTheName) {
  cpd::SpoolerPrinterAccess access(printer_);
  access.BroadcastDevmodeChange(kPrinterName);
  auto sent = zrt::ui::recorded_broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].call, "SendMessageTimeout");
  EXPECT_EQ(sent[0].message, static_cast<uint32_t>(WM_DEVMODECHANGE));
  EXPECT_EQ(sent[0].text, kPrinterName);
  // SMTO_ABORTIFHUNG with a 300 ms timeout keeps a window that does not respond from holding up
  // the driver.
  EXPECT_EQ(sent[0].flags, static_cast<uint32_t>(SMTO_ABORTIFHUNG));
  EXPECT_EQ(sent[0].timeout, 300u);
}

}  // namespace
}  // namespace cpdui::testing
