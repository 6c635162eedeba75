// The process token's elevation answers, from the root's identity settings.
#include <gtest/gtest.h>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/security.h"
#include "win/sync.h"
#include "zrt/config.h"
#include "zrt/testing/temp_root.h"

namespace {

class TokenTest : public zrt::testing::TempRootTest {};

TEST_F(TokenTest, ElevationTypeFollowsTheUserAndTheVersion) {
  // A split token needs an administrator and major version 6 or later: elevated gives Full,
  // otherwise Limited. A user who is no administrator gets Default even when marked elevated, and
  // so does everyone on version 5.
  struct Case {
    const char* major;
    const char* admin;
    const char* elevated;
    DWORD type;
  } cases[] = {
      {"6", "1", "1", TokenElevationTypeFull},    {"6", "1", "0", TokenElevationTypeLimited},
      {"6", "0", "1", TokenElevationTypeDefault}, {"10", "1", "0", TokenElevationTypeLimited},
      {"5", "1", "0", TokenElevationTypeDefault}, {"5", "1", "1", TokenElevationTypeDefault},
  };
  for (const auto& c : cases) {
    // All three settings are written in each round, so no row depends on the one before it.
    ASSERT_TRUE(zrt::config::set("os.major", c.major));
    ASSERT_TRUE(zrt::config::set("user.admin", c.admin));
    ASSERT_TRUE(zrt::config::set("user.elevated", c.elevated));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD type = 0, length = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &length));
    EXPECT_EQ(type, c.type) << c.major << " admin " << c.admin << " elevated " << c.elevated;
    EXPECT_EQ(length, sizeof type);
    EXPECT_TRUE(CloseHandle(token));
  }
}

TEST_F(TokenTest, BadHandlesBuffersAndClassesFail) {
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &token));
  EXPECT_EQ(token, nullptr);
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD type = 0, length = 0;
  // Two bytes cannot hold the DWORD. The needed size is reported all the same, so a caller can
  // retry with a larger buffer.
  EXPECT_FALSE(GetTokenInformation(token, TokenElevationType, &type, 2, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof type);
  // An information class that is not answered here is refused as a bad parameter, not as a buffer
  // that is too small.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, &type, sizeof type, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(token);
  EXPECT_FALSE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE noQuery = nullptr;
  // Opening without any rights succeeds; the missing TOKEN_QUERY only counts when the token is
  // asked.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &noQuery));
  EXPECT_FALSE(GetTokenInformation(noQuery, TokenElevationType, &type, sizeof type, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(noQuery);
}

}  // namespace
