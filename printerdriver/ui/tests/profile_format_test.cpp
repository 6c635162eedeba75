// Settings profiles: the reader's checks on edited files, the round trip, and
// the whole-file write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpd_testing/fake_printer.h"
#include "profile_format.h"
#include "win/profile.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace cpdui {
namespace {

namespace fs = std::filesystem;
using cpd::DriverDevmode;

// Two calls give records that match byte for byte, which the round-trip test relies on when it
// compares a saved record with a separately built one.
std::unique_ptr<cpd::DevmodeWorkingRecord> DefaultRecord() {
  auto record = std::make_unique<cpd::DevmodeWorkingRecord>();
  cpd::testing::FakePrinter printer;
  cpd::InitDefaultDevmode(*record, printer, u"Card Printer");
  record->Devmode.Signature = cpd::kDevmodeSignature;
  return record;
}

// Binary mode keeps the "\r\n" line ends that the tests compare. A file that cannot be opened
// gives an empty string, not a failure.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is closed on return, so the profile functions called
// next see the full contents.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Directory iteration has no fixed order, so the names are sorted before tests compare them with a
// literal list. Subfolders are listed as well as files.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives a test its own "profiles" folder and a default record to change. The base SetUp runs
// before root() is asked for the path.
class ProfileFormatTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    folder_ = root() / "profiles";
    fs::create_directories(folder_);
    record_ = DefaultRecord();
  }
  // Returns the string by value: keep it in a variable when the pointer is needed beyond one call,
  // as a c_str() on the temporary dies at the end of the statement.
  std::u16string PathOf(const char* name) const { return zrt::to_utf16((folder_ / name).string()); }
  // A reference into record_, so changes made through it are what the next write saves.
  DriverDevmode& dm() { return record_->Devmode; }

  fs::path folder_;
  std::unique_ptr<cpd::DevmodeWorkingRecord> record_;
};

struct Edit {
  const WCHAR* section;
  const WCHAR* key;
  const WCHAR* value;  // null removes the key
};

// One edit list applied to a freshly saved file, and the result expected from the reader. check
// may be null. It also runs for refused files, because the reader goes on filling the structure
// after a bad value.
struct ReaderCase {
  const char* name;
  std::vector<Edit> edits;
  bool accepted;
  std::function<void(const DriverDevmode&)> check;
};

// A case differs from a good file only by its own edits, so a refusal can be put down to those
// keys.
TEST_F(ProfileFormatTest, ReaderAcceptsOrRejectsEditedFilesWhole) {
  const std::u16string base = PathOf("base.dat");
  ASSERT_TRUE(WriteProfileKeys(base.c_str(), dm(), PageValuesOf(dm())));
  const std::string baseBytes = ReadBytes(folder_ / "base.dat");

  const std::vector<ReaderCase> cases = {
      {"as saved", {}, true,
       [](const DriverDevmode& d) {
         EXPECT_EQ(d.Copies, 1u);
         EXPECT_EQ(d.Orientation, 2u);
         EXPECT_EQ(d.JobOrientation, 2u);
         // The file says index=100 here; the reader turns that into -1, while 7 stays 7.
         EXPECT_EQ(d.LUT_index, -1);
         // Colour values are stored 100 higher than in the record, so this 0 is 100 in the file.
         EXPECT_EQ(d.Color_brightness, 0);
       }},
      {"no LUT index", {{u"LUT", u"index", nullptr}}, false, nullptr},
      {"1000 copies", {{u"Setup", u"copies", u"1000"}}, false,
       [](const DriverDevmode& d) { EXPECT_EQ(d.Printer_cd_speed, 255); }},  // read on after the error
      {"orientation 3", {{u"Setup", u"orientation", u"3"}}, false, nullptr},
      {"card 257", {{u"Setup", u"card", u"257"}}, false, nullptr},
      {"front mode 4", {{u"Print", u"modeA", u"4"}}, false, nullptr},
      {"dither 9", {{u"Dither", u"adjust", u"9"}}, false, nullptr},
      {"dither 31", {{u"Dither", u"adjust", u"31"}}, false, nullptr},
      {"rising a1 levels", {{u"Area", u"a1_lv1", u"100"}, {u"Area", u"a1_lv2", u"120"}, {u"Area", u"a1_lv3", u"90"}},
       false, nullptr},
      {"UV text black", {{u"UV", u"textA", u"0"}}, false, nullptr},
      {"UV text white", {{u"UV", u"textB", u"16777215"}}, false, nullptr},
      {"printer setting 7", {{u"Printer", u"k_level", u"7"}}, false, nullptr},
      {"bad value in the last section", {{u"Printer", u"cd_temp", u"6"}}, false, nullptr},
      {"no brightness", {{u"Color", u"brightness", nullptr}}, true,
       [](const DriverDevmode& d) { EXPECT_EQ(d.Color_brightness, -100); }},
      {"brightness 100 is 0, hue 0 is -100", {{u"Color", u"brightness", u"100"}, {u"Color", u"hue_g", u"0"}}, true,
       [](const DriverDevmode& d) {
         // Stored value minus 100: 100 gives 0 and 0 gives -100. A missing brightness key gives
         // the same -100 as a stored 0, not the neutral 0.
         EXPECT_EQ(d.Color_brightness, 0);
         EXPECT_EQ(d.Color_hue_g, -100);
       }},
      {"LUT index 100", {{u"LUT", u"index", u"100"}}, true, [](const DriverDevmode& d) { EXPECT_EQ(d.LUT_index, -1); }},
      {"LUT index 7", {{u"LUT", u"index", u"7"}}, true, [](const DriverDevmode& d) { EXPECT_EQ(d.LUT_index, 7); }},
      {"dither 25", {{u"Dither", u"adjust", u"25"}}, true,
       [](const DriverDevmode& d) {
         // The single "adjust" key fills all three entries.
         EXPECT_EQ(d.Dither_adjust[0], 25u);
         EXPECT_EQ(d.Dither_adjust[1], 25u);
         EXPECT_EQ(d.Dither_adjust[2], 25u);
       }},
      {"white no-printing colour", {{u"UV", u"backcolorF", u"16777215"}}, true,
       [](const DriverDevmode& d) { EXPECT_EQ(d.Side[0].UV_backcolor, 0xFFFFFFu); }},
      {"missing keys take the reader's defaults",
       {{u"Setup", u"orientation", nullptr}, {u"Print", u"ksec_valueB", nullptr}, {u"Encode", u"retry", nullptr}},
       true,
       [](const DriverDevmode& d) {
         // The saved file had orientation 2, so 1 shows that a missing key takes the reader's own
         // default and not the default record's value.
         EXPECT_EQ(d.Orientation, 1u);
         EXPECT_EQ(d.JobOrientation, 1u);
         EXPECT_EQ(d.Side[1].Print_ksec_value, 20u);
         EXPECT_EQ(d.Encode_retry, 255);
       }},
      {"card flags from load_r and b_first on both sides",
       {{u"Setup", u"load_r", u"6"}, {u"Print", u"b_first", u"48"}, {u"Print", u"side", u"32"}}, true,
       [](const DriverDevmode& d) { EXPECT_EQ(d.CardFlags, 0x12); }},
      {"b_first counts only on both sides", {{u"Print", u"b_first", u"16"}, {u"Print", u"side", u"16"}}, true,
       [](const DriverDevmode& d) { EXPECT_EQ(d.CardFlags, 0x00); }},
      {"load_r without its bit", {{u"Setup", u"load_r", u"1"}}, false, nullptr},
      {"a disabled UV row's keys are not read",
       {{u"UV", u"rc_3", u"0"}, {u"UV", u"name_3", u"logo"}, {u"UV", u"side_3", u"2"}}, true,
       [](const DriverDevmode& d) {
         // The file does hold "logo" and side 2 for this row, but with rc_3=0 they are skipped and
         // the fresh structure's zeros remain.
         EXPECT_EQ(d.UV_image[3].name[0], 0);
         EXPECT_EQ(d.UV_image[3].side, 0u);
       }},
      {"an enabled area row is read whole",
       {{u"Area", u"rc_5", u"1"}, {u"Area", u"left_5", u"-7"}, {u"Area", u"plane_5", nullptr}}, true,
       [](const DriverDevmode& d) {
         // With rc_5=1 the row's keys are read: left keeps its sign, and the removed plane key
         // gives -1 without the file being refused.
         EXPECT_EQ(d.Area[5].rc, 1);
         EXPECT_EQ(d.Area[5].left, -7);
         EXPECT_EQ(d.Area[5].plane, -1);
       }},
      {"names are cut to the field",
       {{u"LUT", u"name_2", u"abcdefghijklmnopqrstuvwxyz0123456789"}}, true,
       [](const DriverDevmode& d) {
         // The 36 characters are cut to 31, a to z (26) plus 0 to 4 (5), which leaves room for the
         // terminator.
         EXPECT_EQ(std::u16string(d.LUT_name[2]), u"abcdefghijklmnopqrstuvwxyz01234");
       }},
  };

  for (size_t i = 0; i < cases.size(); ++i) {
    const ReaderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::u16string file = PathOf(("case" + std::to_string(i) + ".dat").c_str());
    // Starting again from the saved bytes keeps one case's edits out of the next.
    WriteBytes(folder_ / ("case" + std::to_string(i) + ".dat"), baseBytes);
    for (const Edit& e : c.edits) ASSERT_TRUE(WritePrivateProfileStringW(e.section, e.key, e.value, file.c_str()));
    // A new zeroed structure per case, so values read for an earlier case cannot satisfy a later
    // check.
    auto loaded = std::make_unique<DriverDevmode>();
    // The second argument is the limit of peel-off areas per side; the peel-off test below shows
    // what a lower one does.
    EXPECT_EQ(ReadProfileKeys(file.c_str(), 8, *loaded), c.accepted ? TRUE : FALSE);
    if (c.check) c.check(*loaded);
  }
}

// Neither file has a LUT index, and the table test shows that its absence alone is enough for a
// refusal.
TEST_F(ProfileFormatTest, EmptyOrMissingFileIsRejected) {
  WriteBytes(folder_ / "empty.dat", "");
  auto loaded = std::make_unique<DriverDevmode>();
  EXPECT_FALSE(ReadProfileKeys(PathOf("empty.dat").c_str(), 8, *loaded));
  EXPECT_FALSE(ReadProfileKeys(PathOf("absent.dat").c_str(), 8, *loaded));
}

TEST_F(ProfileFormatTest, PeelOffAreasBeyondTheSideLimitLoadDisabled) {
  // Rows in order: front peel-off x3, a YMCK row, back peel-off, front peel-off.
  const LONG planes[] = {1, 1, 2, 1, 1, 1};
  // With a limit of 2, rows 0 and 1 use up the front side. Row 2 has plane 2 and is not counted,
  // row 3 is the third front one and goes off, row 4 is the first on the back and stays, and row 5
  // goes off like row 3.
  const LONG sides[] = {1, 1, 1, 1, 2, 1};
  for (int n = 0; n < 6; ++n) dm().Area[n] = {1, 10 * n, 20, 30, 40, planes[n], sides[n]};
  const std::u16string file = PathOf("areas.dat");
  ASSERT_TRUE(WriteProfileKeys(file.c_str(), dm(), PageValuesOf(dm())));

  auto loaded = std::make_unique<DriverDevmode>();
  // Too many areas do not make the file bad: the load succeeds and only the surplus rows are
  // turned off.
  ASSERT_TRUE(ReadProfileKeys(file.c_str(), 2, *loaded));
  const LONG enabled[] = {1, 1, 1, 0, 1, 0};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(loaded->Area[n].rc, enabled[n]) << n;
    EXPECT_EQ(loaded->Area[n].left, 10 * n) << n;  // a disabled row keeps what it read
  }
  // Loading into the same structure with a higher limit must turn rows 3 and 5 on again, so rc has
  // to come from the file and not from what the structure held.
  ASSERT_TRUE(ReadProfileKeys(file.c_str(), 8, *loaded));
  for (int n = 0; n < 6; ++n) EXPECT_EQ(loaded->Area[n].rc, 1) << n;
}

// Writes a changed record, reads it back and commits it to a second record, then compares that
// with a copy of the first in which the known losses are filled in.
TEST_F(ProfileFormatTest, RoundTripGivesTheRecordBackButTheListedLosses) {
  // Settings that differ from the defaults in every section.
  DriverDevmode& d = dm();
  d.Unit_turnover = 1;
  d.Unit_ic_contact = 2;
  d.Unit_setting = 1;
  d.Orientation = d.JobOrientation = 1;
  d.Copies = d.JobCopies = 12;
  d.Print_side = 32;
  d.CardFlags = 0x13;
  d.Side[0].Print_mode = 18;
  d.Side[1].Print_mode = 2;
  d.Side[1].Print_k_mode = 64;
  d.Side[0].Print_rotate = 1;
  d.Side[1].Print_ksec = 1;
  d.Side[1].Print_ksec_value = 35;
  d.Encode_magnetic = 17;
  d.Encode_IC = 49;
  d.Encode_retry = 2;
  d.Encode_sequence = 4;
  d.Laminate_mode = 1;
  d.Area_flag = 1;
  d.Area[1] = {1, -5, 20, 300, 400, 1, 1};
  d.Area[4] = {0, 7, 7, 7, 7, 2, 2};  // disabled: comes back zeroed
  // Equal levels are allowed and only a rise is refused: 200, 200, 10 loads, while 100, 120, 90 in
  // the table test does not.
  d.Area_a1_lv1 = 200;
  d.Area_a1_lv2 = 200;
  d.Area_a1_lv3 = 10;
  d.Color_flag = 1;
  // Stored as 60, by the offset of 100.
  d.Color_brightness = -40;
  d.Color_contrast = 100;
  d.Color_gamma_g = 55;
  d.Color_hue_b = -100;
  d.LUT_flag = 1;
  d.LUT_index = 1;
  // copy() writes no terminator; the text ends at the zeros already in the field. The limits of 31
  // and 259 leave the last character free for that.
  std::u16string(u"Таблица").copy(d.LUT_name[1], 31);
  std::u16string(u"C:\\Профили\\ロゴ\\表 1.lut").copy(d.LUT_file[1], 259);
  std::u16string(u"x").copy(d.LUT_name[15], 1);
  // One key stands for the three entries, so unequal values could not come back.
  d.Dither_adjust[0] = d.Dither_adjust[1] = d.Dither_adjust[2] = 12;
  d.Side[0].UV_mode = 64;
  // One below 0xFFFFFF, the white that the reader refuses as a text colour.
  d.Side[1].UV_text = 0xFFFFFE;
  d.Side[1].UV_position = 2;
  d.Side[0].UV_backcolor = 0x123456;
  d.UV_print = 3;
  d.UV_image[2].rc = 1;
  std::u16string(u"ロゴ").copy(d.UV_image[2].name, 31);
  std::u16string(u"D:\\uv\\logo.bmp").copy(d.UV_image[2].file, 259);
  d.UV_image[2].left = 100;
  d.UV_image[2].top = 50;
  d.UV_image[2].side = 2;
  d.UV_image[6].left = 9;  // disabled
  d.Printer_flag = 1;
  d.Printer_sp2_level = 0;
  d.Printer_rt_speedB = 5;
  d.Printer_cd_temp = 10;
  d.Printer_cd_speed = 4;
  d.AdminUser = 1;
  d.PrinterReservedA = d.PrinterReservedB = d.PrinterReservedC = 9;

  const std::u16string file = PathOf("trip.dat");
  ASSERT_TRUE(WriteProfileKeys(file.c_str(), d, PageValuesOf(d)));
  const std::string bytes = ReadBytes(folder_ / "trip.dat");
  // Looks for the path's UTF-8 bytes in the raw file, which shows the encoding on disk and not
  // just that reader and writer agree.
  EXPECT_NE(bytes.find(zrt::to_utf8(u"file_1=C:\\Профили\\ロゴ\\表 1.lut")), std::string::npos);

  // A working record whose fields outside the profile differ from the saved one.
  auto working = DefaultRecord();
  // These have no place in the profile. Giving them values unlike the saved record's shows that
  // CommitProfile leaves the target's own values alone.
  working->Devmode.UnitLock = 1;
  working->Devmode.DitherMode = 2;
  working->Devmode.Collate = 1;
  working->Devmode.dmPublic.dmCopies = 7;
  auto loaded = std::make_unique<DriverDevmode>();
  ASSERT_TRUE(ReadProfileKeys(file.c_str(), working->Devmode.MaxAreasPerSide, *loaded));
  CommitProfile(*loaded, working->Devmode);

  // Starts as the saved record. A setting that begins or stops surviving the trip needs a matching
  // change in the lines below.
  auto expected = std::make_unique<DriverDevmode>(d);
  // Disabled rows (the defaults' ones too) come back zeroed.
  for (cpd::AreaEntry& a : expected->Area)
    if (a.rc != 1) a = {};
  for (cpd::UvImageEntry& u : expected->UV_image)
    if (u.rc != 1) u = {};
  // 0x13 loses bit 0x01. Bit 0x02 travels as load_r and 0x10 as b_first, which counts here because
  // Print_side is 32, both sides.
  expected->CardFlags = 0x12;
  // These were saved as 1 and 9 but come back as 0.
  expected->AdminUser = 0;
  expected->PrinterReservedA = expected->PrinterReservedB = expected->PrinterReservedC = 0;
  expected->UnitLock = 1;
  expected->DitherMode = 2;
  expected->Collate = 1;
  expected->dmPublic.dmCopies = 7;
  EXPECT_EQ(std::u16string(working->Devmode.LUT_file[1]), u"C:\\Профили\\ロゴ\\表 1.lut");
  EXPECT_EQ(std::u16string(working->Devmode.UV_image[2].name), u"ロゴ");
  // Comparing bytes also covers fields that no line here names, so a new DEVMODE field is checked
  // without touching the test. The reported offset tells which field differs.
  for (size_t i = 0; i < sizeof(DriverDevmode); ++i)
    ASSERT_EQ(reinterpret_cast<const BYTE*>(&working->Devmode)[i], reinterpret_cast<const BYTE*>(expected.get())[i])
        << "offset " << i;
}

TEST_F(ProfileFormatTest, WriterTakesThePageValuesAndWritesInOrder) {
  dm().CardFlags = 0x10;
  const std::u16string file = PathOf("page.dat");
  // The braces hold orientation, copies and the load_r choice. They win over the record:
  // copies=999 is written though the record has 1, and load_r=2 though CardFlags lacks 0x02.
  // b_first=16 still comes from CardFlags.
  ASSERT_TRUE(WriteProfileKeys(file.c_str(), dm(), {1, 999, true}));
  const std::string text = ReadBytes(folder_ / "page.dat");
  // rfind with position 0 can match only at the start, so a result of 0 means the file begins with
  // this text.
  EXPECT_EQ(text.rfind("[Device]\r\nprinter=ZRT6200 Card Printer Driver\r\ntype=256\r\n[Unit]\r\n", 0), 0u);
  EXPECT_NE(text.find("[Setup]\r\ncard=256\r\norientation=1\r\ncopies=999\r\nload_r=2\r\n[Print]\r\nside=16\r\nb_first=16\r\n"),
            std::string::npos);
  size_t last = 0;
  // The closing bracket keeps "[Print]" from matching "[Printer]". Starting last at 0 works
  // because [Device] comes before [Unit].
  for (const char* section : {"[Unit]", "[Setup]", "[Print]", "[Encode]", "[Laminate]", "[Area]", "[Color]", "[LUT]",
                              "[Dither]", "[UV]", "[Printer]"}) {
    const size_t at = text.find(section);
    ASSERT_NE(at, std::string::npos) << section;
    EXPECT_GT(at, last) << section;
    last = at;
  }
  // A LUT_index of -1 is written as 100, the form the reader turns back.
  EXPECT_NE(text.find("index=100\r\nname_0=\r\nfile_0=\r\nname_1="), std::string::npos);
  EXPECT_NE(text.find("rc_7=0\r\nleft_7=0\r\ntop_7=0\r\nright_7=0\r\nbottom_7=0\r\nplane_7=-1\r\nside_7=-1\r\na0_lv=80"),
            std::string::npos);
  EXPECT_NE(text.find("brightness=100\r\n"), std::string::npos);
  // The page's values do not change the record.
  EXPECT_EQ(dm().Copies, 1u);
}

TEST_F(ProfileFormatTest, WholeFileWriteReplacesOnlyWhenComplete) {
  const std::u16string file = PathOf("kept.dat");
  dm().Copies = 3;
  ASSERT_EQ(WriteProfileFile(file.c_str(), dm(), PageValuesOf(dm())), ProfileWriteResult::kWritten);
  const std::string first = ReadBytes(folder_ / "kept.dat");

  // Saving over it replaces it.
  ASSERT_EQ(WriteProfileFile(file.c_str(), dm(), {2, 44, false}), ProfileWriteResult::kWritten);
  EXPECT_NE(ReadBytes(folder_ / "kept.dat").find("copies=44"), std::string::npos);
  // A successful save must leave no helper file beside the profile.
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"kept.dat"});
  ASSERT_EQ(WriteProfileFile(file.c_str(), dm(), PageValuesOf(dm())), ProfileWriteResult::kWritten);
  // Saving the first values again gives the first bytes again, so nothing of the version in
  // between remains.
  ASSERT_EQ(ReadBytes(folder_ / "kept.dat"), first);

  // A key the profile functions refuse (a line break merged from an
  // application's DEVMODE) leaves the earlier file and nothing else.
  std::u16string(u"two\r\nlines").copy(dm().LUT_name[4], 31);
  EXPECT_EQ(WriteProfileFile(file.c_str(), dm(), PageValuesOf(dm())), ProfileWriteResult::kCannotWrite);
  EXPECT_EQ(ReadBytes(folder_ / "kept.dat"), first);
  // With no earlier file to keep, the failed write must not leave a partial new.dat; the folder
  // listing below confirms it.
  EXPECT_EQ(WriteProfileFile(PathOf("new.dat").c_str(), dm(), PageValuesOf(dm())), ProfileWriteResult::kCannotWrite);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"kept.dat"});
}

// kCannotCreate is for a target that cannot be opened for writing, unlike kCannotWrite above,
// where the name was fine but a key was refused.
TEST_F(ProfileFormatTest, WholeFileWriteRefusesNamesItCannotCreate) {
  fs::create_directories(folder_ / "folder.dat");
  WriteBytes(folder_ / "locked.dat", "[Device]\r\n");
  // On POSIX systems a rename over a read-only file depends on the folder's permissions, not the
  // file's, so the writer has to test the target itself to refuse this one.
  fs::permissions(folder_ / "locked.dat", fs::perms::owner_read);
  for (const char* name : {"missing/x.dat", "folder.dat", "locked.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WriteProfileFile(PathOf(name).c_str(), dm(), PageValuesOf(dm())), ProfileWriteResult::kCannotCreate);
  }
  EXPECT_EQ(ReadBytes(folder_ / "locked.dat"), "[Device]\r\n");
  // The refusals left no helper files and did not create the "missing" folder.
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"folder.dat", "locked.dat"}));
}

}  // namespace
}  // namespace cpdui
