// Messaging sessions: a program's connection to the manager pipe, over which it
// sends or posts messages to a named messaging server.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netpmrt.h"
#include "runtime_internal.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "win/winspool.h"

namespace {

// Opens connections to the manager pipe and relays a program's messages through them, each
// answered by a reply header and, for a send, a payload. An opening call fills a record, connects
// it and hands it out as an opaque handle; later calls check that handle before using it. Posts
// and sends share one routine that builds the request in the session's buffer, reconnects if the
// pipe broke, and reads the reply over the same buffer. That buffer has no lock, so a program must
// not run two calls on one session at once.
constexpr DWORD kSessionTag1 = 0x12342001u;
constexpr DWORD kSessionTag2 = 0x12342002u;
constexpr size_t kReplyHeader = sizeof(VX_SERVER_REGISTER_RESPONSE);

struct Session {
  // The two tags bracket the record and the size is checked with them, so a handle of another
  // kind, such as a messaging server's with its different tags, is refused.
  DWORD tag1 = kSessionTag1;
  DWORD size = sizeof(Session);
  WCHAR server_name[VX_SERVER_NAME_CHARS + 1] = {};
  DWORD flags = 0;
  WCHAR printer_name[VX_NAME_CHARS + 1] = {};
  WCHAR user_name[VX_NAME_CHARS + 1] = {};
  WCHAR computer_name[VX_NAME_CHARS + 1] = {};  // empty: this computer
  DWORD job_id = 0;
  // Invalid whenever no connection exists, including after a failed reconnect; the next send then
  // connects first.
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The strings a JOB_INFO_1W points to lie in this same block, so it must stay unchanged while
  // those pointers are in use.
  std::vector<BYTE> job_info;  // the job's JOB_INFO_1W as the spooler gave it
  DWORD timeout = INFINITE;
  std::array<BYTE, VX_MSG_BUFFER_SIZE> buffer{};
  DWORD tag2 = kSessionTag2;
};

// Turns a program's handle back into the record, or sets the invalid-handle code and returns null.
// It reads the record to check it, so a handle must not be passed again after its session was
// closed.
Session* session_of(LPVOID handle) {
  auto* s = static_cast<Session*>(handle);
  if (!s || s->tag1 != kSessionTag1 || s->size != sizeof(Session) || s->tag2 != kSessionTag2) {
    CvxSetLastError(VX_ERR_INVALID_HANDLE);
    return nullptr;
  }
  return s;
}

constexpr int kMaxReconnects = 3;  // in one send

// Replaces the session's pipe with a fresh connection. The old handle is marked invalid as soon as
// it is closed, so a connect that fails cannot leave a closed handle to be used or closed again.
bool connect(Session& s) {
  if (s.pipe != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(s.pipe)) return pmrt::fail(VX_ERR_PIPE_CLOSE);
    s.pipe = INVALID_HANDLE_VALUE;
  }
  std::u16string pipe(pmrt::manager_pipe_name());
  s.pipe = CvxConnectToServer(s.computer_name, pipe.c_str());
  return s.pipe != INVALID_HANDLE_VALUE;
}

// A new session with the checks and copies both opening forms share.
std::unique_ptr<Session> new_session(LPCWSTR server_name, DWORD flags) {
  std::u16string_view name = server_name ? std::u16string_view(server_name) : std::u16string_view();
  // Only a null or overlong name is refused here; an empty one passes. The length check also means
  // the copy below always fits.
  if (!server_name || name.size() > VX_SERVER_NAME_CHARS) return CvxSetLastError(VX_ERR_SERVER_NAME), nullptr;
  auto s = std::make_unique<Session>();
  pmrt::copy_field(s->server_name, name);
  s->flags = flags;
  return s;
}

// Keeps a computer name unless it denotes this computer ("\\NAME" as the
// spooler reports machines, or a plain name).
bool set_computer(Session& s, LPCWSTR computer) {
  std::u16string_view c = computer ? std::u16string_view(computer) : std::u16string_view();
  while (c.starts_with(u"\\")) c.remove_prefix(1);
  // For example, "\\PC7" becomes "PC7"; if that is this computer, the field is left empty. False
  // means the name does not fit the field.
  std::u16string plain(c);
  if (CvxIsLocalComputer(plain.c_str())) plain.clear();
  return pmrt::copy_field(s.computer_name, plain);
}

// Ownership passes to the program only once the pipe is connected; on failure the record is freed
// here and the code from connecting stays set.
LPVOID opened(std::unique_ptr<Session> s) {
  if (!connect(*s)) return nullptr;
  CvxSetLastError(VX_OK);
  return s.release();
}

// Sends one request and reads its reply into the session's buffer; returns the
// reply's payload length, or -1 with the code set.
long send_request(Session& s, LPCVOID data, DWORD size, bool post, DWORD reply_capacity) {
  VX_MSG_HEADER h;
  CvxInitMsgHeader(&h);
  h.command = VX_CMD_RELAY;
  h.process_id = GetCurrentProcessId();
  h.post = post ? 1 : 0;
  pmrt::copy_field(h.server_name, CvxFieldText(s.server_name));
  pmrt::copy_field(h.user_name, CvxFieldText(s.user_name));
  // The server's delivery applies this limit only when the flags contain VX_FLAG_TIMEOUT;
  // otherwise it waits without limit.
  h.timeout = s.timeout;
  h.flags = s.flags;
  h.reply_capacity = post ? 0 : reply_capacity;
  std::memcpy(s.buffer.data(), &h, sizeof h);
  std::memcpy(s.buffer.data() + sizeof h, data, size);
  DWORD length = static_cast<DWORD>(sizeof h + size);
  // A session whose reconnect failed earlier (the manager was away) tries
  // again now rather than staying broken.
  if (s.pipe == INVALID_HANDLE_VALUE && !connect(s)) return -1;
  // Three reconnects allow four sends in all: the fourth failure finds the counter at 3 and gives
  // up. Connecting leaves the buffer alone, so the same bytes go out again.
  for (int reconnects = 0; !CvxSendData(s.pipe, s.buffer.data(), length); ++reconnects) {
    // The manager closed its end (it restarted): connect again and resend,
    // a few times at most.
    DWORD e = GetLastError();
    if ((e != ERROR_NO_DATA && e != ERROR_PIPE_NOT_CONNECTED) || reconnects == kMaxReconnects) return -1;
    if (!connect(s)) return -1;
  }
  DWORD got = 0;
  // With a 536-byte header and a capacity of 100, at most 636 bytes are asked for; a post asks for
  // the header alone. The reply overwrites the request, which is no longer needed.
  DWORD room = static_cast<DWORD>(kReplyHeader + (post ? 0 : reply_capacity));
  if (!CvxRecvData(s.pipe, s.buffer.data(), room, &got)) return -1;
  VxReplyView reply;
  if (CvxParseReply(std::span<const BYTE>(s.buffer.data(), got), &reply) != VX_OK)
    return CvxSetLastError(VX_ERR_BAD_HEADER), -1;
  // A failure reported in the reply header becomes this thread's code, so the program sees it as
  // the result of its own call.
  if (reply.header.result != VX_OK) return CvxSetLastError(reply.header.result), -1;
  return static_cast<long>(reply.payload.size());
}

// Checks the message of a post or send.
bool message_ok(LPCVOID data, DWORD size) {
  if (!data) return pmrt::fail(VX_ERR_NO_CALLBACK_OR_DATA);
  // Both posts and sends pass this check before the message is copied behind the request header.
  if (size == 0 || size > VX_MAX_PAYLOAD) return pmrt::fail(VX_ERR_MESSAGE_SIZE);
  return true;
}

// The UTF-16 copy of an ANSI argument, freed with the call.
struct Wide {
  explicit Wide(LPCSTR text) : p(CvxA2W(text)) {}
  ~Wide() { CvxFree(p); }
  Wide(const Wide&) = delete;
  Wide& operator=(const Wide&) = delete;
  LPWSTR p;
};

}  // namespace

LPVOID RtvxOpenSessionByAddrW(LPCWSTR server_name, DWORD flags, LPCWSTR computer_name, LPCWSTR user_name) try {
  if (!CvxInitLibrary()) return nullptr;
  pmrt::begin_call();
  auto s = new_session(server_name, flags);
  if (!s) return nullptr;
  // A missing user name is stored as empty, while one too long for its field fails with the same
  // code as a bad server name.
  if (!pmrt::copy_field(s->user_name, user_name ? user_name : u"") || !set_computer(*s, computer_name))
    return CvxSetLastError(VX_ERR_SERVER_NAME), nullptr;
  return opened(std::move(s));
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

LPVOID RtvxOpenSessionByAddrA(LPCSTR server_name, DWORD flags, LPCSTR computer_name, LPCSTR user_name) try {
  if (!CvxInitLibrary()) return nullptr;
  Wide server(server_name), computer(computer_name), user(user_name);
  // A conversion that gave null ends the call here; the texts that did convert are freed by their
  // destructors.
  if (!server.p || !computer.p || !user.p) return nullptr;
  return RtvxOpenSessionByAddrW(server.p, flags, computer.p, user.p);
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

LPVOID RtvxOpenSessionW(LPCWSTR server_name, DWORD flags, LPCWSTR printer_name, DWORD job_id) try {
  if (!CvxInitLibrary()) return nullptr;
  pmrt::begin_call();
  auto s = new_session(server_name, flags);
  if (!s) return nullptr;
  if (!printer_name) return CvxSetLastError(VX_ERR_MESSAGE_SIZE), nullptr;
  if (!pmrt::copy_field(s->printer_name, printer_name)) return CvxSetLastError(VX_ERR_OPEN_PRINTER), nullptr;
  s->job_id = job_id;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(s->printer_name, &printer, &defaults)) return CvxSetLastError(VX_ERR_OPEN_PRINTER), nullptr;
  // Closes the printer on every way out, including the early returns below.
  struct Closer {
    HANDLE h;
    ~Closer() { ClosePrinter(h); }
  } closer{printer};
  DWORD needed = 0;
  // This call passes no buffer and is expected to fail with the size needed. Any other outcome is
  // an error, and so is a size below the fixed record, which the copy further down reads in full.
  if (GetJobW(printer, job_id, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(JOB_INFO_1W))
    return CvxSetLastError(VX_ERR_GET_JOB), nullptr;
  s->job_info.assign(needed, 0);
  if (!GetJobW(printer, job_id, 1, s->job_info.data(), needed, &needed))
    return CvxSetLastError(VX_ERR_GET_JOB), nullptr;
  JOB_INFO_1W job;
  // Only the fixed part is copied; its string pointers still lead into job_info.
  std::memcpy(&job, s->job_info.data(), sizeof job);
  if (!pmrt::copy_field(s->user_name, job.pUserName ? job.pUserName : u"") || !set_computer(*s, job.pMachineName))
    return CvxSetLastError(VX_ERR_GET_JOB), nullptr;
  return opened(std::move(s));
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

LPVOID RtvxOpenSessionA(LPCSTR server_name, DWORD flags, LPCSTR printer_name, DWORD job_id) try {
  if (!CvxInitLibrary()) return nullptr;
  Wide server(server_name), printer(printer_name);
  if (!server.p || !printer.p) return nullptr;
  return RtvxOpenSessionW(server.p, flags, printer.p, job_id);
} ZRT_ENTRY_CATCH(pmrt::entry_failure<LPVOID>(nullptr))

BOOL RtvxPostMessage(LPVOID session, LPCVOID data, DWORD size) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Session* s = session_of(session);
  if (!s || !message_ok(data, size)) return FALSE;
  // The payload length does not matter for a post; only a negative result is a failure.
  if (send_request(*s, data, size, true, 0) < 0) return FALSE;
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxSendMessage(LPVOID session, LPCVOID data, DWORD size, LPVOID reply, DWORD reply_capacity,
                     LPDWORD reply_length) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Session* s = session_of(session);
  if (!s || !message_ok(data, size)) return FALSE;
  if (!reply) return pmrt::fail(VX_ERR_REPLY_BUFFER);
  // The upper limit keeps the reply within what the session's buffer is asked to take.
  if (reply_capacity == 0 || reply_capacity > VX_MAX_PAYLOAD) return pmrt::fail(VX_ERR_REPLY_CAPACITY);
  if (!reply_length) return pmrt::fail(VX_ERR_REPLY_LENGTH_POINTER);
  long n = send_request(*s, data, size, false, reply_capacity);
  if (n < 0) return FALSE;
  // The payload follows the header in the buffer. The program's reply and length are written only
  // after success, so a failed send leaves both untouched.
  std::memcpy(reply, s->buffer.data() + kReplyHeader, static_cast<size_t>(n));
  *reply_length = static_cast<DWORD>(n);
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxCloseSession(LPVOID session) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Session* s = session_of(session);
  if (!s) return FALSE;
  // Taking ownership first frees the record even when closing the pipe fails, so the handle is
  // gone whichever result is returned.
  std::unique_ptr<Session> owned(s);
  if (s->pipe != INVALID_HANDLE_VALUE && !CloseHandle(s->pipe)) return pmrt::fail(VX_ERR_PIPE_CLOSE);
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxSetTimeout(LPVOID session, DWORD milliseconds) try {
  if (!CvxInitLibrary()) return FALSE;
  pmrt::begin_call();
  Session* s = session_of(session);
  if (!s) return FALSE;
  // Takes effect from the next request, since each one copies the value into its header.
  s->timeout = milliseconds;
  CvxSetLastError(VX_OK);
  return TRUE;
} ZRT_ENTRY_CATCH(pmrt::entry_failure<BOOL>(FALSE))

BOOL RtvxGetSockClientAddressA(LPVOID, LPVOID, LPVOID, LPVOID) { return FALSE; }
// Returns FALSE without setting the thread's code, unlike the functions defined below.
BOOL RtvxGetSockClientAddressW(LPVOID, LPVOID, LPVOID, LPVOID) { return FALSE; }

// The printer-event API is not available in this build.
#define RTVX_NOT_AVAILABLE(name, ...)        \
  RTVX_API BOOL name(__VA_ARGS__) {          \
    CvxSetLastError(VX_ERR_NOT_AVAILABLE);   \
    return FALSE;                            \
  }
// Stands for one unnamed pointer parameter, so the number of them in a line is that function's
// parameter count.
#define P LPVOID
RTVX_NOT_AVAILABLE(RtvxPMCloseEvent, P)
RTVX_NOT_AVAILABLE(RtvxPMClosePrinterNotification, P)
RTVX_NOT_AVAILABLE(RtvxPMCloseServerShutdownEvent, P)
RTVX_NOT_AVAILABLE(RtvxPMFreeJobInfo, P)
RTVX_NOT_AVAILABLE(RtvxPMFreePrinterInfo, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenServerShutdownEventA, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenServerShutdownEventW, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterInfoA, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterInfoW, P, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenEventA, P, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenEventW, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetJobInfoA, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetJobInfoW, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterIdA, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterIdW, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMInitServerA, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMInitServerW, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetEventInfo, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterNameA, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMGetPrinterNameW, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMSetPrinterNotificationCallbackA, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMSetPrinterNotificationCallbackW, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenSessionByAddrA, P, P, P, P, P, P)
RTVX_NOT_AVAILABLE(RtvxPMOpenSessionByAddrW, P, P, P, P, P, P)
#undef P
#undef RTVX_NOT_AVAILABLE
