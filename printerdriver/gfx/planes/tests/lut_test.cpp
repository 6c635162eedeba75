/*
 * Checks how colour lookup tables, written as text curves or as a binary table, are parsed,
 * validated, cached and applied to ink planes. The fixture holds four dots per ink, and a load
 * rewrites them in place, so a test that loads twice first puts back the dots it looks up. Files
 * come from memory, from sources that count bytes or fail on purpose, or from a temporary
 * directory. Failed loads must return the right code and leave the planes as they were. The
 * black-only loader is held to the results of the colour loader, file by file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "cpdplanes/lut.h"
#include "test_files.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;
using cpd::planes::testing::CountingFiles;
using cpd::planes::testing::FailingFiles;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// 1024 values: yellow 255 - n, magenta n / 2, cyan 7, black n.
std::string FourCurves(size_t count = 1024) {
  // A count of 768 stops after the cyan curve, which gives a file with no black values.
  std::string t;
  for (size_t v = 0; v < count; ++v) {
    const size_t n = v % 256;
    const size_t curve = v / 256;
    const size_t value = curve == 0 ? 255 - n : curve == 1 ? n / 2 : curve == 2 ? 7 : n;
    // Exactly one separator follows each value, a newline after every sixteenth and a comma
    // otherwise. A second one would store an extra 0 and shift the rest of the curves.
    t += std::to_string(value) + (v % 16 == 15 ? "\n" : ",");
  }
  return t;
}

// A binary table with chosen entries; every other entry is 0.
std::vector<uint8_t> BinaryLut(const std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>>& entries,
                               uint64_t size = kLutHeaderSize + kLutTableSize, const char* magic = "LUT24") {
  // The size is a parameter so that tests can build files that are too short or carry a trailer.
  // It must still cover the entries given, since the copies below are not bounds-checked.
  std::vector<uint8_t> f(size, 0);
  // The + 1 copies the terminating NUL as well, so the name ends inside the header.
  std::memcpy(f.data(), magic, std::strlen(magic) + 1);
  for (auto& [index, bytes] : entries) std::memcpy(&f[kLutHeaderSize + 3 * index], bytes.data(), 3);
  return f;
}

// Index of a table entry, with yellow in the high byte: Entry(32, 64, 128) is 0x204080. The entry
// starts at three times the index after the header.
uint32_t Entry(uint8_t y, uint8_t m, uint8_t c) { return uint32_t(y) << 16 | uint32_t(m) << 8 | c; }

class LutTest : public zrt::testing::TempRootTest {
 protected:
  // An index outside the 16 slots is kept in the selection but no path is stored, so a bad index
  // can be tested without writing past the array.
  LutSelection Select(const std::string& path, int index = 3) {
    LutSelection s;
    s.index = index;
    if (index >= 0 && index < 16) s.files[index] = path;
    return s;
  }
  // Cyan, magenta, yellow, black.
  std::vector<uint8_t> c{0, 10, 255, 128}, m{0, 20, 255, 64}, y{0, 30, 255, 32}, k{0, 40, 255, 16};
  // Passes the fixture's own planes, so a successful load replaces their values and a second load
  // starts from the mapped dots.
  uint32_t Load(const LutSelection& s, FileSource& files, LutCache* cache = nullptr) {
    return LoadColorLut(s, files, cache, c, m, y, k);
  }
  // Starts empty for each test, because gtest builds a new fixture object every time.
  MemoryFiles mem;
};

TEST_F(LutTest, TextCurvesMapYellowMagentaCyanAndBlack) {
  mem.Add("t.lut", Bytes(FourCurves()));
  ASSERT_EQ(Load(Select("t.lut"), mem), 0u);
  // Curve 0 is 255 - n, so the yellow dots 0, 30, 255 and 32 become 255, 225, 0 and 223.
  EXPECT_EQ(y, (std::vector<uint8_t>{255, 225, 0, 223}));
  EXPECT_EQ(m, (std::vector<uint8_t>{0, 10, 127, 32}));
  EXPECT_EQ(c, (std::vector<uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(k, (std::vector<uint8_t>{0, 40, 255, 16}));
}

TEST_F(LutTest, TextWithOnly768ValuesErasesBlack) {
  mem.Add("t.lut", Bytes(FourCurves(768)));
  ASSERT_EQ(Load(Select("t.lut"), mem), 0u);
  // The missing fourth curve reads as zeros, so each black dot maps to 0 instead of keeping its
  // value.
  EXPECT_EQ(k, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(c, (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST_F(LutTest, TextParsingRules) {
  struct Case {
    std::string text;
    std::vector<uint8_t> first_values;
  };
  // In 300 the third digit gives 30 x 10 + 0 = 300, which is 44 modulo 256. In the first text the
  // final 5 is dropped, because a value is stored only when a separator follows; the expected 0 at
  // place 2 shows it.
  for (const Case& t : std::vector<Case>{
           {"12a3,4\r\n5", {123, 4, 0}},  // letters and CR ignored; the last value has no separator
           {"300,256,", {44, 0}},           // a byte: value x 10 + digit modulo 256
           {",\n\n7,", {0, 0, 0, 7}},       // each separator stores, empty or not
       }) {
    const LutCurves curves = ParseTextLut(Bytes(t.text));
    for (size_t i = 0; i < t.first_values.size(); ++i) EXPECT_EQ(curves[0][i], t.first_values[i]) << t.text;
  }
  // Values past 1024 are not read.
  const LutCurves full = ParseTextLut(Bytes(FourCurves() + "99,"));
  // The black curve ends in 255. The extra 99 would be value number 1025 and must not overwrite
  // anything.
  EXPECT_EQ(full[3][255], 255);
}

TEST_F(LutTest, BinaryTableReplacesYellowMagentaCyanAndLeavesBlack) {
  // The two entries are the second and fourth dots of the fixture, looked up by their yellow,
  // magenta and cyan together.
  mem.Add("b.lut", BinaryLut({{Entry(30, 20, 10), {1, 2, 3}}, {Entry(32, 64, 128), {200, 100, 50}}}));
  ASSERT_EQ(Load(Select("b.lut"), mem), 0u);
  // Entry bytes are the new yellow, magenta, cyan; dots without a set entry map to 0.
  EXPECT_EQ(y, (std::vector<uint8_t>{0, 1, 0, 200}));
  EXPECT_EQ(m, (std::vector<uint8_t>{0, 2, 0, 100}));
  EXPECT_EQ(c, (std::vector<uint8_t>{0, 3, 0, 50}));
  EXPECT_EQ(k, (std::vector<uint8_t>{0, 40, 255, 16}));
}

TEST_F(LutTest, BinaryTableWithTrailer) {
  // The 0x100 extra bytes after the table are accepted; one byte less than a full table is not, as
  // the next test shows.
  mem.Add("b.lut", BinaryLut({{Entry(30, 20, 10), {9, 8, 7}}}, kLutHeaderSize + kLutTableSize + 0x100));
  ASSERT_EQ(Load(Select("b.lut"), mem), 0u);
  EXPECT_EQ(y[1], 9);
  EXPECT_EQ(c[1], 7);
}

TEST_F(LutTest, BadFilesGiveTheirCodeAndLeaveThePlanes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  std::vector<Case> cases;
  cases.push_back({"15 bytes", Bytes("LUT24\0abcdefghi"), kLutErrorContent});
  cases.push_back({"text of 767 bytes", Bytes(std::string(767, '1')), kLutErrorContent});
  cases.push_back({"text of 16385 bytes", Bytes(std::string(16385, ',')), kLutErrorContent});
  // The size is right and only the name differs, so this case fails on the header check alone.
  cases.push_back({"binary header not LUT24", BinaryLut({}, kLutHeaderSize + kLutTableSize, "LUT23"), kLutErrorContent});
  cases.push_back({"LUT24 of a wrong size", BinaryLut({}, kLutHeaderSize + kLutTableSize - 1), kLutErrorContent});
  for (const Case& t : cases) {
    MemoryFiles files;
    files.Add("x.lut", t.bytes);
    // One colour plane and black are kept for comparison, so a load that maps some dots before it
    // fails would be noticed.
    const auto c0 = c, k0 = k;
    EXPECT_EQ(Load(Select("x.lut"), files), t.code) << t.what;
    EXPECT_EQ(c, c0) << t.what;
    EXPECT_EQ(k, k0) << t.what;
  }
  EXPECT_EQ(Load(Select("missing.lut"), mem), kLutErrorOpen);
  // 2^32 is the first size that no longer fits in 32 bits.
  FailingFiles huge(uint64_t{1} << 32, Bytes("LUT24\0.........."));
  EXPECT_EQ(Load(Select("x"), huge), kLutErrorContent);
  FailingFiles unreadable(kLutHeaderSize + kLutTableSize);
  EXPECT_EQ(Load(Select("x"), unreadable), kLutErrorRead);
  // The explicit length 6 keeps the NUL in the string; built from the bare literal, it would end
  // after LUT24.
  FailingFiles table_unreadable(kLutHeaderSize + kLutTableSize, Bytes(std::string("LUT24\0", 6) + "0123456789"));
  const auto y0 = y;
  EXPECT_EQ(Load(Select("x"), table_unreadable), kLutErrorRead);
  EXPECT_EQ(y, y0);
  std::vector<uint8_t> empty;
  mem.Add("t.lut", Bytes(FourCurves()));
  // The table itself is good here. The load fails because the black plane has no dots while the
  // others have four.
  EXPECT_EQ(LoadColorLut(Select("t.lut"), mem, nullptr, c, m, y, empty), kLutErrorContent);
}

// A page that writes black alone reads and checks its table as a colour page does:
// the same code for every file, the whole binary table read, and only black mapped.
TEST_F(LutTest, BlackOnlyTableIsReadAndCheckedAsForColour) {
  struct Case {
    const char* what;
    // A factory, not a source: the colour and black runs each get a fresh one, so neither sees
    // state left by the other.
    std::function<std::unique_ptr<FileSource>()> files;
  };
  auto memory = [](std::vector<uint8_t> bytes) {
    // The bytes are captured by value, since the parameter is gone by the time the returned
    // function runs.
    return [bytes] {
      auto f = std::make_unique<MemoryFiles>();
      f->Add("x.lut", bytes);
      return std::unique_ptr<FileSource>(std::move(f));
    };
  };
  const std::vector<Case> cases{
      {"text curves", memory(Bytes(FourCurves()))},
      {"768 values", memory(Bytes(FourCurves(768)))},
      {"binary table", memory(BinaryLut({{Entry(0, 0, 0), {9, 8, 7}}}))},
      {"15 bytes", memory(Bytes("LUT24\0abcdefghi"))},
      {"text too short", memory(Bytes(std::string(767, '1')))},
      {"header not LUT24", memory(BinaryLut({}, kLutHeaderSize + kLutTableSize, "LUT23"))},
      {"binary of a wrong size", memory(BinaryLut({}, kLutHeaderSize + kLutTableSize - 1))},
      {"missing", [] { return std::unique_ptr<FileSource>(std::make_unique<MemoryFiles>()); }},
      {"4 GB", [] { return std::unique_ptr<FileSource>(std::make_unique<FailingFiles>(uint64_t{1} << 32, Bytes("LUT24\0.........."))); }},
      {"unreadable", [] { return std::unique_ptr<FileSource>(std::make_unique<FailingFiles>(kLutHeaderSize + kLutTableSize)); }},
      {"table unreadable", [] {
         return std::unique_ptr<FileSource>(std::make_unique<FailingFiles>(
             kLutHeaderSize + kLutTableSize, Bytes(std::string("LUT24\0", 6) + "0123456789")));
       }},
  };
  const auto c0 = c, m0 = m, y0 = y, k0 = k;
  for (const Case& t : cases) {
    // The previous case may have mapped the planes, so they are reset before each colour load.
    c = c0, m = m0, y = y0, k = k0;
    auto colour_files = t.files();
    CountingFiles colour_counted(*colour_files);
    const uint32_t colour = Load(Select("x.lut"), colour_counted);
    const auto colour_k = k;
    // Black must start from the same dots as in the colour run, or the two results could not be
    // compared.
    k = k0;
    auto black_files = t.files();
    CountingFiles black_counted(*black_files);
    EXPECT_EQ(LoadBlackLut(Select("x.lut"), black_counted, nullptr, k), colour) << t.what;
    // Equal byte counts show that the black load does not stop early, even for a binary table that
    // leaves black unchanged.
    EXPECT_EQ(black_counted.bytes_read, colour_counted.bytes_read) << t.what;
    EXPECT_EQ(k, colour_k) << t.what;
  }
  std::vector<uint8_t> empty;
  mem.Add("t.lut", Bytes(FourCurves()));
  EXPECT_EQ(LoadBlackLut(Select("t.lut"), mem, nullptr, empty), kLutErrorContent);
}

TEST_F(LutTest, IndexOutsideTheTableMeansNoLut) {
  mem.Add("t.lut", Bytes(FourCurves()));
  for (int index : {16, 17, 1000, -2, INT32_MIN}) {
    // Slot 0 holds a valid path and only the index is changed afterwards, so a load that wrongly
    // fell back to the first slot would alter yellow.
    LutSelection s = Select("t.lut", 0);
    s.index = index;
    const auto y0 = y;
    EXPECT_EQ(Load(s, mem), 0u) << index;
    EXPECT_EQ(y, y0) << index;
  }
  // 15 is the last usable slot, and cyan turning to 7 shows that its table was applied.
  LutSelection last = Select("t.lut", 15);
  EXPECT_EQ(Load(last, mem), 0u);
  EXPECT_EQ(c, (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST_F(LutTest, BinaryTableIsReusedWhileSizeAndTimeAreUnchanged) {
  CountingFiles counting(mem);
  LutCache cache;
  mem.Add("b.lut", BinaryLut({{Entry(30, 20, 10), {1, 2, 3}}}), 100);
  ASSERT_EQ(Load(Select("b.lut"), counting, &cache), 0u);
  EXPECT_EQ(y[1], 1);
  // The first load with an empty cache has to read the whole table.
  EXPECT_GE(counting.bytes_read, kLutTableSize);

  // Same size and time: the table read before serves (the content is not read again).
  counting.bytes_read = 0;
  y[1] = 30, m[1] = 20, c[1] = 10;
  // New content under the same size and time 100: yellow staying at 1 below proves that the cached
  // table was used.
  mem.Add("b.lut", BinaryLut({{Entry(30, 20, 10), {4, 5, 6}}}), 100);
  ASSERT_EQ(Load(Select("b.lut"), counting, &cache), 0u);
  EXPECT_EQ(y[1], 1);
  // A few bytes may still be read, since the header is checked even when the cache matches.
  EXPECT_LT(counting.bytes_read, 1024u);

  // A changed time reads the file again.
  y[1] = 30, m[1] = 20, c[1] = 10;
  mem.Add("b.lut", BinaryLut({{Entry(30, 20, 10), {4, 5, 6}}}), 101);
  ASSERT_EQ(Load(Select("b.lut"), counting, &cache), 0u);
  EXPECT_EQ(y[1], 4);

  // A file that fails now is reported, whatever was read before.
  mem.Add("b.lut", BinaryLut({}, kLutHeaderSize + kLutTableSize, "LUT25"), 101);
  // Size and time equal those of the cached table and only the header differs, so this fails only
  // because the header is read on every load.
  EXPECT_EQ(Load(Select("b.lut"), counting, &cache), kLutErrorContent);
}

TEST_F(LutTest, HostFileChangedInPlaceIsReadAgain) {
  const auto path = (root() / "table.lut").string();
  auto write = [&](uint8_t value, std::filesystem::file_time_type when) {
    auto bytes = BinaryLut({{Entry(30, 20, 10), {value, value, value}}});
    // The temporary stream closes at the end of this statement. Were it still open, its last flush
    // could overwrite the time set next.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::filesystem::last_write_time(path, when);
  };
  // Explicit times make the two versions differ by a full second, whatever the resolution of the
  // file system's clock.
  const auto t0 = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  LutCache cache;
  write(11, t0);
  ASSERT_EQ(Load(Select(path), HostFiles(), &cache), 0u);
  EXPECT_EQ(y[1], 11);
  write(22, t0 + std::chrono::seconds(1));
  y[1] = 30, m[1] = 20, c[1] = 10;
  ASSERT_EQ(Load(Select(path), HostFiles(), &cache), 0u);
  EXPECT_EQ(y[1], 22);
  std::filesystem::remove(path);
  EXPECT_EQ(Load(Select(path), HostFiles(), &cache), kLutErrorOpen);
}

}  // namespace
