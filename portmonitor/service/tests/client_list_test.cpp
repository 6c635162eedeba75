// The manager's choice of a messaging server and the replacement rules of registration.
#include <gtest/gtest.h>

#include <map>

#include "client_list.h"

namespace {

using pmm::ClientList;

struct Sessions {
  std::map<DWORD, DWORD> of;  // process -> session; missing: the process has ended
  pmm::SessionOf fn() const {
    return [this](DWORD pid) -> std::optional<DWORD> {
      auto it = of.find(pid);
      if (it == of.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(ClientList, PipeNamesCarryServicePidAndCounter) {
  Sessions s{{{10, 1}, {11, 2}}};
  ClientList list(u"BASE", 0x1A2B);
  EXPECT_EQ(list.add(10, u"OVR", u"anna", 1, s.fn()), u"BASE1A2Bd000000");
  EXPECT_EQ(list.add(11, u"OVR", u"anna", 1, s.fn()), u"BASE1A2Bd000001");
}

struct ChooseCase {
  const char* what;
  // Registrations in order (oldest first): pid, user.
  std::vector<std::pair<DWORD, std::u16string>> registered;
  std::map<DWORD, DWORD> sessions;
  DWORD active;
  std::u16string user;
  std::optional<DWORD> chosen;  // pid of the entry chosen
};

TEST(ClientList, ChoosesByActiveSessionThenNewestThenUser) {
  const std::vector<ChooseCase> cases = {
      {"active session wins over a newer one elsewhere", {{10, u"anna"}, {20, u"anna"}}, {{10, 1}, {20, 2}}, 1, u"", 10},
      {"none active: the newest", {{10, u"anna"}, {20, u"anna"}}, {{10, 2}, {20, 3}}, 1, u"", 20},
      {"an ended process counts as no session", {{10, u"anna"}, {20, u"anna"}}, {{10, 1}}, 1, u"", 10},
      {"named user in the active session", {{10, u"anna"}, {20, u"bert"}, {30, u"anna"}}, {{10, 2}, {20, 1}, {30, 1}},
       1, u"anna", 30},
      {"named user elsewhere beats another user in the active session", {{10, u"anna"}, {20, u"bert"}},
       {{10, 2}, {20, 1}}, 1, u"anna", 10},
      {"named user without entries", {{10, u"anna"}}, {{10, 1}}, 1, u"carl", std::nullopt},
      {"nothing registered", {}, {}, 1, u"", std::nullopt},
  };
  for (const auto& c : cases) {
    Sessions s{c.sessions};
    ClientList list(u"P", 1);
    std::map<std::u16string, DWORD> pid_of_pipe;
    // Registered while no session is active, so that nothing is replaced.
    for (const auto& [pid, user] : c.registered) pid_of_pipe[list.add(pid, u"OVR", user, 99, s.fn())] = pid;
    auto pipe = list.choose(u"OVR", c.user, c.active, s.fn());
    std::optional<DWORD> chosen;
    if (pipe) chosen = pid_of_pipe.at(*pipe);
    EXPECT_EQ(chosen, c.chosen) << c.what;
    EXPECT_FALSE(list.choose(u"OTHER", c.user, c.active, s.fn())) << c.what;
  }
}

TEST(ClientList, RegistrationReplacesOnlyActiveOrEndedEntriesOfTheName) {
  Sessions s{{{10, 1}, {11, 1}, {20, 2}, {21, 2}}};
  ClientList list(u"P", 1);
  list.add(10, u"OVR", u"a", 1, s.fn());
  list.add(20, u"OVR", u"a", 1, s.fn());
  list.add(30, u"OTHER", u"a", 1, s.fn());
  // Session 1 registers again: its earlier entry goes.
  list.add(11, u"OVR", u"a", 1, s.fn());
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(list.remove(10, u"OVR"));
  // Session 2 registers again: its earlier entry stays (relays take the newer),
  // and the entry of the active session is replaced, whoever registers.
  list.add(21, u"OVR", u"a", 1, s.fn());
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(list.remove(11, u"OVR")) << "the active session's entry was replaced";
  list.add(11, u"OVR", u"a", 3, s.fn());  // while no session of theirs is active
  EXPECT_EQ(list.size(), 4u);
  // An entry whose process ended is replaced by the next registration of its name.
  s.of.erase(21);
  s.of.erase(11);
  list.add(40, u"OVR", u"a", 5, s.fn());
  EXPECT_EQ(list.size(), 4u);
  EXPECT_FALSE(list.remove(11, u"OVR")) << "the newest ended entry goes";
  EXPECT_TRUE(list.remove(21, u"OVR"));
  EXPECT_FALSE(list.remove(30, u"OVR"));  // registered under another name
  EXPECT_TRUE(list.remove(30, u"OTHER"));
}

TEST(ClientList, WhichEntryARegistrationReplaces) {
  struct Case {
    const char* what;
    std::optional<DWORD> entry_session;  // nothing: the entry's process has ended
    DWORD registrant_session;
    bool replaced;
  } cases[] = {
      {"active entry, registrant active", 1, 1, true},
      {"active entry, registrant in another session", 1, 2, true},
      {"ended entry, registrant in another session", std::nullopt, 2, true},
      {"entry in another session", 2, 1, false},
      {"entry in another session, registrant there too", 2, 2, false},
  };
  for (const auto& c : cases) {
    Sessions s;
    if (c.entry_session) s.of[10] = *c.entry_session;
    s.of[20] = c.registrant_session;
    ClientList list(u"P", 1);
    list.add(10, u"OVR", u"a", 99, s.fn());
    list.add(20, u"OVR", u"a", 1, s.fn());
    EXPECT_EQ(list.size(), c.replaced ? 1u : 2u) << c.what;
    EXPECT_EQ(list.remove(10, u"OVR"), !c.replaced) << c.what;
  }
}

}  // namespace
