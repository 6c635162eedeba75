// Command targets and message maps, windows, threads and the application object.
#pragma once

#include "afx/afx.h"
#include "afx/afxcoll.h"
#include "afx/afxgdi.h"
#include "win/msgbox.h"
#include "win/thread.h"
#include "win/user.h"

// Messages and codes the maps dispatch; the control headers may define them too.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019u
#endif
#ifndef WM_DRAWITEM
#define WM_DRAWITEM 0x002Bu
#endif
#ifndef WM_MEASUREITEM
#define WM_MEASUREITEM 0x002Cu
#endif
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef BN_DOUBLECLICKED
#define BN_DOUBLECLICKED 5
#endif
#ifndef EN_KILLFOCUS
#define EN_KILLFOCUS 0x0200
#endif
#ifndef EN_CHANGE
#define EN_CHANGE 0x0300
#endif
#ifndef LBN_SELCHANGE
#define LBN_SELCHANGE 1
#endif
#ifndef LBN_SETFOCUS
#define LBN_SETFOCUS 4
#endif
#ifndef CBN_SELCHANGE
#define CBN_SELCHANGE 1
#endif
#ifndef CBN_DROPDOWN
#define CBN_DROPDOWN 7
#endif
#ifndef CBN_SELENDOK
#define CBN_SELENDOK 9
#endif
#ifndef SW_SHOWDEFAULT
#define SW_SHOWDEFAULT 10
#endif
#ifndef THREAD_PRIORITY_NORMAL
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#endif

#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<int>(-1))
#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000

// Records the window system owns; only pointers pass through the maps here.
struct tagNMHDR;
typedef struct tagNMHDR NMHDR;
typedef struct tagNMHDR* LPNMHDR;
struct tagDRAWITEMSTRUCT;
typedef struct tagDRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
struct tagMEASUREITEMSTRUCT;
typedef struct tagMEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;
typedef CREATESTRUCTW CREATESTRUCT;
typedef CREATESTRUCTW* LPCREATESTRUCT;

class CCmdTarget;
class CWnd;
class CDC;
class CScrollBar;
class CWinApp;
struct CCreateContext;

// ---- message maps ----

typedef void (CCmdTarget::*AFX_PMSG)();

// How an entry's handler is called.
enum AfxSig : UINT_PTR {
  AfxSig_end = 0,
  AfxSigCmd_v,         // void ()                                     WM_COMMAND
  AfxSigNotify_v,      // void (NMHDR*, LRESULT*)                     WM_NOTIFY
  AfxSig_l_w_l,        // LRESULT (WPARAM, LPARAM)                    ON_MESSAGE, registered
  AfxSig_v_v,          // void ()                                     WM_CLOSE, WM_DESTROY, WM_PAINT
  AfxSig_v_up,         // void (UINT_PTR)                             WM_TIMER
  AfxSig_v_i_DIS,      // void (int, LPDRAWITEMSTRUCT)                WM_DRAWITEM
  AfxSig_v_i_MIS,      // void (int, LPMEASUREITEMSTRUCT)             WM_MEASUREITEM
  AfxSig_hbr_DC_W_u,   // HBRUSH (CDC*, CWnd*, UINT)                  WM_CTLCOLOR*
  AfxSig_v_u_l,        // void (UINT, LPARAM)                         WM_SYSCOMMAND
  AfxSig_v_u_u_Scroll, // void (UINT, UINT, CScrollBar*)              WM_HSCROLL
  AfxSig_b_u_dwp,      // BOOL (UINT, DWORD_PTR)                      WM_DEVICECHANGE
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // WM_COMMAND, WM_NOTIFY, a window message, or kAfxRegisteredMessage
  UINT nCode;     // notification code (low word for WM_NOTIFY)
  UINT nID;       // control id range
  UINT nLastID;
  UINT_PTR nSig;
  AFX_PMSG pfn;
  const UINT* pnRegisteredMessage;  // ON_REGISTERED_MESSAGE's variable
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

inline constexpr UINT kAfxRegisteredMessage = 0xC000;

struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
  AFX_PMSG pmf;
};

// What OnCmdMsg gets as pExtra for a WM_NOTIFY.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

#define DECLARE_MESSAGE_MAP()                        \
 protected:                                          \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                         \
    using ThisClass [[maybe_unused]] = theClass;                                   \
    using TheBaseClass = baseClass;                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                  \
  {0, 0, 0, 0, AfxSig_end, nullptr, nullptr}                               \
  }                                                                        \
  ;                                                                        \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                        &_messageEntries[0]};              \
  return &messageMap;                                                      \
  }

// The handler's type is checked against the signature the entry calls it with.
#define ZRT_AFX_PMSG(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(fn))

#define ON_COMMAND(id, memberFxn)                                                                  \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(static_cast<WORD>(id)),                              \
   static_cast<UINT>(static_cast<WORD>(id)), AfxSigCmd_v, ZRT_AFX_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                     \
  {WM_COMMAND, static_cast<UINT>(static_cast<WORD>(wNotifyCode)),                                 \
   static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSigCmd_v, \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                       \
  {WM_NOTIFY, static_cast<UINT>(static_cast<WORD>(wNotifyCode)),                                   \
   static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), AfxSigNotify_v, \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_l_w_l, ZRT_AFX_PMSG(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), memberFxn)},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                             \
  {kAfxRegisteredMessage, 0, 0, 0, AfxSig_l_w_l, ZRT_AFX_PMSG(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), memberFxn), \
   &(nMessageVariable)},
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, 0, AfxSig_v_up, ZRT_AFX_PMSG(void (CCmdTarget::*)(UINT_PTR), &ThisClass::OnTimer)},
#define ON_WM_DRAWITEM()                       \
  {WM_DRAWITEM, 0, 0, 0, AfxSig_v_i_DIS,       \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(int, LPDRAWITEMSTRUCT), &ThisClass::OnDrawItem)},
#define ON_WM_MEASUREITEM()                    \
  {WM_MEASUREITEM, 0, 0, 0, AfxSig_v_i_MIS,    \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(int, LPMEASUREITEMSTRUCT), &ThisClass::OnMeasureItem)},
#define ON_WM_CTLCOLOR()                       \
  {WM_CTLCOLOR, 0, 0, 0, AfxSig_hbr_DC_W_u,    \
   ZRT_AFX_PMSG(HBRUSH (CCmdTarget::*)(CDC*, CWnd*, UINT), &ThisClass::OnCtlColor)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_v_v, ZRT_AFX_PMSG(void (CCmdTarget::*)(), &ThisClass::OnClose)},
#define ON_WM_DESTROY() \
  {WM_DESTROY, 0, 0, 0, AfxSig_v_v, ZRT_AFX_PMSG(void (CCmdTarget::*)(), &ThisClass::OnDestroy)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_v_v, ZRT_AFX_PMSG(void (CCmdTarget::*)(), &ThisClass::OnPaint)},
#define ON_WM_SYSCOMMAND()                  \
  {WM_SYSCOMMAND, 0, 0, 0, AfxSig_v_u_l,    \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(UINT, LPARAM), &ThisClass::OnSysCommand)},
#define ON_WM_HSCROLL()                            \
  {WM_HSCROLL, 0, 0, 0, AfxSig_v_u_u_Scroll,       \
   ZRT_AFX_PMSG(void (CCmdTarget::*)(UINT, UINT, CScrollBar*), &ThisClass::OnHScroll)},
#define ON_WM_DEVICECHANGE()                    \
  {WM_DEVICECHANGE, 0, 0, 0, AfxSig_b_u_dwp,    \
   ZRT_AFX_PMSG(BOOL (CCmdTarget::*)(UINT, DWORD_PTR), &ThisClass::OnDeviceChange)},

class AFX_CLASS CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  // Commands (nCode a notification, HIWORD 0) and notifications (nCode
  // MAKELONG(code, WM_NOTIFY), pExtra an AFX_NOTIFY) through the message map,
  // derived classes' entries first. TRUE when a handler took it.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
  // The wait cursor of the calling thread, counted: shown by the first Begin, the
  // cursor before it back with the last End; Restore shows it again while counted.
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  friend struct AfxMapAccess;
};

// ---- windows ----

class AFX_CLASS CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd() = default;
  // Destroys a window it still owns.
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object attached to the window, or a temporary one that lives until
  // the thread is next idle; null for a handle that is no window.
  static CWnd* PASCAL FromHandle(HWND hWnd);
  static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Attaches and routes the window's messages through this object's map.
  BOOL SubclassWindow(HWND hWnd);
  HWND UnsubclassWindow();

  // A child window (WS_CHILD is added). A null class is the library's own.
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                        int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL PreTranslateMessage(MSG* pMsg);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void SetWindowText(LPCTSTR lpszString);
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD));
  BOOL KillTimer(UINT_PTR nIDEvent);
  CWnd* GetParent() const;
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int nID);
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // The window as a dialog: its children by id.
  CWnd* GetDlgItem(int nID) const;
  int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
  int GetDlgItemText(int nID, CString& rString) const;
  void SetDlgItemText(int nID, LPCTSTR lpszString);
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  void CheckDlgButton(int nIDButton, UINT nCheck);
  UINT IsDlgButtonChecked(int nIDButton) const;
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;
  // The window that had the focus.
  CWnd* SetFocus();
  static CWnd* PASCAL GetFocus();
  // FALSE when the style stays as it was; nFlags (SWP_*) apply the change to the frame.
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  // The font the window (a control, a dialog) draws its text with.
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
  CFont* GetFont() const;
  // The client area's DC, to give back with ReleaseDC.
  CDC* GetDC();
  int ReleaseDC(CDC* pDC);
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  void ScreenToClient(LPPOINT lpPoint) const;
  void ScreenToClient(LPRECT lpRect) const;
  void ClientToScreen(LPPOINT lpPoint) const;
  void ClientToScreen(LPRECT lpRect) const;
  void Invalidate(BOOL bErase = TRUE);
  void UpdateWindow();
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;
  // A child over its parent, a popup over its owner or else the screen.
  void CenterWindow(CWnd* pAlternateOwner = nullptr);

  // A null caption is the calling module's application title.
  __attribute__((visibility("hidden"))) int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr,
                                                        UINT nType = MB_OK);

  // Runs a message through the map, else the default procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // A request the control sent its parent (WM_DRAWITEM, WM_MEASUREITEM), passed
  // back to the control's object; TRUE when it took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // After the window is gone (WM_NCDESTROY); a window object made with new may delete itself here.
  virtual void PostNcDestroy();
  // The default procedure with the message being handled.
  LRESULT Default();

  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
  afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);

  WNDPROC m_pfnSuper = nullptr;  // the procedure a subclassed window had

 private:
  friend struct AfxWindowAccess;
};

// The window procedure of the library's windows and of subclassed ones.
AFX_API LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- threads ----

typedef UINT(AFX_CDECL* AFX_THREADPROC)(LPVOID);

class AFX_CLASS CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread() = default;
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam) : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}
  ~CWinThread() override;

  // Starts the worker (a CREATE_SUSPENDED thread waits for ResumeThread).
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
  DWORD ResumeThread();
  operator HANDLE() const { return m_hThread; }

  virtual BOOL InitInstance();
  // The message loop until WM_QUIT; the result is ExitInstance's.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Frees the thread's temporary window objects; FALSE: no more idle work.
  virtual BOOL OnIdle(LONG lCount);
  virtual int ExitInstance();
  // Deletes the object when m_bAutoDelete is set.
  virtual void Delete();
  virtual CWnd* GetMainWnd();

  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;

 protected:
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  int m_nExitCode = 0;  // of the last WM_QUIT
  friend struct AfxThreadAccess;
};

// A worker thread running pfnThreadProc(pParam). Its object deletes itself
// (closing m_hThread) when the thread ends, unless m_bAutoDelete is cleared
// while the thread is still suspended. Priorities are not kept by this platform.
AFX_API CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                                   UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                                   LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Ends the calling worker thread of AfxBeginThread.
[[noreturn]] AFX_API void AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);
// The thread object of the calling thread: the application in AfxWinMain's
// thread, the worker's object in a worker; else null.
AFX_API CWinThread* AfxGetThread();

// ---- the application ----

class AFX_CLASS CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // The title: lpszAppName, else the module's string AFX_IDS_APP_TITLE, else
  // the module's file name without its extension.
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  int Run() override;
  int ExitInstance() override;
  // AfxMessageBox's box: owned by the main window, titled with the application's title.
  virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);
  // An icon of the application's module.
  HICON LoadIcon(UINT nIDResource) const;
  HICON LoadIcon(LPCTSTR lpszResourceName) const;
  // There is no help viewer on this platform: the command is taken and does nothing.
  afx_msg void OnHelp();

  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWDEFAULT;

 private:
  friend struct AfxAppAccess;
  CString app_name_;
  CString exe_name_;
  CString command_line_;
  bool in_module_ = false;  // the object of a DLL rather than of the program

  DECLARE_MESSAGE_MAP()
};

// ---- dialogs and data exchange ----

class CDialog;

// Thrown by data exchange to end UpdateData with FALSE (the user was told why).
class AFX_CLASS CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
 public:
  explicit CUserException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}
};
[[noreturn]] AFX_API void AfxThrowUserException();

// One run of DoDataExchange: which way the values go and the control in hand.
class AFX_CLASS CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  // The control with that id (a missing one is a fault of the program: CInvalidArgException).
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Puts the focus back on the last prepared control (an edit's text selected)
  // and ends the exchange.
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

// A dialog of a template in the module that constructs the object.
class AFX_CLASS CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  __attribute__((visibility("hidden"))) CDialog() : m_hResource(AfxGetResourceHandle()) {}
  __attribute__((visibility("hidden"))) explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
      : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)),
        m_nIDHelp(nIDTemplate),
        m_pParentWnd(pParentWnd),
        m_hResource(AfxGetResourceHandle()) {}
  __attribute__((visibility("hidden"))) explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr)
      : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd), m_hResource(AfxGetResourceHandle()) {}
  ~CDialog() override;

  // Runs the dialog modally: IDOK, IDCANCEL or EndDialog's value; -1 when it
  // could not be made. Without a parent the owner is the thread's main window.
  virtual INT_PTR DoModal();
  // A modeless dialog; FALSE when it could not be made.
  virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  void EndDialog(int nResult);

  // Runs DoDataExchange; FALSE when a value was refused (the user was told, the
  // focus is on its control).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  void GotoDlgCtrl(CWnd* pWndCtrl);
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void SetDefID(UINT nID);
  DWORD GetDefID() const;

  virtual BOOL OnInitDialog();
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;

 protected:
  using CWnd::Create;  // a child window of a class, as CWnd makes it
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* pDX);

  CWnd* m_pParentWnd = nullptr;
  HINSTANCE m_hResource;  // the module whose template this is

 private:
  friend struct AfxDialogAccess;
  DECLARE_MESSAGE_MAP()
};

// Data exchange between a dialog's controls and its members (DWORD is UINT here). A value that
// cannot be read, or is out of range, is shown to the user and fails the exchange.
AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
AFX_API void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The 0-based index of the checked button of the group that starts at nIDC; -1 none.
AFX_API void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// An index beyond the list selects nothing and reads back -1.
AFX_API void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
AFX_API void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
AFX_API void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
// Attaches the control to rControl once (its messages go through its map).
AFX_API void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
AFX_API void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
AFX_API void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
AFX_API void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
AFX_API void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);

// The wait cursor for the life of the object.
class AFX_CLASS CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore();
};

// The program's entry: the application object's InitInstance, then Run (or
// ExitInstance when InitInstance gives FALSE); the result is the exit code.
// A program's main() returns AfxWinMain(argc, argv).
AFX_API int AfxWinMain(int argc, char** argv);
// Nothing to set up on this platform (no control containers).
AFX_API void AfxEnableControlContainer();

namespace afx_detail {
// The application object of a module, else the program's, else null.
AFX_API CWinApp* app_of(HINSTANCE module);
AFX_API int message_box(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type);
}  // namespace afx_detail

// The calling module's application object (a DLL's own one, from its exports
// and its threads alike), else the program's.
AFX_MODULE_LOCAL CWinApp* AfxGetApp() { return afx_detail::app_of(AfxGetInstanceHandle()); }
AFX_MODULE_LOCAL LPCTSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszAppName : u"";
}
AFX_MODULE_LOCAL CWnd* AfxGetMainWnd() {
  if (CWinThread* thread = AfxGetThread())
    if (CWnd* wnd = thread->GetMainWnd()) return wnd;
  CWinApp* app = AfxGetApp();
  return app ? app->GetMainWnd() : nullptr;
}

// Through the calling module's application object (its title, its main window).
AFX_MODULE_LOCAL int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
  return afx_detail::message_box(nullptr, lpszText, nullptr, nType);
}
AFX_MODULE_LOCAL int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1)) {
  CString text;
  text.LoadString(nIDPrompt);
  return AfxMessageBox(text.GetString(), nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

inline int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
  return afx_detail::message_box(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

#include "afx/afxwinctl.h"
