/*
 * Exercises the Win32 file, folder and environment functions against a real folder tree on the
 * host. The fixture maps C:\Work to drives/c/Work below a fresh root, and the tests act through
 * the Windows names while checking results through the host path, or the other way round. Many
 * tests run a table of cases, with SCOPED_TRACE naming the row that fails in several of them. Last
 * errors are read directly after the call they belong to, since later calls may change them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "zrt/files.h"
#include "zrt/handles.h"
#include "zrt/paths.h"
#include "zrt/stream.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

// Gives an empty string for a missing file as well, so tests that care check for existence
// separately.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // One test changes the process's current folder, which would otherwise carry over into the
    // tests that follow.
    saved_cwd_ = std::filesystem::current_path();
    work_ = root() / "drives/c/Work";
    std::filesystem::create_directories(work_);
  }
  void TearDown() override {
    // Has to come before the root is removed, or the process would be left standing in a deleted
    // folder and the next SetUp could not read its current path.
    std::filesystem::current_path(saved_cwd_);
    TempRootTest::TearDown();
  }

  HANDLE open(const std::u16string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  // Goes around the functions under test. The temporary stream closes at the end of the statement,
  // so the text is in the file when the next line runs.
  void write_host(const std::string& relative, const std::string& text) { std::ofstream(work_ / relative) << text; }

  std::filesystem::path work_;
  std::filesystem::path saved_cwd_;
};

TEST_F(FileTest, DispositionsOnExistingAndMissingFiles) {
  // Each row tells whether the file exists beforehand, how it is opened, and what result, last
  // error and content must follow.
  struct Case {
    const char* what;
    bool exists;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD error;
    const char* content_after;  // null: no file
  } cases[] = {
      {"create new, missing", false, CREATE_NEW, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
      {"create new, existing", true, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old"},
      {"create always, missing", false, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
      {"create always, existing", true, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, ""},
      {"open always, missing", false, OPEN_ALWAYS, GENERIC_READ, true, ERROR_SUCCESS, ""},
      {"open always, existing", true, OPEN_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS, "old"},
      {"open existing, missing", false, OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open existing, existing", true, OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS, "old"},
      {"truncate, existing", true, TRUNCATE_EXISTING, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
      {"truncate, missing", false, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate without write", true, TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
      {"bad disposition", true, 9, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from a known state; removing a file that is not there does no harm.
    std::filesystem::remove(work_ / "d.txt");
    if (c.exists) write_host("d.txt", "old");
    // A value that no row expects, so the rows with ERROR_SUCCESS prove that a successful open
    // sets the last error itself.
    SetLastError(12345);
    HANDLE h = open(u"C:\\Work\\d.txt", c.access, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    // The handle shares nothing, so leaving it open would make the next row fail with a sharing
    // conflict.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ASSERT_EQ(std::filesystem::exists(work_ / "d.txt"), c.content_after != nullptr);
    if (c.content_after) {
      EXPECT_EQ(slurp(work_ / "d.txt"), c.content_after);
    }
  }
  // An existing file is found without regard to case, not created beside it.
  write_host("d.txt", "old");
  HANDLE again = open(u"C:\\WORK\\D.TXT", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  // On a case-sensitive host a second file could exist beside the first, so this shows that the
  // old one was reused.
  EXPECT_FALSE(std::filesystem::exists(work_ / "D.TXT"));

  SetLastError(0);
  // A missing folder on the way gives a different error from a missing file in an existing folder,
  // which the table above covers.
  EXPECT_EQ(open(u"C:\\Work\\missing\\x.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(open(u"C:\\Work\\bad<name>.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // A folder exists under this name, but a plain open of it is refused as an access error, not
  // reported as missing.
  EXPECT_EQ(open(u"C:\\Work", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileTest, ShareModesConflictBetweenHandles) {
  write_host("s.txt", "data");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  // Two opens can coexist only if each one's access is covered by the other's share mode. The
  // check runs both ways, so some rows fail because of the first open and others because of the
  // second.
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},      // the first does not share writing
      {W, 0, R, SR | SW, false},       // the first shares nothing
      {R, SR | SW, W, SR | SW, true},
      {W, SR | SW, R, SR, false},      // the second would not share the first's writing
      {R | W, SR | SW, R | W, SR | SW, true},
      {0, 0, R | W, 0, true},          // attribute-only opens share with everything
      {R, SR, 0, 0, true},
      {DELETE, SR, R, SR, false},      // the second would not share the first's delete
      {DELETE, SR, R, SR | SD, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    HANDLE first = open(u"C:\\Work\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // The name is spelled in another case, so conflicts must be found by file and not by spelling.
    HANDLE second = open(u"c:\\work\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(second);
    }
    // The first handle goes at the end of each row, so that no share mode reaches the next one.
    CloseHandle(first);
  }
  // A refused open leaves the file alone (no truncation), and closing ends the conflict.
  HANDLE holder = open(u"C:\\Work\\s.txt", R, SR, OPEN_EXISTING);
  // CREATE_ALWAYS would empty the file, so the unchanged text below proves that sharing is checked
  // before truncation.
  EXPECT_EQ(open(u"C:\\Work\\s.txt", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(slurp(work_ / "s.txt"), "data");
  // Deleting and moving count as delete access, which the holder did not share.
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\s.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(u"C:\\Work\\s.txt", u"C:\\Work\\t.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  // Shares nothing and still opens, which shows that closing the holder released its claim.
  HANDLE writer = open(u"C:\\Work\\s.txt", W, 0, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(u"C:\\Work\\s.txt"));
}

TEST_F(FileTest, FilePointerIs64BitThroughTheHighPart) {
  HANDLE h = open(u"C:\\Work\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 1;
  // The high part 1 and low part 0x10 form position 0x100000010. The one byte written there makes
  // the size 0x100000011, which the size functions return split and whole.
  EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "x", 1, &written, nullptr));
  DWORD size_high = 0;
  EXPECT_EQ(GetFileSize(h, &size_high), 0x11u);
  EXPECT_EQ(size_high, 1u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x100000011ll);

  // Relative moves across the 4 GiB line, and a low part of all ones that is no failure.
  high = -1;
  // High -1 and low -0x12 together form the 64-bit distance -18. From 0x100000011 that leads to
  // 0xFFFFFFFF, a valid low part that equals INVALID_SET_FILE_POINTER, so only the last error
  // tells success from failure.
  EXPECT_EQ(SetFilePointer(h, -0x12, &high, FILE_CURRENT), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  LARGE_INTEGER distance{}, now{};
  distance.QuadPart = -1;
  // One byte before the end of a file of 0x100000011 bytes is 0x100000010.
  ASSERT_TRUE(SetFilePointerEx(h, distance, &now, FILE_END));
  EXPECT_EQ(now.QuadPart, 0x100000010ll);

  // Without the high part a position beyond 32 bits fails and the pointer stays.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  distance.QuadPart = 0;
  // A move by zero reads the position, and so shows that the failed call above changed nothing.
  ASSERT_TRUE(SetFilePointerEx(h, distance, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 0x100000010ll);

  // Without a high part the distance is a signed 32-bit number, so -5 from the start lands before
  // the file.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  // Cuts the file at the current position, which the line above set to 3.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, &size_high), 3u);
  EXPECT_EQ(size_high, 0u);
  CloseHandle(h);
}

TEST_F(FileTest, ReadWriteAccessAndOverlappedOffsets) {
  HANDLE w = open(u"C:\\Work\\io.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  char buffer[32] = {};
  // The file may be shared for reading, but this handle was opened for writing only, and its own
  // access decides.
  EXPECT_FALSE(ReadFile(w, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE r = open(u"C:\\Work\\io.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  OVERLAPPED ov{};
  // The read starts at the offset in the structure, so it skips "hello " and gets the five bytes
  // of "world". The count pointer is null, and the count is found in InternalHigh.
  ov.Offset = 6;
  ASSERT_TRUE(ReadFile(r, buffer, sizeof buffer, nullptr, &ov));
  EXPECT_EQ(ov.InternalHigh, 5u);
  EXPECT_EQ(ov.Internal, 0u);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // Offset 11 is the end of the file. With an OVERLAPPED structure this is a failure, and the
  // error also appears in Internal.
  ov.Offset = 11;
  EXPECT_FALSE(ReadFile(r, buffer, sizeof buffer, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(ERROR_HANDLE_EOF));

  // A plain read at the end succeeds with nothing read.
  HANDLE plain = open(u"C:\\Work\\io.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(ReadFile(plain, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 11u);
  ASSERT_TRUE(ReadFile(plain, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(FlushFileBuffers(w));
  for (HANDLE h : {w, r, plain}) CloseHandle(h);
  // No handle was made since r was closed, so its value cannot have been given to a new one.
  EXPECT_FALSE(ReadFile(r, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, DeleteOnCloseWaitsForTheLastHandle) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE a = open(u"C:\\Work\\doc.tmp", GENERIC_WRITE, share, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  // Without FILE_SHARE_DELETE a second open conflicts with the pending delete.
  EXPECT_EQ(open(u"C:\\Work\\doc.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  // Sharing delete is what lets this open stand beside the first handle, which counts as a
  // deleter.
  HANDLE b = open(u"C:\\Work\\doc.tmp", GENERIC_READ, share, OPEN_EXISTING);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  // Handle a asked for the deletion, but b still has the file open, so its name must remain.
  EXPECT_TRUE(std::filesystem::exists(work_ / "doc.tmp"));
  CloseHandle(b);
  EXPECT_FALSE(std::filesystem::exists(work_ / "doc.tmp"));
}

TEST_F(FileTest, TempFileNames) {
  WCHAR temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  std::u16string path(temp, n);
  EXPECT_EQ(path, u"C:\\Windows\\Temp\\");
  EXPECT_TRUE(std::filesystem::is_directory(root() / "drives/c/Windows/Temp"));
  WCHAR tiny[4];
  // The path has 16 characters, so the answer is 17: the size needed, with its terminator, instead
  // of a length.
  EXPECT_EQ(GetTempPathW(4, tiny), path.size() + 1);

  WCHAR first[MAX_PATH], second[MAX_PATH];
  // Number 0 lets the function choose a free number and create the file. That is why the second
  // call, with the same prefix, must come back with another.
  UINT u1 = GetTempFileNameW(temp, u"abcdef", 0, first);
  UINT u2 = GetTempFileNameW(temp, u"abcdef", 0, second);
  ASSERT_NE(u1, 0u);
  ASSERT_NE(u2, 0u);
  EXPECT_NE(u1, u2);
  std::u16string name(first);
  // After the folder come three characters of the prefix, four hexadecimal digits and ".tmp"; the
  // rest of the prefix is dropped.
  ASSERT_EQ(name.size(), path.size() + 3 + 4 + 4);
  EXPECT_TRUE(name.starts_with(path + u"abc"));
  EXPECT_TRUE(name.ends_with(u".tmp"));
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", u1);
  // The returned number and the digits in the name must be the same.
  EXPECT_EQ(zrt::to_utf8(name.substr(path.size() + 3, 4)), hex);
  EXPECT_TRUE(std::filesystem::exists(zrt::paths::to_host(first)));
  EXPECT_TRUE(std::filesystem::exists(zrt::paths::to_host(second)));

  // A given number names the file without creating it.
  WCHAR given[MAX_PATH];
  // A number other than 0 is returned as given, and a prefix shorter than three characters is used
  // whole.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Work", u"zk", 0x12AB, given), 0x12ABu);
  EXPECT_EQ(std::u16string(given), u"C:\\Work\\zk12AB.tmp");
  EXPECT_FALSE(std::filesystem::exists(work_ / "zk12AB.tmp"));
  EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchFolder", u"zk", 0, given), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(FileTest, FindFirstFilePatterns) {
  // Each file holds four bytes, which the size check in the loop relies on.
  for (const char* f : {"a.txt", "B.TXT", "ab.log", "abc"}) write_host(f, "1234");
  std::filesystem::create_directory(work_ / "sub");
  struct Case {
    std::u16string pattern;
    std::set<std::u16string> names;
  } cases[] = {
      {u"C:\\Work\\*", {u".", u"..", u"a.txt", u"B.TXT", u"ab.log", u"abc", u"sub"}},
      {u"C:\\Work\\*.*", {u".", u"..", u"a.txt", u"B.TXT", u"ab.log", u"abc", u"sub"}},
      {u"C:\\Work\\*.txt", {u"a.txt", u"B.TXT"}},
      {u"c:\\work\\?.TXT", {u"a.txt", u"B.TXT"}},
      {u"C:\\Work\\a??", {u"abc"}},
      {u"C:\\Work\\ab*", {u"ab.log", u"abc"}},
      {u"C:\\Work\\*b*.*g", {u"ab.log"}},
      {u"C:\\Work\\abc", {u"abc"}},
      {u"C:\\*", {u"Work"}},  // no "." and ".." at a drive's root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(zrt::to_utf8(c.pattern));
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(c.pattern.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // A set, because the order in which entries arrive is not part of the expectation.
    std::set<std::u16string> names;
    do {
      names.insert(data.cFileName);
      if (std::u16string(data.cFileName) == u"sub") {
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      }
      if (std::u16string(data.cFileName) == u"abc") {
        EXPECT_EQ(data.nFileSizeLow, 4u);
      }
    } while (FindNextFileW(find, &data));
    // The loop ends on any failure, so the last error has to confirm that the entries simply ran
    // out. It is read before FindClose can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(FindClose(find));
  }
  WIN32_FIND_DATAW data{};
  // The folder exists but nothing matches, while the next search names a folder that does not
  // exist; the two errors differ.
  EXPECT_EQ(FindFirstFileW(u"C:\\Work\\*.none", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(u"C:\\Nowhere\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, MoveCopyDeleteAndAttributes) {
  write_host("from.txt", "one");
  write_host("to.txt", "two");
  // The target differs from the existing file only in case and still counts as taken. Without the
  // replace flag the move is refused.
  EXPECT_FALSE(MoveFileW(u"C:\\Work\\from.txt", u"C:\\Work\\TO.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(u"C:\\Work\\from.txt", u"C:\\Work\\to.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(slurp(work_ / "to.txt"), "one");
  EXPECT_FALSE(std::filesystem::exists(work_ / "from.txt"));

  // TRUE forbids overwriting: the first copy finds the name free, and the same call below fails
  // because the file now exists.
  EXPECT_TRUE(CopyFileW(u"C:\\Work\\to.txt", u"C:\\Work\\copy.txt", TRUE));
  EXPECT_EQ(slurp(work_ / "copy.txt"), "one");
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\to.txt", u"C:\\Work\\copy.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\none.txt", u"C:\\Work\\copy.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A file nobody has marked reports the archive attribute, while a folder reports only that it is
  // one.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\copy.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\None\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // A read-only file refuses writing and deleting until the mark is taken off.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\copy.txt", FILE_ATTRIBUTE_READONLY));
  // Only the read-only mark was set, yet the archive attribute is still reported beside it.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\copy.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(open(u"C:\\Work\\copy.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\copy.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // FILE_ATTRIBUTE_NORMAL stands for no marks, so it takes the read-only one off and the deletion
  // below can succeed.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\copy.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\Work\\copy.txt"));
  // The second deletion fails, which shows that the first really removed the file.
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\copy.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  WIN32_FILE_ATTRIBUTE_DATA info{};
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\Work\\to.txt", GetFileExInfoStandard, &info));
  EXPECT_EQ(info.nFileSizeLow, 3u);
  // A present-day time counted from 1601 has a high part that is not zero, so this shows that the
  // field was filled.
  EXPECT_NE(info.ftLastWriteTime.dwHighDateTime, 0u);
}

TEST_F(FileTest, MovesLeftForARestart) {
  write_host("new.dll", "new");
  write_host("old.dll", "old");
  write_host("stale.txt", "x");
  ASSERT_TRUE(MoveFileExW(u"C:\\Work\\new.dll", u"C:\\Work\\old.dll",
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT));
  // A null target asks for the file to be deleted at the restart.
  ASSERT_TRUE(MoveFileExW(u"C:\\Work\\stale.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // A missing source is refused at once and not queued, which is why the run below counts two
  // moves and not three.
  EXPECT_FALSE(MoveFileExW(u"C:\\Work\\none", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Nothing happens before the restart.
  EXPECT_EQ(slurp(work_ / "old.dll"), "old");
  EXPECT_TRUE(std::filesystem::exists(work_ / "stale.txt"));
  // Plays the part of the restart and returns how many moves it carried out.
  EXPECT_EQ(zrt::files::run_pending_moves(), 2u);
  EXPECT_EQ(slurp(work_ / "old.dll"), "new");
  EXPECT_FALSE(std::filesystem::exists(work_ / "new.dll"));
  EXPECT_FALSE(std::filesystem::exists(work_ / "stale.txt"));
  // The list was emptied by the first run, so nothing is done twice.
  EXPECT_EQ(zrt::files::run_pending_moves(), 0u);
}

TEST_F(FileTest, FileTimesRoundTrip) {
  HANDLE h = open(u"C:\\Work\\t.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 2020-01-01 00:00:00 UTC in 100 ns ticks since 1601.
  const uint64_t ticks = 132223104000000000ull;
  // The low half comes first in FILETIME; the cast cuts off the upper 32 bits and the shift brings
  // them down.
  FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null pointers leave the creation and access times unset by this call.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  FILETIME write{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  EXPECT_EQ(write.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(write.dwHighDateTime, when.dwHighDateTime);
  CloseHandle(h);
  struct stat st {};
  ASSERT_EQ(::stat((work_ / "t.txt").c_str(), &st), 0);
  // The ticks make 13222310400 seconds from 1601; less the 11644473600 seconds up to 1970, that is
  // 1577836800, so the host sees the same moment.
  EXPECT_EQ(st.st_mtim.tv_sec, 1577836800);
}

TEST_F(FileTest, Directories) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Work\\New", nullptr));
  // The same folder in another spelling already exists, so no second one is made.
  EXPECT_FALSE(CreateDirectoryW(u"c:\\work\\new", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last part of a path is created, so a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Work\\No\\Deeper", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  write_host("New/f.txt", "x");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\New"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // The name exists but is a file, which gives another error than a folder that is not empty.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work\\New\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(DeleteFileW(u"C:\\Work\\New\\F.TXT"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\Work\\New"));
  EXPECT_FALSE(std::filesystem::exists(work_ / "New"));
}

TEST_F(FileTest, WindowsFoldersAndTheCurrentFolder) {
  // The three functions have the same signature and the same rule for small buffers, so one loop
  // can test them through a pointer.
  struct Case {
    UINT (*fn)(LPWSTR, UINT);
    std::u16string expected;
  } cases[] = {
      {GetWindowsDirectoryW, u"C:\\Windows"},
      {GetSystemWindowsDirectoryW, u"C:\\Windows"},
      {GetSystemDirectoryW, u"C:\\Windows\\System32"},
  };
  for (const auto& c : cases) {
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(c.fn(buffer, MAX_PATH), c.expected.size());
    EXPECT_EQ(std::u16string(buffer), c.expected);
    WCHAR small[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(c.fn(small, 3), c.expected.size() + 1);  // the size needed, with its terminator
    // The marker survives, so a buffer that is too small is left untouched.
    EXPECT_EQ(small[0], u'#');
  }
  EXPECT_TRUE(std::filesystem::is_directory(root() / "drives/c/Windows/System32"));
  char narrow[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(narrow, MAX_PATH), 19u);
  EXPECT_STREQ(narrow, "C:\\Windows\\System32");
  // C:\Windows has 10 characters, so 11 are needed with the terminator and a buffer of 4 does not
  // do.
  EXPECT_EQ(GetWindowsDirectoryA(narrow, 4), 11u);

  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\WORK"));
  WCHAR here[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, here), 7u);
  // The folder's own spelling is returned, not the one passed to SetCurrentDirectoryW.
  EXPECT_EQ(std::u16string(here), u"C:\\Work");
  // A name without a folder must land in the current folder set above.
  HANDLE h = open(u"rel.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(std::filesystem::exists(work_ / "rel.txt"));
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Work\\rel.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Nowhere"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // These rows rely on C:\Work still being the current folder. Names are worked out as text, so x
  // need not exist, forward slashes become backslashes, and a drive with no current folder of its
  // own starts at its root.
  struct Full {
    std::u16string name;
    std::u16string full;
    std::u16string file;
  } fulls[] = {
      {u"a.txt", u"C:\\Work\\a.txt", u"a.txt"},
      {u"..\\b.txt", u"C:\\b.txt", u"b.txt"},
      {u".\\x\\..\\y", u"C:\\Work\\y", u"y"},
      {u"\\top\\f", u"C:\\top\\f", u"f"},
      {u"D:/a/./b/../c", u"D:\\a\\c", u"c"},
      {u"C:\\dir\\", u"C:\\dir\\", u""},
      {u"c:sub\\f", u"C:\\Work\\sub\\f", u"f"},
      {u"E:f", u"E:\\f", u"f"},
  };
  for (const auto& f : fulls) {
    WCHAR buffer[MAX_PATH];
    LPWSTR file = nullptr;
    EXPECT_EQ(GetFullPathNameW(f.name.c_str(), MAX_PATH, buffer, &file), f.full.size());
    EXPECT_EQ(std::u16string(buffer), f.full);
    // The file part is null when the name ends in a backslash, which the table writes as an empty
    // string.
    EXPECT_EQ(file ? std::u16string(file) : u"", f.file);
  }
}

TEST_F(FileTest, EnvironmentAnswersTheMappedFolders) {
  WCHAR buffer[MAX_PATH];
  struct Case {
    std::u16string name;
    std::u16string value;
  } cases[] = {{u"windir", u"C:\\Windows"}, {u"SystemRoot", u"C:\\Windows"}, {u"TEMP", u"C:\\Windows\\Temp"},
               {u"tmp", u"C:\\Windows\\Temp"}};
  for (const auto& c : cases) {
    // The names are asked for in mixed case, since Windows does not tell variable names apart by
    // case.
    EXPECT_EQ(GetEnvironmentVariableW(c.name.c_str(), buffer, MAX_PATH), c.value.size());
    EXPECT_EQ(std::u16string(buffer), c.value);
  }
  EXPECT_EQ(GetEnvironmentVariableW(u"ZRT_NO_SUCH_VARIABLE", buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  ASSERT_TRUE(SetEnvironmentVariableW(u"ZrtTestVar", u"value"));
  EXPECT_EQ(GetEnvironmentVariableW(u"ZRTTESTVAR", buffer, MAX_PATH), 5u);
  EXPECT_STREQ(std::getenv("ZrtTestVar"), "value");  // children inherit it
  WCHAR small[3];
  // Five characters and a terminator do not fit in 3, so the size needed is returned.
  EXPECT_EQ(GetEnvironmentVariableW(u"zrttestvar", small, 3), 6u);

  WCHAR out[MAX_PATH];
  // An unknown name keeps its percent signs, and a single percent sign that starts no name stays
  // as it is.
  const std::u16string expanded = u"C:\\Windows\\x value %nope% 100% C:\\Windows\\Temp";
  // Unlike GetEnvironmentVariableW, the count includes the terminator even when the text fits.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%\\x %ZRTTESTVAR% %nope% 100% %TEMP%", out, MAX_PATH),
            expanded.size() + 1);
  EXPECT_EQ(std::u16string(out), expanded);
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%", out, 3), 11u);

  // A null value removes the variable. The name is spelled differently from when it was set, and
  // the entry must still disappear from the host environment.
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZRTTESTVAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"ZrtTestVar", buffer, MAX_PATH), 0u);
  EXPECT_EQ(std::getenv("ZrtTestVar"), nullptr);
  // The equals sign divides name from value in the environment, so a name cannot contain one.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
}

// The seam the pipes library uses: a device prefix reaches its own opener, and
// ReadFile/WriteFile reach its stream.
class EchoStream final : public zrt::Stream {
 public:
  std::string_view kind() const override { return "echo"; }
  // Hands out the oldest bytes first and removes them, so each byte is read once. With nothing
  // stored it succeeds with a count of 0.
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(data_.size()));
    std::copy_n(data_.data(), n, static_cast<char*>(buffer));
    data_.erase(0, n);
    if (done) *done = n;
    return TRUE;
  }
  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED*) override {
    data_.append(static_cast<const char*>(data), size);
    if (done) *done = size;
    return TRUE;
  }

 private:
  std::string data_;
};

TEST_F(FileTest, DeviceOpenersReceiveTheirNamespace) {
  // Static, so the lambda can reach it without a capture and it still exists should the opener be
  // called after this test.
  static std::u16string seen;
  zrt::register_device_opener(u"\\\\.\\echo\\", [](std::u16string_view name, DWORD, DWORD, DWORD, DWORD) {
    seen = name;
    // The handle table takes the reference to the stream, so the test keeps no pointer of its own.
    return zrt::insert_handle(std::make_shared<EchoStream>());
  });
  HANDLE h = open(u"\\\\.\\ECHO\\one", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The prefix is matched without regard to case, but the opener gets the name just as the caller
  // spelled it.
  EXPECT_EQ(seen, u"\\\\.\\ECHO\\one");
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "ping", 4, &n, nullptr));
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "ping");
  CloseHandle(h);
  // No opener was registered for this prefix, so the open fails and does not fall through to the
  // echo device.
  EXPECT_EQ(open(u"\\\\.\\other\\x", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

}  // namespace
