// A client process for the pipe tests.
//   echo <path> <size> <part>   opens the pipe, sends one message of <size> pattern
//                               bytes, reads the answer in reads of <part> bytes
//                               and checks that it is the same message (exit 0)
//   hold <path> <ready> <done>  opens the pipe, sets the named event <ready> and
//                               keeps the pipe open until the named event <done>
//   send-exit <path> <size>     opens the pipe, sends one message and exits at once
//   open-as <uid> <path>        becomes user <uid> (when run by root) and opens the
//                               pipe: exit 0 opened, 6 access denied
// Exit codes: 0 done, 2 open failed (the Windows error is printed), 3 the data
// did not match, 4 a read or write failed, 5 an event is missing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/pipe.h"
#include "win/sync.h"
#include "zrt/text.h"

namespace {

std::vector<unsigned char> pattern(size_t size) {
  std::vector<unsigned char> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

HANDLE open_pipe(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::fprintf(stderr, "open failed: %u\n", GetLastError());
  return h;
}

int run(int argc, char** argv) {
  if (argc < 3) return 100;
  std::string cmd = argv[1];
  if (cmd == "open-as" && argc >= 4) {
    uid_t uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) return 7;
    HANDLE h = open_pipe(zrt::to_utf16(argv[3]));
    if (h != INVALID_HANDLE_VALUE) return 0;
    return GetLastError() == ERROR_ACCESS_DENIED ? 6 : 2;
  }
  std::u16string path = zrt::to_utf16(argv[2]);
  HANDLE h = open_pipe(path);
  if (h == INVALID_HANDLE_VALUE) return 2;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  if ((cmd == "echo" || cmd == "send-exit") && argc >= 4) {
    auto msg = pattern(std::strtoul(argv[3], nullptr, 10));
    DWORD n = 0;
    if (!WriteFile(h, msg.data(), static_cast<DWORD>(msg.size()), &n, nullptr) || n != msg.size()) return 4;
    if (cmd == "send-exit") return 0;
    size_t part = argc >= 5 ? std::strtoul(argv[4], nullptr, 10) : msg.size();
    std::vector<unsigned char> got;
    for (;;) {
      std::vector<unsigned char> buf(part);
      DWORD r = 0;
      BOOL ok = ReadFile(h, buf.data(), static_cast<DWORD>(part), &r, nullptr);
      if (!ok && GetLastError() != ERROR_MORE_DATA) return 4;
      got.insert(got.end(), buf.begin(), buf.begin() + r);
      if (ok) break;
    }
    CloseHandle(h);
    return got == msg ? 0 : 3;
  }
  if (cmd == "hold" && argc >= 5) {
    HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, zrt::to_utf16(argv[3]).c_str());
    HANDLE done = OpenEventW(EVENT_ALL_ACCESS, FALSE, zrt::to_utf16(argv[4]).c_str());
    if (!ready || !done) return 5;
    SetEvent(ready);
    WaitForSingleObject(done, 20000);
    CloseHandle(ready);
    CloseHandle(done);
    CloseHandle(h);
    return 0;
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
