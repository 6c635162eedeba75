// The dialog manager and the window calls dialogs use. Dialog templates are
// records of ours (DLGTEMPLATEW with its items), compiled into a module's
// resource table as RT_DIALOG entries (zrt/module.h).
#pragma once
#include "win/user.h"

// A dialog item: class by name or by atom (MAKEINTRESOURCEW(0x0080) button,
// 0x0081 edit, 0x0082 static, 0x0083 list box, 0x0084 scroll bar, 0x0085 combo box);
// text by string or by resource id (MAKEINTRESOURCEW: an icon or bitmap of SS_ICON/SS_BITMAP).
typedef struct DLGITEMTEMPLATEW {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
  LPCWSTR windowClass;
  LPCWSTR title;
} DLGITEMTEMPLATEW, *LPDLGITEMTEMPLATEW;
typedef const DLGITEMTEMPLATEW* LPCDLGITEMTEMPLATEW;

// A dialog: caption, styles, font (DS_SETFONT), size in dialog units, and its
// items in template (tab) order. `menu` and `windowClass` may be null.
typedef struct DLGTEMPLATEW {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
  LPCWSTR title;
  WORD pointsize;
  LPCWSTR typeface;
  const DLGITEMTEMPLATEW* items;
  LPCWSTR menu;
  LPCWSTR windowClass;
} DLGTEMPLATEW, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATEW* LPCDLGTEMPLATEW;
typedef DLGTEMPLATEW DLGTEMPLATE;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialog styles.
#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_FIXEDSYS 0x0008u
#define DS_NOFAILCREATE 0x0010u
#define DS_LOCALEDIT 0x0020u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534Bu
#define WM_NEXTDLGCTL 0x0028u

// Dialog window fields.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001u
#define DLGC_WANTTAB 0x0002u
#define DLGC_WANTALLKEYS 0x0004u
#define DLGC_WANTMESSAGE 0x0004u
#define DLGC_HASSETSEL 0x0008u
#define DLGC_DEFPUSHBUTTON 0x0010u
#define DLGC_UNDEFPUSHBUTTON 0x0020u
#define DLGC_RADIOBUTTON 0x0040u
#define DLGC_WANTCHARS 0x0080u
#define DLGC_STATIC 0x0100u
#define DLGC_BUTTON 0x2000u

// The dialog class.
#define WC_DIALOG (MAKEINTRESOURCEW(0x8002))

ZRT_API HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam);
ZRT_API HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
ZRT_API INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam);
ZRT_API INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
inline HWND CreateDialogW(HINSTANCE i, LPCWSTR t, HWND p, DLGPROC f) { return CreateDialogParamW(i, t, p, f, 0); }
inline INT_PTR DialogBoxW(HINSTANCE i, LPCWSTR t, HWND p, DLGPROC f) { return DialogBoxParamW(i, t, p, f, 0); }
ZRT_API BOOL EndDialog(HWND hDlg, INT_PTR nResult);
ZRT_API LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
ZRT_API int GetDlgCtrlID(HWND hWnd);
ZRT_API LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
ZRT_API BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
ZRT_API UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
ZRT_API BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
ZRT_API UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
ZRT_API BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
ZRT_API UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
ZRT_API BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
ZRT_API BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
ZRT_API LONG GetDialogBaseUnits();
ZRT_API BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
ZRT_API HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
ZRT_API HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// NextDlgCtrl/GotoDlgCtrl as the class library does them: WM_NEXTDLGCTL.
inline void NextDlgCtrl(HWND hDlg) { SendMessageW(hDlg, WM_NEXTDLGCTL, 0, 0); }
inline void PrevDlgCtrl(HWND hDlg) { SendMessageW(hDlg, WM_NEXTDLGCTL, 1, 0); }
inline void GotoDlgCtrl(HWND hDlg, HWND hCtl) { SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hCtl), 1); }
