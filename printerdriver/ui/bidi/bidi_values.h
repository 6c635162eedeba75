// Parsed bidi values: the printer's answers to the driver's bidi queries and
// the values of a bidi notification, and the calls that produce them.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace cpdui {

inline constexpr size_t kBidiSchemaChars = 260;  // 259 and the terminator
inline constexpr size_t kBidiOidChars = 64;
inline constexpr size_t kBidiLookupChars = 64;
inline constexpr size_t kBidiMaxLookups = 8;
inline constexpr size_t kBidiTextChars = 260;
inline constexpr size_t kBidiRawBytes = 520;
inline constexpr int kBidiNotificationCapacity = 5;
inline constexpr DWORD kBidiMinRefreshInterval = 20;

inline constexpr WCHAR kTray1Schema[] = u"\\Printer.Configuration.Paper:Tray1";
inline constexpr WCHAR kTray2Schema[] = u"\\Printer.Configuration.Paper:Tray2";

struct BidiValue {
  WCHAR SchemaPath[kBidiSchemaChars];
  WCHAR Oid[kBidiOidChars];
  DWORD PrinterEvent;
  DWORD DeviceIndexOrInstalled;
  DWORD IndexedProperty;
  DWORD Constant1;
  DWORD Constant2;
  DWORD RefreshInterval;
  DWORD Type;  // BIDI_NULL .. BIDI_BLOB
  WCHAR Lookups[kBidiMaxLookups][kBidiLookupChars];
  DWORD LookupCount;
  DWORD Number;   // BIDI_INT, BIDI_FLOAT (its bits) and BIDI_BOOL
  DWORD RawSize;  // bytes of Value.Raw for BIDI_ENUM and BIDI_BLOB
  union {
    WCHAR Text[kBidiTextChars];  // BIDI_STRING, BIDI_TEXT
    BYTE Raw[kBidiRawBytes];     // BIDI_ENUM, BIDI_BLOB
  } Value;
  BYTE Reserved[8];
};
static_assert(offsetof(BidiValue, Oid) == 520);
static_assert(offsetof(BidiValue, PrinterEvent) == 648);
static_assert(offsetof(BidiValue, RefreshInterval) == 668);
static_assert(offsetof(BidiValue, Type) == 672);
static_assert(offsetof(BidiValue, Lookups) == 676);
static_assert(offsetof(BidiValue, Number) == 1704);
static_assert(offsetof(BidiValue, Value) == 1712);
static_assert(sizeof(BidiValue) == 2240);
static_assert(sizeof(BidiValue) * kBidiNotificationCapacity == 11200);

// Parses a "bidi:Notification" or "bidi:Schema" document into at most
// `capacity` (up to 5) records of a new zero-filled array from the process
// heap, which the caller frees with FreeBidiValues. Returns the count; 0 and
// no array when the text is no XML document.
int ParseBidiNotification(const WCHAR* xml, int capacity, BidiValue** values);
void FreeBidiValues(BidiValue* values);

// The schemas the printer's bidi channel offers: their number, and with slots
// their paths (at most 259 characters) in up to `slotCount` slots, as many
// as could be read.
int BidiEnumSchema(const WCHAR* printerName, BidiValue* slots, int slotCount);
// Reads the value of the record's schema path into the record; TRUE for the
// types BIDI_INT to BIDI_TEXT.
BOOL BidiGetValue(const WCHAR* printerName, BidiValue& value);

}  // namespace cpdui
