// The portable struct: a packed list of tagged items, and its layout into a
// static struct by a table.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cvxpm.h"

namespace {

constexpr size_t kItemHead = 12;  // type, tag, data length
constexpr size_t kFirstCapacity = 10240;
// Items and blocks stay well within 32-bit sizes.
constexpr size_t kMaxBytes = 0x40000000;
// Strings and binary values are placed on 8-byte boundaries in a static struct.
constexpr size_t kPlaceAlign = 8;

DWORD read_dword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_dword(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }

// Rounds up to a multiple of 8: 0 stays 0, 5 becomes 8 and 9 becomes 16.
size_t placed(size_t length) { return (length + kPlaceAlign - 1) & ~(kPlaceAlign - 1); }

// Calls fn(type, tag, data, length) for every item of the used bytes.
template <class Fn>
void for_each_item(const std::vector<BYTE>& buffer, size_t used, Fn&& fn) {
  // The loop condition guarantees a whole head, so the subtraction in the length test cannot wrap.
  for (size_t at = 0; at + kItemHead <= used;) {
    DWORD type = read_dword(&buffer[at]), tag = read_dword(&buffer[at + 4]), length = read_dword(&buffer[at + 8]);
    if (length > used - at - kItemHead) break;  // never beyond what was written
    fn(type, tag, &buffer[at + kItemHead], length);
    at += kItemHead + length;
  }
}

// The first row with the tag wins; a row of kind 0 ends the table, and a null table finds nothing.
const StaticStructDef* find_row(const StaticStructDef* table, DWORD tag) {
  for (const StaticStructDef* row = table; row && row->kind != 0; ++row)
    if (row->tag == tag) return row;
  return nullptr;
}

}  // namespace

// Items lie back to back without padding, so heads may start at unaligned offsets and are read and
// written through memcpy.
struct CVX_PortableStruct::Private {
  std::vector<BYTE> buffer;  // its size is the capacity
  size_t used = 0;

  BOOL append(DWORD type, DWORD tag, const void* data, size_t length) {
    if (length > kMaxBytes || used > kMaxBytes - kItemHead - length) return FALSE;
    size_t needed = used + kItemHead + length;
    if (needed > buffer.size()) {
      // Starts at 10240 bytes and then doubles. An item too large for that gets twice the need:
      // 20000 data bytes in an empty list need 20012 and allocate 40024.
      size_t grown = buffer.empty() ? kFirstCapacity : buffer.size() * 2;
      if (grown < needed) grown = needed * 2;
      try {
        // The new buffer is complete before the swap, so a failed allocation leaves the list as it
        // was.
        std::vector<BYTE> bigger(grown, 0);
        if (used) std::memcpy(bigger.data(), buffer.data(), used);
        buffer.swap(bigger);
      } catch (const std::bad_alloc&) {
        return FALSE;
      }
    }
    write_dword(&buffer[used], type);
    write_dword(&buffer[used + 4], tag);
    write_dword(&buffer[used + 8], static_cast<DWORD>(length));
    if (length) std::memcpy(&buffer[used + kItemHead], data, length);
    used = needed;
    return TRUE;
  }
};

CVX_PortableStruct::CVX_PortableStruct() : m_p(new Private) {}

CVX_PortableStruct::~CVX_PortableStruct() { delete m_p; }

// Copies the bytes as well, so each object owns and deletes its own Private.
CVX_PortableStruct::CVX_PortableStruct(const CVX_PortableStruct& other) : m_p(new Private(*other.m_p)) {}

CVX_PortableStruct& CVX_PortableStruct::operator=(const CVX_PortableStruct& other) {
  if (this != &other) *m_p = *other.m_p;
  return *this;
}

BOOL CVX_PortableStruct::Append(DWORD tag, DWORD value) { return m_p->append(VX_PS_DWORD, tag, &value, sizeof value); }

BOOL CVX_PortableStruct::Append(DWORD tag, LPCWSTR text) {
  if (!text) return FALSE;
  size_t chars = std::char_traits<char16_t>::length(text);
  if (chars > kMaxBytes / 2) return FALSE;
  // The terminator is stored with the text: "ab" takes 6 data bytes, 18 with the head.
  return m_p->append(VX_PS_STRING, tag, text, (chars + 1) * sizeof(WCHAR));
}

BOOL CVX_PortableStruct::Append(DWORD tag, LPCVOID data, DWORD length) {
  if (!data && length) return FALSE;
  return m_p->append(VX_PS_BINARY, tag, data, length);
}

// Keeps the allocation for later appends, which overwrite the old items.
void CVX_PortableStruct::Clear() { m_p->used = 0; }

// Two passes over the items: the first adds up the room, the second fills one zeroed block. Both
// must count alike, or values would run past the end. Slots without an item stay zero. The caller
// releases the block with FreeStaticStruct.
LPVOID CVX_PortableStruct::BuildStaticStruct(const StaticStructDef* table, DWORD fixed_size) const {
  size_t total = placed(fixed_size);
  for_each_item(m_p->buffer, m_p->used, [&](DWORD type, DWORD, const BYTE*, DWORD length) {
    // Counts values without a table row too, because the second pass also places them.
    if (type == VX_PS_STRING || type == VX_PS_BINARY) total += placed(length);
  });
  if (total > kMaxBytes) return nullptr;
  auto* block = static_cast<BYTE*>(std::calloc(1, total ? total : 1));
  if (!block) return nullptr;
  size_t next = placed(fixed_size);
  for_each_item(m_p->buffer, m_p->used, [&](DWORD type, DWORD tag, const BYTE* data, DWORD length) {
    const StaticStructDef* row = find_row(table, tag);
    // A slot is pointer-wide for every kind. With 8-byte pointers and a fixed size of 16, offset 8
    // fits and offset 12 does not.
    bool slot_fits = row && row->offset <= fixed_size && fixed_size - row->offset >= sizeof(ULONG_PTR);
    if (type == VX_PS_DWORD) {
      if (slot_fits && row->kind == VX_PS_DWORD && length == sizeof(DWORD)) {
        // Widened so that the whole slot is written, not just its first four bytes.
        ULONG_PTR value = read_dword(data);
        std::memcpy(block + row->offset, &value, sizeof value);
      }
      return;
    }
    if (type != VX_PS_STRING && type != VX_PS_BINARY) return;
    BYTE* place = block + next;
    if (length) std::memcpy(place, data, length);
    next += placed(length);
    // If a tag occurs twice, the later item overwrites the pointer. String and binary rows accept
    // either type.
    if (slot_fits && (row->kind == VX_PS_STRING || row->kind == VX_PS_BINARY)) {
      void* pointer = place;
      // The pointer is an absolute address inside this block, so a byte copy of the block would
      // still point into the original.
      std::memcpy(block + row->offset, &pointer, sizeof pointer);
    }
  });
  return block;
}

void CVX_PortableStruct::FreeStaticStruct(LPVOID block) { std::free(block); }

DWORD CVX_PortableStruct::GetCapacity() const { return static_cast<DWORD>(m_p->buffer.size()); }

DWORD CVX_PortableStruct::GetLength() const { return static_cast<DWORD>(m_p->used); }

// An append that grows the buffer makes this pointer stale; only the first GetLength bytes hold
// items.
const BYTE* CVX_PortableStruct::GetBuffer() const { return m_p->buffer.data(); }
