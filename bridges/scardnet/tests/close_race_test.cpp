// Two threads on one context: one waits for a status change while the other
// closes the context. The waiting call ends with the handle gone or its own
// result, and nothing is touched after it is freed (run under AddressSanitizer).
#include <atomic>
#include <thread>
#include <vector>

#include "netscard_fixture.h"

namespace {

using namespace netscard_testing;

class CloseRaceTest : public NetSCardTest {};

TEST_F(CloseRaceTest, CloseWhileAnotherThreadWaitsForAChange) {
  for (int round = 0; round < 20; ++round) {
    SCARDCONTEXT context = 0;
    ASSERT_EQ(api_.Open(kHost, 0, 0, &context), 0);
    printer_->clear_log();
    std::atomic<LONG> waited{1};
    std::thread waiter([&] {
      SCARD_READERSTATEA rs{};
      rs.szReader = kReader;
      rs.dwCurrentState = SCARD_STATE_PRESENT;  // the card stays: no change ever comes
      waited = api_.GetStatusChange(context, INFINITE, &rs, 1);
    });
    // Close at different points: before the wait began, in its first rounds, later.
    while (entries("IcPresence").size() < size_t(round % 4)) std::this_thread::yield();
    EXPECT_EQ(api_.Close(context), 0);
    waiter.join();
    EXPECT_TRUE(waited == LONG(SCARD_E_INVALID_HANDLE) || waited == 0) << std::hex << waited;
    DWORD length = 0;
    EXPECT_EQ(api_.ListReaders(context, nullptr, nullptr, &length), LONG(SCARD_E_INVALID_HANDLE));
  }
}

TEST_F(CloseRaceTest, CallsQueuedOnTheContextFindItGone) {
  open();
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  // Each caller keeps calling until the context is gone for it.
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (;;) {
        DWORD length = 0;
        LONG r = api_.ListReaders(context_, nullptr, nullptr, &length);
        if (r != 0) {
          EXPECT_EQ(r, LONG(SCARD_E_INVALID_HANDLE));
          return;
        }
        ++answered;
      }
    });
  while (answered < 8) std::this_thread::yield();
  EXPECT_EQ(api_.Close(context_), 0);
  for (auto& t : callers) t.join();
  context_ = 0;
}

}  // namespace
