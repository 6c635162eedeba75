// The despooler: hands each queued job to the monitor of its port, one thread
// per port, so that the jobs of one port stay in order while ports run side by side.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "internal.h"
#include "port_opens.h"
#include "win/identity.h"
#include "zrt/identity.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// The security token RevertToPrinterSelf hands out: whom the thread was
// impersonating, to be taken up again by ImpersonatePrinterClient.
struct ClientToken : zrt::KernelObject {
  std::string_view kind() const override { return "token"; }
  std::optional<std::u16string> client;
};

enum class Outcome { printed, failed, deleted, restarted, stopped };

// Runs one job through its port's monitor.
Outcome despool(const JobRecord& job, size_t chunk_size, std::u16string& error) {
  auto monitor = monitor_for_port(job.port);
  if (!monitor) {
    error = u"No monitor owns the port " + job.port;
    return Outcome::failed;
  }
  auto* t = monitor->table;
  const SharedPort open_port(monitor, job.port);
  HANDLE port = open_port.handle();
  if (!port) {
    error = u"The port could not be opened (error " + zrt::to_utf16(std::to_string(GetLastError())) + u")";
    return Outcome::failed;
  }
  zrt::identity::set_thread_impersonation(job.user);
  std::u16string printer = job.printer, document = job.document, datatype = job.datatype;
  DOC_INFO_1W doc{document.data(), nullptr, datatype.data()};
  Outcome outcome = Outcome::printed;
  if (!t->pfnStartDocPort(port, printer.data(), job.id, 1, reinterpret_cast<LPBYTE>(&doc))) {
    error = u"The job could not be started (error " + zrt::to_utf16(std::to_string(GetLastError())) + u")";
    outcome = Outcome::failed;
  } else {
    int fd = ::open(spool_file_path(job.id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = u"The spool file is missing";
      outcome = Outcome::failed;
    }
    std::vector<BYTE> chunk(chunk_size);
    int idle_writes = 0;
    while (outcome == Outcome::printed && fd >= 0) {
      if (auto now = load_job(job.id); !now || now->pending_control == JOB_CONTROL_DELETE) {
        outcome = Outcome::deleted;
        break;
      } else if (now->pending_control == JOB_CONTROL_RESTART) {
        outcome = Outcome::restarted;
        break;
      } else if (now->pending_control == kControlStop) {
        outcome = Outcome::stopped;
        break;
      }
      ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = u"The spool file could not be read";
        outcome = Outcome::failed;
        break;
      }
      if (n == 0) break;
      size_t off = 0;
      while (off < static_cast<size_t>(n)) {
        DWORD written = 0;
        if (!t->pfnWritePort(port, chunk.data() + off, static_cast<DWORD>(n - off), &written)) {
          error = u"The port failed (error " + zrt::to_utf16(std::to_string(GetLastError())) + u")";
          outcome = Outcome::failed;
          break;
        }
        // A port that keeps taking nothing has stopped.
        if (written == 0 && ++idle_writes > 100) {
          error = u"The port stopped taking data";
          outcome = Outcome::failed;
          break;
        }
        off += written;
      }
    }
    if (fd >= 0) ::close(fd);
    if (!t->pfnEndDocPort(port) && outcome == Outcome::printed) {
      error = u"The job could not be ended (error " + zrt::to_utf16(std::to_string(GetLastError())) + u")";
      outcome = Outcome::failed;
    }
  }
  zrt::identity::set_thread_impersonation(std::nullopt);
  // A job the monitor itself deleted while it ran ends as deleted; one that the
  // monitor ended early because a restart or a stop was asked goes back to the queue.
  if (auto now = load_job(job.id); now && now->pending_control == JOB_CONTROL_DELETE) {
    outcome = Outcome::deleted;
  } else if (now && outcome == Outcome::failed && now->pending_control == JOB_CONTROL_RESTART) {
    outcome = Outcome::restarted;
  } else if (now && outcome == Outcome::failed && now->pending_control == kControlStop) {
    outcome = Outcome::stopped;
  }
  return outcome;
}

}  // namespace
}  // namespace zrt::spool

ZRT_API HANDLE RevertToPrinterSelf() {
  auto token = std::make_shared<zrt::spool::ClientToken>();
  token->client = zrt::identity::thread_impersonation();
  zrt::identity::set_thread_impersonation(std::nullopt);
  return zrt::insert_handle(token);
}

ZRT_API BOOL ImpersonatePrinterClient(HANDLE hToken) {
  auto token = zrt::lookup_handle_as<zrt::spool::ClientToken>(hToken);
  if (!token) return zrt::spool::fail(ERROR_INVALID_HANDLE);
  zrt::identity::set_thread_impersonation(token->client);
  zrt::remove_handle(hToken);
  return TRUE;
}

namespace zrt::spooler {

using namespace zrt::spool;

struct Despooler::State {
  Options options;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::thread scanner;
  std::map<std::u16string, std::thread> ports;  // by port name as queued
  std::atomic<int> busy{0};
  std::map<std::u16string, DWORD> printing;  // job in progress by port, under lock
  std::condition_variable port_ended;
  int lock_fd = -1;

  void port_loop(std::u16string port) {
    for (;;) {
      {
        std::unique_lock g(lock);
        if (stopping) return;
      }
      auto job = claim_next_job(port);
      if (!job) {
        std::unique_lock g(lock);
        wake.wait_for(g, std::chrono::milliseconds(options.poll_ms), [&] { return stopping; });
        continue;
      }
      ++busy;
      {
        std::lock_guard g(lock);
        printing[port] = job->id;
        // A stop that came while the job was being claimed still reaches it.
        if (stopping) request_stop(job->id);
      }
      std::u16string error;
      Outcome outcome = despool(*job, options.chunk_size, error);
      switch (outcome) {
        case Outcome::printed: finish_job(job->id, JobState::done, 0, u""); break;
        case Outcome::deleted: finish_job(job->id, JobState::deleted, 0, u""); break;
        case Outcome::restarted: requeue_job(job->id, true); break;
        case Outcome::stopped: requeue_job(job->id, false); break;
        case Outcome::failed:
          // What the monitor said of the job comes first.
          if (auto now = load_job(job->id); now && !now->status_text.empty()) error = now->status_text + u" (" + error + u")";
          finish_job(job->id, JobState::failed, JOB_STATUS_ERROR, error);
          break;
      }
      {
        std::lock_guard g(lock);
        printing.erase(port);
      }
      port_ended.notify_all();
      --busy;
    }
  }

  // Port threads end after their job; each is asked to stop at its next card.
  bool stop_ports() {
    std::unique_lock g(lock);
    stopping = true;
    for (const auto& [port, id] : printing) request_stop(id);
    g.unlock();
    wake.notify_all();
    if (scanner.joinable()) scanner.join();
    g.lock();
    bool ended = port_ended.wait_for(g, std::chrono::milliseconds(options.stop_timeout_ms),
                                     [&] { return printing.empty(); });
    g.unlock();
    for (auto& [name, thread] : ports) {
      if (!thread.joinable()) continue;
      if (ended) thread.join();
      else thread.detach();  // its job is taken up again at the next start
    }
    ports.clear();
    return ended;
  }

  void scan_loop() {
    for (;;) {
      discard_orphaned_jobs();
      for (const auto& job : jobs_in_state(JobState::queued)) {
        std::lock_guard g(lock);
        if (stopping) return;
        bool known = false;
        for (const auto& [name, thread] : ports)
          if (zrt::paths::equal_nocase(name, job.port)) known = true;
        if (!known) ports.emplace(job.port, std::thread([this, p = job.port] { port_loop(p); }));
      }
      std::unique_lock g(lock);
      if (wake.wait_for(g, std::chrono::milliseconds(options.poll_ms), [&] { return stopping; })) return;
    }
  }
};

Despooler::Despooler() : Despooler(Options{}) {}
Despooler::Despooler(Options options) : state_(std::make_unique<State>()) { state_->options = options; }
Despooler::~Despooler() { stop(); }

void Despooler::start() {
  auto path = zrt::root::subdir("spool") / "despooler.lock";
  state_->lock_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (state_->lock_fd < 0 || ::flock(state_->lock_fd, LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error("another despooler runs for this root");
  recover_jobs();
  state_->stopping = false;
  state_->scanner = std::thread([s = state_.get()] { s->scan_loop(); });
}

bool Despooler::stop() {
  if (!state_) return true;
  bool ended = state_->stop_ports();
  // The lock stays held while a detached port still runs, so that no second
  // despooler takes up its job before this process is gone.
  if (ended && state_->lock_fd >= 0) ::close(state_->lock_fd);
  if (ended) state_->lock_fd = -1;
  return ended;
}

bool Despooler::wait_idle(unsigned timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // The count of ports at work is read last: a job claimed and finished
    // between the reads still holds its port until the count drops.
    if (jobs_in_state(JobState::queued).empty() && jobs_in_state(JobState::printing).empty() && state_->busy == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace zrt::spooler
