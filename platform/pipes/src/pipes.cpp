// Named pipes over Unix domain sockets.
//
// One process owns a pipe name: its first CreateNamedPipeW binds the name's socket
// and starts an acceptor thread, which hands each client that opens the pipe to a
// listening instance of that process (or answers ERROR_PIPE_BUSY). Every connected
// end has a reader thread that takes frames off the socket into the end's queue
// and completes pending overlapped reads; writes go straight to the socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/pipe.h"
#include "win/sync.h"
#include "wire.h"
#include "zrt/clock.h"
#include "zrt/handles.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/pipes.h"
#include "zrt/stream.h"
#include "zrt/text.h"

namespace zrt::pipes {
namespace {

// Frames queued beyond this wait in the socket until the end's owner reads.
constexpr size_t kQueueLimit = 4 * kMaxMessage;
constexpr int kHandshakeMs = 2000;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

void set_socket_timeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A finished overlapped call, reported once the end's lock is released.
struct Completion {
  OVERLAPPED* ov;
  HANDLE event;
  DWORD error;
  DWORD bytes;
};

void report(const Completion& c) {
  c.ov->InternalHigh = c.bytes;
  std::atomic_ref<ULONG_PTR>(c.ov->Internal).store(c.error, std::memory_order_release);
  if (c.event) SetEvent(c.event);
}

void report_all(const std::vector<Completion>& list) {
  for (const auto& c : list) report(c);
}

// Starts an overlapped call: its event is reset and it is marked pending.
void start(OVERLAPPED* ov) {
  if (ov->hEvent) ResetEvent(ov->hEvent);
  ov->InternalHigh = 0;
  std::atomic_ref<ULONG_PTR>(ov->Internal).store(ERROR_IO_PENDING, std::memory_order_release);
}

// One connected socket with its reader thread. The socket is closed only after
// the reader has been joined and no writer holds the connection.
struct Connection {
  int fd = -1;
  std::thread reader;
  std::atomic<bool> stopping{false};
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

class Endpoint;

enum class State { Listening, Connected, Disconnected, Closed };

struct PendingRead {
  void* buffer;
  DWORD size;
  OVERLAPPED* ov;
};

// The state of one pipe end, shared by its handle and its reader thread.
class EndState : public std::enable_shared_from_this<EndState> {
 public:
  EndState(bool server, bool overlapped, bool message_reads)
      : server_(server), overlapped_(overlapped), message_reads_(message_reads) {}

  bool server() const { return server_; }

  // Takes a new connection (a client that opened the pipe, or this client end's socket).
  void attach(int fd, pid_t peer_pid, uid_t peer_uid, std::vector<Completion>& done) {
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    conn_ = c;
    state_ = State::Connected;
    peer_error_ = 0;
    arriving_ = 0;
    peer_pid_ = peer_pid;
    peer_uid_ = peer_uid;
    if (pending_connect_) {
      done.push_back({pending_connect_, pending_connect_event_, ERROR_SUCCESS, 0});
      pending_connect_ = nullptr;
    }
    auto self = shared_from_this();
    Connection* raw = c.get();
    c->reader = std::thread([self, raw, fd] { self->read_loop(raw, fd); });
    cv_.notify_all();
  }

  // Called by the acceptor: takes the client when this end is listening.
  bool try_accept(int fd, pid_t pid, uid_t uid, const wire::Reply& reply) {
    std::vector<Completion> done;
    {
      std::lock_guard g(m_);
      if (state_ != State::Listening) return false;
      // The answer goes out before any frame of the server can.
      if (!wire::send_all(fd, &reply, sizeof reply)) return false;
      set_socket_timeout(fd, 0);
      attach(fd, pid, uid, done);
    }
    report_all(done);
    return true;
  }

  bool listening() {
    std::lock_guard g(m_);
    return state_ == State::Listening;
  }

  BOOL read(void* buffer, DWORD size, DWORD* done_bytes, OVERLAPPED* ov) {
    std::unique_lock g(m_);
    if (DWORD e = read_error()) return fail(e);
    if (ov && overlapped_) start(ov);
    if (frames_.empty() && !peer_error_) {
      if (ov && overlapped_) {
        pending_reads_.push_back({buffer, size, ov});
        return fail(ERROR_IO_PENDING);
      }
      Connection* c = conn_.get();
      cv_.wait(g, [&] { return !frames_.empty() || peer_error_ || conn_.get() != c || state_ != State::Connected; });
      if (DWORD e = read_error()) return fail(e);
    }
    DWORD bytes = 0;
    DWORD error = take(buffer, size, &bytes);
    if (done_bytes) *done_bytes = bytes;
    if (ov) {
      HANDLE ev = ov->hEvent;
      g.unlock();
      report({ov, ev, error, bytes});
    }
    return error == ERROR_SUCCESS ? TRUE : fail(error);
  }

  BOOL write(const void* data, DWORD size, DWORD* done_bytes, OVERLAPPED* ov) {
    std::shared_ptr<Connection> c;
    {
      std::lock_guard g(m_);
      if (DWORD e = unusable()) return fail(e);
      if (peer_error_) return fail(ERROR_NO_DATA);
      c = conn_;
    }
    if (size > kMaxMessage || (size && !data)) return fail(ERROR_INVALID_PARAMETER);
    if (ov) start(ov);
    bool sent;
    {
      std::lock_guard w(write_lock_);
      uint32_t len = size;
      sent = wire::send_all(c->fd, &len, sizeof len) && (size == 0 || wire::send_all(c->fd, data, size));
    }
    DWORD error = sent ? ERROR_SUCCESS : ERROR_NO_DATA;
    DWORD bytes = sent ? size : 0;
    if (done_bytes) *done_bytes = bytes;
    if (ov) report({ov, ov->hEvent, error, bytes});
    return sent ? TRUE : fail(error);
  }

  BOOL connect(OVERLAPPED* ov) {
    if (!server_) return fail(ERROR_INVALID_FUNCTION);
    std::unique_lock g(m_);
    if (ov && overlapped_) start(ov);
    if (state_ == State::Connected) {
      // The call did not start: the OVERLAPPED reads as complete (with the
      // error of a client that has gone already).
      DWORD e = peer_error_ ? ERROR_NO_DATA : ERROR_PIPE_CONNECTED;
      if (ov) std::atomic_ref<ULONG_PTR>(ov->Internal).store(e == ERROR_NO_DATA ? e : 0, std::memory_order_release);
      return fail(e);
    }
    if (state_ == State::Closed) return fail(ERROR_INVALID_HANDLE);
    if (pending_connect_) return fail(ERROR_INVALID_PARAMETER);
    state_ = State::Listening;
    if (ov && overlapped_) {
      pending_connect_ = ov;
      pending_connect_event_ = ov->hEvent;
      return fail(ERROR_IO_PENDING);
    }
    cv_.wait(g, [&] { return state_ != State::Listening; });
    if (state_ != State::Connected) return fail(ERROR_PIPE_NOT_CONNECTED);
    if (ov) {
      HANDLE ev = ov->hEvent;
      g.unlock();
      report({ov, ev, ERROR_SUCCESS, 0});
    }
    return TRUE;
  }

  // Ends the connection; the end becomes `next` (Disconnected or Closed), and
  // pending calls end with `error`.
  void drop(State next, DWORD error) {
    std::shared_ptr<Connection> c;
    std::vector<Completion> done;
    {
      std::lock_guard g(m_);
      c = std::move(conn_);
      state_ = next;
      frames_.clear();
      queued_ = 0;
      head_offset_ = 0;
      for (auto& p : pending_reads_) done.push_back({p.ov, p.ov->hEvent, error, 0});
      pending_reads_.clear();
      if (pending_connect_) done.push_back({pending_connect_, pending_connect_event_, error, 0});
      pending_connect_ = nullptr;
      if (c) c->stopping = true;
      cv_.notify_all();
    }
    if (c) {
      ::shutdown(c->fd, SHUT_RDWR);
      if (c->reader.joinable()) c->reader.join();
    }
    report_all(done);
  }

  BOOL cancel() {
    std::vector<Completion> done;
    {
      std::lock_guard g(m_);
      for (auto& p : pending_reads_) done.push_back({p.ov, p.ov->hEvent, ERROR_OPERATION_ABORTED, 0});
      pending_reads_.clear();
      if (pending_connect_) {
        done.push_back({pending_connect_, pending_connect_event_, ERROR_OPERATION_ABORTED, 0});
        pending_connect_ = nullptr;
      }
    }
    report_all(done);
    return TRUE;
  }

  // What has come and is not read yet, without taking it: a message still on
  // its way counts with the bytes that have come so far (in the socket or
  // taken off it), so a caller sees a slow writer's progress.
  BOOL peek(void* buffer, DWORD size, DWORD* copied, DWORD* total, DWORD* left) {
    std::lock_guard g(m_);
    if (DWORD e = read_error()) return fail(e);
    DWORD n = 0, first_left = 0;
    if (!frames_.empty()) {
      const auto& f = frames_.front();
      size_t rest = f.size() - head_offset_;
      n = static_cast<DWORD>(std::min<size_t>(rest, buffer ? size : 0));
      if (n) std::memcpy(buffer, f.data() + head_offset_, n);
      first_left = static_cast<DWORD>(rest - n);
    }
    int in_socket = 0;
    if (conn_ && ::ioctl(conn_->fd, FIONREAD, &in_socket) != 0) in_socket = 0;
    if (copied) *copied = n;
    if (total) *total = static_cast<DWORD>(queued_ + arriving_ + static_cast<size_t>(std::max(in_socket, 0)));
    if (left) *left = message_reads_ ? first_left : 0;
    return TRUE;
  }

  BOOL set_read_mode(bool message) {
    std::lock_guard g(m_);
    message_reads_ = message;
    return TRUE;
  }

  // The peer of a connected end (server ends: the client; client ends: the server).
  bool peer(pid_t* pid, uid_t* uid) {
    std::lock_guard g(m_);
    if (state_ != State::Connected) return false;
    if (pid) *pid = peer_pid_;
    if (uid) *uid = peer_uid_;
    return true;
  }

  std::shared_ptr<Endpoint> endpoint;

 private:
  // The error of a read that cannot be served now (the peer has gone and
  // everything it sent has been read); 0 when it can.
  DWORD read_error() const {
    if (DWORD e = unusable()) return e;
    return frames_.empty() ? peer_error_ : 0;
  }

  // The error of a call on an end that is not connected; 0 when it is.
  DWORD unusable() const {
    switch (state_) {
      case State::Listening: return ERROR_PIPE_LISTENING;
      case State::Disconnected: return ERROR_PIPE_NOT_CONNECTED;
      case State::Closed: return ERROR_INVALID_HANDLE;
      case State::Connected: break;
    }
    return 0;
  }

  // Copies queued data into a read's buffer (m_ held). Message reads stop at the
  // end of the message (ERROR_MORE_DATA when it did not fit); byte reads go on.
  DWORD take(void* buffer, DWORD size, DWORD* bytes) {
    auto out = static_cast<unsigned char*>(buffer);
    DWORD n = 0;
    DWORD error = ERROR_SUCCESS;
    while (!frames_.empty()) {
      auto& f = frames_.front();
      size_t left = f.size() - head_offset_;
      size_t part = std::min<size_t>(left, size - n);
      if (part) std::memcpy(out + n, f.data() + head_offset_, part);
      n += static_cast<DWORD>(part);
      head_offset_ += part;
      queued_ -= part;
      if (head_offset_ < f.size()) {
        if (message_reads_) error = ERROR_MORE_DATA;
        break;
      }
      frames_.pop_front();
      head_offset_ = 0;
      if (message_reads_ || n == size) break;
    }
    *bytes = n;
    cv_.notify_all();
    return error;
  }

  // Completes pending reads from the queue (m_ held).
  void deliver(std::vector<Completion>& done) {
    while (!pending_reads_.empty() && (!frames_.empty() || peer_error_)) {
      PendingRead p = pending_reads_.front();
      pending_reads_.pop_front();
      DWORD bytes = 0;
      DWORD error = frames_.empty() ? peer_error_ : take(p.buffer, p.size, &bytes);
      done.push_back({p.ov, p.ov->hEvent, error, bytes});
    }
  }

  // Fills `data` from the socket. Each piece is taken off the socket with m_
  // held and counted as arriving, so that peek() finds every byte either in
  // the socket or counted.
  bool receive(int fd, void* data, size_t size) {
    auto p = static_cast<char*>(data);
    while (size) {
      pollfd pf{fd, POLLIN, 0};
      int ready = ::poll(&pf, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      std::lock_guard g(m_);
      ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      arriving_ += static_cast<size_t>(n);
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void read_loop(Connection* c, int fd) {
    DWORD end_error = ERROR_BROKEN_PIPE;
    for (;;) {
      uint32_t len = 0;
      if (!receive(fd, &len, sizeof len)) break;
      if (len > kMaxMessage) {
        // Never trusted for a size: the connection ends instead.
        end_error = ERROR_INVALID_DATA;
        ::shutdown(fd, SHUT_RDWR);
        break;
      }
      std::vector<unsigned char> frame(len);
      if (len && !receive(fd, frame.data(), len)) break;
      std::vector<Completion> done;
      {
        std::unique_lock g(m_);
        cv_.wait(g, [&] { return queued_ < kQueueLimit || c->stopping; });
        if (c->stopping) return;
        arriving_ = 0;  // the frame is whole: its bytes are queued now
        queued_ += len;
        frames_.push_back(std::move(frame));
        deliver(done);
        cv_.notify_all();
      }
      report_all(done);
    }
    std::vector<Completion> done;
    {
      std::lock_guard g(m_);
      if (c->stopping || conn_.get() != c) return;
      arriving_ = 0;  // a message cut off never comes
      peer_error_ = end_error;
      deliver(done);
      cv_.notify_all();
    }
    report_all(done);
  }

  const bool server_;
  const bool overlapped_;
  bool message_reads_;
  std::mutex m_;
  std::mutex write_lock_;
  std::condition_variable cv_;
  State state_ = State::Listening;
  std::shared_ptr<Connection> conn_;
  std::deque<std::vector<unsigned char>> frames_;
  size_t head_offset_ = 0;
  size_t queued_ = 0;
  size_t arriving_ = 0;  // bytes of the frame being received (length included)
  DWORD peer_error_ = 0;  // ERROR_BROKEN_PIPE once the peer has gone
  pid_t peer_pid_ = 0;
  uid_t peer_uid_ = 0;
  std::deque<PendingRead> pending_reads_;
  OVERLAPPED* pending_connect_ = nullptr;
  HANDLE pending_connect_event_ = nullptr;
};

// Who may open a pipe.
struct Access {
  DWORD clients = ZrtPipeOwnerOnly;
  std::u16string user;

  bool allows(uid_t uid) const {
    if (uid == 0 || clients == ZrtPipeLocalUsers) return true;
    if (clients == ZrtPipeNamedUser) return zrt::paths::equal_nocase(zrt::identity::user_name_of_uid(uid), user);
    return uid == ::geteuid();
  }
  mode_t socket_mode() const {
    bool others = clients == ZrtPipeLocalUsers ||
                  (clients == ZrtPipeNamedUser &&
                   !zrt::paths::equal_nocase(zrt::identity::user_name_of_uid(::geteuid()), user));
    return others ? 0666 : 0600;
  }
};

// The socket of one pipe name in the owning process, with its instances.
class Endpoint {
 public:
  Endpoint(std::filesystem::path path, int fd, DWORD max_instances, DWORD timeout, Access access)
      : path_(std::move(path)), fd_(fd), max_instances_(max_instances), timeout_(timeout), access_(std::move(access)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { accept_loop(); });
  }

  ~Endpoint() {
    if (wake_[1] >= 0) {
      char b = 1;
      (void)!::write(wake_[1], &b, 1);
    }
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    for (int w : wake_)
      if (w >= 0) ::close(w);
  }

  DWORD max_instances() const { return max_instances_; }

  // Number of instances not yet closed.
  size_t live() {
    std::lock_guard g(m_);
    return instances_.size();
  }

  void add(const std::shared_ptr<EndState>& end) {
    std::lock_guard g(m_);
    instances_.push_back(end);
  }

  // Called as an instance closes (the acceptor may still hold it for a moment).
  void remove(const EndState* end) {
    std::lock_guard g(m_);
    std::erase_if(instances_, [&](const auto& w) {
      auto s = w.lock();
      return !s || s.get() == end;
    });
  }

 private:
  bool any_listening() {
    std::lock_guard g(m_);
    for (auto& w : instances_)
      if (auto s = w.lock(); s && s->listening()) return true;
    return false;
  }

  void serve(int fd) {
    set_socket_timeout(fd, kHandshakeMs);
    wire::Hello hello{};
    ucred cred{};
    socklen_t len = sizeof cred;
    if (!wire::recv_all(fd, &hello, sizeof hello) || hello.magic != wire::kHelloMagic ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      ::close(fd);
      return;
    }
    wire::Reply reply{ERROR_SUCCESS, timeout_, static_cast<uint32_t>(::getpid())};
    if (!access_.allows(cred.uid)) {
      reply.status = ERROR_ACCESS_DENIED;
    } else if (hello.request == wire::kOpen) {
      std::vector<std::shared_ptr<EndState>> candidates;
      {
        std::lock_guard g(m_);
        for (auto& w : instances_)
          if (auto s = w.lock()) candidates.push_back(std::move(s));
      }
      for (auto& s : candidates)
        if (s->try_accept(fd, cred.pid, cred.uid, reply)) return;
      reply.status = ERROR_PIPE_BUSY;
    } else if (hello.request != wire::kProbe || !any_listening()) {
      reply.status = ERROR_PIPE_BUSY;
    }
    wire::send_all(fd, &reply, sizeof reply);
    ::close(fd);
  }

  void accept_loop() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (p[1].revents & POLLIN)) return;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) serve(c);
    }
  }

  std::filesystem::path path_;
  int fd_;
  int wake_[2] = {-1, -1};
  DWORD max_instances_;
  DWORD timeout_;
  Access access_;
  std::mutex m_;
  std::vector<std::weak_ptr<EndState>> instances_;
  std::thread thread_;
};

// The pipe names this process serves.
struct Registry {
  std::mutex m;
  std::map<std::filesystem::path, std::shared_ptr<Endpoint>> endpoints;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The handle's object: one end of a pipe.
class PipeEnd final : public Stream {
 public:
  PipeEnd(std::shared_ptr<EndState> state, std::filesystem::path key)
      : state_(std::move(state)), key_(std::move(key)) {}
  ~PipeEnd() override {
    state_->drop(State::Closed, ERROR_OPERATION_ABORTED);
    if (!state_->server()) return;
    auto& r = registry();
    std::lock_guard g(r.m);
    auto ep = std::move(state_->endpoint);
    if (ep) ep->remove(state_.get());
    state_.reset();
    auto it = r.endpoints.find(key_);
    // The last instance takes the socket with it (inside the registry's lock, so
    // that a new server of the name finds the name free).
    if (it != r.endpoints.end() && it->second == ep && ep->live() == 0) r.endpoints.erase(it);
  }
  std::string_view kind() const override { return "pipe"; }
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    return state_->read(buffer, size, done, ov);
  }
  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    return state_->write(data, size, done, ov);
  }
  EndState& state() { return *state_; }

 private:
  std::shared_ptr<EndState> state_;
  std::filesystem::path key_;
};

std::shared_ptr<PipeEnd> end_of(HANDLE h) {
  auto e = lookup_handle_as<PipeEnd>(h);
  if (!e) SetLastError(ERROR_INVALID_HANDLE);
  return e;
}

Access access_of(LPSECURITY_ATTRIBUTES sa) {
  Access a;
  if (!sa || !sa->lpSecurityDescriptor) return a;
  auto* p = static_cast<const ZRT_PIPE_ACCESS*>(sa->lpSecurityDescriptor);
  if (p->tag != ZRT_PIPE_ACCESS_TAG) return a;
  a.clients = p->clients;
  size_t n = 0;
  while (n < std::size(p->user) && p->user[n]) ++n;
  a.user.assign(p->user, n);
  return a;
}

// Connects a socket to a pipe's socket and says what it wants; the reply, or
// nullopt with the error when there is no such pipe.
std::optional<wire::Reply> hello(const std::filesystem::path& path, uint32_t request, int* out_fd, DWORD* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    return std::nullopt;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    ::close(fd);
    return std::nullopt;
  }
  set_socket_timeout(fd, kHandshakeMs);
  wire::Hello h{wire::kHelloMagic, request};
  wire::Reply reply{};
  if (!wire::send_all(fd, &h, sizeof h) || !wire::recv_all(fd, &reply, sizeof reply)) {
    // A socket whose owner does not answer is a pipe that is not there.
    *error = ERROR_FILE_NOT_FOUND;
    ::close(fd);
    return std::nullopt;
  }
  if (out_fd && reply.status == ERROR_SUCCESS) {
    set_socket_timeout(fd, 0);
    *out_fd = fd;
  } else {
    ::close(fd);
  }
  return reply;
}

HANDLE open_client(std::u16string_view path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  DWORD error = 0;
  auto name = pipe_name_of(path, false, &error);
  if (!name) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int fd = -1;
  auto reply = hello(socket_path(*name), wire::kOpen, &fd, &error);
  if (!reply || reply->status != ERROR_SUCCESS) {
    SetLastError(reply ? reply->status : error);
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_shared<EndState>(false, (flags & FILE_FLAG_OVERLAPPED) != 0, false);
  ucred cred{};
  socklen_t len = sizeof cred;
  ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
  std::vector<Completion> none;
  state->attach(fd, static_cast<pid_t>(reply->server_pid), cred.uid, none);
  return insert_handle(std::make_shared<PipeEnd>(std::move(state), std::filesystem::path{}));
}

// CreateFileW reaches the pipes through these prefixes: "\\.\pipe\" and the
// forms with this computer's name (added as names are seen).
void register_prefixes() {
  static std::mutex m;
  static std::vector<std::u16string> done;
  std::lock_guard g(m);
  for (std::u16string prefix : {std::u16string(u"\\\\.\\pipe\\"), std::u16string(u"\\\\\\pipe\\"),
                                u"\\\\" + zrt::identity::computer_name() + u"\\pipe\\"}) {
    if (std::find(done.begin(), done.end(), prefix) != done.end()) continue;
    zrt::register_device_opener(prefix, open_client);
    done.push_back(prefix);
  }
}

[[gnu::constructor]] void register_at_load() { register_prefixes(); }

}  // namespace
}  // namespace zrt::pipes

using zrt::pipes::end_of;

ZRT_API HANDLE CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                DWORD out_buffer_size, DWORD in_buffer_size, DWORD default_timeout,
                                LPSECURITY_ATTRIBUTES security) {
  using namespace zrt::pipes;
  register_prefixes();
  DWORD error = 0;
  auto pipe = name ? pipe_name_of(name, true, &error) : std::nullopt;
  if (!pipe) {
    SetLastError(name ? error : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (max_instances == 0 || max_instances > PIPE_UNLIMITED_INSTANCES || (pipe_mode & PIPE_NOWAIT) ||
      (open_mode & PIPE_ACCESS_DUPLEX) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto path = socket_path(*pipe);
  auto& r = registry();
  std::lock_guard g(r.m);
  auto& ep = r.endpoints[path];
  auto fail_with = [&](DWORD e) {
    if (ep && ep->live() == 0) ep.reset();
    if (!ep) r.endpoints.erase(path);
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  };
  if (ep) {
    size_t live = ep->live();
    if (live && (open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE)) return fail_with(ERROR_ACCESS_DENIED);
    if (live >= ep->max_instances()) return fail_with(ERROR_PIPE_BUSY);
  } else {
    // Another process that answers on the socket owns the name; a socket nobody
    // answers on is left over and replaced.
    DWORD probe_error = 0;
    if (hello(path, wire::kProbe, nullptr, &probe_error)) return fail_with(ERROR_ACCESS_DENIED);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return fail_with(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail_with(ERROR_TOO_MANY_OPEN_FILES);
    Access access = access_of(security);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), access.socket_mode()) != 0 || ::listen(fd, 64) != 0) {
      ::close(fd);
      return fail_with(ERROR_ACCESS_DENIED);
    }
    ep = std::make_shared<Endpoint>(path, fd, max_instances, default_timeout ? default_timeout : 50, access);
  }
  auto state = std::make_shared<EndState>(true, (open_mode & FILE_FLAG_OVERLAPPED) != 0,
                                          (pipe_mode & PIPE_READMODE_MESSAGE) != 0);
  state->endpoint = ep;
  ep->add(state);
  return zrt::insert_handle(std::make_shared<PipeEnd>(std::move(state), path));
}

ZRT_API BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped) {
  auto e = end_of(pipe);
  return e ? e->state().connect(overlapped) : FALSE;
}

ZRT_API BOOL DisconnectNamedPipe(HANDLE pipe) {
  auto e = end_of(pipe);
  if (!e) return FALSE;
  if (!e->state().server()) return zrt::pipes::fail(ERROR_INVALID_FUNCTION);
  e->state().drop(zrt::pipes::State::Disconnected, ERROR_PIPE_NOT_CONNECTED);
  return TRUE;
}

ZRT_API BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout) {
  using namespace zrt::pipes;
  register_prefixes();
  DWORD error = 0;
  auto pipe = name ? pipe_name_of(name, false, &error) : std::nullopt;
  if (!pipe) return fail(name ? error : ERROR_INVALID_PARAMETER);
  auto path = socket_path(*pipe);
  uint64_t start = zrt::clock::now_ms();
  for (;;) {
    auto reply = hello(path, wire::kProbe, nullptr, &error);
    if (!reply) return fail(error);
    if (reply->status == ERROR_SUCCESS) return TRUE;
    if (reply->status != ERROR_PIPE_BUSY) return fail(reply->status);
    DWORD limit = timeout == NMPWAIT_USE_DEFAULT_WAIT ? reply->default_timeout : timeout;
    if (limit != NMPWAIT_WAIT_FOREVER && zrt::clock::now_ms() - start >= limit) return fail(ERROR_SEM_TIMEOUT);
    Sleep(10);
  }
}

ZRT_API BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD total_available,
                           LPDWORD left_this_message) {
  auto e = end_of(pipe);
  return e ? e->state().peek(buffer, size, read, total_available, left_this_message) : FALSE;
}

ZRT_API BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD max_collection_count,
                                     LPDWORD collect_data_timeout) {
  auto e = end_of(pipe);
  if (!e) return FALSE;
  if (!mode) return TRUE;
  if (*mode & PIPE_NOWAIT) return zrt::pipes::fail(ERROR_INVALID_PARAMETER);
  return e->state().set_read_mode((*mode & PIPE_READMODE_MESSAGE) != 0);
}

ZRT_API BOOL GetNamedPipeClientProcessId(HANDLE pipe, PULONG client_process_id) {
  auto e = end_of(pipe);
  if (!e) return FALSE;
  if (!client_process_id) return zrt::pipes::fail(ERROR_INVALID_PARAMETER);
  if (!e->state().server()) {
    *client_process_id = GetCurrentProcessId();
    return TRUE;
  }
  pid_t pid = 0;
  if (!e->state().peer(&pid, nullptr)) return zrt::pipes::fail(ERROR_PIPE_NOT_CONNECTED);
  *client_process_id = static_cast<ULONG>(pid);
  return TRUE;
}

ZRT_API BOOL GetNamedPipeServerProcessId(HANDLE pipe, PULONG server_process_id) {
  auto e = end_of(pipe);
  if (!e) return FALSE;
  if (!server_process_id) return zrt::pipes::fail(ERROR_INVALID_PARAMETER);
  if (e->state().server()) {
    *server_process_id = GetCurrentProcessId();
    return TRUE;
  }
  pid_t pid = 0;
  if (!e->state().peer(&pid, nullptr)) return zrt::pipes::fail(ERROR_PIPE_NOT_CONNECTED);
  *server_process_id = static_cast<ULONG>(pid);
  return TRUE;
}

ZRT_API BOOL ImpersonateNamedPipeClient(HANDLE pipe) {
  auto e = end_of(pipe);
  if (!e) return FALSE;
  uid_t uid = 0;
  if (!e->state().server() || !e->state().peer(nullptr, &uid)) return zrt::pipes::fail(ERROR_CANNOT_IMPERSONATE);
  zrt::identity::set_thread_impersonation(zrt::identity::user_name_of_uid(uid));
  return TRUE;
}

ZRT_API BOOL RevertToSelf() {
  zrt::identity::set_thread_impersonation(std::nullopt);
  return TRUE;
}

ZRT_API BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (!overlapped) return zrt::pipes::fail(ERROR_INVALID_PARAMETER);
  auto status = [&] { return std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire); };
  while (status() == ERROR_IO_PENDING) {
    if (!wait) return zrt::pipes::fail(ERROR_IO_INCOMPLETE);
    // The event says "look again"; without one the call polls.
    if (!overlapped->hEvent || WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0) Sleep(1);
  }
  if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  DWORD error = static_cast<DWORD>(status());
  return error == ERROR_SUCCESS ? TRUE : zrt::pipes::fail(error);
}

ZRT_API BOOL CancelIo(HANDLE file) {
  if (auto e = zrt::lookup_handle_as<zrt::pipes::PipeEnd>(file)) return e->state().cancel();
  // Other streams complete their calls before returning: nothing is pending.
  if (zrt::lookup_handle(file)) return TRUE;
  return zrt::pipes::fail(ERROR_INVALID_HANDLE);
}

ZRT_API BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) { return CancelIo(file); }
