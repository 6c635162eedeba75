// Headers, utilities, the per-thread code, the heap and the transport of the runtime.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "helpers/local_name.h"
#include "netpmrt.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/identity.h"
#include "win/ids.h"
#include "win/pipe.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/sync.h"
#include "zrt/clock.h"
#include "zrt/config.h"
#include "zrt/pipes.h"
#include "win/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using RuntimeTest = zrt::testing::TempRootTest;

// Builds a request as raw bytes: an initialised header followed by the given number of 0x41 bytes.
// The edit runs before the header is copied in, so a caller can spoil one field and leave the rest
// valid. Without an edit and with a payload of 0 the result is exactly sizeof(VX_MSG_HEADER) bytes
// long.
std::vector<BYTE> request_bytes(size_t payload, void (*edit)(VX_MSG_HEADER&) = nullptr) {
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  if (edit) edit(h);
  std::vector<BYTE> v(sizeof h + payload, 0x41);
  std::memcpy(v.data(), &h, sizeof h);
  return v;
}

TEST_F(RuntimeTest, ReceivedRequestsAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD expected;
  };
  std::vector<BYTE> cut = request_bytes(0);
  // One byte less than a header, so the length has to be checked before the fields are read.
  cut.pop_back();
  // A refused case differs from a good request in one respect, so a failing line points at one
  // check. The payload limit is tested from both sides: 4096 bytes pass and 4097 do not. A header
  // without a payload is a good request.
  const std::vector<Case> cases = {
      {"header and 4096 bytes", request_bytes(4096), VX_OK},
      {"header alone", request_bytes(0), VX_OK},
      {"payload of 4097 bytes", request_bytes(4097), VX_ERR_BAD_HEADER},
      {"cut header", cut, VX_ERR_BAD_HEADER},
      {"size 691", request_bytes(0, [](VX_MSG_HEADER& h) { h.size = 691; }), VX_ERR_BAD_HEADER},
      {"first tag", request_bytes(0, [](VX_MSG_HEADER& h) { h.tag1 ^= 1; }), VX_ERR_BAD_HEADER},
      {"second tag", request_bytes(0, [](VX_MSG_HEADER& h) { h.tag2 = 0; }), VX_ERR_BAD_HEADER},
      {"command 7", request_bytes(0, [](VX_MSG_HEADER& h) { h.command = 7; }), VX_ERR_BAD_HEADER},
      {"reply capacity 4097", request_bytes(0, [](VX_MSG_HEADER& h) { h.reply_capacity = 4097; }),
       VX_ERR_BAD_HEADER},
      {"post flag 2", request_bytes(0, [](VX_MSG_HEADER& h) { h.post = 2; }), VX_ERR_BAD_HEADER},
  };
  for (const auto& c : cases) {
    VxRequestView view;
    EXPECT_EQ(CvxParseRequest(c.bytes, &view), c.expected) << c.what;
    // The view is looked at only when the request was accepted. The payload is what follows the
    // header: 4096 bytes in the first case and 0 in the second.
    if (c.expected == VX_OK) {
      EXPECT_EQ(view.payload.size(), c.bytes.size() - sizeof(VX_MSG_HEADER)) << c.what;
    }
  }
  // The same bad size given straight to the header check. Here the result is a plain FALSE and the
  // code has to be fetched from the thread's last error, whereas CvxParseRequest returns the code
  // itself.
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  h.size = 691;
  EXPECT_FALSE(CvxCheckMsgHeader(&h));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_BAD_HEADER);
}

TEST_F(RuntimeTest, TextFieldsEndAtTheFieldWithoutATerminator) {
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  // Fills the field to its last element, so no zero ends the text and the reader has to stop at
  // the field's own length.
  for (auto& c : h.server_name) c = u'x';
  EXPECT_EQ(CvxFieldText(h.server_name).size(), std::size(h.server_name));
  // A zero at index 3 ends the text there although more x characters follow it, which leaves
  // three.
  h.server_name[3] = 0;
  EXPECT_EQ(CvxFieldText(h.server_name), u"xxx");
}

TEST_F(RuntimeTest, ThreadCodesAreSeparateAndLeaveTheWindowsErrorAlone) {
  // A marker value that must outlast both the store and the read of the runtime's code, so it is
  // compared after each of them.
  SetLastError(1234);
  CvxSetLastError(VX_ERR_PIPE_OPEN);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
  EXPECT_EQ(GetLastError(), 1234u);
  // Starts at 99 so that the 0 expected below can only have come from the new thread. That thread
  // must not see the VX_ERR_PIPE_OPEN stored by this one.
  DWORD fresh = 99;
  std::thread([&] {
    fresh = RtvxGetLastError();
    CvxFreeTlsThread();
  }).join();
  EXPECT_EQ(fresh, 0u);
}

TEST_F(RuntimeTest, RefCountHeapKeepsABlockUntilItsLastFree) {
  VX_REFCOUNT_ALLOC* heap = CvxRefCountHeapInit();
  ASSERT_NE(heap, nullptr);
  // The count is 1 after the allocation and then runs 2, 1, 2, 1, 0 through the calls below. A
  // free that leaves a count above 0 also returns TRUE, so the result alone does not tell whether
  // the block has gone.
  void* block = CvxRefCountHeapAlloc(heap, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(CvxRefCountHeapAddRef(heap, block));
  EXPECT_TRUE(CvxRefCountHeapFree(heap, block));
  EXPECT_TRUE(CvxRefCountHeapAddRef(heap, block));  // still there with count 1
  EXPECT_TRUE(CvxRefCountHeapFree(heap, block));
  EXPECT_TRUE(CvxRefCountHeapFree(heap, block));
  EXPECT_FALSE(CvxRefCountHeapFree(heap, block));  // gone
  // An address that did not come from this heap is refused with FALSE and gains no count.
  int other = 0;
  EXPECT_FALSE(CvxRefCountHeapAddRef(heap, &other));
  // A null heap gives TRUE even for a block that is already gone, while the same free on the real
  // heap has just given FALSE.
  EXPECT_TRUE(CvxRefCountHeapFree(nullptr, block));
  CvxRefCountHeapAlloc(heap, 10);  // freed with the heap
  EXPECT_TRUE(CvxRefCountHeapDestroy(heap));
}

TEST_F(RuntimeTest, ModuleNameHasNoExtensionAndFolderEndsInABackslash) {
  WCHAR name[MAX_PATH], dir[MAX_PATH];
  ASSERT_TRUE(CvxGetModuleName(name, MAX_PATH));
  ASSERT_TRUE(CvxGetModuleDir(dir, MAX_PATH));
  EXPECT_EQ(std::u16string(name), u"netpmrt64");
  std::u16string d(dir);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), u'\\');
  // Four characters cannot hold the nine of netpmrt64 and a terminator. The call has to fail
  // instead of handing back a shortened name.
  WCHAR tiny[4];
  EXPECT_FALSE(CvxGetModuleName(tiny, 4));
}

TEST_F(RuntimeTest, OsVersionCodes) {
  struct Case {
    const char* major;
    const char* minor;
    DWORD code;
  };
  // 5.0, 5.1 and 5.2 have a code each. From 6.0 on they share one: 6.0, 6.3 and 10.0 all give 40.
  // A version below 5, such as 4.0, gives 0.
  for (const Case& c : {Case{"5", "0", 10}, Case{"5", "1", 20}, Case{"5", "2", 30}, Case{"6", "0", 40},
                        Case{"6", "3", 40}, Case{"10", "0", 40}, Case{"4", "0", 0}}) {
    // The version is changed between calls in one process, so a code remembered from the first
    // call would fail the second case.
    zrt::config::set("os.major", c.major);
    zrt::config::set("os.minor", c.minor);
    EXPECT_EQ(CvxGetOsVersion(), c.code) << c.major << "." << c.minor;
  }
}

TEST_F(RuntimeTest, LocalComputerNames) {
  // The name in lower case shows that the comparison ignores case. Null and an empty name stand
  // for this computer as well.
  std::u16string lower = local_name_in_lower_case();
  ASSERT_FALSE(lower.empty());
  EXPECT_TRUE(CvxIsLocalComputer(nullptr));
  EXPECT_TRUE(CvxIsLocalComputer(u""));
  EXPECT_TRUE(CvxIsLocalComputer(lower.c_str()));
  EXPECT_FALSE(CvxIsLocalComputer(u"ELSEWHERE"));
}

TEST_F(RuntimeTest, TextCopiesUseTheAnsiCodePage) {
  // Six bytes become four characters: the two pairs after "Gr" are the UTF-8 forms of ü and ß, so
  // the code page in use here is UTF-8. A conversion byte by byte would give six characters.
  LPWSTR w = CvxA2W("Gr\xC3\xBC\xC3\x9F");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"Grüß");
  LPSTR a = CvxW2A(w);
  EXPECT_STREQ(a, "Gr\xC3\xBC\xC3\x9F");
  // Null gives an allocated empty text, not null, so the caller can read it without a check and
  // has to free it like the other results.
  LPWSTR empty = CvxA2W(nullptr);
  EXPECT_EQ(std::u16string(empty), u"");
  CvxFree(w);
  CvxFree(a);
  CvxFree(empty);
}

TEST_F(RuntimeTest, RegistryDwordValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PmrtTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The key stays in the registry when its handle is closed. The calls below get the root and the
  // path, not this handle.
  RegCloseKey(key);
  DWORD v = 0;
  // The key is there but the value is not yet, and that is a failure, not a value of 0.
  EXPECT_FALSE(CvxGetReigistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PmrtTest", u"Count", &v));
  EXPECT_TRUE(CvxSetReigistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PmrtTest", u"Count", 7));
  EXPECT_TRUE(CvxGetReigistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PmrtTest", u"Count", &v));
  EXPECT_EQ(v, 7u);
  // Setting a value does not create a missing key.
  EXPECT_FALSE(CvxSetReigistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NoSuchKey", u"Count", 7));
}

TEST_F(RuntimeTest, NullSessionPipeListChangesOnlyWhenItMust) {
  HKEY key = nullptr;
  const char16_t* path = u"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The zero the compiler adds to the literal is the second of the two that end a REG_MULTI_SZ
  // list. The array has 17 characters, and sizeof below passes all 34 bytes, the final zero
  // included.
  const char16_t initial[] = u"netlogon\0lsarpc\0";
  ASSERT_EQ(RegSetValueExW(key, u"NullSessionPipes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(initial),
                           sizeof initial),
            ERROR_SUCCESS);
  // Reads the value back with its inner zeros. The registry counts in bytes, so half of that is
  // the number of characters, and the string is built from that count because a plain conversion
  // would stop after the first name.
  auto list = [&] {
    WCHAR data[256] = {};
    DWORD bytes = sizeof data, type = 0;
    RegQueryValueExW(key, u"NullSessionPipes", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    return std::u16string(data, bytes / 2);
  };
  EXPECT_TRUE(CvxSetupNullPipe(u"ZRT6200NPMMOptUIPipe"));
  // The length is spelled out because of the inner zeros: 8 + 1 for netlogon, 6 + 1 for lsarpc, 20
  // + 1 for the new name and 1 for the end of the list make 38. The new name goes to the end.
  EXPECT_EQ(list(), std::u16string(u"netlogon\0lsarpc\0ZRT6200NPMMOptUIPipe\0\0", 38));
  // Adding a name that is already listed counts as success, and so does removing one that is
  // absent further down.
  EXPECT_TRUE(CvxSetupNullPipe(u"lsarpc"));
  EXPECT_TRUE(CvxUnsetupNullPipe(u"lsarpc"));
  // The entry in the middle goes and its neighbours close up: 9 + 21 + 1 = 31 characters.
  EXPECT_EQ(list(), std::u16string(u"netlogon\0ZRT6200NPMMOptUIPipe\0\0", 31));
  EXPECT_TRUE(CvxUnsetupNullPipe(u"absent"));
  RegCloseKey(key);
}

TEST_F(RuntimeTest, WaitOnMoreThanSixtyFourHandles) {
  std::vector<HANDLE> events(127);
  // Manual-reset events stay signalled after a wait, so a handle set once still counts in the
  // waits that follow.
  for (auto& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // 65 handles, wait for any: the 65th is the first of the second set.
  SetEvent(events[64]);
  // The result counts from the start of the whole array, not from the start of a set: index 64
  // comes back as WAIT_OBJECT_0 + 64.
  EXPECT_EQ(CvxWaitForMultipleObjects(65, events.data(), FALSE, 5000), WAIT_OBJECT_0 + 64);
  // The same array cut to 64 handles leaves out the signalled one at index 64, so nothing is
  // ready.
  EXPECT_EQ(CvxWaitForMultipleObjects(64, events.data(), FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // 127 handles in three sets: one unsignalled handle in the third set times out.
  for (size_t i = 0; i < 126; ++i) SetEvent(events[i]);
  EXPECT_EQ(CvxWaitForMultipleObjects(127, events.data(), TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(events[126]);
  EXPECT_EQ(CvxWaitForMultipleObjects(127, events.data(), TRUE, 5000), WAIT_OBJECT_0);
  // Only 127 handles exist, so a count of 4033 has to be refused from the number alone, before any
  // handle past the array is read.
  EXPECT_EQ(CvxWaitForMultipleObjects(4033, events.data(), FALSE, 0), static_cast<DWORD>(WAIT_FAILED));
  for (auto e : events) CloseHandle(e);
}

// A listener on a thread of the test, answering every request with its length.
class ListenerTest : public RuntimeTest {
 protected:
  // Both the longest request the listener takes and the reply capacity that the callback is told.
  static constexpr DWORD kBuffer = 100;
  void SetUp() override {
    RuntimeTest::SetUp();
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Two instances listen, at most four workers serve, and a worker waits up to 1000 ms for a
    // request. The fixture is passed as the context, which the callback leaves unused.
    listener_ = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtListenerTest", kBuffer, 2, 4, 1000, stop_, answer, this);
    ASSERT_NE(listener_, nullptr) << RtvxGetLastError();
    // The wait procedure runs until the stop event is set, so it needs its own thread. Its result
    // may be read only after the join.
    thread_ = std::thread([this] { result_ = CvxPipeListenerWaitProc(listener_); });
  }
  // The order matters: the stop ends the wait procedure, the join makes result_ readable, the
  // listener is destroyed, and the stop event it was given is closed after that. A test that has
  // already stopped and joined is fine, since setting the event again changes nothing and the
  // thread is no longer joinable.
  void TearDown() override {
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    EXPECT_TRUE(result_);
    EXPECT_TRUE(CvxPipeListenerDestroy(listener_, 5000));
    CloseHandle(stop_);
    RuntimeTest::TearDown();
  }
  // Runs on a worker's thread. It first checks the client's identity: the process id handed over
  // must be that of this process, where the test's client runs too, and must match what the pipe
  // itself reports.
  static BOOL WINAPI answer(VX_PIPE_CLINENT_INFO* client, const BYTE* request, DWORD length, BYTE* reply,
                            DWORD capacity, DWORD* reply_length, LPVOID, HANDLE stop) {
    ULONG pid = 0;
    if (!client || client->process_id != GetCurrentProcessId() || !GetNamedPipeClientProcessId(client->pipe, &pid) ||
        pid != client->process_id)
      return FALSE;
    // The length is compared first so that memcmp does not read past a shorter request.
    if (length == 4 && std::memcmp(request, "wait", 4) == 0) {
      WaitForSingleObject(stop, 10000);  // a worker that is still busy at the stop
      return FALSE;
    }
    // The reply is the request's length as a DWORD, so it is 4 bytes long for a request of any
    // size.
    std::memcpy(reply, &length, sizeof length);
    *reply_length = sizeof length;
    // A capacity other than the buffer size turns the answer into a failure, which the tests
    // notice as a missing reply.
    return capacity == kBuffer;
  }
  HANDLE stop_ = nullptr;
  VX_PIPE_LISTENER_INFO* listener_ = nullptr;
  std::thread thread_;
  BOOL result_ = FALSE;
};

TEST_F(ListenerTest, RequestOfTheBufferSizeIsServedAndOneByteMoreClosesTheConnection) {
  HANDLE pipe = CvxConnectToServer(nullptr, u"PmrtListenerTest");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::vector<BYTE> request(kBuffer, 1);
  DWORD answer = 0, got = 0;
  ASSERT_TRUE(CvxSendData(pipe, request.data(), kBuffer));
  ASSERT_TRUE(CvxRecvData(pipe, &answer, sizeof answer, &got));
  EXPECT_EQ(answer, kBuffer);
  request.push_back(1);
  // The send of 101 bytes itself succeeds. The refusal shows only at the next receive, when the
  // server has closed the connection.
  ASSERT_TRUE(CvxSendData(pipe, request.data(), kBuffer + 1));
  EXPECT_FALSE(CvxRecvData(pipe, &answer, sizeof answer, &got));
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_READ);
  CloseHandle(pipe);
}

TEST_F(ListenerTest, ReplyLongerThanTheReceiveBufferFailsAndTheNextMessageIsWhole) {
  HANDLE pipe = CvxConnectToServer(u"", u"PmrtListenerTest");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // Smaller than the 4-byte reply, so the receive has to fail. What did not fit must not stay in
  // the pipe, or the next receive would begin with the tail of this reply.
  BYTE small[2];
  DWORD got = 0;
  ASSERT_TRUE(CvxSendData(pipe, "abc", 3));
  EXPECT_FALSE(CvxRecvData(pipe, small, sizeof small, &got));
  DWORD answer = 0;
  ASSERT_TRUE(CvxSendData(pipe, "abcde", 5));
  // Gets 5, the length of the second request. Leftovers of the first reply would show up here as
  // another number or another length.
  ASSERT_TRUE(CvxRecvData(pipe, &answer, sizeof answer, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(answer, 5u);
  CloseHandle(pipe);
}

TEST_F(ListenerTest, StopEndsWorkersAndClosesTheirClients) {
  HANDLE pipe = CvxConnectToServer(nullptr, u"PmrtListenerTest");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  HANDLE idle = CvxConnectToServer(nullptr, u"PmrtListenerTest");
  ASSERT_NE(idle, INVALID_HANDLE_VALUE);
  // One round trip: the idle client's worker now waits for its next request.
  DWORD answer = 0, got = 0;
  ASSERT_TRUE(CvxSendData(idle, "x", 1));
  ASSERT_TRUE(CvxRecvData(idle, &answer, sizeof answer, &got));
  ASSERT_TRUE(CvxSendData(pipe, "wait", 4));
  SetEvent(stop_);
  // Joined here so that the listener has ended before the receives are tried. TearDown then finds
  // nothing to join.
  thread_.join();
  EXPECT_FALSE(CvxRecvData(pipe, &answer, sizeof answer, &got));
  // The worker that waited for a read ends at the stop as well.
  EXPECT_FALSE(CvxRecvData(idle, &answer, sizeof answer, &got));
  CloseHandle(pipe);
  CloseHandle(idle);
}

TEST_F(RuntimeTest, WithAllWorkersBusyAClientWaitsTenSecondsAndFails) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Two events shared with the callback through its context: entered tells the test that the
  // worker has arrived, and release lets it go again.
  struct Gate {
    HANDLE entered, release;
  } gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // The worker stays busy in its callback until the test releases it.
  auto echo = [](VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD, BYTE*, DWORD, DWORD* n, LPVOID context, HANDLE) -> BOOL {
    auto* g = static_cast<Gate*>(context);
    SetEvent(g->entered);
    WaitForSingleObject(g->release, INFINITE);
    *n = 0;
    return TRUE;
  };
  // Instance count 5 is cut to the worker limit of 1.
  VX_PIPE_LISTENER_INFO* l = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtBusy", 64, 5, 1, 1000, stop, echo, &gate);
  // The callback gets a pointer to the gate, which lives on this stack, so the function must not
  // leave while a worker may still use it.
  ASSERT_NE(l, nullptr);
  BOOL result = FALSE;
  DWORD code = 0;
  std::thread t([&] {
    result = CvxPipeListenerWaitProc(l);
    // The code is kept per thread, so it has to be fetched on the listener's thread for the
    // message of the final check.
    code = RtvxGetLastError();
  });
  HANDLE first = CvxConnectToServer(nullptr, u"PmrtBusy");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  BYTE b = 0;
  ASSERT_TRUE(CvxSendData(first, "x", 1));  // its worker runs the callback, nothing listens
  // In real time until the worker is in the callback: the worker's read is a
  // timed wait, which virtual time would end before the request comes in.
  ASSERT_EQ(WaitForSingleObject(gate.entered, 10000), WAIT_OBJECT_0);
  // Virtual time lets the second client's ten seconds pass without a real wait. The clock starts
  // at 1000, so it has to show at least 11000 when the connect gives up.
  zrt::clock::use_virtual(1000);
  uint64_t start = zrt::clock::now_ms();
  EXPECT_EQ(CvxConnectToServer(nullptr, u"PmrtBusy"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
  EXPECT_GE(zrt::clock::now_ms() - start, 10000u);
  // Back to real time before the worker is released: it returns to its timed read, which virtual
  // time could end before the first client has its reply.
  zrt::clock::use_real();
  SetEvent(gate.release);
  // An empty reply is still a message: the receive succeeds although no byte comes.
  ASSERT_TRUE(CvxRecvData(first, &b, 1, &n));
  // When the first client goes, its worker ends and an instance listens again
  // (until then the pipe's name is gone with the worker's instance).
  CloseHandle(first);
  HANDLE second = INVALID_HANDLE_VALUE;
  // Up to 500 tries with 10 ms between them. A single try would not do, as a connect fails at once
  // while the name is missing.
  for (int i = 0; i < 500 && second == INVALID_HANDLE_VALUE; ++i) {
    second = CvxConnectToServer(nullptr, u"PmrtBusy");
    if (second == INVALID_HANDLE_VALUE) Sleep(10);
  }
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  SetEvent(stop);
  t.join();
  EXPECT_TRUE(result) << code;
  EXPECT_TRUE(CvxPipeListenerDestroy(l, 5000));
  CloseHandle(stop);
  CloseHandle(gate.entered);
  CloseHandle(gate.release);
}

// One instance and one worker: each client after the one before finds the
// name, whether the last worker still holds its instance or a new one listens.
TEST_F(RuntimeTest, AServersNameStaysWhileAWorkerHandsItsInstanceBack) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto echo = [](VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD, BYTE*, DWORD, DWORD* n, LPVOID, HANDLE) -> BOOL {
    *n = 0;
    return TRUE;
  };
  VX_PIPE_LISTENER_INFO* l = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtOneByOne", 64, 1, 1, 1000, stop, echo, nullptr);
  ASSERT_NE(l, nullptr);
  BOOL result = FALSE;
  std::thread t([&] { result = CvxPipeListenerWaitProc(l); });
  // There is no pause or retry between rounds, so the connect itself has to bridge the moment in
  // which the only worker gives its instance back.
  for (int round = 0; round < 50; ++round) {
    HANDLE c = CvxConnectToServer(nullptr, u"PmrtOneByOne");
    // A failed round breaks out of the loop instead of leaving the function, because a std::thread
    // destroyed before its join ends the whole process.
    EXPECT_NE(c, INVALID_HANDLE_VALUE) << "round " << round << ": " << RtvxGetLastError();
    if (c == INVALID_HANDLE_VALUE) break;
    DWORD n = 0;
    BYTE b = 0;
    EXPECT_TRUE(CvxSendData(c, "x", 1));
    EXPECT_TRUE(CvxRecvData(c, &b, 1, &n));
    CloseHandle(c);
  }
  SetEvent(stop);
  t.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(CvxPipeListenerDestroy(l, 5000));
  CloseHandle(stop);
}

// A client waiting for a busy server's instance fails as soon as the server
// has gone, not at the end of its ten seconds.
TEST_F(RuntimeTest, AClientWaitingForABusyServerFailsWhenTheServerGoes) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Gate {
    HANDLE entered, release;
  } gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Keeps the only worker in its callback, without a time limit, until the test sets release. The
  // pipe exists meanwhile but has no free instance.
  auto hold_worker = [](VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD, BYTE*, DWORD, DWORD* n, LPVOID context,
                        HANDLE) -> BOOL {
    auto* g = static_cast<Gate*>(context);
    SetEvent(g->entered);
    WaitForSingleObject(g->release, INFINITE);
    *n = 0;
    return TRUE;
  };
  VX_PIPE_LISTENER_INFO* l =
      CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtGone", 64, 1, 1, 1000, stop, hold_worker, &gate);
  ASSERT_NE(l, nullptr);
  std::thread t([&] { CvxPipeListenerWaitProc(l); });
  HANDLE first = CvxConnectToServer(nullptr, u"PmrtGone");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CvxSendData(first, "x", 1));
  // In real time until the worker has its request. Its timed read is then over and does not count
  // among the timed waiters below.
  ASSERT_EQ(WaitForSingleObject(gate.entered, 10000), WAIT_OBJECT_0);
  // Held virtual time: the waiting client's pauses end only when the test moves the clock.
  zrt::clock::use_virtual(0);
  zrt::clock::hold(true);
  // The one value polled while the client runs, hence atomic and set last. The handle and the code
  // are plain variables, read after the join.
  std::atomic<bool> done{false};
  HANDLE second = nullptr;
  DWORD code = 0;
  std::thread client([&] {
    second = CvxConnectToServer(nullptr, u"PmrtGone");
    code = RtvxGetLastError();
    done = true;
  });
  bool waiting = false;
  for (int i = 0; i < 5000 && !waiting; ++i) {
    // The worker waits on release without a limit and so does not count; the one timed waiter is
    // the second client. The loop gives up after about five real seconds.
    waiting = zrt::clock::timed_waiters() == 1;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waiting) << "the second client waits for an instance";
  // The server goes: its listener stops, the busy worker ends, the listener is destroyed.
  SetEvent(stop);
  // The wait procedure returns while its worker is still in the callback. The worker is released
  // after that, and the destroy call then has up to 5000 ms for it to end.
  t.join();
  SetEvent(gate.release);
  EXPECT_TRUE(CvxPipeListenerDestroy(l, 5000));
  // At most 500 steps of 10 ms, so the clock gets no further than 5000 here. If the client is done
  // by then, it gave up because the server had gone and not because its ten seconds were over.
  for (int i = 0; i < 500 && !done; ++i) {
    zrt::clock::advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Lets a client that is still waiting run to its own time limit, so that the join returns even
  // when the test fails.
  zrt::clock::hold(false);
  client.join();
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(code, VX_ERR_PIPE_OPEN);
  EXPECT_LT(zrt::clock::now_ms(), 10000u) << "failed before its wait ran out";
  zrt::clock::use_real();
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  CloseHandle(first);
  CloseHandle(stop);
  CloseHandle(gate.entered);
  CloseHandle(gate.release);
}

// A listener whose workers wait at most kTimeout for a request, on the held
// virtual clock: time moves only when the test says.
class IdleClientTest : public RuntimeTest {
 protected:
  static constexpr DWORD kTimeout = 1000;
  // Used as the instance count and as the worker limit, so two idle clients are enough to leave no
  // free instance.
  static constexpr DWORD kWorkers = 2;
  void SetUp() override {
    RuntimeTest::SetUp();
    // The clock is virtual and held before the listener exists, so its waits start at 0 and do not
    // run on by themselves.
    zrt::clock::use_virtual(0);
    zrt::clock::hold(true);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener_ = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtIdle", 64, kWorkers, kWorkers, kTimeout, stop_, length_of,
                                    nullptr);
    ASSERT_NE(listener_, nullptr) << RtvxGetLastError();
    thread_ = std::thread([this] { CvxPipeListenerWaitProc(listener_); });
  }
  void TearDown() override {
    // The workers' ends take real time: in virtual time the bounded wait for
    // them would run out as soon as they are slow to be scheduled.
    zrt::clock::hold(false);
    zrt::clock::use_real();
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    EXPECT_TRUE(CvxPipeListenerDestroy(listener_, 5000));
    CloseHandle(stop_);
    RuntimeTest::TearDown();
  }
  static BOOL WINAPI length_of(VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD length, BYTE* reply, DWORD, DWORD* n,
                               LPVOID, HANDLE) {
    std::memcpy(reply, &length, sizeof length);
    *n = sizeof length;
    return TRUE;
  }
  // Waits (in real time, bounded) until `count` threads block in a timed wait.
  static bool timed_waits(size_t count) {
    // Ends after about five real seconds, so a waiter that does not come fails the test instead of
    // hanging it. The count has to match exactly: one waiter too many also keeps the result false.
    for (int i = 0; i < 5000; ++i) {
      if (zrt::clock::timed_waiters() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  HANDLE stop_ = nullptr;
  VX_PIPE_LISTENER_INFO* listener_ = nullptr;
  std::thread thread_;
};

TEST_F(IdleClientTest, IdleClientsAreDroppedAtTheTimeOutAndAWaitingRequestIsServed) {
  // Idle clients take every worker: nothing listens for the next one.
  HANDLE idle[kWorkers];
  for (HANDLE& h : idle) {
    h = CvxConnectToServer(nullptr, u"PmrtIdle");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  // Both workers must be in their timed reads before the clock moves, or their time-outs would
  // start late and the steps below would not add up.
  ASSERT_TRUE(timed_waits(kWorkers));
  // 0 means that the client has not finished. A failure is stored as 0xFFFFFFFF, so the polling
  // loop ends with either outcome.
  std::atomic<DWORD> answer{0};
  std::thread client([&] {
    HANDLE h = CvxConnectToServer(nullptr, u"PmrtIdle");  // waits for a free instance
    DWORD length = 0, got = 0;
    bool served = h != INVALID_HANDLE_VALUE && CvxSendData(h, "request", 7) &&
                  CvxRecvData(h, &length, sizeof length, &got);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    answer = served ? length : 0xFFFFFFFFu;
  });
  ASSERT_TRUE(timed_waits(kWorkers + 1)) << "the client waits for an instance";
  // Brings the clock to 999, one step short of the time-out. The peek below then succeeds, as the
  // pipes are still connected.
  zrt::clock::advance(kTimeout - 1);
  for (HANDLE h : idle) {
    DWORD available = 0;
    EXPECT_TRUE(PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) << "not dropped before the time-out";
  }
  // Past the time-out the idle workers end; the client then gets an instance
  // well within its ten seconds.
  zrt::clock::advance(1);
  // The clock moves in steps of 10 ms from 1000 and stops at 9000. It can therefore not use up the
  // client's ten seconds, which began at 0, however long the threads really take.
  for (int i = 0; i < 4000 && !answer; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (zrt::clock::now_ms() < 9000) zrt::clock::advance(10);
  }
  zrt::clock::hold(false);  // a client still waiting reaches its own end
  client.join();
  EXPECT_EQ(answer, 7u) << "at " << zrt::clock::now_ms() << " ms";
  EXPECT_LT(zrt::clock::now_ms(), 10000u);
  for (HANDLE h : idle) {
    DWORD length = 0, got = 0;
    EXPECT_FALSE(CvxRecvData(h, &length, sizeof length, &got)) << "the idle client's pipe is closed";
    CloseHandle(h);
  }
}

// A client of the pipe's own wire, so that a request can be written in pieces.
int raw_client(std::u16string_view name) {
  // Talks to the pipe's socket directly, because CvxSendData takes a message as a whole. Returns
  // the connected descriptor, which the caller closes, or -1.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = zrt::pipes::socket_path(name);
  // Copies the path without its terminator; the zeroed structure supplies that, so the path has to
  // be shorter than sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  // Two words go out and three come back, of which the first must be 0 for the connection to count
  // as open. A short write or read is treated like a refusal.
  uint32_t hello[2] = {0x5049505Au, 1}, reply[3] = {};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::write(fd, hello, sizeof hello) != sizeof hello || ::read(fd, reply, sizeof reply) != sizeof reply ||
      reply[0] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(IdleClientTest, ASlowButSteadyWriterIsServedAndOneThatStopsIsDropped) {
  // Four pieces take 2400 ms, more than the time-out of 1000, but with gaps of 600 each. Serving
  // them shows that arriving bytes start the time-out anew. After two pieces the writer falls
  // silent, and the next 1000 ms end the wait.
  struct Case {
    const char* what;
    int pieces;  // of the request's four, each 600 ms after the one before
    bool served;
  } cases[] = {{"every piece within the time-out", 4, true}, {"stops after two pieces", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With one case's worker still in a timed read, the count of 1 expected below could be met by
    // the wrong worker.
    ASSERT_TRUE(timed_waits(0)) << "the last case's worker has ended";
    int fd = raw_client(u"PmrtIdle");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(timed_waits(1)) << "the worker waits for the request";
    // A request on the wire starts with its length. It promises 16 bytes, four pieces of four, so
    // the worker keeps waiting until the last one is in.
    uint32_t length = 16;
    ASSERT_EQ(::write(fd, &length, 4), 4);
    for (int i = 0; i < c.pieces; ++i) {
      ASSERT_EQ(::write(fd, "abcd", 4), 4);
      zrt::clock::advance(600);
      // Lets a worker that is due look before the next piece comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The reply frame, or the end of the connection. The frame's length and
    // its data are two writes: a read may return the length alone.
    uint32_t frame[2] = {};
    size_t have = 0;
    bool closed = false;
    for (int i = 0; i < 800 && have < sizeof frame && !closed; ++i) {
      pollfd pf{fd, POLLIN, 0};
      if (::poll(&pf, 1, 5) != 1) {
        // The clock moves only while nothing of the reply has come. Once the length is in, the
        // data needs real time alone.
        if (have == 0) zrt::clock::advance(10);
        continue;
      }
      // Appends behind what has already been read, so a frame in two parts is put together in the
      // array.
      ssize_t n = ::read(fd, reinterpret_cast<char*>(frame) + have, sizeof frame - have);
      // A result of 0 is the end of the connection. An error is counted as the end too.
      if (n > 0) have += static_cast<size_t>(n);
      else closed = true;
    }
    if (c.served) {
      ASSERT_EQ(have, sizeof frame);
      // The first word is the length of the reply and the second its data, the callback's count of
      // the request bytes.
      EXPECT_EQ(frame[0], 4u);
      EXPECT_EQ(frame[1], 16u) << "the whole request reached the callback";
    } else {
      EXPECT_TRUE(closed) << "closed without a reply";
      EXPECT_EQ(have, 0u) << "closed without a reply";
      EXPECT_LT(zrt::clock::now_ms(), 10000u);
    }
    ::close(fd);
  }
}

// A connection keeps one buffer; a request that a delivered message still
// holds is left alone and the next request gets a buffer of its own.
TEST_F(RuntimeTest, AConnectionsBufferIsReusedUnlessAMessageHoldsIt) {
  // The listener is filled in after Init returns but before the listener's thread starts, so the
  // callback finds it set.
  struct Seen {
    VX_PIPE_LISTENER_INFO* listener = nullptr;
    std::vector<const BYTE*> requests;
    const BYTE* held = nullptr;
  } seen;
  auto record = [](VX_PIPE_CLINENT_INFO*, const BYTE* request, DWORD length, BYTE*, DWORD, DWORD* n, LPVOID context,
                   HANDLE) -> BOOL {
    auto* s = static_cast<Seen*>(context);
    // The addresses are kept to be compared, not read: a buffer may be filled again by the next
    // request.
    s->requests.push_back(request);
    if (length == 4 && std::memcmp(request, "hold", 4) == 0) {
      // As a message handed on to another thread keeps its request.
      CvxRefCountHeapAddRef(CvxPipeListenerHeap(s->listener), const_cast<BYTE*>(request));
      // From here on the buffer has a reference of its own, which the test has to give back at the
      // end.
      s->held = request;
    }
    *n = 0;
    return TRUE;
  };
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  seen.listener = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtHold", 64, 1, 1, 1000, stop, record, &seen);
  ASSERT_NE(seen.listener, nullptr);
  BOOL result = FALSE;
  std::thread t([&] { result = CvxPipeListenerWaitProc(seen.listener); });
  HANDLE pipe = CvxConnectToServer(nullptr, u"PmrtHold");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  BYTE b = 0;
  // Every send waits for its reply, so the callback has finished with one request before the next
  // is sent, and the four addresses are recorded in this order.
  for (const char* text : {"one", "two", "hold", "next"}) {
    ASSERT_TRUE(CvxSendData(pipe, text, DWORD(std::strlen(text))));
    ASSERT_TRUE(CvxRecvData(pipe, &b, 1, &n));
  }
  ASSERT_EQ(seen.requests.size(), 4u);
  // The first three requests share one address. The hold is taken during the third, so the fourth
  // is the first that has to go elsewhere.
  EXPECT_EQ(seen.requests[0], seen.requests[1]) << "one buffer for the connection";
  EXPECT_EQ(seen.requests[1], seen.requests[2]);
  EXPECT_NE(seen.requests[3], seen.held) << "the held request is not overwritten";
  EXPECT_EQ(std::memcmp(seen.held, "hold", 4), 0);
  CloseHandle(pipe);
  SetEvent(stop);
  t.join();
  EXPECT_TRUE(result);
  // Gives back the reference taken in the callback. The heap is reached through the listener, so
  // this has to come before the listener is destroyed.
  EXPECT_TRUE(CvxRefCountHeapFree(CvxPipeListenerHeap(seen.listener), const_cast<BYTE*>(seen.held)));
  EXPECT_TRUE(CvxPipeListenerDestroy(seen.listener, 5000));
  CloseHandle(stop);
}

TEST_F(ListenerTest, OtherComputersAndMissingPipesCannotBeOpened) {
  // The pipe named here does exist on this computer, so it is the computer's name that makes the
  // connect fail. A missing pipe gives the same code.
  EXPECT_EQ(CvxConnectToServer(u"ELSEWHERE", u"PmrtListenerTest"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
  EXPECT_EQ(CvxConnectToServer(nullptr, u"NoSuchPipe"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(RtvxGetLastError(), VX_ERR_PIPE_OPEN);
}

TEST_F(RuntimeTest, InstanceCountAndWorkerLimitStayWithinOneWait) {
  // 100 and 100 become 63 and 63: the wait array (stop, instances, workers) fits
  // the 64 handles of one wait, so the listener serves and ends normally.
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto echo = [](VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD, BYTE*, DWORD, DWORD* n, LPVOID, HANDLE) -> BOOL {
    *n = 0;
    return TRUE;
  };
  VX_PIPE_LISTENER_INFO* l = CvxPipeListenerInit(u"\\\\.\\pipe\\PmrtMany", 64, 100, 100, 1000, stop, echo, nullptr);
  ASSERT_NE(l, nullptr);
  BOOL result = FALSE;
  std::thread t([&] { result = CvxPipeListenerWaitProc(l); });
  HANDLE c = CvxConnectToServer(nullptr, u"PmrtMany");
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  BYTE b = 0;
  ASSERT_TRUE(CvxSendData(c, "x", 1));
  EXPECT_TRUE(CvxRecvData(c, &b, 1, &n));
  EXPECT_EQ(n, 0u);
  CloseHandle(c);
  SetEvent(stop);
  t.join();
  // A wait on more than 64 handles fails as a whole, so a TRUE here shows that the array stayed
  // within the limit.
  EXPECT_TRUE(result);
  EXPECT_TRUE(CvxPipeListenerDestroy(l, 5000));
  CloseHandle(stop);
}

TEST_F(RuntimeTest, EachBuildReachesTheManagerPipeOfItsOwnToken) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Answers any request with a bare response header, enough for a session to open and for a post
  // to succeed.
  auto echo = [](VX_PIPE_CLINENT_INFO*, const BYTE*, DWORD, BYTE* reply, DWORD, DWORD* n, LPVOID, HANDLE) -> BOOL {
    CvxInitMsgResponseHeader(reinterpret_cast<VX_SERVER_REGISTER_RESPONSE*>(reply));
    *n = sizeof(VX_SERVER_REGISTER_RESPONSE);
    return TRUE;
  };
  VX_PIPE_LISTENER_INFO* l = CvxPipeListenerInit(u"\\\\.\\pipe\\ZK-5500UPMMOptUIPipe", VX_MSG_BUFFER_SIZE, 2, 4,
                                                 1000, stop, echo, nullptr, VxPipeManager);
  ASSERT_NE(l, nullptr);
  std::thread t([&] { CvxPipeListenerWaitProc(l); });
  using Open = LPVOID (*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR);
  using Close = BOOL (*)(LPVOID);
  using Post = BOOL (*)(LPVOID, LPCVOID, DWORD);
  // Both widths of the usbpmrt build find the pipe above, and both widths of netpmrt do not. For
  // those two a null session is the right outcome.
  struct Case {
    const char16_t* module;
    bool reaches;
  };
  for (const Case& c : {Case{u"usbpmrt64", true}, Case{u"usbpmrt", true}, Case{u"netpmrt", false},
                        Case{u"netpmrt64", false}}) {
    HMODULE m = LoadLibraryW(c.module);
    ASSERT_NE(m, nullptr) << GetLastError();
    // The entries are looked up in the module just loaded, so that its own code runs and not the
    // build this test calls directly.
    auto open = reinterpret_cast<Open>(GetProcAddress(m, "RtvxOpenSessionByAddrW"));
    auto post = reinterpret_cast<Post>(GetProcAddress(m, "RtvxPostMessage"));
    auto close = reinterpret_cast<Close>(GetProcAddress(m, "RtvxCloseSession"));
    ASSERT_TRUE(open && post && close);
    LPVOID s = open(u"OVR_TLN5500U", 1, nullptr, nullptr);
    EXPECT_EQ(s != nullptr, c.reaches) << zrt::to_utf8(c.module);
    // The session belongs to the module's code and has to be closed before the library is freed.
    if (s) {
      EXPECT_TRUE(post(s, "x", 1));
      EXPECT_TRUE(close(s));
    }
    FreeLibrary(m);
  }
  SetEvent(stop);
  t.join();
  EXPECT_TRUE(CvxPipeListenerDestroy(l, 5000));
  CloseHandle(stop);
}

}  // namespace
