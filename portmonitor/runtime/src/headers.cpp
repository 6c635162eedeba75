// Request and reply headers, their checks, and the liveness probe.
#include <cstring>

#include "header_checks.h"
#include "netpmrt.h"
#include "runtime_internal.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/sync.h"

namespace {

// The manager's answer to every probe.
constexpr DWORD kProbeAnswer = 0x9AC50500u;

}  // namespace

// Zeroes all fields before setting the tags and size, so a caller fills in only what its command
// needs, as the probe below does.
void CvxInitMsgHeader(VX_MSG_HEADER* header) {
  std::memset(header, 0, sizeof *header);
  header->tag1 = VX_MSG_TAG1;
  header->size = sizeof *header;
  header->tag2 = VX_MSG_TAG2;
}

void CvxInitMsgResponseHeader(VX_SERVER_REGISTER_RESPONSE* header) {
  std::memset(header, 0, sizeof *header);
  header->tag1 = VX_RESPONSE_TAG1;
  header->size = sizeof *header;
  header->tag2 = VX_RESPONSE_TAG2;
}

// A failed check also stores VX_ERR_BAD_HEADER as the thread's runtime error; success leaves that
// error as it was.
BOOL CvxCheckMsgHeader(const VX_MSG_HEADER* header) {
  return pmrt::request_tags_ok(header) ? TRUE : pmrt::fail(VX_ERR_BAD_HEADER);
}

BOOL CvxCheckMsgResponseHeader(const VX_SERVER_REGISTER_RESPONSE* header) {
  return pmrt::reply_tags_ok(header) ? TRUE : pmrt::fail(VX_ERR_BAD_HEADER);
}

DWORD CvxServerProcEx(DWORD) { return kProbeAnswer; }

// Sends one probe and returns the result field of its reply. Every failure returns 0xFFFFFFFF,
// with the reason left to the error codes.
DWORD CvxCallServerProcEx(DWORD argument) {
  if (!CvxInitLibrary()) return 0xFFFFFFFFu;
  pmrt::begin_call();
  VX_MSG_HEADER request;
  CvxInitMsgHeader(&request);
  request.command = VX_CMD_PROBE;
  request.probe_argument = argument;
  std::u16string pipe(pmrt::manager_pipe_name());
  HANDLE h = CvxConnectToServer(nullptr, pipe.c_str());
  if (h == INVALID_HANDLE_VALUE) return 0xFFFFFFFFu;
  DWORD answer = 0xFFFFFFFFu;
  bool sent = CvxSendData(h, &request, sizeof request);
  // ERROR_NO_DATA means the pipe is being closed at the other end, so the probe is sent once more
  // over a new connection. A second failure is final.
  if (!sent && GetLastError() == ERROR_NO_DATA) {
    CloseHandle(h);
    h = CvxConnectToServer(nullptr, pipe.c_str());
    if (h == INVALID_HANDLE_VALUE) return 0xFFFFFFFFu;
    sent = CvxSendData(h, &request, sizeof request);
  }
  if (sent) {
    BYTE reply[sizeof(VX_SERVER_REGISTER_RESPONSE)];
    DWORD got = 0;
    if (CvxRecvData(h, reply, sizeof reply, &got)) {
      VxReplyView view;
      // A probe reply carries no payload, so it must be exactly one header long.
      if (got == sizeof reply && CvxParseReply(std::span<const BYTE>(reply, got), &view) == VX_OK) {
        answer = view.header.result;
        CvxSetLastError(VX_OK);
      } else {
        CvxSetLastError(VX_ERR_REPLY_LENGTH);
      }
    }
  }
  // A failed close replaces the runtime error, even after success, but the answer is still
  // returned.
  if (!CloseHandle(h)) CvxSetLastError(VX_ERR_PIPE_CLOSE);
  return answer;
}
