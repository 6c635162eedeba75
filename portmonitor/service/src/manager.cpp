// The manager service: owns the manager pipe, keeps the registered messaging
// servers and relays every message a session sends to the right one.
#include "manager.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client_list.h"
#include "netpmrt.h"
#include "pmm_names.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/ids.h"
#include "win/identity.h"
#include "win/lasterror.h"
#include "win/pipe.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/winsvc.h"
#include "win/wts.h"

namespace pmm {
namespace {

constexpr DWORD kBufferSize = 4788;
constexpr DWORD kInstances = 8;
constexpr DWORD kWorkers = 32;
constexpr DWORD kPipeTimeout = 10000;
constexpr DWORD kWorkerWait = 10000;
// Length of a reply that carries just a status, and the offset at which an echoed payload starts.
constexpr DWORD kReplyHeader = sizeof(VX_SERVER_REGISTER_RESPONSE);
constexpr size_t kMaxUserChars = 64;

WCHAR service_name[] = PMM_SERVICE_NAME;

// Passed to the listener as the context of dispatch, so it must outlive the last worker that can
// still be in a call. The stop event is borrowed: service_main creates and closes it.
struct Manager {
  ClientList clients{PMM_PIPE_NAME, GetCurrentProcessId()};
  VX_PIPE_LISTENER_INFO* listener = nullptr;
  HANDLE listener_stop = nullptr;
};

// The service's reported status; the control handler and the main thread share it.
std::mutex status_lock;
SERVICE_STATUS_HANDLE status_handle = nullptr;
SERVICE_STATUS status{SERVICE_WIN32, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
HANDLE service_stop = nullptr;

// Changes the shared status and sends it under one lock, so the handler's thread and the main
// thread cannot mix their fields in one report.
void report(DWORD state, DWORD exit_code = 0) {
  std::lock_guard g(status_lock);
  status.dwCurrentState = state;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  status.dwWin32ExitCode = exit_code;
  status.dwCheckPoint = 0;
  status.dwWaitHint = 0;
  SetServiceStatus(status_handle, &status);
}

// Takes the first session listed as active. A failed enumeration and a list with no active session
// both give 0.
DWORD active_session() {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  DWORD active = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) return 0;
  for (DWORD i = 0; i < count; ++i) {
    if (info[i].State == WTSActive) {
      active = info[i].SessionId;
      break;
    }
  }
  WTSFreeMemory(info);
  return active;
}

std::optional<DWORD> session_of(DWORD process_id) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(process_id, &session)) return std::nullopt;
  return session;
}

// Writes a header-only reply and returns TRUE even for an error result: TRUE tells the caller that
// there is a reply to send, and the result field carries the outcome. The buffer must hold
// kReplyHeader bytes, which dispatch checks before the first call. A pipe name longer than
// VX_NAME_CHARS is cut.
DWORD reply_with(BYTE* reply, DWORD* reply_length, DWORD result, std::u16string_view pipe_name = {}) {
  VX_SERVER_REGISTER_RESPONSE h;
  CvxInitMsgResponseHeader(&h);
  h.result = result;
  pipe_name.substr(0, VX_NAME_CHARS).copy(h.pipe_name, VX_NAME_CHARS);
  std::memcpy(reply, &h, sizeof h);
  *reply_length = kReplyHeader;
  return TRUE;
}

// Registration and unregistration come only from the process and account that
// the request names, as the pipe reports its client.
bool sender_ok(VX_PIPE_CLINENT_INFO* client, const VX_MSG_HEADER& h) {
  if (client->process_id != h.process_id) return false;
  // The worker takes on the client's account just long enough for GetUserNameW to read that
  // account's name instead of the service's.
  if (!ImpersonateNamedPipeClient(client->pipe)) return false;
  WCHAR name[VX_NAME_CHARS + 1] = {};
  DWORD chars = VX_NAME_CHARS + 1;
  BOOL got = GetUserNameW(name, &chars);
  // Checked before the names are compared: a thread that could not return to its own account
  // refuses the request even when the names match.
  if (!RevertToSelf()) return false;
  return got && std::u16string_view(name) == CvxFieldText(h.user_name);
}

// Returns FALSE when the reply cannot fit the buffer; other failures go back to the sender as a
// status reply.
BOOL relay(Manager& m, const VxRequestView& req, const BYTE* request, DWORD request_length, BYTE* reply,
           DWORD capacity, DWORD* reply_length) {
  // An echo is answered here without choosing a server: the payload comes back behind a VX_OK
  // header. The size is tested first because both parts share the buffer.
  if (req.header.flags & VX_FLAG_ECHO) {
    if (kReplyHeader + req.payload.size() > capacity) return FALSE;
    reply_with(reply, reply_length, VX_OK);
    std::memcpy(reply + kReplyHeader, req.payload.data(), req.payload.size());
    *reply_length = static_cast<DWORD>(kReplyHeader + req.payload.size());
    return TRUE;
  }
  auto pipe = m.clients.choose(CvxFieldText(req.header.server_name), CvxFieldText(req.header.user_name),
                               active_session(), session_of);
  if (!pipe) return reply_with(reply, reply_length, VX_ERR_NO_SERVER);
  HANDLE h = CvxConnectToServer(nullptr, pipe->c_str());
  if (h == INVALID_HANDLE_VALUE) return reply_with(reply, reply_length, RtvxGetLastError());
  // Closes the server's pipe on each return path below, early ones included.
  struct Close {
    HANDLE h;
    ~Close() { CloseHandle(h); }
  } close{h};
  if (!CvxSendData(h, request, request_length)) return reply_with(reply, reply_length, RtvxGetLastError());
  DWORD room = kReplyHeader + req.header.reply_capacity;
  if (capacity < room) return FALSE;
  DWORD got = 0;
  // The server's reply is parsed before it is passed on. If receiving or parsing fails, a status
  // header overwrites whatever arrived in the buffer.
  if (!CvxRecvData(h, reply, room, &got) || CvxParseReply(std::span<const BYTE>(reply, got), nullptr) != VX_OK)
    return reply_with(reply, reply_length, VX_ERR_SERVER_REPLY);
  *reply_length = got;
  return TRUE;
}

// Called by the listener for each request, with the Manager as context. FALSE means no reply was
// made; TRUE means reply holds *reply_length bytes, possibly with an error result. Parsing comes
// first, since the later steps read the header through req.
BOOL WINAPI dispatch(VX_PIPE_CLINENT_INFO* client, const BYTE* request, DWORD length, BYTE* reply, DWORD capacity,
                     DWORD* reply_length, LPVOID context, HANDLE) {
  CvxSetLastError(VX_OK);
  auto& m = *static_cast<Manager*>(context);
  VxRequestView req;
  if (!client || !request || !reply || !reply_length ||
      CvxParseRequest(std::span<const BYTE>(request, length), &req) != VX_OK) {
    CvxSetLastError(VX_ERR_BAD_HEADER);
    return FALSE;
  }
  // From here on reply_with can write its header without a check of its own.
  if (capacity < kReplyHeader) return FALSE;
  // Only local peers are served: a client the pipe cannot name is refused.
  if (client->process_id == 0) return reply_with(reply, reply_length, VX_ERR_BAD_HEADER);
  const VX_MSG_HEADER& h = req.header;
  switch (h.command) {
    case VX_CMD_RELAY:
      return relay(m, req, request, length, reply, capacity, reply_length);
    case VX_CMD_REGISTER: {
      if (!sender_ok(client, h)) return reply_with(reply, reply_length, VX_ERR_BAD_HEADER);
      auto user = CvxFieldText(h.user_name);
      if (user.size() > kMaxUserChars) return reply_with(reply, reply_length, VX_ERR_USER_NAME);
      std::u16string pipe;
      // add builds strings and a list node; running out of memory becomes an error reply here
      // instead of an exception leaving the callback.
      try {
        pipe = m.clients.add(h.process_id, CvxFieldText(h.server_name), user, active_session(), session_of);
      } catch (const std::bad_alloc&) {
        return reply_with(reply, reply_length, VX_ERR_NO_MEMORY);
      }
      return reply_with(reply, reply_length, VX_OK, pipe);
    }
    case VX_CMD_UNREGISTER:
      if (!sender_ok(client, h)) return reply_with(reply, reply_length, VX_ERR_BAD_HEADER);
      return reply_with(reply, reply_length,
                        m.clients.remove(h.process_id, CvxFieldText(h.server_name)) ? VX_OK : VX_ERR_NOT_REGISTERED);
    case VX_CMD_PROBE:
      return reply_with(reply, reply_length, CvxServerProcEx(h.probe_argument));
    default:
      CvxSetLastError(VX_ERR_BAD_HEADER);
      return FALSE;
  }
}

// Runs the listener until its stop event ends the wait. The error code is read before the thread's
// library data is freed, and becomes the thread's exit code.
DWORD WINAPI listener_thread(LPVOID parameter) {
  CvxSetLastError(VX_OK);
  CvxPipeListenerWaitProc(static_cast<VX_PIPE_LISTENER_INFO*>(parameter));
  DWORD code = RtvxGetLastError();
  CvxFreeTlsThread();
  return code;
}

// Stopping just reports the pending state and wakes service_main, which does the teardown on its
// own thread, so the handler returns quickly.
DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      SetEvent(service_stop);
      break;
    case SERVICE_CONTROL_PAUSE:
      report(SERVICE_PAUSED);  // the listener keeps serving
      break;
    case SERVICE_CONTROL_CONTINUE:
      report(SERVICE_RUNNING);
      break;
    // Sends the last status again unchanged, under the lock that report uses.
    case SERVICE_CONTROL_INTERROGATE: {
      std::lock_guard g(status_lock);
      SetServiceStatus(status_handle, &status);
      break;
    }
    default:
      break;
  }
  return NO_ERROR;
}

// Sets up the events, the control handler and the listener, waits for the stop event, then takes
// all down in an order that lets the workers finish before their data goes. A failed step skips
// the rest of the setup and falls into the same teardown, which tests what exists.
void WINAPI service_main(DWORD, LPWSTR*) {
  service_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE listener_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE global_stop = CvxCreatePublicAccessibleEvent(TRUE, FALSE, PMM_STOP_EVENT_NAME);
  // A stop event left set by an earlier run would end the new hosts at once.
  if (global_stop) ResetEvent(global_stop);
  // Registered after service_stop is created, because a stop control may arrive at once and the
  // handler sets that event.
  status_handle = RegisterServiceCtrlHandlerExW(service_name, control_handler, nullptr);
  if (!status_handle) {
    for (HANDLE h : {service_stop, listener_stop, global_stop})
      if (h) CloseHandle(h);
    return;
  }
  report(SERVICE_START_PENDING);
  // Stays 1 unless the wait below ends through the stop event, so a failed setup is reported as a
  // failed run.
  DWORD exit_code = 1;
  std::unique_ptr<Manager> m;
  HANDLE thread = nullptr;
  if (service_stop && listener_stop && global_stop) {
    m = std::make_unique<Manager>();
    m->listener_stop = listener_stop;
    std::u16string pipe = std::u16string(u"\\\\.\\pipe\\") + PMM_PIPE_NAME;
    m->listener = CvxPipeListenerInit(pipe.c_str(), kBufferSize, kInstances, kWorkers, kPipeTimeout, listener_stop,
                                      dispatch, m.get(), VxPipeManager);
    if (m->listener) {
      report(SERVICE_RUNNING);
      thread = CreateThread(nullptr, 0, listener_thread, m->listener, 0, nullptr);
      if (thread && WaitForSingleObject(service_stop, INFINITE) == WAIT_OBJECT_0) exit_code = 0;
    }
  }
  // Tells the per-user hosts to end. A host that has opened the event keeps it alive through its
  // own handle, so closing ours here does not take the signal away.
  if (global_stop) {
    SetEvent(global_stop);
    CloseHandle(global_stop);
  }
  if (listener_stop) SetEvent(listener_stop);
  // The listener thread uses m->listener, so it must have ended before the listener is destroyed.
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  if (m && m->listener && !CvxPipeListenerDestroy(m->listener, kWorkerWait)) {
    // A worker still runs and uses the list: it stays until the process ends.
    (void)m.release();
  }
  // Frees the Manager when the listener is gone; after the release above the pointer is empty and
  // this does nothing.
  m.reset();
  if (listener_stop) CloseHandle(listener_stop);
  if (service_stop) CloseHandle(service_stop);
  // Comes last, once the cleanup is done, because the process may end as soon as the service is
  // reported stopped.
  report(SERVICE_STOPPED, exit_code);
}

}  // namespace

// Blocks while the service runs: the dispatcher starts service_main on another thread and returns
// after the service has stopped. The null entry ends the table.
int run_service() {
  SERVICE_TABLE_ENTRYW table[] = {{service_name, service_main}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

}  // namespace pmm
