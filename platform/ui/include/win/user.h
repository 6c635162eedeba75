// Windows, window classes, message queues, timers and message boxes of the
// headless window system. Windows and queues belong to this process; broadcasts and
// message boxes are recorded under the state root (see zrt/ui.h).
#pragma once
#include <cstddef>

#include "win/errors.h"
#include "win/msgbox.h"
#include "win/types.h"

#ifndef ERROR_TLW_WITH_WSCHILD
// The guards around these codes let a definition in win/errors.h win, so a value changed here has
// no effect when that header already defines the name.
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif
#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// SendMessageTimeoutW writes the window's answer through this type. DWORD_PTR is as wide as a
// pointer, so an LRESULT fits without being cut.
typedef DWORD_PTR* PDWORD_PTR;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// By the Win32 contract the arguments are the window, WM_TIMER, the timer's id and the tick count,
// so one procedure can serve several timers by looking at the third.
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// Special window handles.
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
// The value passes through intptr_t as a positive number, so the handle is 0x000000000000FFFF and
// not a sign-extended -1. That keeps it distinct from HWND_TOPMOST.
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xffff)))
// The cast sign-extends -3 to 0xFFFFFFFFFFFFFFFD. A copy of the handle kept in 32 unsigned bits
// and widened again would no longer compare equal.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
// This is the null handle, the same value as HWND_DESKTOP; only the parameter it is passed for
// tells the two apart. This and the next three are meant for hWndInsertAfter of SetWindowPos.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

// The cast gives the smallest int, -2147483648, which no real coordinate needs. Compare it as an
// int before doing arithmetic on a position or size, since adding a negative offset to it
// overflows.
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// Window messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETREDRAW 0x000Bu
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUERYENDSESSION 0x0011u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SYSCOLORCHANGE 0x0015u
#define WM_ENDSESSION 0x0016u
#define WM_SHOWWINDOW 0x0018u
#define WM_WININICHANGE 0x001Au
// Both names are one number, 0x001A, so a switch with a case for each does not compile.
#define WM_SETTINGCHANGE WM_WININICHANGE
#define WM_DEVMODECHANGE 0x001Bu
#define WM_ACTIVATEAPP 0x001Cu
#define WM_FONTCHANGE 0x001Du
#define WM_TIMECHANGE 0x001Eu
#define WM_CANCELMODE 0x001Fu
#define WM_SETCURSOR 0x0020u
#define WM_GETMINMAXINFO 0x0024u
#define WM_SETFONT 0x0030u
#define WM_GETFONT 0x0031u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_COPYDATA 0x004Au
#define WM_NOTIFY 0x004Eu
#define WM_HELP 0x0053u
#define WM_CONTEXTMENU 0x007Bu
#define WM_STYLECHANGING 0x007Cu
#define WM_STYLECHANGED 0x007Du
#define WM_GETICON 0x007Fu
#define WM_SETICON 0x0080u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_NCCALCSIZE 0x0083u
#define WM_NCHITTEST 0x0084u
#define WM_NCPAINT 0x0085u
#define WM_NCACTIVATE 0x0086u
#define WM_GETDLGCODE 0x0087u
// A range bound and not a message of its own: it equals WM_KEYDOWN. WM_KEYFIRST and WM_KEYLAST are
// meant as the two filter arguments of GetMessageW and PeekMessageW.
#define WM_KEYFIRST 0x0100u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_DEADCHAR 0x0103u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_KEYLAST 0x0109u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_HSCROLL 0x0114u
#define WM_VSCROLL 0x0115u
#define WM_INITMENU 0x0116u
#define WM_INITMENUPOPUP 0x0117u
#define WM_MENUSELECT 0x011Fu
#define WM_ENTERIDLE 0x0121u
#define WM_CTLCOLORMSGBOX 0x0132u
#define WM_CTLCOLOREDIT 0x0133u
#define WM_CTLCOLORLISTBOX 0x0134u
#define WM_CTLCOLORBTN 0x0135u
#define WM_CTLCOLORDLG 0x0136u
#define WM_CTLCOLORSCROLLBAR 0x0137u
#define WM_CTLCOLORSTATIC 0x0138u
// The lower bound of the mouse range, equal to WM_MOUSEMOVE. The upper bound 0x020E lies past the
// last button message named here, 0x0206, so the range also takes in numbers that have no name in
// this list.
#define WM_MOUSEFIRST 0x0200u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MOUSELAST 0x020Eu
#define WM_PARENTNOTIFY 0x0210u
#define WM_POWERBROADCAST 0x0218u
#define WM_DEVICECHANGE 0x0219u
#define WM_DROPFILES 0x0233u
#define WM_WTSSESSION_CHANGE 0x02B1u
#define WM_HOTKEY 0x0312u
// By Win32 convention 0x0400 to 0x7FFF belong to the window class and 0x8000 to 0xBFFF to the
// application. The same WM_USER number can therefore mean different things to two classes and must
// not be broadcast.
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// Window styles.
#define WS_OVERLAPPED 0x00000000u
// The top bit is set, so this style turns negative when stored in a LONG such as CREATESTRUCTW's
// style. Test it with a mask, not with a comparison against zero.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// Two bits, WS_BORDER and WS_DLGFRAME together: 0x00800000 | 0x00400000 = 0x00C00000. A window
// with just a border also gives nonzero for style & WS_CAPTION, so compare the masked result with
// WS_CAPTION itself.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. Which
// meaning holds depends on the window: the first pair is for controls, the second for windows with
// a caption.
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_CHILDWINDOW WS_CHILD
// The parts add up to 0x00CF0000. WS_OVERLAPPED is zero and adds nothing, so it cannot be tested
// for as a bit.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// These bits go in dwExStyle and overlap the ordinary styles: 0x00010000 is WS_EX_CONTROLPARENT
// here but WS_TABSTOP in dwStyle, so a bit put in the wrong argument silently means something
// else.
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_MDICHILD 0x00000040u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define WS_EX_RIGHT 0x00001000u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOACTIVATE 0x08000000u

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

// Window fields.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
// The older names are the same indexes. The procedure, instance, parent and user data can hold
// pointers, so read and write them with the LongPtr calls; a LONG keeps just 32 bits.
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_HINSTANCE GWLP_HINSTANCE
#define GWL_HWNDPARENT GWLP_HWNDPARENT
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

// PeekMessageW.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

// SendMessageTimeoutW.
#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u
#define SMTO_ERRORONEXIT 0x0020u

// The bounds are in milliseconds: 10 at the least, and 2147483647, about 24.8 days, at the most.
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// One entry taken from a thread's queue. In Win32 hwnd is null for a message posted with
// PostThreadMessageW; such a message has no window procedure to go to, so the loop must handle it
// before dispatching.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
} MSG, *PMSG, *LPMSG;
static_assert(sizeof(MSG) == 48);
// The 4-byte message at offset 8 is followed by 4 bytes of padding, which puts wParam at 16 and
// lParam at 24. Time and pt then follow without a gap at 32 and 36.
static_assert(offsetof(MSG, wParam) == 16 && offsetof(MSG, time) == 32 && offsetof(MSG, pt) == 36);

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;
static_assert(sizeof(WNDCLASSW) == 72);
static_assert(offsetof(WNDCLASSW, cbWndExtra) == 20 && offsetof(WNDCLASSW, lpszClassName) == 64);

typedef struct tagWNDCLASSEXW {
  // Set this to sizeof(WNDCLASSEXW), 80, before registering. It moves style from offset 0 to 4 and
  // fills what is padding in WNDCLASSW, so the members from lpfnWndProc to lpszClassName keep the
  // same offsets in both structures.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;
static_assert(sizeof(WNDCLASSEXW) == 80);
static_assert(offsetof(WNDCLASSEXW, lpfnWndProc) == 8 && offsetof(WNDCLASSEXW, lpszClassName) == 64);

// In Win32 the lParam of WM_NCCREATE and WM_CREATE points to this. lpCreateParams carries the
// lpParam of CreateWindowExW, the usual way to hand an object to its window procedure.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width and y before x, the reverse of the argument order of
  // CreateWindowExW. Filling the structure by position in that order would swap them.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
static_assert(sizeof(CREATESTRUCTW) == 80);
static_assert(offsetof(CREATESTRUCTW, cy) == 32 && offsetof(CREATESTRUCTW, style) == 48 &&
              offsetof(CREATESTRUCTW, lpszName) == 56 && offsetof(CREATESTRUCTW, dwExStyle) == 72);

// Classes. The instance handle does not take part in a class name: one name, one class.
ZRT_API ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
ZRT_API ATOM RegisterClassExW(const WNDCLASSEXW* lpWndClass);
ZRT_API BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// Windows. A parent of HWND_MESSAGE makes a message-only window.
ZRT_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                             int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                             LPVOID lpParam);
// A real exported function here, where the Windows headers have a macro. It takes no extended
// style, so a window that needs a WS_EX_ bit must be made with CreateWindowExW.
ZRT_API HWND CreateWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                           int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
ZRT_API BOOL DestroyWindow(HWND hWnd);
ZRT_API LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// For subclassing: pass the procedure that SetWindowLongPtrW returned for GWLP_WNDPROC, so that
// messages the new procedure does not handle still reach the old one.
ZRT_API LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API BOOL IsWindow(HWND hWnd);
ZRT_API BOOL IsChild(HWND hWndParent, HWND hWnd);
ZRT_API HWND GetParent(HWND hWnd);
ZRT_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
ZRT_API LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value, so zero may be a success. Win32 callers clear the last error first
// and check it after a zero.
ZRT_API LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ZRT_API LONG GetWindowLongW(HWND hWnd, int nIndex);
ZRT_API LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
// Top-level windows (parent NULL), message-only windows (HWND_MESSAGE) or the
// children of a window, in the order they were created; names compare without case.
ZRT_API HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// To walk through several matches, pass the last window found as hWndChildAfter; the search goes
// on behind it.
ZRT_API HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
ZRT_API HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
ZRT_API HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
ZRT_API BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// nMaxCount counts characters including the terminating null, while GetWindowTextLengthW leaves
// the null out. For a text of 5 characters pass a buffer of 6.
ZRT_API int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
ZRT_API int GetWindowTextLengthW(HWND hWnd);
ZRT_API BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
ZRT_API HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
ZRT_API HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);

// Messages.
ZRT_API BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
ZRT_API BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
ZRT_API BOOL WaitMessage();
ZRT_API BOOL TranslateMessage(const MSG* lpMsg);
ZRT_API LRESULT DispatchMessageW(const MSG* lpMsg);
// Posting does not wait for the window to handle the message, so whatever a pointer in wParam or
// lParam refers to must outlive this call. SendMessageW returns after the handling.
ZRT_API BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API void PostQuitMessage(int nExitCode);
ZRT_API LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                    PDWORD_PTR lpdwResult);
ZRT_API BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API BOOL InSendMessage();
// The number is known just at run time, so compare it with if and not in a switch. Win32 hands out
// 0xC000 to 0xFFFF, and the same string gives the same number.
ZRT_API UINT RegisterWindowMessageW(LPCWSTR lpString);

// Timers: WM_TIMER comes through the queue of the thread that set the timer.
ZRT_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
ZRT_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Message boxes: recorded and answered from a script (zrt/ui.h).
ZRT_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
ZRT_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
ZRT_API int MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId);
ZRT_API BOOL MessageBeep(UINT uType);

// The rest of the window system.
#include "win/windowing.h"
#include "win/dialogs.h"
#include "win/controls.h"
#include "win/menus.h"
#include "win/paint.h"
#include "win/icons.h"
#include "win/help.h"
