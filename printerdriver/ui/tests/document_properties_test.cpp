/*
 * Calls the module's DEVMODE entry points, directly through drv_ and once through the spooler, and
 * checks return values, last errors and the bytes left in the output buffers. A test first puts
 * known settings on the printer with Store() or removes them, then passes a caller's DEVMODE whose
 * flagged public fields are to be merged over the stored settings. Buffers are prefilled with a
 * known byte where a test has to prove that nothing was written. The last error is cleared before
 * a call whose error code is checked, so that a stale code cannot pass for a new one.
 */
#include <algorithm>

#include "cpd/devmode.h"
#include "cpdui_fixture.h"
#include "zrt/config.h"
#include "zrt/ui.h"

namespace cpdui::testing {
namespace {

using cpd::kDevmodeSignature;
using cpd::kDriverDevmodeSize;
// Signed, because DocumentProperties returns the size as a LONG with -1 for failure, and
// ConvertDevMode takes it through a LONG pointer.
constexpr LONG kDevmodeSize = static_cast<LONG>(kDriverDevmodeSize);

// Adds a stored state that can be told from the defaults, and a probe for whether any private
// settings are stored.
class DocumentPropertiesTest : public CpduiTest {
 protected:
  // Stored settings that differ from the defaults in public and private fields.
  void StoreChangedSettings() {
    auto record = Settings();
    record->Devmode.Copies = record->Devmode.JobCopies = 4;
    record->Devmode.Orientation = DMORIENT_PORTRAIT;
    // Encode_retry lies in the private part, which a foreign DEVMODE cannot supply. A 3 read back
    // after a merge therefore shows that the stored settings were its base.
    record->Devmode.Encode_retry = 3;
    record->Tail.CollateOptionIndex = 0;
    // Comes after the private fields are changed, so that the public fields are set from their
    // final values before the record is stored.
    cpd::SetPublicDevmodeFields(*record, kPrinterName);
    Store(*record);
  }

  // Passes a buffer length of 0, so the spooler copies nothing and reports the size it needs. A
  // value that does not exist counts as 0; for other return codes, such as ERROR_MORE_DATA, the
  // reported size is the answer.
  DWORD PrivateDevmodeSize() {
    DWORD type = 0, needed = 0;
    BYTE probe[1];
    const DWORD rc = GetPrinterDataW(printer_, Text(cpd::kPrivateDevmodeValue), &type, probe, 0, &needed);
    return rc == ERROR_FILE_NOT_FOUND ? 0 : needed;
  }
};

TEST_F(DocumentPropertiesTest, RejectsMissingBuffersAndNeedsTheCommonPropertySheetUiForADialog) {
  // With compstui hidden, the DM_PROMPT case fails at once instead of showing a dialog that would
  // wait for a user.
  ASSERT_TRUE(zrt::config::set("modules.hidden", "compstui"));
  auto out = DevmodeBuffer();
  auto in = ForeignDevmode();
  // Mode 0 without buffers is the size query and succeeds. DM_COPY needs an output and DM_MODIFY
  // an input; the last row has both and fails for want of the dialog alone.
  struct Case {
    DEVMODEW* output;
    DEVMODEW* input;
    DWORD mode;
    LONG result;
    DWORD error;
  } cases[] = {
      {nullptr, nullptr, 0, kDevmodeSize, 0},
      {nullptr, nullptr, DM_COPY, -1, ERROR_INVALID_PARAMETER},
      {AsDevmode(out), nullptr, DM_COPY | DM_MODIFY, -1, ERROR_INVALID_PARAMETER},
      {AsDevmode(out), AsDevmode(in), DM_COPY | DM_MODIFY | DM_PROMPT, -1, 0},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(drv_.DocumentProperties(nullptr, printer_, PrinterName(), c.output, c.input, c.mode), c.result)
        << "mode " << c.mode;
    // An error of 0 in the table means that the last error is not checked.
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << "mode " << c.mode;
    }
  }
  // The advanced form always asks for the dialog and a copy.
  SetLastError(0);
  EXPECT_EQ(drv_.AdvancedDocumentProperties(nullptr, printer_, PrinterName(), nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Given an output, the call gets past the argument check that failed above and is stopped by the
  // missing dialog.
  EXPECT_EQ(drv_.AdvancedDocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(out), nullptr), -1);
  // The same buffer went into two rows of the table and into the advanced form, so one look at it
  // covers three failed calls.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0; }));
}

TEST_F(DocumentPropertiesTest, CopyGivesTheStoredSettingsWithTheInputsPublicFieldsMerged) {
  StoreChangedSettings();
  auto in = ForeignDevmode();
  DEVMODEW* foreign = AsDevmode(in);
  // dmFields names the members that count as set. The stored 4 copies become 9 and portrait
  // becomes landscape, while Encode_retry stays 3.
  foreign->dmFields = DM_ORIENTATION | DM_COPIES;
  foreign->dmOrientation = DMORIENT_LANDSCAPE;
  foreign->dmCopies = 9;
  auto out = DevmodeBuffer(0xEE);
  ASSERT_EQ(drv_.DocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(out), foreign, DM_COPY | DM_MODIFY), 1);
  const cpd::DriverDevmode& dm = AsDriverDevmode(out);
  // dmSize covers the public DEVMODEW and dmDriverExtra the private bytes behind it, 220 + 23096 =
  // 23316 bytes together.
  EXPECT_EQ(dm.dmPublic.dmSize, 220);
  EXPECT_EQ(dm.dmPublic.dmDriverExtra, 23096);
  EXPECT_EQ(dm.Signature, kDevmodeSignature);
  EXPECT_EQ(std::u16string(dm.dmPublic.dmDeviceName), kPrinterName);
  EXPECT_EQ(dm.Copies, 9u);
  EXPECT_EQ(dm.dmPublic.dmCopies, 9);
  EXPECT_EQ(dm.Orientation, static_cast<DWORD>(DMORIENT_LANDSCAPE));
  EXPECT_EQ(dm.Encode_retry, 3) << "the private part stays the stored one";

  // Without DM_COPY or DM_UPDATE nothing is written.
  auto untouched = DevmodeBuffer(0xEE);
  // The call still answers 1, so a caller cannot tell from the result whether its buffer was
  // filled.
  EXPECT_EQ(drv_.DocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(untouched), foreign, DM_MODIFY), 1);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](BYTE b) { return b == 0xEE; }));
}

TEST_F(DocumentPropertiesTest, UpdateAloneCopiesOutAndStoresNothing) {
  // Starting without a stored value makes any write visible: the size would no longer be 0 after
  // the call.
  ForgetStoredSettings();
  ASSERT_EQ(PrivateDevmodeSize(), 0u);
  auto out = DevmodeBuffer();
  ASSERT_EQ(drv_.DocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(out), nullptr, DM_UPDATE), 1);
  EXPECT_TRUE(cpd::IsValidDevmode(AsDevmode(out)));
  EXPECT_EQ(PrivateDevmodeSize(), 0u);
  EXPECT_TRUE(zrt::ui::recorded_broadcasts().empty());
}

TEST_F(DocumentPropertiesTest, SheetsWithoutSheetInformationAnswerTheHeader) {
  // A null sheet information pointer selects the header form, so the LPARAM is then taken as a
  // DOCUMENTPROPERTYHEADER and must not be 0.
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, 0), -1);
  auto out = DevmodeBuffer();
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer_;
  header.pszPrinterName = PrinterName();
  header.pdmOut = AsDevmode(out);
  // fMode is still 0, so this is the size query although pdmOut is set. The size comes back both
  // as the result and in cbOut.
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), kDevmodeSize);
  EXPECT_EQ(header.cbOut, kDriverDevmodeSize);

  // cbOut still holds the full size left by the query above, so this copy states a buffer that is
  // large enough.
  header.fMode = DM_COPY;
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
  EXPECT_EQ(AsDriverDevmode(out).Signature, kDevmodeSignature);

  // A caller that says its buffer is smaller gets nothing written into it.
  auto small = DevmodeBuffer(0xEE);
  header.pdmOut = AsDevmode(small);
  // 220 bytes hold the public part alone. The real buffer has full size, so a write that ignored
  // cbOut would show up as changed bytes and not damage the heap.
  header.cbOut = 220;
  SetLastError(0);
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](BYTE b) { return b == 0xEE; }));

  // 24 bytes are too few for the header's members. cbOut is still 220, so -1 instead of the 0
  // above shows that the header size is judged first.
  header.cbSize = 24;
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
}

TEST_F(DocumentPropertiesTest, SpoolerDocumentPropertiesUsesTheModule) {
  StoreChangedSettings();
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, PrinterName(), nullptr, nullptr, 0), kDevmodeSize);
  auto in = ForeignDevmode();
  // Copies is the one field flagged, so 12 replaces the stored 4 and the private Encode_retry
  // stays 3.
  AsDevmode(in)->dmFields = DM_COPIES;
  AsDevmode(in)->dmCopies = 12;
  auto out = DevmodeBuffer();
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(out), AsDevmode(in), DM_COPY | DM_MODIFY),
            1);
  EXPECT_EQ(AsDriverDevmode(out).Copies, 12u);
  EXPECT_EQ(AsDriverDevmode(out).Encode_retry, 3);
  // The dialog runs in the common property-sheet UI; without it there is none.
  ASSERT_TRUE(zrt::config::set("modules.hidden", "compstui"));
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(out), nullptr, DM_COPY | DM_PROMPT), -1);
}

TEST_F(DocumentPropertiesTest, AddPrinterStoresTheModulesDefaultDevmode) {
  // The test stores nothing itself; what it reads was there before its body ran.
  auto stored = cpd::FetchDefaultDevmode(printer_);
  ASSERT_TRUE(stored.has_value());
  // The size is asserted before the bytes are viewed as a DriverDevmode, which would otherwise
  // read past a shorter value.
  ASSERT_EQ(stored->size(), kDriverDevmodeSize);
  const cpd::DriverDevmode& dm = AsDriverDevmode(*stored);
  EXPECT_TRUE(cpd::IsDevmodeForPrinter(&dm.dmPublic, kPrinterName));
  EXPECT_EQ(dm.Orientation, static_cast<DWORD>(DMORIENT_LANDSCAPE));
  EXPECT_EQ(dm.Copies, 1u);
}

class ConvertDevModeTest : public CpduiTest {};

TEST_F(ConvertDevModeTest, RejectsBadModesPointersAndSizes) {
  auto out = DevmodeBuffer();
  auto in = ForeignDevmode();
  // The three flags say which pointers are passed and which are null; given is the size going in,
  // sizeAfter the one left behind. A driver default with size 0 fails but leaves the needed size,
  // so a caller can allocate and ask again. A convert one byte short leaves the caller's number
  // alone.
  struct Case {
    const char* what;
    bool input, output, size;
    LONG given;
    DWORD mode;
    DWORD error;
    LONG sizeAfter;
  } cases[] = {
      {"convert without input", false, true, true, kDevmodeSize, CDM_CONVERT, ERROR_INVALID_PARAMETER, kDevmodeSize},
      {"convert without output", true, false, true, kDevmodeSize, CDM_CONVERT, ERROR_INVALID_PARAMETER, kDevmodeSize},
      {"convert without size", true, true, false, 0, CDM_CONVERT, ERROR_INVALID_PARAMETER, 0},
      {"convert too small", true, true, true, kDevmodeSize - 1, CDM_CONVERT, ERROR_INSUFFICIENT_BUFFER,
       kDevmodeSize - 1},
      {"default without size", false, true, false, 0, CDM_DRIVER_DEFAULT, ERROR_INVALID_PARAMETER, 0},
      {"default size 0", false, true, true, 0, CDM_DRIVER_DEFAULT, ERROR_INSUFFICIENT_BUFFER, kDevmodeSize},
      {"default without output", false, false, true, kDevmodeSize, CDM_DRIVER_DEFAULT, ERROR_INSUFFICIENT_BUFFER,
       kDevmodeSize},
      {"convert351", true, true, true, kDevmodeSize, CDM_CONVERT351, ERROR_INVALID_PARAMETER, kDevmodeSize},
      {"mode 3", true, true, true, kDevmodeSize, 3, ERROR_INVALID_PARAMETER, kDevmodeSize},
  };
  for (const Case& c : cases) {
    LONG size = c.given;
    SetLastError(0);
    EXPECT_FALSE(drv_.ConvertDevMode(PrinterName(), c.input ? AsDevmode(in) : nullptr,
                                     c.output ? AsDevmode(out) : nullptr, c.size ? &size : nullptr, c.mode))
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (c.size) {
      EXPECT_EQ(size, c.sizeAfter) << c.what;
    }
  }
  // Output and size are valid here, so the unknown printer name is the one reason left for the
  // failure.
  LONG size = kDevmodeSize;
  SetLastError(0);
  EXPECT_FALSE(drv_.ConvertDevMode(Text(u"No Such Printer"), nullptr, AsDevmode(out), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ConvertDevModeTest, DriverDefaultGivesTheCurrentSettingsAndConvertMerges) {
  auto record = Settings();
  record->Devmode.Copies = record->Devmode.JobCopies = 6;
  cpd::SetPublicDevmodeFields(*record, kPrinterName);
  Store(*record);

  auto out = DevmodeBuffer();
  // Offers 100 bytes more than needed, to see that the call lowers size to what it used.
  LONG size = kDevmodeSize + 100;
  ASSERT_TRUE(drv_.ConvertDevMode(PrinterName(), nullptr, AsDevmode(out), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, kDevmodeSize);
  // Compares the whole DEVMODE, private part included: the driver default is what is stored now,
  // with its 6 copies.
  EXPECT_EQ(std::memcmp(out.data(), &record->Devmode, kDriverDevmodeSize), 0);

  auto in = ForeignDevmode();
  AsDevmode(in)->dmFields = DM_ORIENTATION;
  AsDevmode(in)->dmOrientation = DMORIENT_PORTRAIT;
  size = kDevmodeSize;
  ASSERT_TRUE(drv_.ConvertDevMode(PrinterName(), AsDevmode(in), AsDevmode(out), &size, CDM_CONVERT));
  EXPECT_EQ(AsDriverDevmode(out).Orientation, static_cast<DWORD>(DMORIENT_PORTRAIT));
  EXPECT_EQ(AsDriverDevmode(out).Copies, 6u);
}

TEST_F(ConvertDevModeTest, AnOlderPublicLayoutComesBackInItsOwnSizes) {
  // 188 public and 16 private bytes, 204 in all, filled with 0x11 so that a lost or moved byte
  // shows.
  std::vector<BYTE> old(188 + 16, 0x11);
  auto* dm = AsDevmode(old);
  dm->dmSpecVersion = 0x0400;
  dm->dmSize = 188;
  dm->dmDriverExtra = 16;
  // With no field flagged, the 0x11 filler in the public members is not taken for settings to
  // merge.
  dm->dmFields = 0;
  auto out = DevmodeBuffer();
  LONG size = kDevmodeSize;
  ASSERT_TRUE(drv_.ConvertDevMode(PrinterName(), dm, AsDevmode(out), &size, CDM_CONVERT));
  EXPECT_EQ(std::memcmp(out.data(), old.data(), old.size()), 0);
  // Byte 204, the first one behind the old layout, is still the buffer's zero, so nothing was
  // written past the input's own size.
  EXPECT_EQ(out[old.size()], 0);
}

}  // namespace
}  // namespace cpdui::testing
