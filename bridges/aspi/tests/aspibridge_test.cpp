/*
 * Loads the bridge as a caller would, by name at run time, and drives its two exports against
 * printers served by emulators inside the test process. Each test starts its emulators, loads the
 * module and, except where the uncounted state is the point, asks for the support info first,
 * because commands are refused while the held count is 0. Request blocks are prefilled with a
 * check byte, so a test can tell a field the bridge wrote from one it left alone. Asynchronous
 * results are read only after the event or post procedure has reported, since another thread fills
 * the block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "usbdev64.h"
#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"
#include "zrt/emulator/server.h"
#include "zrt/testing/temp_root.h"

namespace {

using SupportInfo = DWORD (*)();
using SendCommand = DWORD (*)(void*);

constexpr DWORD kBound = 10000;  // no completion takes longer than this
constexpr BYTE kCheck = 0x5A;    // what a field holds before the bridge may write it

// Printers served by one embedded emulator, at USB addresses 0-T.
std::unique_ptr<zrt::emu::EmulatorServer> serve(std::vector<uint32_t> targets) {
  auto server = std::make_unique<zrt::emu::EmulatorServer>();
  for (uint32_t t : targets) {
    zrt::emu::PrinterConfig c;
    c.name = "usb0-" + std::to_string(t);
    server->add_usb(c, 0, t);
  }
  server->start();
  return server;
}

// The whole block starts as check bytes, so the status fields and the sense area keep 0x5A until
// something is written there. A caller that sets a notification flag must fill in post afterwards.
// The CDB is copied without a length check and has to fit the block's array.
AspiExecuteScsi command(BYTE adapter, std::vector<BYTE> cdb, BYTE flags = 0, BYTE* buffer = nullptr,
                        DWORD length = 0) {
  AspiExecuteScsi b;
  std::memset(&b, kCheck, sizeof b);
  b.command = kAspiExecuteScsi;
  b.host_adapter = adapter;
  b.flags = flags;
  b.reserved = 0;
  b.target = 0;
  b.lun = 0;
  b.buffer_length = length;
  b.buffer = buffer;
  b.sense_length = 16;
  b.cdb_length = BYTE(cdb.size());
  b.post = nullptr;
  std::memcpy(b.cdb, cdb.data(), cdb.size());
  return b;
}

const std::vector<BYTE> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
// INQUIRY with an allocation length of 36 in byte 4: into a 100-byte buffer it leaves a residual
// of 64.
const std::vector<BYTE> kInquiry = {0x12, 0, 0, 0, 36, 0};
// A ten-byte READ, which the printer rejects; the tests use it to get a check condition with sense
// data.
const std::vector<BYTE> kUnknown = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};

// adapter_count keeps 0x5A here, which shows whether the bridge put its own count in.
AspiHostAdapterInquiry inquiry(BYTE adapter) {
  AspiHostAdapterInquiry b;
  std::memset(&b, kCheck, sizeof b);
  b.command = kAspiHostAdapterInquiry;
  b.host_adapter = adapter;
  b.flags = 0;
  return b;
}

// What the post procedure saw, on whichever thread it ran.
struct Posted {
  // Atomic because the completion thread writes these while the test's threads read them.
  std::atomic<int> calls{0};
  std::atomic<DWORD> thread{0};
  // Starts as the error value, so a procedure that never ran cannot pass for one seen at normal
  // priority.
  std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
  std::atomic<AspiExecuteScsi*> block{nullptr};
  HANDLE done = nullptr;
};
// The procedure receives nothing but the request block, so it finds its record through this
// pointer, valid from SetUp to TearDown.
Posted* posted = nullptr;

void post_procedure(AspiExecuteScsi* block) {
  posted->thread = GetCurrentThreadId();
  posted->priority = GetThreadPriority(GetCurrentThread());
  posted->block = block;
  ++posted->calls;
  // Signalled last: whoever waits on the event reads the fields above right after.
  SetEvent(posted->done);
}

class AspiBridgeTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // Auto-reset, so each successful wait uses up one call of the procedure.
    posted_.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    posted = &posted_;
  }
  void TearDown() override {
    // The module goes first: unloading stops the completion thread, which could otherwise still
    // signal the event or use the record released below.
    if (module_) FreeLibrary(module_);
    servers_.clear();
    CloseHandle(posted_.done);
    posted = nullptr;
    TempRootTest::TearDown();
  }
  // Loading does not count printers; a test calls support_() itself before it expects a command to
  // be accepted.
  void load() {
    module_ = LoadLibraryW(u"aspibridge64.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    support_ = reinterpret_cast<SupportInfo>(GetProcAddress(module_, "GetASPI32SupportInfo"));
    send_ = reinterpret_cast<SendCommand>(GetProcAddress(module_, "SendASPI32Command"));
    ASSERT_NE(support_, nullptr);
    ASSERT_NE(send_, nullptr);
  }
  DWORD send(void* block) { return send_(block); }
  // The adapter count the bridge holds, as the inquiry of adapter 0 gives it.
  int held_count() {
    // Sending an inquiry does not recount, unlike support_(), so this observes the count without
    // changing it. A refused inquiry gives 0, not the check byte left in the block.
    auto b = inquiry(0);
    return send_(&b) == kAspiDone ? b.adapter_count : 0;
  }
  // Runs this thread's messages until `done` holds or the bound has passed.
  template <class Done>
  bool pump_until(Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    MSG msg;
    // The bridge's device window belongs to the thread that loaded the module, so its
    // WM_DEVICECHANGE messages are handled only while that thread fetches messages. A plain sleep
    // here would never see the count change.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Destroying an element takes its printers away, which is how the tests unplug one.
  std::vector<std::unique_ptr<zrt::emu::EmulatorServer>> servers_;
  HMODULE module_ = nullptr;
  SupportInfo support_ = nullptr;
  SendCommand send_ = nullptr;
  Posted posted_;
};

TEST_F(AspiBridgeTest, EveryCommandIsRefusedBeforeAnyPrinterIsCounted) {
  servers_.push_back(serve({1, 2}));
  load();
  // The bridge itself refuses here: with a count of 0 no adapter number is valid, so it sets the
  // status and returns before the inquiry's count could be written.
  auto check_refused = [&](const char* when) {
    auto i = inquiry(0);
    EXPECT_EQ(send(&i), kAspiInvalidHostAdapter) << when;
    EXPECT_EQ(i.status, kAspiInvalidHostAdapter) << when;
    EXPECT_EQ(i.adapter_count, kCheck) << when;
    auto c = command(0, kTestUnitReady);
    EXPECT_EQ(send(&c), kAspiInvalidHostAdapter) << when;
    EXPECT_EQ(c.status, kAspiInvalidHostAdapter) << when;
  };
  check_refused("printers present but not counted yet");
  servers_.clear();
  // The low byte of 0xE800 is 0, so the held count is again none.
  EXPECT_EQ(support_(), 0xE800u) << "no adapters";
  check_refused("counted none");
  // There is no block to put a status in; the result is the sole answer.
  EXPECT_EQ(send(nullptr), kAspiInvalidRequest);
}

TEST_F(AspiBridgeTest, EachPrinterIsOneAdapter) {
  servers_.push_back(serve({1, 2}));
  load();
  // 0x0100 for the completion code plus 2 printers.
  EXPECT_EQ(support_(), 0x0102u);
  for (BYTE adapter : {0, 1}) {
    auto c = command(adapter, kTestUnitReady);
    EXPECT_EQ(send(&c), kAspiDone) << int(adapter);
    EXPECT_EQ(c.status, kAspiDone);
    EXPECT_EQ(c.ha_status, kAspiAdapterOk);
    EXPECT_EQ(c.target_status, kScsiGood);
  }
  // With two adapters the highest number is 1, so 2 is the first one out of range.
  auto c = command(2, kTestUnitReady);
  EXPECT_EQ(send(&c), kAspiInvalidHostAdapter);
  EXPECT_EQ(c.status, kAspiInvalidHostAdapter);
}

TEST_F(AspiBridgeTest, TheInquiryCarriesTheBridgesCountOnlyWhenTheLibraryAnswersDone) {
  servers_.push_back(serve({1}));
  servers_.push_back(serve({2}));
  load();
  ASSERT_EQ(support_(), 0x0102u);
  // This test pumps no messages, so the device window cannot recount behind its back and the held
  // count stays at 2.
  servers_.push_back(serve({3}));  // the library sees three now; the bridge has not counted again
  auto i = inquiry(0);
  ASSERT_EQ(send(&i), kAspiDone);
  EXPECT_EQ(i.status, kAspiDone);
  EXPECT_EQ(i.adapter_count, 2) << "the bridge's own count";
  EXPECT_EQ(std::string(i.manager, 8), "usbdev64");
  // The held count is still 2, so adapter 1 passes the bridge's own check and the refusal comes
  // from the library. As the result is not done, the count field is not touched.
  servers_.resize(1);  // adapter 1 has gone from the library's list
  i = inquiry(1);
  EXPECT_EQ(send(&i), kAspiInvalidHostAdapter);
  EXPECT_EQ(i.adapter_count, kCheck) << "left alone";
}

TEST_F(AspiBridgeTest, CommandsWithoutNotificationAreAnsweredAtOnce) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  BYTE data[100];
  std::memset(data, 0, sizeof data);
  auto c = command(0, kInquiry, kAspiDataIn | kAspiResidual, data, sizeof data);
  ASSERT_EQ(send(&c), kAspiDone);
  // Bytes 16 onward of standard inquiry data hold the product name.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 7), "ZRT6200");
  EXPECT_EQ(c.buffer_length, 100u - 36u) << "the residual";
  EXPECT_EQ(c.target_status, kScsiGood);

  c = command(0, kUnknown, kAspiDataIn, data, sizeof data);
  // Fourteen bytes cover indexes 0 to 13: the additional sense code at 12 still arrives, and index
  // 14 is the first that must keep its check byte.
  c.sense_length = 14;
  ASSERT_EQ(send(&c), kAspiError);
  EXPECT_EQ(c.status, kAspiError);
  EXPECT_EQ(c.target_status, kScsiCheckCondition);
  // Sense key 5 is an illegal request, and code 0x20 below an invalid operation code.
  EXPECT_EQ(c.sense_area[2], 0x05);
  EXPECT_EQ(c.sense_area[12], 0x20);
  EXPECT_EQ(c.sense_area[14], kCheck) << "no more than the caller's sense area";
  EXPECT_EQ(c.buffer_length, 100u) << "no residual without the flag";

  c = command(0, kTestUnitReady);
  c.target = 1;
  ASSERT_EQ(send(&c), kAspiError);
  EXPECT_EQ(c.ha_status, kAspiSelectionTimeout) << "a printer is target 0 only";
  c = command(0, kTestUnitReady);
  c.cdb_length = 0;
  EXPECT_EQ(send(&c), kAspiInvalidRequest);
  c = command(0, kInquiry, kAspiDataIn, nullptr, 36);
  EXPECT_EQ(send(&c), kAspiInvalidRequest) << "a length without a buffer";
}

TEST_F(AspiBridgeTest, AnEventNotifyCompletesOnTheCompletionThread) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  // One auto-reset event serves all four cases, as each case waits for its own completion before
  // the next is sent.
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Case {
    std::vector<BYTE> cdb;
    BYTE flags;
    BYTE sense_length;
    BYTE status, target_status;
    DWORD buffer_length_after;
  } cases[] = {
      {kInquiry, kAspiEventNotify | kAspiDataIn | kAspiResidual, 16, kAspiDone, kScsiGood, 100 - 36},
      {kInquiry, kAspiEventNotify | kAspiDataIn, 16, kAspiDone, kScsiGood, 100},
      {kUnknown, kAspiEventNotify | kAspiDataIn | kAspiResidual, 18, kAspiError, kScsiCheckCondition, 100},
      {kUnknown, kAspiEventNotify | kAspiDataIn, 8, kAspiError, kScsiCheckCondition, 100},
  };
  // Rejected commands move no data, so their buffer length stays 100 with or without the residual
  // flag. The sense lengths 18 and 8 cover an area that takes the whole sense and one that cuts
  // it.
  for (auto& k : cases) {
    SCOPED_TRACE(int(k.cdb[0]) * 1000 + k.flags * 10 + k.sense_length);
    struct {
      AspiExecuteScsi block;
      BYTE beyond[16];  // the caller's sense area may be longer than the block's
    } big;
    std::memset(&big, kCheck, sizeof big);
    BYTE data[100] = {};
    big.block = command(0, k.cdb, k.flags, data, sizeof data);
    std::memset(big.block.sense_area, kCheck, sizeof big.block.sense_area);
    big.block.sense_length = k.sense_length;
    big.block.post = done;
    // From here until the event, the block and the data buffer belong to the command and must stay
    // in scope.
    ASSERT_EQ(send(&big.block), kAspiPending);
    ASSERT_EQ(WaitForSingleObject(done, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(big.block.status, k.status);
    EXPECT_EQ(big.block.ha_status, kAspiAdapterOk);
    EXPECT_EQ(big.block.target_status, k.target_status);
    EXPECT_EQ(big.block.buffer_length, k.buffer_length_after);
    // Addressed from the start of the outer struct, so that indexes past the block's own sense
    // area run on into `beyond`.
    const BYTE* sense = reinterpret_cast<const BYTE*>(&big) + offsetof(AspiExecuteScsi, sense_area);
    if (k.status == kAspiError) {
      EXPECT_EQ(sense[0], 0x70);
      EXPECT_EQ(sense[2], 0x05);
      // The sense is 18 bytes: byte 7 gives 10 more after the first 8. An area of 8 is thus
      // checked at index 8, one of 18 at index 18.
      size_t copied = std::min<size_t>(k.sense_length, 18);
      EXPECT_EQ(sense[7], 0x0A);
      EXPECT_EQ(sense[copied], kCheck) << "the sense stops at the caller's area";
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 7), "ZRT6200");
      EXPECT_EQ(sense[0], kCheck) << "no sense for a good status";
    }
  }
  CloseHandle(done);
}

TEST_F(AspiBridgeTest, ASecondCommandFromTheSameThreadWaitsForTheFirst) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  // Manual-reset events stay signalled, so the two waits below hold whichever completion has
  // already come.
  HANDLE first_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE second_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BYTE data[64] = {};
  auto first = command(0, kInquiry, kAspiEventNotify | kAspiDataIn | kAspiResidual, data, sizeof data);
  first.post = first_done;
  // Differs from the first command in outcome, sense and residual, so a result delivered to the
  // wrong block would show. It has no buffer, hence the residual of 0.
  auto second = command(0, kUnknown, kAspiEventNotify | kAspiResidual);
  second.sense_length = 16;
  second.post = second_done;
  ASSERT_EQ(send(&first), kAspiPending);
  ASSERT_EQ(send(&second), kAspiPending);
  ASSERT_EQ(WaitForSingleObject(first_done, kBound), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(second_done, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(first.status, kAspiDone);
  EXPECT_EQ(first.target_status, kScsiGood);
  EXPECT_EQ(first.buffer_length, 64u - 36u);
  EXPECT_EQ(first.sense_area[0], kCheck) << "the second command's sense is its own";
  EXPECT_EQ(second.status, kAspiError);
  EXPECT_EQ(second.target_status, kScsiCheckCondition);
  EXPECT_EQ(second.sense_area[12], 0x20);
  EXPECT_EQ(second.buffer_length, 0u);
  CloseHandle(first_done);
  CloseHandle(second_done);
}

struct ThreadJob {
  SendCommand send;
  DWORD result = 0;
  DWORD wait = 0;
  // Lives in the job, not on the sending thread's stack, so the test can read it after that thread
  // has ended.
  AspiExecuteScsi block;
};

DWORD WINAPI send_from_thread(LPVOID p) {
  auto* job = static_cast<ThreadJob*>(p);
  job->block = command(0, kTestUnitReady, kAspiPosting);
  job->block.post = reinterpret_cast<void*>(&post_procedure);
  job->result = job->send(&job->block);
  // The thread must outlast the delivery: its detach frees the completion record that the
  // completion thread reads.
  job->wait = WaitForSingleObject(posted->done, kBound);
  return 0;  // its completion record goes with the thread
}

TEST_F(AspiBridgeTest, PostingCallsTheProcedureOnTheCompletionThread) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  ThreadJob job{send_};
  // A thread of its own sends the command, so that its exit also runs the bridge's thread detach.
  HANDLE t = CreateThread(nullptr, 0, send_from_thread, &job, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(job.result, kAspiPending);
  ASSERT_EQ(job.wait, WAIT_OBJECT_0);
  EXPECT_EQ(posted_.calls, 1);
  EXPECT_EQ(posted_.block.load(), &job.block);
  EXPECT_EQ(job.block.status, kAspiDone);
  DWORD completion = posted_.thread;
  EXPECT_NE(completion, GetCurrentThreadId());
  // The bridge creates the thread suspended and raises it above normal; normal here proves that
  // the thread's own lowering came last.
  EXPECT_EQ(posted_.priority, THREAD_PRIORITY_NORMAL) << "the completion thread lowers itself";

  // Both flags: the event is signalled, no procedure is called.
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // With both flags post holds an event handle, and calling it as a procedure would crash; the
  // event flag is tested first.
  auto both = command(0, kTestUnitReady, kAspiPosting | kAspiEventNotify);
  both.post = done;
  ASSERT_EQ(send(&both), kAspiPending);
  ASSERT_EQ(WaitForSingleObject(done, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(both.status, kAspiDone);
  EXPECT_EQ(posted_.calls, 1);
  CloseHandle(done);

  // Posting with a null post is refused at once instead of being left pending.
  auto no_procedure = command(0, kTestUnitReady, kAspiPosting);
  EXPECT_EQ(send(&no_procedure), kAspiInvalidRequest);
}

// A post procedure that sends two asynchronous commands of its own.
struct Chain {
  SendCommand send = nullptr;
  // Kept outside the procedure, because the first command completes only after the procedure has
  // returned.
  AspiExecuteScsi first{}, second{};
  HANDLE first_done = nullptr, second_done = nullptr, called = nullptr;
  DWORD first_result = 0xFF, second_result = 0xFF;
};
Chain* chain = nullptr;

void chain_procedure(AspiExecuteScsi*) {
  chain->first = command(0, kTestUnitReady, kAspiEventNotify);
  chain->first.post = chain->first_done;
  chain->first_result = chain->send(&chain->first);
  chain->second = command(0, kTestUnitReady, kAspiEventNotify);
  chain->second.post = chain->second_done;
  // The first command's completion is queued for the very thread running this procedure. Waiting
  // for it here would never end, so the second command is turned away.
  chain->second_result = chain->send(&chain->second);
  SetEvent(chain->called);
}

TEST_F(AspiBridgeTest, APostProcedureSendsOneCommandAtATime) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  Chain c;
  c.send = send_;
  c.first_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  c.second_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  c.called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  chain = &c;
  auto start = command(0, kTestUnitReady, kAspiPosting);
  start.post = reinterpret_cast<void*>(&chain_procedure);
  ASSERT_EQ(send(&start), kAspiPending);
  ASSERT_EQ(WaitForSingleObject(c.called, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(c.first_result, kAspiPending);
  EXPECT_EQ(c.second_result, kAspiBusy) << "the completion thread cannot wait for its own delivery";
  EXPECT_EQ(c.second.status, kAspiBusy);
  // Delivered once the procedure has returned and the completion thread fetches its next message.
  ASSERT_EQ(WaitForSingleObject(c.first_done, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(c.first.status, kAspiDone);
  // A zero time-out is enough: the refused command was never queued, so nothing will signal its
  // event.
  EXPECT_EQ(WaitForSingleObject(c.second_done, 0), WAIT_TIMEOUT);
  for (HANDLE h : {c.first_done, c.second_done, c.called}) CloseHandle(h);
  chain = nullptr;
}

TEST_F(AspiBridgeTest, PrintersArrivingAndLeavingAreCountedAgain) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  servers_.push_back(serve({4}));
  // Nothing calls support_() again, so a count of 2 can come only from the device window's
  // recount.
  EXPECT_TRUE(pump_until([&] { return held_count() == 2; })) << "arrival";
  auto c = command(1, kTestUnitReady);
  EXPECT_EQ(send(&c), kAspiDone);
  servers_.pop_back();
  EXPECT_TRUE(pump_until([&] { return held_count() == 1; })) << "removal";
  // With one printer left, adapter 1 is out of range again.
  c = command(1, kTestUnitReady);
  EXPECT_EQ(send(&c), kAspiInvalidHostAdapter);
}

TEST_F(AspiBridgeTest, FreeLibraryEndsTheThreadAndLeavesNoWindowOrClass) {
  servers_.push_back(serve({1}));
  load();
  ASSERT_EQ(support_(), 0x0101u);
  // The window is message-only, so it is found only by searching under HWND_MESSAGE.
  EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr, u"CheckDeviceRemove5500TLN", u"Check Device Remove"), nullptr);
  // Sent to learn the completion thread's id, which the procedure records.
  auto c = command(0, kTestUnitReady, kAspiPosting);
  c.post = reinterpret_cast<void*>(&post_procedure);
  ASSERT_EQ(send(&c), kAspiPending);
  ASSERT_EQ(WaitForSingleObject(posted_.done, kBound), WAIT_OBJECT_0);
  DWORD completion = posted_.thread;

  ASSERT_TRUE(FreeLibrary(module_));
  // Cleared so that TearDown does not free the module a second time if a later assertion fails.
  module_ = nullptr;
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"CheckDeviceRemove5500TLN", nullptr), nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"CheckDeviceRemove5500TLN";
  EXPECT_NE(RegisterClassW(&wc), 0) << "the class was unregistered";
  // The bridge registers the same class name when it is loaded again below, and its attach fails
  // if that name is taken.
  UnregisterClassW(u"CheckDeviceRemove5500TLN", nullptr);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
  // The thread reports its end shortly before it really returns, so FreeLibrary may come back a
  // little earlier. Posting fails once the thread is gone, which ends the loop.
  while (PostThreadMessageW(completion, WM_NULL, 0, 0) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(PostThreadMessageW(completion, WM_NULL, 0, 0)) << "the completion thread has ended";

  load();  // and the bridge loads again
  EXPECT_EQ(support_(), 0x0101u);
}

}  // namespace
