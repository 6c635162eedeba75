/*
 * Checks that named events and mutexes work between processes. The tests create objects here, run
 * a helper child against the same names, and judge the result from the child's exit code and the
 * object's state in this process. The mutex cases depend on this process keeping its own handle
 * while the child ends. The last test needs no child and checks how the session number is read
 * from the environment.
 */
#include <gtest/gtest.h>

#include <string>

#include "helpers/child_process.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "zrt/session_id.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::testing::run_child;

class NamedAcrossProcesses : public zrt::testing::TempRootTest {};

TEST_F(NamedAcrossProcesses, SessionNamesStayInTheirSessionGlobalNamesAreShared) {
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, u"SessionEvent");
  HANDLE global = CreateEventW(nullptr, TRUE, FALSE, u"Global\\SharedEvent");
  HANDLE dup = CreateMutexW(nullptr, TRUE, u"DupMutex");
  ASSERT_TRUE(local && global && dup);
  struct Case {
    const char* label;
    DWORD session;
    DWORD set_local;     // child's exit code: 0 set it, 2 no such event
    DWORD create_mutex;  // 0 created, 3 existed already
  };
  const DWORD mine = zrt::current_session_id();
  const Case cases[] = {
      {"same session", mine, 0, 3},
      {"other session", mine + 1, 2, 0},
  };
  for (const auto& c : cases) {
    // The child takes its session from ZRT_SESSION. With mine + 1 it looks in another local
    // namespace, so set-event ends with 2 and the event here stays unset.
    std::map<std::string, std::string> env{{"ZRT_SESSION", std::to_string(c.session)}};
    for (const char16_t* name : {u"SessionEvent", u"Local\\SessionEvent"}) {
      // The event is manual reset, so a set from an earlier pass would still satisfy the wait
      // below.
      ResetEvent(local);
      EXPECT_EQ(run_child({u"set-event", name}, env), c.set_local) << c.label;
      EXPECT_EQ(WaitForSingleObject(local, 0), c.set_local == 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << c.label;
    }
    ResetEvent(global);
    EXPECT_EQ(run_child({u"set-event", u"Global\\SharedEvent"}, env), 0u) << c.label;
    EXPECT_EQ(WaitForSingleObject(global, 0), WAIT_OBJECT_0) << c.label;
    EXPECT_EQ(run_child({u"create-mutex", u"DupMutex"}, env), c.create_mutex) << c.label;
  }
  ReleaseMutex(dup);
  CloseHandle(dup);
  CloseHandle(global);
  CloseHandle(local);
}

TEST_F(NamedAcrossProcesses, EventSetHereWakesAWaitingChild) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Go");
  zrt::testing::Child child;
  zrt::testing::start_child(child, {u"wait-event", u"Global\\Go", u"10000"});
  // The child may start its wait before or after this. A manual-reset event stays set, so both
  // orders end with 0.
  SetEvent(go);
  EXPECT_EQ(child.wait(), 0u);
  CloseHandle(go);
}

TEST_F(NamedAcrossProcesses, MutexOfAnEndedChildIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\Held");
  ASSERT_NE(m, nullptr);
  // The child returns from main holding it.
  EXPECT_EQ(run_child({u"take-mutex", u"Global\\Held"}), 0u);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));

  // The child is killed holding it: nothing of it runs at its end.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Taken");
  zrt::testing::Child child;
  zrt::testing::start_child(child, {u"take-mutex", u"Global\\Held", u"Global\\Taken"});
  // The child is killed only after this event is set, so the mutex is already held when the next
  // line probes it.
  ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(child.pi.hProcess, 5));
  EXPECT_EQ(child.wait(), 5u);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // Abandonment is reported to one wait only; after the release the mutex behaves normally again.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(taken);
  CloseHandle(m);
}

TEST(SessionId, ComesFromTheEnvironment) {
  const char* saved = std::getenv("ZRT_SESSION");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv.
  std::string keep = saved ? saved : "";
  struct Case {
    const char* value;
    DWORD id;
  };
  for (const Case& c : {Case{"3", 3}, Case{"", 1}, Case{"x2", 1}, Case{nullptr, 1}}) {
    if (c.value)
      setenv("ZRT_SESSION", c.value, 1);
    else
      unsetenv("ZRT_SESSION");
    EXPECT_EQ(zrt::current_session_id(), c.id) << (c.value ? c.value : "unset");
  }
  if (saved)
    setenv("ZRT_SESSION", keep.c_str(), 1);
  else
    unsetenv("ZRT_SESSION");
}

}  // namespace
