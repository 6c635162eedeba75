// The printer manager against the spooler of a temporary root: lasting ids,
// the watch thread and its callbacks, client messages and the registry key.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cvxpm.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "zrt/paths.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

// Each test first seeds the spooler or the registry and then builds a CVXPM_PrinterManager, which
// takes up the printers it finds while it is constructed, so ids and printers must be in place
// before that line. The fixture supplies one printer, "Card", with its open handle in printer_.
// Lookups, client messages and registrations are then called straight on the manager. For the
// watch, the manager calls Recorder::callback, which stores each call under a lock and wakes the
// test waiting in wait_for. Clients are registered before StartWatching, and the end calls are
// counted after EndWatching has returned.
constexpr const char16_t* kDrivers = u"Other Driver|Test Driver";
// The tests store PrinterID under this key of the printer's data, and the manager must read the
// same key: an id of 7 put here comes back from GetPrinterId.
constexpr const char16_t* kDataKey = u"CorvalenOptionUI";
constexpr const char16_t* kKey = u"Software\\Corvalen Systems\\ZK-5500NPMM";

// The texts are owned copies, so they outlive the callback's pointers. All numbers start at 0,
// which lets a test tell a wait that timed out (flags 0) from a recorded call.
struct Call {
  std::u16string text1, text2;
  DWORD printer = 0, job = 0, flags = 0;
};

// Records the callbacks of a watch and lets a test wait for one.
class Recorder {
 public:
  // A plain function pointer cannot carry an object, so the Recorder travels in `user` and must
  // live until the watch has ended. t1 and t2 must not be null, because strings are built from
  // them.
  static void WINAPI callback(LPCWSTR t1, LPCWSTR t2, DWORD printer, DWORD job, DWORD flags, LPVOID user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard g(self->lock_);
    self->calls_.push_back({t1, t2, printer, job, flags});
    self->cv_.notify_all();
  }
  // The first call (from `from` on) with a flag of `flags`; a call with no flags when none came in time.
  Call wait_for(DWORD flags, size_t from = 0) {
    std::unique_lock g(lock_);
    Call found;
    // The condition is tested before the first sleep, so a call recorded before the wait began is
    // found as well. It runs with lock_ held, which makes reading calls_ sound while the watch
    // adds to it.
    cv_.wait_for(g, std::chrono::seconds(10), [&] {
      // The match is assigned to `found` on the left of the comma and `true` is what the lambda
      // returns, so one pass both tests and fetches. A later match is ignored.
      for (size_t i = from; i < calls_.size(); ++i)
        if (calls_[i].flags & flags) return found = calls_[i], true;
      return false;
    });
    return found;
  }
  // Gives a copy, so a test can walk the list without the lock while further callbacks append to
  // the original.
  std::vector<Call> calls() {
    std::lock_guard g(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// An absent value gives nullopt and not 0, so a comparison with an expected number fails when the
// value was not written at all.
std::optional<DWORD> next_id_value() {
  DWORD value = 0;
  if (!CvxGetReigistryValue(HKEY_LOCAL_MACHINE, kKey, u"NextPrinterID", &value)) return std::nullopt;
  return value;
}

bool key_exists(const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class PrinterManagerTest : public zrt::testing::TestPrinterRoot {
 protected:
  // ASSERT_EQ leaves this helper alone and not the calling test, so after a failed write the test
  // still runs on, with the failure recorded.
  static void set_id(HANDLE printer, DWORD id) {
    ASSERT_EQ(SetPrinterDataExW(printer, kDataKey, u"PrinterID", REG_DWORD, reinterpret_cast<LPBYTE>(&id), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // The result of the read is not looked at: when nothing is stored, `value` keeps its 0, which no
  // valid id equals.
  static DWORD stored_id(HANDLE printer) {
    DWORD value = 0, type = 0, needed = 0;
    GetPrinterDataExW(printer, kDataKey, u"PrinterID", &type, reinterpret_cast<LPBYTE>(&value), 4, &needed);
    return value;
  }

  // The handle belongs to the caller, who closes it with ClosePrinter; closing it does not delete
  // the printer.
  HANDLE add(const char16_t* name) {
    HANDLE h = zrt::testing::add_printer(name, u"USB1", zrt::testing::kTestDriver);
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }
};

TEST_F(PrinterManagerTest, AStoredIdAboveTheNextIdMovesTheNextIdPastIt) {
  ASSERT_TRUE(CvxPMSetupRegistry(TRUE));
  // The counter says 3 but the printer already holds 7. Handing out 3, 4 and so on would reach 7
  // again, so the manager must move the counter to 7 + 1 = 8.
  ASSERT_TRUE(CvxSetReigistryValue(HKEY_LOCAL_MACHINE, kKey, u"NextPrinterID", 3));
  set_id(printer_, 7);
  CVXPM_PrinterManager manager(kDrivers);
  // The printer is called "Card"; asking for "CARD" shows that names are compared without regard
  // to case.
  EXPECT_EQ(manager.GetPrinterId(u"CARD"), 7u);
  EXPECT_EQ(next_id_value(), 8u);
  WCHAR name[64];
  ASSERT_TRUE(manager.GetPrinterName(7, name, 64));
  EXPECT_EQ(std::u16string(name), u"Card");
  EXPECT_FALSE(manager.GetPrinterName(7, name, 4));  // no room for it
  EXPECT_FALSE(manager.GetPrinterName(8, name, 64));
  EXPECT_EQ(manager.GetPrinterId(u"Nowhere"), 0u);
}

TEST_F(PrinterManagerTest, IdsLastAndNoTwoPrintersShareOne) {
  HANDLE second = add(u"Second");
  set_id(printer_, 5);
  set_id(second, 5);  // as when a printer's data was copied
  DWORD card = 0, other = 0;
  {
    // The block ends this manager before the stored ids are read and a second manager is built, so
    // what follows rests on what was written down and not on its memory.
    CVXPM_PrinterManager manager(kDrivers);
    card = manager.GetPrinterId(u"Card");
    other = manager.GetPrinterId(u"Second");
    EXPECT_NE(card, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(card, other);
    // One of the two keeps 5 and the other gets a new id. Which one keeps it is left open, because
    // it depends on the order in which printers are listed.
    EXPECT_TRUE(card == 5 || other == 5);
  }
  EXPECT_EQ(stored_id(printer_), card);
  EXPECT_EQ(stored_id(second), other);
  // A new manager gives the same ids, and a new printer one above them.
  HANDLE third = add(u"Third");
  CVXPM_PrinterManager again(kDrivers);
  EXPECT_EQ(again.GetPrinterId(u"Card"), card);
  EXPECT_EQ(again.GetPrinterId(u"Second"), other);
  EXPECT_GT(again.GetPrinterId(u"Third"), std::max(card, other));
  ClosePrinter(second);
  ClosePrinter(third);
}

TEST_F(PrinterManagerTest, OnlyLocalPrintersOfListedDriversAreWatched) {
  // "Card" uses "Test Driver", which is missing from this list, so it has no id here. With
  // kDrivers, where '|' separates the names, it is taken up.
  CVXPM_PrinterManager others(u"Other Driver");
  EXPECT_EQ(others.GetPrinterId(u"Card"), 0u);
  CVXPM_PrinterManager manager(kDrivers);
  // PrinterManagerAddPrinter gives 0 whenever it adds nothing: for a server's printer, for one
  // watched already and for one that does not exist.
  EXPECT_EQ(manager.PrinterManagerAddPrinter(u"\\\\server\\Card"), 0u);
  EXPECT_EQ(manager.GetPrinterId(u"\\\\server\\Card"), 0u);
  EXPECT_EQ(manager.PrinterManagerAddPrinter(u"Card"), 0u);  // watched already
  EXPECT_EQ(manager.PrinterManagerAddPrinter(u"Nowhere"), 0u);
}

TEST_F(PrinterManagerTest, AtMost61PrintersAreWatched) {
  std::vector<HANDLE> handles;
  // With the fixture's "Card" this makes 62 printers of a listed driver, one more than the limit.
  // The count below includes "Card", since any one of the 62 may be the one left out.
  for (int i = 0; i < 61; ++i) handles.push_back(add(zrt::to_utf16("P" + std::to_string(i)).c_str()));
  CVXPM_PrinterManager manager(kDrivers);
  int watched = manager.GetPrinterId(u"Card") ? 1 : 0;
  for (int i = 0; i < 61; ++i) watched += manager.GetPrinterId(zrt::to_utf16("P" + std::to_string(i)).c_str()) ? 1 : 0;
  EXPECT_EQ(watched, 61);
  for (HANDLE h : handles) ClosePrinter(h);
}

// A request of the client message format.
std::vector<BYTE> message(DWORD type, size_t length) {
  // The zero fill makes every field that a test does not set an empty text or a 0. A length below
  // 4 has no room for the type, so it is left out.
  std::vector<BYTE> m(length, 0);
  if (length >= 4) std::memcpy(m.data(), &type, 4);
  return m;
}

// `at` counts bytes, while the text has two bytes per character. No terminator is written and the
// room is not checked, so the caller must size the message for it.
void put_text(std::vector<BYTE>& m, size_t at, std::u16string_view text) {
  std::memcpy(m.data() + at, text.data(), text.size() * 2);
}

TEST_F(PrinterManagerTest, ClientMessagesAreCheckedBeforeTheyAreRead) {
  CVXPM_PrinterManager manager(kDrivers);
  DWORD card = manager.GetPrinterId(u"Card");
  ASSERT_NE(card, 0u);
  auto get_id = message(1, 4 + 8);
  put_text(get_id, 4, u"card");  // no terminator: the name ends with the request
  auto long_name = message(1, 4 + 2 * 300);
  put_text(long_name, 4, std::u16string(300, u'C'));
  auto get_name = message(4, 8);
  std::memcpy(get_name.data() + 4, &card, 4);
  auto unknown_name = message(4, 8);
  // With few printers in the root, an id 50 above the card's has not been handed out.
  DWORD missing = card + 50;
  std::memcpy(unknown_name.data() + 4, &missing, 4);
  // `ok` tells whether the request has the right size and the reply fits. A printer that is not
  // found is still a good request: the call gives TRUE and the error goes into the reply's status.
  // Register takes exactly 560 bytes, from the type at 0, the texts at 4 and 36 and the mask at
  // 556; hence 559 and 561 both fail.
  struct Case {
    const char* what;
    std::vector<BYTE> request;
    DWORD room;
    BOOL ok;
    DWORD reply_length;
    DWORD status;
  } cases[] = {
      {"get id", get_id, 8, TRUE, 8, 0},
      {"get id, 7 bytes of room", get_id, 7, FALSE, 0, 0},
      {"get id of a name of 300 characters", long_name, 8, TRUE, 8, VX_ERR_NO_PRINTER},
      {"get name", get_name, 524, TRUE, 524, 0},
      {"get name, 523 bytes of room", get_name, 523, FALSE, 0, 0},
      {"get name of an unknown id", unknown_name, 524, TRUE, 524, VX_ERR_NO_PRINTER},
      {"get name of 9 bytes", message(4, 9), 524, FALSE, 0, 0},
      {"register of 559 bytes", message(2, 559), 4, FALSE, 0, 0},
      {"register of 561 bytes", message(2, 561), 4, FALSE, 0, 0},
      {"register", message(2, 560), 4, TRUE, 4, 0},
      {"register, 3 bytes of room", message(2, 560), 3, FALSE, 0, 0},
      {"unregister of 1043 bytes", message(3, 1043), 4, FALSE, 0, 0},
      {"unregister", message(3, 1044), 4, TRUE, 4, 0},
      {"type 5", message(5, 8), 524, FALSE, 0, 0},
      {"three bytes", message(1, 3), 8, FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    // One byte more than the room that is announced, filled with 0xEE, shows a write past the end.
    std::vector<BYTE> reply(c.room + 1, 0xEE);
    // 77 is a value no case expects, so a refused request must set the length to 0 itself.
    DWORD length = 77;
    EXPECT_EQ(manager.ProcessClientMsg(c.request.data(), static_cast<DWORD>(c.request.size()), reply.data(), c.room,
                                       &length),
              c.ok)
        << c.what;
    EXPECT_EQ(length, c.reply_length) << c.what;
    EXPECT_EQ(reply[c.room], 0xEE) << c.what;  // nothing beyond the room
    if (!c.ok) continue;
    DWORD status = 0;
    std::memcpy(&status, reply.data(), 4);
    EXPECT_EQ(status, c.status) << c.what;
  }
  std::vector<BYTE> reply(524);
  DWORD length = 0;
  ASSERT_TRUE(manager.ProcessClientMsg(get_id.data(), 12, reply.data(), 8, &length));
  DWORD id = 0;
  // The reply starts with the 4-byte status, so the id follows at offset 4 and the reply is 8
  // bytes long.
  std::memcpy(&id, reply.data() + 4, 4);
  EXPECT_EQ(id, card);
  ASSERT_TRUE(manager.ProcessClientMsg(get_name.data(), 8, reply.data(), 524, &length));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reply.data() + 4)), u"Card");
  EXPECT_FALSE(manager.ProcessClientMsg(nullptr, 8, reply.data(), 524, &length));
  EXPECT_FALSE(manager.ProcessClientMsg(get_name.data(), 8, reply.data(), 524, nullptr));
}

TEST_F(PrinterManagerTest, RegisteredClientsGetTheChangesTheyAskForUntilTheWatchEnds) {
  CVXPM_PrinterManager manager(kDrivers);
  const DWORD card = manager.GetPrinterId(u"Card");
  ASSERT_NE(card, 0u);
  // One client registers through a client message, the others directly.
  auto reg = message(2, 560);
  put_text(reg, 4, u"jobs");
  put_text(reg, 36, u"watcher");
  DWORD mask = RTVX_PM_NOTIFY_JOB_CREATE | RTVX_PM_NOTIFY_JOB_DELETE | RTVX_PM_NOTIFY_WATCH_END;
  std::memcpy(reg.data() + 556, &mask, 4);
  BYTE reply[4];
  DWORD length = 0;
  ASSERT_TRUE(manager.ProcessClientMsg(reg.data(), 560, reply, 4, &length));
  ASSERT_TRUE(manager.RegisterWatchClient(u"printers", u"watcher", 0xF | RTVX_PM_NOTIFY_PRINTER_ADD));
  // This client asks for everything and is removed before the watch starts, so a single call to
  // "gone" would show that unregistering did not work.
  ASSERT_TRUE(manager.RegisterWatchClient(u"gone", u"watcher", 0xFFFFFFFF));
  ASSERT_TRUE(manager.UnregisterWatchClient(u"gone", u"watcher"));
  Recorder recorder;
  ASSERT_TRUE(manager.StartWatching(&Recorder::callback, &recorder));
  // A second start is refused while the first watch runs.
  EXPECT_FALSE(manager.StartWatching(&Recorder::callback, &recorder));

  DWORD job = submit_elsewhere("card");
  Call created = recorder.wait_for(RTVX_PM_NOTIFY_JOB_CREATE);
  EXPECT_EQ(created.text1, u"jobs");
  EXPECT_EQ(created.text2, u"watcher");
  EXPECT_EQ(created.printer, card);
  EXPECT_EQ(created.job, job);
  spoolctl({"delete-job", "Card", std::to_string(job)});
  Call deleted = recorder.wait_for(RTVX_PM_NOTIFY_JOB_DELETE);
  // The flags are compared whole: the client "jobs" must get the deletion alone, with no other
  // bits mixed in.
  EXPECT_EQ(deleted.flags, RTVX_PM_NOTIFY_JOB_DELETE);
  EXPECT_EQ(deleted.job, job);
  EXPECT_EQ(deleted.printer, card);

  spoolctl({"add-printer", "Added", "--port", "USB1", "--driver", "Test Driver"});
  Call added = recorder.wait_for(RTVX_PM_NOTIFY_PRINTER_ADD);
  EXPECT_EQ(added.text1, u"printers");
  EXPECT_NE(added.printer, 0u);
  EXPECT_EQ(manager.GetPrinterId(u"Added"), added.printer);

  // Taken before the rename, so the wait skips the calls recorded so far and cannot match an older
  // one.
  size_t seen = recorder.calls().size();
  spoolctl({"rename-printer", "Card", "Card 2"});
  Call renamed = recorder.wait_for(RTVX_PM_NOTIFY_PRINTER_RENAME, seen);
  EXPECT_EQ(renamed.flags, RTVX_PM_NOTIFY_PRINTER_RENAME | RTVX_PM_NOTIFY_PRINTER_STATUS_CHANGE);
  EXPECT_EQ(renamed.printer, card);
  WCHAR name[64];
  ASSERT_TRUE(manager.GetPrinterName(card, name, 64));
  EXPECT_EQ(std::u16string(name), u"Card 2");
  // The id stays with the printer through the rename, and the new name leads to it at once.
  EXPECT_EQ(manager.GetPrinterId(u"card 2"), card);

  spoolctl({"delete-printer", "Added"});
  Call removed = recorder.wait_for(RTVX_PM_NOTIFY_PRINTER_DELETE);
  EXPECT_EQ(removed.printer, added.printer);
  EXPECT_EQ(removed.flags, RTVX_PM_NOTIFY_PRINTER_DELETE);
  EXPECT_EQ(manager.GetPrinterId(u"Added"), 0u);

  EXPECT_TRUE(manager.EndWatching());
  EXPECT_FALSE(manager.EndWatching());
  // Counted after EndWatching, so the end call must have been delivered by the time it returned.
  // "printers" did not ask for it, which leaves exactly one, and it concerns no printer or job.
  int ends = 0;
  for (const auto& c : recorder.calls()) {
    EXPECT_NE(c.text1, u"gone");
    if (c.flags & RTVX_PM_NOTIFY_WATCH_END) {
      ++ends;
      EXPECT_EQ(c.text1, u"jobs");
      EXPECT_EQ(c.printer, 0u);
      EXPECT_EQ(c.job, 0u);
      EXPECT_EQ(c.flags, RTVX_PM_NOTIFY_WATCH_END);
    }
  }
  EXPECT_EQ(ends, 1);
}

TEST_F(PrinterManagerTest, SetupRegistryCreatesTheKeyAndRemovesItsParentOnlyWhenEmpty) {
  ASSERT_TRUE(CvxPMSetupRegistry(TRUE));
  EXPECT_TRUE(key_exists(kKey));
  ASSERT_TRUE(CvxPMSetupRegistry(TRUE, u"Other"));
  HKEY sub = nullptr;
  // A key below the one to be removed: deleting a registry key with subkeys fails unless they go
  // first, so the removal has to take the whole tree.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Corvalen Systems\\ZK-5500NPMM\\Below", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_TRUE(CvxPMSetupRegistry(FALSE));
  EXPECT_FALSE(key_exists(kKey));
  EXPECT_TRUE(key_exists(u"Software\\Corvalen Systems"));  // "Other" is still there
  // "Other" was the last key below the parent, so this call removes the parent too.
  EXPECT_TRUE(CvxPMSetupRegistry(FALSE, u"Other"));
  EXPECT_FALSE(key_exists(u"Software\\Corvalen Systems"));
  EXPECT_FALSE(CvxPMSetupRegistry(FALSE));  // nothing to remove
}

}  // namespace
