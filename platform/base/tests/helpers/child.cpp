// A small program the base tests start as a child process.
//   argv <file> <code> args...   writes the arguments (NUL-separated) to <file>, exits with <code>
//   cwd <file>                   writes its current folder to <file>
//   env <file> <name>            writes the value of an environment variable to <file>
//   set-event <name>             opens a named event and sets it (exit 2: no such event)
//   create-mutex <name>          creates a named mutex, owned (exit 3: it existed already)
//   take-mutex <name> [event]    opens a named mutex, takes it and exits holding it; with an
//                                event: sets that named event and then sleeps until killed
//   wait-event <name> <ms>       waits for a named event (exit 0: signalled, 1: time-out)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win/clock.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/sync.h"
#include "zrt/text.h"

namespace {

int run(int argc, char** argv) {
  if (argc < 3) return 100;
  std::string cmd = argv[1];
  std::u16string name = zrt::to_utf16(argv[2]);
  if (cmd == "argv" && argc >= 4) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 4; i < argc; ++i) out << argv[i] << '\0';
    out.close();
    ExitProcess(static_cast<UINT>(std::atoi(argv[3])));
  }
  if (cmd == "cwd") {
    std::ofstream(argv[2]) << std::filesystem::current_path().string();
    return 0;
  }
  if (cmd == "env" && argc >= 4) {
    const char* v = std::getenv(argv[3]);
    std::ofstream(argv[2]) << (v ? v : "<unset>");
    return 0;
  }
  if (cmd == "set-event") {
    HANDLE h = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!h) return 2;
    SetEvent(h);
    CloseHandle(h);
    return 0;
  }
  if (cmd == "create-mutex") {
    HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!h) return 1;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 3 : 0;
  }
  if (cmd == "take-mutex") {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!h) return 2;
    if (WaitForSingleObject(h, 5000) != WAIT_OBJECT_0) return 1;
    if (argc >= 4) {
      HANDLE taken = OpenEventW(EVENT_MODIFY_STATE, FALSE, zrt::to_utf16(argv[3]).c_str());
      if (!taken) return 2;
      SetEvent(taken);
      Sleep(INFINITE);
    }
    return 0;  // ends holding it
  }
  if (cmd == "wait-event" && argc >= 4) {
    HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (!h) return 2;
    DWORD r = WaitForSingleObject(h, static_cast<DWORD>(std::atoi(argv[3])));
    CloseHandle(h);
    return r == WAIT_OBJECT_0 ? 0 : 1;
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
