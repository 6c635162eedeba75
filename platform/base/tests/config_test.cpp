/*
 * Checks the configuration file behind zrt::config: how lines are read, how set rewrites them and
 * when a changed file is noticed. Each test has its own root, so it starts without settings. The
 * tests both call the functions and read or write the file directly, to compare the two views.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zrt/config.h"
#include "zrt/root.h"
#include "zrt/testing/temp_root.h"

namespace {

using ConfigTest = zrt::testing::TempRootTest;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ConfigTest, SetKeepsOtherLinesAndComments) {
  std::filesystem::create_directories(root() / "etc");
  {
    std::ofstream f(root() / "etc/platform.conf");
    // The odd spacing is deliberate: get must trim it, while set must leave this line as it
    // stands.
    f << "# settings of this root\n  computer.name =  CARDHOST \nuser.admin=0\n";
  }
  EXPECT_EQ(zrt::config::get("computer.name"), "CARDHOST");
  EXPECT_FALSE(zrt::config::get_bool("user.admin", true));
  ASSERT_TRUE(zrt::config::set("user.admin", "1"));
  ASSERT_TRUE(zrt::config::set("os.major", "0x0A"));
  // The changed key is rewritten in its old place in the "key = value" form, and the new key goes
  // to the end.
  EXPECT_EQ(read_file(zrt::config::file()),
            "# settings of this root\n  computer.name =  CARDHOST \nuser.admin = 1\nos.major = 0x0A\n");
  EXPECT_TRUE(zrt::config::get_bool("user.admin", false));
  // The value is stored as text and read as hexadecimal, so 0x0A gives 10.
  EXPECT_EQ(zrt::config::get_int("os.major", 0), 10);
  // Setting nullopt removes the key, which differs from storing an empty value.
  ASSERT_TRUE(zrt::config::set("computer.name", std::nullopt));
  EXPECT_EQ(zrt::config::get("computer.name"), std::nullopt);
  // Nothing but the file itself and its lock is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(root() / "etc"))
    EXPECT_TRUE(e.path().filename() == "platform.conf" || e.path().filename() == "platform.conf.lock")
        << e.path();
}

TEST_F(ConfigTest, ReadAgainWhenTheRootOrTheFileChanges) {
  ASSERT_TRUE(zrt::config::set("computer.name", "FIRST"));
  EXPECT_EQ(zrt::config::get("computer.name"), "FIRST");
  {
    // Written around config::set, so get has to notice the change from the file itself.
    std::ofstream f(zrt::config::file(), std::ios::trunc);  // another process's edit
    f << "computer.name = EDITED-BY-HAND\n";
  }
  EXPECT_EQ(zrt::config::get("computer.name"), "EDITED-BY-HAND");

  auto other = zrt::testing::make_temp_dir("zrt-root-");
  zrt::root::set(other);
  // The new root has no settings, and a value remembered from the first root must not show
  // through.
  EXPECT_EQ(zrt::config::get("computer.name"), std::nullopt);
  zrt::root::set(root());
  EXPECT_EQ(zrt::config::get("computer.name"), "EDITED-BY-HAND");
  std::filesystem::remove_all(other);
}

TEST_F(ConfigTest, RefusesWhatALineCannotHold) {
  // Each refused call would yield a line that reads back differently: no key, a key split at its
  // equals sign, a comment, or two lines.
  EXPECT_FALSE(zrt::config::set("", "x"));
  EXPECT_FALSE(zrt::config::set("a=b", "x"));
  EXPECT_FALSE(zrt::config::set("#a", "x"));
  EXPECT_FALSE(zrt::config::set("a", "two\nlines"));
  EXPECT_FALSE(zrt::config::set(" a", "x"));
  // Only the first equals sign divides a line, and a hash inside a value starts no comment.
  EXPECT_TRUE(zrt::config::set("a", "value = with equals # and hash"));
  EXPECT_EQ(zrt::config::get("a"), "value = with equals # and hash");
  EXPECT_EQ(zrt::config::get_int("a", 7), 7);  // not a number
}

}  // namespace
