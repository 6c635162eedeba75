/*
 * Checks the helpers shared by the printer commands: the two repeat loops, the search through
 * setting items and the request counter. The repeat tests feed a scripted list of answers to a
 * loop and run on the virtual clock, where a pause only moves the time on, so exact milliseconds
 * can be compared. The item tests walk one hand-made byte array, and the counter test draws
 * numbers from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "command_repeat.h"
#include "net_commands.h"
#include "setting_items.h"
#include "zrt/clock.h"
#include "zrt/testing/temp_root.h"

namespace {

class RepeatTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    zrt::clock::use_virtual(0);
  }
  void TearDown() override {
    // The virtual clock is shared by the whole process, so it is put back before other tests run.
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }
  // A request answering the given codes in turn (then 0), noting the time of each call.
  auto answers(std::vector<INT32> codes) {
    codes_ = std::move(codes);
    return [this] {
      times_.push_back(zrt::clock::now_ms());
      // Running out of codes yields 0, which ends a loop that repeats too often, while the call is
      // still counted.
      if (calls_ >= codes_.size()) return ++calls_, 0;
      return codes_[calls_++];
    };
  }
  std::vector<INT32> codes_;
  std::vector<uint64_t> times_;
  size_t calls_ = 0;
};

TEST_F(RepeatTest, BusyLoopRepeatsEvery100MsUntilNotBusy) {
  // 1, 2, 4 and 5 count as busy; -7 does not and is handed back from the sixth call.
  EXPECT_EQ(RepeatWhileBusy(answers({1, 2, 4, 5, 5, -7})), -7);
  EXPECT_EQ(times_, (std::vector<uint64_t>{0, 100, 200, 300, 400, 500}));
}

TEST_F(RepeatTest, TenTriesHandOnTheLastCode) {
  EXPECT_EQ(RepeatTenTries(answers(std::vector<INT32>(20, 4))), 4);
  EXPECT_EQ(calls_, 10u);
  EXPECT_EQ(times_.back(), 900u) << "nine pauses between ten calls";
}

TEST_F(RepeatTest, UnitAttentionIsRepeatedAtOnceAndCounts) {
  struct Case {
    bool unit_attention;
    std::vector<INT32> codes;
    INT32 result;
    size_t calls;
    uint64_t elapsed;
  } cases[] = {
      {true, {kStatusUnitAttentionReset, kStatusUnitAttentionChanged, 0}, 0, 3, 0},
      {true, {kStatusUnitAttentionReset, 2, 0}, 0, 3, 100},
      {false, {kStatusUnitAttentionReset, 0}, kStatusUnitAttentionReset, 1, 0},
      {true, std::vector<INT32>(12, kStatusUnitAttentionReset), kStatusUnitAttentionReset, 10, 0},
  };
  // In the second case only the busy code 2 costs a pause, hence 100 ms for three calls. In the
  // last, twelve attentions run into the limit of ten.
  for (auto& c : cases) {
    // The request uses calls_ as its index into the codes, so it has to restart with each case.
    calls_ = 0;
    times_.clear();
    uint64_t start = zrt::clock::now_ms();
    EXPECT_EQ(RepeatTenTries(answers(c.codes), c.unit_attention), c.result);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(zrt::clock::now_ms() - start, c.elapsed);
  }
}

TEST(SettingItemsTest, ItemsAreFoundOnlyWhereTheyFit) {
  // Items start at offsets 0, 4, 9 and 12, each as id, length, data type, value. The value of item
  // 13 thus starts at 4 + 3 = 7.
  const BYTE data[] = {1, 2, 1, 9, 13, 3, 2, 0xAA, 0xBB, 20, 1, 0, 30, 9, 1, 5};
  struct Case {
    BYTE id;
    std::vector<BYTE> value;
  } cases[] = {
      {1, {9}},
      {13, {0xAA, 0xBB}},
      {20, {}},  // a data type and no value
      {30, {}},  // runs past the data
      {44, {}},
  };
  for (auto& c : cases) {
    auto v = FindSettingValue(data, c.id);
    EXPECT_EQ(std::vector<BYTE>(v.begin(), v.end()), c.value) << int(c.id);
  }
  EXPECT_EQ(FindSettingItem(data, sizeof data, 13), data + 7);
  // Item 13 takes up bytes 4 to 8, so a size of 8 cuts off its last byte.
  EXPECT_EQ(FindSettingItem(data, 8, 13), nullptr) << "the walk stops at the size";
  EXPECT_EQ(FindSettingItem(nullptr, 4, 1), nullptr);
}

TEST(RequestCounterTest, ConcurrentRequestsTakeDistinctNumbers) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<UINT32>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread fills its own vector, which leaves the counter as the only thing they share.
      for (int k = 0; k < kEach; ++k) taken[size_t(i)].push_back(NextRequestNumber());
    });
  for (auto& t : threads) t.join();
  std::set<UINT32> all;
  for (auto& v : taken) all.insert(v.begin(), v.end());
  ASSERT_EQ(all.size(), size_t(kThreads * kEach));
  EXPECT_EQ(*all.rbegin() - *all.begin(), UINT32(kThreads * kEach - 1)) << "no number skipped";
}

}  // namespace
