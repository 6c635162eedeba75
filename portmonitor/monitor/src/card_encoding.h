// The encoding steps the card run calls.
#pragma once

#include "monitor.h"

namespace pm {

// 1 when the card's encodings are done; 0: the card failed (*step_error and
// *answer say what the card does).
INT32 EncodeIc(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer);
// Moves the card to the station of the first encoding the mask asks for.
BOOL SelectEncodeStep(PortRecord& port, UINT32 mask, INT32* step_error, INT32* answer);

}  // namespace pm
