// Printer change notifications across processes, renaming and the printer
// information levels 3, 6, 7, 8 and 9.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/sync.h"
#include "zrt/paths.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

// An upper bound for one wait; a change that arrives ends the wait at once.
constexpr DWORD kWaitMs = 10000;

// What one FindNextPrinterChangeNotification gave.
struct Change {
  DWORD flags = 0;
  DWORD info_flags = 0;
  // Tells a call that returned no record from one whose record held no items.
  bool had_info = false;
  // (type, field, id) -> text or DWORD of each item
  std::map<std::tuple<WORD, WORD, DWORD>, std::u16string> texts;
  // This map and sizes are filled for each item whatever its kind, so a test has to read the one
  // that suits the field.
  std::map<std::tuple<WORD, WORD, DWORD>, DWORD> dwords;
  std::map<std::tuple<WORD, WORD, DWORD>, DWORD> sizes;
  // Set by next() alone: collect() merges flags and maps, and leaves count, info_flags and
  // had_info at their defaults.
  size_t count = 0;
};

class NotificationTest : public zrt::testing::TestPrinterRoot {
 protected:
  // Reads one pending notification without waiting, and copies it into plain maps so that the
  // result stays valid after the spooler's buffer is freed. Options are passed on only to ask for
  // a refresh.
  static Change next(HANDLE change, const PRINTER_NOTIFY_OPTIONS* options = nullptr) {
    Change c;
    LPVOID raw = nullptr;
    EXPECT_TRUE(FindNextPrinterChangeNotification(change, &c.flags, const_cast<PRINTER_NOTIFY_OPTIONS*>(options), &raw));
    if (auto* info = static_cast<PPRINTER_NOTIFY_INFO>(raw)) {
      c.had_info = true;
      c.info_flags = info->Flags;
      c.count = info->Count;
      for (DWORD i = 0; i < info->Count; ++i) {
        const auto& d = info->aData[i];
        auto key = std::make_tuple(d.Type, d.Field, d.Id);
        c.dwords[key] = d.NotifyData.adwData[0];
        c.sizes[key] = d.NotifyData.Data.cbBuf;
        // cbBuf counts bytes with the terminator: "Card" takes 10, and 10 / 2 - 1 gives 4
        // characters. Below 2 the subtraction would wrap round, so empty buffers get no entry in
        // texts, and looking them up yields an empty string.
        if (d.NotifyData.Data.pBuf && d.NotifyData.Data.cbBuf >= 2)
          c.texts[key] = std::u16string(static_cast<const char16_t*>(d.NotifyData.Data.pBuf), d.NotifyData.Data.cbBuf / 2 - 1);
      }
      // The record belongs to the spooler and is given back with its own function, once everything
      // has been copied.
      EXPECT_TRUE(FreePrinterNotifyInfo(info));
    }
    return c;
  }

  // Waits for changes until every bit of `wanted` came (or the time is up); the
  // flags and items of all of them.
  static Change collect(HANDLE change, DWORD wanted) {
    Change all;
    // One action may arrive as several notifications, so reading goes on until the wanted bits are
    // complete. The limit of 20 rounds ends the loop even if other changes keep signalling the
    // handle.
    for (int round = 0; round < 20 && (all.flags & wanted) != wanted; ++round) {
      // On a timeout the part gathered so far is returned, and the caller's comparison of flags
      // then shows which bit did not come.
      if (WaitForSingleObject(change, kWaitMs) != WAIT_OBJECT_0) break;
      Change c = next(change);
      all.flags |= c.flags;
      // std::map::merge moves only keys that are not there yet. If two rounds bring 1 and then 2
      // for the same key, 1 stays, so a test that needs the values of each notification has to
      // call next() itself.
      all.texts.merge(c.texts);
      all.dwords.merge(c.dwords);
      all.sizes.merge(c.sizes);
    }
    return all;
  }

  // Called like a function to turn a literal into the non-const pointer that the printing
  // functions take. Some tests store that pointer in a structure and use it in a later statement.
  zrt::testing::WideTexts name;
};

// The length of this list and of kJobFields is repeated by hand in kTypes; adding a field means
// raising the 3 or the 6 there.
WORD kPrinterFields[] = {PRINTER_NOTIFY_FIELD_PRINTER_NAME, PRINTER_NOTIFY_FIELD_DRIVER_NAME, PRINTER_NOTIFY_FIELD_STATUS};
WORD kJobFields[] = {JOB_NOTIFY_FIELD_PRINTER_NAME, JOB_NOTIFY_FIELD_STATUS,      JOB_NOTIFY_FIELD_DOCUMENT,
                     JOB_NOTIFY_FIELD_TOTAL_BYTES,  JOB_NOTIFY_FIELD_SUBMITTED, JOB_NOTIFY_FIELD_STATUS_STRING};
PRINTER_NOTIFY_OPTIONS_TYPE kTypes[] = {{PRINTER_NOTIFY_TYPE, 0, 0, 0, 3, kPrinterFields},
                                        {JOB_NOTIFY_TYPE, 0, 0, 0, 6, kJobFields}};
PRINTER_NOTIFY_OPTIONS kOptions{2, 0, 2, kTypes};
// Names no types of its own: the state it asks for is that of the fields given when the change
// handle was created.
PRINTER_NOTIFY_OPTIONS kRefresh{2, PRINTER_NOTIFY_OPTIONS_REFRESH, 0, nullptr};

// Job items are told apart by the job's id, so two jobs in one notification do not overwrite each
// other.
auto job_key(WORD field, DWORD job) { return std::make_tuple(WORD{JOB_NOTIFY_TYPE}, field, job); }
// Printer items carry the id 0, even on a server handle, so items of two printers share one key.
auto printer_key(WORD field) { return std::make_tuple(WORD{PRINTER_NOTIFY_TYPE}, field, DWORD{0}); }

TEST_F(NotificationTest, JobChangesOfAnotherProcessAreSeenWithTheirFields) {
  // PRINTER_CHANGE_SET_PRINTER is in the filter on purpose: that no printer item arrives later
  // then means that the printer did not change, not that nobody asked.
  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_JOB | PRINTER_CHANGE_SET_PRINTER, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();
  // The handle waits beside an event like any other object.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {event, change};
  // A zero timeout only looks at the state: a fresh handle must not be signalled before something
  // happened.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  DWORD job = submit_elsewhere("Card front", 1234);
  // The result is the index in the array: 0 would be the event, which nobody sets, and 1 is the
  // change handle.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  Change added = collect(change, PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_WRITE_JOB | PRINTER_CHANGE_SET_JOB);
  // Compared for equality, not by mask, so an extra bit such as PRINTER_CHANGE_SET_PRINTER fails
  // the test too.
  EXPECT_EQ(added.flags, PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_WRITE_JOB | PRINTER_CHANGE_SET_JOB);
  EXPECT_EQ(added.texts[job_key(JOB_NOTIFY_FIELD_PRINTER_NAME, job)], u"Card");
  EXPECT_EQ(added.texts[job_key(JOB_NOTIFY_FIELD_DOCUMENT, job)], u"Card front");
  EXPECT_EQ(added.dwords[job_key(JOB_NOTIFY_FIELD_TOTAL_BYTES, job)], 1234u);
  EXPECT_EQ(added.sizes[job_key(JOB_NOTIFY_FIELD_SUBMITTED, job)], sizeof(SYSTEMTIME));
  EXPECT_EQ(added.sizes[job_key(JOB_NOTIFY_FIELD_STATUS_STRING, job)], 0u);  // no status text: an empty buffer
  EXPECT_EQ(added.dwords.count(printer_key(PRINTER_NOTIFY_FIELD_STATUS)), 0u);  // the printer itself did not change
  // Nothing is left: the handle is no longer signalled.
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  spoolctl({"delete-job", "Card", std::to_string(job)});
  Change deleted = collect(change, PRINTER_CHANGE_DELETE_JOB);
  EXPECT_EQ(deleted.flags, PRINTER_CHANGE_DELETE_JOB);
  // The last status is still delivered although the job has been deleted.
  EXPECT_TRUE(deleted.dwords[job_key(JOB_NOTIFY_FIELD_STATUS, job)] & JOB_STATUS_DELETED);

  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  // The first close ends the handle's life, so the second is refused as an invalid handle.
  EXPECT_FALSE(FindClosePrinterChangeNotification(change));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

TEST_F(NotificationTest, TheDespoolerReportsAPrintedJobAsSetAndDeleted) {
  // Adding and writing are left out of the filter, so submitting the job cannot put those bits
  // into the flags compared below.
  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // Submitted after the change handle exists and before the despooler starts, so the handle is
  // watching through the whole life of the job.
  DWORD job = submit_elsewhere("printed", 100);
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  ASSERT_TRUE(despooler.wait_idle(kWaitMs));
  Change c = collect(change, PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB);
  EXPECT_EQ(c.flags, PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB);
  EXPECT_TRUE(c.dwords[job_key(JOB_NOTIFY_FIELD_STATUS, job)] & JOB_STATUS_PRINTED);
  FindClosePrinterChangeNotification(change);
}

TEST_F(NotificationTest, ServerHandleSeesPrintersAddedAndDeletedButNotJobsItDidNotAskFor) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  // The options list job fields but the filter has no job bit; the test checks that the filter
  // decides about the flags.
  HANDLE change = FindFirstPrinterChangeNotification(
      server, PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_DELETE_PRINTER, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << GetLastError();

  submit_elsewhere("ignored", 10);
  // Both outcomes pass: no signal, or a signal without flags. Reading it here also clears the
  // handle before the next step.
  if (WaitForSingleObject(change, 0) == WAIT_OBJECT_0) {
    EXPECT_EQ(next(change).flags, 0u);
  }

  spoolctl({"add-printer", "Second", "--port", "USB1", "--driver", "Test Driver"});
  Change added = collect(change, PRINTER_CHANGE_ADD_PRINTER);
  EXPECT_EQ(added.flags, PRINTER_CHANGE_ADD_PRINTER);
  EXPECT_EQ(added.texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"Second");
  EXPECT_EQ(added.texts[printer_key(PRINTER_NOTIFY_FIELD_DRIVER_NAME)], u"Test Driver");

  spoolctl({"delete-printer", "Second"});
  Change deleted = collect(change, PRINTER_CHANGE_DELETE_PRINTER);
  EXPECT_EQ(deleted.flags, PRINTER_CHANGE_DELETE_PRINTER);
  // The name must still be delivered after the printer is gone, as the reader can no longer look
  // it up.
  EXPECT_EQ(deleted.texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"Second");
  FindClosePrinterChangeNotification(change);
  ClosePrinter(server);
}

TEST_F(NotificationTest, ServerHandleAskingForJobsSeesThoseOfEveryPrinter) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  // The same kind of server handle as for printer changes, now with a job filter: the job is
  // submitted to a printer that this handle never named.
  HANDLE change = FindFirstPrinterChangeNotification(server, PRINTER_CHANGE_JOB, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  DWORD job = submit_elsewhere("any printer", 5);
  Change c = collect(change, PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB);
  // Only single bits are tested here. The filter also lets PRINTER_CHANGE_WRITE_JOB through, which
  // collect() was not told to wait for, so it may or may not be among the flags.
  EXPECT_TRUE(c.flags & PRINTER_CHANGE_ADD_JOB);
  EXPECT_EQ(c.flags & PRINTER_CHANGE_PRINTER, 0u);
  EXPECT_EQ(c.texts[job_key(JOB_NOTIFY_FIELD_PRINTER_NAME, job)], u"Card");
  spoolctl({"delete-job", "Card", std::to_string(job)});
  EXPECT_EQ(collect(change, PRINTER_CHANGE_DELETE_JOB).flags, PRINTER_CHANGE_DELETE_JOB);
  FindClosePrinterChangeNotification(change);
  ClosePrinter(server);
}

TEST_F(NotificationTest, ServerReportsTwoPrintersAddedAtOnceOneByOne) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  HANDLE change = FindFirstPrinterChangeNotification(server, PRINTER_CHANGE_ADD_PRINTER, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  spoolctl({"add-printer", "One", "--port", "USB1", "--driver", "Test Driver"});
  spoolctl({"add-printer", "Two", "--port", "USB1", "--driver", "Test Driver"});
  // Uses next() and not collect(): both printers have the key with id 0, so merging would keep
  // only the first name.
  ASSERT_EQ(WaitForSingleObject(change, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(next(change).texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"One");
  // The zero timeout requires that the second printer is already pending: reading the first change
  // must leave the handle signalled.
  ASSERT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(next(change).texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"Two");
  FindClosePrinterChangeNotification(change);
  ClosePrinter(server);
}

TEST_F(NotificationTest, RenameByAnotherProcessIsSeenAndTheHandleFollowsIt) {
  // Stored under the old name, to be read back through the same handle after the rename.
  DWORD value = 5;
  ASSERT_EQ(SetPrinterDataExW(printer_, u"CorvalenOptionUI", u"PrinterID", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The job is queued before the change handle is created, so that only the rename and the
  // deletion are left to observe.
  DWORD job = submit_elsewhere("queued", 10);
  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_SET_PRINTER | PRINTER_CHANGE_DELETE_PRINTER,
                                                     0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);

  spoolctl({"rename-printer", "Card", "Card 2"});
  Change renamed = collect(change, PRINTER_CHANGE_SET_PRINTER);
  EXPECT_EQ(renamed.flags, PRINTER_CHANGE_SET_PRINTER);
  EXPECT_EQ(renamed.texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"Card 2");

  // The handle opened before the rename names the renamed printer, with its data and jobs.
  DWORD needed = 0;
  // The first call is expected to fail and is made only for the size; the level 2 record is then
  // read into a buffer of that size.
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buf.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPrinterName), u"Card 2");
  DWORD got = 0, type = 0;
  EXPECT_EQ(GetPrinterDataExW(printer_, u"CorvalenOptionUI", u"PrinterID", &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(got, 5u);
  HANDLE old_name = nullptr;
  // A rename leaves no alias behind: the old name must stop working while the already open handle
  // goes on.
  EXPECT_FALSE(OpenPrinterW(name(u"Card"), &old_name, nullptr));
  HANDLE fresh = nullptr;
  ASSERT_TRUE(OpenPrinterW(name(u"Card 2"), &fresh, nullptr));
  DWORD count = 0;
  EnumJobsW(fresh, 0, 10, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> jobs(needed);
  ASSERT_TRUE(EnumJobsW(fresh, 0, 10, 1, jobs.data(), needed, &needed, &count));
  // The job queued as "Card" must be found under the new name, with its id unchanged.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->JobId, job);
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->pPrinterName), u"Card 2");
  ClosePrinter(fresh);

  // The change handle was created for "Card", so a deletion seen under "Card 2" proves that it
  // follows the rename as well.
  spoolctl({"delete-printer", "Card 2"});
  EXPECT_EQ(collect(change, PRINTER_CHANGE_DELETE_PRINTER).flags, PRINTER_CHANGE_DELETE_PRINTER);
  FindClosePrinterChangeNotification(change);
}

TEST_F(NotificationTest, RenameRefusesWhatAddPrinterRefuses) {
  // A second printer is needed to have a name to collide with.
  ASSERT_NE(zrt::testing::add_printer(u"Other", u"USB1", u"Test Driver"), nullptr);
  // Each case pairs a name with the error it must give. "OTHER" shows that the comparison with
  // existing printers ignores case; the rest are a backslash, a comma, an exclamation mark and an
  // empty name.
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {{u"Other", ERROR_PRINTER_ALREADY_EXISTS}, {u"OTHER", ERROR_PRINTER_ALREADY_EXISTS},
               {u"a\\b", ERROR_INVALID_PRINTER_NAME},    {u"a,b", ERROR_INVALID_PRINTER_NAME},
               {u"a!b", ERROR_INVALID_PRINTER_NAME},     {u"", ERROR_INVALID_PRINTER_NAME}};
  for (const auto& c : cases) {
    PRINTER_INFO_2W info{};
    info.pPrinterName = name(c.name);
    // Cleared in each round, so that a code left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0)) << zrt::to_utf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << zrt::to_utf8(c.name);
  }
  // 221 characters are too many, and this is reported as an invalid name, just like a forbidden
  // character.
  std::u16string long_name(221, u'n');
  PRINTER_INFO_2W info{};
  info.pPrinterName = name(long_name);
  EXPECT_FALSE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Nothing moved: the printer keeps its name.
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(name(u"Card"), &h, nullptr));
  ClosePrinter(h);
  // A new case of the same name is a rename too.
  info.pPrinterName = name(u"CARD");
  // "CARD" equals the printer's own name when case is ignored, so the check for duplicates has to
  // leave out the printer being renamed; otherwise this would fail as "OTHER" did.
  EXPECT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  DWORD needed = 0;
  GetPrinterW(printer_, 4, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 4, buf.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_4W*>(buf.data())->pPrinterName), u"CARD");
}

TEST_F(NotificationTest, TooManyChangesAreDiscardedAndARefreshGivesTheWholeState) {
  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_JOB, 0, &kOptions);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  DWORD first = submit_elsewhere("first", 10);
  DWORD second = submit_elsewhere("second", 20);
  // Makes 80 job changes, two per round, while nobody reads the handle, to overflow what the
  // spooler keeps for it.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(SetJobW(printer_, first, 0, nullptr, JOB_CONTROL_PAUSE));
    ASSERT_TRUE(SetJobW(printer_, first, 0, nullptr, JOB_CONTROL_RESUME));
  }
  ASSERT_EQ(WaitForSingleObject(change, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  Change discarded = next(change);
  EXPECT_TRUE(discarded.info_flags & PRINTER_NOTIFY_INFO_DISCARDED);
  // The items are dropped but the flags survive, so the reader still learns what kind of change it
  // missed.
  EXPECT_EQ(discarded.count, 0u);
  EXPECT_TRUE(discarded.flags & PRINTER_CHANGE_SET_JOB);
  // It stays discarded until the reader asks for the whole state.
  EXPECT_TRUE(next(change).info_flags & PRINTER_NOTIFY_INFO_DISCARDED);

  // The refresh clears the discarded mark and answers with current values instead of the missed
  // changes, for the printer and both jobs, although the filter asks for job changes only.
  Change whole = next(change, &kRefresh);
  EXPECT_EQ(whole.info_flags, 0u);
  EXPECT_EQ(whole.texts[printer_key(PRINTER_NOTIFY_FIELD_PRINTER_NAME)], u"Card");
  EXPECT_EQ(whole.texts[printer_key(PRINTER_NOTIFY_FIELD_DRIVER_NAME)], u"Test Driver");
  EXPECT_EQ(whole.texts[job_key(JOB_NOTIFY_FIELD_DOCUMENT, first)], u"first");
  EXPECT_EQ(whole.texts[job_key(JOB_NOTIFY_FIELD_DOCUMENT, second)], u"second");
  EXPECT_EQ(whole.dwords[job_key(JOB_NOTIFY_FIELD_TOTAL_BYTES, second)], 20u);

  // Afterwards changes are reported one by one again.
  ASSERT_TRUE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_PAUSE));
  // One more change after the refresh must arrive with its items, which shows that the overflow
  // state is over.
  Change after = collect(change, PRINTER_CHANGE_SET_JOB);
  EXPECT_EQ(after.flags, PRINTER_CHANGE_SET_JOB);
  EXPECT_TRUE(after.dwords[job_key(JOB_NOTIFY_FIELD_STATUS, second)] & JOB_STATUS_PAUSED);
  FindClosePrinterChangeNotification(change);
}

TEST_F(NotificationTest, BadArgumentsAreRefused) {
  // The number just past the friendly name stands for a field the spooler does not know.
  WORD too_high[] = {PRINTER_NOTIFY_FIELD_FRIENDLY_NAME + 1};
  PRINTER_NOTIFY_OPTIONS_TYPE bad_field[] = {{PRINTER_NOTIFY_TYPE, 0, 0, 0, 1, too_high}};
  PRINTER_NOTIFY_OPTIONS_TYPE bad_type[] = {{7, 0, 0, 0, 0, nullptr}};
  // Claims three fields but has no array, so the pointer must be checked before the count is used.
  PRINTER_NOTIFY_OPTIONS_TYPE no_fields[] = {{JOB_NOTIFY_TYPE, 0, 0, 0, 3, nullptr}};
  // The last of these claims 1000 types while kTypes holds two, so it has to be refused by its
  // count alone, before the array is walked.
  PRINTER_NOTIFY_OPTIONS version1{1, 0, 0, nullptr}, field{2, 0, 1, bad_field}, type{2, 0, 1, bad_type},
      fields{2, 0, 1, no_fields}, types{2, 0, 1000, kTypes};
  // The text is printed when a case fails, since the arguments alone would not tell which one it
  // was.
  struct Case {
    const char* what;
    HANDLE printer;
    DWORD filter;
    PRINTER_NOTIFY_OPTIONS* options;
    DWORD error;
  } cases[] = {
      {"no filter and no options", printer_, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"options of version 1", printer_, PRINTER_CHANGE_JOB, &version1, ERROR_INVALID_PARAMETER},
      {"an unknown field", printer_, PRINTER_CHANGE_JOB, &field, ERROR_INVALID_PARAMETER},
      {"an unknown type", printer_, PRINTER_CHANGE_JOB, &type, ERROR_INVALID_PARAMETER},
      {"fields without a list", printer_, PRINTER_CHANGE_JOB, &fields, ERROR_INVALID_PARAMETER},
      {"too many types", printer_, PRINTER_CHANGE_JOB, &types, ERROR_INVALID_PARAMETER},
      {"no printer handle", nullptr, PRINTER_CHANGE_JOB, nullptr, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // Resets the code so that each case has to set its own error.
    SetLastError(0);
    EXPECT_EQ(FindFirstPrinterChangeNotification(c.printer, c.filter, 0, c.options), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // This record lives on the stack and did not come from the spooler. It must be recognised and
  // refused, as freeing it would damage memory.
  PRINTER_NOTIFY_INFO fake{2, 0, 0, {}};
  EXPECT_FALSE(FreePrinterNotifyInfo(&fake));
  DWORD flags = 0;
  // A valid handle of the wrong kind: printer handles are not accepted where a change handle is
  // needed.
  EXPECT_FALSE(FindNextPrinterChangeNotification(printer_, &flags, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(NotificationTest, WithoutOptionsOnlyTheFlagsAreGiven) {
  HANDLE change = FindFirstPrinterChangeNotification(printer_, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // Level 0 with a command changes the printer's state without passing a record.
  ASSERT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_EQ(WaitForSingleObject(change, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  Change c = next(change);
  EXPECT_EQ(c.flags, PRINTER_CHANGE_SET_PRINTER);
  // With null options no fields were asked for, so the call succeeds and leaves the info pointer
  // null.
  EXPECT_FALSE(c.had_info);
  FindClosePrinterChangeNotification(change);
}

// Runs the two-call size protocol of GetPrinterW and returns the record.
std::vector<BYTE> get_printer(HANDLE h, DWORD level) {
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed)) << level;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << level;
  std::vector<BYTE> buf(needed);
  // One byte less must fail, which shows that the reported size is exact and not merely large
  // enough.
  EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &needed)) << level;
  EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &needed)) << level;
  return buf;
}

TEST_F(NotificationTest, PrinterLevelsThreeAndSixToNine) {
  // The vector returned here is a temporary that lives until the end of the full expression, so
  // the pointer into it may be used only within this statement. Records needed for longer are kept
  // in named vectors below.
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_3*>(get_printer(printer_, 3).data())->pSecurityDescriptor, nullptr);

  ASSERT_TRUE(SetPrinterW(printer_, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_6*>(get_printer(printer_, 6).data())->dwStatus, PRINTER_STATUS_PAUSED);

  auto seven = get_printer(printer_, 7);
  auto* i7 = reinterpret_cast<PRINTER_INFO_7W*>(seven.data());
  ASSERT_NE(i7->pszObjectGUID, nullptr);
  // A printer that is not published gives an empty string for its GUID, not a null pointer.
  EXPECT_EQ(std::u16string(i7->pszObjectGUID), u"");
  EXPECT_EQ(i7->dwAction, DSPRINT_UNPUBLISH);
  // Only the action matters when publishing; the GUID is passed as null.
  PRINTER_INFO_7W publish{nullptr, DSPRINT_PUBLISH};
  ASSERT_TRUE(SetPrinterW(printer_, 7, reinterpret_cast<LPBYTE>(&publish), 0));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_7W*>(get_printer(printer_, 7).data())->dwAction, DSPRINT_PUBLISH);

  // Both buffers are kept in variables because the pDevMode pointers below point into them.
  auto two = get_printer(printer_, 2);
  auto eight = get_printer(printer_, 8);
  const DEVMODEW* defaults = reinterpret_cast<PRINTER_INFO_2W*>(two.data())->pDevMode;
  const DEVMODEW* level8 = reinterpret_cast<PRINTER_INFO_8W*>(eight.data())->pDevMode;
  ASSERT_NE(defaults, nullptr);
  ASSERT_NE(level8, nullptr);
  // Checked with ASSERT before the memcmp, so that the comparison cannot run past the shorter of
  // the two. The length covers the public part and the driver's bytes behind it.
  ASSERT_EQ(level8->dmSize + level8->dmDriverExtra, defaults->dmSize + defaults->dmDriverExtra);
  EXPECT_EQ(std::memcmp(level8, defaults, defaults->dmSize + defaults->dmDriverExtra), 0);

  // Level 9 has no DEVMODE until one is set, unlike level 8, which already gives the printer's
  // default.
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(get_printer(printer_, 9).data())->pDevMode, nullptr);
  DEVMODEW mine = *defaults;
  // The assignment above copies only the DEVMODEW itself and not the driver bytes that follow it.
  // With the old dmDriverExtra the structure would claim 16 bytes beyond the end of mine.
  mine.dmDriverExtra = 0;
  mine.dmCopies = 3;
  PRINTER_INFO_9W set9{&mine};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&set9), 0)) << GetLastError();
  auto nine = get_printer(printer_, 9);
  const DEVMODEW* level9 = reinterpret_cast<PRINTER_INFO_9W*>(nine.data())->pDevMode;
  ASSERT_NE(level9, nullptr);
  EXPECT_EQ(level9->dmCopies, 3);

  DWORD needed = 0, count = 0;
  // Level 6 works for a single printer but not for enumeration, where it must be refused as an
  // invalid level rather than answered with a size.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 6, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  // 10 is the first number past the levels tested above.
  EXPECT_FALSE(GetPrinterW(printer_, 10, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

}  // namespace
