// A root with the driver installed, one printer on a USB port, and the
// module's entry points.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpd/printer_access.h"
#include "cpd/spooler_printer.h"
#include "cpdui/driver_ui.h"
#include "port_registry_names.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/registry.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace cpdui::testing {

// The driver is installed and the printer added under this one name; the two calls must agree.
inline constexpr char16_t kDriverName[] = u"ZRT6200 Card Printer";
inline constexpr char16_t kPrinterName[] = u"Card Printer";
// It also names the registry key that SetPortUnit writes, so the value lands on the port this
// printer uses.
inline constexpr char16_t kPortName[] = u"USB001";

// The pointer types are taken from the declarations, so a changed signature reaches the tests at
// compile time. decltype does not evaluate its operand, so this does not link against the
// functions; SetUp fills the pointers from the loaded module.
struct Entries {
  decltype(&DrvDocumentPropertySheets) DocumentPropertySheets;
  decltype(&DrvDocumentProperties) DocumentProperties;
  decltype(&DrvAdvancedDocumentProperties) AdvancedDocumentProperties;
  decltype(&DrvConvertDevMode) ConvertDevMode;
  decltype(&DrvDeviceCapabilities) DeviceCapabilities;
  decltype(&DrvSplDeviceCaps) SplDeviceCaps;
  decltype(&DrvQueryJobAttributes) QueryJobAttributes;
  decltype(&DevQueryPrint) QueryPrint;
  decltype(&DevQueryPrintEx) QueryPrintEx;
  decltype(&DrvQueryColorProfile) QueryColorProfile;
  decltype(&DrvUpgradePrinter) UpgradePrinter;
  decltype(&DrvDocumentEvent) DocumentEvent;
};

class CpduiTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown, so the driver, the printer and the module
    // live within its set-up and clean-up.
    TempRootTest::SetUp();
    ASSERT_TRUE(zrt::testing::install_driver(kDriverName, u"cpdui.dll", u"cpdui.dll", u"cpdui.dll", u"cpdhelp.HLP"));
    printer_ = zrt::testing::add_printer(kPrinterName, kPortName, kDriverName);
    ASSERT_NE(printer_, nullptr) << GetLastError();
    module_ = LoadLibraryW(u"cpdui.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    // A failed assertion inside Resolve leaves only Resolve, so the remaining names are still
    // looked up and every missing export is reported. The failure is fatal all the same, and the
    // test body does not run.
    Resolve(drv_.DocumentPropertySheets, "DrvDocumentPropertySheets");
    Resolve(drv_.DocumentProperties, "DrvDocumentProperties");
    Resolve(drv_.AdvancedDocumentProperties, "DrvAdvancedDocumentProperties");
    Resolve(drv_.ConvertDevMode, "DrvConvertDevMode");
    Resolve(drv_.DeviceCapabilities, "DrvDeviceCapabilities");
    Resolve(drv_.SplDeviceCaps, "DrvSplDeviceCaps");
    Resolve(drv_.QueryJobAttributes, "DrvQueryJobAttributes");
    Resolve(drv_.QueryPrint, "DevQueryPrint");
    Resolve(drv_.QueryPrintEx, "DevQueryPrintEx");
    Resolve(drv_.QueryColorProfile, "DrvQueryColorProfile");
    Resolve(drv_.UpgradePrinter, "DrvUpgradePrinter");
    Resolve(drv_.DocumentEvent, "DrvDocumentEvent");
  }

  void TearDown() override {
    // TearDown also runs after a SetUp that stopped halfway, hence the null checks. Once the
    // module is freed, the pointers in drv_ must not be called.
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    TempRootTest::TearDown();
  }

  template <class Fn>
  void Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
    ASSERT_NE(fn, nullptr) << name;
  }

  // Turns constant names into the LPWSTR that the spooler and driver calls take.
  zrt::testing::WideTexts Text;
  LPWSTR PrinterName() { return Text(kPrinterName); }

  // A port value as the USB monitor writes it.
  static void SetPortUnit(const char16_t* valueName, BYTE value) {
    // The key is the monitors path, the USB monitor's name, the ports key and the port name,
    // joined by backslashes. It is created if it does not exist.
    std::u16string path = port_registry::kMonitorsKeyPath;
    path += u'\\';
    path += port_registry::kUsbMonitorName;
    path += u'\\';
    path += port_registry::kPortsKeyName;
    path += u'\\';
    path += kPortName;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, valueName, 0, REG_BINARY, &value, 1), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The printer's current settings, as the module loads them.
  std::unique_ptr<cpd::DevmodeWorkingRecord> Settings() {
    // The caller gets a record of its own; edits to it reach the printer only through Store.
    auto record = std::make_unique<cpd::DevmodeWorkingRecord>();
    cpd::SpoolerPrinterAccess access(printer_);
    cpd::LoadPrinterSettings(*record, access, kPrinterName);
    return record;
  }

  // Makes `record` the printer's default DEVMODE and "Private DevMode".
  void Store(const cpd::DevmodeWorkingRecord& record) {
    PRINTER_INFO_2W info{};
    // The public part begins the driver's DEVMODE, so its address stands for the whole structure.
    // The const_cast is needed because the field is not const.
    info.pDevMode = const_cast<DEVMODEW*>(&record.Devmode.dmPublic);
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
    // The tail is not part of the DEVMODE and goes into the printer's data as raw bytes. Settings
    // changed in Tail would be lost without this second write.
    auto tail = cpd::BytesOf(record.Tail);
    ASSERT_EQ(SetPrinterDataW(printer_, Text(cpd::kPrivateDevmodeValue), REG_BINARY, const_cast<LPBYTE>(tail.data()),
                              static_cast<DWORD>(tail.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // As for a printer whose driver stored no settings when it was installed:
  // the settings come from the defaults and the port again.
  void ForgetStoredSettings() {
    // Only the private value is removed; the printer's default DEVMODE stays. The value must
    // exist, so a second call without a Store between them fails.
    ASSERT_EQ(DeletePrinterDataW(printer_, Text(cpd::kPrivateDevmodeValue)), static_cast<DWORD>(ERROR_SUCCESS));
  }

  // A DEVMODE buffer of the driver's size.
  static std::vector<BYTE> DevmodeBuffer(BYTE fill = 0) { return std::vector<BYTE>(cpd::kDriverDevmodeSize, fill); }
  // This and the next function return views into the vector, valid only while it lives and is not
  // resized.
  static DEVMODEW* AsDevmode(std::vector<BYTE>& bytes) { return reinterpret_cast<DEVMODEW*>(bytes.data()); }
  // The buffer must hold a whole driver DEVMODE, as one from DevmodeBuffer does; one from
  // ForeignDevmode is too short.
  static const cpd::DriverDevmode& AsDriverDevmode(const std::vector<BYTE>& bytes) {
    return *reinterpret_cast<const cpd::DriverDevmode*>(bytes.data());
  }

  // A DEVMODE of another driver: the public part only.
  static std::vector<BYTE> ForeignDevmode() {
    // The zero fill leaves dmFields empty, so the DEVMODE asks for nothing until a test sets a
    // flag and its value.
    std::vector<BYTE> bytes(sizeof(DEVMODEW), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmDriverVersion = 0x0600;
    dm->dmSize = sizeof(DEVMODEW);
    // Zero says that no private bytes follow the public part.
    dm->dmDriverExtra = 0;
    return bytes;
  }

  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  Entries drv_{};
};

}  // namespace cpdui::testing
