// The Windows-facing side of the socket stand-in: handles, the per-thread error
// and Windows' records. The host calls are in host.cpp.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace {

// Owns one host descriptor, closed when the last shared_ptr goes. A call still using the socket
// thus keeps the number from being reused under it when another thread closes the handle.
struct Socket {
  int fd = -1;
  bool nonblocking = false;
  ~Socket() {
    if (fd >= 0) zrt::net::host::close(fd);
  }
};

// Balance of WSAStartup over WSACleanup calls; socket operations are refused while it is 0.
std::atomic<int> started{0};
thread_local int last_error = 0;

// SOCKET values lie above every host descriptor (those fit an int) and are never 0.
constexpr SOCKET kFirstHandle = SOCKET(1) << 32;

// The mutex guards the map and next, but not the Socket objects, which are used after it is
// released.
struct Table {
  std::mutex mutex;
  std::map<SOCKET, std::shared_ptr<Socket>> sockets;
  SOCKET next = kFirstHandle;
};

Table& table() {
  static auto* t = new Table;  // outlives threads that close sockets at exit
  return *t;
}

// Lets a caller record the error and return SOCKET_ERROR in one statement. Successful calls leave
// last_error as it was.
int fail(int error) {
  last_error = error;
  return SOCKET_ERROR;
}

bool ready_to_use() {
  if (started.load() > 0) return true;
  last_error = WSANOTINITIALISED;
  return false;
}

// Returns a shared copy, so the lock is held for the lookup alone and a long recv or connect does
// not block other threads. Null means an unknown or already closed handle.
std::shared_ptr<Socket> find(SOCKET s) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.sockets.find(s);
  return it == t.sockets.end() ? nullptr : it->second;
}

// Text longer than size - 1 is cut, and the field ends in a zero either way.
void copy_text(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = 0;
}

}  // namespace

// Failures are returned directly and do not touch last_error. They also leave data and the count
// unchanged, so they need no WSACleanup.
ZRT_NET_API int WSAAPI WSAStartup(WORD version, LPWSADATA data) {
  BYTE major = LOBYTE(version), minor = HIBYTE(version);
  if (major < 1) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  // The low byte is the major version. A request for 1.1 (0x0101) is granted as it stands, while
  // 2.5 or 3.0 is lowered to 2.2 (0x0202).
  WORD given = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : version;
  std::memset(data, 0, sizeof *data);
  data->wVersion = given;
  data->wHighVersion = MAKEWORD(2, 2);
  copy_text(data->szDescription, sizeof data->szDescription, "WinSock 2.0");
  copy_text(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  ++started;
  return 0;
}

ZRT_NET_API int WSAAPI WSACleanup() {
  int n = started.load();
  // A failed exchange reloads n, so the loop ends either with one start taken off or with n at 0.
  // A plain decrement could drive the count below zero when calls race.
  while (n > 0 && !started.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : fail(WSANOTINITIALISED);
}

ZRT_NET_API int WSAAPI WSAGetLastError() { return last_error; }
ZRT_NET_API void WSAAPI WSASetLastError(int error) { last_error = error; }

SOCKET WSAAPI socket(int af, int type, int protocol) {
  if (!ready_to_use()) return INVALID_SOCKET;
  auto s = std::make_shared<Socket>();
  // On failure fd stays negative, so the Socket destructor has nothing to close.
  if (int e = zrt::net::host::open(af, type, protocol, s->fd)) {
    fail(e);
    return INVALID_SOCKET;
  }
  auto& t = table();
  std::lock_guard lock(t.mutex);
  SOCKET handle = t.next;
  // Handles are not reused: the first is 4294967296, the next 4294967300. A stale handle is
  // therefore not found rather than reaching a newer socket.
  t.next += 4;
  t.sockets.emplace(handle, std::move(s));
  return handle;
}

ZRT_NET_API int WSAAPI closesocket(SOCKET s) {
  if (!ready_to_use()) return SOCKET_ERROR;
  // Declared outside the locked block so that the host close, if this is the last reference, runs
  // after the mutex is released.
  std::shared_ptr<Socket> gone;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.sockets.find(s);
    if (it == t.sockets.end()) return fail(WSAENOTSOCK);
    gone = std::move(it->second);
    t.sockets.erase(it);
  }
  return 0;
}

int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen) {
  if (!ready_to_use()) return SOCKET_ERROR;
  auto sock = find(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (!name || namelen <= 0) return fail(WSAEFAULT);
  int e = zrt::net::host::connect(sock->fd, reinterpret_cast<const uint8_t*>(name), size_t(namelen), sock->nonblocking);
  return e ? fail(e) : 0;
}

int WSAAPI send(SOCKET s, const char* buf, int len, int flags) {
  if (!ready_to_use()) return SOCKET_ERROR;
  auto sock = find(s);
  if (!sock) return fail(WSAENOTSOCK);
  // A null buffer is accepted with length 0. Negative lengths must be stopped here, as size_t
  // would turn them into huge ones.
  if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
  size_t sent = 0;
  if (int e = zrt::net::host::send(sock->fd, buf, size_t(len), flags, sock->nonblocking, sent)) return fail(e);
  // The cast cannot overflow, since sent is at most len. It may be less than len, so callers have
  // to check the count.
  return int(sent);
}

int WSAAPI recv(SOCKET s, char* buf, int len, int flags) {
  if (!ready_to_use()) return SOCKET_ERROR;
  auto sock = find(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
  size_t got = 0;
  if (int e = zrt::net::host::recv(sock->fd, buf, size_t(len), flags, sock->nonblocking, got)) return fail(e);
  // 0 is a normal result here, not an error; see the host's recv.
  return int(got);
}

ZRT_NET_API int WSAAPI ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
  if (!ready_to_use()) return SOCKET_ERROR;
  auto sock = find(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (!argp) return fail(WSAEFAULT);
  if (cmd == FIONBIO) {
    // Only the flag changes. The host descriptor is non-blocking in both modes, and the flag
    // decides whether later calls wait or return WSAEWOULDBLOCK.
    sock->nonblocking = *argp != 0;
    return 0;
  }
  if (cmd == FIONREAD) {
    uint32_t n = 0;
    if (int e = zrt::net::host::bytes_waiting(sock->fd, n)) return fail(e);
    *argp = n;
    return 0;
  }
  return fail(WSAEINVAL);
}

ZRT_NET_API int WSAAPI __WSAFDIsSet(SOCKET s, fd_set* set) {
  if (!set) return 0;
  for (UINT i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

// Gathers the three sets into one list of poll items, waits, then rewrites the sets. An error
// returns before the rewriting, so the caller's sets are then unchanged.
int WSAAPI select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
  if (!ready_to_use()) return SOCKET_ERROR;
  std::vector<zrt::net::host::PollItem> items;
  std::vector<SOCKET> handles;
  std::vector<std::shared_ptr<Socket>> held;  // the sockets stay open while waited for
  auto add = [&](fd_set* set, int which) {
    if (!set) return true;
    for (UINT i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
      SOCKET h = set->fd_array[i];
      size_t k = 0;
      while (k < handles.size() && handles[k] != h) ++k;
      // A socket named in several sets gets one item with several wants, which keeps items,
      // handles and held parallel by index.
      if (k == handles.size()) {
        auto sock = find(h);
        if (!sock) return false;
        handles.push_back(h);
        items.push_back({sock->fd, false, false, false});
        held.push_back(std::move(sock));
      }
      (which == 0 ? items[k].want_read : which == 1 ? items[k].want_write : items[k].want_except) = true;
    }
    return true;
  };
  if (!add(readfds, 0) || !add(writefds, 1) || !add(exceptfds, 2)) return fail(WSAENOTSOCK);
  // With no sockets at all the call is refused, so it cannot serve as a plain sleep.
  if (items.empty()) return fail(WSAEINVAL);
  int64_t ms = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return fail(WSAEINVAL);
    // Microseconds round up so that a short wait does not become a mere look: 1 us gives 1 ms, and
    // 1 s with 1500 us gives 1002 ms. A zero timeout stays 0.
    ms = int64_t(timeout->tv_sec) * 1000 + (int64_t(timeout->tv_usec) + 999) / 1000;
  }
  int ready = 0;
  if (int e = zrt::net::host::poll(items, ms, ready)) return fail(e);
  // Packs the ready handles to the front of the set: from A, B, C with B and C ready it leaves B,
  // C and a count of 2. Writing in place works because n never passes i. The handle search needs
  // no bound, as add has already listed each handle. After a time-out the sets come back empty.
  auto keep = [&](fd_set* set, int which) {
    if (!set) return;
    UINT n = 0;
    for (UINT i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
      SOCKET h = set->fd_array[i];
      size_t k = 0;
      while (handles[k] != h) ++k;
      bool hit = which == 0 ? items[k].read : which == 1 ? items[k].write : items[k].except;
      if (hit) set->fd_array[n++] = h;
    }
    set->fd_count = n;
  };
  keep(readfds, 0);
  keep(writefds, 1);
  keep(exceptfds, 2);
  return ready;
}

// Errors are returned as the code itself and also stored for WSAGetLastError, hence the
// assignments in the return statements. The result is cleared early, so a failed call leaves the
// caller a null list.
int WSAAPI getaddrinfo(const char* host, const char* service, const ADDRINFOA* hints, PADDRINFOA* result) {
  if (!result) return last_error = WSAEFAULT;
  *result = nullptr;
  if (started.load() <= 0) return last_error = WSANOTINITIALISED;
  if (!host && !service) return last_error = WSAHOST_NOT_FOUND;
  std::vector<zrt::net::host::Resolved> found;
  int family = hints ? hints->ai_family : AF_UNSPEC, type = hints ? hints->ai_socktype : 0;
  int protocol = hints ? hints->ai_protocol : 0, flags = hints ? hints->ai_flags : 0;
  if (int e = zrt::net::host::resolve(host, service, family, type, protocol, flags, found)) return last_error = e;
  ADDRINFOA* first = nullptr;
  // Points at the link to fill next, first the head and then each ai_next, which keeps the order
  // of the resolver.
  ADDRINFOA** tail = &first;
  for (auto& r : found) {
    // One allocation per entry: the record, its address, then its name.
    size_t size = sizeof(ADDRINFOA) + r.win_addr.size() + r.canonical.size() + 1;
    // Zeroed memory leaves ai_next and ai_canonname null, so the list is properly ended at every
    // step and can be freed halfway.
    auto* e = static_cast<ADDRINFOA*>(std::calloc(1, size));
    if (!e) {
      freeaddrinfo(first);
      return last_error = WSA_NOT_ENOUGH_MEMORY;
    }
    // The address starts right after the 48-byte record. For IPv4 it takes 16 bytes, which puts a
    // name at offset 64.
    auto* bytes = reinterpret_cast<char*>(e + 1);
    std::memcpy(bytes, r.win_addr.data(), r.win_addr.size());
    e->ai_family = r.win_family;
    e->ai_socktype = r.win_type;
    e->ai_protocol = r.protocol;
    e->ai_addrlen = r.win_addr.size();
    e->ai_addr = reinterpret_cast<sockaddr*>(bytes);
    // The name goes on the first entry only; first is still null at this point because the entry
    // is linked in below.
    if (!r.canonical.empty() && first == nullptr && (flags & AI_CANONNAME)) {
      e->ai_canonname = bytes + r.win_addr.size();
      std::memcpy(e->ai_canonname, r.canonical.c_str(), r.canonical.size() + 1);
    }
    *tail = e;
    tail = &e->ai_next;
  }
  *result = first;
  return 0;
}

// One free per entry is enough, since address and name lie in the same block. The next pointer is
// read before its record goes, and a null list is accepted.
void WSAAPI freeaddrinfo(PADDRINFOA info) {
  while (info) {
    ADDRINFOA* next = info->ai_next;
    std::free(info);
    info = next;
  }
}
