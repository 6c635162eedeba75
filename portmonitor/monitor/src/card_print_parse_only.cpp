// The card run of the stream reader's own builds (its fuzzer and tests):
// each card set is noted and counts as made; there is no spooler job to ask
// or tell and no printer to put a card out of.
#include "card_print.h"

namespace pm {

BOOL PrintCard(PortRecord& port) {
  if (!ReopenSpoolTempFiles(port.job)) return FALSE;
  NoteCardSet(port.job);
  CloseSpoolTempFiles(port.job);
  return TRUE;
}

bool JobToEnd(PortRecord&) { return false; }
void ReportCardsMade(PortRecord&) {}
BOOL EjectCard(PortRecord&, BOOL, INT32*) { return TRUE; }

}  // namespace pm
