// The spool stream the graphics driver writes and the port monitors read: a
// sequence of records, each a 20-byte header followed at once by its payload,
// little-endian, without padding between records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spool_stream {

// Record codes (SpoolCommandRecord::code).
enum SpoolRecordCode : uint32_t {
  kJobHeader = 1,          // JobHeaderRecord; the first record of a job
  kContactIcData = 32,     // encoding data
  kContactlessIcData = 33,
  kMagneticFirst = 64,     // 64 to 71: magnetic data, one code per track or kind
  kMagneticLast = 71,
  kOtherEncodingData = 96,
  kMagneticModuleData = 112,
  kPlaneYellow = 129,      // planes: one byte per dot
  kPlaneMagenta = 130,
  kPlaneCyan = 131,
  kPlaneBlack = 132,
  kPlaneReserved133 = 133,
  kPlaneArea = 134,
  kPlaneUv = 135,          // header value: overlap rule and UV position
  kPlaneDerived = 136,
  kPrinterSettings = 192,  // PrinterSettingItem[n]
  kFileError = 208,        // FileErrorRecord
  kSideEnd = 243,          // no payload
  kJobEnd = 245,           // no payload
};

// The header of every record.
struct SpoolCommandRecord {
  uint32_t code;
  uint32_t length;  // payload bytes (0 for 243 and 245)
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t value;   // 0 except in record 135
};
static_assert(sizeof(SpoolCommandRecord) == 20);
static_assert(offsetof(SpoolCommandRecord, code) == 0);
static_assert(offsetof(SpoolCommandRecord, length) == 4);
static_assert(offsetof(SpoolCommandRecord, reserved1) == 8);
static_assert(offsetof(SpoolCommandRecord, reserved2) == 12);
static_assert(offsetof(SpoolCommandRecord, value) == 16);

// Side mode values of JobHeaderRecord::side_mode (bit 0: turn the card over before ejection).
inline constexpr uint8_t kSideModeNone = 0;
inline constexpr uint8_t kSideModeFront = 16;
inline constexpr uint8_t kSideModeBoth = 32;
inline constexpr uint8_t kSideModeTurnBeforeEject = 1;

// JobHeaderRecord::flags.
inline constexpr uint32_t kJobFlagTurnAfterLoad = 0x1;
inline constexpr uint32_t kJobFlagBackFirst = 0x1000;

// The payload of record 1.
#pragma pack(push, 1)
struct JobHeaderRecord {
  uint32_t copies;          // cards made from each page set
  uint8_t side_mode;        // 0, 16 or 32, plus 1 to turn over before ejection
  uint8_t reserved;         // 0
  uint8_t magnetic_option;  // 0 or 16, plus 1 to turn over after magnetic encoding
  uint8_t ic_option;        // 0, 16 contact, 32 contactless, 48 both; plus 1 to turn over after
  uint32_t flags;           // kJobFlag*
  uint32_t reserved2;
  uint32_t reserved3;
};
#pragma pack(pop)
static_assert(sizeof(JobHeaderRecord) == 20);
static_assert(offsetof(JobHeaderRecord, copies) == 0);
static_assert(offsetof(JobHeaderRecord, side_mode) == 4);
static_assert(offsetof(JobHeaderRecord, reserved) == 5);
static_assert(offsetof(JobHeaderRecord, magnetic_option) == 6);
static_assert(offsetof(JobHeaderRecord, ic_option) == 7);
static_assert(offsetof(JobHeaderRecord, flags) == 8);
static_assert(offsetof(JobHeaderRecord, reserved2) == 12);
static_assert(offsetof(JobHeaderRecord, reserved3) == 16);

// One item of record 192: {id, 2, 1, value}.
struct PrinterSettingItem {
  uint8_t id;
  uint8_t length;  // 2
  uint8_t type;    // 1
  uint8_t value;
};
static_assert(sizeof(PrinterSettingItem) == 4);
static_assert(offsetof(PrinterSettingItem, value) == 3);

// File error codes of FileErrorRecord::error.
inline constexpr uint32_t kFileErrorCannotOpen = 0xEFFFD000u;
inline constexpr uint32_t kFileErrorBadContent = 0xEFFFCFFFu;
inline constexpr uint32_t kFileErrorReadFailed = 0xEFFFCFFEu;
inline constexpr uint32_t kFileErrorNoMemory = 0xEFFFCFFDu;

// The payload of record 208: a LUT or UV image file is unusable.
struct FileErrorRecord {
  uint32_t error;
  char16_t path[260];  // the failing file, terminated
  uint8_t reserved[504];
};
static_assert(sizeof(FileErrorRecord) == 1028);
static_assert(offsetof(FileErrorRecord, error) == 0);
static_assert(offsetof(FileErrorRecord, path) == 4);
static_assert(offsetof(FileErrorRecord, reserved) == 524);

// A plane of the standard card: rows of the card's long side, first row first.
// It is the largest plane of the paper geometry, and so the longest payload a
// record of the stream can have.
inline constexpr uint32_t kPlaneWidth = 1036;
inline constexpr uint32_t kPlaneHeight = 664;
inline constexpr uint32_t kPlaneBytes = kPlaneWidth * kPlaneHeight;
static_assert(kPlaneBytes == 687904);
inline constexpr uint32_t kMaxPayloadBytes = kPlaneBytes;
// The most cards a job head can ask for: the driver's largest copies value.
inline constexpr uint32_t kMaxJobCopies = 999;

}  // namespace spool_stream
