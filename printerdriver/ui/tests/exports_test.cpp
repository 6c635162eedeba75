/*
 * Looks names up in the loaded module to check that the driver's entry points can be found and
 * that internal helpers cannot.
 */
#include "cpdui_fixture.h"

namespace cpdui::testing {
namespace {

class ExportsTest : public CpduiTest {};

TEST_F(ExportsTest, EveryEntryPointIsExported) {
  // GetProcAddress compares names exactly, case included, so an entry point exported under a
  // decorated C++ name would fail here too.
  for (const char* name :
       {"DrvDocumentPropertySheets", "DrvDocumentProperties", "DrvAdvancedDocumentProperties", "DrvConvertDevMode",
        "DrvDeviceCapabilities", "DrvSplDeviceCaps", "DrvQueryJobAttributes", "DevQueryPrint", "DevQueryPrintEx",
        "DrvQueryColorProfile", "DrvUpgradePrinter", "DrvDocumentEvent", "DrvPrinterEvent"})
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  // Helpers stay inside the module.
  for (const char* name : {"DocumentPropertiesCore", "GetMergedDevmode", "LoadPrinterSettings", "ParseBidiNotification",
                           "OnInitializeEvent", "SetTrayPaperIndex"})
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
}

}  // namespace
}  // namespace cpdui::testing
