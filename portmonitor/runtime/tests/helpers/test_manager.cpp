// A small stand-in of the manager service for the session tests: it listens on
// the manager pipe of the runtime build and answers
//   probes                  with CvxServerProcEx of the argument;
//   relays with flag 0x8000 with the payload (posts: the reply header alone);
//   the payload "header?"   with what the request header carried (TestHeaderEcho);
//   the payload "bad-tag"   with a reply header whose second tag is wrong;
//   other relays            with 16385 (no messaging server of that name);
//   malformed requests      by closing the connection without a reply.
// Usage: pmrt_test_manager <ready event> <stop event>; it ends when the stop
// event is set (or after 60 s).
#include <cstring>
#include <string>

#include "netpmrt.h"
#include "pmm_names.h"
#include "test_manager.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/text.h"

namespace {

BOOL WINAPI answer(VX_PIPE_CLINENT_INFO*, const BYTE* request, DWORD length, BYTE* reply, DWORD capacity,
                   DWORD* reply_length, LPVOID, HANDLE) {
  VxRequestView req;
  if (CvxParseRequest(std::span<const BYTE>(request, length), &req) != VX_OK) {
    CvxSetLastError(VX_ERR_BAD_HEADER);
    return FALSE;
  }
  VX_SERVER_REGISTER_RESPONSE h;
  CvxInitMsgResponseHeader(&h);
  std::string payload(reinterpret_cast<const char*>(req.payload.data()), req.payload.size());
  DWORD extra = 0;
  const void* extra_data = nullptr;
  TestHeaderEcho echo{};
  if (req.header.command == VX_CMD_PROBE) {
    h.result = CvxServerProcEx(req.header.probe_argument);
  } else if (req.header.command != VX_CMD_RELAY) {
    h.result = VX_ERR_BAD_HEADER;
  } else if (payload == "bad-tag") {
    h.tag2 = 0x12345678u;
  } else if (payload == "header?") {
    echo = {req.header.timeout, req.header.flags, req.header.post, req.header.reply_capacity,
            req.header.process_id, {}};
    auto user = CvxFieldText(req.header.user_name);
    user.copy(echo.user_name, std::min<size_t>(user.size(), 259));
    extra = sizeof echo;
    extra_data = &echo;
  } else if (req.header.flags & VX_FLAG_ECHO) {
    if (!req.header.post) {
      extra = static_cast<DWORD>(req.payload.size());
      extra_data = req.payload.data();
    }
  } else {
    h.result = VX_ERR_NO_SERVER;
  }
  if (sizeof h + extra > capacity) return FALSE;
  std::memcpy(reply, &h, sizeof h);
  if (extra) std::memcpy(reply + sizeof h, extra_data, extra);
  *reply_length = static_cast<DWORD>(sizeof h + extra);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, zrt::to_utf16(argv[1]).c_str());
  HANDLE stop = OpenEventW(EVENT_ALL_ACCESS, FALSE, zrt::to_utf16(argv[2]).c_str());
  if (!ready || !stop) return 5;
  std::u16string pipe = std::u16string(u"\\\\.\\pipe\\") + PMM_PIPE_NAME;
  VX_PIPE_LISTENER_INFO* l =
      CvxPipeListenerInit(pipe.c_str(), VX_MSG_BUFFER_SIZE, 8, 32, 10000, stop, answer, nullptr, VxPipeManager);
  if (!l) return 6;
  SetEvent(ready);
  // The listener ends at the stop event; a forgotten manager ends by itself.
  HANDLE timer = CreateThread(
      nullptr, 0,
      [](LPVOID s) -> DWORD {
        if (WaitForSingleObject(s, 60000) == WAIT_TIMEOUT) SetEvent(s);
        return 0;
      },
      stop, 0, nullptr);
  BOOL ok = CvxPipeListenerWaitProc(l);
  BOOL destroyed = CvxPipeListenerDestroy(l, 5000);
  WaitForSingleObject(timer, INFINITE);
  CloseHandle(timer);
  CloseHandle(ready);
  CloseHandle(stop);
  return ok && destroyed ? 0 : 1;
}
