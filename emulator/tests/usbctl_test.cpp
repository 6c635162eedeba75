/*
 * Drives the emulated USB printer through the ZKCMD calls and checks three things: the codes that
 * come back, the state the printer keeps, and the files it writes for each finished card. Most
 * tests use the fixture's server with one printer at HA and T, and start a second server or
 * restart the first where scanning or persistence is the subject. Commands that move the card or
 * print return before the mechanism is done, so tests poll with wait_for between steps. A card's
 * images and record are looked at only after it has been ejected, and faults are queued on the
 * printer before the call they should hit.
 */
#include <png.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fixture.h"
#include "usbctl.h"

namespace zrt::emu::testing {
namespace {

class UsbTest : public EmulatorTest {
 protected:
  static constexpr UINT32 HA = 0, T = 1;

  // Polls test unit ready as the monitors' waits do (without their pauses).
  INT32 wait_for(INT32 stop_code) {
    for (int i = 0; i < 100; ++i) {
      INT32 r = ZKCMD_TestUnitReady(HA, T);
      if (r <= 0 || r == stop_code) return r;
    }
    return 99;
  }
};

TEST_F(UsbTest, ScanFindsEveryDeviceInAddressOrder) {
  PrinterConfig c;
  c.name = "second";
  EmulatorServer other;
  other.add_usb(c, 1, 3);
  other.start();
  // Start values that no device here has, so the comparison fails if the scan leaves them
  // unwritten.
  UINT32 ha = 99, t = 99;
  ASSERT_EQ(ZKCMD_ScanPrinter(&ha, &t), 0);
  EXPECT_EQ(std::make_pair(ha, t), std::make_pair(0u, 1u));
  ASSERT_EQ(ZKCMD_ScanPrinterNext(&ha, &t), 0);
  EXPECT_EQ(std::make_pair(ha, t), std::make_pair(1u, 3u));
  EXPECT_EQ(ZKCMD_ScanPrinterNext(&ha, &t), ZKCMD_NO_PRINTER) << "the end of the scan";
  EXPECT_EQ(ZKCMD_TestUnitReady(1, 3), 0);
  other.stop();
  // The library tells apart a device it has seen and lost from one it has not seen. The rescan
  // below drops the lost one, and the same address then answers as not found.
  EXPECT_EQ(ZKCMD_TestUnitReady(1, 3), ZKCMD_DEVICE_LOST) << "an unplugged printer went away";
  EXPECT_EQ(UINT32(ZKCMD_TestUnitReady(2, 2)), 0xF6FFFFFEu) << "one never there is not found";
  ASSERT_EQ(ZKCMD_ScanPrinter(&ha, &t), 0);
  EXPECT_EQ(ZKCMD_ScanPrinterNext(&ha, &t), ZKCMD_NO_PRINTER) << "a stopped device is no longer found";
  EXPECT_EQ(ZKCMD_TestUnitReady(1, 3), ZKCMD_NO_PRINTER) << "after a rescan it is simply not there";
}

TEST(UsbctlCodes, LibraryCodesAreInTheSuitesGroups) {
  EXPECT_EQ(UINT32(ZKCMD_INVALID_PARAMETER), 0xF6FFFFFFu);
  EXPECT_EQ(UINT32(ZKCMD_NO_PRINTER), 0xF6FFFFFEu);
  EXPECT_EQ(UINT32(ZKCMD_NO_MEMORY), 0xF6FFFFFDu);
  EXPECT_EQ(UINT32(ZKCMD_FILE_FAILED), 0xF6FFFFFCu);
  EXPECT_EQ(UINT32(ZKCMD_DEVICE_LOST), 0xFDFFFFFCu);
  EXPECT_EQ(UINT32(ZKCMD_MALFORMED_EXCHANGE), 0xFDFFFFFDu);
  // Page 35 itself is valid, so it is the null buffer that is refused.
  EXPECT_EQ(ZKCMD_ModeSense(0, 1, 0, 35, nullptr), ZKCMD_INVALID_PARAMETER);
}

TEST_F(UsbTest, CheckIfConnectedAnswersOnlyForAPresentDevice) {
  UINT32 ha = 0, t = 1;
  // The result is the reverse of the other calls: nonzero means the device is there, and 0 means
  // it is not.
  EXPECT_NE(ZKCMD_CheckIfConnected(&ha, &t), 0);
  usb_->add_fault(Fault::refuse_connection());
  EXPECT_NE(ZKCMD_CheckIfConnected(&ha, &t), 0) << "a busy printer is there";
  // An address can be used once, both within a server and across servers that are running at the
  // same time.
  EXPECT_THROW(server_->add_usb({}, 0, 1), std::exception);
  EmulatorServer other;
  EXPECT_THROW(other.add_usb({}, 0, 1), std::runtime_error) << "the address is taken by a live printer";
  t = 2;
  EXPECT_EQ(ZKCMD_CheckIfConnected(&ha, &t), 0);
  BYTE buf[256];
  EXPECT_LT(ZKCMD_StandardInquiry(0, 2, buf), 0);
}

TEST_F(UsbTest, InquiryCarriesProductNameAndUnits) {
  Units u;
  u.magnetic = 2;
  u.contact_ic = false;
  u.contactless_ic = true;
  u.laminator = true;
  usb_->set_units(u);
  BYTE buf[256];
  ASSERT_EQ(ZKCMD_StandardInquiry(HA, T, buf), 0);
  // The name field has a fixed width of 16 bytes, filled up with spaces and without a terminator:
  // seven characters and nine spaces here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 16), 16), "ZRT6200         ");
  EXPECT_EQ(buf[40], 2);
  EXPECT_EQ(buf[41], 0);
  EXPECT_EQ(buf[43], 1);
  EXPECT_EQ(buf[47], 1);
}

TEST_F(UsbTest, ModePagesReadAndPersistAcrossARestart) {
  usb_->set_ribbon(3);
  BYTE page35[44];
  ASSERT_EQ(ZKCMD_ModeSense(HA, T, 0, 35, page35), 0);
  // Page byte 2 behind the 4-byte header.
  EXPECT_EQ(page35[6], 3);
  BYTE page43[22];
  std::memset(page43, 0xFF, sizeof page43);
  page43[0] = 43;
  page43[1] = 22;
  page43[2] = 7;  // setting 76
  ASSERT_EQ(ZKCMD_ModeSelect(HA, T, 1, 43, page43), 0);
  EXPECT_EQ(ZKCMD_ModeSense(HA, T, 0, 44 + 100, page43), ZKCMD_INVALID_PARAMETER) << "unknown page";

  server_.reset();  // the printer restarts with its settings file
  server_ = std::make_unique<EmulatorServer>();
  PrinterConfig c;
  // The name has to be the same as before, since it selects the settings file.
  c.name = "usb0-1";
  server_->add_usb(c, HA, T);
  server_->start();
  BYTE back[26] = {};
  ASSERT_EQ(ZKCMD_ModeSense(HA, T, 1, 43, back), 0);
  EXPECT_EQ(back[4 + 2], 7);
  // A setting that was sent as 0xFF and has no stored value reads back as 0xFF on this page.
  EXPECT_EQ(back[4 + 3], 0xFF);
}

// Every page comes back as a 4-byte header and the page, in exactly the
// library's size for it; the bytes after it are left as they were.
TEST_F(UsbTest, EveryModePageComesInHeaderFormWithinItsSize) {
  for (const auto& p : kUsbctlModePages) {
    // Sixteen marker bytes follow the page, so a write past the library's size for it shows up as
    // a changed 0xEE.
    std::vector<BYTE> buf(p.sense_size + 16, 0xEE);
    ASSERT_EQ(ZKCMD_ModeSense(HA, T, 1, p.page, buf.data()), 0) << std::hex << p.page;
    EXPECT_EQ(buf[4], p.page) << "the page code follows the header";
    // The length byte does not count itself, hence the + 1. The smallest answer is 6 bytes: the
    // 4-byte header, the page code and the page length.
    EXPECT_GE(buf[0] + 1u, 6u) << "the header's length covers the page";
    EXPECT_LE(buf[0] + 1u, p.sense_size) << std::hex << p.page;
    EXPECT_EQ(buf[3], 0) << "no block descriptors";
    EXPECT_TRUE(std::all_of(buf.begin() + p.sense_size, buf.end(), [](BYTE b) { return b == 0xEE; }))
        << std::hex << p.page;
  }
  // What the status monitor and the service tool read of each page.
  const std::pair<INT32, UINT32> read_by_callers[] = {{0x23, 44}, {0x28, 64}, {0x2A, 14}, {0x2C, 28},
                                                      {0x2D, 104}, {43, 26}, {0x2E, 20}, {0x2F, 20}};
  for (auto [page, size] : read_by_callers) EXPECT_EQ(UsbctlModeSenseSize(page), size) << std::hex << page;
  BYTE status[44] = {};
  EXPECT_EQ(ZKCMD_ModeSelect(HA, T, 1, 0x23, status), ZKCMD_INVALID_PARAMETER) << "the status page is read only";
}

// Page 0x28 is written in its own layout and read back at the sense offsets.
TEST_F(UsbTest, PrinterSettingPageIsWrittenInItsOwnLayout) {
  BYTE page[32];
  std::memset(page, 0xFF, sizeof page);
  page[0] = 0x28;
  // The 32 bytes less the first two.
  page[1] = 30;
  page[4] = 11;   // sense offset 37
  page[18] = 12;  // sense offset 12
  page[30] = 13;  // sense offset 62
  // Written with flag 0 but read below with flag 1: this page is stored with either flag.
  ASSERT_EQ(ZKCMD_ModeSelect(HA, T, 0, 0x28, page), 0);
  BYTE sense[64] = {};
  ASSERT_EQ(ZKCMD_ModeSense(HA, T, 1, 0x28, sense), 0);
  EXPECT_EQ(sense[37], 11);
  EXPECT_EQ(sense[12], 12);
  EXPECT_EQ(sense[62], 13);
  // Unlike the print-run page, a value on this page that has not been set reads as 0, so the 0xFF
  // sent for it was not taken as data.
  EXPECT_EQ(sense[38], 0) << "0xFF keeps a value";
}

TEST_F(UsbTest, JobInfoBufferIsBoundsChecked) {
  std::vector<BYTE> block(96, 1);
  EXPECT_EQ(ZKCMD_WriteBuffer(HA, T, 2, 0x60, block.data(), 0, 96), 0);
  // Offset 8 and 96 bytes would end at 104, past the 96-byte block. The next call has a valid
  // range but another buffer number.
  EXPECT_LT(ZKCMD_WriteBuffer(HA, T, 2, 0x60, block.data(), 8, 96), 0);
  EXPECT_LT(ZKCMD_WriteBuffer(HA, T, 2, 0x61, block.data(), 0, 96), 0);
}

// Reads a PNG back and returns the pixel at (x, y).
std::array<uint8_t, 3> pixel(const std::filesystem::path& file, uint32_t x, uint32_t y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(image.width, kPlaneWidth);
  EXPECT_EQ(image.height, kPlaneHeight);
  // Rows follow each other without padding, three bytes a pixel, so (3, 5) starts at (5 * width +
  // 3) * 3.
  size_t i = (size_t(y) * image.width + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(UsbTest, LoadPrintRetransferEjectMakesTheCard) {
  std::vector<BYTE> none(kPlaneSize, 0), cyan(kPlaneSize, 0), black(kPlaneSize, 0);
  // One byte for each pixel, row by row: 255 is full ink and 0 none.
  std::fill(cyan.begin(), cyan.begin() + kPlaneWidth * 10, 255);  // rows 0..9 cyan
  black[kPlaneWidth * 100 + 500] = 255;                            // one black dot
  std::array<BYTE, 96> job{};
  std::u16string user = u"Al\"ice", doc = u"card 1";
  // The block holds UTF-16 text, low byte first, with the user at byte 0 and the document at byte
  // 32. Only the low bytes are set, which is enough for these characters: the l of the user name
  // goes to byte 2, and byte 3 stays 0.
  for (size_t i = 0; i < user.size(); ++i) job[2 * i] = BYTE(user[i]);
  for (size_t i = 0; i < doc.size(); ++i) job[32 + 2 * i] = BYTE(doc[i]);
  ASSERT_EQ(ZKCMD_WriteBuffer(HA, T, 2, 0x60, job.data(), 0, 96), 0);
  // Leaves the job information write out of the list of commands compared below.
  usb_->clear_log();
  BYTE pos[8];
  ASSERT_EQ(ZKCMD_ReadPosition(HA, T, pos), 0);
  EXPECT_TRUE(pos[0] & 4);
  EXPECT_FALSE(pos[1] & 1) << "no card";
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), 0);
  // The refused load changes nothing, but it is logged, which is why LoadCard appears twice in the
  // list below.
  EXPECT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), 5) << "the mechanism is still moving";
  EXPECT_EQ(wait_for(4), 0);
  ASSERT_EQ(ZKCMD_ReadPosition(HA, T, pos), 0);
  EXPECT_FALSE(pos[0] & 4);
  EXPECT_EQ(pos[7], 0);
  ASSERT_EQ(ZKCMD_ImageOut(HA, T, none.data(), UINT32(none.size()), 3, 0), 0);
  ASSERT_EQ(ZKCMD_ImageOut(HA, T, none.data(), UINT32(none.size()), 2, 0), 0);
  ASSERT_EQ(ZKCMD_ImageOut(HA, T, cyan.data(), UINT32(cyan.size()), 1, 0), 0);
  ASSERT_EQ(ZKCMD_ImageOut(HA, T, black.data(), UINT32(black.size()), 0, 0), 0);
  ASSERT_EQ(ZKCMD_Print(HA, T, 3, 0, 1), 0);
  EXPECT_EQ(ZKCMD_TestUnitReady(HA, T), 4) << "film printing, card side free";
  // The order matters: 4 while the film prints, then 2, then ready. As wait_for(2) would return 2
  // again if it were still answered, the next check shows that the following poll already finds
  // the printer ready.
  EXPECT_EQ(wait_for(2), 2) << "film readied for retransfer";
  EXPECT_EQ(wait_for(2), 0);
  ASSERT_EQ(ZKCMD_RetransferAndEject(HA, T, 1), 0);
  // The card's files are checked below, so the eject has to be finished first.
  EXPECT_EQ(wait_for(-999), 0);
  ASSERT_EQ(ZKCMD_ReadPosition(HA, T, pos), 0);
  EXPECT_TRUE(pos[0] & 4);
  EXPECT_TRUE(pos[1] & 1) << "card at the exit";

  // The polls do not appear in this list, so it does not depend on how many of them the timing
  // needs.
  EXPECT_EQ(names(*usb_), (std::vector<std::string>{"ReadPosition", "LoadCard", "LoadCard", "ReadPosition",
                                                     "ImageOut", "ImageOut", "ImageOut", "ImageOut", "Print",
                                                     "RetransferAndEject", "ReadPosition"}));
  auto log = usb_->log();
  auto print = std::find_if(log.begin(), log.end(), [](auto& e) { return e.name == "Print"; });
  EXPECT_EQ(print->args, (std::vector<int32_t>{3, 0, 1}));

  auto out = root() / "output";
  auto front = out / "usb0-1-card-000001-front.png";
  ASSERT_TRUE(std::filesystem::exists(front));
  ASSERT_TRUE(std::filesystem::exists(out / "usb0-1-card-000001-back.png"));
  // Cyan ink takes away red only. The dot in the black plane gives 0, 0, 0, and a place without
  // ink stays white.
  EXPECT_EQ(pixel(front, 3, 5), (std::array<uint8_t, 3>{0, 255, 255}));
  EXPECT_EQ(pixel(front, 500, 100), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(front, 3, 300), (std::array<uint8_t, 3>{255, 255, 255}));
  std::string json = read_file(out / "usb0-1-card-000001.json");
  EXPECT_NE(json.find("\"panels\": [\"Y\", \"M\", \"C\", \"K\"]"), std::string::npos) << json;
  // The quote in the user name must be escaped in the record, or the JSON would be broken.
  EXPECT_NE(json.find("\"job\": {\"user\": \"Al\\\"ice\", \"document\": \"card 1\"}"), std::string::npos) << json;
}

// The back is drawn as it looks with the card turned over in the hand: image
// memory turned by half a turn, so a dot near the top left of image memory
// is near the bottom right of the back image. The front is not turned.
TEST_F(UsbTest, TheBackImageIsTheCardTurnedOverInTheHand) {
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), 0);
  wait_for(-999);
  std::vector<BYTE> k(kPlaneSize, 0);
  // A single dot at x 3, row 5, away from both axes of the image, so a turn or a mirroring moves
  // it to a place of its own.
  k[5 * kPlaneWidth + 3] = 255;
  for (INT32 side : {0, 1}) {
    ASSERT_EQ(ZKCMD_ImageOut(HA, T, k.data(), UINT32(k.size()), 0, side), 0);
    ASSERT_EQ(ZKCMD_Print(HA, T, 2, side, 1), 0);
    wait_for(-999);
    // After the front, the card is turned and stays inside for the back; after the back it is
    // ejected, which completes the files read below.
    ASSERT_EQ(side == 0 ? ZKCMD_RetransferAndTurn(HA, T, 1) : ZKCMD_RetransferAndEject(HA, T, 1), 0);
    wait_for(-999);
  }
  auto out = root() / "output";
  const std::array<uint8_t, 3> ink{0, 0, 0}, card{255, 255, 255};
  EXPECT_EQ(pixel(out / "usb0-1-card-000001-front.png", 3, 5), ink);
  EXPECT_EQ(pixel(out / "usb0-1-card-000001-back.png", 3, 5), card);
  // Half a turn maps x to width - 1 - x and y to height - 1 - y. The check before this one makes
  // sure that the dot is not also left at its old place.
  EXPECT_EQ(pixel(out / "usb0-1-card-000001-back.png", kPlaneWidth - 1 - 3, kPlaneHeight - 1 - 5), ink);
}

TEST_F(UsbTest, MagneticTracksWriteAndReadBackAndACorruptedRead) {
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 3, 0, 0, 1), 0);
  wait_for(4);
  // The JIS track through a JIS encoder, the ISO tracks through an ISO one.
  Units jis_encoder;
  jis_encoder.magnetic = 2;
  usb_->set_units(jis_encoder);
  const BYTE jis[] = "JIS-TRACK-DATA";
  ASSERT_EQ(ZKCMD_WriteMagData(HA, T, jis, 14, 7), 0);
  // Back to the default units, whose encoder takes the ISO tracks. The JIS data is on the card,
  // not in the encoder, so it can still be read below.
  usb_->set_units({});
  const BYTE t1[] = "ABC123", t3[] = "9876";
  // A track of length 0 with a null pointer is skipped; reading it back gives length 0 and no
  // error.
  ASSERT_EQ(ZKCMD_WriteISO3TrackMagData(HA, T, 167, t1, 6, 0, nullptr, 0, 199, t3, 4), 0);

  BYTE buf[128];
  // The length goes in as the size of the buffer and comes back as the size of the data, so it has
  // to be set again before each read.
  INT32 len = 128;
  ASSERT_EQ(ZKCMD_ReadMagData(HA, T, buf, &len, 7), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(len)), "JIS-TRACK-DATA");

  BYTE b1[128], b2[128], b3[128];
  INT32 l1 = 128, l2 = 128, l3 = 128;
  ASSERT_EQ(ZKCMD_ReadISO3TrackMagData(HA, T, 167, b1, &l1, 180, b2, &l2, 199, b3, &l3), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b1), size_t(l1)), "ABC123");
  EXPECT_EQ(l2, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b3), size_t(l3)), "9876");

  len = 10;
  // The track has 14 bytes and the buffer is given as 10. The call fails as a whole and sets the
  // length to 0; it does not return a part of the track.
  EXPECT_EQ(ZKCMD_ReadMagData(HA, T, buf, &len, 7), ZKCMD_INVALID_PARAMETER) << "a track longer than the buffer";
  EXPECT_EQ(len, 0);

  usb_->add_fault(Fault::corrupt_next_mag_read());
  len = 128;
  ASSERT_EQ(ZKCMD_ReadMagData(HA, T, buf, &len, 7), 0);
  // The corrupted read still succeeds and keeps its length; only the data differs, so a caller has
  // to compare it to notice.
  ASSERT_EQ(len, 14);
  EXPECT_NE(std::string(reinterpret_cast<char*>(buf), 14), "JIS-TRACK-DATA");
  len = 128;
  ASSERT_EQ(ZKCMD_ReadMagData(HA, T, buf, &len, 7), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 14), "JIS-TRACK-DATA") << "only the next read";

  // Moving the card to position 4 puts it out, and its record is written then.
  ASSERT_EQ(ZKCMD_MoveCard(HA, T, 4, 0, 0, 1), 0);
  std::string json = read_file(root() / "output" / "usb0-1-card-000001.json");
  EXPECT_NE(json.find("{\"kind\": 7, \"hex\": \"4a49532d545241434b2d44415441\"}"), std::string::npos) << json;
}

TEST_F(UsbTest, MagneticWriteNeedsTheCardAtTheEncoder) {
  Units jis_encoder;
  jis_encoder.magnetic = 2;
  usb_->set_units(jis_encoder);
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), 0);
  wait_for(4);
  const BYTE jis[] = "X";
  // The encoder has the right kind here, so the code tells that the card is in the wrong place.
  EXPECT_EQ(ZKCMD_WriteMagData(HA, T, jis, 1, 7), code::mag_write);
  std::vector<BYTE> long_track(129, 'A');
  ASSERT_EQ(ZKCMD_MoveCard(HA, T, 3, 0, 0, 1), 0);
  wait_for(4);
  // The card is at the encoder now, which leaves the 129-byte length as the reason for the
  // refusal.
  EXPECT_LT(ZKCMD_WriteMagData(HA, T, long_track.data(), 129, 7), 0);
}

// An encoder writes only its own track kinds; the others are refused as a
// missing encoder, before the card's place is looked at, and write nothing.
TEST_F(UsbTest, AnEncoderRefusesTheTrackKindsItDoesNotHave) {
  struct Case {
    const char* what;
    uint8_t magnetic;
    bool at_encoder;
    INT32 jis, iso;  // a JIS write, an ISO write of tracks 1 and 2
  } cases[] = {
      {"ISO encoder", 1, true, code::mag_missing, 0},
      {"JIS encoder", 2, true, 0, code::mag_missing},
      {"no encoder", 0, true, code::mag_missing, code::mag_missing},
      {"ISO encoder, card at the print position", 1, false, code::mag_missing, code::mag_write},
  };
  const BYTE jis[] = "J", t1[] = "A", t2[] = "2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Units u;
    u.magnetic = c.magnetic;
    usb_->set_units(u);
    ASSERT_EQ(ZKCMD_LoadCard(HA, T, c.at_encoder ? 3 : 0, 0, 0, 1), 0);
    wait_for(4);
    EXPECT_EQ(ZKCMD_WriteMagData(HA, T, jis, 1, 7), c.jis);
    EXPECT_EQ(ZKCMD_WriteISO3TrackMagData(HA, T, 166, t1, 1, 180, t2, 1, 0, nullptr, 0), c.iso);
    {
      // The server's threads use the card too, so it is read only under the printer's mutex. The
      // inner block gives the lock up before the next command, which the printer could not handle
      // otherwise.
      std::lock_guard lock(usb_->mutex);
      // JIS data is kept under key 7 and ISO track 2 under 22. A refused write must leave no
      // entry, not even an empty one.
      EXPECT_EQ(usb_->card.tracks.count(7), c.jis == 0 ? 1u : 0u);
      EXPECT_EQ(usb_->card.tracks.count(22), c.iso == 0 ? 1u : 0u);
    }
    // The card has to leave before the next case, whose load would otherwise be refused because a
    // card is inside.
    ASSERT_EQ(ZKCMD_MoveCard(HA, T, 4, 0, 0, 1), 0);
    wait_for(0);
  }
}

// Each fault of the script reaches the caller as its code.
TEST_F(UsbTest, FaultsReachTheCallerAsTheirCodes) {
  struct Case {
    const char* what;
    Fault fault;
    std::function<INT32()> call;
    INT32 expected;
  };
  auto load = [] { return ZKCMD_LoadCard(HA, T, 0, 0, 0, 1); };
  auto tur = [] { return ZKCMD_TestUnitReady(HA, T); };
  auto print = [] { return ZKCMD_Print(HA, T, 2, 0, 1); };
  std::vector<Case> cases = {
      {"busy 2", Fault::busy(2, 1), tur, 2},
      {"busy 5", Fault::busy(5, 1), load, 5},
      {"busy 1", Fault::busy(1, 1), tur, 1},
      {"power saving", Fault::power_saving(), load, INT32(0xFEFD0300)},
      {"no card", Fault::no_card(), load, code::no_card},
      {"jam", Fault::jam(), load, code::jam},
      {"ribbon out", Fault::ribbon_out(), print, INT32(0xFEBD4E00)},
      {"film out", Fault::film_out(), print, INT32(0xFEBD5E00)},
      {"unit attention", Fault::unit_attention(), tur, INT32(0xFEF9D700)},
      {"unit attention 2", Fault::unit_attention(code::attention_changed), tur, INT32(0xFEF9D800)},
      {"not ready", Fault::not_ready_for(std::chrono::seconds(30)), tur, 1},
  };
  for (auto& c : cases) {
    // A fault can outlast the one call made for it, so each case starts with an empty script.
    usb_->clear_faults();
    usb_->add_fault(c.fault);
    EXPECT_EQ(c.call(), c.expected) << c.what;
  }
  usb_->clear_faults();
  // The last argument counts commands of this kind: the first passes, the second gets the sense
  // code, and the third passes again.
  usb_->add_fault(Fault::sense_on(sense(3, 0x95, 1), cmd_test_unit_ready, 2));
  EXPECT_EQ(tur(), 0);
  EXPECT_EQ(tur(), sense(3, 0x95, 1)) << "the second test unit ready";
  EXPECT_EQ(tur(), 0);
  usb_->clear_faults();
  usb_->add_fault(Fault::busy(4, 2));
  EXPECT_EQ(tur(), 4);
  EXPECT_EQ(tur(), 4);
  EXPECT_EQ(tur(), 0) << "busy for two commands only";
}

TEST_F(UsbTest, RefusedAndDroppedConnectionsGiveBusyAndAnError) {
  usb_->add_fault(Fault::refuse_connection());
  // A refused connection reads as busy, so a caller's usual busy loop tries again; the fault is
  // used up by one attempt.
  EXPECT_EQ(ZKCMD_TestUnitReady(HA, T), 1);
  EXPECT_EQ(ZKCMD_TestUnitReady(HA, T), 0);
  // The connection breaks during the image transfer only, and the library opens a new one for the
  // next call.
  usb_->add_fault(Fault::drop_connection(cmd_image_out));
  std::vector<BYTE> plane(kPlaneSize, 7);
  INT32 r = ZKCMD_ImageOut(HA, T, plane.data(), UINT32(plane.size()), 0, 0);
  EXPECT_EQ(r, ZKCMD_DEVICE_LOST) << "a library error (the device went away), not printer sense";
  EXPECT_EQ(ZKCMD_ImageOut(HA, T, plane.data(), UINT32(plane.size()), 0, 0), 0) << "the device recovers";
}

TEST_F(UsbTest, CardControlWaitEndsAtFourOrReady) {
  // The driver's direct card control waits until 0, 1 or 4; a load must not
  // answer 1 on its own.
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 1, 0, 0, 1), 0);
  INT32 r = 0;
  // Codes 0, 1, 4 and errors leave the loop, while others such as 2 and 5 poll on. An answer of 1
  // or 4 would therefore stay in r and fail the check below, as would 300 polls without an end.
  for (int i = 0; i < 300; ++i) {
    r = ZKCMD_TestUnitReady(HA, T);
    if (r <= 0 || r == 1 || r == 4) break;
  }
  EXPECT_EQ(r, 0);
}

}  // namespace
}  // namespace zrt::emu::testing
