/*
 * Exercises the private-profile functions end to end against real files in a temporary root. The
 * fixture writes the same sample file before each test, and the tests read it through the API,
 * change it through the API, or compare its raw bytes. Reads go through get() and raw(), which
 * hand over a marked buffer so that wrong counts and missing terminators show. The later tests
 * turn to encodings, failures, links, Windows paths and the narrow-character forms, mostly with
 * files of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/profile.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

namespace fs = std::filesystem;

// Many assertions depend on this exact text: the order of sections and keys, the blanks, the CRLF
// ends and the second [settings]. A new line here changes expected lists, counts and insertion
// points further down.
constexpr char kSample[] =
    "; settings of the tool\r\n"
    "[Settings]\r\n"
    "Name = \"Quoted Value\"  \r\n"
    "Plain=  spaced value  \r\n"
    "Single='single'\r\n"
    "Half=\"half\r\n"
    "NoEquals\r\n"
    "Empty=\r\n"
    "Number= -42xyz\r\n"
    "Hex=0x1F\r\n"
    "Plus=+7\r\n"
    "Word=abc\r\n"
    "; a comment = not a key\r\n"
    "[settings]\r\n"
    "Name=second\r\n"
    "OnlySecond=x\r\n"
    "[Other]\r\n"
    "Long=0123456789\r\n"
    "  [ Spaced ]  \r\n"
    "k=v\r\n";

// The base set-up runs first because path_ is built from root(). file_ holds the same path in
// UTF-16 for the W functions; a test may point it at another file, and get() and raw() then follow
// it.
class Profile : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    path_ = root() / "sample.ini";
    write_file(path_, kSample);
    file_ = zrt::to_utf16(path_.string());
  }
  static void write_file(const fs::path& p, std::string_view bytes) {
    // Binary mode keeps line ends and encoded bytes as given. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before any profile call opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string get(const char16_t* app, const char16_t* key, const char16_t* def = u"dflt", DWORD size = 64,
                     DWORD* count = nullptr) {
    // The result is cut by the returned count and not at a terminator, so a count that is too
    // large brings '#' filler or a null into the comparison and fails it.
    std::u16string buf(size, u'#');
    DWORD n = GetPrivateProfileStringW(app, key, def, buf.data(), size, file_.c_str());
    if (count) *count = n;
    return buf.substr(0, n);
  }
  // The whole buffer, for lists.
  std::u16string raw(const char16_t* app, const char16_t* key, DWORD size, DWORD* count) {
    // Returning all size characters lets callers check the terminators that lie beyond the
    // returned count.
    std::u16string buf(size, u'#');
    *count = GetPrivateProfileStringW(app, key, nullptr, buf.data(), size, file_.c_str());
    return buf;
  }

  fs::path path_;
  std::u16string file_;
};

TEST_F(Profile, StringReads) {
  struct Case {
    const char16_t* app;
    const char16_t* key;
    const char16_t* def;
    DWORD size;
    std::u16string want;
  };
  // The size includes room for the terminator: Long with size 5 yields "0123" and a count of 4,
  // and with size 1 it yields an empty string and 0. Quotes are removed just when they come as a
  // pair, so Half keeps its single one.
  const Case cases[] = {
      {u"Settings", u"Name", u"dflt", 64, u"Quoted Value"},
      {u"SETTINGS", u"nAmE", u"dflt", 64, u"Quoted Value"},  // first of the sections named twice
      {u"Settings", u"OnlySecond", u"dflt", 64, u"dflt"},    // the second section is not read
      {u"Settings", u"Plain", u"dflt", 64, u"spaced value"},
      {u"Settings", u"Single", u"dflt", 64, u"single"},
      {u"Settings", u"Half", u"dflt", 64, u"\"half"},
      {u"Settings", u"NoEquals", u"dflt", 64, u""},  // a key with an empty value
      {u"Settings", u"Empty", u"dflt", 64, u""},
      {u"Settings", u"a comment", u"dflt", 64, u"dflt"},
      {u"Settings", u"Missing", u"dflt  ", 64, u"dflt"},  // the default loses trailing blanks
      {u"Settings", u"Missing", nullptr, 64, u""},
      {u"Nowhere", u"Name", u"dflt", 64, u"dflt"},
      {u"Other", u"Long", u"dflt", 5, u"0123"},  // cut to size-1
      {u"Other", u"Long", u"dflt", 1, u""},
      {u"Settings", u"Missing", u"longdefault", 5, u"long"},
      {u"Spaced", u"K", u"dflt", 64, u"v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(zrt::to_utf8(std::u16string(c.app) + u"/" + c.key));
    DWORD n = 0;
    EXPECT_EQ(get(c.app, c.key, c.def, c.size, &n), c.want);
    EXPECT_EQ(n, c.want.size());
  }
}

TEST_F(Profile, MissingFileGivesTheDefault) {
  file_ = zrt::to_utf16((root() / "none.ini").string());
  SetLastError(0);
  EXPECT_EQ(get(u"Settings", u"Name", u"fallback"), u"fallback");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Starting at 9 proves that the call's result 0 was stored. An empty list still needs its two
  // terminators, which replace the first two '#' characters.
  DWORD n = 9;
  auto list = raw(nullptr, nullptr, 8, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(list.substr(0, 2), std::u16string(2, u'\0'));
  EXPECT_EQ(GetPrivateProfileIntW(u"Settings", u"Hex", 9, file_.c_str()), 9u);
}

TEST_F(Profile, ListsAndTheirTruncation) {
  DWORD n = 0;
  // The names take 8+1, 5+1 and 6+1 characters, which makes 22; the closing terminator is the 23rd
  // and is not counted. The second [settings] adds no entry of its own.
  EXPECT_EQ(raw(nullptr, nullptr, 64, &n).substr(0, 23), std::u16string(u"Settings\0Other\0Spaced\0\0", 23));
  EXPECT_EQ(n, 22u);
  // Cut: the count is size-2 and the list still ends with two terminators.
  EXPECT_EQ(raw(nullptr, nullptr, 12, &n), std::u16string(u"Settings\0O\0\0", 12));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(raw(u"other", nullptr, 64, &n).substr(0, 6), std::u16string(u"Long\0\0", 6));
  EXPECT_EQ(n, 5u);
  // Size 8 leaves six characters: "Name", its terminator and the "P" of Plain.
  EXPECT_EQ(raw(u"Settings", nullptr, 8, &n), std::u16string(u"Name\0P\0\0", 8));
  EXPECT_EQ(n, 6u);
  std::u16string names(64, u'#');
  EXPECT_EQ(GetPrivateProfileSectionNamesW(names.data(), 64, file_.c_str()), 22u);

  std::u16string section(128, u'#');
  n = GetPrivateProfileSectionW(u"Settings", section.data(), 128, file_.c_str());
  // Section entries lose the blanks around the equals sign and at the end but keep their quotes,
  // unlike single-value reads. A line without an equals sign is passed on as it stands.
  std::u16string want =
      std::u16string(u"Name=\"Quoted Value\"\0Plain=spaced value\0Single='single'\0Half=\"half\0NoEquals\0Empty=\0", 79);
  EXPECT_EQ(section.substr(0, want.size()), want);
  n = GetPrivateProfileSectionW(u"Other", section.data(), 128, file_.c_str());
  // The count is 16, for 15 characters and the entry's terminator, so one more character takes in
  // the closing terminator.
  EXPECT_EQ(section.substr(0, n + 1), std::u16string(u"Long=0123456789\0\0", 17));
}

TEST_F(Profile, Integers) {
  struct Case {
    const char16_t* key;
    UINT want;
  };
  // An empty value counts as absent and gives the default 5, while text that is no number gives 0.
  // Number reads as -42 and arrives as the same bits in an unsigned result.
  const Case cases[] = {
      {u"Number", static_cast<UINT>(-42)}, {u"Hex", 31}, {u"Plus", 7}, {u"Word", 0},
      {u"Empty", 5},  {u"NoEquals", 5},    {u"Missing", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntW(u"Settings", c.key, 5, file_.c_str()), c.want) << zrt::to_utf8(c.key);
  EXPECT_EQ(GetPrivateProfileIntA("Settings", "Hex", 5, path_.c_str()), 31u);
}

TEST_F(Profile, WritesChangeOnlyWhatTheyName) {
  // The calls spell section and key in other cases than the file does; the checks below expect the
  // file's own spelling to stay and just the value to change, without the old quotes.
  ASSERT_TRUE(WritePrivateProfileStringW(u"SETTINGS", u"NAME", u"new", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"settings", u"Added", u"1", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Fresh", u"k", u"v", file_.c_str()));
  std::string text = read_file(path_);
  EXPECT_NE(text.find("; settings of the tool\r\n[Settings]\r\nName=new\r\n"), std::string::npos) << text;
  // A new key goes after the last key of the first section, before its comment.
  EXPECT_NE(text.find("Word=abc\r\nAdded=1\r\n; a comment = not a key\r\n[settings]\r\nName=second"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("k=v\r\n[Fresh]\r\nk=v\r\n")) << text;
  EXPECT_EQ(get(u"Fresh", u"K"), u"v");

  // A null value removes one key, and a null key removes the whole section. These calls come after
  // the text checks because they delete lines those checks look for.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Settings", u"Plain", nullptr, file_.c_str()));
  EXPECT_EQ(get(u"Settings", u"Plain"), u"dflt");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Settings", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(get(u"Settings", u"Word"), u"dflt");
  EXPECT_EQ(get(u"Settings", u"OnlySecond"), u"dflt");  // both sections of the name are gone
  EXPECT_EQ(get(u"Other", u"Long"), u"0123456789");

  // The literal's own terminator follows the written one and closes the list. The call replaces
  // the section's content, so the old key Long must be gone afterwards.
  ASSERT_TRUE(WritePrivateProfileSectionW(u"Other", u"a=1\0b=2\0", file_.c_str()));
  DWORD n = 0;
  EXPECT_EQ(raw(u"Other", nullptr, 64, &n).substr(0, 5), std::u16string(u"a\0b\0\0", 5));
  EXPECT_EQ(get(u"Other", u"Long"), u"dflt");
  // Catches temporary or lock files that a write might leave beside the target.
  for (const auto& e : fs::directory_iterator(root()))
    EXPECT_EQ(e.path().filename(), "sample.ini") << "left behind: " << e.path();
}

TEST_F(Profile, NewFileIsUtf8WithCrlf) {
  auto p = root() / "new.ini";
  auto name = zrt::to_utf16(p.string());
  // Removing from a file that does not exist creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, name.c_str()));
  EXPECT_FALSE(fs::exists(p));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u00e9t\u00e9", name.c_str()));
  // The bytes start directly with the section, so a new file gets no byte order mark; each é takes
  // the two bytes C3 A9.
  EXPECT_EQ(read_file(p), "[S]\r\nk=\xc3\xa9t\xc3\xa9\r\n");
}

TEST_F(Profile, EncodingsAndLineEndsAreKept) {
  struct Case {
    std::string before;
    const char16_t* value;
    std::string after;
  };
  std::string utf16 = std::string("\xFF\xFE", 2);
  // Builds UTF-16 by hand with the low byte first, matching the FF FE mark: the euro sign U+20AC
  // becomes AC 20. Doing it byte by byte keeps the expectation independent of the library's
  // converters.
  for (char16_t c : std::u16string(u"[S]\r\nk=K\u00e4rtchen \u20ac\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  std::string utf16_after = std::string("\xFF\xFE", 2);
  for (char16_t c : std::u16string(u"[S]\r\nk=K\u00e4rtchen \u20ac\r\nn=\u00df\r\n")) {
    utf16_after += static_cast<char>(c & 0xFF);
    utf16_after += static_cast<char>(c >> 8);
  }
  const Case cases[] = {
      {utf16, u"K\u00e4rtchen \u20ac", utf16_after},
      {"\xEF\xBB\xBF[S]\nk=K\xc3\xa4rtchen \xe2\x82\xac\n", u"K\u00e4rtchen \u20ac",
       "\xEF\xBB\xBF[S]\nk=K\xc3\xa4rtchen \xe2\x82\xac\nn=\xc3\x9f\n"},
      // Bytes that are not UTF-8 survive in the lines no write touches.
      {"[S]\nold=\xE9t\xE9\nk=x\n", u"x", "[S]\nold=\xE9t\xE9\nk=x\nn=\xc3\x9f\n"},
  };
  auto p = root() / "enc.ini";
  auto name = zrt::to_utf16(p.string());
  for (const auto& c : cases) {
    write_file(p, c.before);
    char16_t buf[32];
    GetPrivateProfileStringW(u"s", u"K", u"", buf, 32, name.c_str());
    EXPECT_EQ(std::u16string(buf), c.value);
    // The added ß must take the file's own encoding and line end: DF 00 in the UTF-16 file, C3 9F
    // in the others, where it is followed by a bare LF.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"n", u"\u00df", name.c_str()));
    EXPECT_EQ(read_file(p), c.after);
  }
}

TEST_F(Profile, FailedWritesReportAndKeepTheFile) {
  auto missing = zrt::to_utf16((root() / "no" / "such" / "x.ini").string());
  // Clearing the code first ensures that the value checked below was set by the failing call.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", missing.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A line break would write a key nobody asked for.
  EXPECT_FALSE(WritePrivateProfileStringW(u"Other", u"Long", u"1\r\nInjected=1", file_.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(read_file(path_), kSample);
}

TEST_F(Profile, WriteThroughALinkChangesItsTarget) {
  auto link = root() / "link.ini";
  fs::create_symlink(path_, link);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"Long", u"1", zrt::to_utf16(link.string()).c_str()));
  // Replacing the link itself with a regular file would fail here. The read below goes through
  // file_, the target's path, and so proves that the target changed.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(get(u"Other", u"Long"), u"1");
}

TEST_F(Profile, WindowsPathsAndBareNames) {
  // A bare name resolves to the Windows directory below the root, not to the current directory.
  // The upper-case path used afterwards must reach the same file despite a case-sensitive file
  // system.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"bare", u"tool.ini"));
  EXPECT_TRUE(fs::exists(root() / "drives/c/Windows/tool.ini"));
  char16_t buf[16];
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf, 16, u"C:\\WINDOWS\\TOOL.INI"), 4u);
  ASSERT_TRUE(WriteProfileStringW(u"windows", u"device", u"ZRT6200"));
  EXPECT_EQ(GetProfileStringW(u"Windows", u"Device", u"", buf, 16), 7u);
  EXPECT_TRUE(fs::exists(root() / "drives/c/Windows/win.ini"));
}

TEST_F(Profile, AnsiFormsUseUtf8) {
  // The literal is split before the e because a hex escape takes every hex digit that follows. The
  // value has 7 bytes: three plain letters and two characters of two bytes each.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "Gr\xc3\xbc\xc3\x9f" "e", path_.c_str()));
  char buf[16];
  EXPECT_EQ(GetPrivateProfileStringA("s", "K", "", buf, sizeof buf, path_.c_str()), 7u);
  EXPECT_STREQ(buf, "Gr\xc3\xbc\xc3\x9f" "e");
  // A cut never splits a character: three bytes hold "Gr" and half a "ü".
  EXPECT_EQ(GetPrivateProfileStringA("s", "K", "", buf, 4, path_.c_str()), 2u);
  EXPECT_STREQ(buf, "Gr");
  char list[32];
  // The three sample sections make 22 bytes, and the section S added above makes 2 more with its
  // terminator.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, path_.c_str()), 24u);
}

}  // namespace
