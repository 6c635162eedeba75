// Settings profiles: a whole set of document settings in an ini file ("*.dat"),
// written and read key by key through the profile functions.
#pragma once

#include "cpd/devmode_layout.h"
#include "win/types.h"

namespace cpdui {

// What a profile takes from the Setup page's controls rather than the record.
struct ProfilePageValues {
  DWORD orientation;       // 1 portrait, 2 landscape
  LONG copies;             // the copies text read as a number
  bool turnAfterLoading;   // CardFlags 0x02
};

// The page values a record itself holds (what the Setup page shows for it).
ProfilePageValues PageValuesOf(const cpd::DriverDevmode& record);

// Writes every key into `file` in the profile's order. Stops at the first
// write that fails and returns FALSE (the last error is the write's).
BOOL WriteProfileKeys(const WCHAR* file, const cpd::DriverDevmode& record, const ProfilePageValues& page);

enum class ProfileWriteResult { kWritten, kCannotCreate, kCannotWrite };

// Writes a profile as a whole: the keys go to a new file beside `file`, which
// then replaces it. On failure an earlier file of that name is left as it was
// and nothing else remains.
ProfileWriteResult WriteProfileFile(const WCHAR* file, const cpd::DriverDevmode& record,
                                    const ProfilePageValues& page);

// Reads every key of `file` into `loaded`, which starts zeroed; peel-off areas
// beyond `maxAreasPerSide` on a side come back disabled. TRUE when every value
// is one the profile accepts; `loaded` is filled either way.
BOOL ReadProfileKeys(const WCHAR* file, BYTE maxAreasPerSide, cpd::DriverDevmode& loaded);

// Copies every field a profile carries from `loaded` into `working` (whole
// area and UV image rows) and clears AdminUser and the printer-setting bytes
// that have no key. Nothing else of `working` changes.
void CommitProfile(const cpd::DriverDevmode& loaded, cpd::DriverDevmode& working);

}  // namespace cpdui
