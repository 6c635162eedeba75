// Window calls beyond the core: state, focus, relations, geometry, system
// colours and metrics. The headless screen is 1024 x 768 at 96 dpi.
#pragma once
#include "win/user.h"

// These are plain numbers, not flags: 3 is SW_SHOWMAXIMIZED, not a mix of 1 and 2. Pass exactly
// one.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
// An owner is not a parent: an owned window is still top-level. GA_PARENT does not report owners,
// while GA_ROOTOWNER follows both links.
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// The first flags switch things off, so passing 0 applies size, position and order all at once. To
// move a window and nothing else, pass SWP_NOSIZE | SWP_NOZORDER, 0x0005.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
// In Win32 a change of frame styles through SetWindowLongPtrW takes full effect after a
// SetWindowPos call with this flag.
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u

// These arrive in the low word of wParam with WM_ACTIVATE. The high word tells whether the window
// is minimized, so mask it off before comparing.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define ICON_SMALL 0
#define ICON_BIG 1

#define FLASHW_STOP 0u
#define FLASHW_CAPTION 1u
#define FLASHW_TRAY 2u
#define FLASHW_ALL 3u

// System colours (the classic scheme).
#define COLOR_SCROLLBAR 0
// Win32 lets a class give a colour index plus one as hbrBackground, such as COLOR_WINDOW + 1 = 6.
// The one is added because index 0 would otherwise look like a null brush.
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
// The indexes skip 25, so a table indexed by them needs 31 entries for 0 to 30, with a filler at
// 25.
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CMONITORS 80
// Far outside the range of the other indexes, which end at 80, so a small table indexed by metric
// cannot hold it.
#define SM_REMOTESESSION 0x1000

// By the Win32 contract the result is the earlier state, nonzero when the window was disabled
// before, and not success. ShowWindow likewise tells whether the window was visible before.
ZRT_API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
ZRT_API BOOL IsWindowEnabled(HWND hWnd);
ZRT_API BOOL ShowWindow(HWND hWnd, int nCmdShow);
ZRT_API BOOL IsWindowVisible(HWND hWnd);
ZRT_API BOOL IsIconic(HWND hWnd);
ZRT_API HWND SetFocus(HWND hWnd);
ZRT_API HWND GetFocus();
ZRT_API HWND GetActiveWindow();
ZRT_API HWND SetActiveWindow(HWND hWnd);
ZRT_API HWND GetForegroundWindow();
ZRT_API BOOL SetForegroundWindow(HWND hWnd);
ZRT_API BOOL FlashWindow(HWND hWnd, BOOL bInvert);
ZRT_API HWND GetWindow(HWND hWnd, UINT uCmd);
ZRT_API HWND GetAncestor(HWND hWnd, UINT gaFlags);
ZRT_API HWND GetDesktopWindow();
ZRT_API BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
ZRT_API BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Screen coordinates, while GetClientRect gives a rectangle that starts at 0,0. Right and bottom
// lie just outside, so the width is right - left.
ZRT_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
ZRT_API BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
ZRT_API BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
ZRT_API BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// Converts the points in place. A RECT can be passed as two points, with cPoints 2.
ZRT_API int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
ZRT_API HWND WindowFromPoint(POINT Point);
ZRT_API HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
ZRT_API DWORD GetSysColor(int nIndex);
ZRT_API HBRUSH GetSysColorBrush(int nIndex);
ZRT_API int GetSystemMetrics(int nIndex);
ZRT_API BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
ZRT_API BOOL SetRectEmpty(LPRECT lprc);
ZRT_API BOOL OffsetRect(LPRECT lprc, int dx, int dy);
// Each side moves by the amount, so the size grows by twice that: 10,10,20,20 inflated by 2,2
// becomes 8,8,22,22, which is 14 wide. Negative amounts shrink it.
ZRT_API BOOL InflateRect(LPRECT lprc, int dx, int dy);
// Left and top count as inside, right and bottom do not: in a rectangle from 10 to 20, x = 10 is
// in and x = 20 is out. Neighbours that share an edge never both claim a point.
ZRT_API BOOL PtInRect(const RECT* lprc, POINT pt);
ZRT_API BOOL IsRectEmpty(const RECT* lprc);
ZRT_API BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
ZRT_API BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// The callback returns nonzero to go on and FALSE to stop. The lParam given to the Enum call is
// passed through to it, for the caller's own state.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
ZRT_API BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
ZRT_API BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
ZRT_API int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
ZRT_API HWND SetParent(HWND hWndChild, HWND hWndNewParent);
ZRT_API HWND SetCapture(HWND hWnd);
ZRT_API HWND GetCapture();
ZRT_API BOOL ReleaseCapture();
ZRT_API DWORD GetMessagePos();
ZRT_API LONG GetMessageTime();
// In Win32 the top bit means the key is down, which makes the SHORT negative, and the lowest bit
// is the toggle state of keys such as Caps Lock. Test for < 0, not for nonzero.
ZRT_API SHORT GetKeyState(int nVirtKey);
ZRT_API SHORT GetAsyncKeyState(int vKey);
