// CFile and CStdioFile over the platform's files, their exceptions and TRY/CATCH.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "afx/afx.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"

namespace {

// Exercises CFile and CStdioFile in a folder made afresh under the temporary path. Tests go
// through the class library on one side and through plain host streams on the other, so line-end
// translation and encoding are checked on the raw bytes and not only by reading back what was
// written. Failures are checked in three ways: the CFileException filled in by Open, the one
// thrown by constructors and operations, which file_error turns into a cause code, and the
// TRY/CATCH macros.
class FileTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    WCHAR temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = CString(temp) + u"mfc";
    ASSERT_TRUE(CreateDirectoryW(folder_.GetString(), nullptr));
  }
  CString path(const char16_t* name) const { return folder_ + u"\\" + name; }
  std::string host_bytes(const char16_t* name) const {
    std::ifstream in(zrt::paths::to_host(path(name).view()), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void put_host_bytes(const char16_t* name, const std::string& bytes) const {
    std::ofstream out(zrt::paths::to_host(path(name).view()), std::ios::binary);
    out << bytes;
  }
  CString folder_;
};

// The cause of the CFileException `f` throws (deleting it); -1 when none.
template <class F>
int file_error(F f, CString* name = nullptr) {
  try {
    f();
  } catch (CFileException* e) {
    // Cause and name are copied out first, because Delete may free the exception.
    int cause = e->m_cause;
    if (name) *name = e->m_strFileName;
    e->Delete();
    return cause;
  }
  return -1;
}

TEST_F(FileTest, OpenModes) {
  // The table's order matters: the first row needs these ten bytes, and the third row empties the
  // same file.
  put_host_bytes(u"old.bin", "0123456789");
  struct Case {
    const char* what;
    const char16_t* name;
    UINT flags;
    bool opens;
    int cause;  // when it does not
    ULONGLONG length;  // when it does
  } cases[] = {
      {"read an existing file", u"old.bin", CFile::modeRead, true, 0, 10},
      {"read a missing file", u"none.bin", CFile::modeRead, false, CFileException::fileNotFound, 0},
      {"create truncates", u"old.bin", CFile::modeCreate | CFile::modeWrite, true, 0, 0},
      {"create a new file", u"new.bin", CFile::modeCreate | CFile::modeReadWrite, true, 0, 0},
      {"missing folder", u"no\\such.bin", CFile::modeCreate | CFile::modeWrite, false, CFileException::badPath, 0},
  };
  for (const auto& c : cases) {
    CFile file;
    CFileException error;
    // Open reports failure by its return value and fills in the exception object; it does not
    // throw as the constructor does.
    BOOL ok = file.Open(path(c.name).GetString(), c.flags, &error);
    EXPECT_EQ(ok != FALSE, c.opens) << c.what;
    if (ok) {
      EXPECT_EQ(file.GetLength(), c.length) << c.what;
      EXPECT_EQ(file.GetFileName(), CString(c.name)) << c.what;
    } else {
      EXPECT_EQ(error.m_cause, c.cause) << c.what;
      EXPECT_NE(error.m_lOsError, 0) << c.what;
      EXPECT_EQ(error.m_strFileName, path(c.name)) << c.what;
    }
  }
  // modeNoTruncate keeps what is there.
  put_host_bytes(u"keep.bin", "abc");
  CFile keep(path(u"keep.bin").GetString(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
  EXPECT_EQ(keep.GetLength(), 3u);
}

TEST_F(FileTest, ReadWriteSeekLength) {
  CFile file(path(u"data.bin").GetString(), CFile::modeCreate | CFile::modeReadWrite);
  file.Write("header--body", 12);
  EXPECT_EQ(file.GetPosition(), 12u);
  // Four back from the end of twelve bytes is 8, the start of "body".
  EXPECT_EQ(file.Seek(-4, CFile::end), 8u);
  char buf[16] = {};
  // Sixteen bytes are asked for and four are left. The zeroed buffer supplies the terminator for
  // the string compare.
  EXPECT_EQ(file.Read(buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "body");
  EXPECT_EQ(file.Read(buf, sizeof buf), 0u);  // at the end
  EXPECT_EQ(file.Seek(2, CFile::begin), 2u);
  EXPECT_EQ(file.Seek(3, CFile::current), 5u);
  file.SetLength(6);
  EXPECT_EQ(file.GetLength(), 6u);
  EXPECT_EQ(file.SeekToEnd(), 6u);
  // The position is 6, so seven back would land before the start of the file.
  EXPECT_EQ(file_error([&] { file.Seek(-7, CFile::current); }), CFileException::badSeek);
  // Closed before the host stream looks, so that all written bytes are in the file; the next read
  // then shows what a closed file throws.
  file.Close();
  EXPECT_EQ(host_bytes(u"data.bin"), "header");
  EXPECT_EQ(file_error([&] { file.Read(buf, 1); }), CFileException::invalidFile);
}

TEST_F(FileTest, ConstructorAndTryCatchReportFailures) {
  CString name;
  EXPECT_EQ(file_error([&] { CFile f(path(u"missing.txt").GetString(), CFile::modeRead); }, &name),
            CFileException::fileNotFound);
  EXPECT_EQ(name, path(u"missing.txt"));

  int caught = 0;
  WCHAR text[20];
  // The clauses are tried in order: a missing file is no CMemoryException, so the second one runs
  // and sets 2.
  TRY {
    CStdioFile f(path(u"missing.txt").GetString(), CFile::modeRead);
  }
  CATCH(CMemoryException, e) { caught = 1; }
  AND_CATCH(CFileException, e) {
    caught = 2;
    // The message is cut to the buffer given, and names the file.
    EXPECT_TRUE(e->GetErrorMessage(text, 20));
    // Twenty units hold 19 characters and the terminator.
    EXPECT_EQ(wcslen(text), 19u);
  }
  END_CATCH
  EXPECT_EQ(caught, 2);

  // THROW_LAST passes the same object on; its outer handler deletes it.
  CException* seen = nullptr;
  try {
    TRY { AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, u"x"); }
    CATCH_ALL(e) {
      seen = e;
      THROW_LAST();
    }
    END_CATCH_ALL
  } catch (CFileException* e) {
    // Pointer equality shows that the object was passed on and not copied.
    EXPECT_EQ(e, seen);
    EXPECT_EQ(e->m_cause, CFileException::diskFull);
    e->Delete();
  }
  // Shows that the CATCH_ALL block really ran. The object is deleted by now, so the pointer is
  // only compared with null.
  EXPECT_NE(seen, nullptr);
}

TEST_F(FileTest, StdioTextAndBinaryModes) {
  {
    // The inner block closes the file through the destructor before its bytes are read from the
    // host side.
    CStdioFile out(path(u"lines.txt").GetString(), CFile::modeCreate | CFile::modeWrite);
    out.WriteString(u"first line\n");
    // Text mode turns the LF into CR LF, and the u-umlaut is stored as the two UTF-8 bytes C3 BC.
    out.WriteString(u"zwei \u00fc\n");
    out.WriteString(u"last without end");
  }
  EXPECT_EQ(host_bytes(u"lines.txt"), "first line\r\nzwei \xc3\xbc\r\nlast without end");
  {
    CStdioFile out(path(u"raw.txt").GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    out.WriteString(u"a\nb\n");
  }
  EXPECT_EQ(host_bytes(u"raw.txt"), "a\nb\n");

  // Mixes CR LF, a bare LF, a lone CR, an empty line and a last line without an end.
  put_host_bytes(u"mixed.txt", "one\r\ntwo\nthree\rstill\r\n\r\nend");
  struct Case {
    // Both types split at LF only. Text mode also drops a CR directly before the LF; binary mode
    // keeps it, so the empty line reads as "\r". The lone CR after "three" ends no line in either.
    UINT type;
    std::vector<std::u16string> lines;
  } cases[] = {
      {CFile::typeText, {u"one", u"two", u"three\rstill", u"", u"end"}},
      {CFile::typeBinary, {u"one\r", u"two", u"three\rstill\r", u"\r", u"end"}},
  };
  for (const auto& c : cases) {
    CStdioFile in(path(u"mixed.txt").GetString(), CFile::modeRead | c.type);
    std::vector<std::u16string> lines;
    CString line(u"stale");
    while (in.ReadString(line)) lines.push_back(line.GetString());
    EXPECT_EQ(lines, c.lines) << c.type;
    // The call that finds no more lines empties the string; otherwise it would still hold "end".
    EXPECT_TRUE(line.IsEmpty());
  }
}

TEST_F(FileTest, StdioReadStringIntoABufferStopsAtItsSize) {
  // The second line holds a character of two UTF-8 bytes, then one of four bytes that needs two
  // UTF-16 units, then "z".
  put_host_bytes(u"buf.txt", "abcdef\r\n\xc3\xa9\xf0\x9f\x82\xa1z\n");
  CStdioFile in(path(u"buf.txt").GetString(), CFile::modeRead);
  WCHAR buf[5];
  for (auto& c : buf) c = u'#';
  // The size includes the terminator, so 4 gives three characters, and the fifth unit keeps its
  // mark.
  ASSERT_EQ(in.ReadString(buf, 4), buf);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(buf[4], u'#');
  ASSERT_NE(in.ReadString(buf, 5), nullptr);
  EXPECT_EQ(std::u16string(buf), u"def\n");  // the line end is kept
  // A character of two UTF-16 units is not split.
  ASSERT_NE(in.ReadString(buf, 3), nullptr);
  // Two units are free after the terminator's. The first character takes one, and the next needs
  // two, so it waits for a later call.
  EXPECT_EQ(std::u16string(buf), u"\u00e9");
  // Room for one unit only: the character comes in its two units.
  ASSERT_NE(in.ReadString(buf, 2), nullptr);
  EXPECT_EQ(buf[0], u'\xd83c');
  ASSERT_NE(in.ReadString(buf, 2), nullptr);
  EXPECT_EQ(buf[0], u'\xdca1');
  ASSERT_NE(in.ReadString(buf, 5), nullptr);
  EXPECT_EQ(std::u16string(buf), u"z\n");
  // Null, not an empty string, marks the end of the file.
  EXPECT_EQ(in.ReadString(buf, 5), nullptr);
}

TEST_F(FileTest, StdioPositionFollowsTheReader) {
  put_host_bytes(u"pos.txt", "ab\r\ncd\r\n");
  CStdioFile file(path(u"pos.txt").GetString(), CFile::modeReadWrite);
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(file.GetPosition(), 4u);  // bytes in the file, CR included
  EXPECT_EQ(file.GetLength(), 8u);
  // The two characters replace "cd" at offset 4. The CR LF behind them stays, so the second line
  // reads as "XY".
  file.WriteString(u"XY");  // writes where the reader stands
  // A C stream needs a repositioning between a write and the read that follows it.
  file.SeekToBegin();
  ASSERT_TRUE(file.ReadString(line));
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line, u"XY");
  char raw[3] = {};
  file.Seek(1, CFile::begin);
  // Two characters are counted, although three bytes of the file ("b", CR, LF) are used up.
  EXPECT_EQ(file.Read(raw, 2), 2u);  // text mode: CR LF reads as LF
  EXPECT_STREQ(raw, "b\n");
}

}  // namespace
