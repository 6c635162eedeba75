/*
 * Exercises the session table and the Windows-style calls that read it, through both the
 * zrt::sessions functions and the WTS and process APIs. The SessionsTest cases change the table
 * with add, set_state and remove or write its file by hand, then read it back through enumerate()
 * and the query calls. The ZRT_SESSION variable ties a process to a session, so some cases set or
 * clear it in this process and others start Child processes with their own value. The last two
 * cases cover the record kept of messages sent and the JSON-lines journal. Table text and journal
 * text are also fed in damaged form, to pin down which lines are skipped.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/wts.h"
#include "zrt/json_lines.h"
#include "zrt/sessions.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

// POSIX leaves it to the program to declare environ; Child copies from it.
extern char** environ;

namespace {

using zrt::sessions::Session;

class SessionsTest : public zrt::testing::TempRootTest {};

// An owning copy of one enumerated row. The defaulted comparison lets whole vectors be compared,
// so row order counts as well as content.
struct Enumerated {
  DWORD id;
  std::u16string station;
  WTS_CONNECTSTATE_CLASS state;
  bool operator==(const Enumerated&) const = default;
};

// Rows are copied out before WTSFreeMemory because pWinStationName is only a pointer, and its text
// must not be read once the block is gone. EXPECT_TRUE does not stop the test, so a failed call
// still goes on to the loop with whatever count holds, 0 at the start.
std::vector<Enumerated> enumerate() {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  EXPECT_TRUE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
  std::vector<Enumerated> out;
  for (DWORD k = 0; k < count; ++k) out.push_back({info[k].SessionId, info[k].pWinStationName, info[k].State});
  WTSFreeMemory(info);
  return out;
}

TEST_F(SessionsTest, DefaultTableHasServicesAndActiveConsole) {
  EXPECT_EQ(enumerate(), (std::vector<Enumerated>{{0, u"Services", WTSDisconnected}, {1, u"Console", WTSActive}}));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
  // ASSERT rather than EXPECT, because the result is dereferenced just below.
  auto console = zrt::sessions::find(1);
  ASSERT_TRUE(console);
  EXPECT_EQ(console->user, zrt::sessions::current_user_name());
  // Without this check the comparison above would also pass if both names were empty.
  EXPECT_FALSE(console->user.empty());
}

TEST_F(SessionsTest, AddedSessionsAreEnumeratedAndTheFirstActiveIsTheConsole) {
  // Session 3 goes in before session 2, yet the expected rows below are in id order. It is given
  // no station, so its name is made from the id: RDP-Tcp#3.
  ASSERT_TRUE(zrt::sessions::add(3, WTSActive, "carol"));
  ASSERT_TRUE(zrt::sessions::add(2, WTSConnected, "bob", "RDP-Tcp#7"));
  ASSERT_TRUE(zrt::sessions::set_state(1, WTSDisconnected));
  // An id that is not in the table is refused, and the expected rows below show that no row 9
  // appears.
  EXPECT_FALSE(zrt::sessions::set_state(9, WTSActive));

  EXPECT_EQ(enumerate(), (std::vector<Enumerated>{{0, u"Services", WTSDisconnected},
                                                  {1, u"Console", WTSDisconnected},
                                                  {2, u"RDP-Tcp#7", WTSConnected},
                                                  {3, u"RDP-Tcp#3", WTSActive}}));
  // Session 1 was just disconnected and session 2 is merely connected, which does not count as
  // active, so session 3 is the first active one.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 3u);

  ASSERT_TRUE(zrt::sessions::set_state(3, WTSDisconnected));
  // With no active session left the call returns all bits set, the value that stands for no
  // console session.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  ASSERT_TRUE(zrt::sessions::remove(2));
  EXPECT_FALSE(zrt::sessions::find(2));
}

TEST_F(SessionsTest, AddRefusesTextsThatWouldBreakTheTable) {
  // A tab parts the fields of a table line and a newline ends it, so either one inside a name
  // would be read back as a different row.
  EXPECT_FALSE(zrt::sessions::add(2, WTSActive, "bo\tb"));
  EXPECT_FALSE(zrt::sessions::add(2, WTSActive, "bob", "a\nb"));
  // WTS_CURRENT_SESSION is a placeholder for the caller's own session and cannot be a row's id.
  EXPECT_FALSE(zrt::sessions::add(WTS_CURRENT_SESSION, WTSActive, "bob"));
  EXPECT_FALSE(zrt::sessions::find(2));
}

TEST_F(SessionsTest, EnumerateChecksItsArguments) {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  // The third argument is the structure version, and 1 is the one accepted in these tests; 2 fails
  // before any rows are handed out.
  EXPECT_FALSE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 2, &info, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, nullptr, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SessionsTest, QueryGivesUserNameStateAndStation) {
  ASSERT_TRUE(zrt::sessions::add(2, WTSActive, "bob"));
  LPWSTR buf = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 2, WTSUserName, &buf, &bytes));
  EXPECT_EQ(std::u16string(buf), u"bob");
  // The size counts the terminator: (3 + 1) characters of 2 bytes each make 8.
  EXPECT_EQ(bytes, 8u);
  WTSFreeMemory(buf);

  // The state comes back as the raw enum value in the buffer, not as text, so its size is checked
  // before the pointer is cast.
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 0, WTSConnectState, &buf, &bytes));
  ASSERT_EQ(bytes, sizeof(WTS_CONNECTSTATE_CLASS));
  EXPECT_EQ(*reinterpret_cast<WTS_CONNECTSTATE_CLASS*>(buf), WTSDisconnected);
  WTSFreeMemory(buf);

  EXPECT_FALSE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 42, WTSUserName, &buf, &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CTX_WINSTATION_NOT_FOUND));
  // buf still held the block freed above, so this shows that a failed query resets the pointer
  // instead of leaving the old one.
  EXPECT_EQ(buf, nullptr);
}

TEST(SessionTableText, MalformedLinesAreSkippedAndLaterLinesWin) {
  auto table = zrt::sessions::parse_table(
      "# comment\n"
      "1\tWTSActive\tanna\tConsole\r\n"
      "2\tWTSNowhere\tbob\n"          // unknown state
      "x\tWTSActive\n"                // bad id
      "4294967295\tWTSActive\tx\n"    // the "current session" value
      "3\tWTSListen\n"                // no user: allowed
      "5\tWTSActive\ta\tb\tc\n"       // too many fields
      "\n"
      "1\tWTSIdle\tanna\tConsole\n");  // replaces the first line
  // Ids 1 and 3 are left. The last line takes over the row of id 1 rather than adding another,
  // which is why its state is WTSIdle and not WTSActive.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].id, 1u);
  EXPECT_EQ(table[0].state, WTSIdle);
  EXPECT_EQ(table[0].user, "anna");
  EXPECT_EQ(table[1].id, 3u);
  EXPECT_EQ(table[1].state, WTSListen);
  EXPECT_EQ(table[1].user, "");
}

TEST_F(SessionsTest, HandEditedTableIsRead) {
  std::filesystem::create_directories(root() / "etc");
  // The temporary stream is closed at the end of this statement, so the line is on disk before
  // enumerate() reads it.
  std::ofstream(root() / "etc" / "sessions") << "7\tWTSActive\tdora\tConsole\n";
  // A table file stands in place of the default rows: neither Services nor session 1 is added to
  // it.
  EXPECT_EQ(enumerate(), (std::vector<Enumerated>{{7, u"Console", WTSActive}}));
}

// A child process: /bin/sleep with ZRT_SESSION set (or not).
class Child {
 public:
  // Copies this process's environment without any inherited ZRT_SESSION, then adds the wanted one.
  // A null session therefore means the child has no such variable at all, even if the test runner
  // had one.
  explicit Child(const char* session) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("ZRT_SESSION=", 0) != 0) env.emplace_back(*e);
    if (session) env.push_back(std::string("ZRT_SESSION=") + session);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, since a growing vector moves its strings and
    // would leave earlier pointers dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char arg0[] = "sleep", arg1[] = "10";
    char* argv[] = {arg0, arg1, nullptr};
    // posix_spawn returns an error number, 0 for success. On failure pid_ is -1, which the tests
    // catch with ASSERT_GT and which makes kill_only() and end() do nothing.
    if (::posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Child() { end(); }
  pid_t pid() const { return pid_; }
  // Sends the signal but does not wait, so the child stays a zombie until end() collects it.
  // killed_ keeps a later end() from signalling again.
  void kill_only() {
    if (pid_ > 0 && !killed_) ::kill(pid_, SIGKILL), killed_ = true;
  }
  // After the wait pid_ is negated, 1234 becoming -1234, so a second call, such as the
  // destructor's, neither signals nor waits for a number the system may have given to another
  // process. Callers who need the pid afterwards must save it first.
  void end() {
    kill_only();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0), pid_ = -pid_;
  }

 private:
  pid_t pid_ = -1;
  bool killed_ = false;
};

TEST_F(SessionsTest, ProcessIdToSessionIdReadsTheProcessEnvironment) {
  DWORD id = 0;
  ::unsetenv("ZRT_SESSION");
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &id));
  EXPECT_EQ(id, 1u);

  Child two("2"), plain(nullptr);
  ASSERT_GT(two.pid(), 0);
  ASSERT_GT(plain.pid(), 0);
  // The answer comes from the child's environment, not the caller's: this process has no
  // ZRT_SESSION here, yet the child started with 2 gives 2. The child without the variable falls
  // back to session 1.
  ASSERT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(two.pid()), &id));
  EXPECT_EQ(id, 2u);
  ASSERT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(plain.pid()), &id));
  EXPECT_EQ(id, 1u);
}

TEST_F(SessionsTest, EndedProcessHasNoSession) {
  Child zombie("2"), reaped("2");
  ASSERT_GT(zombie.pid(), 0);
  ASSERT_GT(reaped.pid(), 0);
  // Saved before end(), which turns the stored pid negative.
  DWORD zombie_pid = static_cast<DWORD>(zombie.pid()), reaped_pid = static_cast<DWORD>(reaped.pid());
  reaped.end();
  // Killed but not yet waited for.
  zombie.kill_only();
  siginfo_t info{};
  // Waits until the killed child has really exited, as SIGKILL takes effect a little later.
  // WNOWAIT leaves it uncollected, so it is still a zombie when the loop queries it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie_pid), &info, WEXITED | WNOWAIT), 0);

  for (DWORD pid : {zombie_pid, reaped_pid}) {
    // 77 is a marker: finding it unchanged proves that a failed call does not write to the output.
    DWORD id = 77;
    // Cleared on each round, or the error left by the first pid could satisfy the check for the
    // second.
    SetLastError(0);
    EXPECT_FALSE(ProcessIdToSessionId(pid, &id)) << pid;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(id, 77u);
  }
}

TEST_F(SessionsTest, OwnSessionFollowsTheEnvironment) {
  ::setenv("ZRT_SESSION", "5", 1);
  DWORD id = 0;
  EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &id));
  // The value was set while the process was running, so the call must see the present environment
  // and not the one the process started with.
  EXPECT_EQ(id, 5u);
  ::setenv("ZRT_SESSION", "five", 1);
  EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &id));
  // Text that is not a number does not make the call fail; the session falls back to 1, as if the
  // variable were unset.
  EXPECT_EQ(id, 1u);
  ::unsetenv("ZRT_SESSION");
}

TEST_F(SessionsTest, SendMessageIsRecordedPerSession) {
  ASSERT_TRUE(zrt::sessions::add(2, WTSActive, "bob"));
  // The newline and the quotes in the text check that the record gives it back unchanged.
  std::u16string title = u"Print Throughput", text = u"12 cards\n\"3 s\"";
  DWORD response = 0;
  // Lengths in bytes including the terminator, as callers pass them.
  ASSERT_TRUE(WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, 2, title.data(), (title.size() + 1) * 2, text.data(),
                              (text.size() + 1) * 2, MB_SYSTEMMODAL, 0xFFFFFFFF, &response, FALSE));
  // With the wait argument FALSE the call answers IDASYNC without waiting for a reply.
  EXPECT_EQ(response, static_cast<DWORD>(IDASYNC));
  ::unsetenv("ZRT_SESSION");
  // The current session; a title length that stops short of its terminator bounds it.
  ASSERT_TRUE(WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, title.data(), 10, text.data(),
                              (text.size() + 1) * 2, MB_OK, 5, &response, TRUE));
  EXPECT_EQ(response, static_cast<DWORD>(IDOK));

  // A message to an unknown session fails and leaves no record, which is why only two are counted
  // below.
  EXPECT_FALSE(WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, 9, title.data(), 2, text.data(), 2, MB_OK, 0, &response,
                               TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CTX_WINSTATION_NOT_FOUND));

  auto shown = zrt::sessions::recorded_messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].session, 2u);
  EXPECT_EQ(shown[0].title, title);
  EXPECT_EQ(shown[0].text, text);
  EXPECT_EQ(shown[0].style, MB_SYSTEMMODAL);
  EXPECT_EQ(shown[0].timeout, 0xFFFFFFFFu);
  EXPECT_FALSE(shown[0].wait);
  EXPECT_EQ(shown[0].pid, GetCurrentProcessId());
  EXPECT_FALSE(shown[0].time.empty());
  // WTS_CURRENT_SESSION is recorded as the session it resolved to, 1, because ZRT_SESSION is
  // unset.
  EXPECT_EQ(shown[1].session, 1u);
  // The length of 10 bytes is 5 characters of 2 bytes, which cuts "Print Throughput" to "Print".
  EXPECT_EQ(shown[1].title, u"Print");
  EXPECT_TRUE(shown[1].wait);
  EXPECT_EQ(shown[1].response, static_cast<DWORD>(IDOK));
}

TEST_F(SessionsTest, JournalKeepsTextsExactAndSkipsBrokenLines) {
  auto file = root() / "log" / "j.jsonl";
  // Mixes characters JSON must escape (quote, backslash, newline, tab, a control byte) with
  // two-byte and four-byte UTF-8.
  std::string odd = "q\"b\\s\n\t\x01 \xc3\xa9 \xf0\x9f\x96\xa8";
  ASSERT_TRUE(zrt::jsonl::append(file, {{"t", odd}, {"n", int64_t{-42}}}));
  // Appended by hand after the good entry: an unclosed string, a line that is not JSON, and a
  // valid line with escapes. The damage must not spread to the valid line after it.
  std::ofstream(file, std::ios::app) << "{\"t\": \"cut off\n"
                                     << "not json\n"
                                     << "{\"t\":\"\\u00e9\\ud83d\\udda8\",\"b\":true}\n";
  auto lines = zrt::jsonl::read(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(zrt::jsonl::text_of(lines[0], "t"), odd);
  EXPECT_EQ(zrt::jsonl::number_of(lines[0], "n"), -42);
  // The escape 00e9 becomes the bytes c3 a9. The surrogate pair d83d dda8 joins into one code
  // point, 1F5A8, written as the four bytes f0 9f 96 a8, not as two separate characters.
  EXPECT_EQ(zrt::jsonl::text_of(lines[1], "t"), "\xc3\xa9\xf0\x9f\x96\xa8");
  // A JSON true reads as the number 1.
  EXPECT_EQ(zrt::jsonl::number_of(lines[1], "b"), 1);
}

}  // namespace
