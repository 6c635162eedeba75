// Worker threads and the message loop of a thread object.
#include "afx/afxwin.h"
#include "app_state.h"

// Starts threads around CWinThread objects and runs their message loops. CreateThread passes the
// object to thread_start, which records it as the thread's current object and calls either the
// worker function or InitInstance and Run. Both ways out, returning or AfxEndThread, pass through
// leave_thread, which frees the thread's temporary objects before the thread object may delete
// itself.
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {
thread_local CWinThread* current_thread = nullptr;
}

struct AfxThreadAccess {
  static UINT run(CWinThread* t) {
    if (t->m_pfnThreadProc) return t->m_pfnThreadProc(t->m_pThreadParams);
    // When InitInstance returns FALSE, as the base version does, no loop runs and ExitInstance
    // supplies the exit code.
    return static_cast<UINT>(t->InitInstance() ? t->Run() : t->ExitInstance());
  }
};

namespace afx_detail {
void set_current_thread(CWinThread* thread) { current_thread = thread; }
}  // namespace afx_detail

CWinThread* AfxGetThread() { return current_thread; }

namespace {

void leave_thread(CWinThread* thread, BOOL remove) {
  afx_detail::free_temporary_objects();
  current_thread = nullptr;
  // Comes last, because with m_bAutoDelete set the object is gone afterwards; thread_start holds
  // the exit code in a local for the same reason.
  if (thread && remove) thread->Delete();
}

DWORD WINAPI thread_start(LPVOID parameter) {
  auto* thread = static_cast<CWinThread*>(parameter);
  current_thread = thread;
  UINT code = AfxThreadAccess::run(thread);
  leave_thread(thread, TRUE);
  return code;
}

}  // namespace

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  // The handle is kept until the destructor, so one object can start one thread and no second.
  if (m_hThread) return FALSE;
  DWORD id = 0;
  // Suspended until the object knows its handle and id.
  m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, thread_start, this, dwCreateFlags | CREATE_SUSPENDED, &id);
  if (!m_hThread) return FALSE;
  m_nThreadID = id;
  if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
  return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::InitInstance() { return FALSE; }

CWnd* CWinThread::GetMainWnd() { return m_pActiveWnd ? m_pActiveWnd : m_pMainWnd; }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  // From the target window up to the main window, each object may take the message.
  HWND top = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    // Looks up permanent objects only, so windows without an object are passed over and no
    // wrappers are made.
    if (CWnd* wnd = CWnd::FromHandlePermanent(h); wnd && wnd->PreTranslateMessage(pMsg)) return TRUE;
    if (h == top) break;
  }
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG) {
  afx_detail::free_temporary_objects();
  return FALSE;
}

int CWinThread::Run() {
  MSG msg{};
  for (;;) {
    // OnIdle is called with 0, 1, 2 and so on while the queue stays empty and it returns TRUE; the
    // base version returns FALSE at once, and the loop then blocks in GetMessageW.
    for (LONG idle = 0; !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);)
      if (!OnIdle(idle++)) break;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT, whose wParam becomes the exit code; -1 is an error and leaves m_nExitCode as
    // it was.
    if (got <= 0) {
      if (got == 0) m_nExitCode = static_cast<int>(msg.wParam);
      return ExitInstance();
    }
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

int CWinThread::ExitInstance() { return m_nExitCode; }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (!pfnThreadProc) return nullptr;
  auto* thread = new CWinThread(pfnThreadProc, pParam);
  if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return nullptr;
  }
  // Once running, the thread may finish and delete its object, so a caller that wants to use the
  // returned pointer should ask for CREATE_SUSPENDED.
  if (!(dwCreateFlags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

// Repeats the clean-up of thread_start, because ExitThread does not return there.
void AfxEndThread(UINT nExitCode, BOOL bDelete) {
  leave_thread(current_thread, bDelete);
  ExitThread(nExitCode);
}
