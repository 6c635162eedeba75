/*
 * Routes each encoding record by one flag: while it is clear, submit stores a copy, and once it is
 * set, records go directly to the writer. release_held sets it before it writes the stored
 * records, and end_document clears it for the next document.
 */
#include "cpdencoding/encoding_records.h"

#include <new>
#include <utility>

namespace cpd::encoding {

BOOL EncodingRecordQueue::submit(RecordWriter& writer, DWORD code, std::span<const BYTE> payload) {
  if (header_written_) return writer.WriteCommandRecord(code, payload, 0);
  try {
    held_.push_back({code, std::vector<BYTE>(payload.begin(), payload.end())});
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

void EncodingRecordQueue::on_job_header_written() { header_written_ = true; }

std::vector<EncodingRecord> EncodingRecordQueue::take_held() { return std::exchange(held_, {}); }

BOOL EncodingRecordQueue::release_held(RecordWriter& writer) {
  on_job_header_written();
  BOOL ok = TRUE;
  for (const auto& r : take_held())
    if (!writer.WriteCommandRecord(r.code, r.payload, 0)) ok = FALSE;
  return ok;
}

bool EncodingRecordQueue::end_document() {
  // Must be read before the clear, which would hide the loss.
  bool dropped = !held_.empty();
  held_.clear();
  header_written_ = false;
  return !dropped;
}

}  // namespace cpd::encoding
