// Spool streams built record by record for the monitor's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "spool_stream.h"

namespace pm_test {

class StreamBuilder {
 public:
  StreamBuilder& record(uint32_t code, const std::vector<uint8_t>& payload, uint32_t value = 0) {
    spool_stream::SpoolCommandRecord h{code, static_cast<uint32_t>(payload.size()), 0, 0, value};
    append(&h, sizeof h);
    append(payload.data(), payload.size());
    return *this;
  }
  // A header whose length is given as it is, without the payload.
  StreamBuilder& header(uint32_t code, uint32_t length, uint32_t value = 0) {
    spool_stream::SpoolCommandRecord h{code, length, 0, 0, value};
    append(&h, sizeof h);
    return *this;
  }
  StreamBuilder& job_header(uint32_t copies, uint8_t side_mode) {
    spool_stream::JobHeaderRecord j{};
    j.copies = copies;
    j.side_mode = side_mode;
    std::vector<uint8_t> p(sizeof j);
    std::memcpy(p.data(), &j, sizeof j);
    return record(spool_stream::kJobHeader, p);
  }
  // A small plane: the reader takes any payload length up to the largest plane.
  StreamBuilder& plane(uint32_t code, size_t size, uint8_t seed, uint32_t value = 0) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
    return record(code, p, value);
  }
  StreamBuilder& settings(std::vector<uint8_t> items) { return record(spool_stream::kPrinterSettings, items); }
  StreamBuilder& side_end() { return header(spool_stream::kSideEnd, 0); }
  StreamBuilder& job_end() { return header(spool_stream::kJobEnd, 0); }
  // Remembers the current end of the stream (where a side file ends).
  StreamBuilder& mark() {
    marks_.push_back(bytes_.size());
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t mark_at(size_t i) const { return marks_.at(i); }
  std::vector<uint8_t> range(size_t from, size_t to) const {
    return std::vector<uint8_t>(bytes_.begin() + from, bytes_.begin() + to);
  }

 private:
  void append(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<uint8_t> bytes_;
  std::vector<size_t> marks_;
};

// The digest the card run takes of a side file.
inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace pm_test
