/*
 * Checks the answers to who the user is, what the computer is called and whether the user is an
 * administrator, through the Windows calls and through zrt::identity. A test writes keys with
 * zrt::config::set and asks again, so a changed answer shows that the setting is read at the call.
 * The size tests feed the size from a failed call into the next one.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <thread>

#include "win/errors.h"
#include "win/identity.h"
#include "win/lasterror.h"
#include "zrt/config.h"
#include "zrt/identity.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using IdentityTest = zrt::testing::TempRootTest;

// The expected name before a test sets a user key: the account name of the effective uid, or the
// uid in decimal when the host has no account entry for it.
std::u16string host_user() {
  struct passwd* pw = ::getpwuid(::geteuid());
  return pw ? zrt::to_utf16(pw->pw_name) : zrt::to_utf16(std::to_string(::geteuid()));
}

std::u16string user_name_w() {
  WCHAR buf[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(buf, &size)) return u"<fail>";
  // On success GetUserNameW counts the terminator in size, so one is taken off.
  return std::u16string(buf, size - 1);
}

TEST_F(IdentityTest, UserNameComesFromTheUidAndThePerRootMap) {
  EXPECT_EQ(user_name_w(), host_user());
  std::string key = "user." + std::to_string(::geteuid()) + ".name";
  ASSERT_TRUE(zrt::config::set(key, "K\xC3\xA4rt Owner"));
  EXPECT_EQ(user_name_w(), u"K\u00e4rt Owner");
  EXPECT_EQ(zrt::identity::user_name_of_uid(::geteuid()), u"K\u00e4rt Owner");
  ASSERT_TRUE(zrt::config::set("user.4242.name", "spooler-client"));
  EXPECT_EQ(zrt::identity::user_name_of_uid(4242), u"spooler-client");
}

TEST_F(IdentityTest, GetUserNameSizeProtocol) {
  ASSERT_TRUE(zrt::config::set("user." + std::to_string(::geteuid()) + ".name", "K\xC3\xA4rt"));
  WCHAR buf[8];
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameW(nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);  // with the terminator
  // Four units hold the letters of the name but not its terminator. The failed call must leave the
  // '#' alone and set size to 5, which the next call uses as it is.
  size = 4;
  buf[0] = u'#';
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::u16string(buf), u"K\u00e4rt");

  char narrow[8];
  DWORD bytes = 5;
  EXPECT_FALSE(GetUserNameA(narrow, &bytes));
  EXPECT_EQ(bytes, 6u);  // the UTF-8 form is a byte longer
  EXPECT_TRUE(GetUserNameA(narrow, &bytes));
  EXPECT_STREQ(narrow, "K\xC3\xA4rt");
  EXPECT_FALSE(GetUserNameW(buf, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IdentityTest, ImpersonationChangesOnlyItsOwnThread) {
  const std::u16string self = user_name_w();
  zrt::identity::set_thread_impersonation(u"job-owner");
  EXPECT_EQ(user_name_w(), u"job-owner");
  std::u16string other_thread;
  // The join comes before the comparison, so other_thread is written by then.
  std::thread([&] { other_thread = user_name_w(); }).join();
  EXPECT_EQ(other_thread, self);
  // Peer names by uid do not follow the thread's impersonation.
  EXPECT_EQ(zrt::identity::user_name_of_uid(::geteuid()), self);
  zrt::identity::set_thread_impersonation(std::nullopt);
  EXPECT_EQ(user_name_w(), self);
}

// Unlike GetUserNameW, success here reports the length without the terminator, while failure
// reports the size needed with it: CARDHOST gives 9, then 8.
TEST_F(IdentityTest, ComputerNameDefaultAndSizeProtocol) {
  WCHAR buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  std::u16string host(buf, size);
  EXPECT_LE(host.size(), 15u);
  EXPECT_FALSE(host.empty());
  for (char16_t c : host) EXPECT_EQ(c, zrt::to_upper(c));

  ASSERT_TRUE(zrt::config::set("computer.name", "CARDHOST"));
  size = 8;
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 9u);
  EXPECT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_EQ(size, 8u);  // without the terminator on success
  EXPECT_EQ(std::u16string(buf), u"CARDHOST");

  // The Ex form reports a short buffer as ERROR_MORE_DATA, not as ERROR_BUFFER_OVERFLOW.
  size = 2;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  ASSERT_TRUE(zrt::config::set("computer.dns_name", "cardhost"));
  ASSERT_TRUE(zrt::config::set("computer.dns_domain", "example.test"));
  WCHAR fq[64];
  size = 64;
  EXPECT_TRUE(GetComputerNameExW(ComputerNameDnsFullyQualified, fq, &size));
  EXPECT_EQ(std::u16string(fq), u"cardhost.example.test");
  // 8 for the host, 1 for the dot and 12 for the domain, without the terminator.
  EXPECT_EQ(size, 21u);
}

TEST_F(IdentityTest, AdministratorAnswersFollowTheRoot) {
  EXPECT_TRUE(IsUserAnAdmin());
  EXPECT_TRUE(zrt::identity::is_elevated());
  ASSERT_TRUE(zrt::config::set("user.admin", "0"));
  ASSERT_TRUE(zrt::config::set("user.elevated", "false"));
  EXPECT_FALSE(IsUserAnAdmin());
  EXPECT_FALSE(zrt::identity::is_admin());
  EXPECT_FALSE(zrt::identity::is_elevated());
}

}  // namespace
