// A fresh root with a session table, and prompts sent as a port monitor sends them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "netpmrt.h"
#include "operator_notify.h"
#include "pmm_names.h"
#include "win/winsvc.h"
#include "zrt/sessions.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace pmm_test {

using namespace std::chrono_literals;

// The listener name of this build's transport, and the other one.
#if PMM_TRANSPORT_USB
constexpr char16_t kListenerName[] = u"OVR_TLN5500U";
constexpr char16_t kOtherListenerName[] = u"OVR_TLN5500N";
#else
constexpr char16_t kListenerName[] = u"OVR_TLN5500N";
constexpr char16_t kOtherListenerName[] = u"OVR_TLN5500U";
#endif
// The manager program of this build.
const std::u16string kProgram = std::u16string(PMM_SERVICE_FILE) + u".exe";
const std::u16string kImagePath = std::u16string(u"\"C:\\Program Files\\ZRT6200\\") + PMM_SERVICE_FILE + u".EXE\"";

// Polls until pred holds or the bound passes.
template <class F>
bool within(std::chrono::milliseconds bound, F&& pred) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline OperatorNotifyRecord prompt_record(BYTE command, const char16_t* printer) {
  OperatorNotifyRecord r{};
  r.command = command;
  r.host_adapter = r.target_id = 0xFFFFFFFFu;
  r.address = 0xC0A80105u;
  r.dialog_type = 1;
  std::u16string p = std::u16string(u"Printer\t: ") + printer;
  p.copy(r.printer, kNotifyTextChars - 1);
  std::u16string m = u"The printer is out of cards.";
  m.copy(r.message, kNotifyTextChars - 1);
  return r;
}

// What a prompt came to: the answer, or the runtime code of a failed send.
struct PromptResult {
  bool answered = false;
  LONG answer = 0;
  DWORD code = 0;
};

// One prompt as the port monitor runs it: show, then poll until answered (bounded).
inline PromptResult prompt(const char16_t* server, const char16_t* user = nullptr, const char16_t* printer = u"P1") {
  PromptResult out;
  LPVOID s = RtvxOpenSessionByAddrW(server, 1, nullptr, user);
  if (!s) return out.code = RtvxGetLastError(), out;
  OperatorNotifyRecord r = prompt_record(kNotifyShow, printer);
  OperatorNotifyReply reply{};
  DWORD n = 0;
  if (!RtvxSendMessage(s, &r, sizeof r, &reply, sizeof reply, &n) || n != sizeof reply) {
    out.code = RtvxGetLastError();
  } else {
    r.command = kNotifyPoll;
    within(5s, [&] {
      return RtvxSendMessage(s, &r, sizeof r, &reply, sizeof reply, &n) && n == sizeof reply && reply.done == 1;
    });
    out.answered = reply.done == 1;
    out.answer = reply.answer;
  }
  RtvxCloseSession(s);
  return out;
}

inline SERVICE_STATUS service_status(const char16_t* name) {
  SERVICE_STATUS st{};
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = scm ? OpenServiceW(scm, name, SERVICE_ALL_ACCESS) : nullptr;
  if (svc) QueryServiceStatus(svc, &st);
  if (svc) CloseServiceHandle(svc);
  if (scm) CloseServiceHandle(scm);
  return st;
}

// The manager service alone, created and started through the service control
// manager (no per-user host, unlike an installation).
inline bool start_service_only() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return false;
  SC_HANDLE svc = CreateServiceW(scm, PMM_SERVICE_NAME, PMM_DISPLAY_NAME, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 kImagePath.c_str(),
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  bool ok = svc && StartServiceW(svc, 0, nullptr) &&
            within(10s, [&] { return service_status(PMM_SERVICE_NAME).dwCurrentState == SERVICE_RUNNING; });
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return ok;
}

inline void stop_and_delete_service() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = scm ? OpenServiceW(scm, PMM_SERVICE_NAME, SERVICE_ALL_ACCESS) : nullptr;
  if (svc) {
    SERVICE_STATUS st{};
    ControlService(svc, SERVICE_CONTROL_STOP, &st);
    within(10s, [] { return service_status(PMM_SERVICE_NAME).dwCurrentState == SERVICE_STOPPED; });
    DeleteService(svc);
    CloseServiceHandle(svc);
  }
  if (scm) CloseServiceHandle(scm);
}

}  // namespace pmm_test
