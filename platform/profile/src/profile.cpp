// The profile functions over zrt::ini::File. Every call reads the file afresh; a
// write reads, changes and replaces the file (temporary file in the same folder,
// then rename), so a failed or interrupted write leaves the old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/profile.h"
#include "zrt/ini.h"
#include "zrt/paths.h"
#include "zrt/text.h"

namespace fs = std::filesystem;
using zrt::ini::File;

namespace {

// Writers of this process take turns; a write is a read, a change and a replace.
std::mutex write_lock;

// Null and empty look alike in the result, so a caller for which null has its own meaning must
// test the pointer itself.
std::u16string_view view(LPCWSTR s) { return s ? std::u16string_view(s, zrt::u16len(s)) : std::u16string_view(); }

// Keeps null apart from an empty string, since a null section or key name asks for something else.
// The bytes are read as UTF-8.
std::optional<std::u16string> from_ansi(LPCSTR s) {
  if (!s) return std::nullopt;
  return zrt::to_utf16(s);
}

// The pointer is good only while the optional lives, so callers hold it in a local until the call
// is over.
const char16_t* ptr(const std::optional<std::u16string>& s) { return s ? s->c_str() : nullptr; }

// A bare file name lives in the Windows folder, which every system has.
fs::path host_path(std::u16string_view name, zrt::paths::Use use = zrt::paths::Use::read) {
  // An empty path stands for no usable name: load answers it with no file and change with an
  // error.
  if (name.empty()) return {};
  // The colon counts as well, so "C:a.ini" is not taken for a bare name.
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos) {
    auto path = zrt::paths::to_host(u"C:\\Windows\\" + std::u16string(name), use);
    std::error_code ec;
    // The folder is made for reads too. A failure is ignored here and shows up when the file is
    // opened or written.
    fs::create_directories(path.parent_path(), ec);
    return path;
  }
  return zrt::paths::to_host(name, use);
}

// Turns the errno of a failed replacement into a Windows error. ENOENT is reported as a missing
// path because the temporary file can be made only in a folder that exists.
DWORD error_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// An empty file is not the same as none: it gives a File without lines.
std::optional<File> load(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The stream buffer iterators take every byte, white space included. The extra brackets keep the
  // line from being read as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return File::parse(bytes);
}

// A write may take fewer bytes than asked: of 5 bytes it may take 3, and the next pass sends the
// other 2. A call broken off by a signal before writing anything is repeated.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces path with bytes: a temporary file beside it, synced, then renamed over it.
bool replace_file(fs::path path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    // Replace the file the link names, not the link.
    auto target = fs::canonical(path, ec);
    if (!ec) path = target;
  }
  // The same folder means the same file system, which rename needs. mkstemp puts the real name
  // into tmp, so tmp is what the later steps rename or remove.
  std::string tmp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    SetLastError(error_of(errno));
    return false;
  }
  struct stat st {};
  mode_t mode;
  // mkstemp makes a file for its owner only, so the old file's permission bits are copied;
  // otherwise each write would narrow them.
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives a
    // new file 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The data is synced before the rename, so that the final name is not given to content still
  // waiting to reach the disk. The chain stops at the first step that fails.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved now because close and unlink can change errno. A close error counts only if the steps
  // before it worked, so the first error is the one reported.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The rename swaps the files in one step; a reader opening path gets the whole old file or the
  // whole new one.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetLastError(error_of(err));
  }
  return ok;
}

// A line break inside a name or value would write lines the caller never asked for.
bool one_line(std::u16string_view s) { return s.find_first_of(u"\r\n") == std::u16string_view::npos; }

// What a string query gives: one text, or a list of terminated texts.
struct Answer {
  // Says which of the other two fields holds the answer; put looks at this one first.
  bool list = false;
  std::vector<std::u16string> items;
  std::u16string text;
};

// A null app asks for the section names, whatever key is; a null key asks for the keys of app;
// otherwise one value is sought. The last error is set here, before put, which may replace it with
// ERROR_MORE_DATA.
Answer query(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPCWSTR file) {
  Answer a;
  auto f = load(host_path(view(file)));
  SetLastError(f ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  if (!app) {
    a.list = true;
    if (f) a.items = f->sections();
    return a;
  }
  if (!key) {
    a.list = true;
    if (f)
      if (auto k = f->keys(view(app))) a.items = std::move(*k);
    return a;
  }
  if (f)
    if (auto v = f->value(view(app), view(key))) {
      // A key with an empty value counts as found, so the default is not used for it.
      a.text = std::move(*v);
      return a;
    }
  // The default loses its trailing blanks, as on Windows.
  std::u16string_view d = view(def);
  while (!d.empty() && (d.back() == u' ' || d.back() == u'\t')) d.remove_suffix(1);
  a.text = d;
  // Set even if the file was read, so a caller can tell the default from a stored value that
  // happens to be equal.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return a;
}

// Where a text of n units may be cut to at most n units without splitting a character.
size_t cut(std::u16string_view s, size_t n) {
  // If the first unit left out is a low surrogate, its high half would be the last one kept, so
  // that goes too. For one letter and a surrogate pair, 3 units, a cut at 2 becomes 1.
  if (n < s.size() && n > 0 && s[n] >= 0xDC00 && s[n] <= 0xDFFF) --n;
  return n;
}
// Steps back over UTF-8 continuation bytes to the start of the character. A one-byte letter
// followed by a two-byte one, cut at 2, becomes 1.
size_t cut(std::string_view s, size_t n) {
  while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// A value: cut to size-1 characters and terminated.
template <class C>
DWORD put_text(std::basic_string_view<C> s, C* buf, DWORD size) {
  // Needs size to be at least 1, or size - 1 would wrap; put sees to that.
  size_t n = s.size();
  // The terminator needs room too: "abcd" in a buffer of 4 is cut to "abc" and gives 3. If cut
  // steps back, the count is smaller still.
  if (n + 1 > size) {
    n = cut(s, size - 1);
    SetLastError(ERROR_MORE_DATA);
  }
  std::copy_n(s.data(), n, buf);
  buf[n] = 0;
  return static_cast<DWORD>(n);
}

// A list: every item terminated and one more terminator at the end; cut, it keeps
// both terminators and the count is size-2.
template <class C>
DWORD put_list(const std::vector<std::basic_string<C>>& items, C* buf, DWORD size) {
  std::basic_string<C> all;
  for (const auto& i : items) {
    all += i;
    all += C(0);
  }
  // The items "a" and "bc" make 5 characters with their terminators and need a buffer of 6; the
  // count is then 5.
  if (all.size() + 1 <= size) {
    std::copy_n(all.data(), all.size(), buf);
    buf[all.size()] = 0;
    // An empty list has no item terminator, so the second one is written here if there is room.
    if (all.empty() && size > 1) buf[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  SetLastError(ERROR_MORE_DATA);
  // One character has no room for two terminators, and size - 2 would wrap below.
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  size_t n = cut(std::basic_string_view<C>(all), size - 2);
  std::copy_n(all.data(), n, buf);
  // Filling starts at n, so a place freed by cut is cleared as well. With "a" and "bc" in a buffer
  // of 5, n is 3 and the last two places become terminators.
  std::fill(buf + n, buf + size, C(0));
  return size - 2;
}

template <class C>
DWORD put(const Answer& a, C* buf, DWORD size, auto convert) {
  // Guards both helpers, which write at least one character. The query has run by now, so the last
  // error is set even when nothing is copied.
  if (!buf || size == 0) return 0;
  if (!a.list) {
    // Converted before it is cut, so sizes and counts are in units of the caller's buffer: bytes
    // for the A functions.
    auto text = convert(a.text);
    return put_text(std::basic_string_view<C>(text), buf, size);
  }
  std::vector<std::basic_string<C>> items;
  for (const auto& i : a.items) items.push_back(convert(i));
  return put_list(items, buf, size);
}

// The converter for the W functions, where put needs no change of encoding.
std::u16string same(const std::u16string& s) { return s; }
std::string narrow(const std::u16string& s) { return zrt::to_utf8(s); }

UINT get_int(LPCWSTR app, LPCWSTR key, INT def, LPCWSTR file) {
  // A null name would turn the query into a list, which has no number to read.
  if (!app || !key) return static_cast<UINT>(def);
  Answer a = query(app, key, nullptr, file);
  // Both a missing key and an empty value give the default. Other text without a leading number,
  // such as "abc", gives 0.
  if (a.text.empty()) return static_cast<UINT>(def);
  return static_cast<UINT>(zrt::ini::parse_int(a.text));
}

// creates says what a missing file means: start from an empty one, or nothing to do. An existing
// file is written again even if apply changed nothing.
template <class Change>
BOOL change(LPCWSTR file, bool creates, Change&& apply) {
  // Held from the read to the rename; otherwise two threads could start from the same content and
  // the later rename would drop the other's change. Reads take no lock.
  std::lock_guard g(write_lock);
  fs::path path = host_path(view(file), zrt::paths::Use::write);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = load(path);
  if (!f) {
    // Removing something from a file that does not exist changes nothing.
    if (!creates) return TRUE;
    f = File();
  }
  apply(*f);
  return replace_file(path, f->serialize()) ? TRUE : FALSE;
}

}  // namespace

ZRT_API DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                       LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  return put(query(lpAppName, lpKeyName, lpDefault, lpFileName), lpReturnedString, nSize, same);
}

ZRT_API DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                       DWORD nSize, LPCSTR lpFileName) {
  // These locals own the converted text that ptr points into, so they must stay until the query
  // returns.
  auto app = from_ansi(lpAppName), key = from_ansi(lpKeyName), def = from_ansi(lpDefault),
       file = from_ansi(lpFileName);
  return put(query(ptr(app), ptr(key), ptr(def), ptr(file)), lpReturnedString, nSize, narrow);
}

ZRT_API UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  return get_int(lpAppName, lpKeyName, nDefault, lpFileName);
}

ZRT_API UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  auto app = from_ansi(lpAppName), key = from_ansi(lpKeyName), file = from_ansi(lpFileName);
  return get_int(ptr(app), ptr(key), nDefault, ptr(file));
}

ZRT_API DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                        LPCWSTR lpFileName) {
  Answer a;
  a.list = true;
  // Without a section name no file is read and the last error stays as it was; the caller gets an
  // empty list.
  if (lpAppName) {
    auto f = load(host_path(view(lpFileName)));
    SetLastError(f ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (f)
      if (auto e = f->entries(view(lpAppName))) a.items = std::move(*e);
  }
  return put(a, lpReturnedString, nSize, same);
}

ZRT_API DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  // The null app name is what makes the query list the sections.
  return put(query(nullptr, nullptr, nullptr, lpFileName), lpszReturnBuffer, nSize, same);
}

ZRT_API BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    // All three NULL asks to flush a cache; there is none, and Windows answers FALSE.
    SetLastError(lpKeyName || lpString ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    return FALSE;
  }
  // The views hide which arguments were null, so the choices below test the pointers.
  auto app = view(lpAppName), key = view(lpKeyName), value = view(lpString);
  // Checked before the lock and the read, so a refused call leaves the file as it was.
  if (!one_line(app) || !one_line(key) || !one_line(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The key is tested first: a null key removes the section even if a string is given. Only
  // storing a value may create the file.
  if (!lpKeyName) return change(lpFileName, false, [&](File& f) { f.erase_section(app); });
  if (!lpString) return change(lpFileName, false, [&](File& f) { f.erase_key(app, key); });
  return change(lpFileName, true, [&](File& f) { f.set(app, key, value); });
}

ZRT_API BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  auto app = from_ansi(lpAppName), key = from_ansi(lpKeyName), value = from_ansi(lpString),
       file = from_ansi(lpFileName);
  // Nulls pass through ptr as nulls, so the wide function decides what they ask for.
  return WritePrivateProfileStringW(ptr(app), ptr(key), ptr(value), ptr(file));
}

ZRT_API BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || !one_line(view(lpAppName))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto app = view(lpAppName);
  // A null list removes the section with its header; an empty list keeps the header and clears the
  // body.
  if (!lpString) return change(lpFileName, false, [&](File& f) { f.erase_section(app); });
  std::vector<std::u16string> lines;
  // Steps from item to item until an empty one. With "a=1" and "b=2" p moves by 4 each time and
  // stops at the closing terminator, so the list must end with two.
  for (const char16_t* p = lpString; *p; p += zrt::u16len(p) + 1) {
    lines.emplace_back(p);
    // The whole list is checked before change is called, so one bad line means that none is
    // written.
    if (!one_line(lines.back())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return change(lpFileName, true, [&](File& f) { f.replace_section(app, lines); });
}

// The bare name makes host_path choose the Windows folder; nulls and sizes are treated as in the
// function called.
ZRT_API DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                DWORD nSize) {
  return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, u"win.ini");
}

ZRT_API UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntW(lpAppName, lpKeyName, nDefault, u"win.ini");
}

// Nulls keep their meaning here: a null key removes the section and a null string removes the key.
ZRT_API BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
  return WritePrivateProfileStringW(lpAppName, lpKeyName, lpString, u"win.ini");
}
