// Menus and popup menus. A menu resource (RT_MENU) is an array of MENUITEMTEMPLATEW
// records of ours: a popup's items follow it, and the last item of a level has MF_END.
#pragma once
#include "win/user.h"

// Declares the Win32 menu calls with the flags and records they take. A menu is created empty and
// filled item by item, or loaded from a resource, and then attached to a window or shown as a
// popup. Calls find an item by command id or by position. Some bits have two meanings, so read
// them by context: 0x80 is MF_CHANGE and MF_END, 0x100 is MF_APPEND and MF_OWNERDRAW, 0x1000 is
// MF_REMOVE and MF_DEFAULT.
#define MF_INSERT 0x00000000u
#define MF_CHANGE 0x00000080u
#define MF_APPEND 0x00000100u
#define MF_DELETE 0x00000200u
#define MF_REMOVE 0x00001000u
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_STRING 0x00000000u
#define MF_BITMAP 0x00000004u
#define MF_OWNERDRAW 0x00000100u
#define MF_POPUP 0x00000010u
#define MF_MENUBARBREAK 0x00000020u
#define MF_MENUBREAK 0x00000040u
#define MF_DEFAULT 0x00001000u
#define MF_END 0x00000080u
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
// MF_GRAYED | MF_DISABLED, 0x1 | 0x2 = 0x3. MFS_DISABLED is the same value, so the two MFS names
// cannot tell a grayed item from a disabled one.
#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_CHECKMARKS 0x00000008u
#define MIIM_TYPE 0x00000010u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_BITMAP 0x00000080u
#define MIIM_FTYPE 0x00000100u

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;
// With 8-byte handles, five UINTs take 20 bytes and 4 of padding put hSubMenu at 24; cch at 64 is
// padded too, so hbmpItem starts at 72 and the record ends at 80.
static_assert(sizeof(MENUITEMINFOW) == 80);

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// An item of a menu resource.
typedef struct MENUITEMTEMPLATEW {
  // For example, MF_POPUP "File", 0 "Open", MF_END "Exit", MF_POPUP | MF_END "Help", MF_END
  // "About" gives two top-level popups: "Exit" ends File's items, and the MF_END on "Help" ends
  // the top level once its own items are read.
  UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_END
  UINT id;
  LPCWSTR text;
} MENUITEMTEMPLATEW;

ZRT_API HMENU CreateMenu();
ZRT_API HMENU CreatePopupMenu();
ZRT_API BOOL DestroyMenu(HMENU hMenu);
// With MF_POPUP, uIDNewItem carries the submenu's HMENU instead of a command id, hence its
// pointer-sized type.
ZRT_API BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZRT_API BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZRT_API BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
ZRT_API BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
ZRT_API BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
ZRT_API BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
ZRT_API BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Unlike DeleteMenu, this detaches a submenu without destroying it, so the caller can reuse the
// handle and must destroy it later.
ZRT_API BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
ZRT_API BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
ZRT_API DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
ZRT_API UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
ZRT_API int GetMenuItemCount(HMENU hMenu);
ZRT_API UINT GetMenuItemID(HMENU hMenu, int nPos);
ZRT_API int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
ZRT_API HMENU GetSubMenu(HMENU hMenu, int nPos);
ZRT_API BOOL SetMenu(HWND hWnd, HMENU hMenu);
ZRT_API HMENU GetMenu(HWND hWnd);
ZRT_API HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
ZRT_API BOOL DrawMenuBar(HWND hWnd);
ZRT_API BOOL IsMenu(HMENU hMenu);
// Waits for the user (front end, automation or a scripted answer, see zrt/ui.h).
ZRT_API BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
ZRT_API BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm);
ZRT_API HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
