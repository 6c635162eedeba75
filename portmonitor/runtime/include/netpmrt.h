// The port-monitor runtime (netpmrt64, netpmrt, usbpmrt64, usbpmrt): pipe
// transport, message headers, messaging sessions and the per-thread runtime
// error code. `Cvx*` entries have C++ linkage, `Rtvx*` entries C linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "win/types.h"

#define CVX_API __attribute__((visibility("default")))
#define RTVX_API ZRT_API

// Runtime error codes (RtvxGetLastError, and the reply header's result field).
enum : DWORD {
  VX_OK = 0,
  VX_ERR_UNSETTLED = 0xFFFF,
  VX_ERR_INVALID_HANDLE = 0x1001,
  VX_ERR_NO_MEMORY = 0x1002,
  VX_ERR_OPEN_PRINTER = 0x1003,
  VX_ERR_GET_JOB = 0x1004,
  VX_ERR_USER_NAME = 0x1005,
  VX_ERR_CREATE_OBJECT = 0x1006,
  VX_ERR_NOT_INITIALIZED = 0x1007,
  VX_ERR_SYSTEM_CALL = 0x1008,
  VX_ERR_INVALID_MESSAGE = 0x1009,
  VX_ERR_SERVER_NAME = 0x2001,
  VX_ERR_NO_CALLBACK_OR_DATA = 0x2002,
  VX_ERR_MESSAGE_SIZE = 0x2003,
  VX_ERR_REPLY_BUFFER = 0x2004,
  VX_ERR_REPLY_CAPACITY = 0x2005,
  VX_ERR_REPLY_LENGTH_POINTER = 0x2006,
  VX_ERR_PIPE_OPEN = 0x3001,
  VX_ERR_PIPE_CLOSE = 0x3002,
  VX_ERR_PIPE_WRITE = 0x3003,
  VX_ERR_PIPE_READ = 0x3004,
  VX_ERR_REPLY_LENGTH = 0x3005,
  VX_ERR_CANNOT_ANSWER = 0x3006,
  VX_ERR_UNREGISTER_REPLY = 0x3007,
  VX_ERR_BAD_HEADER = 0x3008,
  VX_ERR_NOT_REGISTERED = 0x300A,
  VX_ERR_NO_SERVER = 0x4001,
  VX_ERR_SERVER_TIMEOUT = 0x4002,
  VX_ERR_SERVER_REPLY = 0x4003,
  VX_ERR_NO_DELIVERY_MODE = 0x4004,
  VX_ERR_STOPPED = 0x4007,
  VX_ERR_NO_PRINTER = 0x7001,
  VX_ERR_NOT_AVAILABLE = 0x7008,
  VX_ERR_UNKNOWN_CLIENT = 0x7009,
  VX_ERR_NO_EVENT = 0x700A,
};

// Header tags, sizes and limits.
#define VX_MSG_TAG1 0x9AC10500u
#define VX_MSG_TAG2 0x9AC20500u
#define VX_RESPONSE_TAG1 0x9AC30500u
#define VX_RESPONSE_TAG2 0x9AC40500u
#define VX_MAX_PAYLOAD 4096u
#define VX_SERVER_NAME_CHARS 64u
#define VX_NAME_CHARS 259u
#define VX_MSG_BUFFER_SIZE (692u + VX_MAX_PAYLOAD)

// Commands of the request header.
#define VX_CMD_RELAY 0u
#define VX_CMD_REGISTER 1u
#define VX_CMD_UNREGISTER 2u
#define VX_CMD_PROBE 3u

// Session flags carried in the request header.
#define VX_FLAG_TIMEOUT 0x4u  // the time-out applies at the messaging server
#define VX_FLAG_ECHO 0x8000u  // the manager answers with the payload itself

// The request header, followed by 0 to 4096 payload bytes.
struct VX_MSG_HEADER {
  DWORD tag1;  // VX_MSG_TAG1
  DWORD size;  // 692
  DWORD command;
  DWORD process_id;
  DWORD post;  // 1: no reply payload wanted
  WCHAR server_name[VX_SERVER_NAME_CHARS + 1];
  WCHAR user_name[VX_NAME_CHARS + 1];  // empty: any user
  WORD reserved;
  DWORD timeout;  // ms for the messaging server's answer; honoured with VX_FLAG_TIMEOUT
  DWORD flags;
  DWORD reply_capacity;
  DWORD probe_argument;
  DWORD tag2;  // VX_MSG_TAG2
};
static_assert(sizeof(VX_MSG_HEADER) == 692);
static_assert(offsetof(VX_MSG_HEADER, command) == 8);
static_assert(offsetof(VX_MSG_HEADER, process_id) == 12);
static_assert(offsetof(VX_MSG_HEADER, post) == 16);
static_assert(offsetof(VX_MSG_HEADER, server_name) == 20);
static_assert(offsetof(VX_MSG_HEADER, user_name) == 150);
static_assert(offsetof(VX_MSG_HEADER, reserved) == 670);
static_assert(offsetof(VX_MSG_HEADER, timeout) == 672);
static_assert(offsetof(VX_MSG_HEADER, flags) == 676);
static_assert(offsetof(VX_MSG_HEADER, reply_capacity) == 680);
static_assert(offsetof(VX_MSG_HEADER, probe_argument) == 684);
static_assert(offsetof(VX_MSG_HEADER, tag2) == 688);

// The reply header, followed by the reply payload of a relay.
struct VX_SERVER_REGISTER_RESPONSE {
  DWORD tag1;  // VX_RESPONSE_TAG1
  DWORD size;  // 536
  DWORD result;  // a runtime error code; the answer of a probe
  WCHAR pipe_name[VX_NAME_CHARS + 1];
  DWORD tag2;  // VX_RESPONSE_TAG2
};
static_assert(sizeof(VX_SERVER_REGISTER_RESPONSE) == 536);
static_assert(offsetof(VX_SERVER_REGISTER_RESPONSE, result) == 8);
static_assert(offsetof(VX_SERVER_REGISTER_RESPONSE, pipe_name) == 12);
static_assert(offsetof(VX_SERVER_REGISTER_RESPONSE, tag2) == 532);

// The per-thread block of the runtime error code.
struct VX_TLS_STRUCT {
  DWORD last_error;
};

// Handed to a listener callback: who is connected, for the callbacks that
// check their sender (the pipe handle serves ImpersonateNamedPipeClient).
struct VX_PIPE_CLINENT_INFO {
  DWORD process_id;  // the client's process, as the pipe reports it
  DWORD reserved;
  HANDLE pipe;  // the connection's server end
};

struct VX_REFCOUNT_ALLOC;
struct VX_PIPE_LISTENER_INFO;

// A pipe listener's callback: nonzero sends the reply (of *reply_length bytes)
// and keeps the connection, 0 closes it.
typedef BOOL(WINAPI* VX_PIPE_LISTENER_CALLBACK)(VX_PIPE_CLINENT_INFO* client, const BYTE* request,
                                                DWORD request_length, BYTE* reply, DWORD reply_capacity,
                                                DWORD* reply_length, LPVOID context, HANDLE stop_event);

// Who may connect to a listener's pipe.
enum VX_PIPE_ACCESS {
  VxPipePrivate = 0,  // the local system account and the user who runs the listener
  VxPipeManager = 1,  // the local system account, administrators and interactive users
};

// Per-thread error code.
CVX_API void CvxSetLastError(DWORD code);
CVX_API VX_TLS_STRUCT* CvxGetTlsStruct();
CVX_API void CvxFreeTlsThread();
CVX_API void CvxFreeTlsIndex();
CVX_API BOOL CvxInitLibrary();
RTVX_API DWORD RtvxGetLastError();

// Logging entries: they do nothing.
CVX_API void CvxOutputLog(LPCWSTR format, ...);
CVX_API void CvxOutputLogError(LPCWSTR format, ...);
CVX_API void CvxOutputWinLog(LPCWSTR format, ...);
CVX_API void CvxAssert(BOOL condition, LPCWSTR text1, LPCWSTR text2, DWORD number);

// Reference-counted heap.
CVX_API VX_REFCOUNT_ALLOC* CvxRefCountHeapInit();
CVX_API LPVOID CvxRefCountHeapAlloc(VX_REFCOUNT_ALLOC* heap, DWORD size);
CVX_API BOOL CvxRefCountHeapAddRef(VX_REFCOUNT_ALLOC* heap, LPVOID block);
CVX_API BOOL CvxRefCountHeapFree(VX_REFCOUNT_ALLOC* heap, LPVOID block);
CVX_API BOOL CvxRefCountHeapDestroy(VX_REFCOUNT_ALLOC* heap);

// Pipe listener and client.
CVX_API VX_PIPE_LISTENER_INFO* CvxPipeListenerInit(LPCWSTR pipe_name, DWORD buffer_size, DWORD instances,
                                                   DWORD worker_limit, DWORD default_timeout, HANDLE stop_event,
                                                   VX_PIPE_LISTENER_CALLBACK callback, LPVOID context,
                                                   VX_PIPE_ACCESS access = VxPipePrivate);
CVX_API BOOL CvxPipeListenerWaitProc(VX_PIPE_LISTENER_INFO* listener);
CVX_API BOOL CvxPipeListenerDestroy(VX_PIPE_LISTENER_INFO* listener, DWORD timeout);
// The listener's heap, where its workers' buffers live.
CVX_API VX_REFCOUNT_ALLOC* CvxPipeListenerHeap(VX_PIPE_LISTENER_INFO* listener);
CVX_API HANDLE CvxConnectToServer(LPCWSTR computer_name, LPCWSTR pipe_name);
CVX_API BOOL CvxSendData(HANDLE pipe, LPCVOID data, DWORD size);
CVX_API BOOL CvxRecvData(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD received);
CVX_API BOOL CvxSetupNullPipe(LPCWSTR pipe_name);
CVX_API BOOL CvxUnsetupNullPipe(LPCWSTR pipe_name);

// Headers and the liveness probe.
CVX_API void CvxInitMsgHeader(VX_MSG_HEADER* header);
CVX_API void CvxInitMsgResponseHeader(VX_SERVER_REGISTER_RESPONSE* header);
CVX_API BOOL CvxCheckMsgHeader(const VX_MSG_HEADER* header);
CVX_API BOOL CvxCheckMsgResponseHeader(const VX_SERVER_REGISTER_RESPONSE* header);
CVX_API DWORD CvxServerProcEx(DWORD argument);
CVX_API DWORD CvxCallServerProcEx(DWORD argument);

// The checks every receiver makes before it uses anything of a message: the
// length, both tags, the size field, the payload length against 4096 and against
// what arrived, and (requests) the command and the reply capacity. Return
// VX_OK or VX_ERR_BAD_HEADER; on success the header is copied out and the
// payload is the bytes after it.
struct VxRequestView {
  VX_MSG_HEADER header;
  std::span<const BYTE> payload;
};
struct VxReplyView {
  VX_SERVER_REGISTER_RESPONSE header;
  std::span<const BYTE> payload;
};
CVX_API DWORD CvxParseRequest(std::span<const BYTE> received, VxRequestView* out);
CVX_API DWORD CvxParseReply(std::span<const BYTE> received, VxReplyView* out);
// A text field of a received header: up to its terminator or the field's end.
template <size_t N>
inline std::u16string_view CvxFieldText(const WCHAR (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return {field, n};
}

// Utilities.
CVX_API BOOL CvxGetModuleName(LPWSTR buffer, DWORD chars);
CVX_API BOOL CvxGetModuleDir(LPWSTR buffer, DWORD chars);
CVX_API HANDLE CvxCreatePublicAccessibleEvent(BOOL manual_reset, BOOL initial_state, LPCWSTR name);
CVX_API LPWSTR CvxA2W(LPCSTR text);
CVX_API LPSTR CvxW2A(LPCWSTR text);
CVX_API void CvxFree(LPVOID copy);  // frees a copy of CvxA2W or CvxW2A
CVX_API DWORD CvxGetOsVersion();
CVX_API BOOL CvxGetReigistryValue(HKEY root, LPCWSTR subkey, LPCWSTR value_name, LPDWORD value);
CVX_API BOOL CvxSetReigistryValue(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD value);
CVX_API BOOL CvxIsLocalComputer(LPCWSTR computer_name);
CVX_API DWORD CvxWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout);

// Sessions.
RTVX_API LPVOID RtvxOpenSessionByAddrW(LPCWSTR server_name, DWORD flags, LPCWSTR computer_name, LPCWSTR user_name);
RTVX_API LPVOID RtvxOpenSessionByAddrA(LPCSTR server_name, DWORD flags, LPCSTR computer_name, LPCSTR user_name);
RTVX_API LPVOID RtvxOpenSessionW(LPCWSTR server_name, DWORD flags, LPCWSTR printer_name, DWORD job_id);
RTVX_API LPVOID RtvxOpenSessionA(LPCSTR server_name, DWORD flags, LPCSTR printer_name, DWORD job_id);
RTVX_API BOOL RtvxPostMessage(LPVOID session, LPCVOID data, DWORD size);
RTVX_API BOOL RtvxSendMessage(LPVOID session, LPCVOID data, DWORD size, LPVOID reply, DWORD reply_capacity,
                              LPDWORD reply_length);
RTVX_API BOOL RtvxCloseSession(LPVOID session);
RTVX_API BOOL RtvxSetTimeout(LPVOID session, DWORD milliseconds);
RTVX_API BOOL RtvxGetSockClientAddressA(LPVOID a, LPVOID b, LPVOID c, LPVOID d);
RTVX_API BOOL RtvxGetSockClientAddressW(LPVOID a, LPVOID b, LPVOID c, LPVOID d);

// Messaging servers. A server handle and a message handle are opaque.
// The callback's result is ignored; it gets server, message, user value, data, size.
typedef void(WINAPI* RTVX_MESSAGE_CALLBACK)(LPVOID server, LPVOID message, LPVOID user_value, LPVOID data,
                                            DWORD size);
// What lParam points to in window delivery; wParam is its size in bytes.
struct RTVX_WINDOW_MESSAGE {
  LPVOID message;
  LPVOID data;
  DWORD size;
};
RTVX_API LPVOID RtvxInitServerW(LPCWSTR server_name);
RTVX_API LPVOID RtvxInitServerA(LPCSTR server_name);
RTVX_API BOOL RtvxSetMessageCallback(LPVOID server, RTVX_MESSAGE_CALLBACK callback, LPVOID user_value);
RTVX_API BOOL RtvxSetWindowCallback(LPVOID server, HWND window, UINT message);
// Answers a sent message; every delivered message is closed exactly once.
RTVX_API BOOL RtvxResponseMessage(LPVOID server, LPVOID message, LPCVOID data, DWORD size);
RTVX_API BOOL RtvxCloseMessage(LPVOID server, LPVOID message);
RTVX_API BOOL RtvxCloseServer(LPVOID server);

// Installation (nonzero) or removal (0) of the manager service, its null-session
// pipe entry and the Run value that starts the per-user host.
CVX_API BOOL CvxSetupService(BOOL install);
// The DLL-runner entry: removes, then installs again.
RTVX_API void WINAPI InfSetupEntry(HWND window, HINSTANCE instance, LPSTR command_line, int show);
