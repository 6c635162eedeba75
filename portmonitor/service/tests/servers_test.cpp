// Messaging servers of the runtime, registered with the installed manager
// service and reached through it from sessions, as the listener modules use them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager_fixture.h"
#include "pmm_names.h"
#include "win/identity.h"
#include "win/ids.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"

namespace {

using namespace pmm_test;

constexpr char16_t kName[] = u"TestServer";

// What the callback saw and did; the test decides how it answers.
struct Program {
  // kEcho answers with the text reversed and closes, kKeep holds the message unanswered and open,
  // and kCloseLater answers at once but closes 200 ms later. The text "post" is handled before
  // this choice is looked at.
  enum How { kEcho, kKeep, kCloseLater } how = kEcho;
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> received;
  LPVOID kept = nullptr;   // a message left unanswered
  DWORD second_answer = 0;  // the code of answering a second time
  std::vector<DWORD> post_codes;
  bool late_closed = false;  // kCloseLater: the message was closed
};

// The user pointer is the Program given to RtvxSetMessageCallback. The callback runs while the
// test thread goes on, so what it records is written under p->lock, and tests take the same lock
// to read it.
void WINAPI on_message(LPVOID server, LPVOID message, LPVOID user, LPVOID data, DWORD size) {
  auto* p = static_cast<Program*>(user);
  std::string text(static_cast<const char*>(data), size);
  std::unique_lock l(p->lock);
  p->received.push_back(text);
  if (text == "post") {
    char one = 'x';
    // Two refusals are provoked on a message whose sender waits for no reply: first an empty
    // answer, then one of a single byte. The code is read straight after each call, before the
    // next can replace it.
    RtvxResponseMessage(server, message, nullptr, 0);
    p->post_codes.push_back(RtvxGetLastError());
    RtvxResponseMessage(server, message, &one, 1);
    p->post_codes.push_back(RtvxGetLastError());
    RtvxCloseMessage(server, message);
  } else if (p->how == Program::kCloseLater) {
    EXPECT_TRUE(RtvxResponseMessage(server, message, "late", 4));
    // The lock is released before the sleep. Were it held, the test's own locking after
    // RtvxCloseServer would wait for this callback, and a close that returned too early would go
    // unnoticed.
    l.unlock();
    // The sender has its answer and may close the server meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(RtvxCloseMessage(server, message));
    l.lock();
    p->late_closed = true;
    p->cv.notify_all();
    return;
  } else if (p->how == Program::kEcho) {
    // Reversing the text tells an answer apart from the request merely coming back: "hello"
    // returns as "olleh".
    std::string back(text.rbegin(), text.rend());
    EXPECT_TRUE(RtvxResponseMessage(server, message, back.data(), static_cast<DWORD>(back.size())));
    // The first answer may already have released the sender, so a test that reads second_answer
    // must take the lock to wait for this step.
    RtvxResponseMessage(server, message, back.data(), 1);
    p->second_answer = RtvxGetLastError();
    EXPECT_TRUE(RtvxCloseMessage(server, message));
  } else {
    // The pointer stays usable after the callback returns, until RtvxCloseMessage or the closing
    // of the server.
    p->kept = message;
  }
  p->cv.notify_all();
}

class MessagingServer : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(start_service_only());
  }
  // Sessions go first, then the server, and the service last, because closing a server also
  // removes its registration from the running manager. A test that closes the server itself sets
  // server_ to null so that it is not closed twice here.
  void TearDown() override {
    for (LPVOID s : sessions_) RtvxCloseSession(s);
    if (server_) {
      EXPECT_TRUE(RtvxCloseServer(server_)) << RtvxGetLastError();
    }
    stop_and_delete_service();
    TempRootTest::TearDown();
  }
  // The session is kept in sessions_ for TearDown to close. Opening works even before the server
  // has a callback; the missing delivery mode shows up at the send.
  LPVOID session(DWORD flags = 0) {
    LPVOID s = RtvxOpenSessionByAddrW(kName, flags, nullptr, nullptr);
    EXPECT_NE(s, nullptr) << RtvxGetLastError();
    if (s) sessions_.push_back(s);
    return s;
  }
  // Sends text; the reply as text, or nullopt with the code in *code.
  static std::optional<std::string> send(LPVOID s, const std::string& text, DWORD* code = nullptr) {
    char reply[64] = {};
    DWORD n = 0;
    // *code is written on failure only, so a caller that reuses the variable sees the old value
    // after a success.
    if (!RtvxSendMessage(s, text.data(), static_cast<DWORD>(text.size()), reply, sizeof reply, &n)) {
      if (code) *code = RtvxGetLastError();
      return std::nullopt;
    }
    return std::string(reply, n);
  }
  LPVOID server_ = nullptr;
  // The callback holds a pointer to this member, which outlives the server because TearDown closes
  // the server before the fixture is destroyed.
  Program program_;
  std::vector<LPVOID> sessions_;
};

TEST_F(MessagingServer, NamesAndHandlesAreChecked) {
  EXPECT_EQ(RtvxInitServerW(u""), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  EXPECT_EQ(RtvxInitServerW(nullptr), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  // The limit is tested from both sides: 65 characters are refused and 64 are accepted.
  std::u16string longest(64, u'n');
  EXPECT_EQ(RtvxInitServerW((longest + u"n").c_str()), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  server_ = RtvxInitServerW(longest.c_str());
  ASSERT_NE(server_, nullptr) << RtvxGetLastError();

  // A zeroed block of readable memory stands for a wrong handle, so the refusal has to come from
  // checking its contents and not from a null test.
  int not_a_handle[64] = {};
  EXPECT_FALSE(RtvxSetMessageCallback(not_a_handle, on_message, nullptr));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_INVALID_HANDLE));
  // With a valid server the missing callback has its own code, distinct from that of a bad handle.
  EXPECT_FALSE(RtvxSetMessageCallback(server_, nullptr, nullptr));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_NO_CALLBACK_OR_DATA));
  EXPECT_FALSE(RtvxResponseMessage(server_, not_a_handle, nullptr, 0));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_INVALID_MESSAGE));
  EXPECT_FALSE(RtvxCloseMessage(server_, not_a_handle));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_INVALID_MESSAGE));
}

TEST_F(MessagingServer, SentMessageIsAnsweredOnceAndModeZeroRefuses) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr) << RtvxGetLastError();
  LPVOID s = session();
  DWORD code = 0;
  // The server is registered and the session is open, but neither a callback nor a window has been
  // set, so the send fails instead of waiting for one.
  EXPECT_FALSE(send(s, "early", &code));
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_NO_DELIVERY_MODE));

  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  EXPECT_EQ(send(s, "hello"), "olleh");
  {
    // The callback holds the lock until it has answered a second time.
    std::lock_guard l(program_.lock);
    EXPECT_EQ(program_.second_answer, static_cast<DWORD>(VX_ERR_CANNOT_ANSWER));
  }
  // Several messages, one after the other, on one session.
  EXPECT_EQ(send(s, "ab"), "ba");
}

TEST_F(MessagingServer, ClosingTheServerWaitsForACallbackStillRunning) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  program_.how = Program::kCloseLater;
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  // The send returns as soon as the answer is given, while the callback is still in its 200 ms
  // sleep. The close that follows therefore meets a running callback.
  EXPECT_EQ(send(session(), "x"), "late");
  // The callback still holds its message: the close must not free it.
  EXPECT_TRUE(RtvxCloseServer(server_)) << RtvxGetLastError();
  server_ = nullptr;
  std::unique_lock l(program_.lock);
  EXPECT_TRUE(program_.late_closed) << "the close returned before the callback ended";
  // This returns at once when the check above held. If it failed, the callback gets up to 5 s to
  // finish with program_ before the fixture goes away.
  program_.cv.wait_for(l, 5s, [&] { return program_.late_closed; });
}

TEST_F(MessagingServer, PostedMessageHasNoReplyRoom) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  LPVOID s = session();
  EXPECT_TRUE(RtvxPostMessage(s, "post", 4)) << RtvxGetLastError();
  std::unique_lock l(program_.lock);
  // The post returns without waiting for the callback, so the test waits here. Both codes are
  // added under one hold of the lock, so the test cannot see just the first.
  ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.post_codes.size() == 2; }));
  EXPECT_EQ(program_.post_codes[0], static_cast<DWORD>(VX_ERR_CANNOT_ANSWER));
  EXPECT_EQ(program_.post_codes[1], static_cast<DWORD>(VX_ERR_REPLY_BUFFER));
}

TEST_F(MessagingServer, UnansweredMessageTimesOutAndCannotBeAnsweredLater) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  program_.how = Program::kKeep;
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  // The session is opened with the timeout flag and then given its limit, so the send gives up
  // although the callback keeps the message.
  LPVOID s = session(VX_FLAG_TIMEOUT);
  ASSERT_TRUE(RtvxSetTimeout(s, 100));
  DWORD code = 0;
  EXPECT_FALSE(send(s, "wait", &code));
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_SERVER_TIMEOUT));
  LPVOID kept = nullptr;
  {
    std::unique_lock l(program_.lock);
    // The send can time out before the callback has stored the message, so the pointer is awaited
    // and not read directly.
    ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.kept != nullptr; }));
    kept = program_.kept;
  }
  // The sender is gone, so an answer is refused, yet the message still belongs to the receiver and
  // must be closed; that close succeeds.
  EXPECT_FALSE(RtvxResponseMessage(server_, kept, "late", 4));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_CANNOT_ANSWER));
  EXPECT_TRUE(RtvxCloseMessage(server_, kept));
}

TEST_F(MessagingServer, ClosingTheServerEndsAWaitingSend) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  program_.how = Program::kKeep;
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  LPVOID s = session();
  DWORD code = 0;
  std::optional<std::string> reply;
  // The session has no timeout and the message is not answered, so the send blocks and needs its
  // own thread. That thread writes reply and code, which the test reads only after the join.
  std::thread sender([&] { reply = send(s, "wait", &code); });
  {
    std::unique_lock l(program_.lock);
    // Waiting for the kept message makes sure that the send is already pending in the server when
    // the close comes.
    ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.kept != nullptr; }));
  }
  // The close returns although the kept message is still open. It has to come before the join,
  // since it is what releases the sender.
  EXPECT_TRUE(RtvxCloseServer(server_)) << RtvxGetLastError();
  server_ = nullptr;
  sender.join();
  EXPECT_FALSE(reply);
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_STOPPED));
  // Unregistered: the manager has no server of the name any more.
  EXPECT_FALSE(send(s, "again", &code));
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_NO_SERVER));
}

// A window on a thread of its own that answers each delivered message.
LRESULT WINAPI answering_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The message number is the one passed to RtvxSetWindowCallback. WPARAM carries the size of the
  // record and LPARAM its address, and the answer is given with the same two calls as in a
  // callback.
  if (msg == WM_APP + 7) {
    EXPECT_EQ(wparam, sizeof(RTVX_WINDOW_MESSAGE));
    auto* m = reinterpret_cast<RTVX_WINDOW_MESSAGE*>(lparam);
    auto* server = reinterpret_cast<LPVOID>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    std::string text(static_cast<const char*>(m->data), m->size);
    std::string answer = "window:" + text;
    RtvxResponseMessage(server, m->message, answer.data(), static_cast<DWORD>(answer.size()));
    RtvxCloseMessage(server, m->message);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(MessagingServer, WindowDeliverySendsTheRecordToTheWindow) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  std::mutex lock;
  std::condition_variable cv;
  HWND window = nullptr;
  DWORD thread_id = 0;
  // A window procedure runs on the thread that created the window, so this thread needs its own
  // message loop while the test thread blocks in send.
  std::thread ui([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = answering_window;
    wc.lpszClassName = u"PmmTestWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"PmmTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The server pointer is stored before the window handle is published, so the procedure finds
    // it set at the first delivery.
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(server_));
    {
      std::lock_guard g(lock);
      window = w;
      thread_id = GetCurrentThreadId();
    }
    cv.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(w);
  });
  {
    std::unique_lock l(lock);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return window != nullptr; }));
  }
  ASSERT_TRUE(RtvxSetWindowCallback(server_, window, WM_APP + 7));
  EXPECT_EQ(send(session(), "ping"), "window:ping");
  // WM_QUIT makes GetMessageW return 0, which ends the loop. The window is then destroyed on its
  // own thread, as Windows requires, and the join completes before TearDown closes the server.
  PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
  ui.join();
}

}  // namespace

namespace {

// Requests written to the manager pipe by hand.
class ManagerPipe : public MessagingServer {
 protected:
  // Builds a request the manager accepts, with the caller's real process id and user name; tests
  // then spoil one field at a time. The copies write no terminator, so the zeros behind both names
  // have to come from CvxInitMsgHeader.
  static VX_MSG_HEADER header(DWORD command, const char16_t* server = kName) {
    VX_MSG_HEADER h;
    CvxInitMsgHeader(&h);
    h.command = command;
    h.process_id = GetCurrentProcessId();
    std::u16string_view(server).copy(h.server_name, VX_SERVER_NAME_CHARS);
    WCHAR me[260] = {};
    DWORD n = 260;
    GetUserNameW(me, &n);
    std::u16string_view(me).copy(h.user_name, VX_NAME_CHARS);
    return h;
  }
  // The reply's bytes, or nullopt when the manager closed without one.
  static std::optional<std::vector<BYTE>> exchange(const VX_MSG_HEADER& h, std::string_view payload = {}) {
    std::u16string pipe = PMM_PIPE_NAME;
    HANDLE p = CvxConnectToServer(nullptr, pipe.c_str());
    EXPECT_NE(p, INVALID_HANDLE_VALUE);
    std::vector<BYTE> request(sizeof h + payload.size());
    std::memcpy(request.data(), &h, sizeof h);
    if (!payload.empty()) std::memcpy(request.data() + sizeof h, payload.data(), payload.size());
    std::optional<std::vector<BYTE>> out;
    if (CvxSendData(p, request.data(), static_cast<DWORD>(request.size()))) {
      std::vector<BYTE> reply(VX_MSG_BUFFER_SIZE);
      DWORD got = 0;
      if (CvxRecvData(p, reply.data(), static_cast<DWORD>(reply.size()), &got)) {
        reply.resize(got);
        out = reply;
      }
    }
    CloseHandle(p);
    return out;
  }
  // Registration, echo and probe replies are all read through the same leading structure. A
  // missing or short reply gives 0xFFFFFFFF, so the comparison fails without reading past the end.
  static DWORD result_of(const std::optional<std::vector<BYTE>>& reply) {
    VX_SERVER_REGISTER_RESPONSE h{};
    if (!reply || reply->size() < sizeof h) return 0xFFFFFFFFu;
    std::memcpy(&h, reply->data(), sizeof h);
    return h.result;
  }
};

TEST_F(ManagerPipe, RegistrationChecksTheSender) {
  VX_MSG_HEADER other_process = header(VX_CMD_REGISTER);
  // The id is one off from the real sender, while the rest of the header stays valid.
  other_process.process_id += 1;
  EXPECT_EQ(result_of(exchange(other_process)), static_cast<DWORD>(VX_ERR_BAD_HEADER));
  VX_MSG_HEADER other_user = header(VX_CMD_REGISTER);
  std::u16string_view(u"somebody-else").copy(other_user.user_name, VX_NAME_CHARS);
  // "somebody-else" has 13 characters, so the rest of the field, including its last element, is
  // cleared. Otherwise the tail of a longer real name would remain behind it.
  std::fill(other_user.user_name + 13, other_user.user_name + VX_NAME_CHARS + 1, u'\0');
  EXPECT_EQ(result_of(exchange(other_user)), static_cast<DWORD>(VX_ERR_BAD_HEADER));
  // Nothing was registered by those.
  EXPECT_EQ(result_of(exchange(header(VX_CMD_UNREGISTER))), static_cast<DWORD>(VX_ERR_NOT_REGISTERED));

  // The registration outlives the connection that made it: exchange closes the pipe, and the
  // unregister arrives over a new one. The second unregister shows that the first removed the
  // entry.
  auto registered = exchange(header(VX_CMD_REGISTER));
  ASSERT_EQ(result_of(registered), static_cast<DWORD>(VX_OK));
  EXPECT_EQ(registered->size(), sizeof(VX_SERVER_REGISTER_RESPONSE));
  EXPECT_EQ(result_of(exchange(header(VX_CMD_UNREGISTER))), static_cast<DWORD>(VX_OK));
  EXPECT_EQ(result_of(exchange(header(VX_CMD_UNREGISTER))), static_cast<DWORD>(VX_ERR_NOT_REGISTERED));
}

TEST_F(ManagerPipe, EchoProbeAndMalformedRequests) {
  VX_MSG_HEADER echo = header(VX_CMD_RELAY);
  echo.flags = VX_FLAG_ECHO;
  auto reply = exchange(echo, "0123456789");
  ASSERT_TRUE(reply);
  // 546 is 536 bytes ahead of the payload plus the 10 bytes sent. No server is registered here, so
  // the echo comes from the manager itself.
  ASSERT_EQ(reply->size(), 546u);
  EXPECT_EQ(result_of(reply), static_cast<DWORD>(VX_OK));
  EXPECT_EQ(std::string(reply->begin() + 536, reply->end()), "0123456789");

  VX_MSG_HEADER probe = header(VX_CMD_PROBE);
  // The probe's result must equal what the same runtime function returns inside the test process.
  EXPECT_EQ(result_of(exchange(probe)), CvxServerProcEx(0));

  // An unknown command and a wrong tag are met by closing the pipe without a reply, not by an
  // error code.
  EXPECT_FALSE(exchange(header(7)));
  VX_MSG_HEADER bad_tag = header(VX_CMD_RELAY);
  bad_tag.tag2 = 0;
  EXPECT_FALSE(exchange(bad_tag));
}

}  // namespace
