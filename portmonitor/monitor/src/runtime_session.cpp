// Operator sessions over the port-monitor runtime's messaging sessions.
#include <string>

#include "netpmrt.h"
#include "operator_session.h"

namespace pm {
namespace {

class RuntimeSession final : public OperatorSession {
 public:
  // Takes over the session, which must not be null; the destructor closes it.
  explicit RuntimeSession(LPVOID session) : session_(session) {}
  ~RuntimeSession() override { RtvxCloseSession(session_); }
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;

  bool Send(const OperatorNotifyRecord& record, OperatorNotifyReply& reply, DWORD* error) override {
    DWORD length = 0;
    BOOL ok = RtvxSendMessage(session_, &record, sizeof record, &reply, sizeof reply, &length);
    if (error) *error = ok ? 0 : RtvxGetLastError();
    // A reply of another length fails although the error is 0, so NotifyOperator does not count it
    // as a broken session.
    return ok == 1 && length == sizeof reply;
  }

 private:
  LPVOID session_;
};

}  // namespace

std::unique_ptr<OperatorSession> OpenRuntimeSession(std::u16string_view server, DWORD flags) {
  // A string view need not end with a NUL, which the runtime's call needs, so the name is copied.
  std::u16string name(server);
  LPVOID session = RtvxOpenSessionByAddrW(name.c_str(), flags, nullptr, nullptr);
  if (!session) return nullptr;
  return std::make_unique<RuntimeSession>(session);
}

}  // namespace pm
