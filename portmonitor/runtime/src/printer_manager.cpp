// The printer manager: lasting printer ids, the watch thread over the printers'
// change notifications, the watch clients and their client messages.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_messages.h"
#include "cvxpm.h"
#include "printer_watch_internal.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/paths.h"

namespace {

constexpr std::u16string_view kCompany = u"Corvalen Systems";
constexpr std::u16string_view kNextIdValue = u"NextPrinterID";
constexpr DWORD kFullPrinterAccess = 0xF000C;
// The wait list holds the stop and refresh events and the server's handle besides the printers.
constexpr size_t kMaxWatched = MAXIMUM_WAIT_OBJECTS - 3;

bool same_name(std::u16string_view a, std::u16string_view b) { return zrt::paths::equal_nocase(a, b); }

std::u16string text_or_empty(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// The two members open the printer separately: the printer object reads names and stores the id,
// while the notifier owns the change handle that the watch thread waits on.
struct WatchedPrinter {
  std::unique_ptr<CVXPM_Printer> printer;
  std::unique_ptr<CVXPM_PrinterNotifier> notifier;
};

// The two texts together are the key for unregistering and go back to the callback unchanged.
// Duplicates are kept: a client registered twice is called twice, and one unregister removes both
// entries.
struct WatchClient {
  std::u16string text1, text2;
  DWORD mask = 0;
};

// Frees an event record with the items it was built from.
struct EventRecord {
  // Held by reference, so the items must outlive this object. In PrinterManagerProcessChange they
  // are declared first and are therefore destroyed last.
  const CVX_PortableStruct& items;
  VX_PM_PRINTER_NOTIFY* record;
  ~EventRecord() {
    if (record) CVXPM_PrinterNotifier::FreeEventStruct(items, record);
  }
};

}  // namespace

// State shared by the public methods and the watch thread. The lock guards the printers, the
// clients, the id counter and the thread handle; the driver list is filled in the constructor and
// only read afterwards. The overrides below serve both the public methods and the requests that
// ProcessClientMsg passes on.
struct CVXPM_PrinterManager::Private : pmrt::ClientMsgTarget {
  CVXPM_PrinterManager* self = nullptr;
  std::u16string data_key;
  std::u16string registry_key;
  DWORD next_id = 1;
  std::vector<std::u16string> drivers;
  std::map<DWORD, WatchedPrinter> printers;
  std::unique_ptr<CVXPM_PrinterNotifier> server;
  std::vector<WatchClient> clients;
  // Both events are manual-reset. Stop stays set until the next StartWatching, and refresh stays
  // set until the watch thread rebuilds its wait list.
  HANDLE stop = nullptr;
  HANDLE refresh = nullptr;
  HANDLE thread = nullptr;
  VX_PM_WATCH_CALLBACK callback = nullptr;
  LPVOID user_value = nullptr;
  // Parallel to wait_ids: the handle at an index belongs to the printer id at the same index. The
  // id is 0 for the stop, refresh and server handles.
  std::vector<HANDLE> wait_handles;
  std::vector<DWORD> wait_ids;
  // Recursive because PrinterManagerProcessChange holds it while it calls
  // PrinterManagerAddPrinter, clients_copy and the callback, which may in turn call the manager on
  // the same thread. A plain mutex would deadlock there.
  std::recursive_mutex lock;

  // Returns the next id and stores the one after it.
  DWORD take_id() {
    // With next_id at 7 this returns 7 and stores 8, so a later run goes on from 8. The id is
    // returned even when the registry cannot be written. The caller holds the lock.
    DWORD id = next_id++;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, registry_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, kNextIdValue.data(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next_id), sizeof next_id);
      RegCloseKey(key);
    }
    return id;
  }

  bool listed_driver(std::u16string_view driver) const {
    // Driver names must match exactly, including case, unlike printer names, which are compared
    // through same_name.
    return std::find(drivers.begin(), drivers.end(), driver) != drivers.end();
  }

  // The printer's name as the spooler has it now (the cached name when unreadable).
  static std::u16string current_name(CVXPM_Printer& printer) {
    DWORD size = 0;
    // The spooler is asked on each call, so a rename shows here before its notification is
    // handled. The name is returned as a copy because the info lives in the printer's level 2
    // cache, which the next read overwrites.
    if (auto* info = printer.GetPrinterInfo2(&size); info && info->pPrinterName) return info->pPrinterName;
    return text_or_empty(printer.GetCachedName());
  }

  // Callbacks are run over this copy, so a callback that registers or unregisters clients does not
  // invalidate the loop that is calling it.
  std::vector<WatchClient> clients_copy() {
    std::lock_guard g(lock);
    return clients;
  }

  // Asks the spooler for the name of one printer after another until one matches. The result 0
  // means that no watched printer has the name, which works because 0 is not given out as an id.
  DWORD printer_id(std::u16string_view name) override {
    std::lock_guard g(lock);
    for (auto& [id, entry] : printers)
      if (same_name(current_name(*entry.printer), name)) return id;
    return 0;
  }
  void register_client(std::u16string_view text1, std::u16string_view text2, DWORD mask) override {
    std::lock_guard g(lock);
    clients.push_back({std::u16string(text1), std::u16string(text2), mask});
  }
  void unregister_client(std::u16string_view text1, std::u16string_view text2) override {
    std::lock_guard g(lock);
    // The mask plays no part in the match, so entries with the same two texts go together whatever
    // they were registered for.
    std::erase_if(clients, [&](const WatchClient& c) { return c.text1 == text1 && c.text2 == text2; });
  }
  bool printer_name(DWORD id, LPWSTR buffer, DWORD chars) override {
    std::lock_guard g(lock);
    auto it = printers.find(id);
    if (id == 0 || it == printers.end() || !buffer) return false;
    std::u16string name = current_name(*it->second.printer);
    // The size counts characters and must leave room for the terminator: a name of 5 characters
    // needs at least 6. A buffer that is too small is left untouched.
    if (chars <= name.size()) return false;
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    return true;
  }
};

CVXPM_PrinterManager::CVXPM_PrinterManager(LPCWSTR drivers, LPCWSTR subkey, LPCWSTR data_key) : m_p(new Private) {
  m_p->self = this;
  m_p->data_key = text_or_empty(data_key);
  m_p->registry_key = u"Software\\" + std::u16string(kCompany) + u"\\" + text_or_empty(subkey);
  DWORD stored = 0;
  // A missing value, 0 or kNoStoredId leaves the counter at 1, since neither number can serve as a
  // printer id.
  if (CvxGetReigistryValue(HKEY_LOCAL_MACHINE, m_p->registry_key.c_str(), kNextIdValue.data(), &stored) && stored != 0 &&
      stored != kNoStoredId)
    m_p->next_id = stored;
  m_p->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_p->refresh = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_p->server = std::make_unique<CVXPM_PrinterNotifier>(nullptr);
  // Without a valid server notifier the manager still watches the printers it has, but gets no
  // notice of new ones.
  if (!m_p->server->isValid()) m_p->server.reset();
  std::u16string list = text_or_empty(drivers);
  // Splits the list at the bars and drops empty parts. For "A||B" it takes "A" at 0, finds the
  // next bar at 2 with nothing before it, takes "B" at 3, and ends when the position becomes 5,
  // past the length of 4.
  for (size_t at = 0; at <= list.size();) {
    size_t bar = std::min(list.find(u'|', at), list.size());
    if (bar > at) m_p->drivers.push_back(list.substr(at, bar - at));
    at = bar + 1;
  }
  // The scan comes last because adding a printer needs the driver list, the id counter, the data
  // key and the refresh event.
  PrinterManagerScanPrinters();
}

CVXPM_PrinterManager::~CVXPM_PrinterManager() {
  // The watch thread uses everything released below, so it has to end first. The events are closed
  // last, after both their users are gone.
  EndWatching();
  {
    std::lock_guard g(m_p->lock);
    m_p->printers.clear();
    m_p->server.reset();
  }
  if (m_p->stop) CloseHandle(m_p->stop);
  if (m_p->refresh) CloseHandle(m_p->refresh);
  delete m_p;
}

BOOL CVXPM_PrinterManager::RegisterWatchClient(LPCWSTR text1, LPCWSTR text2, DWORD mask) {
  m_p->register_client(text_or_empty(text1), text_or_empty(text2), mask);
  return TRUE;
}

BOOL CVXPM_PrinterManager::UnregisterWatchClient(LPCWSTR text1, LPCWSTR text2) {
  m_p->unregister_client(text_or_empty(text1), text_or_empty(text2));
  return TRUE;
}

BOOL CVXPM_PrinterManager::StartWatching(VX_PM_WATCH_CALLBACK callback, LPVOID user_value) {
  std::lock_guard g(m_p->lock);
  // Only one watch thread may run. After a failed wait has ended the thread by itself, its handle
  // is still kept, so EndWatching must be called before a new start succeeds.
  if (m_p->thread || !m_p->stop || !m_p->refresh) return FALSE;
  m_p->callback = callback;
  m_p->user_value = user_value;
  // Stop is still set from the previous EndWatching; without the reset a new thread would end at
  // its first wait.
  ResetEvent(m_p->stop);
  m_p->thread = CreateThread(nullptr, 0, &CVXPM_PrinterManager::PrinterManagerWatchProc, this, 0, nullptr);
  return m_p->thread != nullptr;
}

// Must not be called from the watch callback, which runs on the very thread this waits for.
// Returns FALSE when no thread was started.
BOOL CVXPM_PrinterManager::EndWatching() {
  HANDLE thread = nullptr;
  {
    std::lock_guard g(m_p->lock);
    // The handle is taken out under the lock, so of two simultaneous callers only one waits for it
    // and closes it.
    thread = std::exchange(m_p->thread, nullptr);
  }
  if (!thread) return FALSE;
  SetEvent(m_p->stop);
  // Waits without the lock, because the thread may need it to finish its current change and to
  // copy the clients for the end notice.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return TRUE;
}

DWORD CVXPM_PrinterManager::GetPrinterId(LPCWSTR printer_name) {
  return printer_name ? m_p->printer_id(printer_name) : 0;
}

BOOL CVXPM_PrinterManager::GetPrinterName(DWORD id, LPWSTR buffer, DWORD chars) {
  return m_p->printer_name(id, buffer, chars) ? TRUE : FALSE;
}

BOOL CVXPM_PrinterManager::ProcessClientMsg(const BYTE* request, DWORD length, BYTE* reply, DWORD capacity,
                                            LPDWORD reply_length) {
  return pmrt::serve_client_msg(*m_p, request, length, reply, capacity, reply_length);
}

BOOL CVXPM_PrinterManager::PrinterManagerScanPrinters() {
  std::vector<BYTE> buffer;
  DWORD needed = 0, count = 0;
  // The first call passes an empty buffer and learns the needed size. Further attempts cover
  // printers that are added between the size query and the read.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.empty() ? nullptr : buffer.data(),
                      static_cast<DWORD>(buffer.size()), &needed, &count))
      break;
    count = 0;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return FALSE;
    buffer.assign(needed, 0);
  }
  // The strings of these records lie in the same buffer, which therefore has to stay unchanged
  // until the loop is done.
  auto* infos = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    // A name that begins with a backslash, such as \\server\printer, denotes a printer on another
    // machine and is passed over.
    if (!infos[i].pPrinterName || !infos[i].pDriverName || infos[i].pPrinterName[0] == u'\\') continue;
    if (m_p->listed_driver(infos[i].pDriverName)) PrinterManagerAddPrinter(infos[i].pPrinterName);
  }
  return TRUE;
}

// Returns the new printer's id, or 0 when nothing was added: bad name, already listed, list full,
// or printer not usable. It does not check the driver; both callers do that first. The lock is
// held throughout, so two callers cannot add the same printer.
DWORD CVXPM_PrinterManager::PrinterManagerAddPrinter(LPCWSTR printer_name) {
  if (!printer_name || !printer_name[0] || printer_name[0] == u'\\') return 0;
  std::lock_guard g(m_p->lock);
  for (auto& [id, entry] : m_p->printers)
    if (same_name(Private::current_name(*entry.printer), printer_name)) return 0;
  // A wait takes at most 64 handles: the others are not watched and take no id.
  if (m_p->printers.size() >= kMaxWatched) return 0;
  // An id is taken before the printer is opened, as the default for one that has none stored. If
  // the printer brings its own id, the taken one stays unused: with the counter at 5 and a stored
  // id of 3, the printer gets 3 and the next one is offered 6.
  DWORD taken = m_p->take_id();
  auto printer = std::make_unique<CVXPM_Printer>(printer_name, kFullPrinterAccess, m_p->data_key.c_str(), taken);
  if (!printer->isValid()) return 0;
  auto notifier = std::make_unique<CVXPM_PrinterNotifier>(printer_name);
  if (!notifier->isValid()) return 0;
  DWORD id = printer->GetId();
  // An id another watched printer has (a copied printer-data key) is not taken twice.
  if (m_p->printers.count(id)) {
    if (!store_printer_id(*printer, taken)) return 0;
    id = taken;
  }
  // Moves the counter past an id that came from the printer's own data, or it would be handed out
  // again later. With the counter at 6 and a stored id of 9, it is set to 9, and take_id steps to
  // 10 and stores that.
  if (id >= m_p->next_id) {
    m_p->next_id = id;
    m_p->take_id();
  }
  m_p->printers[id] = {std::move(printer), std::move(notifier)};
  // Wakes the watch thread, whose current wait does not include the new handle.
  if (m_p->refresh) SetEvent(m_p->refresh);
  return id;
}

// Rebuilds the wait list before each wait and handles one signalled handle per round. The handles
// cannot be closed during a wait: entries are removed only by this thread, or by the destructor
// after EndWatching.
DWORD WINAPI CVXPM_PrinterManager::PrinterManagerWatchProc(LPVOID manager) {
  auto* self = static_cast<CVXPM_PrinterManager*>(manager);
  Private& p = *self->m_p;
  for (;;) {
    {
      std::lock_guard g(p.lock);
      // Reset under the lock that PrinterManagerAddPrinter holds while setting it. A new printer
      // is thus either in the list built here or sets the event afterwards, and none is missed.
      ResetEvent(p.refresh);
      // The wait reports the lowest signalled index, so stop in first place wins over any number
      // of pending printer changes.
      p.wait_handles = {p.stop, p.refresh};
      p.wait_ids = {0, 0};
      if (p.server) {
        p.wait_handles.push_back(static_cast<HANDLE>(*p.server));
        p.wait_ids.push_back(0);
      }
      for (auto& [id, entry] : p.printers) {
        p.wait_handles.push_back(static_cast<HANDLE>(*entry.notifier));
        p.wait_ids.push_back(id);
      }
    }
    std::vector<HANDLE> handles = p.wait_handles;
    std::vector<DWORD> ids = p.wait_ids;
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    // A failed wait ends the thread in the same way as a stop. Clients that asked for the end
    // notice get it with printer and job 0.
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) {
      for (const auto& c : p.clients_copy())
        if ((c.mask & RTVX_PM_NOTIFY_WATCH_END) && p.callback)
          p.callback(c.text1.c_str(), c.text2.c_str(), 0, 0, RTVX_PM_NOTIFY_WATCH_END, p.user_value);
      return 0;
    }
    size_t index = r - WAIT_OBJECT_0;
    if (index == 1 || index >= handles.size()) continue;  // refresh: build the list again
    // With a server handle and printers 3 and 7, the ids are 0, 0, 0, 3, 7, so index 4 is a change
    // of printer 7. Index 2 gives id 0, the server.
    self->PrinterManagerProcessChange(ids[index]);
  }
}

void CVXPM_PrinterManager::PrinterManagerProcessChange(DWORD id) {
  Private& p = *m_p;
  std::unique_ptr<CVXPM_Printer> removed_printer;
  std::unique_ptr<CVXPM_PrinterNotifier> removed_notifier;
  {
    std::lock_guard g(p.lock);
    CVXPM_PrinterNotifier* notifier = nullptr;
    WatchedPrinter* entry = nullptr;
    // Id 0 selects the server's notifier, which reports new printers; other ids select a watched
    // printer.
    if (id == 0) {
      notifier = p.server.get();
    } else if (auto it = p.printers.find(id); it != p.printers.end()) {
      entry = &it->second;
      notifier = entry->notifier.get();
    }
    if (!notifier) return;
    CVX_PortableStruct items;
    // Reading the change also resets the notification handle; until then the next wait would
    // return at once.
    if (!notifier->NextEvent(items)) return;
    EventRecord event{items, CVXPM_PrinterNotifier::BuildEventStruct(items)};
    if (!event.record) return;
    const auto change = static_cast<DWORD>(event.record->dwChangeFlags);
    DWORD flags = 0;
    DWORD reported_id = id;
    bool remove = false;
    if (entry) {
      // A deletion replaces all other flags of the same event.
      if (change & PRINTER_CHANGE_DELETE_PRINTER) {
        flags = RTVX_PM_NOTIFY_PRINTER_DELETE;
        remove = true;
      } else {
        if (change & PRINTER_CHANGE_SET_PRINTER) {
          flags |= RTVX_PM_NOTIFY_PRINTER_STATUS_CHANGE;
          LPCWSTR cached = entry->printer->GetCachedName();
          if (event.record->pPrinterName && !same_name(event.record->pPrinterName, text_or_empty(cached))) {
            flags |= RTVX_PM_NOTIFY_PRINTER_RENAME;
            // Called for its side effect: it updates the cached name, so the next change is not
            // reported as a rename again.
            entry->printer->GetName();
          }
        }
        // The job bits are passed through without translation, which holds only while the RTVX job
        // flags have the same values as the spooler's change flags.
        flags |= change & (RTVX_PM_NOTIFY_JOB_CREATE | RTVX_PM_NOTIFY_JOB_STATUS_CHANGE | RTVX_PM_NOTIFY_JOB_DELETE);
      }
    } else if ((change & PRINTER_CHANGE_ADD_PRINTER) && event.record->pPrinterName && event.record->pDriverName &&
               p.listed_driver(event.record->pDriverName)) {
      // Gives 0 for a printer that is already listed or cannot be watched, and then no client is
      // told.
      reported_id = PrinterManagerAddPrinter(event.record->pPrinterName);
      if (reported_id) flags = RTVX_PM_NOTIFY_PRINTER_ADD;
    }
    if (flags && p.callback) {
      const auto job = static_cast<DWORD>(event.record->dwJobId);
      // Each client sees only the flags it asked for: one that registered for renames alone gets
      // just the rename flag, although a rename also sets the status change flag.
      for (const auto& c : p.clients_copy())
        if (c.mask & flags) p.callback(c.text1.c_str(), c.text2.c_str(), reported_id, job, flags & c.mask, p.user_value);
    }
    // Removal follows the callbacks, so a client can still look up the name of the deleted printer
    // by its id while it is being told.
    if (remove) {
      auto it = p.printers.find(id);
      removed_printer = std::move(it->second.printer);
      removed_notifier = std::move(it->second.notifier);
      p.printers.erase(it);
    }
  }
  // A deleted printer's entry is destroyed outside the lock.
  removed_notifier.reset();
  removed_printer.reset();
}

BOOL CvxPMSetupRegistry(BOOL create, LPCWSTR subkey) {
  std::u16string parent = u"Software\\" + std::u16string(kCompany);
  std::u16string key = parent + u"\\" + text_or_empty(subkey);
  // Creating a key that already exists just opens it, so setup can be repeated.
  if (create) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
      return FALSE;
    RegCloseKey(h);
    return TRUE;
  }
  // Deletes the subkey with everything below it, the stored id counter included. A subkey that
  // does not exist makes the call fail.
  if (RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()) != ERROR_SUCCESS) return FALSE;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return FALSE;
  DWORD subkeys = 0, values = 0;
  LONG rc = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return FALSE;
  // Another product's key or value keeps the parent.
  if (subkeys || values) return TRUE;
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str()) == ERROR_SUCCESS;
}
