// The pipe transport: the listener (overlapped instances served by one wait
// thread and a worker thread per client), the client connection, whole-message
// send and receive, and the null-session pipe list.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netpmrt.h"
#include "runtime_internal.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/pipe.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/wnet.h"

#ifndef ERROR_LOGON_FAILURE
#define ERROR_LOGON_FAILURE 1326L
#endif
#ifndef ERROR_ACCOUNT_DISABLED
#define ERROR_ACCOUNT_DISABLED 1331L
#endif

namespace {

constexpr DWORD kMaxHandles = 63;
constexpr DWORD kBusyWaitMs = 10000;
constexpr size_t kMaxPipePath = 259;

struct Slot {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED ov{};  // ov.hEvent is present exactly while the slot listens
};

struct Connection;

}  // namespace

struct VX_PIPE_LISTENER_INFO {
  std::u16string name;
  DWORD buffer_size = 0;
  DWORD timeout = 0;
  DWORD instances = 0;
  DWORD worker_limit = 0;
  std::vector<Slot> slots;
  std::vector<HANDLE> workers;  // null: empty entry
  std::vector<HANDLE> waits;
  HANDLE stop = nullptr;
  VX_PIPE_LISTENER_CALLBACK callback = nullptr;
  LPVOID context = nullptr;
  LONG running = 0;
  VX_REFCOUNT_ALLOC* heap = nullptr;
  ZRT_PIPE_ACCESS access{};
  SECURITY_ATTRIBUTES security{};
  // Connections of ended workers, by worker entry, closed by the wait thread
  // once it has seen the worker end and armed the replacement: the pipe's
  // name never lapses while the listener runs, so a client that finds it
  // gone knows the server has gone. Once the wait thread has ended
  // (`closing`), workers close their own.
  std::mutex handback_lock;
  std::vector<std::unique_ptr<Connection>> handed_back;
  bool closing = false;
};

namespace {

// What a worker gets: its listener and the instance handed over.
struct Connection {
  VX_PIPE_LISTENER_INFO* listener;
  Slot slot;
  size_t entry = 0;  // of the worker in the listener's table
};

// Closes an instance and its event; every step runs, a failing one sets 4104.
bool close_instance(Slot& slot) {
  bool ok = true;
  if (slot.pipe != INVALID_HANDLE_VALUE) {
    if (!FlushFileBuffers(slot.pipe)) ok = false;
    if (!DisconnectNamedPipe(slot.pipe)) ok = false;
    if (!CloseHandle(slot.pipe)) ok = false;
  }
  if (slot.ov.hEvent && !CloseHandle(slot.ov.hEvent)) ok = false;
  slot = Slot{};
  if (!ok) CvxSetLastError(VX_ERR_SYSTEM_CALL);
  return ok;
}

bool arm(VX_PIPE_LISTENER_INFO* l, Slot& slot) {
  slot = Slot{};
  slot.pipe = CreateNamedPipeW(l->name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                               l->buffer_size, l->buffer_size, l->timeout, &l->security);
  if (slot.pipe == INVALID_HANDLE_VALUE) return pmrt::fail(VX_ERR_CREATE_OBJECT);
  slot.ov.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!slot.ov.hEvent) {
    close_instance(slot);
    return pmrt::fail(VX_ERR_SYSTEM_CALL);
  }
  while (!ConnectNamedPipe(slot.pipe, &slot.ov)) {
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING) return true;
    // A client that came first is seen by the wait thread at once.
    if (e == ERROR_PIPE_CONNECTED && SetEvent(slot.ov.hEvent)) return true;
    // One that came and went before the call: the instance listens again.
    if (e != ERROR_NO_DATA || !DisconnectNamedPipe(slot.pipe)) break;
  }
  close_instance(slot);
  return pmrt::fail(VX_ERR_SYSTEM_CALL);
}

bool rearm(VX_PIPE_LISTENER_INFO* l) {
  if (std::none_of(l->workers.begin(), l->workers.end(), [](HANDLE h) { return h == nullptr; })) return true;
  DWORD target = std::min<DWORD>(l->worker_limit - static_cast<DWORD>(l->running), l->instances);
  DWORD listening = static_cast<DWORD>(
      std::count_if(l->slots.begin(), l->slots.end(), [](const Slot& s) { return s.ov.hEvent != nullptr; }));
  for (auto& s : l->slots) {
    if (listening >= target) break;
    if (s.ov.hEvent) continue;
    if (!arm(l, s)) return false;
    ++listening;
  }
  return true;
}

// Waits for an overlapped call of a worker: the stop event ends it (16391).
// A read is bounded by the listener's time-out: a client that sends nothing
// for that long is dropped (12292), so idle clients cannot hold every worker;
// one whose request is still coming in piece by piece is waited for.
// Returns the bytes moved, or nullopt with the code set.
std::optional<DWORD> finish_io(Connection& c, BOOL started, DWORD done, DWORD error_code, bool bounded) {
  if (started) return done;
  if (GetLastError() != ERROR_IO_PENDING) return CvxSetLastError(error_code), std::nullopt;
  HANDLE both[2] = {c.listener->stop, c.slot.ov.hEvent};
  DWORD arrived = 0;
  DWORD w = WAIT_TIMEOUT;
  while (w == WAIT_TIMEOUT) {
    w = WaitForMultipleObjects(2, both, FALSE, bounded ? c.listener->timeout : INFINITE);
    if (w != WAIT_TIMEOUT) break;
    DWORD now = 0;
    if (PeekNamedPipe(c.slot.pipe, nullptr, 0, nullptr, &now, nullptr) && now > arrived) {
      arrived = now;
      continue;
    }
    // A read that completed meanwhile is still served.
    CancelIo(c.slot.pipe);
    w = WAIT_OBJECT_0 + 1;
  }
  if (w == WAIT_OBJECT_0) {
    CancelIo(c.slot.pipe);
    return CvxSetLastError(VX_ERR_STOPPED), std::nullopt;
  }
  if (w != WAIT_OBJECT_0 + 1) return std::nullopt;
  DWORD n = 0;
  if (!GetOverlappedResult(c.slot.pipe, &c.slot.ov, &n, TRUE)) return CvxSetLastError(error_code), std::nullopt;
  return n;
}

void serve(Connection& c) {
  VX_PIPE_LISTENER_INFO* l = c.listener;
  DWORD n = 0;
  while (!GetOverlappedResult(c.slot.pipe, &c.slot.ov, &n, FALSE)) {
    if (GetLastError() != ERROR_IO_INCOMPLETE) return (void)CvxSetLastError(VX_ERR_SYSTEM_CALL);
    Sleep(100);
  }
  VX_PIPE_CLINENT_INFO client{};
  client.pipe = c.slot.pipe;
  ULONG pid = 0;
  if (GetNamedPipeClientProcessId(c.slot.pipe, &pid)) client.process_id = pid;
  // One buffer per connection: requests in the first half, the reply in the second.
  struct Buffer {
    VX_REFCOUNT_ALLOC* heap;
    BYTE* block = nullptr;
    ~Buffer() { CvxRefCountHeapFree(heap, block); }
  } buffer{l->heap};
  for (;;) {
    // A request still held by a delivered message is never overwritten: the
    // next one goes into a buffer of its own.
    if (!buffer.block || pmrt::shared_block(l->heap, buffer.block)) {
      CvxRefCountHeapFree(l->heap, buffer.block);
      buffer.block = static_cast<BYTE*>(CvxRefCountHeapAlloc(l->heap, l->buffer_size * 2));
      if (!buffer.block) return (void)CvxSetLastError(VX_ERR_NO_MEMORY);
    }
    BYTE* block = buffer.block;
    BYTE* request = block;
    BYTE* reply = block + l->buffer_size;
    DWORD got = 0;
    BOOL read_done = ReadFile(c.slot.pipe, request, l->buffer_size, &got, &c.slot.ov);
    auto read = finish_io(c, read_done, got, VX_ERR_PIPE_READ, true);
    if (!read) return;
    if (*read == 0) return (void)CvxSetLastError(VX_ERR_PIPE_READ);
    DWORD reply_length = 0;
    if (!l->callback(&client, request, *read, reply, l->buffer_size, &reply_length, l->context, l->stop)) {
      if (RtvxGetLastError() == VX_OK) CvxSetLastError(VX_ERR_UNSETTLED);
      return;
    }
    reply_length = std::min(reply_length, l->buffer_size);
    DWORD put = 0;
    BOOL write_done = WriteFile(c.slot.pipe, reply, reply_length, &put, &c.slot.ov);
    auto written = finish_io(c, write_done, put, VX_ERR_PIPE_WRITE, false);
    if (!written) return;
    if (*written != reply_length) return (void)CvxSetLastError(VX_ERR_PIPE_WRITE);
  }
}

// The connection with its OVERLAPPED lives until its instance is closed: the
// pipe may still complete a cancelled call into it.
void hand_back(std::unique_ptr<Connection> c) {
  VX_PIPE_LISTENER_INFO* l = c->listener;
  {
    std::lock_guard g(l->handback_lock);
    if (!l->closing) {
      l->handed_back[c->entry] = std::move(c);
      return;
    }
  }
  close_instance(c->slot);
}

// Closes the instance handed back by the worker of `entry`, or (`closing`)
// all of them and has workers close theirs from now on; the thread's code
// stays as it was.
void close_handed_back(VX_PIPE_LISTENER_INFO* l, bool closing, size_t entry = 0) {
  std::vector<std::unique_ptr<Connection>> done;
  {
    std::lock_guard g(l->handback_lock);
    if (closing) {
      l->closing = true;
      for (auto& c : l->handed_back) done.push_back(std::move(c));
    } else if (entry < l->handed_back.size()) {
      done.push_back(std::move(l->handed_back[entry]));
    }
  }
  DWORD code = RtvxGetLastError();
  for (auto& c : done)
    if (c) close_instance(c->slot);
  CvxSetLastError(code);
}

BOOL wait_loop(VX_PIPE_LISTENER_INFO* l);

DWORD WINAPI worker_proc(LPVOID parameter) {
  std::unique_ptr<Connection> c(static_cast<Connection*>(parameter));
  CvxSetLastError(VX_OK);
  serve(*c);
  hand_back(std::move(c));
  CvxFreeTlsThread();
  return 0;
}

}  // namespace

VX_PIPE_LISTENER_INFO* CvxPipeListenerInit(LPCWSTR pipe_name, DWORD buffer_size, DWORD instances,
                                           DWORD worker_limit, DWORD default_timeout, HANDLE stop_event,
                                           VX_PIPE_LISTENER_CALLBACK callback, LPVOID context,
                                           VX_PIPE_ACCESS access) {
  worker_limit = std::min(worker_limit, kMaxHandles);
  instances = std::min({instances, kMaxHandles, worker_limit});
  auto l = std::make_unique<VX_PIPE_LISTENER_INFO>();
  std::u16string_view name = pipe_name ? std::u16string_view(pipe_name) : std::u16string_view();
  l->name = name.substr(0, kMaxPipePath);
  l->buffer_size = buffer_size;
  l->timeout = default_timeout;
  l->instances = instances;
  l->worker_limit = worker_limit;
  l->stop = stop_event;
  l->callback = callback;
  l->context = context;
  l->access.tag = ZRT_PIPE_ACCESS_TAG;
  l->access.clients = access == VxPipeManager ? ZrtPipeLocalUsers : ZrtPipeOwnerOnly;
  l->security = {sizeof(SECURITY_ATTRIBUTES), &l->access, FALSE};
  l->heap = CvxRefCountHeapInit();
  if (!l->heap) return CvxSetLastError(VX_ERR_NO_MEMORY), nullptr;
  l->slots.resize(instances);
  l->workers.assign(worker_limit, nullptr);
  l->handed_back.resize(worker_limit);
  l->waits.reserve(worker_limit + 1);
  for (auto& s : l->slots) {
    if (!arm(l.get(), s)) {
      DWORD code = RtvxGetLastError();
      CvxPipeListenerDestroy(l.release(), 0);
      CvxSetLastError(code);
      return nullptr;
    }
  }
  return l.release();
}

BOOL CvxPipeListenerWaitProc(VX_PIPE_LISTENER_INFO* l) {
  if (!l) return pmrt::fail(VX_ERR_INVALID_HANDLE);
  BOOL result = wait_loop(l);
  close_handed_back(l, true);
  return result;
}

namespace {

BOOL wait_loop(VX_PIPE_LISTENER_INFO* l) {
  for (;;) {
    l->waits.clear();
    l->waits.push_back(l->stop);
    std::vector<size_t> slot_of, worker_of;
    for (size_t i = 0; i < l->slots.size(); ++i)
      if (l->slots[i].ov.hEvent) l->waits.push_back(l->slots[i].ov.hEvent), slot_of.push_back(i);
    for (size_t i = 0; i < l->workers.size(); ++i)
      if (l->workers[i]) l->waits.push_back(l->workers[i]), worker_of.push_back(i);
    DWORD w = WaitForMultipleObjects(static_cast<DWORD>(l->waits.size()), l->waits.data(), FALSE, INFINITE);
    if (w == WAIT_OBJECT_0) return TRUE;
    if (w < WAIT_OBJECT_0 + 1 || w >= WAIT_OBJECT_0 + l->waits.size()) return pmrt::fail(VX_ERR_SYSTEM_CALL);
    size_t index = w - WAIT_OBJECT_0 - 1;
    if (index < slot_of.size()) {
      Slot& slot = l->slots[slot_of[index]];
      auto c = std::make_unique<Connection>(Connection{l, slot});
      slot = Slot{};
      auto entry = std::find(l->workers.begin(), l->workers.end(), nullptr);
      if (entry == l->workers.end()) {
        close_instance(c->slot);
        return pmrt::fail(VX_ERR_UNSETTLED);
      }
      c->entry = static_cast<size_t>(entry - l->workers.begin());
      HANDLE t = CreateThread(nullptr, 0, worker_proc, c.get(), 0, nullptr);
      if (!t) {
        close_instance(c->slot);
        return pmrt::fail(VX_ERR_CREATE_OBJECT);
      }
      c.release();
      *entry = t;
      ++l->running;
      if (!rearm(l)) return FALSE;
    } else {
      size_t ended = worker_of[index - slot_of.size()];
      HANDLE& t = l->workers[ended];
      DWORD code = 0;
      if (!GetExitCodeThread(t, &code) || !CloseHandle(t)) return pmrt::fail(VX_ERR_SYSTEM_CALL);
      t = nullptr;
      --l->running;
      if (!rearm(l)) return FALSE;
      close_handed_back(l, false, ended);
    }
  }
}

}  // namespace

BOOL CvxPipeListenerDestroy(VX_PIPE_LISTENER_INFO* l, DWORD timeout) {
  if (!l) return TRUE;
  std::vector<HANDLE> running;
  for (HANDLE t : l->workers)
    if (t) running.push_back(t);
  if (!running.empty()) {
    SetEvent(l->stop);
    DWORD w = WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, timeout);
    if (w >= WAIT_OBJECT_0 + running.size()) return pmrt::fail(VX_ERR_SYSTEM_CALL);
  }
  std::unique_ptr<VX_PIPE_LISTENER_INFO> owned(l);
  close_handed_back(l, true);
  for (auto& s : l->slots) close_instance(s);
  for (HANDLE& t : l->workers) {
    if (t && !CloseHandle(t)) return owned.release(), pmrt::fail(VX_ERR_SYSTEM_CALL);
    t = nullptr;
  }
  CvxRefCountHeapDestroy(l->heap);
  return TRUE;
}

VX_REFCOUNT_ALLOC* CvxPipeListenerHeap(VX_PIPE_LISTENER_INFO* listener) { return listener ? listener->heap : nullptr; }

HANDLE CvxConnectToServer(LPCWSTR computer_name, LPCWSTR pipe_name) {
  std::u16string computer = computer_name && computer_name[0] ? computer_name : u".";
  std::u16string path = u"\\\\" + computer + u"\\pipe\\" + (pipe_name ? pipe_name : u"");
  if (path.size() > kMaxPipePath) return CvxSetLastError(VX_ERR_PIPE_OPEN), INVALID_HANDLE_VALUE;
  bool null_session_tried = false;
  for (;;) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) return h;
      CloseHandle(h);
      break;
    }
    DWORD e = GetLastError();
    // A listener keeps its name while it runs: a name gone during the wait
    // is a server gone, and the client fails at once.
    if (e == ERROR_PIPE_BUSY) {
      if (!WaitNamedPipeW(path.c_str(), kBusyWaitMs)) break;
      continue;
    }
    bool refused = e == ERROR_ACCESS_DENIED || e == ERROR_INVALID_PASSWORD || e == ERROR_LOGON_FAILURE ||
                   e == ERROR_ACCOUNT_DISABLED;
    if (!refused || null_session_tried || computer == u".") break;
    null_session_tried = true;
    std::u16string remote = u"\\\\" + computer;
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = remote.data();
    if (WNetAddConnection2W(&resource, u"", u"", 0) != ERROR_SUCCESS) break;
  }
  CvxSetLastError(VX_ERR_PIPE_OPEN);
  return INVALID_HANDLE_VALUE;
}

BOOL CvxSendData(HANDLE pipe, LPCVOID data, DWORD size) {
  DWORD written = 0;
  if (WriteFile(pipe, data, size, &written, nullptr) && written == size) return TRUE;
  return pmrt::fail(VX_ERR_PIPE_WRITE);
}

BOOL CvxRecvData(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD received) {
  if (!received) return pmrt::fail(VX_ERR_PIPE_READ);
  *received = 0;
  auto* out = static_cast<BYTE*>(buffer);
  for (;;) {
    DWORD n = 0;
    BOOL ok = ReadFile(pipe, out + *received, size - *received, &n, nullptr);
    *received += n;
    if (ok) return TRUE;
    if (GetLastError() != ERROR_MORE_DATA) break;
    if (*received < size) continue;
    // The message does not fit: the rest is read off and dropped, so that the
    // next read starts at the next message.
    BYTE scratch[512];
    while (!ReadFile(pipe, scratch, sizeof scratch, &n, nullptr) && GetLastError() == ERROR_MORE_DATA) {
    }
    break;
  }
  return pmrt::fail(VX_ERR_PIPE_READ);
}

namespace {

constexpr char16_t kLanmanKey[] = u"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters";
constexpr char16_t kNullPipes[] = u"NullSessionPipes";

// Reads the null-session pipe list, lets `change` edit it and writes it back
// when it says so.
template <class Change>
BOOL edit_null_pipes(Change change) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLanmanKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return pmrt::fail(VX_ERR_SYSTEM_CALL);
  BOOL result = TRUE;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, kNullPipes, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
    result = pmrt::fail(VX_ERR_SYSTEM_CALL);
  } else {
    std::vector<WCHAR> data(bytes / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, kNullPipes, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS) {
      result = pmrt::fail(VX_ERR_SYSTEM_CALL);
    } else {
      // Entries up to the empty one that ends the list (or the data's end).
      std::vector<std::u16string> entries;
      size_t chars = bytes / sizeof(WCHAR), i = 0;
      while (i < chars && data[i]) {
        size_t j = i;
        while (j < chars && data[j]) ++j;
        entries.emplace_back(data.data() + i, j - i);
        i = j + 1;
      }
      if (change(entries)) {
        std::u16string out;
        for (const auto& e : entries) out += e + u'\0';
        out += u'\0';
        if (RegSetValueExW(key, kNullPipes, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(out.data()),
                           static_cast<DWORD>(out.size() * sizeof(WCHAR))) != ERROR_SUCCESS)
          result = pmrt::fail(VX_ERR_SYSTEM_CALL);
      }
    }
  }
  if (RegCloseKey(key) != ERROR_SUCCESS) result = pmrt::fail(VX_ERR_SYSTEM_CALL);
  return result;
}

}  // namespace

BOOL CvxSetupNullPipe(LPCWSTR pipe_name) {
  std::u16string name = pipe_name ? pipe_name : u"";
  return edit_null_pipes([&](std::vector<std::u16string>& entries) {
    if (std::find(entries.begin(), entries.end(), name) != entries.end()) return false;
    entries.push_back(name);
    return true;
  });
}

BOOL CvxUnsetupNullPipe(LPCWSTR pipe_name) {
  std::u16string name = pipe_name ? pipe_name : u"";
  return edit_null_pipes([&](std::vector<std::u16string>& entries) {
    auto it = std::find(entries.begin(), entries.end(), name);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
  });
}
