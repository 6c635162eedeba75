// FILE and null port jobs through the monitor's table, the output file name
// and the throughput report text.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "monitor_fixture.h"
#include "win/clock.h"
#include "zrt/clock.h"
#include "zrt/paths.h"

namespace pm_test {
namespace {

// Day of week and milliseconds stay 0; the file name is built from the date and the time down to
// the second.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

// Clears the whole field, then copies at most N characters. Text of N characters or more fills the
// field without a terminator, which the file name test uses on purpose.
template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view text) {
  std::fill(field, field + N, u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N), field);
}

// A block for a file port with its output switched on. Fields not set here are zero.
pm::PortPropertyBlock FileProperties(std::u16string_view folder, std::u16string_view prefix,
                                     std::u16string_view ext) {
  pm::PortPropertyBlock p{};
  p.port_kind = port_registry::kPortKindFile;
  p.file_output_on = 1;
  Put(p.output_folder, folder);
  Put(p.file_prefix, prefix);
  Put(p.file_extension, ext);
  return p;
}

// The cases cover the separators: a folder that ends in a backslash gets no second one, an empty
// folder gets none, and an empty extension leaves out the dot. Suffix 0 adds nothing, while 2 adds
// "-2" before the extension.
TEST(OutputFileName, DateTimeFolderAndExtension) {
  SYSTEMTIME t = Time(2013, 11, 11, 9, 30, 5);
  struct Case {
    std::u16string folder, prefix, ext;
    int suffix;
    std::u16string name;
  } cases[] = {
      {u"C:\\Windows\\Temp", u"QWB", u"PRN", 0, u"C:\\Windows\\Temp\\QWB20131111-093005.PRN"},
      {u"C:\\Windows\\Temp\\", u"QWB", u"PRN", 0, u"C:\\Windows\\Temp\\QWB20131111-093005.PRN"},
      {u"C:\\Windows\\Temp", u"QWB", u"", 0, u"C:\\Windows\\Temp\\QWB20131111-093005"},
      {u"", u"QWB", u"PRN", 0, u"QWB20131111-093005.PRN"},
      {u"C:\\Out", u"QWB", u"PRN", 2, u"C:\\Out\\QWB20131111-093005-2.PRN"},
      {u"C:\\Out", u"", u"", 13, u"C:\\Out\\20131111-093005-13"},
  };
  for (auto& c : cases)
    EXPECT_EQ(pm::OutputFileName(FileProperties(c.folder, c.prefix, c.ext), t, c.suffix), c.name);
  // Fully used fields (no terminator) are read to their end, and a name past
  // the limit is refused rather than cut.
  std::u16string folder(214, u'F'), prefix(16, u'P'), ext(16, u'E');
  // 214 for the folder, 1 for the backslash, 16 for the prefix, 15 for "20131111-093005", 1 for
  // the dot and 16 for the extension: 263 characters, which still fit.
  EXPECT_EQ(pm::OutputFileName(FileProperties(folder, prefix, ext), t, 0).size(), 214u + 1 + 16 + 15 + 1 + 16);
  // The suffix "-2" would bring the name to 265 characters, so an empty string comes back.
  EXPECT_EQ(pm::OutputFileName(FileProperties(folder, prefix, ext), t, 2), u"");
}

TEST(ThroughputReport, TextOfSizeAndTime) {
  // 3723456 ms is 3600000 + 120000 + 3000 + 456, hence 01:02:03:456.
  EXPECT_EQ(pm::ThroughputReport(u"P", u"D", 10000, 3723456),
            u"PrinterName : P\nDocumentName : D\nJobSize : 10000\nTime : 3723456 milliseconds(01:02:03:456)\n");
  // A 511-character printer name would make the report too long; unlike a file name, it is cut to
  // the limit instead of refused.
  EXPECT_EQ(pm::ThroughputReport(std::u16string(511, u'p'), u"D", 1, 0).size(), pm::kOutputFileNameChars);
}

class PortJobs : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Set before the monitor starts. With time standing still, two jobs in one test get the same
    // time stamp, and the test can work out the file names afterwards.
    zrt::clock::use_virtual(0, 1384162205000);  // the clock does not move by itself
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    zrt::clock::use_real();
    MonitorTest::TearDown();
  }
  HANDLE Port(std::u16string name, const pm::PortPropertyBlock& p) {
    port_registry::PortConfigRecord r = ConfigRecord(name, p.port_kind);
    // Replaces the whole property block of the record, so p must carry the port kind as well.
    r.properties = p;
    EXPECT_EQ(AddPort(r), 0u);
    // The caller owns the handle and closes it through pfnClosePort.
    return OpenPort(name);
  }
  // One job: start, the data in two writes, end.
  void Job(HANDLE port, const std::string& data, DWORD* reported) {
    std::u16string printer = u"Card Printer";
    // Job id 0 and no document information: the port runs without a spooler job behind it.
    ASSERT_TRUE(table_->pfnStartDocPort(port, printer.data(), 0, 1, nullptr)) << GetLastError();
    *reported = 0;
    // For an odd length the second write takes the extra byte: 17 bytes go out as 8 and 9.
    size_t half = data.size() / 2;
    // Taken by value because the elements of the list are const, while pfnWritePort wants a
    // writable buffer.
    for (auto part : {data.substr(0, half), data.substr(half)}) {
      DWORD written = 0;
      ASSERT_TRUE(table_->pfnWritePort(port, reinterpret_cast<LPBYTE>(part.data()), DWORD(part.size()), &written));
      *reported += written;
    }
    EXPECT_TRUE(table_->pfnEndDocPort(port));
  }
  static std::string Read(const std::filesystem::path& p) {
    // Binary mode, so line ends and bytes such as 0xFF are compared as written. A missing file
    // reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PortJobs, AFilePortWritesEveryJobUnchangedIntoAFileOfItsOwn) {
  std::u16string folder = u"C:\\Spool\\Out";
  std::filesystem::path host = zrt::paths::to_host(folder);
  // The folder has to exist beforehand, because a file port refuses a job whose folder is missing.
  std::filesystem::create_directories(host);
  HANDLE port = Port(u"FILE1", FileProperties(folder, u"QWB", u"PRN"));
  // The length is given because the text holds zero bytes that would end it early: 4 + 10 + 2 + 1
  // = 17.
  std::string first("\x01\x00\x00\x00stream one\r\n\xff", 17), second = "second stream";
  DWORD reported = 0;
  Job(port, first, &reported);
  EXPECT_EQ(reported, first.size());
  Job(port, second, &reported);  // within the same second
  EXPECT_EQ(reported, second.size());
  SYSTEMTIME now{};
  // Read after both jobs, yet equal to their start time because the virtual clock has not moved.
  GetLocalTime(&now);
  auto name = [&](int suffix) {
    std::u16string n = pm::OutputFileName(FileProperties(folder, u"QWB", u"PRN"), now, suffix);
    return zrt::paths::to_host(n);
  };
  EXPECT_EQ(Read(name(0)), first);
  // The second job finds the plain name taken and goes on with suffix 2; there is no suffix 1.
  EXPECT_EQ(Read(name(2)), second);
  // Exactly one file per job, with nothing left over beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host), {}), 2);
  table_->pfnClosePort(port);
}

TEST_F(PortJobs, AFilePortWithItsOutputOffOrNoFolderRefusesTheJob) {
  pm::PortPropertyBlock off = FileProperties(u"C:\\Out", u"QWB", u"PRN");
  off.file_output_on = 0;
  std::u16string printer = u"Card Printer";
  // F1 has its output switched off. F2 has it on, but its folder is not created by this test.
  for (auto [name, p] : {std::pair{u"F1", off}, std::pair{u"F2", FileProperties(u"C:\\Missing", u"Q", u"")}}) {
    HANDLE port = Port(name, p);
    EXPECT_FALSE(table_->pfnStartDocPort(port, printer.data(), 0, 1, nullptr));
    BYTE data[4] = {1, 2, 3, 4};
    DWORD written = 9;
    EXPECT_FALSE(table_->pfnWritePort(port, data, 4, &written)) << "no job";
    // A refused start leaves no job behind, so ending it fails too, with the error checked next.
    EXPECT_FALSE(table_->pfnEndDocPort(port));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    table_->pfnClosePort(port);
  }
}

TEST_F(PortJobs, NothingIsReadFromAFileOrNullPortDuringAJob) {
  std::u16string folder = u"C:\\Spool\\In";
  // Created so that the file port accepts the job and the read is what fails.
  std::filesystem::create_directories(zrt::paths::to_host(folder));
  pm::PortPropertyBlock null{};
  null.port_kind = port_registry::kPortKindNull;
  std::u16string printer = u"Card Printer";
  for (auto [name, p] : {std::pair{u"FILE2", FileProperties(folder, u"Q", u"PRN")}, std::pair{u"NUL2", null}}) {
    HANDLE port = Port(name, p);
    ASSERT_TRUE(table_->pfnStartDocPort(port, printer.data(), 0, 1, nullptr)) << GetLastError();
    BYTE data[4] = {};
    DWORD read = 9;
    // Cleared so that an error left from an earlier call cannot pass for the one expected from the
    // read.
    SetLastError(0);
    EXPECT_FALSE(table_->pfnReadPort(port, data, 4, &read));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANTREAD));
    // The count started at 9, so the failed read must have set it to 0.
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(table_->pfnEndDocPort(port));
    table_->pfnClosePort(port);
  }
}

TEST_F(PortJobs, ANullPortReportsTheDataWrittenAndDropsIt) {
  pm::PortPropertyBlock p{};
  p.port_kind = port_registry::kPortKindNull;
  HANDLE port = Port(u"NUL", p);
  DWORD reported = 0;
  // Goes out as two writes of 500 bytes; both are reported as fully written although nothing is
  // stored.
  Job(port, std::string(1000, 'x'), &reported);
  EXPECT_EQ(reported, 1000u);
  // The port handle is the monitor's own PortRecord, so the test can look inside it.
  EXPECT_EQ(static_cast<pm::PortRecord*>(port)->printer_handle, nullptr) << "job id 0: no printer";
  table_->pfnClosePort(port);
}

}  // namespace
}  // namespace pm_test
