// The card run of the stream reader's own builds (its fuzzer and tests):
// each card set is noted and counts as made.
#include "card_print.h"

namespace pm {

BOOL PrintCard(PortRecord& port) {
  if (!ReopenSpoolTempFiles(port.job)) return FALSE;
  NoteCardSet(port.job);
  CloseSpoolTempFiles(port.job);
  return TRUE;
}

}  // namespace pm
