// Until the encoders are driven: a card with encoding data fails its
// encoding step; a card without any passes it.
#include "card_encoding.h"

namespace pm {
namespace {

bool HasEncodingData(const SideRecordSet& set) {
  for (uint32_t code : {32u, 33u, 64u, 65u, 66u, 67u, 68u, 69u, 70u, 71u, 112u})
    if (set.Find(code)) return true;
  return false;
}

}  // namespace

INT32 EncodeIc(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer) {
  if (step_error) *step_error = 0;
  if (answer) *answer = 0;
  if (!HasEncodingData(set)) return 1;
  EjectCard(port, TRUE, nullptr);
  return 0;
}

BOOL SelectEncodeStep(PortRecord& port, UINT32, INT32* step_error, INT32* answer) {
  return PositionCard(port, kPositionPrint, 1, step_error, answer);
}

}  // namespace pm
