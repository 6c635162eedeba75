// Run-time classes and exceptions.
#include <new>

#include "afx/afxwin.h"
#include "app_state.h"

// Supplies run-time type information and the exceptions built on it. A class record links to its
// base through a function, and CObject's record, which has no such function, ends the chain.
// Exceptions are thrown as pointers; whoever catches one can show it with ReportError, which asks
// the virtual GetErrorMessage for text, and then releases it with Delete. File errors pass from a
// system code through OsErrorToException to a cause, and from the cause to a sentence.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CRuntimeClass* PASCAL CObject::GetThisClass() { return const_cast<CRuntimeClass*>(&classCObject); }

CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

CObject::~CObject() = default;

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

// A class without a creation function, such as CObject, gives null here, so the result needs a
// test.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Compares record addresses, not names, starting with the class itself: a class counts as derived
// from itself, and a null base gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
    if (c == base) return TRUE;
  return FALSE;
}

// ---- exceptions ----

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

CException::~CException() = default;

// Handlers call this instead of delete, because the exception may be the static object of
// AfxThrowMemoryException, which must not be freed.
void CException::Delete() {
  if (m_bAutoDelete > 0) delete this;
}

BOOL CException::CopyMessage(const CString& text, LPTSTR lpszError, UINT nMaxError) {
  if (!lpszError || nMaxError == 0) return FALSE;
  // One place is kept for the terminator. "Out of memory." has 14 characters; with nMaxError 5, n
  // is 4, the buffer receives "Out " and a zero, and the result is still TRUE.
  UINT n = std::min(static_cast<UINT>(text.GetLength()), nMaxError - 1);
  std::char_traits<char16_t>::copy(lpszError, text.GetString(), n);
  lpszError[n] = 0;
  return TRUE;
}

// The base class has no text of its own: it empties the buffer and returns FALSE, which sends
// ReportError to its fallbacks.
BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError && nMaxError > 0) *lpszError = 0;
  return FALSE;
}

// Takes the exception's own message first, and the string resource nMessageID only when there is
// none.
int CException::ReportError(UINT nType, UINT nMessageID) {
  WCHAR text[512];
  CString shown;
  if (GetErrorMessage(text, 512))
    shown = text;
  else if (nMessageID != 0)
    shown.LoadString(afx_detail::caption_module(), nMessageID);
  // Tested after both sources, so that an empty text from either one still gives the box something
  // to say.
  if (shown.IsEmpty()) shown = u"An unsupported operation was attempted.";
  return afx_detail::message_box(nullptr, shown.GetString(), afx_detail::caption(), nType);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  return CopyMessage(u"Out of memory.", lpszError, nMaxError);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  return CopyMessage(u"An invalid argument was passed.", lpszError, nMaxError);
}

namespace {

// The %1 in each sentence is filled with the file name by GetErrorMessage. A cause without a case
// here, such as genericException, gets the default sentence.
const char16_t* file_message(int cause) {
  switch (cause) {
    case CFileException::none: return u"No error occurred with %1.";
    case CFileException::fileNotFound: return u"%1 was not found.";
    case CFileException::badPath: return u"%1 contains an invalid path.";
    case CFileException::tooManyOpenFiles: return u"%1 could not be opened because too many files are open.";
    case CFileException::accessDenied: return u"Access to %1 was denied.";
    case CFileException::invalidFile: return u"An invalid file handle was used with %1.";
    case CFileException::removeCurrentDir: return u"%1 could not be removed because it is the current folder.";
    case CFileException::directoryFull: return u"%1 could not be created because the folder is full.";
    case CFileException::badSeek: return u"The position in %1 could not be set.";
    case CFileException::hardIO: return u"A hardware error occurred while accessing %1.";
    case CFileException::sharingViolation: return u"%1 is in use by another handle.";
    case CFileException::lockViolation: return u"A locked region of %1 was accessed.";
    case CFileException::diskFull: return u"The disk is full while writing %1.";
    case CFileException::endOfFile: return u"%1 was read past its end.";
    default: return u"An unexpected error occurred while accessing %1.";
  }
}

}  // namespace

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  CString text = file_message(m_cause);
  // For fileNotFound and the name a.txt, "%1 was not found." becomes "a.txt was not found."
  text.Replace(u"%1", m_strFileName.IsEmpty() ? u"an unnamed file" : m_strFileName.GetString());
  return CopyMessage(text, lpszError, nMaxError);
}

// Several system codes share one cause, so the mapping cannot be reversed: a file that already
// exists is reported as accessDenied. Callers that need the exact reason must keep the system
// code, which AfxThrowFileException passes along with the cause.
int PASCAL CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case 0: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

// Returns normally for 0, so a caller can hand over an error code without testing it first.
void PASCAL CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  if (lOsError != 0) AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowMemoryException() {
  // A preallocated object: there may be no memory for a new one.
  static CMemoryException out_of_memory(FALSE);
  // Thrown as a pointer like the heap exceptions below, so one catch of CException* takes both
  // kinds.
  throw &out_of_memory;
}

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}
