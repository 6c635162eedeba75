// CFileDialog over GetOpenFileNameW / GetSaveFileNameW.
#include "afx/afxdlgs.h"
#include "app_state.h"

// Keeps an OPENFILENAMEW record whose pointers lead into the object's own buffers and strings, and
// runs the system's open or save dialog on it. The constructor fills the record, DoModal lets the
// dialog write the choice into it, and the path functions then read the result from the record.
IMPLEMENT_DYNAMIC(CFileDialog, CCmdTarget)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd) {
  m_ofn.lStructSize = sizeof(OPENFILENAMEW);
  m_ofn.Flags = dwFlags;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = MAX_PATH;
  if (lpszDefExt) {
    // The record holds only a pointer, so the text is kept in a member that lives as long as the
    // record.
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt.GetString();
  }
  afx_detail::copy_cut(lpszFileName, m_szFileName, MAX_PATH);
  if (lpszFilter) {
    // "a|b|c|d||": each '|' ends a part; the record wants nulls, the last one doubled.
    m_strFilter = lpszFilter;
    // "Text|*.txt" lacks its closing bar and gets one here; the next line adds the bar that ends
    // the whole list.
    if (!m_strFilter.IsEmpty() && m_strFilter[m_strFilter.GetLength() - 1] != u'|') m_strFilter += u'|';
    m_strFilter += u'|';
    for (int i = 0; i < m_strFilter.GetLength(); ++i)
      if (m_strFilter[i] == u'|') m_strFilter.SetAt(i, 0);
    // Taken after the last change to the string, since appending may move its characters.
    m_ofn.lpstrFilter = m_strFilter.GetString();
    m_ofn.nFilterIndex = 1;
  }
}

INT_PTR CFileDialog::DoModal() {
  // An owner the caller has put into the record takes precedence.
  if (!m_ofn.hwndOwner) m_ofn.hwndOwner = afx_detail::owner_for(m_pParentWnd, nullptr);
  if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle) m_ofn.lpstrFileTitle[0] = 0;
  BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
  // A failed dialog and a cancelled one both give IDCANCEL.
  return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : CString(); }

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  int offset = m_ofn.nFileOffset;
  // Before the dialog has run the offset is 0, so the name is cut after the last separator
  // instead. For "C:\docs\a.txt" either way gives 8 and "a.txt".
  if (offset <= 0 || offset > path.GetLength()) offset = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')) + 1;
  return path.Mid(offset);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? name : name.Left(dot);
}
