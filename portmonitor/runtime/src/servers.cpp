// Messaging servers: a program registers a name with the manager service, gets
// a private pipe back and listens on it; every relayed message is handed to the
// program on a thread of its own (a callback or a window message) and the
// worker waits for the program's answer.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netpmrt.h"
#include "runtime_internal.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/identity.h"
#include "win/ids.h"
#include "win/process.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"

namespace {

constexpr DWORD kServerTag1 = 0x12341001u;
constexpr DWORD kServerTag2 = 0x12341002u;
constexpr DWORD kMessageTag1 = 0x12341003u;
constexpr DWORD kMessageTag2 = 0x12341004u;
constexpr DWORD kBufferSize = 4788;
constexpr DWORD kInstances = 2;
constexpr DWORD kWorkers = 8;
constexpr DWORD kPipeTimeout = 10000;
constexpr DWORD kThreadWait = 10000;
constexpr DWORD kWorkerWait = 5000;
constexpr DWORD kReplyHeader = sizeof(VX_SERVER_REGISTER_RESPONSE);

enum : DWORD { kModeNone = 0, kModeCallback = 1, kModeWindow = 2 };

struct Server {
  DWORD tag1 = kServerTag1;
  DWORD size = sizeof(Server);
  WCHAR name[VX_SERVER_NAME_CHARS + 1] = {};
  DWORD mode = kModeNone;
  RTVX_MESSAGE_CALLBACK callback = nullptr;
  LPVOID user_value = nullptr;
  UINT window_message = 0;
  HWND window = nullptr;
  WCHAR pipe_name[VX_NAME_CHARS + 1] = {};
  VX_PIPE_LISTENER_INFO* listener = nullptr;
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
  std::mutex lock;
  // Delivery threads not yet seen ending, and whether the server closes (no
  // more deliveries start); both under the lock.
  std::vector<HANDLE> deliveries;
  bool closing = false;
  DWORD tag2 = kServerTag2;
};

// Lives in the listener's heap: a plain record, released with the heap's count.
struct Message {
  DWORD tag1;
  DWORD size;
  Server* server;
  LPVOID user_value;
  const BYTE* data;
  DWORD data_size;
  BYTE* reply;  // null: no reply room (posted, or no longer waited for)
  DWORD reply_capacity;
  DWORD reply_length;
  BYTE* request;  // the worker's block, referenced until the message is closed
  HANDLE answer;
  bool answered;
  // Where the message goes, taken with the user value under the server's
  // lock: the program may change them while a posted message is delivered.
  RTVX_MESSAGE_CALLBACK callback;
  HWND window;
  UINT window_message;
  DWORD tag2;
};

// Guards the reply room of every message: the worker withdraws it when it stops
// waiting, while the program may be answering on another thread.
std::mutex reply_lock;

Server* server_of(LPVOID handle) {
  auto* s = static_cast<Server*>(handle);
  if (!s || s->tag1 != kServerTag1 || s->size != sizeof(Server) || s->tag2 != kServerTag2) {
    CvxSetLastError(VX_ERR_INVALID_HANDLE);
    return nullptr;
  }
  return s;
}

Message* message_of(LPVOID handle) {
  auto* m = static_cast<Message*>(handle);
  if (!m || m->tag1 != kMessageTag1 || m->size != sizeof(Message) || m->tag2 != kMessageTag2) {
    CvxSetLastError(VX_ERR_INVALID_MESSAGE);
    return nullptr;
  }
  return m;
}

bool user_name(WCHAR (&field)[VX_NAME_CHARS + 1]) {
  DWORD chars = VX_NAME_CHARS + 1;
  if (!GetUserNameW(field, &chars)) return pmrt::fail(VX_ERR_USER_NAME);
  return true;
}

// One request to the manager pipe and its 536-byte reply. `bad_reply` is the
// code of a reply that is not a reply header.
bool ask_manager(const VX_MSG_HEADER& request, VX_SERVER_REGISTER_RESPONSE* reply, DWORD bad_reply) {
  std::u16string pipe(pmrt::manager_pipe_name());
  HANDLE h = CvxConnectToServer(nullptr, pipe.c_str());
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = CvxSendData(h, &request, sizeof request);
  if (!ok && GetLastError() == ERROR_NO_DATA) {
    CloseHandle(h);
    h = CvxConnectToServer(nullptr, pipe.c_str());
    if (h == INVALID_HANDLE_VALUE) return false;
    ok = CvxSendData(h, &request, sizeof request);
  }
  if (ok) {
    BYTE buffer[kReplyHeader];
    DWORD got = 0;
    ok = CvxRecvData(h, buffer, sizeof buffer, &got);
    VxReplyView view;
    if (ok && (got != kReplyHeader || CvxParseReply(std::span<const BYTE>(buffer, got), &view) != VX_OK)) {
      CvxSetLastError(bad_reply);
      ok = false;
    }
    if (ok) *reply = view.header;
  }
  if (!CloseHandle(h)) ok = pmrt::fail(VX_ERR_PIPE_CLOSE);
  return ok;
}

bool manager_request(Server& s, DWORD command, VX_SERVER_REGISTER_RESPONSE* reply, DWORD bad_reply) {
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  h.command = command;
  h.process_id = GetCurrentProcessId();
  pmrt::copy_field(h.server_name, CvxFieldText(s.name));
  if (!user_name(h.user_name)) return false;
  return ask_manager(h, reply, bad_reply);
}

DWORD WINAPI listener_thread(LPVOID parameter) {
  auto* s = static_cast<Server*>(parameter);
  CvxSetLastError(VX_OK);
  if (!CvxPipeListenerWaitProc(s->listener) && RtvxGetLastError() == VX_OK) CvxSetLastError(VX_ERR_UNSETTLED);
  DWORD code = RtvxGetLastError();
  CvxFreeTlsThread();
  return code;
}

DWORD WINAPI deliver_by_callback(LPVOID parameter) {
  auto* m = static_cast<Message*>(parameter);
  CvxSetLastError(VX_OK);
  m->callback(m->server, m, m->user_value, const_cast<BYTE*>(m->data), m->data_size);
  DWORD code = RtvxGetLastError();
  CvxFreeTlsThread();
  return code;
}

DWORD WINAPI deliver_by_window(LPVOID parameter) {
  auto* m = static_cast<Message*>(parameter);
  CvxSetLastError(VX_OK);
  RTVX_WINDOW_MESSAGE record{m, const_cast<BYTE*>(m->data), m->data_size};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(m->window, m->window_message, sizeof record, reinterpret_cast<LPARAM>(&record),
                           SMTO_NOTIMEOUTIFNOTHUNG, 0, &result))
    CvxSetLastError(VX_ERR_SYSTEM_CALL);
  DWORD code = RtvxGetLastError();
  CvxFreeTlsThread();
  return code;
}

// Runs one delivery under the server's lock; returns the reply's result code
// and sets the reply length.
DWORD deliver(Server& s, VX_REFCOUNT_ALLOC* heap, const VxRequestView& req, BYTE* request, BYTE* reply,
              DWORD reply_capacity, DWORD* reply_length) {
  if (s.closing) return VX_ERR_STOPPED;
  if (s.mode != kModeCallback && s.mode != kModeWindow) return VX_ERR_NO_DELIVERY_MODE;
  auto* m = static_cast<Message*>(CvxRefCountHeapAlloc(heap, sizeof(Message)));
  if (!m) return VX_ERR_CREATE_OBJECT;
  bool posted = req.header.post != 0;
  *m = Message{kMessageTag1, sizeof(Message), &s, s.user_value, req.payload.data(),
               static_cast<DWORD>(req.payload.size()), posted ? nullptr : reply + kReplyHeader,
               posted ? 0 : reply_capacity - kReplyHeader, 0, request, nullptr, false, s.callback, s.window,
               s.window_message, kMessageTag2};
  struct WorkerRef {
    VX_REFCOUNT_ALLOC* heap;
    Message* m;
    HANDLE event = nullptr;
    ~WorkerRef() {
      if (event) CloseHandle(event);
      CvxRefCountHeapFree(heap, m);
    }
  } worker{heap, m};
  worker.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!worker.event) return VX_ERR_CREATE_OBJECT;
  if (!DuplicateHandle(GetCurrentProcess(), worker.event, GetCurrentProcess(), &m->answer, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return VX_ERR_CREATE_OBJECT;
  if (!CvxRefCountHeapAddRef(heap, request)) {
    CloseHandle(m->answer);
    return VX_ERR_CREATE_OBJECT;
  }
  CvxRefCountHeapAddRef(heap, m);
  HANDLE t = CreateThread(nullptr, 0, s.mode == kModeCallback ? deliver_by_callback : deliver_by_window, m, 0,
                          nullptr);
  if (!t) {
    CvxRefCountHeapFree(heap, m);
    CvxRefCountHeapFree(heap, request);
    CloseHandle(m->answer);
    return VX_ERR_CREATE_OBJECT;
  }
  DWORD result = VX_OK;
  if (!posted) {
    HANDLE both[2] = {s.stop, worker.event};
    DWORD limit = (req.header.flags & VX_FLAG_TIMEOUT) ? req.header.timeout : INFINITE;
    DWORD w = WaitForMultipleObjects(2, both, FALSE, limit);
    std::lock_guard g(reply_lock);
    if (w == WAIT_OBJECT_0 + 1) {
      *reply_length = kReplyHeader + m->reply_length;
    } else {
      result = w == WAIT_OBJECT_0 ? VX_ERR_STOPPED : w == WAIT_TIMEOUT ? VX_ERR_SERVER_TIMEOUT : VX_ERR_SYSTEM_CALL;
    }
    // The room belongs to the worker's reply, which is sent now.
    m->reply = nullptr;
  }
  // The thread runs the program's code on the message, which lives in the
  // listener's heap: the close waits for it.
  std::erase_if(s.deliveries, [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0 && CloseHandle(h); });
  s.deliveries.push_back(t);
  return result;
}

BOOL WINAPI server_dispatch(VX_PIPE_CLINENT_INFO*, const BYTE* request, DWORD request_length, BYTE* reply,
                            DWORD reply_capacity, DWORD* reply_length, LPVOID context, HANDLE) {
  if (!request || !reply || !reply_length || !context) return FALSE;
  *reply_length = 0;
  auto* s = static_cast<Server*>(context);
  VxRequestView req;
  if (CvxParseRequest(std::span<const BYTE>(request, request_length), &req) != VX_OK ||
      reply_capacity < kReplyHeader) {
    CvxSetLastError(VX_ERR_BAD_HEADER);
    return FALSE;
  }
  VX_SERVER_REGISTER_RESPONSE h;
  CvxInitMsgResponseHeader(&h);
  *reply_length = kReplyHeader;
  {
    std::lock_guard g(s->lock);
    h.result = deliver(*s, CvxPipeListenerHeap(s->listener), req, const_cast<BYTE*>(request), reply,
                       reply_capacity, reply_length);
  }
  if (h.result != VX_OK) *reply_length = kReplyHeader;
  std::memcpy(reply, &h, sizeof h);
  return TRUE;
}

// Waits for the delivery threads still running; false (4104) when one does
// not end in time, its message and the server then stay.
bool wait_for_deliveries(Server& s) {
  std::vector<HANDLE> running;
  {
    std::lock_guard g(s.lock);
    s.closing = true;
    running = s.deliveries;
  }
  for (HANDLE h : running)
    if (WaitForSingleObject(h, kThreadWait) != WAIT_OBJECT_0) return pmrt::fail(VX_ERR_SYSTEM_CALL);
  std::lock_guard g(s.lock);
  for (HANDLE h : s.deliveries) CloseHandle(h);
  s.deliveries.clear();
  return true;
}

// Stops the listener thread, destroys the listener and closes the stop event;
// false with the code when a step failed.
bool stop_listening(Server& s) {
  bool ok = true;
  if (s.thread) {
    if (!SetEvent(s.stop)) ok = pmrt::fail(VX_ERR_CREATE_OBJECT);
    if (WaitForSingleObject(s.thread, kThreadWait) != WAIT_OBJECT_0) ok = pmrt::fail(VX_ERR_SYSTEM_CALL);
    if (!CloseHandle(s.thread)) ok = pmrt::fail(VX_ERR_SYSTEM_CALL);
    s.thread = nullptr;
  }
  // The messages live in the listener's heap: no delivery may still use one.
  if (s.listener && !wait_for_deliveries(s)) return false;
  if (s.listener) {
    if (!CvxPipeListenerDestroy(s.listener, kWorkerWait)) return false;  // workers still run: keep the record
    s.listener = nullptr;
  }
  return ok;
}

bool close_stop_event(Server& s) {
  if (s.stop && !CloseHandle(s.stop)) return pmrt::fail(VX_ERR_SYSTEM_CALL);
  s.stop = nullptr;
  return true;
}

}  // namespace

LPVOID RtvxInitServerW(LPCWSTR server_name) try {
  if (!CvxInitLibrary()) return nullptr;
  pmrt::begin_call();
  std::u16string_view name = server_name ? std::u16string_view(server_name) : std::u16string_view();
  if (name.empty() || name.size() > VX_SERVER_NAME_CHARS) return CvxSetLastError(VX_ERR_SERVER_NAME), nullptr;
  auto s = std::make_unique<Server>();
  pmrt::copy_field(s->name, name);
  VX_SERVER_REGISTER_RESPONSE reply;
  if (!manager_request(*s, VX_CMD_REGISTER, &reply, VX_ERR_REPLY_LENGTH)) return nullptr;
  if (reply.result != VX_OK) return CvxSetLastError(reply.result), nullptr;
  pmrt::copy_field(s->pipe_name, CvxFieldText(reply.pipe_name).substr(0, VX_NAME_CHARS));
  s->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s->stop) return CvxSetLastError(VX_ERR_CREATE_OBJECT), nullptr;
  std::u16string path = u"\\\\.\\pipe\\" + std::u16string(CvxFieldText(s->pipe_name));
  s->listener = CvxPipeListenerInit(path.c_str(), kBufferSize, kInstances, kWorkers, kPipeTimeout, s->stop,
                                    server_dispatch, s.get(), VxPipePrivate);
  if (!s->listener) {
    DWORD code = RtvxGetLastError();
    close_stop_event(*s);
    return CvxSetLastError(code == VX_ERR_UNSETTLED ? VX_ERR_CREATE_OBJECT : code), nullptr;
  }
  s->thread = CreateThread(nullptr, 0, listener_thread, s.get(), 0, nullptr);
  if (!s->thread) {
    stop_listening(*s);
    close_stop_event(*s);
    return CvxSetLastError(VX_ERR_CREATE_OBJECT), nullptr;
  }
  CvxSetLastError(VX_OK);
  return s.release();
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

LPVOID RtvxInitServerA(LPCSTR server_name) try {
  if (!CvxInitLibrary()) return nullptr;
  if (!server_name) return RtvxInitServerW(nullptr);
  LPWSTR wide = CvxA2W(server_name);
  if (!wide) return nullptr;
  LPVOID s = RtvxInitServerW(wide);
  DWORD code = RtvxGetLastError();
  CvxFree(wide);
  CvxSetLastError(code);
  return s;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

BOOL RtvxSetMessageCallback(LPVOID server, RTVX_MESSAGE_CALLBACK callback, LPVOID user_value) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Server* s = server_of(server);
  if (!s) return FALSE;
  if (!callback) return pmrt::fail(VX_ERR_NO_CALLBACK_OR_DATA);
  std::lock_guard g(s->lock);
  s->callback = callback;
  s->user_value = user_value;
  s->mode = kModeCallback;
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxSetWindowCallback(LPVOID server, HWND window, UINT message) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Server* s = server_of(server);
  if (!s) return FALSE;
  std::lock_guard g(s->lock);
  s->window = window;
  s->window_message = message;
  s->mode = kModeWindow;
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxResponseMessage(LPVOID server, LPVOID message, LPCVOID data, DWORD size) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  if (!server_of(server)) return FALSE;
  Message* m = message_of(message);
  if (!m) return FALSE;
  if (size > 0 && !data) return pmrt::fail(VX_ERR_MESSAGE_SIZE);
  std::lock_guard g(reply_lock);
  if (size > m->reply_capacity) return pmrt::fail(VX_ERR_REPLY_BUFFER);
  if (!m->reply || m->reply_capacity == 0 || m->answered) return pmrt::fail(VX_ERR_CANNOT_ANSWER);
  if (size) std::memcpy(m->reply, data, size);
  m->reply_length = size;
  m->answered = true;
  if (!SetEvent(m->answer)) return pmrt::fail(VX_ERR_SYSTEM_CALL);
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxCloseMessage(LPVOID server, LPVOID message) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Server* s = server_of(server);
  if (!s) return FALSE;
  Message* m = message_of(message);
  if (!m) return FALSE;
  {
    std::lock_guard g(reply_lock);
    if (!SetEvent(m->answer)) return pmrt::fail(VX_ERR_SYSTEM_CALL);
    // Closed: no answer can follow.
    m->answered = true;
  }
  CloseHandle(m->answer);
  VX_REFCOUNT_ALLOC* heap = CvxPipeListenerHeap(s->listener);
  BYTE* request = m->request;
  m->tag1 = m->tag2 = 0;
  CvxRefCountHeapFree(heap, m);
  CvxRefCountHeapFree(heap, request);
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxCloseServer(LPVOID server) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Server* s = server_of(server);
  if (!s) return FALSE;
  bool ok = stop_listening(*s);
  DWORD code = ok ? VX_OK : RtvxGetLastError();
  if (s->listener) return FALSE;  // its workers still use the record
  VX_SERVER_REGISTER_RESPONSE reply;
  if (!manager_request(*s, VX_CMD_UNREGISTER, &reply, VX_ERR_UNREGISTER_REPLY) && ok) {
    ok = false;
    code = RtvxGetLastError();
  }
  if (!close_stop_event(*s) && ok) {
    ok = false;
    code = RtvxGetLastError();
  }
  std::unique_ptr<Server> owned(s);
  s->tag1 = s->tag2 = 0;
  CvxSetLastError(ok ? VX_OK : code);
  return ok ? TRUE : FALSE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))
