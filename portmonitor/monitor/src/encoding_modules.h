// The calling convention of the encoding modules, loaded by name for one call
// (IC) or one dialogue (magnetic) at a time. Shared with the modules.
#pragma once

#include <cstddef>

#include "win/types.h"

// Module files (found in the installed module folders only) and entry names.
inline constexpr char16_t kContactlessModuleNet[] = u"netpm_ic0.DLL";
inline constexpr char16_t kContactlessModuleUsb[] = u"usbpm_ic0.DLL";
inline constexpr char16_t kContactModuleNet[] = u"netpm_ic1.DLL";
inline constexpr char16_t kContactModuleUsb[] = u"usbpm_ic1.DLL";
inline constexpr char16_t kMagneticModuleNet[] = u"netpm_mg.DLL";
inline constexpr char16_t kMagneticModuleUsb[] = u"usbpm_mg.DLL";
inline constexpr char kEncodeEntry[] = "Encode";
inline constexpr char kMagControlEntry[] = "MagControl";

// The encoder setting block: 10 bytes read from the printer, one spare.
inline constexpr size_t kEncoderSettingBlockBytes = 11;

// Module results besides 0 (done or go on): repeat the card, delete the job.
inline constexpr INT32 kEncodeRepeatCard = 0x1001;
inline constexpr INT32 kEncodeDeleteJob = 0x1002;

// Magnetic dialogue commands, set by the module.
inline constexpr INT32 kMagFinished = 0;
inline constexpr INT32 kMagReadTracks = 1;
inline constexpr INT32 kMagWriteTracks = 2;
inline constexpr INT32 kJisTrackKind = 7;
inline constexpr INT32 kMagTrackBytes = 128;  // the most a track holds

#pragma pack(push, 4)
// One track of a request: the JIS kind or ISO code, the module's buffer, and
// its length (in: data length or buffer capacity; out: length read, or a
// negative code).
struct MagTrack {
  INT32 code;
  BYTE* buffer;
  INT32 length;
};
struct MagControlExchange {
  INT32 command;
  INT32 reserved0;
  const BYTE* data;    // the payload of spool record 112 (set by the monitor)
  INT32 data_length;
  MagTrack tracks[4];  // JIS, ISO track 1, 2, 3
  INT32 reserved1;
};
#pragma pack(pop)
static_assert(sizeof(MagTrack) == 16);
static_assert(sizeof(MagControlExchange) == 88);
static_assert(offsetof(MagControlExchange, data) == 8);
static_assert(offsetof(MagControlExchange, data_length) == 16);
static_assert(offsetof(MagControlExchange, tracks) == 20);
static_assert(offsetof(MagControlExchange, tracks) + offsetof(MagTrack, buffer) == 24);
static_assert(offsetof(MagControlExchange, tracks) + offsetof(MagTrack, length) == 32);
static_assert(offsetof(MagControlExchange, tracks) + 16 + offsetof(MagTrack, buffer) == 40);
static_assert(offsetof(MagControlExchange, tracks) + 48 + offsetof(MagTrack, length) == 80);
static_assert(offsetof(MagControlExchange, reserved1) == 84);

// printer and status as for the other extension modules (extension_modules.h).
using EncodeEntry = INT32 (*)(ULONG_PTR printer, INT32* status, BYTE* setting, const void* data, DWORD length);
using MagControlEntry = INT32 (*)(ULONG_PTR printer, INT32* status, BYTE* setting, MagControlExchange* exchange,
                                  DWORD length);
