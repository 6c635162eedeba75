// The USB device library over the emulated printers' USB sockets: request
// blocks become SCSI commands to the printer (zrt/emulator/scsi.h).
// Asynchronous commands run on a worker of their own and complete through
// the completion thread named by SetUsbCompletionTarget.
#include "usbdev64.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/ids.h"
#include "win/memory.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"
#include "zrt/emulator/client.h"
#include "zrt/emulator/scsi.h"
#include "zrt/entry_guard.h"

namespace {

using namespace std::chrono_literals;
namespace scsi = zrt::emu::scsi;

constexpr auto kOpenTimeout = 2000ms;
constexpr auto kReplyTimeout = 30000ms;
// How long a second asynchronous command waits for the completion thread to
// have delivered the first one's completion.
constexpr DWORD kCatchUpBoundMs = 5000;

std::atomic<DWORD> completion_thread{0};
std::atomic<DWORD> completion_slot{TLS_OUT_OF_INDEXES};

std::vector<std::pair<uint32_t, uint32_t>> printers() { return zrt::emu::usb_devices(kOpenTimeout); }

struct Job {
  std::pair<uint32_t, uint32_t> device;
  std::vector<uint8_t> cdb;
  std::vector<uint8_t> data_out;
  uint32_t data_in_length = 0;
};

struct Result {
  BYTE status = kAspiError;
  BYTE ha_status = kAspiAdapterOk;
  BYTE target_status = kScsiGood;
  BYTE sense_length = 0;
  scsi::Sense sense{};
  DWORD residual = 0;
  std::vector<uint8_t> data_in;
};

Result run(const Job& job) {
  auto e = scsi::exchange(job.device.first, job.device.second, job.cdb, job.data_out, job.data_in_length,
                          kOpenTimeout, kReplyTimeout);
  Result r;
  r.residual = job.data_in_length ? job.data_in_length : DWORD(job.data_out.size());
  switch (e.transport) {
    case scsi::Transport::ok:
      r.target_status = e.outcome.status;
      r.status = e.outcome.status == kScsiGood ? kAspiDone : kAspiError;
      if (e.outcome.status == kScsiCheckCondition) {
        r.sense = e.outcome.sense;
        r.sense_length = BYTE(scsi::kSenseSize);
      }
      r.residual = e.outcome.residual;
      r.data_in = std::move(e.outcome.data_in);
      break;
    case scsi::Transport::busy: r.target_status = kScsiBusy; break;
    case scsi::Transport::no_device: r.ha_status = kAspiSelectionTimeout; break;
    case scsi::Transport::failed: r.ha_status = kAspiBusFree; break;
    case scsi::Transport::malformed: r.ha_status = kAspiPhaseError; break;
  }
  return r;
}

// The caller's sense area holds sense_length bytes.
void copy_sense(AspiExecuteScsi* b, const BYTE* sense, size_t length) {
  std::memcpy(reinterpret_cast<BYTE*>(b) + offsetof(AspiExecuteScsi, sense_area), sense,
              std::min<size_t>(length, b->sense_length));
}

void copy_data_in(AspiExecuteScsi* b, const Result& r) {
  if (!r.data_in.empty()) std::memcpy(b->buffer, r.data_in.data(), std::min<size_t>(r.data_in.size(), b->buffer_length));
}

// Workers of asynchronous commands, joined when the library goes. A record
// is busy from its command's start until its event is signalled.
class Workers {
 public:
  ~Workers() {
    std::list<std::thread> all;
    {
      std::lock_guard g(lock_);
      all.swap(threads_);
    }
    for (auto& t : all) t.join();
  }

  void start(UsbCompletionRecord* record, Job job, AspiExecuteScsi* block) {
    std::lock_guard g(lock_);
    // Threads that have finished their command are joined here (they no longer need the lock).
    std::erase_if(threads_, [&](std::thread& t) {
      if (std::find(finished_.begin(), finished_.end(), t.get_id()) == finished_.end()) return false;
      t.join();
      return true;
    });
    finished_.clear();
    busy_.insert(record);
    threads_.emplace_back([this, record, job = std::move(job), block] { finish(record, run(job), block); });
  }

  // Waits until the record's last command has ended.
  void wait_idle(UsbCompletionRecord* record) {
    std::unique_lock g(lock_);
    idle_.wait(g, [&] { return !busy_.count(record); });
  }

 private:
  // The record belongs to its thread again once its event is signalled, so
  // nothing touches it after that.
  void finish(UsbCompletionRecord* record, const Result& r, AspiExecuteScsi* block) {
    copy_data_in(block, r);
    record->ha_status = r.ha_status;
    record->target_status = r.target_status;
    record->sense_length = r.sense_length;
    std::memcpy(record->sense, r.sense.data(), r.sense_length);
    record->residual = r.residual;
    record->status = r.status;
    std::lock_guard g(lock_);
    SetEvent(record->event);
    busy_.erase(record);
    finished_.push_back(std::this_thread::get_id());
    idle_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable idle_;
  std::set<const UsbCompletionRecord*> busy_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

Workers& workers() {
  static Workers w;
  return w;
}

// A completion of our own through the completion thread: once it has been
// delivered, the thread is done with every completion posted before it.
struct Barrier {
  UsbCompletionRecord record{};
  AspiExecuteScsi block{};
  HANDLE delivered = nullptr;
  ~Barrier() {
    if (record.event) CloseHandle(record.event);
    if (delivered) CloseHandle(delivered);
  }
};

bool completion_caught_up(DWORD thread) {
  auto b = std::make_unique<Barrier>();
  b->record.event = CreateEventW(nullptr, FALSE, TRUE, nullptr);  // ended already
  b->delivered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!b->record.event || !b->delivered) return false;
  b->record.status = kAspiDone;
  b->record.request = &b->block;
  b->block.command = kAspiExecuteScsi;
  b->block.flags = kAspiEventNotify;
  b->block.post = b->delivered;
  if (!PostThreadMessageW(thread, kUsbCompletionMessage, reinterpret_cast<WPARAM>(&b->record), 0)) return false;
  if (WaitForSingleObject(b->delivered, kCatchUpBoundMs) != WAIT_OBJECT_0) {
    b.release();  // the completion thread may still take it
    return false;
  }
  return true;
}

DWORD finish_now(AspiRequestHeader* h, BYTE status) {
  h->status = status;
  return status;
}

DWORD inquiry(AspiHostAdapterInquiry* b) {
  auto devices = printers();
  if (b->host_adapter >= devices.size()) return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiInvalidHostAdapter);
  b->adapter_count = BYTE(std::min<size_t>(devices.size(), 255));
  b->scsi_id = 7;
  std::memcpy(b->manager, "usbdev64        ", 16);
  std::memcpy(b->identifier, "ZRT USB         ", 16);
  std::memset(b->unique, 0, sizeof b->unique);
  b->unique[2] = 0x02;  // residual counts
  b->unique[3] = 1;     // one target per adapter
  DWORD max_transfer = zrt::emu::kMaxBody - 64;
  std::memcpy(b->unique + 4, &max_transfer, 4);
  return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiDone);
}

DWORD complete_now(AspiExecuteScsi* b, const Result& r) {
  copy_data_in(b, r);
  b->ha_status = r.ha_status;
  b->target_status = r.target_status;
  copy_sense(b, r.sense.data(), r.sense_length);
  if (b->flags & kAspiResidual) b->buffer_length = r.residual;
  b->status = r.status;
  return r.status;
}

DWORD send_async(AspiExecuteScsi* b, Job job) {
  DWORD thread = completion_thread, slot = completion_slot;
  if (!thread || slot == TLS_OUT_OF_INDEXES) return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiNotReady);
  auto* record = static_cast<UsbCompletionRecord*>(TlsGetValue(slot));
  if (!record) {
    record = static_cast<UsbCompletionRecord*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *record));
    if (!record) return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiBusy);
    record->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!record->event || !TlsSetValue(slot, record)) {
      if (record->event) CloseHandle(record->event);
      HeapFree(GetProcessHeap(), 0, record);
      return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiNotReady);
    }
  } else {
    // The completion thread cannot wait for its own deliveries: whether the
    // first command's completion is still queued behind this one is unknown.
    if (GetCurrentThreadId() == thread) return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiBusy);
    // One record per thread: a second command waits until the first has ended
    // and its completion has been delivered.
    workers().wait_idle(record);
    if (!completion_caught_up(thread)) return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiBusy);
  }
  record->request = b;
  record->status = kAspiPending;
  b->status = kAspiPending;
  if (!PostThreadMessageW(thread, kUsbCompletionMessage, reinterpret_cast<WPARAM>(record), 0))
    return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiNotReady);
  workers().start(record, std::move(job), b);
  return kAspiPending;
}

DWORD execute(AspiExecuteScsi* b) {
  bool async = b->flags & (kAspiPosting | kAspiEventNotify);
  if (b->cdb_length == 0 || b->cdb_length > sizeof b->cdb || (b->buffer_length && !b->buffer) ||
      (async && !b->post) || b->buffer_length > zrt::emu::kMaxBody - 64)
    return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiInvalidRequest);
  auto devices = printers();
  if (b->host_adapter >= devices.size())
    return finish_now(reinterpret_cast<AspiRequestHeader*>(b), kAspiInvalidHostAdapter);
  if (b->target != 0 || b->lun != 0) {  // a printer is target 0, LUN 0 of its adapter
    Result none;
    none.ha_status = kAspiSelectionTimeout;
    none.residual = b->buffer_length;
    return complete_now(b, none);
  }
  Job job;
  job.device = devices[b->host_adapter];
  job.cdb.assign(b->cdb, b->cdb + b->cdb_length);
  if (b->flags & kAspiDataOut) job.data_out.assign(b->buffer, b->buffer + b->buffer_length);
  else job.data_in_length = b->buffer_length;
  if (async) return send_async(b, std::move(job));
  return complete_now(b, run(job));
}

}  // namespace

namespace {

// A command that threw (no memory) ends with an error status, as a failed host adapter's would.
DWORD failed_command(void* request) noexcept {
  if (request) static_cast<AspiRequestHeader*>(request)->status = kAspiError;
  return kAspiError;
}

}  // namespace

ZRT_API DWORD GetUsbSupportInfo() try { return DWORD(std::min<size_t>(printers().size(), 255)); } ZRT_ENTRY_CATCH(0)

ZRT_API DWORD SendUsbCommand(void* request) try {
  auto* h = static_cast<AspiRequestHeader*>(request);
  if (!h) return kAspiInvalidRequest;
  switch (h->command) {
    case kAspiHostAdapterInquiry: return inquiry(static_cast<AspiHostAdapterInquiry*>(request));
    case kAspiExecuteScsi: return execute(static_cast<AspiExecuteScsi*>(request));
    default: return finish_now(h, kAspiInvalidCommand);
  }
} ZRT_ENTRY_CATCH(failed_command(request))

ZRT_API void SetUsbCompletionTarget(DWORD thread_id, DWORD tls_slot) {
  completion_thread = thread_id;
  completion_slot = tls_slot;
}
