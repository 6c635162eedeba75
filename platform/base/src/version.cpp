// The OS version, processor and WOW64 answers, configured per root.
#include "win/version.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/config.h"
#include "zrt/text.h"

namespace {

// Holds one reading of the configured answers. The fields have the widths of the Win32 record
// fields they are copied into, so fill assigns them without further casts.
struct Version {
  DWORD major, minor, build, platform;
  WORD sp_major, sp_minor, suite;
  BYTE product;
  std::string csd;
};

// Keeps nothing between calls, so each caller asks the configuration again. A missing key gives
// the fallback beside it, which together describe a 6.2.9200 workstation without a service pack.
// The casts cut a configured number down to its field's width.
Version configured() {
  namespace c = zrt::config;
  auto num = [](const char* key, int64_t fallback) { return c::get_int(key, fallback); };
  return Version{
      static_cast<DWORD>(num("os.major", 6)),
      static_cast<DWORD>(num("os.minor", 2)),
      static_cast<DWORD>(num("os.build", 9200)),
      static_cast<DWORD>(num("os.platform_id", VER_PLATFORM_WIN32_NT)),
      static_cast<WORD>(num("os.service_pack_major", 0)),
      static_cast<WORD>(num("os.service_pack_minor", 0)),
      static_cast<WORD>(num("os.suite_mask", 0x100)),  // VER_SUITE_SINGLEUSERTS, as a workstation reports
      static_cast<BYTE>(num("os.product_type", VER_NT_WORKSTATION)),
      c::get("os.csd").value_or(""),
  };
}

// Fills the common head and the extended tail of either record form (W or A),
// chosen by its size field.
template <class Plain, class Ex, class CsdCopy>
BOOL fill(Plain* info, CsdCopy copy_csd) {
  // The size field is the only sign of which record the caller passed, so it must be set
  // beforehand. Any other size is refused before a byte is written.
  if (!info || (info->dwOSVersionInfoSize != sizeof(Plain) && info->dwOSVersionInfoSize != sizeof(Ex))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Version v = configured();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform;
  // The copied text brings no terminator, so the array is zeroed first and the text ends at the
  // first zero left behind it.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  copy_csd(info->szCSDVersion, v.csd);
  if (info->dwOSVersionInfoSize == sizeof(Ex)) {
    // This cast holds only because the size field promised the larger record, whose head matches
    // the plain one.
    auto* ex = reinterpret_cast<Ex*>(info);
    ex->wServicePackMajor = v.sp_major;
    ex->wServicePackMinor = v.sp_minor;
    ex->wSuiteMask = v.suite;
    ex->wProductType = v.product;
    ex->wReserved = 0;
  }
  return TRUE;
}

// The 3-bit condition the mask holds for one type bit.
BYTE condition_for(ULONGLONG mask, DWORD type_bit) {
  // Type bit 0x4 has index 2, so its condition sits in bits 6 to 8. The bit must not be zero, for
  // which __builtin_ctz is undefined.
  int index = __builtin_ctz(type_bit);
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

// A condition of 0, meaning none was set, holds for nothing. VER_AND needs every wanted bit
// present, VER_OR at least one.
bool holds(BYTE condition, ULONGLONG actual, ULONGLONG wanted) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    case VER_AND: return (actual & wanted) == wanted;
    case VER_OR: return (actual & wanted) != 0;
    default: return false;
  }
}

}  // namespace

ZRT_API BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  return fill<OSVERSIONINFOW, OSVERSIONINFOEXW>(info, [](WCHAR* out, const std::string& csd) {
    // 127 units leave the last of the 128 array elements as the zero that fill wrote.
    auto text = zrt::to_utf16(csd).substr(0, 127);
    std::copy(text.begin(), text.end(), out);
  });
}

ZRT_API BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  return fill<OSVERSIONINFOA, OSVERSIONINFOEXA>(info, [](CHAR* out, const std::string& csd) {
    auto text = csd.substr(0, 127);
    std::copy(text.begin(), text.end(), out);
  });
}

ZRT_API DWORD GetVersion() {
  Version v = configured();
  // The fallbacks 6, 2 and 9200 (0x23F0) give 0x23F00206. Masking the build to 15 bits keeps the
  // top bit free for the platform mark below.
  DWORD value = (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | ((v.build & 0x7FFF) << 16);
  if (v.platform != VER_PLATFORM_WIN32_NT) value |= 0x80000000u;
  return value;
}

ZRT_API ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if (!(type_mask & bit)) continue;
    int shift = __builtin_ctz(bit) * 3;
    // The old three bits are cleared first, so a repeated call for a type replaces its condition
    // instead of mixing both. Type bit 0x2 with condition 3 gives 0x18.
    condition_mask = (condition_mask & ~(ULONGLONG{7} << shift)) | (ULONGLONG{condition & 7u} << shift);
  }
  return condition_mask;
}

ZRT_API BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD type_mask, ULONGLONG condition_mask) {
  if (!info || type_mask == 0 || condition_mask == 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  Version v = configured();
  // Major, minor, service pack major and minor form one version number.
  struct Part {
    DWORD bit;
    ULONGLONG actual, wanted;
  };
  // The order of the rows matters: the loop below takes them from most to least significant.
  const Part version_parts[] = {
      {VER_MAJORVERSION, v.major, info->dwMajorVersion},
      {VER_MINORVERSION, v.minor, info->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, v.sp_major, info->wServicePackMajor},
      {VER_SERVICEPACKMINOR, v.sp_minor, info->wServicePackMinor},
  };
  bool ok = true;
  BYTE condition = 0;
  int order = 0;  // the first differing asked-for part decides
  for (const auto& p : version_parts) {
    if (!(type_mask & p.bit)) continue;
    // The first asked-for part that has a condition supplies it for the whole version number.
    if (!condition) condition = condition_for(condition_mask, p.bit);
    // With 6.2 configured and 10.0 wanted, major already gives -1, and the greater minor no longer
    // counts.
    if (order == 0 && p.actual != p.wanted) order = p.actual < p.wanted ? -1 : 1;
  }
  // The order -1, 0 or 1 is shifted to 0, 1 or 2 and compared with 1, because holds takes unsigned
  // values. If none of the four parts is asked for, ok stays true.
  if (condition) ok = holds(condition, static_cast<ULONGLONG>(order + 1), 1);
  const Part other_parts[] = {
      {VER_BUILDNUMBER, v.build, info->dwBuildNumber},
      {VER_PLATFORMID, v.platform, info->dwPlatformId},
      {VER_SUITENAME, v.suite, info->wSuiteMask},
      {VER_PRODUCT_TYPE, v.product, info->wProductType},
  };
  // These are independent values, so each is judged by its own condition and all must hold.
  for (const auto& p : other_parts)
    if (type_mask & p.bit) ok = ok && holds(condition_for(condition_mask, p.bit), p.actual, p.wanted);
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

ZRT_API BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  // The process handle is not examined; the answer is FALSE for whatever is passed.
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = FALSE;
  return TRUE;
}

ZRT_API void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  long page = ::sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // The count stops at 64 because the processor mask below has one bit for each. A failed sysconf
  // counts as one processor.
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(std::min<long>(cpus, 64)) : 1;
  // Four processors give 0xF. Shifting a 64-bit value by 64 is undefined, so the full mask has its
  // own branch.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

ZRT_API void GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }
