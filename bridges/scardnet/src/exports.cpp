// The thirteen calls of the network smart-card interface, the context table of
// its one context, the card entry and the locks.
//
// Lock order: the global lock, then the slot lock. The global lock guards the
// search for a handle and the opening and freeing of the slot; the slot lock
// serialises every call on the context, waits and exchanges included. The slot
// lock lives as long as the module, so a call waiting on it while the context
// closes finds its handle gone instead of a destroyed lock.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "apdu.h"
#include "netscard.h"
#include "win/clock.h"
#include "zrt/entry_guard.h"

namespace {

// Serves the smart-card calls over one printer connection. A call looks up its slot under the
// global lock; on_slot then takes the slot lock, checks the handle again, drops stale replies and
// runs the call's own lambda. NetSCardOpen fills the slot, and NetSCardConnect agrees a session
// key, powers the card up and caches its name, ATR and capability bytes in the card entry for
// later calls. Transmits share one state whose T=1 sequence and IFSC last until the next connect.
// Exceptions end as result codes at the exported functions.
constexpr LONG kOk = 0;
constexpr LONG kInvalidHandle = LONG(SCARD_E_INVALID_HANDLE);
constexpr LONG kInvalidParameter = LONG(SCARD_E_INVALID_PARAMETER);
constexpr LONG kNoMemory = LONG(SCARD_E_NO_MEMORY);
constexpr LONG kSmallBuffer = LONG(SCARD_E_INSUFFICIENT_BUFFER);
constexpr LONG kNotSupported = 50;
constexpr size_t kAllocation = 264;  // what an auto-allocated list or attribute gets
// Caps the input of NetSCardControl and is also the smallest output buffer it accepts.
constexpr size_t kControlLimit = 496;
constexpr DWORD kStatusRound = 2000;  // ms between presence queries of a wait

// A nonzero card marks the entry as connected. That field is atomic because NetSCardFindCard reads
// it under the global lock alone, while connect and disconnect write it under the slot lock.
struct NetSCardCardEntry {
  std::atomic<DWORD> card{0};  // from the printer's power-up answer; 0: none
  char reader[kNetSCardReaderField] = {};
  DWORD state = SCARD_ABSENT;
  uint8_t atr[kNetSCardAtrField] = {};
  DWORD atr_length = 0;
  uint8_t record[kNetSCardRecordField] = {};
  DWORD record_length = 0;
  uint8_t capability[kNetSCardCapabilityField] = {};
  DWORD capability_length = 0;
  DWORD protocol = 0;

  void reset() {
    card = 0;
    // An empty name makes NetSCardGetStatusChange ask the printer for it instead of using the
    // cached one.
    reader[0] = 0;
    state = SCARD_ABSENT;
    atr_length = record_length = capability_length = 0;
    std::memset(atr, 0, sizeof atr);
    std::memset(capability, 0, sizeof capability);
    protocol = 0;
  }
};

struct NetSCardContextSlot {
  // A counter value, never 0 and never handed out twice in a process.
  std::atomic<DWORD> handle{0};
  // Set under the global lock before NetSCardClose waits for the slot lock: new lookups then miss
  // the slot, queued calls fail in on_slot, and a status wait notices it after its sleep.
  std::atomic<bool> closing{false};
  std::unique_ptr<NetSCardConnection> connection;
  std::mutex lock;
  NetSCardCardEntry card;

  // Dereferences the connection, so it may be called only under the slot lock after the handle
  // check has passed.
  SOCKET socket() const { return connection->socket; }
};

std::mutex g_global;
NetSCardContextSlot g_slots[1];
DWORD g_last_handle = 0;  // under g_global
// One for the module, under the slot lock (there is one slot).
NetSCardSession g_session;
// Holds two buffers of 65546 bytes each. The next transmit overwrites the response, so it must be
// copied out before the slot lock is left.
NetSCardTransmitState g_transmit;

// The slot index of an open context, or -1 (global lock held).
int NetSCardFindContext(DWORD context) {
  for (int i = 0; i < int(std::size(g_slots)); ++i)
    if (context != 0 && g_slots[i].handle == context && !g_slots[i].closing) return i;
  return -1;
}

// The slot whose card entry holds the card, or -1; only slots in use are searched
// (global lock held).
int NetSCardFindCard(DWORD card, int* card_index) {
  for (int i = 0; i < int(std::size(g_slots)); ++i) {
    const auto& slot = g_slots[i];
    if (card != 0 && slot.handle != 0 && !slot.closing && slot.card.card == card) {
      if (card_index) *card_index = 0;
      return i;
    }
  }
  return -1;
}

// Handles are pointer-sized but the tables hold 32 bits. Without this test 0x100000001 would be
// cut to 1 and match somebody's valid handle.
bool fits32(ULONG_PTR handle) { return handle <= 0xFFFFFFFFu; }

// What a call that threw gives: no memory for an allocation failure, else an
// internal error; the locks it held are left on the way out.
LONG failed_call() noexcept {
  return LONG(zrt::failed_for_memory() ? SCARD_E_NO_MEMORY : SCARD_F_INTERNAL_ERROR);
}

// Runs f on the slot under its lock once the handle is found; a handle that went
// while the call waited for the lock is gone.
// `found` tells an unknown handle from a printer's result of the same code.
template <class F>
LONG on_slot(int index, bool by_card, DWORD handle, F&& f, bool* found) {
  NetSCardContextSlot& slot = g_slots[index];
  std::lock_guard lock(slot.lock);
  // The slot may have been closed and even reopened while this call waited. A reopened slot
  // carries a new number, so the old context handle still fails here.
  if (slot.closing || slot.handle == 0 || (by_card ? slot.card.card != handle : slot.handle != handle))
    return kInvalidHandle;
  if (found) *found = true;
  // A reply that came after an earlier call gave up is never taken for ours.
  NetSCardDiscardPending(slot.socket());
  return f(slot);
}

template <class F>
LONG with_context(SCARDCONTEXT context, F&& f) {
  int index;
  {
    // Released before on_slot waits for the slot lock; otherwise a long exchange would keep
    // NetSCardClose from marking the slot as closing.
    std::lock_guard global(g_global);
    index = fits32(context) ? NetSCardFindContext(DWORD(context)) : -1;
  }
  return index < 0 ? kInvalidHandle : on_slot(index, false, DWORD(context), f, nullptr);
}

template <class F>
LONG with_card(SCARDHANDLE card, F&& f, bool* found = nullptr) {
  int index;
  {
    std::lock_guard global(g_global);
    index = fits32(card) ? NetSCardFindCard(DWORD(card), nullptr) : -1;
  }
  return index < 0 ? kInvalidHandle : on_slot(index, true, DWORD(card), f, found);
}

// Matches the malloc behind auto-allocated results: once released to the caller, the memory comes
// back through NetSCardFreeMemory, which uses free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Allocation = std::unique_ptr<uint8_t, FreeDeleter>;

// The reader's name (information kind 5), zero-terminated in a field of 100.
LONG query_reader_name(SOCKET socket, char (&name)[kNetSCardReaderField]) {
  DWORD n = 0;
  LONG r = NetSCardQueryInfo(socket, 5, 0, reinterpret_cast<uint8_t*>(name), sizeof name, &n);
  // Only negative codes count as failures. The SCARD error codes are negative as a LONG, being
  // 0x80100001 and up; anything else becomes kOk.
  if (r < 0) return r;
  // An answer that fills the whole field loses its last byte to the terminator, so later strlen
  // and strcmp calls stay inside the array.
  name[std::min<size_t>(n, sizeof name - 1)] = 0;
  return kOk;
}

LONG query_field(SOCKET socket, uint8_t kind, DWORD card, uint8_t* field, size_t size, DWORD* length) {
  LONG r = NetSCardQueryInfo(socket, kind, uint8_t(card), field, size, length);
  return r < 0 ? r : kOk;
}

// The ids the attribute table knows.
constexpr DWORD kKnownAttributes[] = {
    SCARD_ATTR_VENDOR_NAME, SCARD_ATTR_VENDOR_IFD_TYPE, SCARD_ATTR_VENDOR_IFD_VERSION,
    SCARD_ATTR_VENDOR_IFD_SERIAL_NO, SCARD_ATTR_CHANNEL_ID, SCARD_ATTR_PROTOCOL_TYPES, SCARD_ATTR_DEFAULT_CLK,
    SCARD_ATTR_MAX_CLK, SCARD_ATTR_DEFAULT_DATA_RATE, SCARD_ATTR_MAX_DATA_RATE, SCARD_ATTR_MAX_IFSD,
    SCARD_ATTR_POWER_MGMT_SUPPORT, SCARD_ATTR_CHARACTERISTICS, SCARD_ATTR_CURRENT_PROTOCOL_TYPE,
    SCARD_ATTR_CURRENT_CLK, SCARD_ATTR_CURRENT_F, SCARD_ATTR_CURRENT_D, SCARD_ATTR_CURRENT_N, SCARD_ATTR_CURRENT_W,
    SCARD_ATTR_CURRENT_IFSC, SCARD_ATTR_CURRENT_IFSD, SCARD_ATTR_CURRENT_BWT, SCARD_ATTR_CURRENT_CWT,
    SCARD_ATTR_CURRENT_EBC_ENCODING, SCARD_ATTR_ICC_PRESENCE, SCARD_ATTR_ICC_INTERFACE_STATUS,
    SCARD_ATTR_ATR_STRING, SCARD_ATTR_ICC_TYPE_PER_ATR, SCARD_ATTR_DEVICE_UNIT, SCARD_ATTR_DEVICE_IN_USE,
    SCARD_ATTR_DEVICE_FRIENDLY_NAME_A, SCARD_ATTR_DEVICE_SYSTEM_NAME_A};

// Answers come from four sources: constants, the cached card entry, the ATR parsed afresh here, or
// a new query to the printer. The length is written only on success.
LONG read_attribute(NetSCardContextSlot& slot, DWORD id, uint8_t* out, DWORD capacity, LPDWORD length) {
  const NetSCardCardEntry& card = slot.card;
  NetSCardAtrInfo atr;
  NetSCardParseAtr(card.atr, card.atr_length, atr);
  auto fixed = [&](const void* value, DWORD size) {
    // Nothing is written when the value does not fit.
    if (size > capacity) return kSmallBuffer;
    std::memcpy(out, value, size);
    *length = size;
    return kOk;
  };
  auto byte = [&](uint8_t value) { return fixed(&value, 1); };
  auto dword = [&](DWORD value) { return fixed(&value, 4); };
  // These are fixed offsets into the cached capability bytes. Connect starts from a zeroed array,
  // so fields the printer left out read as 0.
  auto capability = [&](size_t offset) { return fixed(card.capability + offset, 4); };
  auto from_printer = [&](uint8_t kind, size_t field) {
    uint8_t data[kNetSCardVendorField];
    DWORD n = 0;
    if (LONG r = query_field(slot.socket(), kind, card.card, data, field, &n)) return r;
    // Unlike fixed, this hands over as many bytes as fit even when it then reports the buffer as
    // too small.
    std::memcpy(out, data, std::min(n, capacity));
    if (n > capacity) return kSmallBuffer;
    *length = n;
    return kOk;
  };
  switch (id) {
    case SCARD_ATTR_VENDOR_NAME: return from_printer(4, kNetSCardVendorField);
    // The explicit size is needed because the literal contains zero bytes; read as a little-endian
    // DWORD it is 0x00200000.
    case SCARD_ATTR_CHANNEL_ID: return fixed("\x00\x00\x20\x00", 4);
    case SCARD_ATTR_PROTOCOL_TYPES: return capability(8);
    case SCARD_ATTR_DEFAULT_CLK: return capability(12);
    case SCARD_ATTR_MAX_CLK: return capability(16);
    case SCARD_ATTR_DEFAULT_DATA_RATE: return capability(24);
    case SCARD_ATTR_MAX_DATA_RATE: return capability(28);
    case SCARD_ATTR_MAX_IFSD: return capability(36);
    case SCARD_ATTR_POWER_MGMT_SUPPORT: return byte(1);
    case SCARD_ATTR_CHARACTERISTICS: return dword(0);
    case SCARD_ATTR_CURRENT_PROTOCOL_TYPE: return dword(card.protocol);
    // This is the raw ATR byte, 0 when the ATR has none, whereas the exchanges use
    // NetSCardAtrIfsc, which falls back to 32.
    case SCARD_ATTR_CURRENT_IFSC: return byte(atr.t1_second[0]);
    // The high nibble is BWI and the low one CWI: a TB of 0x45 gives 4 here and 5 for the next
    // attribute.
    case SCARD_ATTR_CURRENT_BWT: return byte(atr.t1_second[1] >> 4);
    case SCARD_ATTR_CURRENT_CWT: return byte(atr.t1_second[1] & 0x0F);
    case SCARD_ATTR_CURRENT_EBC_ENCODING: return byte(atr.t1_second[2]);
    case SCARD_ATTR_ICC_PRESENCE: return byte(2);
    case SCARD_ATTR_ICC_INTERFACE_STATUS: return byte(0);
    // Asked from the printer again rather than taken from the cached copy.
    case SCARD_ATTR_ATR_STRING: return from_printer(1, kNetSCardAtrField);
    case SCARD_ATTR_ICC_TYPE_PER_ATR: return byte(0);
    default: break;
  }
  // An id in the table without a case above, such as SCARD_ATTR_CURRENT_CLK, gives 50; an id
  // outside the table gives SCARD_E_INVALID_ATR.
  return std::ranges::find(kKnownAttributes, id) != std::end(kKnownAttributes) ? kNotSupported
                                                                                : LONG(SCARD_E_INVALID_ATR);
}

}  // namespace

NETSCARD_API LONG NetSCardOpen(LPCSTR host, DWORD, DWORD, LPSCARDCONTEXT context) try {
  if (!context) return kInvalidParameter;
  *context = 0;
  if (!host || !*host) return kInvalidParameter;
  // Held through the socket opening, so two opens cannot claim the same slot. Lookups by other
  // calls wait that long too.
  std::lock_guard global(g_global);
  NetSCardContextSlot* slot = nullptr;
  for (auto& s : g_slots)
    if (s.handle == 0 && !s.closing) slot = &s;
  // At the top of the counter opening is refused, since one more step would wrap to 0, the mark of
  // a free slot.
  if (!slot || g_last_handle == 0xFFFFFFFFu) return kNoMemory;
  // Kept local until the socket is open, so a failed attempt leaves the slot free and unchanged.
  std::unique_ptr<NetSCardConnection> connection;
  if (NetSCardOpenSocket(host, connection) != 0) return LONG(SCARD_E_NO_SERVICE);
  std::lock_guard lock(slot->lock);
  slot->connection = std::move(connection);
  slot->card.reset();
  // Set after the connection and the emptied card entry are in place, because a nonzero handle
  // declares the slot ready for use.
  slot->handle = ++g_last_handle;
  *context = slot->handle;
  return kOk;
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardClose(SCARDCONTEXT context) try {
  int index;
  {
    std::lock_guard global(g_global);
    index = fits32(context) ? NetSCardFindContext(DWORD(context)) : -1;
    if (index < 0) return kInvalidHandle;
    g_slots[index].closing = true;
  }
  NetSCardContextSlot& slot = g_slots[index];
  {
    // Waits for the call now running. A status wait in its sleep holds this lock until the round
    // of up to 2000 ms is over.
    std::lock_guard lock(slot.lock);
    NetSCardCloseConnection(slot.connection, g_session);
    slot.card.reset();
  }
  // Taken only after the slot lock was left; taking it inside would reverse the lock order and
  // could deadlock with NetSCardOpen.
  std::lock_guard global(g_global);
  // The handle must go before closing is cleared. A queued call checks both under the slot lock
  // alone, and in the other order it could see a live handle on a closed connection.
  slot.handle = 0;
  slot.closing = false;
  return kOk;
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardListReaders(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length) try {
  if (!length) return kInvalidParameter;
  return with_context(context, [&](NetSCardContextSlot& slot) {
    char name[kNetSCardReaderField];
    if (LONG r = query_reader_name(slot.socket(), name)) return r;
    // The list: the name, its zero and the list's closing zero.
    const DWORD size = DWORD(std::strlen(name) + 2);
    auto fill = [&](char* list) {
      // Copies the name with its own zero, and the next line adds the closing one: "ABC" makes a
      // list of 5 bytes.
      std::memcpy(list, name, size - 1);
      list[size - 1] = 0;
      *length = size;
    };
    // In this mode readers is really the address of a char pointer, which receives the new list.
    // The caller gives it back through NetSCardFreeMemory.
    if (*length == SCARD_AUTOALLOCATE) {
      if (!readers) return kInvalidParameter;
      Allocation list(static_cast<uint8_t*>(std::malloc(kAllocation)));
      if (!list) {
        *length = size;
        return kNoMemory;
      }
      fill(reinterpret_cast<char*>(list.get()));
      *reinterpret_cast<char**>(readers) = reinterpret_cast<char*>(list.release());
      return kOk;
    }
    // A null buffer is a size query and succeeds; a short one fails. Either way the caller learns
    // the size needed.
    if (!readers || *length < size) {
      bool small = readers != nullptr;
      *length = size;
      return small ? kSmallBuffer : kOk;
    }
    fill(readers);
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardGetStatusChange(SCARDCONTEXT context, DWORD timeout_ms, LPSCARD_READERSTATEA states,
                                          DWORD count) try {
  if (!states) return kInvalidParameter;
  if (count != 1) return LONG(SCARD_E_INVALID_VALUE);
  SCARD_READERSTATEA& rs = states[0];
  // Starts clean, so bits left from the caller's previous call do not leak into the result.
  rs.dwEventState = 0;
  return with_context(context, [&](NetSCardContextSlot& slot) {
    NetSCardCardEntry& card = slot.card;
    const DWORD current = rs.dwCurrentState;
    // A reader the caller ignores has nothing to wait for.
    if (current & SCARD_STATE_IGNORE) {
      rs.dwEventState = SCARD_STATE_IGNORE;
      return kOk;
    }
    // A null name counts as empty and is reported below as an unknown reader. The bounded scan
    // stops one past the field size, enough to tell a name that is too long.
    const size_t name_length = rs.szReader ? strnlen(rs.szReader, kNetSCardReaderField + 1) : 0;
    if (name_length > kNetSCardReaderField) return LONG(SCARD_E_UNKNOWN_READER);
    uint64_t elapsed = 0;
    for (;;) {
      char ours[kNetSCardReaderField];
      // With a card connected the cached name saves a query in every round.
      if (card.reader[0]) {
        std::memcpy(ours, card.reader, sizeof ours);
      } else if (LONG r = query_reader_name(slot.socket(), ours)) {
        return r;
      }
      if (name_length == 0 || std::strcmp(rs.szReader, ours) != 0) {
        rs.dwEventState = (current & SCARD_STATE_UNKNOWN) ? SCARD_STATE_UNKNOWN
                                                          : SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED;
        return kOk;
      }
      bool last = false;
      // The caller held this reader to be unknown, yet it exists. That is already a change, so one
      // presence query completes the answer and the wait ends.
      if (current & SCARD_STATE_UNKNOWN) {
        rs.dwEventState = (rs.dwEventState & ~SCARD_STATE_UNKNOWN) | SCARD_STATE_CHANGED;
        last = true;
      }
      LONG presence = NetSCardQueryPresence(slot.socket());
      if (presence == LONG(SCARD_STATE_PRESENT)) {
        // Only an absent state is raised; SCARD_SPECIFIC, set by connect, must survive this query.
        if (card.state == SCARD_ABSENT) card.state = SCARD_PRESENT;
        // The mask 0x21D clears IGNORE, UNKNOWN, UNAVAILABLE, EMPTY and MUTE. CHANGED (0x2) is not
        // in it, so a change noted earlier in the round is kept.
        rs.dwEventState = (rs.dwEventState & ~0x21Du) | SCARD_STATE_PRESENT;
        rs.cbAtr = card.atr_length;
        std::memcpy(rs.rgbAtr, card.atr, card.atr_length);
        if (current & SCARD_STATE_EMPTY) {
          rs.dwEventState |= SCARD_STATE_CHANGED;
          return kOk;
        }
      } else if (presence == LONG(SCARD_STATE_EMPTY)) {
        // Only the state follows the removal. Card handle and ATR stay in the entry until
        // disconnect or close.
        if (card.state == SCARD_PRESENT || card.state == SCARD_SPECIFIC) card.state = SCARD_ABSENT;
        rs.dwEventState = (rs.dwEventState & ~0x36Du) | SCARD_STATE_EMPTY;
        rs.cbAtr = 0;
        if (current & SCARD_STATE_PRESENT) {
          rs.dwEventState |= SCARD_STATE_CHANGED;
          return kOk;
        }
      } else {
        // Any other result, a failed query included, is reported as an unknown reader with a
        // result of 0.
        rs.dwEventState = SCARD_STATE_UNKNOWN;
        return kOk;
      }
      if (last || timeout_ms == 0) return kOk;
      // Only the sleeps are counted and the limit is tested between rounds: a time-out of 3000 ms
      // queries at about 0, 2000 and 4000 ms, then gives up.
      if (timeout_ms != INFINITE && elapsed >= timeout_ms) return LONG(SCARD_E_TIMEOUT);
      Sleep(kStatusRound);
      elapsed += kStatusRound;
      // The context is closing: its handle is gone for this call too.
      if (slot.closing) return kInvalidHandle;
    }
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD preferred_protocols,
                                  LPSCARDHANDLE card_out, LPDWORD active_protocol) try {
  if (!card_out || !active_protocol) return kInvalidParameter;
  *card_out = 0;
  if (reader && strnlen(reader, kNetSCardReaderField + 1) > kNetSCardReaderField)
    return LONG(SCARD_E_UNKNOWN_READER);
  // At least one protocol bit must be asked for; this is refused before the printer is contacted.
  if (!(preferred_protocols & SCARD_PROTOCOL_Tx)) return kNotSupported;
  return with_context(context, [&](NetSCardContextSlot& slot) {
    NetSCardCardEntry& entry = slot.card;
    // One card per context: a second connect would power the card up again.
    if (entry.card != 0) return LONG(SCARD_E_SHARING_VIOLATION);
    const SOCKET socket = slot.socket();
    char name[kNetSCardReaderField];
    if (LONG r = query_reader_name(socket, name)) return r;
    if (LONG r = NetSCardGetSessionKey(socket, g_session)) return r;
    DWORD card = 0, protocol = 0;
    if (LONG r = NetSCardPowerUp(socket, preferred_protocols, &card, &protocol)) return r;
    if (card == 0) return LONG(SCARD_F_COMM_ERROR);  // 0 would name no card
    *card_out = card;
    *active_protocol = protocol;
    // The three answers are gathered in locals, so a query that fails midway leaves the card entry
    // without partial data.
    uint8_t atr[kNetSCardAtrField] = {}, record[kNetSCardRecordField] = {}, capability[kNetSCardCapabilityField] = {};
    DWORD atr_length = 0, record_length = 0, capability_length = 0;
    if (LONG r = query_field(socket, 1, card, atr, sizeof atr, &atr_length)) return r;
    if (LONG r = query_field(socket, 2, card, record, sizeof record, &record_length)) return r;
    if (LONG r = query_field(socket, 3, card, capability, sizeof capability, &capability_length)) return r;
    std::memcpy(entry.reader, name, sizeof name);
    std::memcpy(entry.atr, atr, sizeof atr);
    entry.atr_length = atr_length;
    std::memcpy(entry.record, record, sizeof record);
    entry.record_length = record_length;
    std::memcpy(entry.capability, capability, sizeof capability);
    entry.capability_length = capability_length;
    entry.state = SCARD_SPECIFIC;
    entry.protocol = protocol;
    // Written after the other entry fields, because a nonzero card is what lets lookups find the
    // entry.
    entry.card = card;
    NetSCardAtrInfo info;
    NetSCardParseAtr(atr, atr_length, info);
    // A freshly powered card starts with both T=1 sequence numbers at 0; a value kept from the
    // previous card would make our first block look like a repeat.
    g_transmit.sequence = 0;
    g_transmit.ifsc = NetSCardAtrIfsc(info);
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardDisconnect(SCARDHANDLE card, DWORD) try {
  return with_card(card, [&](NetSCardContextSlot& slot) {
    // If the power-down fails, the entry and the session stay as they are, so the same handle can
    // be used to try again.
    if (LONG r = NetSCardPowerDown(slot.socket(), slot.card.card)) return r;
    slot.card.reset();
    NetSCardEndSession(g_session);
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardStatus(SCARDHANDLE card, LPSTR reader_name, LPDWORD reader_length, LPDWORD state,
                                 LPDWORD protocol, LPBYTE atr, LPDWORD atr_length) try {
  if (!reader_length || !atr_length) return kInvalidParameter;
  // Both lengths serve as input and output, so the capacities are saved before the outputs are
  // zeroed for the error paths.
  const DWORD name_capacity = *reader_length, atr_capacity = *atr_length;
  *reader_length = *atr_length = 0;
  if (state) *state = 0;
  if (protocol) *protocol = 0;
  return with_card(card, [&](NetSCardContextSlot& slot) {
    const NetSCardCardEntry& entry = slot.card;
    const DWORD name_size = DWORD(std::strlen(entry.reader) + 1);
    *reader_length = name_size;
    *atr_length = entry.atr_length;
    if (state) *state = entry.state;
    if (protocol) *protocol = entry.protocol;
    if (reader_name) {
      // Both lengths are set by now, so the caller can retry with a buffer of the right size.
      if (name_size > name_capacity) return kSmallBuffer;
      std::memcpy(reader_name, entry.reader, name_size);
    }
    if (atr_capacity == SCARD_AUTOALLOCATE) {
      if (!atr) return kInvalidParameter;
      // At least one byte is requested, because malloc(0) may return null and an empty ATR would
      // then pass for a lack of memory.
      Allocation copy(static_cast<uint8_t*>(std::malloc(std::max<DWORD>(entry.atr_length, 1))));
      if (!copy) return kNoMemory;
      std::memcpy(copy.get(), entry.atr, entry.atr_length);
      *reinterpret_cast<uint8_t**>(atr) = copy.release();
    } else if (atr) {
      // A short buffer gets the first bytes while the length still tells the whole: a capacity of
      // 10 with a 20-byte ATR copies 10 and reports 20.
      std::memcpy(atr, entry.atr, std::min(entry.atr_length, atr_capacity));
    } else {
      *atr_length = 0;
    }
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST send_pci, const BYTE* send_buffer,
                                   DWORD send_length, LPSCARD_IO_REQUEST receive_pci, LPBYTE receive_buffer,
                                   LPDWORD receive_length) try {
  if (!send_buffer || !receive_buffer || !receive_length || !send_pci) return kInvalidParameter;
  bool found = false;
  LONG result = with_card(card, [&](NetSCardContextSlot& slot) {
    // SCARD_AUTOALLOCATE is the largest DWORD, so it is refused here as well; the receive buffer
    // must be the caller's own.
    if (send_length > kNetSCardTransmitBuffer || *receive_length > kNetSCardTransmitBuffer) return kSmallBuffer;
    NetSCardTransmitState& t = g_transmit;
    t.card = slot.card.card;
    // Keeps only protocols that both the connected card and the caller's request name; nothing in
    // common ends the call before anything is sent.
    t.protocol_mask = slot.card.protocol & send_pci->dwProtocol;
    t.pci_length = send_pci->cbPciLength;
    t.reply_pci = {t.protocol_mask, 8};
    if (t.protocol_mask == 0) return LONG(SCARD_E_NO_SERVICE);
    const bool t0 = t.protocol_mask & SCARD_PROTOCOL_T0;
    if (!t0 && !(t.protocol_mask & SCARD_PROTOCOL_T1)) return LONG(SCARD_E_CARD_UNSUPPORTED);
    // Must come before the exchange: it fills the buffer, its length and the header that the
    // exchange sends, already reshaped for T=0 where needed.
    if (LONG r = NetSCardClassify(t, send_buffer, send_length, t0)) return r;
    LONG r = t0 ? NetSCardExchangeT0(t, slot.socket(), g_session) : NetSCardExchangeT1(t, slot.socket(), g_session);
    if (r) return r;
    const size_t n = std::min<size_t>(t.r, *receive_length);
    std::memcpy(receive_buffer, t.response, n);
    if (receive_pci) *receive_pci = t.reply_pci;
    *receive_length = DWORD(n);
    return kOk;
  }, &found);
  // Covers a handle that was not found. Once the lambda has run, the length is its business, and a
  // failed exchange leaves the caller's value alone.
  if (!found) *receive_length = 0;
  return result;
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardControl(SCARDHANDLE card, DWORD, LPCVOID in_buffer, DWORD in_length, LPVOID out_buffer,
                                  DWORD out_capacity, LPDWORD bytes_returned) try {
  if (!in_buffer || !in_length || !out_buffer || !out_capacity || !bytes_returned) return kInvalidParameter;
  bool found = false;
  LONG result = with_card(card, [&](NetSCardContextSlot& slot) {
    // The output buffer must hold 496 bytes even when a shorter reply is expected.
    if (in_length > kControlLimit || out_capacity < kControlLimit) return kSmallBuffer;
    const SOCKET socket = slot.socket();
    // Command 2 marks a control request, where the APDU exchanges send their units as command 1;
    // the reply is read the same way.
    if (LONG r = NetSCardSendData(socket, g_session, 2, uint8_t(slot.card.card),
                                  static_cast<const uint8_t*>(in_buffer), in_length))
      return r;
    uint8_t reply[kNetSCardMaxPayload];
    DWORD n = 0;
    if (LONG r = NetSCardReadDataReply(socket, g_session, reply, sizeof reply, &n)) return r;
    if (n > out_capacity) return kSmallBuffer;
    std::memcpy(out_buffer, reply, n);
    *bytes_returned = n;
    return kOk;
  }, &found);
  if (!found) *bytes_returned = 0;
  return result;
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardControlCondition(SCARDHANDLE card, DWORD mode, LPDWORD protocol, LPBYTE condition) try {
  // Mode 0 reads the protocol and the T=1 sequence byte, mode 1 writes the sequence byte. A
  // protocol pointer is ignored in mode 1, so given alone it changes nothing.
  if (mode > 1 || (!protocol && !condition)) return kInvalidParameter;
  return with_card(card, [&](NetSCardContextSlot& slot) {
    if (mode == 0) {
      if (protocol) *protocol = slot.card.protocol;
      if (condition) *condition = g_transmit.sequence;
    } else if (condition) {
      // Takes effect with the next T=1 block, so the byte should be one read earlier through mode
      // 0 that still matches the card's own count.
      g_transmit.sequence = *condition;
    }
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardGetAttrib(SCARDHANDLE card, DWORD attribute, LPBYTE buffer, LPDWORD length) try {
  if (!buffer || !length) return kInvalidParameter;
  const bool allocate = *length == SCARD_AUTOALLOCATE;
  // When the module allocates, length holds the marker and not a size, so the size of the
  // allocation stands in as the capacity.
  const DWORD capacity = allocate ? DWORD(kAllocation) : *length;
  if (capacity > kAllocation) return kSmallBuffer;
  return with_card(card, [&](NetSCardContextSlot& slot) {
    Allocation owned;
    // When allocating, buffer is the address of the caller's pointer, so the attribute goes to the
    // owned block and the pointer is stored only on success.
    uint8_t* out = buffer;
    if (allocate) {
      owned.reset(static_cast<uint8_t*>(std::malloc(kAllocation)));
      if (!owned) return kNoMemory;
      out = owned.get();
    }
    LONG r = read_attribute(slot, attribute, out, capacity, length);
    // A failed call hands out nothing the caller would have to free.
    if (r == kOk && allocate) *reinterpret_cast<uint8_t**>(buffer) = owned.release();
    return r;
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardSetAttrib(SCARDHANDLE card, DWORD attribute, const BYTE* buffer, DWORD length) try {
  if (!buffer || length == 0) return kInvalidParameter;
  if (length > kAllocation) return kSmallBuffer;
  // No attribute can be set. The card handle is still checked first, and the result only tells ids
  // that are known from those that are not.
  return with_card(card, [&](NetSCardContextSlot&) {
    bool known = attribute == SCARD_ATTR_SUPPRESS_T1_IFS_REQUEST ||
                 std::ranges::find(kKnownAttributes, attribute) != std::end(kKnownAttributes);
    return known ? kNotSupported : LONG(SCARD_E_INVALID_ATR);
  });
} ZRT_ENTRY_CATCH(failed_call())

NETSCARD_API LONG NetSCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) try {
  return with_context(context, [&](NetSCardContextSlot&) {
    // Takes memory from auto-allocating calls; null is harmless to free. It needs an open context,
    // so such memory has to be given back before NetSCardClose.
    std::free(const_cast<void*>(memory));
    return kOk;
  });
} ZRT_ENTRY_CATCH(failed_call())
