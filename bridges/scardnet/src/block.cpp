// Data blocks: the header, the checksum and the XTEA encipherment of the payload.
#include <cstring>

#include "netscard_wire.h"

namespace {

// Packs a payload into a wire block and unpacks a received one: a 16-byte header, then the payload
// zero-padded to whole 16-byte units. Building checks sizes, copies, sums the plain bytes and, if
// the session is enciphered, enciphers the copy in place. Reading checks the header's counts
// against the bytes received, undoes the cipher in a local copy and compares the checksum before
// the caller's buffer is written. Plain blocks carry a simple byte sum, enciphered ones the
// two-part sum of NetSCardChecksum.
constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t byte_sum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

// Every 8-byte half of every 16-byte payload block, each on its own.
void cipher_payload(uint8_t* payload, size_t bytes, const uint8_t key[16], bool encipher) {
  for (size_t at = 0; at + 8 <= bytes; at += 8) {
    if (encipher) NetSCardEncryptBlock(kNetSCardCycles, payload + at, key);
    else NetSCardDecryptBlock(kNetSCardCycles, payload + at, key);
  }
}

}  // namespace

// Sums plain bytes only, without padding. For the single byte 01 the sums reach 0x10000 and
// 0x1FFFF and fold down to 1 and 1, giving 0x00010001. No input yields 0, since both sums start
// nonzero and folding keeps them so; 0 can therefore mean "not checked" on reading.
uint32_t NetSCardChecksum(const uint8_t* data, size_t length) {
  uint32_t s1 = 0xFFFF, s2 = 0xFFFF;
  while (length > 0) {
    // Folding at least every 360 bytes keeps the sums within 32 bits: s2 grows by about 40 million
    // at most in one run.
    size_t run = length < 360 ? length : 360;
    for (size_t i = 0; i < run; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    data += run;
    length -= run;
    s1 = (s1 & 0xFFFF) + (s1 >> 16);
    s2 = (s2 & 0xFFFF) + (s2 >> 16);
  }
  // One fold can leave a carry (0x1FFFF becomes 0x10000), which from s1 would spill into the half
  // of s2; the second fold removes it.
  s1 = (s1 & 0xFFFF) + (s1 >> 16);
  s2 = (s2 & 0xFFFF) + (s2 >> 16);
  return s2 << 16 | s1;
}

void NetSCardEncryptBlock(unsigned cycles, uint8_t block[8], const uint8_t key[16]) {
  uint32_t v0 = le32(block), v1 = le32(block + 4), k[4] = {le32(key), le32(key + 4), le32(key + 8), le32(key + 12)};
  uint32_t sum = 0;
  for (unsigned i = 0; i < cycles; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    sum += kDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
  }
  put_le32(block, v0);
  put_le32(block + 4, v1);
}

void NetSCardDecryptBlock(unsigned cycles, uint8_t block[8], const uint8_t key[16]) {
  uint32_t v0 = le32(block), v1 = le32(block + 4), k[4] = {le32(key), le32(key + 4), le32(key + 8), le32(key + 12)};
  // Starts at the value encryption ends with, modulo 2^32, and undoes its steps in reverse order,
  // so both sides need the same cycle count.
  uint32_t sum = kDelta * cycles;
  for (unsigned i = 0; i < cycles; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
  }
  put_le32(block, v0);
  put_le32(block + 4, v1);
}

LONG NetSCardBuildBlock(const NetSCardSession& session, const uint8_t* payload, size_t length, uint8_t* block,
                        size_t capacity, size_t* block_length) {
  if (length > kNetSCardMaxPayload) return LONG(SCARD_F_INTERNAL_ERROR);
  if (length > 0 && !payload) return LONG(SCARD_E_INVALID_PARAMETER);
  // The count rounds up and the header adds one unit: 20 bytes give count 2 and size 48, while an
  // empty payload is a header alone.
  size_t count = (length + 15) / 16, size = 16 * (count + 1);
  if (!block || capacity < size) return LONG(SCARD_E_INSUFFICIENT_BUFFER);
  std::memset(block, 0, size);
  if (length > 0) std::memcpy(block + 16, payload, length);
  auto* header = reinterpret_cast<NetSCardBlockHeader*>(block);
  if (session.enciphered) {
    header->enciphered.set(1);
    // Taken from the caller's bytes, because the copy in the block is about to be enciphered,
    // padding included.
    header->checksum.set(NetSCardChecksum(payload, length));
    cipher_payload(block + 16, 16 * count, session.key, true);
  } else {
    header->enciphered.set(0);
    header->checksum.set(byte_sum(payload, length));
  }
  header->length.set(uint32_t(length));
  header->count.set(uint32_t(count));
  if (block_length) *block_length = size;
  return 0;
}

LONG NetSCardReadBlock(const NetSCardSession& session, const uint8_t* block, size_t received, uint8_t* out,
                       size_t capacity, size_t* length) {
  if (!block || received < sizeof(NetSCardBlockHeader)) return LONG(SCARD_F_COMM_ERROR);
  const auto* header = reinterpret_cast<const NetSCardBlockHeader*>(block);
  uint32_t flag = header->enciphered.get(), n = header->length.get(), count = header->count.get();
  if (!session.enciphered && flag != 0) return LONG(SCARD_E_INVALID_PARAMETER);
  // Checked against what arrived before anything is copied.
  if (count > kNetSCardMaxPayload / 16 || 16 + 16 * size_t(count) > received || n > 16 * count || n > kNetSCardMaxPayload)
    return LONG(SCARD_F_COMM_ERROR);
  if (n > capacity || (n > 0 && !out)) return LONG(SCARD_E_INSUFFICIENT_BUFFER);
  const uint8_t* payload = block + 16;
  if (flag == 0) {
    if (byte_sum(payload, n) != header->checksum.get()) return LONG(SCARD_F_COMM_ERROR);
    if (n > 0) std::memcpy(out, payload, n);
  } else {
    // The received block is const, so deciphering works on this copy. The count check above keeps
    // it within bounds, and whole units are deciphered even when n ends inside one.
    uint8_t plain[kNetSCardMaxPayload];
    std::memcpy(plain, payload, 16 * size_t(count));
    cipher_payload(plain, 16 * size_t(count), session.key, false);
    // A checksum of 0 is not checked: the printer sends it so.
    if (header->checksum.get() != 0 && NetSCardChecksum(plain, n) != header->checksum.get())
      return LONG(SCARD_F_COMM_ERROR);
    if (n > 0) std::memcpy(out, plain, n);
  }
  if (length) *length = n;
  return 0;
}
