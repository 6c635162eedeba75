// Encoding records of the spool stream and the queue that keeps them in a valid
// place: the port monitor rejects a stream that does not begin with the job
// header, so records that arrive before it are held and written right after it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "spool_stream.h"
#include "win/types.h"

namespace cpd::encoding {

// Record codes the escapes and the tilde text produce (from the stream header).
inline constexpr DWORD kRecordJobHeader = spool_stream::kJobHeader;
inline constexpr DWORD kRecordContactIc = spool_stream::kContactIcData;
inline constexpr DWORD kRecordContactlessIc = spool_stream::kContactlessIcData;
inline constexpr DWORD kRecordMagneticFirst = spool_stream::kMagneticFirst;  // 64 to 71, one per track or data kind
inline constexpr DWORD kRecordMagneticLast = spool_stream::kMagneticLast;
inline constexpr DWORD kRecordOtherEncoding = spool_stream::kOtherEncodingData;
inline constexpr DWORD kRecordMagneticFurther = spool_stream::kMagneticModuleData;

struct EncodingRecord {
  DWORD code = 0;
  std::vector<BYTE> payload;
  bool operator==(const EncodingRecord&) const = default;
};

// The stream writer's record call: header (code, length, 0, 0, value), then the
// payload. The driver implements it over its spool buffer.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual BOOL WriteCommandRecord(DWORD code, std::span<const BYTE> payload, DWORD value) = 0;
};

// One per device record. Until the job header of the document is written every
// encoding record is held; after it they go straight to the writer.
class EncodingRecordQueue {
 public:
  // Writes the record (value 0) when the job header is out, else holds a copy.
  // The writer's result, or TRUE when held.
  BOOL submit(RecordWriter& writer, DWORD code, std::span<const BYTE> payload);

  // The stream writer calls this right after it wrote record 1; later records are
  // written at once. Then it writes take_held(), or calls release_held().
  void on_job_header_written();
  bool job_header_written() const { return header_written_; }
  size_t held_count() const { return held_.size(); }
  // The held records in arrival order; the queue keeps none afterwards.
  std::vector<EncodingRecord> take_held();
  // on_job_header_written() and every held record written in order; FALSE when a
  // write failed (the rest are still offered to the writer, which drops them once failed).
  BOOL release_held(RecordWriter& writer);

  // At the document's end: drops what is still held (no job header was ever
  // written) and starts over for the next document. False when records were dropped,
  // so that the document's end reports failure.
  bool end_document();

 private:
  bool header_written_ = false;
  std::vector<EncodingRecord> held_;
};

}  // namespace cpd::encoding
