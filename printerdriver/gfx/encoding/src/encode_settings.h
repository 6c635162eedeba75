// Which encoding records the job's Encode settings allow.
#pragma once

#include "cpd/devmode_layout.h"

namespace cpd::encoding {

inline bool MagneticOn(const cpd::DriverDevmode& dm) { return dm.Encode_magnetic == 16 || dm.Encode_magnetic == 17; }
inline bool ContactIcOn(const cpd::DriverDevmode& dm) {
  BYTE ic = dm.Encode_IC;
  return ic == 16 || ic == 17 || ic == 48 || ic == 49;
}
inline bool ContactlessIcOn(const cpd::DriverDevmode& dm) {
  BYTE ic = dm.Encode_IC;
  return ic == 32 || ic == 33 || ic == 48 || ic == 49;
}

}  // namespace cpd::encoding
