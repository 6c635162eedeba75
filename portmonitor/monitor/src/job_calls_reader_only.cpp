// The job and printer calls of the card loop in the stream reader's fuzzer,
// which has no spooler job to ask or tell and no printer to put a card out of.
#include "monitor.h"

namespace pm {

bool JobToEnd(PortRecord&) { return false; }
void ReportCardsMade(PortRecord&) {}
void PutOutSpoiledCard(PortRecord&) {}

}  // namespace pm
