// Painting in windows: each window's pixels live in a 24-bit surface of the GDI
// stand-in, so every GDI call draws into it.
#pragma once
#include "win/user.h"

// Declares the Win32 painting calls: obtaining a device context, tracking which part of a window
// needs redrawing, and drawing text, edges and icons. Invalidating marks an area, and the window's
// paint handler then brackets its drawing with BeginPaint, which fills this record, and EndPaint,
// which takes the same record back. Outside that handler, a context from GetDC or GetWindowDC is
// paired with ReleaseDC.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
// With an 8-byte HDC the fields end at 68 (8 + 4 + 16 + 4 + 4 + 32), and alignment pads the record
// to 72.
static_assert(sizeof(PAINTSTRUCT) == 72);

// Setting and clearing have separate bits, as in RDW_ERASE 0x4 and RDW_NOERASE 0x20, so a call
// giving neither asks for no change to that state.
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

// DT_TOP and DT_LEFT are zero and cannot be tested as bits; they hold when the other alignment
// bits are clear. DT_VCENTER and DT_BOTTOM work only with DT_SINGLELINE: centring both ways is 0x1
// | 0x4 | 0x20 = 0x25.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_TABSTOP 0x00000080u
#define DT_NOCLIP 0x00000100u
#define DT_EXTERNALLEADING 0x00000200u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_INTERNAL 0x00001000u
#define DT_EDITCONTROL 0x00002000u
#define DT_PATH_ELLIPSIS 0x00004000u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_MODIFYSTRING 0x00010000u
#define DT_RTLREADING 0x00020000u
#define DT_WORD_ELLIPSIS 0x00040000u
#define DT_NOFULLWIDTHCHARBREAK 0x00080000u
#define DT_HIDEPREFIX 0x00100000u

#define BDR_RAISEDOUTER 0x0001u
#define BDR_SUNKENOUTER 0x0002u
#define BDR_RAISEDINNER 0x0004u
#define BDR_SUNKENINNER 0x0008u
// An edge pairs one outer and one inner line: raised is 0x1 | 0x4 = 0x5, etched is 0x2 | 0x4 =
// 0x6.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)

#define WM_PRINTCLIENT 0x0318u

ZRT_API HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
ZRT_API BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
ZRT_API HDC GetDC(HWND hWnd);
ZRT_API HDC GetWindowDC(HWND hWnd);
ZRT_API int ReleaseDC(HWND hWnd, HDC hDC);
ZRT_API HWND WindowFromDC(HDC hDC);
ZRT_API BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
ZRT_API BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
ZRT_API BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
ZRT_API BOOL UpdateWindow(HWND hWnd);
ZRT_API BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
// Text in a rectangle: alignment, line breaks, word breaks, "&" prefixes.
// Returns the height of the text (from the rectangle's top).
ZRT_API int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
ZRT_API BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
// Drawn by XOR, so a second call with the same rectangle erases the first.
ZRT_API BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
ZRT_API int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
ZRT_API BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
ZRT_API BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                        HBRUSH hbrFlickerFreeDraw, UINT diFlags);
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
