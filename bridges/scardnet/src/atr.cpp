// The answer to reset, read into its interface bytes.
#include <cstring>

#include "apdu.h"

namespace {

constexpr size_t kAtrLimit = 32;

class AtrReader {
 public:
  AtrReader(const uint8_t* atr, size_t length) : atr_(atr), length_(length < kAtrLimit ? length : kAtrLimit) {}
  uint8_t next() { return at(pos_++); }
  size_t position() const { return pos_; }
  // The bytes a TD (or T0) announces in its high nibble, TD last; true when a TD came.
  bool group(uint8_t announcing, uint8_t* ta, uint8_t* tb, uint8_t* tc, uint8_t* td) {
    uint8_t* out[4] = {ta, tb, tc, td};
    for (int bit = 0; bit < 4; ++bit)
      if (announcing & (0x10 << bit)) *out[bit] = next();
    return announcing & 0x80;
  }

 private:
  uint8_t at(size_t i) const { return atr_ && i < length_ ? atr_[i] : 0; }
  const uint8_t* atr_;
  size_t length_;
  size_t pos_ = 0;
};

}  // namespace

void NetSCardParseAtr(const uint8_t* atr, size_t length, NetSCardAtrInfo& info) {
  std::memset(&info, 0, sizeof info);
  AtrReader in(atr, length);
  info.ts = in.next();
  info.t0 = in.next();
  size_t k = info.t0 & 0x0F;
  uint8_t skipped[4];
  bool has_td = in.group(info.t0, &info.ta1, &info.tb1, &info.tc1, &info.td1);
  uint8_t td = info.td1;
  // T=0's own set comes first; a TD naming another protocol has its bytes skipped.
  if (has_td && (td & 0x0F) != 1) {
    bool own = (td & 0x0F) == 0;
    has_td = own ? in.group(td, &info.ta2, &info.tb2, &info.tc2, &info.td2)
                 : in.group(td, &skipped[0], &skipped[1], &skipped[2], &skipped[3]);
    td = own ? info.td2 : skipped[3];
  }
  if (has_td && (td & 0x0F) == 1) {
    uint8_t* first = info.t1_first;
    has_td = in.group(td, &first[0], &first[1], &first[2], &first[3]);
    td = first[3];
    if (has_td && (td & 0x0F) == 1) {
      uint8_t* second = info.t1_second;
      has_td = in.group(td, &second[0], &second[1], &second[2], &second[3]);
      td = second[3];
    }
  }
  if (has_td && (td & 0x0F) > 1 && in.position() < kAtrLimit)
    in.group(td, &skipped[0], &skipped[1], &skipped[2], &skipped[3]);
  if (in.position() + k < kAtrLimit) {
    for (size_t i = 0; i < k; ++i) info.historical[i] = in.next();
    if (in.position() < kAtrLimit) info.tck = in.next();
  }
}

uint8_t NetSCardAtrIfsc(const NetSCardAtrInfo& info) {
  uint8_t ifsc = info.t1_second[0];
  return ifsc >= 1 && ifsc <= 254 ? ifsc : kNetSCardDefaultIfsc;
}
