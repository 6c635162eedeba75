// Synchronisation objects.
#include "afx/afxmt.h"

// Puts kernel objects and critical sections behind one Lock and Unlock interface, which
// CSingleLock uses through a CSyncObject pointer while remembering whether it holds the lock.
IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)
IMPLEMENT_DYNAMIC(CEvent, CSyncObject)

CSyncObject::~CSyncObject() {
  if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
  if (!m_hObject) return FALSE;
  DWORD r = WaitForSingleObject(m_hObject, dwTimeout);
  // An abandoned mutex still passes to the waiting thread, so it counts as locked and must be
  // released.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_sect); }
CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

// The timeout is ignored: a critical section waits until it is free, so this cannot fail by timing
// out.
BOOL CCriticalSection::Lock(DWORD) {
  EnterCriticalSection(&m_sect);
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  LeaveCriticalSection(&m_sect);
  return TRUE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName) {
  m_hObject = CreateEventW(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName);
}

BOOL CEvent::SetEvent() { return m_hObject && ::SetEvent(m_hObject); }
BOOL CEvent::PulseEvent() { return m_hObject && ::PulseEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return m_hObject && ::ResetEvent(m_hObject); }

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject) {
  if (bInitialLock) Lock();
}

BOOL CSingleLock::Lock(DWORD dwTimeOut) {
  // A repeated Lock on a held object reports TRUE without locking again, so a single Unlock
  // releases it.
  if (!m_pObject || m_bAcquired) return m_bAcquired;
  m_bAcquired = m_pObject->Lock(dwTimeOut);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  if (m_pObject && m_bAcquired) m_bAcquired = !m_pObject->Unlock();
  return !m_bAcquired;
}
