// The messaging session an operator prompt goes through: opened by server
// name for one prompt, one request with its reply at a time, closed when the
// object goes. The runtime's sessions implement it (runtime_session.cpp, when
// the runtime is part of the build); tests put their own in its place.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "operator_notify.h"
#include "win/types.h"

namespace pm {

// Session flags of the prompts: no time-out on the listener's answer.
inline constexpr DWORD kOperatorSessionFlags = 1;

// Runtime codes of a session whose connection to the manager has broken.
inline constexpr DWORD kSessionPipeOpenFailed = 12289;
inline constexpr DWORD kSessionPipeWriteFailed = 12291;
inline constexpr DWORD kSessionPipeReadFailed = 12292;

class OperatorSession {
 public:
  virtual ~OperatorSession() = default;  // closes the session
  // Sends the record and waits for the listener's reply. True when the send
  // succeeded with a reply of exactly 8 bytes; otherwise *error is the
  // runtime's code (0 when the send itself succeeded).
  virtual bool Send(const OperatorNotifyRecord& record, OperatorNotifyReply& reply, DWORD* error) = 0;
};

// Opens a session to the named messaging server; null when none can be had.
using OperatorSessionOpener = std::function<std::unique_ptr<OperatorSession>(std::u16string_view server, DWORD flags)>;

// The runtime's sessions, or null when the build has no runtime.
std::unique_ptr<OperatorSession> OpenRuntimeSession(std::u16string_view server, DWORD flags);

// Replaces the opener of every later prompt (an empty one restores the
// runtime's); for tests.
void SetOperatorSessionOpener(OperatorSessionOpener opener);
std::unique_ptr<OperatorSession> OpenOperatorSession(std::u16string_view server, DWORD flags);

}  // namespace pm
