// The printer-watch classes against the spooler of a temporary root: key-name
// tables, portable structs and event records, printers with their ids, jobs,
// notifiers and the notify-client registry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cvxpm.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/sync.h"
#include "zrt/paths.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace {

// The tests go from the plain parts to the ones that need a spooler. Spooler changes are cracked
// into tagged items of a CVX_PortableStruct, and BuildEventStruct turns those items into one
// record with a slot per known tag. That record goes back through FreeEventStruct, together with
// the struct it was built from. The first tests fill the items by hand, while the PrinterWatchTest
// ones open real printers, wait on a notifier's handle and then read the change with NextEvent. A
// notifier has to exist before the change is made, or there is nothing to wait for.
constexpr DWORD kWaitMs = 10000;

std::u16string flags_text(const VX_KEY_STR* table, DWORD value) {
  WCHAR buf[512];
  EXPECT_TRUE(CvxFlagsValueToString(table, value, buf, 512));
  return buf;
}

std::u16string enum_text(const VX_KEY_STR* table, DWORD value) {
  WCHAR buf[512];
  EXPECT_TRUE(CvxEnumValueToString(table, value, buf, 512));
  return buf;
}

// Counts up to the row whose value is VX_KEY_STR_END, so a table without that row would be read
// past its end. The end row itself is not counted.
size_t rows(const VX_KEY_STR* table) {
  size_t n = 0;
  while (table[n].value != VX_KEY_STR_END) ++n;
  EXPECT_EQ(std::u16string(table[n].name), u"-1");
  return n;
}

TEST(KeyTables, FlagsAndEnumsGiveTheConstantsNames) {
  // 0x101 is 0x100 + 0x1, two rows of the table, whose names are joined with " | ".
  EXPECT_EQ(flags_text(keystrOptUIEventFlags, 0x101), u"RTVX_PM_NOTIFY_PRINTER_ADD | RTVX_PM_NOTIFY_JOB_CREATE");
  EXPECT_EQ(flags_text(keystrOptUIEventFlags, 0), u"");
  EXPECT_EQ(flags_text(keystrPrinterInfo6dwStatus, 0x81), u"PRINTER_STATUS_PAUSED | PRINTER_STATUS_OFFLINE");
  // This table has no rows apart from its end row, so even with all bits set there is nothing to
  // name.
  EXPECT_EQ(flags_text(keystrDevmode_dmPrintQuality, 0xFFFFFFFF), u"");
  EXPECT_EQ(enum_text(keystrJobInfo1Priority, 1), u"MIN_PRIORITY");
  EXPECT_EQ(enum_text(keystrJobInfo1Priority, 12345), u"<unknown>");
  // The end row carries this very value; the search must stop there and not give its name "-1".
  EXPECT_EQ(enum_text(keystrJobInfo1Priority, VX_KEY_STR_END), u"<unknown>");
  EXPECT_EQ(enum_text(keystrDevmode_dmCollate, 0), u"DMCOLLATE_FALSE");
  EXPECT_EQ(enum_text(keystrDevmode_dmPaperSize, 9), u"DMPAPER_A4");
  EXPECT_EQ(enum_text(keystrDevmode_dmPaperSize, 118), u"DMPAPER_PENV_10_ROTATED");
  EXPECT_EQ(enum_text(keystrPrinterInfo7dwAction, 0x80000000), u"DSPRINT_PENDING");

  // A short buffer gets what fits, terminated.
  WCHAR small[10];
  // Room for 10 characters holds 9 and the terminator, so the text is cut in the middle of the
  // first name and the call reports FALSE.
  EXPECT_FALSE(CvxFlagsValueToString(keystrOptUIEventFlags, 0x101, small, 10));
  EXPECT_EQ(std::u16string(small), u"RTVX_PM_N");
  EXPECT_FALSE(CvxEnumValueToString(keystrOptUIEventFlags, 1, nullptr, 10));
}

TEST(KeyTables, EveryTableHasItsRowsAndEndsWithMinusOne) {
  const std::pair<const VX_KEY_STR*, size_t> tables[] = {
      {keystrOptUIEventFlags, 7},          {keystrDevmode_dmCollate, 2},        {keystrDevmode_dmColor, 2},
      {keystrDevmode_dmDefaultSource, 14}, {keystrDevmode_dmDisplayFixedOutput, 0},
      {keystrDevmode_dmDisplayFlags, 1},   {keystrDevmode_dmDisplayOrientation, 0},
      {keystrDevmode_dmDitherType, 10},    {keystrDevmode_dmDuplex, 3},         {keystrDevmode_dmFields, 28},
      {keystrDevmode_dmICMIntent, 4},      {keystrDevmode_dmICMMethod, 4},      {keystrDevmode_dmMediaType, 3},
      {keystrDevmode_dmNup, 2},            {keystrDevmode_dmOrientation, 2},    {keystrDevmode_dmPaperSize, 118},
      {keystrDevmode_dmPrintQuality, 0},   {keystrDevmode_dmTTOption, 4},       {keystrJobInfo1Priority, 4},
      {keystrJobInfo1Status, 12},          {keystrPrinterChange, 20},           {keystrPrinterInfo1Flags, 10},
      {keystrPrinterInfo2Attributes, 14},  {keystrPrinterInfo4Attributes, 2},   {keystrPrinterInfo5Attributes, 14},
      {keystrPrinterInfo6dwStatus, 23},    {keystrPrinterInfo7dwAction, 5},
  };
  // The tables carry no name of their own, so a failure is reported by its index in the list.
  for (size_t i = 0; i < std::size(tables); ++i) EXPECT_EQ(rows(tables[i].first), tables[i].second) << "table " << i;
}

TEST(PortableStruct, GrowsTo10240ThenDoublesOrTwiceTheNeed) {
  CVX_PortableStruct s;
  EXPECT_EQ(s.GetCapacity(), 0u);
  // An item takes 12 bytes before its data, so a DWORD makes 12 + 4 = 16. The first item brings
  // the capacity from 0 to 10240 at once.
  ASSERT_TRUE(s.Append(1, DWORD{7}));
  EXPECT_EQ(s.GetCapacity(), 10240u);
  EXPECT_EQ(s.GetLength(), 16u);
  std::vector<BYTE> blob(10240, 0xAB);
  // 16 + 12 + 10240 = 10268 bytes no longer fit into 10240, and doubling to 20480 is enough.
  ASSERT_TRUE(s.Append(2, blob.data(), 10240));
  EXPECT_EQ(s.GetCapacity(), 20480u);
  EXPECT_EQ(s.GetLength(), 16u + 12 + 10240);
  std::vector<BYTE> big(50000, 0xCD);
  // Now 10268 + 12 + 50000 = 60280 bytes are needed. Doubling 20480 gives 40960, which is too
  // little, so the capacity becomes twice the need, 120560.
  ASSERT_TRUE(s.Append(3, big.data(), 50000));
  EXPECT_EQ(s.GetCapacity(), 2 * (16u + 12 + 10240 + 12 + 50000));
  // The items were carried over when it grew.
  DWORD first = 0;
  std::memcpy(&first, s.GetBuffer() + 12, 4);
  EXPECT_EQ(first, 7u);
  // The last byte of the second item: 16 bytes of the first item, 12 before the data, then index
  // 10239.
  EXPECT_EQ(s.GetBuffer()[16 + 12 + 10239], 0xAB);

  // An item that cannot be added leaves the struct as it was.
  DWORD length = s.GetLength(), capacity = s.GetCapacity();
  // In 32 bits 60280 + 12 + 0xFFFFFFF0 wraps to 60276, which is below the capacity. A check on the
  // wrapped sum would let the copy run far past the buffer.
  EXPECT_FALSE(s.Append(4, big.data(), 0xFFFFFFF0u));
  EXPECT_FALSE(s.Append(4, static_cast<LPCWSTR>(nullptr)));
  EXPECT_FALSE(s.Append(4, nullptr, 5));
  EXPECT_EQ(s.GetLength(), length);
  EXPECT_EQ(s.GetCapacity(), capacity);

  s.Clear();
  EXPECT_EQ(s.GetLength(), 0u);
  // Clear drops the items but keeps the memory for the next ones.
  EXPECT_EQ(s.GetCapacity(), capacity);
}

TEST(PortableStruct, AssignmentGivesTheTargetItsOwnCopy) {
  CVX_PortableStruct a, b;
  ASSERT_TRUE(b.Append(5, u"text"));
  a = b;
  // Emptying and refilling the source would overwrite the first item of a shared buffer, so the
  // comparison below would then find other bytes. The 10 data bytes are four characters and the
  // terminator.
  b.Clear();
  ASSERT_TRUE(b.Append(6, DWORD{1}));
  ASSERT_EQ(a.GetLength(), 12u + 10);
  EXPECT_NE(a.GetBuffer(), b.GetBuffer());
  EXPECT_EQ(std::memcmp(a.GetBuffer() + 12, u"text", 10), 0);
}

TEST(PortableStruct, StaticStructPutsItemsInTheirSlots) {
  CVX_PortableStruct s;
  // A tag that has no slot is no error: BuildEventStruct still gives a record, with every byte 0.
  ASSERT_TRUE(s.Append(0x12345678, DWORD{99}));  // no row names it
  auto* none = CVXPM_PrinterNotifier::BuildEventStruct(s);
  ASSERT_NE(none, nullptr);
  std::vector<BYTE> zeros(sizeof(VX_PM_PRINTER_NOTIFY), 0);
  EXPECT_EQ(std::memcmp(none, zeros.data(), zeros.size()), 0);
  CVXPM_PrinterNotifier::FreeEventStruct(s, none);

  BYTE devmode[40];
  for (int i = 0; i < 40; ++i) devmode[i] = static_cast<BYTE>(i);
  // The struct is not cleared, so the item from above stays in front of these and takes part in
  // the second record.
  ASSERT_TRUE(s.Append(VX_PM_TAG_CHANGE_FLAGS, DWORD{0x102}));
  ASSERT_TRUE(s.Append(0x10000000u + 0x30, u"no slot"));  // takes its place, gets no slot
  ASSERT_TRUE(s.Append(VX_PM_TAG_PRINTER_FIELD + PRINTER_NOTIFY_FIELD_PRINTER_NAME, u"Card"));
  ASSERT_TRUE(s.Append(VX_PM_TAG_PRINTER_FIELD + PRINTER_NOTIFY_FIELD_DEVMODE, devmode, 40));
  // The top bit is set to show that the value arrives whole, without a change of sign or width.
  ASSERT_TRUE(s.Append(VX_PM_TAG_JOB_FIELD + JOB_NOTIFY_FIELD_STATUS, DWORD{0x80000010}));
  auto* r = CVXPM_PrinterNotifier::BuildEventStruct(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dwChangeFlags, 0x102u);
  EXPECT_EQ(r->dwJobStatus, 0x80000010u);
  ASSERT_NE(r->pPrinterName, nullptr);
  EXPECT_EQ(std::u16string(r->pPrinterName), u"Card");
  // Pointers stay whole: they point into the block, behind the record.
  auto* base = reinterpret_cast<BYTE*>(r);
  // The data lies in the same block as the record, so pDevMode and the texts are good until
  // FreeEventStruct; whoever needs them longer must copy them.
  auto* dm = reinterpret_cast<BYTE*>(r->pDevMode);
  ASSERT_GT(dm, base + sizeof(VX_PM_PRINTER_NOTIFY));
  EXPECT_EQ(std::memcmp(dm, devmode, 40), 0);
  // The items without a slot come first and still take up space, so the name starts at least 16
  // bytes behind the record.
  EXPECT_GE(reinterpret_cast<BYTE*>(r->pPrinterName), base + sizeof(VX_PM_PRINTER_NOTIFY) + 16);
  EXPECT_EQ(r->pDocument, nullptr);
  CVXPM_PrinterNotifier::FreeEventStruct(s, r);
}

// Only the pointer is stored, so the buffer must outlive the item. The const_cast is there because
// pBuf is declared without const.
PRINTER_NOTIFY_INFO_DATA item(WORD type, WORD field, DWORD id, const void* buf, DWORD size) {
  PRINTER_NOTIFY_INFO_DATA d{};
  d.Type = type;
  d.Field = field;
  d.Id = id;
  d.NotifyData.Data.cbBuf = size;
  d.NotifyData.Data.pBuf = const_cast<void*>(buf);
  return d;
}

// adwData shares its memory with the size and pointer that item() fills in, so the number has to
// be written after that call.
PRINTER_NOTIFY_INFO_DATA dword_item(WORD type, WORD field, DWORD id, DWORD value) {
  PRINTER_NOTIFY_INFO_DATA d = item(type, field, id, nullptr, 0);
  d.NotifyData.adwData[0] = value;
  d.NotifyData.adwData[1] = 0;
  return d;
}

TEST(PrinterNotifier, CrackingReadsOnlyWithinTheSizesTheItemsCarry) {
  // There is no terminator after 'F'. The case that uses it passes a size of 6 bytes, so reading
  // must stop after "ABC"; with a terminator added that makes 12 + 8 bytes.
  const char16_t unterminated[] = {u'A', u'B', u'C', u'D', u'E', u'F'};
  SYSTEMTIME when{2026, 12, 6, 19, 8, 30, 0, 0};
  CVX_PortableStruct s;
  // TRUE with 0 bytes added means that a field was skipped, which is different from a failure. A
  // job item first adds its job id, 12 + 4 = 16 bytes, even when the field itself is skipped. So
  // the job text of size 0 adds 16, and the submitted time adds 16 + 12 + its size.
  struct Case {
    const char* what;
    PRINTER_NOTIFY_INFO_DATA data;
    bool ok;
    DWORD added;  // bytes the item adds
  } cases[] = {
      {"a text cut at its size", item(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_PORT_NAME, 0, unterminated, 6), true, 12 + 8},
      {"a printer text without data", item(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_COMMENT, 0, nullptr, 8), true, 0},
      {"a printer DWORD", dword_item(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS, 0, 2), true, 16},
      {"the status string field", item(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_STATUS_STRING, 0, u"x", 4), true, 0},
      {"an empty binary", item(PRINTER_NOTIFY_TYPE, PRINTER_NOTIFY_FIELD_DEVMODE, 0, unterminated, 0), true, 0},
      {"a job text of size 0", item(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_DOCUMENT, 7, u"doc", 0), true, 16},
      {"a job submitted time", item(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SUBMITTED, 7, &when, sizeof when), true,
       16 + 12 + sizeof when},
      {"a job security descriptor", item(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_SECURITY_DESCRIPTOR, 7, &when, 4), true, 16},
      {"a job field above 23", dword_item(JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_REMOTE_JOB_ID, 7, 1), true, 16},
      {"an unknown type", dword_item(2, 1, 0, 1), false, 0},
  };
  for (const auto& c : cases) {
    // The items of all cases collect in one struct, so each case is measured by the growth in
    // length. The record built afterwards draws on all of them.
    DWORD before = s.GetLength();
    EXPECT_EQ(CVXPM_PrinterNotifier::CrackPrinterNotifyInfoData(s, &c.data), c.ok ? TRUE : FALSE) << c.what;
    EXPECT_EQ(s.GetLength() - before, c.added) << c.what;
  }
  auto* r = CVXPM_PrinterNotifier::BuildEventStruct(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(r->pPortName), u"ABC");
  EXPECT_EQ(r->dwPrinterStatus, 2u);
  EXPECT_EQ(r->dwJobId, 7u);
  ASSERT_NE(r->pSubmitted, nullptr);
  EXPECT_EQ(r->pSubmitted->wYear, 2026);
  EXPECT_EQ(r->pDocument, nullptr);
  CVXPM_PrinterNotifier::FreeEventStruct(s, r);
}

TEST(NotifyClient, NoClientCanRegisterInThisBuild) {
  ASSERT_TRUE(CVXPM_NotifyClient::Initialize());
  ASSERT_TRUE(CVXPM_NotifyClient::Initialize());  // once is enough; a second call keeps it
  // Registering fails although Initialize succeeded, so callers must be ready for null; the reason
  // is in RtvxGetLastError.
  EXPECT_EQ(CVXPM_NotifyClient::Register(u"client", 0x101, 0), nullptr);
  EXPECT_EQ(RtvxGetLastError(), 28680u);
  EXPECT_FALSE(CVXPM_NotifyClient::Unregister(nullptr));
  EXPECT_EQ(RtvxGetLastError(), 28681u);
  DWORD flags = 0, a = 0, b = 0;
  EXPECT_FALSE(CVXPM_NotifyClient::GetEventInfo(nullptr, &flags, &a, &b));
  EXPECT_EQ(RtvxGetLastError(), 28681u);
  CVXPM_NotifyClient::Destroy();
  CVXPM_NotifyClient::Destroy();  // nothing left to destroy
  // After Destroy the call still returns null, as it did before, and can be made without
  // initializing again.
  EXPECT_EQ(CVXPM_NotifyClient::Register(u"client", 0x101, 0), nullptr);
}

class PrinterWatchTest : public zrt::testing::TestPrinterRoot {
 protected:
  DWORD stored_id(const char16_t* key) {
    DWORD value = 0, type = 0, needed = 0;
    // Any failed read counts as no id and gives 0. The type is checked only after a good read,
    // since `type` means nothing otherwise.
    if (GetPrinterDataExW(printer_, key, u"PrinterID", &type, reinterpret_cast<LPBYTE>(&value), 4, &needed) !=
        ERROR_SUCCESS)
      return 0;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    return value;
  }

  // Type and size are free, unlike in a normal write of an id, so that a test can store values
  // which the printer class must reject.
  void store(const char16_t* key, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(SetPrinterDataExW(printer_, key, u"PrinterID", type, static_cast<LPBYTE>(const_cast<void*>(data)), size),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
};

TEST_F(PrinterWatchTest, PrinterTakesItsStoredIdOrTheDefaultAndWritesItBack) {
  {
    // Nothing is stored yet, so the default 5 becomes the id and is written to the printer's data.
    // The block closes the printer before that is checked.
    CVXPM_Printer p(u"Card", PRINTER_ALL_ACCESS, u"CorvalenOptionUI", 5);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.GetId(), 5u);
  }
  EXPECT_EQ(stored_id(u"CorvalenOptionUI"), 5u);
  {
    // The default 9 is ignored because a usable id is stored.
    CVXPM_Printer again(u"Card", PRINTER_ALL_ACCESS, u"CorvalenOptionUI", 9);
    EXPECT_EQ(again.GetId(), 5u);
  }
  // No usable id stored: the default is taken and stored.
  struct Case {
    // 0 and 0xFFFFFFFF do not count as ids, and neither does a value of another type or of fewer
    // than four bytes. The loop puts the bad value back each time, because the round before has
    // replaced it with 11.
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"0", REG_DWORD, {0, 0, 0, 0}},
      {"0xFFFFFFFF", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"a text", REG_SZ, {'7', 0, 0, 0}},
      {"two bytes", REG_DWORD, {7, 0}},
  };
  for (const auto& c : cases) {
    store(u"CorvalenOptionUI", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    CVXPM_Printer p(u"Card", PRINTER_ALL_ACCESS, u"CorvalenOptionUI", 11);
    EXPECT_EQ(p.GetId(), 11u) << c.what;
    EXPECT_EQ(stored_id(u"CorvalenOptionUI"), 11u) << c.what;
  }
  // Without a key there is no place to keep an id, so the default 5 is not used and the id is 0,
  // yet the printer is valid.
  CVXPM_Printer no_key(u"Card", PRINTER_ALL_ACCESS, nullptr, 5);
  EXPECT_EQ(no_key.GetId(), 0u);
  EXPECT_TRUE(no_key.isValid());
}

TEST_F(PrinterWatchTest, PrinterReadsItsLevelsNameAndJobs) {
  CVXPM_Printer p(u"Card", PRINTER_ACCESS_USE, nullptr, 0);
  EXPECT_NE(static_cast<HANDLE>(p), nullptr);
  EXPECT_EQ(std::u16string(p.GetCachedName()), u"Card");
  // Levels 1 to 9 all give data and its size; level 10 does not exist and gives null.
  for (DWORD level = 1; level <= 9; ++level) {
    DWORD size = 0;
    EXPECT_NE(p.GetPrinterW(level, &size), nullptr) << level;
    EXPECT_GT(size, 0u) << level;
  }
  DWORD size = 0;
  EXPECT_EQ(p.GetPrinterW(10, &size), nullptr);
  EXPECT_EQ(std::u16string(p.GetPrinterInfo2(&size)->pDriverName), u"Test Driver");
  EXPECT_EQ(p.GetJobCount(), 0u);
  DWORD job = submit_elsewhere("front and back");
  // The same object that counted 0 now counts 1, so the number is read from the spooler anew and
  // not kept from before.
  EXPECT_EQ(p.GetJobCount(), 1u);
  EXPECT_EQ(std::u16string(p.GetName()), u"Card");

  CVXPM_PrintJob j(&p, job);
  ASSERT_NE(j.GetJobInfo1(&size), nullptr);
  EXPECT_EQ(std::u16string(j.GetJobInfo1(&size)->pDocument), u"front and back");
  ASSERT_NE(j.GetJobInfo2(&size), nullptr);
  EXPECT_EQ(j.GetJobInfo2(&size)->JobId, job);
  // The open printer is good but the job id is not in use. `size` still holds a length from the
  // calls above, so it must be set to 0 on failure.
  CVXPM_PrintJob unknown(&p, job + 100);
  EXPECT_EQ(unknown.GetJobInfo1(&size), nullptr);
  EXPECT_EQ(size, 0u);

  // An object for a printer that cannot be opened can still be used: each read gives null or 0.
  // The default id 5 is not taken, as there is no printer to store it in.
  CVXPM_Printer missing(u"Nowhere", PRINTER_ACCESS_USE, u"CorvalenOptionUI", 5);
  EXPECT_EQ(static_cast<HANDLE>(missing), nullptr);
  EXPECT_EQ(missing.GetId(), 0u);
  EXPECT_FALSE(missing.isValid());
  EXPECT_EQ(missing.GetPrinterInfo2(&size), nullptr);
  EXPECT_EQ(missing.GetName(), nullptr);
  EXPECT_EQ(missing.GetJobCount(), 0u);
}

TEST_F(PrinterWatchTest, NotifierReadsAJobOfAnotherProcessIntoAnEventRecord) {
  CVXPM_PrinterNotifier n(u"Card");
  ASSERT_TRUE(n.isValid());
  // A null name watches the print server itself, which reports printers being added and not the
  // jobs of one printer.
  CVXPM_PrinterNotifier server(nullptr);
  ASSERT_TRUE(server.isValid());
  DWORD job = submit_elsewhere("doc");
  // The notifier converts to its change handle, which is signalled once a change is there to be
  // read; the limit keeps a missed change from hanging the test.
  ASSERT_EQ(WaitForSingleObject(n, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  CVX_PortableStruct items;
  ASSERT_TRUE(n.NextEvent(items));
  auto* r = CVXPM_PrinterNotifier::BuildEventStruct(items);
  ASSERT_NE(r, nullptr);
  // The bit is tested and not the whole value, because the spooler may join several changes of the
  // new job into one read.
  EXPECT_TRUE(r->dwChangeFlags & PRINTER_CHANGE_ADD_JOB);
  EXPECT_EQ(r->dwJobId, job);
  ASSERT_NE(r->pPrinterName, nullptr);
  EXPECT_EQ(std::u16string(r->pPrinterName), u"Card");
  CVXPM_PrinterNotifier::FreeEventStruct(items, r);

  // The server's filter has no job changes: a read gives nothing.
  if (WaitForSingleObject(server, 0) == WAIT_OBJECT_0) {
    EXPECT_FALSE(server.NextEvent(items));
  }
  HANDLE added = zrt::testing::add_printer(u"Second", u"USB1", zrt::testing::kTestDriver);
  ASSERT_NE(added, nullptr);
  ClosePrinter(added);
  // Adding a printer is in the server's filter, so this wait must succeed, unlike a read after the
  // job alone.
  ASSERT_EQ(WaitForSingleObject(server, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(server.NextEvent(items));
  r = CVXPM_PrinterNotifier::BuildEventStruct(items);
  EXPECT_EQ(r->dwChangeFlags, PRINTER_CHANGE_ADD_PRINTER);
  EXPECT_EQ(std::u16string(r->pPrinterName), u"Second");
  EXPECT_EQ(std::u16string(r->pDriverName), u"Test Driver");
  CVXPM_PrinterNotifier::FreeEventStruct(items, r);

  CVXPM_PrinterNotifier none(u"Nowhere");
  EXPECT_FALSE(none.isValid());
  // Starts at 1 so that the failed read must set it to 0 itself; otherwise the caller would act on
  // changes that did not happen.
  DWORD flags = 1;
  PPRINTER_NOTIFY_INFO info = nullptr;
  EXPECT_FALSE(none.GetNextEventInfo(&flags, &info));
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(none.NextEvent(items));
}

TEST_F(PrinterWatchTest, NotifierRefreshesAfterADiscard) {
  CVXPM_PrinterNotifier n(u"Card");
  ASSERT_TRUE(n.isValid());
  DWORD job = submit_elsewhere("many changes");
  // 80 changes are made without reading any, so that the spooler gives up keeping the single items
  // and marks them as discarded.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_PAUSE));
    ASSERT_TRUE(SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_RESUME));
  }
  DWORD flags = 0;
  PPRINTER_NOTIFY_INFO info = nullptr;
  ASSERT_TRUE(n.GetNextEventInfo(&flags, &info));
  ASSERT_NE(info, nullptr);
  // The discard mark must be gone: GetNextEventInfo has to ask again with a refresh and hand out
  // the full present state.
  EXPECT_FALSE(info->Flags & PRINTER_NOTIFY_INFO_DISCARDED);
  EXPECT_TRUE(flags & PRINTER_CHANGE_SET_JOB);
  bool saw_job = false;
  // A refresh lists the current fields of printer and jobs in no promised order, so the whole list
  // is searched for an item of this job.
  for (DWORD i = 0; i < info->Count; ++i) saw_job |= info->aData[i].Type == JOB_NOTIFY_TYPE && info->aData[i].Id == job;
  EXPECT_TRUE(saw_job);
  // The caller owns the information from GetNextEventInfo and has to free it; with NextEvent a
  // test does not get to see it.
  FreePrinterNotifyInfo(info);
}

}  // namespace
