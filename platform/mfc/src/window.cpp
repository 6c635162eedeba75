// CWnd over the window system: the handle maps, the window procedure that runs
// messages through the message map, creation and destruction.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "afx/afxwin.h"
#include "app_state.h"
#include "message_map.h"
#include "win/ids.h"

// Ties CWnd objects to window handles and runs the windows' messages through them. CreateEx leaves
// the object in a per-thread slot, and AfxWndProc attaches it when the first message arrives; a
// window of a foreign class is subclassed afterwards instead. From then on a message goes from
// AfxWndProc to WindowProc and OnWndMsg, which tries commands, notifications and the message map,
// and what stays unhandled goes to DefWindowProc. At WM_NCDESTROY the object is detached and
// PostNcDestroy runs last. Permanent objects are shared by the process under a lock, temporary
// wrappers belong to one thread.
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

namespace {

using PermanentMap = afx_detail::ProcessMap<HWND, CWnd*>;
PermanentMap& permanent() { return PermanentMap::get(); }

// Wrappers made by FromHandle for handles without an object, per thread.
struct TemporaryMaps {
  // Owns the wrappers: a pointer from FromHandle may die when free_temporary_objects runs, in
  // OnIdle or at the thread's end, so it must not be kept across messages.
  std::unordered_map<HWND, std::unique_ptr<CWnd>> windows;
  void clear() {
    for (auto& [h, w] : windows) w->m_hWnd = nullptr;  // the windows stay
    windows.clear();
  }
  ~TemporaryMaps() { clear(); }
};

thread_local TemporaryMaps temporaries;
// The object whose window is being created on this thread: it is attached at
// the window's first message.
thread_local CWnd* creating = nullptr;
// The message being handled, for Default().
thread_local MSG current_message{};

constexpr const char16_t* kWindowClass = u"AfxWnd";

const char16_t* library_class() {
  static std::once_flag once;
  // The class is registered once per process, even when two threads create their first windows
  // together.
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AfxWndProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
  });
  return kWindowClass;
}

HINSTANCE instance_for(const void* object) {
  HINSTANCE h = zrt::modules::instance_of(object);
  return h ? h : GetModuleHandleW(nullptr);
}

}  // namespace

struct AfxWindowAccess {
  static void post_nc_destroy(CWnd* w) { w->PostNcDestroy(); }
  static BOOL child_notify(CWnd* w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return w->OnChildNotify(message, wParam, lParam, result);
  }
};

namespace afx_detail {
void free_temporary_objects() {
  temporaries.clear();
  free_temporary_gdi_objects();
}
}  // namespace afx_detail

// The window is gone: the object lets go of it, a main window ends its thread's loop.
static void window_destroyed(CWnd* wnd) {
  // Detached first, so that the handle, which the system may reuse, no longer leads to this
  // object.
  wnd->Detach();
  CWinThread* thread = AfxGetThread();
  // The 0 posted here reaches CWinThread::Run as the wParam of WM_QUIT and becomes the exit code.
  if (thread && thread->m_pMainWnd == wnd) {
    thread->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  afx_detail::forget_main_window(wnd);
  // Must stay last: an override of PostNcDestroy commonly deletes the object, so wnd may not be
  // used after it.
  AfxWindowAccess::post_nc_destroy(wnd);
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
  if (!wnd && creating) {
    // Emptied before the message is handled, so a child window created by that handler is not
    // attached to this same object.
    wnd = std::exchange(creating, nullptr);
    wnd->Attach(hWnd);
  }
  if (!wnd) return DefWindowProcW(hWnd, message, wParam, lParam);
  // Messages nest, since a handler may send others. The previous one is saved here and restored
  // after the call, so that Default() in the outer handler still sees its own message.
  MSG outer = std::exchange(current_message, MSG{hWnd, message, wParam, lParam, 0, {}, 0});
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    // A handler's exception ends at the window procedure, shown to the user.
    e->ReportError(MB_ICONEXCLAMATION);
    e->Delete();
    // -1 from WM_CREATE makes the creation fail, so a window whose set-up threw does not stay half
    // built.
    result = message == WM_CREATE ? -1 : 0;
  }
  current_message = outer;
  if (message == WM_NCDESTROY && wnd->m_hWnd == hWnd) window_destroyed(wnd);
  return result;
}

CWnd::~CWnd() {
  // Temporary wrappers are not in the permanent map, so deleting one leaves its window alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    if (IsWindow(m_hWnd) && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) DestroyWindow();
    if (m_hWnd) UnsubclassWindow();  // another thread's window goes on with its own procedure
  }
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto& map = permanent();
  std::lock_guard g(map.lock);
  auto it = map.items.find(hWnd);
  return it == map.items.end() ? nullptr : it->second;
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  // A handle that is no longer a window gives null, not a wrapper.
  if (!hWnd || !IsWindow(hWnd)) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
  auto& slot = temporaries.windows[hWnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hWnd;
  }
  return slot.get();
}

BOOL CWnd::Attach(HWND hWndNew) {
  // An object holds one window at a time and must be detached before it takes another.
  if (!hWndNew || m_hWnd) return FALSE;
  auto& map = permanent();
  std::lock_guard g(map.lock);
  // The map refuses a second object for the same handle; m_hWnd is set only after the entry is
  // made, so the two agree.
  if (!map.items.emplace(hWndNew, this).second) return FALSE;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = std::exchange(m_hWnd, nullptr);
  if (h) {
    auto& map = permanent();
    std::lock_guard g(map.lock);
    auto it = map.items.find(h);
    // Removes the entry only if it names this object, since a temporary wrapper can hold the
    // handle of another object's window.
    if (it != map.items.end() && it->second == this) map.items.erase(it);
  }
  m_pfnSuper = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attached before the procedure is replaced, so that the first message through AfxWndProc
  // already finds the object.
  if (!IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  if (!old) {
    Detach();
    return FALSE;
  }
  // A window that already uses AfxWndProc must not store it here: DefWindowProc would call back
  // into AfxWndProc without end.
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  // The old procedure goes back before Detach, which clears both m_hWnd and m_pfnSuper.
  if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // A class named by the caller or by an override is kept; the library's class fills in when there
  // is none.
  if (!cs.lpszClass) cs.lpszClass = library_class();
  return TRUE;
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, CCreateContext*) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Turns edges into a size: left 10, right 110, top 20, bottom 70 gives 100 by 50. For a child
  // window the menu argument carries the control's id.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs{};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.hInstance = instance_for(this);
  cs.lpCreateParams = lpParam;
  // A refusal still calls PostNcDestroy, so that an object which frees itself there is not leaked;
  // nothing of the object is used afterwards.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  // The previous value is kept because a window can be created while another creation is still
  // under way on this thread.
  CWnd* outer = std::exchange(creating, this);
  HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                              cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Also clears the slot when a foreign class never went through AfxWndProc; otherwise the next
  // unrelated window would be attached to this object.
  creating = outer;
  if (!hwnd) return FALSE;
  // A class of another procedure: its creation messages went there; the rest come here.
  if (m_hWnd != hwnd && !SubclassWindow(hwnd)) return FALSE;
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  bool mine = FromHandlePermanent(h) == this;
  BOOL ok = ::DestroyWindow(h);
  // An attached window whose messages did not come through AfxWndProc.
  if (ok && mine && m_hWnd == h) Detach();
  return ok;
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // FALSE from OnWndMsg means that nobody handled the message, and result is then taken from the
  // default procedure.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed window falls back to the procedure it had before, which keeps a standard control
  // working as one.
  if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Uses the parameters the message arrived with, so changes a handler makes to its arguments have
// no effect here. Outside a message it returns 0.
LRESULT CWnd::Default() {
  const MSG& m = current_message;
  if (!m.hwnd) return 0;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // The low word is the control or menu id, the high word the code: a click on button 5 arrives as
  // 5 with code 0, BN_CLICKED.
  return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

namespace {
// The header every WM_NOTIFY record begins with.
struct NotifyHeader {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
}  // namespace

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
  if (!header) return FALSE;
  AFX_NOTIFY notify{pResult, reinterpret_cast<NMHDR*>(lParam)};
  // Packs the low 16 bits of the code under WM_NOTIFY, where OnCmdMsg takes them apart again: a
  // code of -2 travels as 0xFFFE, so map entries are compared in that form.
  return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(MAKELONG(LOWORD(header->code), WM_NOTIFY)),
                  &notify, nullptr);
}

namespace {

// Relies on the control colour messages having consecutive numbers.
bool is_ctlcolor(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }

template <class F>
F handler(const AFX_MSGMAP_ENTRY* e) {
  return reinterpret_cast<F>(e->pfn);
}

// An owner-drawn control's request goes to the control's own object when it has one.
bool reflect_to_child(CWnd* parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND child = nullptr;
  if (message == WM_DRAWITEM) {
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // A menu item has no child window; child stays null, no object is found, and the caller goes
    // on with its default.
    if (dis && dis->CtlType != ODT_MENU) child = dis->hwndItem;
  } else if (message == WM_MEASUREITEM) {
    const auto* mis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
    // WM_MEASUREITEM carries no window handle, so the control is looked up by its id in the
    // parent.
    if (mis && mis->CtlType != ODT_MENU) child = GetDlgItem(parent->m_hWnd, static_cast<int>(mis->CtlID));
  }
  CWnd* object = CWnd::FromHandlePermanent(child);
  return object && object != parent && AfxWindowAccess::child_notify(object, message, wParam, lParam, result);
}

}  // namespace

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    // Commands have no result of their own; 1 marks the message as handled.
    if (pResult) *pResult = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    if (!OnNotify(wParam, lParam, &result)) return FALSE;
    if (pResult) *pResult = result;
    return TRUE;
  }
  // The colour messages share one map entry, WM_CTLCOLOR; the handler learns the kind from its
  // last argument, the distance from WM_CTLCOLORMSGBOX.
  UINT wanted = is_ctlcolor(message) ? WM_CTLCOLOR : message;
  const AFX_MSGMAP_ENTRY* e = afx_detail::find_entry(this, [&](const AFX_MSGMAP_ENTRY& x) {
    // A registered message gets its number at run time, so the entry points to the variable that
    // holds it; a null pointer matches nothing.
    if (x.nMessage == kAfxRegisteredMessage) return x.pnRegisteredMessage && *x.pnRegisteredMessage == message;
    return x.nMessage == wanted && x.nSig != AfxSigCmd_v && x.nSig != AfxSigNotify_v;
  });
  if (!e) {
    // Offered to the control only when the parent's map has no entry, so a handler in the parent
    // comes first.
    if ((message == WM_DRAWITEM || message == WM_MEASUREITEM) && reflect_to_child(this, message, wParam, lParam, &result)) {
      if (pResult) *pResult = result;
      return TRUE;
    }
    return FALSE;
  }
  // The signature decides which type the stored pointer is cast back to. It must match the
  // handler's real type, so a new signature needs a case here that unpacks wParam and lParam for
  // it.
  switch (e->nSig) {
    case AfxSig_l_w_l:
      result = (this->*handler<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e))(wParam, lParam);
      break;
    case AfxSig_v_v: (this->*e->pfn)(); break;
    case AfxSig_v_up: (this->*handler<void (CCmdTarget::*)(UINT_PTR)>(e))(static_cast<UINT_PTR>(wParam)); break;
    case AfxSig_v_i_DIS:
      (this->*handler<void (CCmdTarget::*)(int, LPDRAWITEMSTRUCT)>(e))(static_cast<int>(wParam),
                                                                        reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      // The handler returns nothing, so TRUE is supplied to tell the system that the item was
      // drawn.
      result = TRUE;
      break;
    case AfxSig_v_i_MIS:
      (this->*handler<void (CCmdTarget::*)(int, LPMEASUREITEMSTRUCT)>(e))(
          static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      result = TRUE;
      break;
    case AfxSig_hbr_DC_W_u: {
      HBRUSH brush = (this->*handler<HBRUSH (CCmdTarget::*)(CDC*, CWnd*, UINT)>(e))(
          CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),
          message - WM_CTLCOLORMSGBOX);
      result = reinterpret_cast<LRESULT>(brush);
      break;
    }
    case AfxSig_v_u_l:
      (this->*handler<void (CCmdTarget::*)(UINT, LPARAM)>(e))(static_cast<UINT>(wParam), lParam);
      break;
    case AfxSig_v_u_u_Scroll:
      // The scroll bar's own object when it has one (a control attached by the dialog).
      (this->*handler<void (CCmdTarget::*)(UINT, UINT, CScrollBar*)>(e))(
          LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))));
      break;
    case AfxSig_b_u_dwp:
      result = (this->*handler<BOOL (CCmdTarget::*)(UINT, DWORD_PTR)>(e))(static_cast<UINT>(wParam),
                                                                          static_cast<DWORD_PTR>(lParam));
      break;
    // An entry with an unknown signature is not called, and the message goes to the default
    // procedure.
    default: return FALSE;
  }
  if (pResult) *pResult = result;
  return TRUE;
}

// Handlers a derived map names without overriding them do what the window would do anyway.
void CWnd::OnTimer(UINT_PTR) { Default(); }
// Reached when a map names the handler without overriding it; the entry kept OnWndMsg from asking
// the control, so that is done here before the default.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
  LRESULT result = 0;
  if (!reflect_to_child(this, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(lpDrawItemStruct), &result)) Default();
}
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  LRESULT result = 0;
  if (!reflect_to_child(this, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(lpMeasureItemStruct), &result)) Default();
}
// A control class overrides this to draw or measure itself; FALSE leaves the request with the
// parent.
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCTSTR lpszString) { SetWindowTextW(m_hWnd, lpszString); }

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  return GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

int CWnd::GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }

void CWnd::GetWindowText(CString& rString) const {
  int length = std::max(GetWindowTextLengthW(m_hWnd), 0);
  LPTSTR buffer = rString.GetBuffer(length);
  // The count includes the terminator, hence one more than the length GetBuffer was asked for.
  int got = GetWindowTextW(m_hWnd, buffer, length + 1);
  // The text can change between the two calls, so the length actually copied is used, not the one
  // measured first.
  rString.ReleaseBuffer(got >= 0 && got <= length ? got : 0);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void(CALLBACK* lpfnTimer)(HWND, UINT, UINT_PTR, DWORD)) {
  return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

// May return a temporary wrapper, which is for use at once and not for keeping.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

int CWnd::GetDlgCtrlID() const { return static_cast<int>(GetWindowLongW(m_hWnd, GWL_ID)); }

int CWnd::SetDlgCtrlID(int nID) { return static_cast<int>(SetWindowLongW(m_hWnd, GWL_ID, nID)); }

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }

DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
