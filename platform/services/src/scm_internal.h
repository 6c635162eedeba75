// What the caller's side and the service program's side of the service control
// manager share: where a service's state lives under the root, the status record,
// the lock that orders its writers, and the control channel's records.
//
//   <root>/scm/<key>.status  the service's status record, replaced atomically
//   <root>/scm/<key>.lock    flock()ed by every writer of the status record
//   <root>/scm/<key>.log     the service program's standard output and error
//   <root>/scm/<pid>.sock    the control listener of a service process
//
// <key> is the service name in lower case, bytes other than [a-z0-9._-] as %XX.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win/winsvc.h"

namespace zrt::scm {

// Registry path of the service database below HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";

// Environment of a started service program: the service's name and the start
// arguments (a Windows command line).
inline constexpr const char* kEnvService = "ZRT_SCM_SERVICE";
inline constexpr const char* kEnvArguments = "ZRT_SCM_ARGS";

// Bounds of the cross-process steps.
inline constexpr int kConnectTimeoutMs = 30000;  // a started program reaching its dispatcher
inline constexpr int kControlTimeoutMs = 30000;  // a control handler answering

// The file name key of a service name; empty when the name cannot be a service name.
std::string file_key(std::u16string_view name);
std::filesystem::path dir();
std::filesystem::path status_path(std::string_view key);

// The status record, written by StartServiceW and then by the service process.
struct StatusRecord {
  uint32_t magic;
  uint32_t size;
  uint32_t pid;    // the service process
  uint32_t flags;  // kConnected once its dispatcher listens for controls
  uint64_t start;  // the process's start time (/proc/<pid>/stat), telling a reused pid
  SERVICE_STATUS status;
  uint32_t reserved;
};
static_assert(sizeof(StatusRecord) == 56);
static_assert(offsetof(StatusRecord, start) == 16 && offsetof(StatusRecord, status) == 24);
inline constexpr uint32_t kStatusMagic = 0x53435353;  // "SSCS"
inline constexpr uint32_t kConnected = 1;

std::optional<StatusRecord> read_status(std::string_view key);
bool write_status(std::string_view key, const StatusRecord& record);

// Whether the process is still the one that started at start.
std::optional<uint64_t> process_start(pid_t pid);
bool process_alive(uint32_t pid, uint64_t start);

// An exclusive flock on <key>.lock, taken within a bound.
class StatusLock {
 public:
  explicit StatusLock(std::string_view key);
  ~StatusLock();
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Control channel records.
struct ControlRequest {
  uint32_t magic;
  uint32_t control;
};
static_assert(sizeof(ControlRequest) == 8);
struct ControlReply {
  uint32_t magic;
  uint32_t error;  // 0, or the error ControlService fails with
  SERVICE_STATUS status;
};
static_assert(sizeof(ControlReply) == 36);
inline constexpr uint32_t kRequestMagic = 0x51435353;  // "SSCQ"
inline constexpr uint32_t kReplyMagic = 0x52435353;    // "SSCR"

// A Unix socket address for <root>/scm/<pid>.sock that fits sun_path whatever the
// root's length: the folder is reached through an open descriptor of it.
class SocketPath {
 public:
  explicit SocketPath(uint32_t pid);
  ~SocketPath();
  SocketPath(const SocketPath&) = delete;
  SocketPath& operator=(const SocketPath&) = delete;
  bool ok() const { return dir_fd_ >= 0; }
  const std::string& short_path() const { return short_; }
  std::filesystem::path real_path() const { return real_; }

 private:
  int dir_fd_ = -1;
  std::string short_;
  std::filesystem::path real_;
};

// Sends one control to the service process pid; false when it cannot be reached.
bool send_control(uint32_t pid, uint32_t control, ControlReply& reply);

// Removes a service's registry key and state files (it has stopped).
void remove_service(std::u16string_view name);

}  // namespace zrt::scm
