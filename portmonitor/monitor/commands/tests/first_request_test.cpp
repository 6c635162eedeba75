#include "link_fixture.h"
#include "net_commands.h"

namespace pmcommands_test {
namespace {

class FirstRequestTest : public LinkTest {};

TEST_F(FirstRequestTest, FirstRequestOfTheProcessCarries0x12340001) {
  start_net();
  // The job start's connect, announcement and go-ahead carry no number.
  ASSERT_EQ(LinkOpenJob(link_, u"alice", u"card"), 0);
  ASSERT_EQ(LinkTestUnitReady(link_), 0);
  EXPECT_EQ(printer_->log().back().number, 0x12340001u);
  EXPECT_EQ(NextRequestNumber(), 0x12340002u);
  LinkCloseJob(link_);
}

}  // namespace
}  // namespace pmcommands_test
