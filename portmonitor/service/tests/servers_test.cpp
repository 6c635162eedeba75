// Messaging servers of the runtime, registered with the installed manager
// service and reached through it from sessions, as the listener modules use them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager_fixture.h"
#include "pmm_names.h"
#include "win/ids.h"
#include "win/thread.h"
#include "win/user.h"

namespace {

using namespace pmm_test;

constexpr char16_t kName[] = u"TestServer";

// What the callback saw and did; the test decides how it answers.
struct Program {
  enum How { kEcho, kKeep } how = kEcho;
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> received;
  LPVOID kept = nullptr;   // a message left unanswered
  DWORD second_answer = 0;  // the code of answering a second time
  std::vector<DWORD> post_codes;
};

void WINAPI on_message(LPVOID server, LPVOID message, LPVOID user, LPVOID data, DWORD size) {
  auto* p = static_cast<Program*>(user);
  std::string text(static_cast<const char*>(data), size);
  std::unique_lock l(p->lock);
  p->received.push_back(text);
  if (text == "post") {
    char one = 'x';
    RtvxResponseMessage(server, message, nullptr, 0);
    p->post_codes.push_back(RtvxGetLastError());
    RtvxResponseMessage(server, message, &one, 1);
    p->post_codes.push_back(RtvxGetLastError());
    RtvxCloseMessage(server, message);
  } else if (p->how == Program::kEcho) {
    std::string back(text.rbegin(), text.rend());
    EXPECT_TRUE(RtvxResponseMessage(server, message, back.data(), static_cast<DWORD>(back.size())));
    RtvxResponseMessage(server, message, back.data(), 1);
    p->second_answer = RtvxGetLastError();
    EXPECT_TRUE(RtvxCloseMessage(server, message));
  } else {
    p->kept = message;
  }
  p->cv.notify_all();
}

class MessagingServer : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(start_service_only(u"netpmsvc64"));
  }
  void TearDown() override {
    for (LPVOID s : sessions_) RtvxCloseSession(s);
    if (server_) {
      EXPECT_TRUE(RtvxCloseServer(server_)) << RtvxGetLastError();
    }
    stop_and_delete_service();
    TempRootTest::TearDown();
  }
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
    if (!RtvxSendMessage(s, text.data(), static_cast<DWORD>(text.size()), reply, sizeof reply, &n)) {
      if (code) *code = RtvxGetLastError();
      return std::nullopt;
    }
    return std::string(reply, n);
  }
  LPVOID server_ = nullptr;
  Program program_;
  std::vector<LPVOID> sessions_;
};

TEST_F(MessagingServer, NamesAndHandlesAreChecked) {
  EXPECT_EQ(RtvxInitServerW(u""), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  EXPECT_EQ(RtvxInitServerW(nullptr), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  std::u16string longest(64, u'n');
  EXPECT_EQ(RtvxInitServerW((longest + u"n").c_str()), nullptr);
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_SERVER_NAME));
  server_ = RtvxInitServerW(longest.c_str());
  ASSERT_NE(server_, nullptr) << RtvxGetLastError();

  int not_a_handle[64] = {};
  EXPECT_FALSE(RtvxSetMessageCallback(not_a_handle, on_message, nullptr));
  EXPECT_EQ(RtvxGetLastError(), static_cast<DWORD>(VX_ERR_INVALID_HANDLE));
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
  EXPECT_FALSE(send(s, "early", &code));
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_NO_DELIVERY_MODE));

  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  EXPECT_EQ(send(s, "hello"), "olleh");
  EXPECT_EQ(program_.second_answer, static_cast<DWORD>(VX_ERR_CANNOT_ANSWER));
  // Several messages, one after the other, on one session.
  EXPECT_EQ(send(s, "ab"), "ba");
}

TEST_F(MessagingServer, PostedMessageHasNoReplyRoom) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  LPVOID s = session();
  EXPECT_TRUE(RtvxPostMessage(s, "post", 4)) << RtvxGetLastError();
  std::unique_lock l(program_.lock);
  ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.post_codes.size() == 2; }));
  EXPECT_EQ(program_.post_codes[0], static_cast<DWORD>(VX_ERR_CANNOT_ANSWER));
  EXPECT_EQ(program_.post_codes[1], static_cast<DWORD>(VX_ERR_REPLY_BUFFER));
}

TEST_F(MessagingServer, UnansweredMessageTimesOutAndCannotBeAnsweredLater) {
  server_ = RtvxInitServerW(kName);
  ASSERT_NE(server_, nullptr);
  program_.how = Program::kKeep;
  ASSERT_TRUE(RtvxSetMessageCallback(server_, on_message, &program_));
  LPVOID s = session(VX_FLAG_TIMEOUT);
  ASSERT_TRUE(RtvxSetTimeout(s, 100));
  DWORD code = 0;
  EXPECT_FALSE(send(s, "wait", &code));
  EXPECT_EQ(code, static_cast<DWORD>(VX_ERR_SERVER_TIMEOUT));
  LPVOID kept = nullptr;
  {
    std::unique_lock l(program_.lock);
    ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.kept != nullptr; }));
    kept = program_.kept;
  }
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
  std::thread sender([&] { reply = send(s, "wait", &code); });
  {
    std::unique_lock l(program_.lock);
    ASSERT_TRUE(program_.cv.wait_for(l, 5s, [&] { return program_.kept != nullptr; }));
  }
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
  std::thread ui([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = answering_window;
    wc.lpszClassName = u"PmmTestWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"PmmTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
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
  PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
  ui.join();
}

}  // namespace
