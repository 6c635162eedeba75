// Process tokens: the elevation answers from user.admin, user.elevated and the
// OS version the root configures.
#include <cstring>
#include <memory>

#include "kernel.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/security.h"
#include "win/version.h"
#include "zrt/handles.h"
#include "zrt/identity.h"

namespace {

// Stores only the access mask asked for at opening. Elevation is worked out at each query, so it
// is not fixed when the token is made.
class Token final : public zrt::KernelObject {
 public:
  explicit Token(DWORD access) : access_(access) {}
  std::string_view kind() const override { return "token"; }
  DWORD access() const { return access_; }

 private:
  DWORD access_;
};

DWORD MajorVersion() {
  OSVERSIONINFOW info{};
  // GetVersionExW requires the size to be filled in before the call. A failure yields 0, which
  // ElevationType treats as older than version 6.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) ? info.dwMajorVersion : 0;
}

// From version 6 on an administrator's process has a split token.
TOKEN_ELEVATION_TYPE ElevationType() {
  if (MajorVersion() < 6 || !zrt::identity::is_admin()) return TokenElevationTypeDefault;
  return zrt::identity::is_elevated() ? TokenElevationTypeFull : TokenElevationTypeLimited;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

ZRT_API BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  *token = nullptr;
  // Accepts only the pseudo handle of the current process. The output is already null at this
  // point, so a refused caller holds no stale handle.
  if (process != zrt::kernel::kCurrentProcess) return Fail(ERROR_ACCESS_DENIED);
  *token = zrt::insert_handle(std::make_shared<Token>(access));
  return TRUE;
}

ZRT_API BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information,
                                 DWORD length, PDWORD return_length) {
  auto object = zrt::lookup_handle_as<Token>(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!(object->access() & TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED);
  DWORD value = 0;
  switch (information_class) {
    case TokenElevationType:
      value = static_cast<DWORD>(ElevationType());
      break;
    case TokenElevation:
      // A default type does not settle the answer: below version 6 an elevated user still reports
      // 1.
      value = ElevationType() == TokenElevationTypeLimited ? 0 : (zrt::identity::is_elevated() ? 1 : 0);
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  // Written before the buffer check, so a caller can pass a null buffer, get
  // ERROR_INSUFFICIENT_BUFFER and learn the size to provide.
  if (return_length) *return_length = sizeof value;
  if (!information || length < sizeof value) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Copies bytes because the caller's buffer need not be aligned for a DWORD.
  std::memcpy(information, &value, sizeof value);
  return TRUE;
}
