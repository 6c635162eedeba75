// Help: WinHelpW and HtmlHelpW record each call under the root (log/help.jsonl),
// and WM_HELP / WM_CONTEXTMENU reach windows as Windows sends them.
#pragma once
#include "win/user.h"

#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_INDEX 0x0003u
#define HELP_CONTENTS 0x0003u
#define HELP_HELPONHELP 0x0004u
#define HELP_SETINDEX 0x0005u
#define HELP_SETCONTENTS 0x0005u
#define HELP_CONTEXTPOPUP 0x0008u
#define HELP_FORCEFILE 0x0009u
#define HELP_KEY 0x0101u
#define HELP_COMMAND 0x0102u
#define HELP_PARTIALKEY 0x0105u
#define HELP_MULTIKEY 0x0201u
#define HELP_SETWINPOS 0x0203u
#define HELP_CONTEXTMENU 0x000Au
#define HELP_FINDER 0x000Bu
#define HELP_WM_HELP 0x000Cu
#define HELP_SETPOPUP_POS 0x000Du

#define HH_DISPLAY_TOPIC 0x0000u
#define HH_HELP_FINDER 0x0000u
#define HH_DISPLAY_TOC 0x0001u
#define HH_DISPLAY_INDEX 0x0002u
#define HH_DISPLAY_SEARCH 0x0003u
#define HH_KEYWORD_LOOKUP 0x000Du
#define HH_DISPLAY_TEXT_POPUP 0x000Eu
#define HH_HELP_CONTEXT 0x000Fu
#define HH_TP_HELP_CONTEXTMENU 0x0010u
#define HH_TP_HELP_WM_HELP 0x0011u
#define HH_CLOSE_ALL 0x0012u

#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

typedef struct tagHELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;
static_assert(sizeof(HELPINFO) == 40);

#define SC_CONTEXTHELP 0xF180u
#define SC_CLOSE 0xF060u
#define SC_MINIMIZE 0xF020u
#define SC_RESTORE 0xF120u

// For HELP_WM_HELP and HELP_CONTEXTMENU dwData is an array of (control id,
// context id) pairs ending with 0; both are recorded.
ZRT_API BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
ZRT_API HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
ZRT_API DWORD SetWindowContextHelpId(HWND, DWORD);
ZRT_API DWORD GetWindowContextHelpId(HWND);
