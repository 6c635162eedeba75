// CFile and CStdioFile over the platform's file calls.
#include <algorithm>
#include <utility>
#include <vector>

#include "afx/afx.h"
#include "win/lasterror.h"

// Wraps a Win32 file handle and turns failures into CFileException, then adds buffered text
// reading on top. Open reports failure through its return value and pError, while the other
// operations throw. CStdioFile reads ahead into buffer_, with taken_ marking how far the caller
// has got, so the system's file pointer may stand beyond the caller's position. Writing, seeking
// and asking for the position correct for those unread bytes. In text mode CR LF is read as LF and
// written back as CR LF, and strings are stored as UTF-8.
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// A handle given from outside is not closed by the destructor; only Open sets m_bCloseOnDelete. An
// explicit Close or Abort does close it.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

// Delegating to the default constructor first gives Open the empty handle it requires.
CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.GetString());
}

CFile::~CFile() {
  // Abort is used because Close throws on failure, which a destructor must not do.
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

namespace {

DWORD access_of(UINT flags) {
  // The low two bits hold one access mode as a whole value, so they are compared together and not
  // tested bit by bit. Anything unrecognised means read only.
  switch (flags & 3) {
    case CFile::modeWrite: return GENERIC_WRITE;
    case CFile::modeReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}

DWORD share_of(UINT flags) {
  // The sharing mode is one field too. Each case names what others may still do: denying write
  // leaves them reading.
  switch (flags & 0x70) {
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    case CFile::shareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;  // shareCompat, shareExclusive
  }
}

// Without modeCreate the file must exist, and modeNoTruncate has no effect. With modeCreate an
// existing file is emptied, unless modeNoTruncate asks to keep its contents.
DWORD disposition_of(UINT flags) {
  if (!(flags & CFile::modeCreate)) return OPEN_EXISTING;
  return (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

DWORD attributes_of(UINT flags) {
  DWORD a = FILE_ATTRIBUTE_NORMAL;
  if (flags & CFile::osNoBuffer) a |= FILE_FLAG_NO_BUFFERING;
  if (flags & CFile::osWriteThrough) a |= FILE_FLAG_WRITE_THROUGH;
  if (flags & CFile::osRandomAccess) a |= FILE_FLAG_RANDOM_ACCESS;
  if (flags & CFile::osSequentialScan) a |= FILE_FLAG_SEQUENTIAL_SCAN;
  return a;
}

CString full_path(LPCTSTR name) {
  WCHAR buffer[MAX_PATH];
  DWORD n = GetFullPathNameW(name, MAX_PATH, buffer, nullptr);
  // A result of 0 is a failure and one of MAX_PATH or more means the buffer was too small; in both
  // cases the name is kept as given.
  if (n == 0 || n >= MAX_PATH) return CString(name);
  return CString(buffer, static_cast<int>(n));
}

}  // namespace

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // Reset first, so an error object used before does not keep an old cause after a successful
  // open.
  if (pError) {
    pError->m_cause = CFileException::none;
    pError->m_lOsError = 0;
    pError->m_strFileName = lpszFileName;
  }
  // An object that is already open refuses and keeps its present file; it must be closed before it
  // can open another.
  if (!lpszFileName || !*lpszFileName || m_hFile != hFileNull) {
    if (pError) {
      pError->m_cause = m_hFile != hFileNull ? CFileException::genericException : CFileException::badPath;
      pError->m_lOsError = ERROR_INVALID_PARAMETER;
    }
    return FALSE;
  }
  // Resolved now, so the stored name still points to the file after the current directory changes.
  m_strFileName = full_path(lpszFileName);
  HANDLE h = CreateFileW(lpszFileName, access_of(nOpenFlags), share_of(nOpenFlags), nullptr,
                         disposition_of(nOpenFlags), attributes_of(nOpenFlags), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read straight after the failed call, before another system call can replace it.
    LONG error = static_cast<LONG>(GetLastError());
    if (pError) {
      pError->m_cause = CFileException::OsErrorToException(error);
      pError->m_lOsError = error;
    }
    m_strFileName.Empty();
    return FALSE;
  }
  m_hFile = h;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

// Must directly follow the failed system call, as it takes the error from GetLastError.
void CFile::ThrowLastError() const {
  LONG error = static_cast<LONG>(GetLastError());
  AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName.GetString());
}

// May return fewer bytes than asked for; 0 for a nonzero request means the end of the file.
UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD read = 0;
  if (!ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) ThrowLastError();
  return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD written = 0;
  if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr)) ThrowLastError();
  // A short write that the system does not report as an error is treated as a full disk, with -1
  // in place of a system code.
  if (written != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName.GetString());
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (nFrom > end) AfxThrowInvalidArgException();
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = lOff;
  if (!SetFilePointerEx(m_hFile, distance, &position, nFrom)) ThrowLastError();
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero{}, position{};
  // Moving by zero from the current place changes nothing and yields the position.
  if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT)) ThrowLastError();
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) ThrowLastError();
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to be moved
  // first. It stays at the new end afterwards.
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::Flush() {
  if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
  BOOL ok = TRUE;
  DWORD error = 0;
  if (m_hFile != hFileNull) {
    ok = CloseHandle(m_hFile);
    // Saved at once, because the string work below could change the thread's last error.
    error = GetLastError();
  }
  // The object is emptied before the throw, so neither the destructor nor a second Close touches
  // the old handle. The name is copied first for the exception.
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  CString name = m_strFileName;
  m_strFileName.Empty();
  if (!ok) AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(error)),
                                 static_cast<LONG>(error), name.GetString());
}

void CFile::Abort() {
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}

CString CFile::GetFileName() const {
  // ReverseFind gives -1 when there is no separator, so cut + 1 is 0 and the whole name is
  // returned.
  int cut = std::max(m_strFileName.ReverseFind(u'\\'), m_strFileName.ReverseFind(u'/'));
  return m_strFileName.Mid(cut + 1);
}

// Drops only the last extension: "a.tar.gz" gives "a.tar".
CString CFile::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? name : name.Left(dot);
}

void PASCAL CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  if (!MoveFileW(lpszOldName, lpszNewName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), lpszOldName);
}

void PASCAL CFile::Remove(LPCTSTR lpszFileName) {
  if (!DeleteFileW(lpszFileName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), lpszFileName);
}

// ---- CStdioFile ----

namespace {
constexpr size_t kChunk = 4096;
}

CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.GetString());
}

CStdioFile::~CStdioFile() = default;

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  DropBuffer();
  // Text mode is the default; only typeBinary turns it off. Both type flags are removed before
  // CFile::Open, since they matter only at this level.
  text_ = !(nOpenFlags & typeBinary);
  return CFile::Open(lpszFileName, nOpenFlags & ~static_cast<UINT>(typeText | typeBinary), pError);
}

void CStdioFile::DropBuffer() {
  buffer_.clear();
  taken_ = 0;
  pending_.clear();
}

// The raw byte `ahead` places after the next one, reading more as needed; -1 past the end.
int CStdioFile::Peek(size_t ahead) {
  // A loop, since a read may return fewer bytes than needed. The bytes from taken_ onward are
  // those the caller has not had yet.
  while (buffer_.size() - taken_ <= ahead) {
    // Consumed bytes are dropped before more are added, so the buffer does not grow with the
    // length of the file.
    if (taken_ > 0) {
      buffer_.erase(0, taken_);
      taken_ = 0;
    }
    char chunk[kChunk];
    UINT n = CFile::Read(chunk, kChunk);
    if (n == 0) return -1;
    buffer_.append(chunk, n);
  }
  // Cast through unsigned char so that byte 0xFF comes out as 255 and not as -1, the end mark.
  return static_cast<unsigned char>(buffer_[taken_ + ahead]);
}

// The next byte of the stream as the caller sees it (CR LF as LF in text mode).
int CStdioFile::Next() {
  int c = Peek(0);
  if (c < 0) return -1;
  // A CR without an LF after it is passed on as it is. Peek(1) may refill the buffer, so a pair
  // split between two reads is still recognised.
  if (text_ && c == '\r' && Peek(1) == '\n') {
    taken_ += 2;
    return '\n';
  }
  ++taken_;
  return c;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  auto* out = static_cast<unsigned char*>(lpBuf);
  if (!text_) {
    // Binary reads empty the buffer first and then go directly to the file, whose pointer stands
    // just after the buffered bytes.
    UINT n = std::min(nCount, static_cast<UINT>(buffer_.size() - taken_));
    std::copy_n(buffer_.data() + taken_, n, out);
    taken_ += n;
    return n + (n < nCount ? CFile::Read(out + n, nCount - n) : 0);
  }
  UINT n = 0;
  // In text mode nCount counts bytes after translation, so more bytes than that may be taken from
  // the file.
  for (int c; n < nCount && (c = Next()) >= 0;) out[n++] = static_cast<unsigned char>(c);
  return n;
}

// The next line, its LF included, of at most max_units UTF-16 units; a first
// character of two units is taken even when one fits. Each character's bytes
// are converted alone, so the text does not depend on where a read stops.
std::u16string CStdioFile::ReadLineText(size_t max_units) {
  std::u16string line;
  while (line.size() < max_units) {
    int lead = Peek(0);
    if (lead < 0) break;
    if (lead < 0x80) {
      // ASCII goes through Next so that CR LF is folded into a single LF.
      line += static_cast<char16_t>(Next());
      if (line.back() == u'\n') break;
      continue;
    }
    // The lead byte tells the sequence length: 0xE2 means 3 bytes. A stray continuation byte
    // counts as one byte alone.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::string bytes(1, static_cast<char>(lead));
    // Stops at a byte that is not a continuation, so a broken sequence does not swallow what
    // follows: E2 82 41 takes two bytes and leaves 'A' for the next turn.
    for (int b; bytes.size() < length && (b = Peek(bytes.size())) >= 0 && (b & 0xC0) == 0x80;)
      bytes += static_cast<char>(b);
    std::u16string units = zrt::to_utf16(bytes);
    // taken_ has not moved yet, so a character that does not fit stays unread for the next call.
    // With room for 3 units and "ab" already read, one of two units waits.
    if (line.size() + units.size() > max_units && !line.empty()) break;
    taken_ += bytes.size();
    line += units;
  }
  return line;
}

// Returns FALSE only when nothing is left to read; an empty line gives TRUE with an empty string.
// The LF is removed here, while the overload below keeps it.
BOOL CStdioFile::ReadString(CString& rString) {
  std::u16string text = std::exchange(pending_, std::u16string());
  if (text.empty() || text.back() != u'\n') text += ReadLineText(static_cast<size_t>(-1));
  rString = CString(std::u16string_view(text));
  if (text.empty()) return FALSE;
  if (text.back() == u'\n') rString.Delete(rString.GetLength() - 1);
  return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
  if (!lpsz || nMax == 0) return nullptr;
  size_t room = nMax - 1;
  // What a smaller buffer left of a character of two units comes first.
  std::u16string text = std::exchange(pending_, std::u16string());
  if (text.size() < room) text += ReadLineText(room - text.size());
  if (text.empty()) {
    *lpsz = 0;
    // With nMax of 1 there is no room for text, so an empty result is not proof of the end; Peek
    // decides.
    return Peek(0) < 0 ? nullptr : lpsz;
  }
  size_t n = std::min(text.size(), room);
  std::copy_n(text.data(), n, lpsz);
  lpsz[n] = 0;
  // With nMax of 2 there is room for 1 unit. A character of two units then yields its first half
  // now, and the second waits here for the next call.
  pending_ = text.substr(n);
  return lpsz;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
  // The system's pointer is past the unread bytes. If 4096 were read and 96 used, Seek moves back
  // 4000, and the write lands at 96.
  if (taken_ < buffer_.size()) Seek(0, current);  // back to where the caller is
  DropBuffer();
  if (!text_) return CFile::Write(lpBuf, nCount);
  const auto* in = static_cast<const char*>(lpBuf);
  std::string out;
  out.reserve(nCount);
  for (UINT i = 0; i < nCount; ++i) {
    if (in[i] == '\n') out += '\r';
    out += in[i];
  }
  CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

void CStdioFile::WriteString(LPCTSTR lpsz) {
  if (!lpsz) AfxThrowInvalidArgException();
  std::string bytes = zrt::to_utf8(lpsz);
  // No line end is added; a '\n' in the text becomes CR LF in Write when in text mode.
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

ULONGLONG CStdioFile::GetPosition() const {
  return CFile::GetPosition() - static_cast<ULONGLONG>(buffer_.size() - taken_);
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
  // The offset is meant from the caller's place, so the unread count is subtracted. This must
  // happen before DropBuffer sets that count to zero.
  if (nFrom == current) lOff -= static_cast<LONGLONG>(buffer_.size() - taken_);
  DropBuffer();
  return CFile::Seek(lOff, nFrom);
}

void CStdioFile::Flush() { CFile::Flush(); }

void CStdioFile::Close() {
  DropBuffer();
  CFile::Close();
}

void CStdioFile::Abort() {
  DropBuffer();
  CFile::Abort();
}
