/*
 * Checks that the Windows version calls report what the configuration says, and that they respect
 * the record size the caller states. The tests write os.* settings, then read them back through
 * GetVersionEx, GetVersion or VerifyVersionInfo; those that set nothing rely on the defaults,
 * version 6.2 build 9200. Each record must have its size field filled in before the call, since
 * that size selects the plain or the extended layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/version.h"
#include "zrt/config.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using VersionTest = zrt::testing::TempRootTest;

// A failed ASSERT leaves only this function, and the calling test goes on. The BYTE is promoted to
// int by to_string, so 1 becomes the text "1" and not a control character.
void configure(DWORD major, DWORD minor, DWORD build, DWORD platform, BYTE product) {
  ASSERT_TRUE(zrt::config::set("os.major", std::to_string(major)));
  ASSERT_TRUE(zrt::config::set("os.minor", std::to_string(minor)));
  ASSERT_TRUE(zrt::config::set("os.build", std::to_string(build)));
  ASSERT_TRUE(zrt::config::set("os.platform_id", std::to_string(platform)));
  ASSERT_TRUE(zrt::config::set("os.product_type", std::to_string(product)));
}

OSVERSIONINFOEXW query_ex() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
  return info;
}

TEST_F(VersionTest, DefaultIsAWindows8Workstation) {
  auto info = query_ex();
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 2u);
  EXPECT_EQ(info.dwBuildNumber, 9200u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  EXPECT_EQ(info.szCSDVersion[0], u'\0');
  // The build sits in the high word, the minor version in the second byte and the major version in
  // the lowest: 0x23F00206.
  EXPECT_EQ(GetVersion(), (9200u << 16) | (2u << 8) | 6u);
}

TEST_F(VersionTest, EveryOsClassCanBeConfigured) {
  struct Row {
    DWORD major, minor, build, platform;
    BYTE product;
  };
  // NT 3, NT 4, 9x, 2000, XP, XP x64, Server 2003, Vista, Server 2008, 7,
  // Server 2008 R2, 8, Server 2012, 8.1, 10, and an unknown product type.
  const Row rows[] = {
      {3, 51, 1057, 2, 1}, {4, 0, 1381, 2, 1},  {4, 10, 2222, 1, 0}, {5, 0, 2195, 2, 1},
      {5, 1, 2600, 2, 1},  {5, 2, 3790, 2, 1},  {5, 2, 3790, 2, 3},  {6, 0, 6002, 2, 1},
      {6, 0, 6002, 2, 2},  {6, 1, 7601, 2, 1},  {6, 1, 7601, 2, 3},  {6, 2, 9200, 2, 1},
      {6, 2, 9200, 2, 3},  {6, 3, 9600, 2, 1},  {10, 0, 19045, 2, 1}, {6, 1, 7601, 2, 7},
  };
  for (const auto& r : rows) {
    configure(r.major, r.minor, r.build, r.platform, r.product);
    // Queried anew for each row, so an answer remembered from an earlier row would fail.
    auto info = query_ex();
    EXPECT_EQ(info.dwMajorVersion, r.major);
    EXPECT_EQ(info.dwMinorVersion, r.minor);
    EXPECT_EQ(info.dwBuildNumber, r.build);
    EXPECT_EQ(info.dwPlatformId, r.platform);
    // Some rows differ only here: 6.2 build 9200 is a workstation with 1 and a server with 3.
    EXPECT_EQ(info.wProductType, r.product) << r.major << "." << r.minor;
  }
}

TEST_F(VersionTest, ThePlainRecordIsNotWrittenPastItsSize) {
  ASSERT_TRUE(zrt::config::set("os.csd", "Service Pack 2"));
  ASSERT_TRUE(zrt::config::set("os.service_pack_major", "2"));
  OSVERSIONINFOEXW info;
  // The pattern shows which bytes the call wrote. The variable is an extended record, but the size
  // set next claims only the plain one.
  std::memset(&info, 0xAB, sizeof info);
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"Service Pack 2");
  // This field lies behind the plain record, so both its bytes must still hold the pattern. The
  // full-size query after it does deliver the 2.
  EXPECT_EQ(info.wServicePackMajor, 0xABABu);
  EXPECT_EQ(query_ex().wServicePackMajor, 2u);

  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 2");
}

TEST_F(VersionTest, AWrongSizeIsRefused) {
  OSVERSIONINFOEXW info{};
  // Falls between the two accepted sizes, 276 for the plain record and 284 for the extended one.
  info.dwOSVersionInfoSize = 280;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(info.dwMajorVersion, 0u);
  EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST_F(VersionTest, VerifyVersionInfoComparesMajorMinorAsOneVersion) {
  // Each call adds the condition for one field to the mask it is given, so the calls are nested.
  auto ge = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                                VER_GREATER_EQUAL);
  OSVERSIONINFOEXW want{};
  want.dwOSVersionInfoSize = sizeof want;
  want.dwMajorVersion = 6;
  want.dwMinorVersion = 1;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, ge));  // 6.2 >= 6.1
  // Compared field by field this would fail, as minor 2 is below 3; the larger major version
  // settles it first.
  want.dwMajorVersion = 5;
  want.dwMinorVersion = 3;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, ge));  // 6.2 >= 5.3
  want.dwMajorVersion = 6;
  want.dwMinorVersion = 3;
  SetLastError(0);
  // The major versions are equal, so the minor one decides, and 2 is below 3.
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, ge));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  // Only the product type is named in this check, so the version fields left in the record play no
  // part. The default is a workstation and does not equal a server.
  want.wProductType = VER_NT_SERVER;
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_PRODUCT_TYPE, VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL)));
}

TEST_F(VersionTest, NativeSixtyFourBit) {
  // Starts as TRUE, so the check below proves that the call stored FALSE.
  BOOL wow = TRUE;
  EXPECT_TRUE(IsWow64Process(nullptr, &wow));
  EXPECT_FALSE(wow);
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  EXPECT_GE(si.dwPageSize, 4096u);
}

}  // namespace
