// The chip model: T=0 commands and T=1 blocks over one APDU processor with a
// small file system (the MF 3F00, a writable EF 0001 and a read-only EF 0002).
#include "zrt/emulator/ic_chip.h"
#include "zrt/emulator/printer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

namespace zrt::emu {
namespace {

// The MF has no entry in files_: SELECT handles kMf by itself and clears current_, so READ and
// UPDATE BINARY answer 6986 until an EF is selected.
constexpr uint16_t kMf = 0x3F00, kDataFile = 0x0001, kSerialFile = 0x0002;
constexpr size_t kEnvelopeLimit = 1024;
// The longest extended APDU: 4 header bytes, 3 for Lc, 65535 of data and 2 for Le make 65544.
constexpr size_t kCommandLimit = 65544;

// XOR of the bytes. Run over a block that already ends in its own LRC it gives 0, which is how
// t1_block checks what it receives.
uint8_t lrc(std::span<const uint8_t> bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

std::vector<uint8_t> with_sw(std::vector<uint8_t> data, uint16_t sw) {
  data.push_back(uint8_t(sw >> 8));
  data.push_back(uint8_t(sw));
  return data;
}

std::vector<uint8_t> make_atr(ChipKind kind) {
  // T=0: TA1 (Fi/Di 11), five historical bytes. T=1: TD1 names T=1 and announces
  // TD2, whose T=1 set holds IFSC 254, BWI 4 / CWI 5 and the LRC; then TCK.
  std::vector<uint8_t> atr = kind == ChipKind::t1
                                 ? std::vector<uint8_t>{0x3B, 0x85, 0x81, 0x71, 0xFE, 0x45, 0x00, 'O', 'V', 'R', 'T', '1'}
                                 : std::vector<uint8_t>{0x3B, 0x15, 0x11, 'O', 'V', 'R', 'T', '0'};
  // TCK covers everything after the first byte (TS), so subspan(1) leaves 3B out. The T=0 ATR
  // carries no TCK because it offers T=0 alone.
  if (kind == ChipKind::t1) atr.push_back(lrc(std::span(atr).subspan(1)));
  return atr;
}

std::mt19937& random_bytes() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

}  // namespace

IcChip::IcChip(ChipKind kind) : kind_(kind), atr_(make_atr(kind)) {
  static std::atomic<unsigned> serials{0};
  char serial[17];
  // Twelve fixed characters and four digits make exactly 16, and the buffer's 17th byte is the
  // terminator, which the file leaves out. The modulo holds the number to four digits: the 10000th
  // chip of the process reads 0000.
  std::snprintf(serial, sizeof serial, "ZRT6200-CHIP%04u", ++serials % 10000);
  files_[kDataFile] = {std::vector<uint8_t>(256, 0), true};
  files_[kSerialFile] = {std::vector<uint8_t>(serial, serial + 16), false};
}

std::shared_ptr<IcChip> IcChip::make(ChipKind kind) {
  return kind == ChipKind::none ? nullptr : std::make_shared<IcChip>(kind);
}

// Returns a reference, so an unknown id needs an object that outlives the call: the static empty
// vector. The MF's id also gives the empty one.
const std::vector<uint8_t>& IcChip::file(uint16_t id) const {
  static const std::vector<uint8_t> none;
  auto it = files_.find(id);
  return it == files_.end() ? none : it->second.bytes;
}

// Starts a new card session. File contents and last_envelope_ are left alone, so what was written
// survives a reset. The IFSC of 254 must agree with the FE in the T=1 ATR; the IFSD stays 32 until
// the reader sends an IFS request.
void IcChip::power_up() {
  powered_ = true;
  current_.reset();
  pending_.clear();
  envelope_.clear();
  ifsc_ = 254;
  ifsd_ = 32;
  expected_ns_ = card_ns_ = 0;
  command_.clear();
  response_.clear();
  response_at_ = 0;
  chaining_out_ = false;
  last_sent_.clear();
  awaited_s_.reset();
}

std::optional<std::vector<uint8_t>> IcChip::transmit(std::span<const uint8_t> unit) {
  if (kind_ == ChipKind::t1) return t1_block(unit);
  return t0_command(unit);
}

// Serves both protocols. ne is the number of bytes the reader expects, with 0 for none. exact_le
// is set for T=0, where asking for too much is refused with the right length instead of being
// answered short.
IcChip::Response IcChip::run(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data,
                             size_t ne, bool exact_le) {
  if (cla & 0x80) return {{}, 0x6E00};
  // Any other instruction that gets here ends an ENVELOPE chain, while last_envelope_ keeps the
  // data for json(). GET RESPONSE under T=0 goes to get_response and leaves the chain open.
  if (ins != 0xC2) envelope_.clear();
  switch (ins) {
    case 0xA4: {  // SELECT by file id
      if (p1 != 0) return {{}, 0x6A86};
      if (data.size() != 2) return {{}, 0x6700};
      uint16_t fid = uint16_t(data[0] << 8 | data[1]);
      std::vector<uint8_t> fcp;
      if (fid == kMf) {
        current_.reset();
        fcp = {0x62, 0x07, 0x82, 0x01, 0x38, 0x83, 0x02, 0x3F, 0x00};
      } else if (auto it = files_.find(fid); it != files_.end()) {
        current_ = fid;
        size_t size = it->second.bytes.size();
        // The length byte 0B counts the 11 bytes after it. The size is big-endian, so the 256-byte
        // file shows 01 00.
        fcp = {0x62, 0x0B, 0x80, 0x02, uint8_t(size >> 8), uint8_t(size), 0x82, 0x01, 0x01, 0x83, 0x02, data[0], data[1]};
      } else {
        return {{}, 0x6A82};
      }
      if (p2 == 0x0C) return {{}, 0x9000};
      if (p2 != 0x00 && p2 != 0x04) return {{}, 0x6A86};
      return {fcp, 0x9000};
    }
    case 0xB0: {  // READ BINARY
      if (!current_) return {{}, 0x6986};
      if (p1 & 0x80) return {{}, 0x6A81};
      const auto& f = files_[*current_].bytes;
      size_t offset = size_t(p1) << 8 | p2;
      // An offset equal to the size is refused too, so avail below is at least 1. For the 256-byte
      // file, P1 P2 = 01 00 is the first bad offset.
      if (offset >= f.size()) return {{}, 0x6B00};
      if (ne == 0) return {{}, 0x6700};
      size_t avail = f.size() - offset;
      // SW2 tells the reader what to ask for: 32 bytes from offset 4 of the 16-byte file give
      // 6C0C.
      if (exact_le && ne > avail) return {{}, uint16_t(0x6C00 | (avail & 0xFF))};
      size_t n = std::min(ne, avail);
      // 256 and 65536 are what an Le of zero becomes, meaning "all there is", so they earn no
      // warning. Asking T=1 for 32 bytes of the 16-byte file returns 16 with 6282.
      bool short_read = n < ne && ne != 256 && ne != 65536;
      return {std::vector<uint8_t>(f.begin() + long(offset), f.begin() + long(offset + n)), uint16_t(short_read ? 0x6282 : 0x9000)};
    }
    case 0xD6: {  // UPDATE BINARY
      if (!current_) return {{}, 0x6986};
      if (p1 & 0x80) return {{}, 0x6A81};
      auto& f = files_[*current_];
      if (!f.writable) return {{}, 0x6982};
      size_t offset = size_t(p1) << 8 | p2;
      if (offset >= f.bytes.size()) return {{}, 0x6B00};
      // The data must fit as a whole: 10 bytes at offset 250 of 256 are refused and nothing is
      // written.
      if (data.empty() || offset + data.size() > f.bytes.size()) return {{}, 0x6700};
      std::copy(data.begin(), data.end(), f.bytes.begin() + long(offset));
      return {{}, 0x9000};
    }
    case 0x84: {  // GET CHALLENGE
      if (p1 || p2) return {{}, 0x6A86};
      if (ne == 0) return {{}, 0x6700};
      std::vector<uint8_t> r(std::min<size_t>(ne, 256));
      for (auto& b : r) b = uint8_t(random_bytes()());
      return {r, 0x9000};
    }
    case 0xC2: {  // ENVELOPE: its data is kept, chain by chain
      // A piece that would pass the limit drops the whole chain, but last_envelope_ still holds
      // what the last accepted piece left there.
      if (envelope_.size() + data.size() > kEnvelopeLimit) {
        envelope_.clear();
        return {{}, 0x6A84};
      }
      envelope_.insert(envelope_.end(), data.begin(), data.end());
      last_envelope_ = envelope_;
      return {{}, 0x9000};
    }
    case 0xC0:
      return {{}, 0x6985};  // nothing waits (T=0 answers GET RESPONSE itself)
    default:
      return {{}, 0x6D00};
  }
}

// Hands out the data t0_command parked in pending_. With 13 bytes waiting, a request for 256 gives
// 6C0D, one for 4 gives four bytes and 6109, and one for the remaining 9 ends with 9000.
IcChip::Response IcChip::get_response(size_t ne) {
  if (pending_.empty()) return {{}, 0x6985};
  if (ne > pending_.size()) return {{}, uint16_t(0x6C00 | (pending_.size() & 0xFF))};
  std::vector<uint8_t> out(pending_.begin(), pending_.begin() + long(ne));
  pending_.erase(pending_.begin(), pending_.begin() + long(ne));
  return {out, uint16_t(pending_.empty() ? 0x9000 : 0x6100 | (pending_.size() & 0xFF))};
}

// Takes a header, P3 and data in one unit. T=0 has no field that tells the direction, so the
// instruction decides whether P3 counts data coming in or bytes wanted back.
std::vector<uint8_t> IcChip::t0_command(std::span<const uint8_t> unit) {
  if (unit.size() < 4) return {0x67, 0x00};
  uint8_t cla = unit[0], ins = unit[1], p1 = unit[2], p2 = unit[3], p3 = unit.size() > 4 ? unit[4] : 0;
  // A bare four-byte header counts as P3 = 0; the min keeps subspan from starting past the end.
  auto data = unit.subspan(std::min<size_t>(5, unit.size()));
  // T=0 reserves these instruction values, since a procedure byte that echoed one would look like
  // the first status byte.
  if ((ins & 0xF0) == 0x60 || (ins & 0xF0) == 0x90) return {0x6D, 0x00};
  bool outgoing = ins == 0xB0 || ins == 0x84 || ins == 0xC0;
  if (ins != 0xC0) pending_.clear();
  if (outgoing) {
    if (!data.empty()) return {0x67, 0x00};
    size_t ne = p3 ? p3 : 256;
    Response r = ins == 0xC0 ? get_response(ne) : run(cla, ins, p1, p2, {}, ne, true);
    return with_sw(std::move(r.data), r.sw);
  }
  // A P3 of 0 with data behind it counts the data that came (a long ENVELOPE).
  if (data.size() != p3 && !(p3 == 0 && !data.empty())) return {0x67, 0x00};
  Response r = run(cla, ins, p1, p2, data, 0, true);
  if (!r.data.empty() && r.sw == 0x9000) {
    // T=0 cannot take and return data in one command, so the answer waits for GET RESPONSE. Any
    // command other than that one discards it.
    pending_ = std::move(r.data);
    return {0x61, uint8_t(pending_.size() & 0xFF)};
  }
  return with_sw({}, r.sw);
}

// Tells the APDU forms apart by total length and the fifth byte. 00 A4 00 00 02 3F 00 has 7 = 5 +
// 2 bytes, so it is short with data; 00 B0 00 00 00 01 00 also has 7, but its zero fifth byte
// makes it an extended Le of 256.
std::vector<uint8_t> IcChip::t1_apdu(std::span<const uint8_t> a) {
  size_t l = a.size();
  if (l < 4) return {0x67, 0x00};
  std::span<const uint8_t> data;
  size_t ne = 0;
  if (l == 4) {
  } else if (l == 5) {
    ne = a[4] ? a[4] : 256;
  } else if (a[4] != 0 && l == 5 + size_t(a[4])) {
    data = a.subspan(5, a[4]);
  } else if (a[4] != 0 && l == 6 + size_t(a[4])) {
    data = a.subspan(5, a[4]);
    ne = a[l - 1] ? a[l - 1] : 256;
  } else if (a[4] == 0 && l == 7) {
    ne = size_t(a[5]) << 8 | a[6];
    if (ne == 0) ne = 65536;
  } else if (size_t nc = l >= 7 ? size_t(a[5]) << 8 | a[6] : 0; a[4] == 0 && nc > 0 && l == 7 + nc) {
    // nc stays in scope for the next branch too. It is read only from 7 bytes up, because a
    // shorter APDU has no a[6].
    data = a.subspan(7, nc);
  } else if (a[4] == 0 && nc > 0 && l == 9 + nc) {
    data = a.subspan(7, nc);
    ne = size_t(a[l - 2]) << 8 | a[l - 1];
    if (ne == 0) ne = 65536;
  } else {
    return {0x67, 0x00};
  }
  Response r = run(a[0], a[1], a[2], a[3], data, ne, false);
  return with_sw(std::move(r.data), r.sw);
}

std::vector<uint8_t> IcChip::send_block(uint8_t pcb, std::span<const uint8_t> inf) {
  // Sized at once: GCC 12 at -O3 takes the insert of an empty field into a
  // three-byte vector for a read past its end.
  std::vector<uint8_t> b(3 + inf.size() + 1);
  // b[0], the node address, stays 0. The length fits one byte because the IFSD is at most 254.
  b[1] = pcb;
  b[2] = uint8_t(inf.size());
  std::copy(inf.begin(), inf.end(), b.begin() + 3);
  b.back() = lrc(std::span(b).first(b.size() - 1));
  last_sent_ = b;
  return b;
}

// An R-block with the sequence number the chip still expects and the reason in the low bits: 1 for
// a bad LRC, 2 for anything else. Expecting 1 with a bad LRC gives PCB 91.
std::vector<uint8_t> IcChip::error_block(uint8_t code) { return send_block(uint8_t(0x80 | expected_ns_ << 4 | code), {}); }

// Cuts the answer, status bytes included, into IFSD-sized blocks. A 256-byte read makes 258 bytes:
// at IFSD 32, eight full blocks with PCB 20, 60, 20 and so on, then one of 2 bytes with PCB 00.
std::vector<uint8_t> IcChip::next_response_block() {
  size_t n = std::min<size_t>(ifsd_, response_.size() - response_at_);
  bool more = response_at_ + n < response_.size();
  uint8_t pcb = uint8_t(card_ns_ << 6 | (more ? 0x20 : 0));
  card_ns_ ^= 1;
  auto inf = std::span(response_).subspan(response_at_, n);
  response_at_ += n;
  chaining_out_ = more;
  return send_block(pcb, inf);
}

std::optional<std::vector<uint8_t>> IcChip::t1_block(std::span<const uint8_t> b) {
  // The length is settled first, because the LRC and the INF field mean nothing until b[2] agrees
  // with the size: 3 bytes of prologue, INF and 1 of LRC.
  if (b.size() < 4 || b.size() != 4 + size_t(b[2])) return error_block(2);
  if (lrc(b) != 0) return error_block(1);
  uint8_t pcb = b[1];
  auto inf = b.subspan(3, b[2]);
  if (!(pcb & 0x80)) {  // I-block
    if (inf.size() > ifsc_ || awaited_s_) return error_block(2);
    if (queued_s_) {  // the chip asks for something before it takes the block
      // The reader's block is neither stored nor counted: expected_ns_ is unchanged, so the same
      // block is accepted when it comes again after the S-response.
      awaited_s_ = queued_s_;
      queued_s_.reset();
      return send_block((*awaited_s_)[0], std::span(&(*awaited_s_)[1], 1));
    }
    if (((pcb >> 6) & 1) != expected_ns_) return error_block(2);
    // Flipped before any acknowledgement is built, since N(R) names the next block wanted: a first
    // chained block with N(S) 0 is answered with PCB 90.
    expected_ns_ ^= 1;
    chaining_out_ = false;
    if (command_.size() + inf.size() > kCommandLimit) {
      command_.clear();
      return error_block(2);
    }
    command_.insert(command_.end(), inf.begin(), inf.end());
    if (pcb & 0x20) return send_block(uint8_t(0x80 | expected_ns_ << 4), {});
    response_ = t1_apdu(command_);
    command_.clear();
    response_at_ = 0;
    return next_response_block();
  }
  if ((pcb & 0xC0) == 0x80) {  // R-block: the next part of a chained answer, else the last block again
    uint8_t nr = (pcb >> 4) & 1;
    // card_ns_ already holds the number after the block last sent. After block 0 it is 1, so N(R)
    // 1 asks for the next part and N(R) 0 for a repeat.
    if (chaining_out_ && nr == card_ns_) return next_response_block();
    if (last_sent_.empty()) return error_block(2);
    return last_sent_;
  }
  switch (pcb) {  // S-blocks
    case 0xC1:  // IFS request: the reader's IFSD
      if (inf.size() != 1 || inf[0] == 0 || inf[0] == 0xFF) return error_block(2);
      ifsd_ = inf[0];
      return send_block(0xE1, inf);
    case 0xC0:  // RESYNCH
      // Both sides count from 0 again; the agreed IFSC and IFSD stay as they are.
      expected_ns_ = card_ns_ = 0;
      command_.clear();
      chaining_out_ = false;
      return send_block(0xE0, {});
    case 0xC2:  // ABORT
      command_.clear();
      chaining_out_ = false;
      return send_block(0xE2, {});
    case 0xE1:
    case 0xE3:  // the answer to the chip's own request: taken without an answer
      // Clearing bit 20 turns the response code into its request, E3 into C3, so an answer to a
      // different request is refused and the chip goes on waiting.
      if (!awaited_s_ || (*awaited_s_)[0] != (pcb & ~0x20) || inf.size() != 1) return error_block(2);
      // The new IFSC counts only from the reader's confirmation onwards, and takes the value from
      // that answer.
      if (pcb == 0xE1) ifsc_ = inf[0];
      awaited_s_.reset();
      return std::nullopt;
    default:
      return error_block(2);
  }
}

std::string IcChip::json() const {
  std::string s = std::string("{\"protocol\": \"") + (kind_ == ChipKind::t1 ? "T=1" : "T=0") + "\", \"files\": {";
  bool first = true;
  for (const auto& [id, f] : files_) {
    char name[8];
    std::snprintf(name, sizeof name, "%04x", id);
    s += std::string(first ? "" : ", ") + "\"" + name + "\": \"" + to_hex(f.bytes) + "\"";
    first = false;
  }
  return s + "}, \"envelope\": \"" + to_hex(last_envelope_) + "\"}";
}

}  // namespace zrt::emu
