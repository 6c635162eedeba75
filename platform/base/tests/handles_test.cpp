/*
 * Checks that a handle closes only once, that UTF-16 text survives a trip through UTF-8, and that
 * a subfolder exists directly under the temporary root.
 */
#include <gtest/gtest.h>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/handles.h"
#include "zrt/root.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

struct Dummy : zrt::KernelObject {
  std::string_view kind() const override { return "dummy"; }
};

TEST(Handles, CloseTwiceFailsWithInvalidHandle) {
  HANDLE h = zrt::insert_handle(std::make_shared<Dummy>());
  ASSERT_NE(zrt::lookup_handle_as<Dummy>(h), nullptr);
  EXPECT_TRUE(CloseHandle(h));
  // Clears the error code so that the value read below must come from the second close.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Text, RoundTripsAcrossPlanes) {
  // The emoji takes a surrogate pair in UTF-16 and four bytes in UTF-8.
  std::u16string s = u"Kart\u00e9 \U0001F600 \u20ac";
  EXPECT_EQ(zrt::to_utf16(zrt::to_utf8(s)), s);
  EXPECT_EQ(zrt::to_utf16("\xC3"), u"\uFFFD");  // truncated sequence
}

class RootTest : public zrt::testing::TempRootTest {};

TEST_F(RootTest, SubfoldersLiveUnderTheRoot) {
  auto sub = zrt::root::subdir("spool");
  EXPECT_TRUE(std::filesystem::is_directory(sub));
  EXPECT_EQ(sub.parent_path(), root());
}

}  // namespace
