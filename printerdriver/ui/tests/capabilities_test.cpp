/*
 * Queries the driver's capabilities through its own entry point and, in one test, through the
 * spooler's variant, on the printer the fixture sets up. Scalar answers come back as the return
 * value, while lists take a count call first and then a call that fills the buffer. The buffers
 * are pre-filled with a marker, so a write past the promised entries shows. Later tests change the
 * stored record or the port value and ask again, because the answers follow those settings.
 */
#include <algorithm>

#include "cpd/devmode.h"
#include "cpdui_fixture.h"

namespace cpdui::testing {
namespace {

class CapabilitiesTest : public CpduiTest {
 protected:
  // With no output buffer the result is a count or a scalar; a capability the driver does not
  // answer gives GDI_ERROR. The input DEVMODE is optional.
  DWORD Ask(WORD capability, void* output = nullptr, DEVMODEW* input = nullptr) {
    return drv_.DeviceCapabilities(printer_, PrinterName(), capability, output, input);
  }

  // The two-call protocol: the count first, then the list into a buffer of that count.
  template <class T>
  std::vector<T> AskList(WORD capability, size_t perEntry = 1) {
    const DWORD count = Ask(capability);
    EXPECT_NE(count, GDI_ERROR);
    // The extra entry keeps its marker when the driver writes only what it counted: one
    // DC_PAPERSIZE entry of two LONGs makes four elements, and the last two must stay 0x7777.
    std::vector<T> out(count * perEntry + perEntry, T{0x7777});  // one spare entry to see overruns
    EXPECT_EQ(Ask(capability, out.data()), count);
    return out;
  }

  // Slots have a fixed width in characters. The text ends at the first null, so the slot must be
  // terminated.
  static std::u16string Slot(const std::vector<WCHAR>& names, size_t slot, size_t chars) {
    return std::u16string(names.data() + slot * chars);
  }
};

// Applications may hand in any buffer: names and lists are the same at an odd address.
TEST_F(CapabilitiesTest, AnUnalignedOutputGetsTheSameAnswer) {
  for (WORD capability : {DC_PAPERNAMES, DC_BINNAMES, DC_MEDIATYPENAMES, DC_PAPERSIZE, DC_MEDIATYPES}) {
    const DWORD count = Ask(capability);
    ASSERT_NE(count, GDI_ERROR);
    // 128 bytes hold the widest entry here, a name of 64 two-byte characters. The second buffer is
    // a byte longer because the answer starts at its index 1.
    std::vector<BYTE> aligned(count * 128 + 16, 0x77), odd(count * 128 + 17, 0x77);
    EXPECT_EQ(Ask(capability, aligned.data()), count);
    EXPECT_EQ(Ask(capability, odd.data() + 1), count);
    // The comparison runs past the entries into the filler, so a write beyond them at just one of
    // the two addresses fails too.
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end() - 1, odd.begin() + 1)) << "DC " << capability;
  }
}

TEST_F(CapabilitiesTest, ScalarAnswers) {
  struct Case {
    WORD capability;
    DWORD result;
  } cases[] = {
      {DC_FIELDS, 0x02002F0F | DM_NUP | DM_COLLATE},
      {DC_DUPLEX, 0},
      {DC_SIZE, 220},
      {DC_EXTRA, 23096},
      {DC_VERSION, 0x401},
      {DC_DRIVER, 0x0100},
      {DC_TRUETYPE, DCTT_BITMAP},
      {DC_ORIENTATION, 90},
      {DC_COPIES, 999},
      {DC_COLLATE, 1},
      {DC_STAPLE, 0},
      {DC_COLORDEVICE, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.capability), c.result) << "DC " << c.capability;
  // DC_NUP is refused although DC_FIELDS reports DM_NUP. 0 and 36 lie just outside the range from
  // DC_FIELDS (1) to DC_MEDIATYPES (35).
  for (int unsupported : {DC_FILEDEPENDENCIES, DC_BINADJUST, DC_EMF_COMPLIANT, DC_DATATYPE_PRODUCED, DC_MANUFACTURER,
                           DC_MODEL, DC_PERSONALITY, DC_PRINTRATE, DC_PRINTRATEUNIT, DC_PRINTERMEM, DC_PRINTRATEPPM,
                           DC_NUP, 0, 36, 0xFFFF})
    EXPECT_EQ(Ask(static_cast<WORD>(unsupported)), GDI_ERROR) << "DC " << unsupported;
}

TEST_F(CapabilitiesTest, ListsFollowTheBufferSizeProtocol) {
  auto papers = AskList<WORD>(DC_PAPERS);
  EXPECT_EQ(papers, (std::vector<WORD>{DMPAPER_USER, 0x7777}));

  // The count is in sizes, not LONGs: one paper is a width and length pair, hence two elements per
  // entry.
  auto sizes = AskList<LONG>(DC_PAPERSIZE, 2);
  EXPECT_EQ(sizes, (std::vector<LONG>{560, 875, 0x7777, 0x7777}));

  auto bins = AskList<WORD>(DC_BINS);
  EXPECT_EQ(bins, (std::vector<WORD>{DMBIN_CASSETTE, 0x7777}));

  auto resolutions = AskList<LONG>(DC_ENUMRESOLUTIONS, 2);
  EXPECT_EQ(resolutions, (std::vector<LONG>{300, 300, 0x7777, 0x7777}));

  auto media = AskList<DWORD>(DC_MEDIATYPES);
  EXPECT_EQ(media, (std::vector<DWORD>{DMMEDIA_STANDARD, 0x7777}));

  auto binNames = AskList<WCHAR>(DC_BINNAMES, 24);
  EXPECT_EQ(Slot(binNames, 0, 24), u"Card Cassette");
  EXPECT_EQ(binNames[24], 0x7777);

  for (WORD capability : {DC_PAPERNAMES, DC_MEDIAREADY}) {
    auto names = AskList<WCHAR>(capability, 64);
    EXPECT_EQ(Slot(names, 0, 64), u"Standard") << "DC " << capability;
    // "Standard" ends at index 8, so a zero at index 63 shows that the slot is filled to its end
    // and not just up to the terminator.
    EXPECT_EQ(names[63], 0);
    EXPECT_EQ(names[64], 0x7777) << "DC " << capability;
  }
  auto mediaNames = AskList<WCHAR>(DC_MEDIATYPENAMES, 64);
  EXPECT_EQ(Slot(mediaNames, 0, 64), u"PVC");
  EXPECT_EQ(mediaNames[64], 0x7777);
}

TEST_F(CapabilitiesTest, ExtentsPackWidthAndLength) {
  for (WORD capability : {DC_MINEXTENT, DC_MAXEXTENT}) {
    LONG extent[3] = {0, 0, 0x7777};
    const DWORD result = Ask(capability, extent);
    // Width sits in the low word and length in the high word: 560 is 0x0230 and 875 is 0x036B, so
    // the result is 0x036B0230. The buffer gets the same pair.
    EXPECT_EQ(result & 0xFFFF, 560u);
    EXPECT_EQ(result >> 16, 875u);
    EXPECT_EQ(extent[0], 560);
    EXPECT_EQ(extent[1], 875);
    EXPECT_EQ(extent[2], 0x7777);
  }
}

TEST_F(CapabilitiesTest, AnswersFollowThePortAndTheStoredSettings) {
  // The private settings must go before the port value can count. DC_DUPLEX then answers 1 instead
  // of the 0 in ScalarAnswers.
  ForgetStoredSettings();
  SetPortUnit(port_registry::kUnitTurnoverValue, 1);
  EXPECT_EQ(Ask(DC_DUPLEX), 1u);

  auto record = Settings();
  record->Devmode.LandscapeRotate270 = 1;
  record->Tail.CollateOptionIndex = 0;
  record->Tail.NupOptionIndex = 0;
  // The public fields are derived from the private ones, so this has to run after the edits and
  // before Store.
  cpd::SetPublicDevmodeFields(*record, kPrinterName);
  Store(*record);
  EXPECT_EQ(Ask(DC_ORIENTATION), 270u);
  EXPECT_EQ(Ask(DC_COLLATE), 0u);
  // Index 0 for collate and N-up drops DM_COLLATE and DM_NUP from the mask that ScalarAnswers
  // expects.
  EXPECT_EQ(Ask(DC_FIELDS), 0x02002F0Fu);
}

TEST_F(CapabilitiesTest, TheInputDevmodeIsMergedFirst) {
  auto in = ForeignDevmode();
  auto* dm = AsDevmode(in);
  // Only the paper size is flagged; width and length are filled in without flags of their own.
  dm->dmFields = DM_PAPERSIZE;
  dm->dmPaperSize = DMPAPER_USER;
  dm->dmPaperWidth = 560;
  dm->dmPaperLength = 875;
  LONG size[2] = {};
  EXPECT_EQ(Ask(DC_PAPERSIZE, size, dm), 1u);
  EXPECT_EQ(size[0], 560);
  EXPECT_EQ(size[1], 875);
}

TEST_F(CapabilitiesTest, SplDeviceCapsFitsNamesIntoTheCallersCharacters) {
  for (WORD capability : {DC_PAPERNAMES, DC_MEDIAREADY}) {
    std::vector<WCHAR> names(200, 0x7777);
    EXPECT_EQ(drv_.SplDeviceCaps(printer_, PrinterName(), capability, nullptr, 0, nullptr), 1u);
    // The size is in characters and one name needs 64. With 63 the call fails and leaves the
    // buffer untouched, as the next check shows.
    EXPECT_EQ(drv_.SplDeviceCaps(printer_, PrinterName(), capability, names.data(), 63, nullptr), GDI_ERROR);
    EXPECT_EQ(names[0], 0x7777);
    EXPECT_EQ(drv_.SplDeviceCaps(printer_, PrinterName(), capability, names.data(), 64, nullptr), 1u);
    EXPECT_EQ(std::u16string(names.data()), u"Standard");
    EXPECT_EQ(names[64], 0x7777);
    EXPECT_EQ(drv_.SplDeviceCaps(printer_, PrinterName(), capability, names.data(), 200, nullptr), 1u);
  }
  WORD papers[2] = {};
  // This entry point refuses DC_PAPERS, which DeviceCapabilities answers.
  EXPECT_EQ(drv_.SplDeviceCaps(printer_, PrinterName(), DC_PAPERS, papers, 2, nullptr), GDI_ERROR);
}

TEST_F(CapabilitiesTest, DamagedTrayIndexesAreNotCounted) {
  auto record = Settings();
  record->Tail.Tray2PaperIndex = 7;
  Store(*record);
  // There is room for two names, so a second one for the damaged tray would overwrite the marker
  // at index 64.
  std::vector<WCHAR> names(128, 0x7777);
  EXPECT_EQ(Ask(DC_MEDIAREADY, names.data()), 1u);
  EXPECT_EQ(std::u16string(names.data()), u"Standard");
  EXPECT_EQ(names[64], 0x7777);
  // Tray 2 still holds its bad index in the same record, so now neither tray counts and the answer
  // is 0.
  record->Tail.Tray1PaperIndex = 9;
  Store(*record);
  EXPECT_EQ(Ask(DC_MEDIAREADY, names.data()), 0u);
}

}  // namespace
}  // namespace cpdui::testing
