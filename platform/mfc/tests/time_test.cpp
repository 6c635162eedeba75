// CTime: the process clock, local parts and Format.
#include <gtest/gtest.h>

#include <cstdlib>

#include "afx/afx.h"
#include "zrt/clock.h"

namespace {

// Checks CTime against known moments, with the zone fixed at UTC so that local parts do not depend
// on the machine. SetUp saves TZ before changing it, and TearDown puts it back and returns to the
// real clock, since both are shared by the whole process. Within that frame the tests read a
// virtual clock, format fixed dates and build times from parts.
class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library takes over a changed TZ here, so the call has to follow the change.
    tzset();
  }
  void TearDown() override {
    zrt::clock::use_real();
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  // Tells an unset TZ from an empty one; saved_ is empty in both cases.
  bool had_ = false;
};

TEST_F(TimeTest, CurrentTimeReadsTheProcessClock) {
  zrt::clock::use_virtual(0, 1'700'000'123'456);  // 2023-11-14 22:13:43.456 UTC
  CTime now = CTime::GetCurrentTime();
  // CTime keeps whole seconds, so the 456 milliseconds are dropped.
  EXPECT_EQ(now.GetTime(), 1'700'000'123);
  zrt::clock::advance(90'000);
  CTimeSpan passed = CTime::GetCurrentTime() - now;
  EXPECT_EQ(passed.GetTotalSeconds(), 90);
  // Minutes and seconds are the parts of the span: 90 seconds is 1 minute and 30 seconds.
  EXPECT_EQ(passed.GetMinutes(), 1);
  EXPECT_EQ(passed.GetSeconds(), 30);
  EXPECT_EQ(now.GetYear(), 2023);
  EXPECT_EQ(now.GetMonth(), 11);
  EXPECT_EQ(now.GetDay(), 14);
  EXPECT_EQ(now.GetHour(), 22);
  // Days count from Sunday as 1, unlike %w, which starts at 0.
  EXPECT_EQ(now.GetDayOfWeek(), 3);  // a Tuesday
}

TEST_F(TimeTest, Format) {
  CTime t(2026, 3, 7, 9, 5, 2);  // a Saturday
  // The # flag drops leading zeros and gives %x and %c their long form. Day 066 is 31 + 28 + 7. An
  // unknown code or a lone % at the end empties the whole result.
  struct Case {
    const char16_t* format;
    const char16_t* expected;
  } cases[] = {
      {u"%Y/%m/%d %H:%M:%S", u"2026/03/07 09:05:02"},
      {u"%#m/%#d %#H:%#M", u"3/7 9:5"},
      {u"%y%m%d_%H%M%S.csv", u"260307_090502.csv"},
      {u"%a %A %b %B", u"Sat Saturday Mar March"},
      {u"%I %p %j %w", u"09 AM 066 6"},
      {u"%c", u"03/07/26 09:05:02"},
      {u"%x|%X", u"03/07/26|09:05:02"},
      {u"%#x", u"Saturday, March 7, 2026"},
      {u"%#c", u"Saturday, March 7, 2026, 09:05:02"},
      {u"%F %T %e|%D %R", u"2026-03-07 09:05:02  7|03/07/26 09:05"},
      {u"%U %W %u", u"09 09 6"},
      {u"%z %Z 100%%", u"+0000 UTC 100%"},
      {u"no codes", u"no codes"},
      {u"%Q unknown", u""},
      {u"trailing %", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(t.Format(c.format).GetString()), c.expected);
  CTime afternoon(2026, 12, 31, 23, 59, 59);
  EXPECT_EQ(afternoon.Format(u"%I:%M %p %j"), u"11:59 PM 365");
  EXPECT_EQ(CTime(2026, 3, 7, 0, 0, 0).Format(u"%I %p"), u"12 AM");
}

TEST_F(TimeTest, PartsOutOfRangeGiveAnInvalidTime) {
  // Month 13 is refused, not carried into the next year.
  EXPECT_EQ(CTime(2026, 13, 1, 0, 0, 0).GetTime(), -1);
  EXPECT_EQ(CTime(1899, 1, 1, 0, 0, 0).GetTime(), -1);
  EXPECT_EQ(CTime(2026, 1, 1, 24, 0, 0).GetTime(), -1);
  // The third value, the weekday, is 0 for Sunday, but the date is a Saturday; reading back 6
  // shows that it is worked out from the date.
  SYSTEMTIME st{2026, 2, 0, 28, 12, 30, 15, 0};
  CTime from_system(st);
  SYSTEMTIME back{};
  ASSERT_TRUE(from_system.GetAsSystemTime(back));
  EXPECT_EQ(back.wDay, 28);
  EXPECT_EQ(back.wDayOfWeek, 6);
  EXPECT_EQ(from_system.FormatGmt(u"%H:%M:%S"), u"12:30:15");
}

}  // namespace
