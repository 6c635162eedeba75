// Small utility exports: module name and folder, text copies, the version code,
// registry values, the local-computer test, a public event and a wait on more
// handles than one system wait takes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netpmrt.h"
#include "runtime_internal.h"
#include "win/errors.h"
#include "win/identity.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/thread.h"
#include "win/version.h"
#include "zrt/paths.h"

namespace {

// The runtime's path split at its last backslash: folder (with it) and file name.
bool module_path(std::u16string* folder, std::u16string* file) {
  WCHAR path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(pmrt::module(), path, MAX_PATH);
  // A result equal to the buffer size means the path was cut off; it is refused so that no caller
  // works with a partial folder or name.
  if (n == 0 || n >= MAX_PATH) return false;
  std::u16string_view p(path, n);
  size_t slash = p.find_last_of(u"\\/");
  size_t cut = slash == std::u16string_view::npos ? 0 : slash + 1;
  if (folder) *folder = std::u16string(p.substr(0, cut));
  if (file) *file = std::u16string(p.substr(cut));
  return true;
}

// Copies everything or nothing: seven characters need a buffer of at least eight, and a shorter
// one is left untouched.
BOOL copy_out(std::u16string_view text, LPWSTR buffer, DWORD chars) {
  if (!buffer || chars <= text.size()) return FALSE;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return TRUE;
}

}  // namespace

BOOL CvxGetModuleName(LPWSTR buffer, DWORD chars) {
  std::u16string file;
  if (!module_path(nullptr, &file)) return FALSE;
  // Only the last extension goes: mon.x.dll gives mon.x. With no dot the position is npos and
  // substr keeps the whole name.
  size_t dot = file.find_last_of(u'.');
  return copy_out(std::u16string_view(file).substr(0, dot), buffer, chars);
}

// The folder keeps its trailing separator; executable_path in setup.cpp relies on that.
BOOL CvxGetModuleDir(LPWSTR buffer, DWORD chars) {
  std::u16string folder;
  if (!module_path(&folder, nullptr)) return FALSE;
  return copy_out(folder, buffer, chars);
}

// If an event of this name already exists, CreateEventW opens it and ignores both the reset mode
// and the initial state.
HANDLE CvxCreatePublicAccessibleEvent(BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  // Named events are open to every process of the root on this platform.
  return CreateEventW(nullptr, manual_reset, initial_state, name);
}

// The first call measures, the second converts. A length of -1 makes both count the terminator, so
// "abc" gives 4. Null input or a failed measurement yields an allocated empty string; null is
// returned only when memory runs out. The caller releases the copy with CvxFree.
LPWSTR CvxA2W(LPCSTR text) {
  const char* in = text ? text : "";
  int n = MultiByteToWideChar(CP_ACP, 0, in, -1, nullptr, 0);
  auto* out = static_cast<LPWSTR>(std::calloc(static_cast<size_t>(std::max(n, 1)), sizeof(WCHAR)));
  if (!out) return CvxSetLastError(VX_ERR_NO_MEMORY), nullptr;
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, in, -1, out, n);
  return out;
}

// The mirror of CvxA2W, with the same ownership and empty-string rules. Characters the ANSI code
// page lacks come out as a substitute, so a round trip can lose text.
LPSTR CvxW2A(LPCWSTR text) {
  const WCHAR* in = text ? text : u"";
  int n = WideCharToMultiByte(CP_ACP, 0, in, -1, nullptr, 0, nullptr, nullptr);
  auto* out = static_cast<LPSTR>(std::calloc(static_cast<size_t>(std::max(n, 1)), 1));
  if (!out) return CvxSetLastError(VX_ERR_NO_MEMORY), nullptr;
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, in, -1, out, n, nullptr, nullptr);
  return out;
}

// Copies come from this module's calloc and must return to the same C runtime, so callers use this
// instead of their own free. Null is accepted.
void CvxFree(LPVOID copy) { std::free(copy); }

DWORD CvxGetOsVersion() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return 0;
  // Maps 5.0 to 10, 5.1 to 20 and 5.2 to 30, so codes compare in version order; 0 stands for a
  // failed query or a version outside these ranges.
  if (v.dwMajorVersion == 5 && v.dwMinorVersion <= 2) return 10 * (v.dwMinorVersion + 1);
  // Versions after 6.x are treated like the last 6.x, so that they get the
  // service's privileges as well.
  if (v.dwMajorVersion >= 6) return 40;
  return 0;
}

BOOL CvxGetReigistryValue(HKEY root, LPCWSTR subkey, LPCWSTR value_name, LPDWORD value) {
  if (!value) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  // The size passed in caps the read at four bytes. A longer value makes the query fail, and the
  // caller's variable then stays unchanged.
  DWORD data = 0, size = sizeof data, type = 0;
  LONG r = RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return FALSE;
  *value = data;
  return TRUE;
}

// Opens the key without creating it, so a missing subkey gives FALSE.
BOOL CvxSetReigistryValue(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return FALSE;
  LONG r = RegSetValueExW(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

// A null or empty name means this computer. Otherwise the text is compared with the NetBIOS name,
// so a DNS name or an address does not match through this test.
BOOL CvxIsLocalComputer(LPCWSTR computer_name) {
  if (!computer_name || !computer_name[0]) return TRUE;
  WCHAR me[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(me, &size)) return FALSE;
  return zrt::paths::equal_nocase(computer_name, std::u16string_view(me, size));
}

namespace {

// One below the system's limit of 64 handles per wait, leaving room for the release event.
constexpr DWORD kSetSize = 63;
// The caller waits on all set threads in one call, which again takes 64 at most; the ceiling is 64
// * 63 = 4032 handles.
constexpr DWORD kMaxSets = 64;

// Owned by the waiting caller and lent to one thread, which writes the result; the caller reads it
// only after that thread has ended.
struct WaitSet {
  std::vector<HANDLE> handles;  // wait for any: the release event first
  BOOL all;
  DWORD timeout;
  bool skip = false;  // released before it ran (another set could not start)
  DWORD result = WAIT_FAILED;
};

DWORD WINAPI wait_set_proc(LPVOID parameter) {
  auto* set = static_cast<WaitSet*>(parameter);
  if (!set->skip)
    set->result =
        WaitForMultipleObjects(static_cast<DWORD>(set->handles.size()), set->handles.data(), set->all, set->timeout);
  CvxFreeTlsThread();
  return 0;
}

}  // namespace

DWORD CvxWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout) {
  if (count <= 64) return WaitForMultipleObjects(count, handles, wait_all, timeout);
  // Rounds up: 65 handles make two sets, of 63 and 2.
  DWORD sets_needed = (count + kSetSize - 1) / kSetSize;
  if (sets_needed > kMaxSets) return WAIT_FAILED;
  HANDLE release = nullptr;
  // Manual reset, because a single SetEvent has to release every set still waiting.
  if (!wait_all && !(release = CreateEventW(nullptr, TRUE, FALSE, nullptr))) return WAIT_FAILED;
  // Sized once and not resized afterwards, since the threads hold pointers to its elements.
  std::vector<WaitSet> sets(sets_needed);
  for (DWORD s = 0; s < sets_needed; ++s) {
    DWORD first = s * kSetSize, n = std::min(kSetSize, count - first);
    if (!wait_all) sets[s].handles.push_back(release);
    sets[s].handles.insert(sets[s].handles.end(), handles + first, handles + first + n);
    sets[s].all = wait_all;
    sets[s].timeout = timeout;
  }
  // Every set thread starts suspended, so that none waits when one cannot start.
  std::vector<HANDLE> threads;
  bool started_all = true;
  for (auto& set : sets) {
    HANDLE t = CreateThread(nullptr, 0, wait_set_proc, &set, CREATE_SUSPENDED, nullptr);
    if (!t) {
      started_all = false;
      break;
    }
    threads.push_back(t);
  }
  for (size_t i = 0; i < threads.size(); ++i) {
    // Must be written before the thread resumes. Threads already created are resumed even after a
    // failure, because a suspended one would never end and the join below would hang.
    sets[i].skip = !started_all;
    ResumeThread(threads[i]);
  }
  DWORD n = static_cast<DWORD>(threads.size());
  if (started_all && !wait_all) {
    // The first set to finish, by a signal, time-out or error, ends the wait for the others.
    WaitForMultipleObjects(n, threads.data(), FALSE, INFINITE);
    SetEvent(release);
  }
  // Joining here keeps the sets and the release event alive until no thread uses them.
  WaitForMultipleObjects(n, threads.data(), TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  if (release) CloseHandle(release);
  if (!started_all) return WAIT_FAILED;
  if (std::any_of(sets.begin(), sets.end(), [](const WaitSet& s) { return s.result == WAIT_FAILED; }))
    return WAIT_FAILED;
  if (wait_all) {
    if (std::any_of(sets.begin(), sets.end(), [](const WaitSet& s) { return s.result == WAIT_TIMEOUT; }))
      return WAIT_TIMEOUT;
    for (size_t s = sets.size(); s-- > 0;) {
      DWORD r = sets[s].result;
      if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + sets[s].handles.size()) return r;
    }
    return WAIT_OBJECT_0;
  }
  for (DWORD s = 0; s < sets.size(); ++s) {
    DWORD r = sets[s].result;
    DWORD size = static_cast<DWORD>(sets[s].handles.size());
    // Index 0 is the release event and is passed over; subtracting 1 undoes its shift. In set 2, a
    // result of WAIT_OBJECT_0 + 5 becomes 2 * 63 + 5 - 1 = 130. When several sets were signalled,
    // the lowest one is reported.
    if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + size) return WAIT_OBJECT_0 + s * kSetSize + (r - WAIT_OBJECT_0) - 1;
    if (r > WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + size)
      return WAIT_ABANDONED_0 + s * kSetSize + (r - WAIT_ABANDONED_0) - 1;
  }
  return WAIT_TIMEOUT;
}
