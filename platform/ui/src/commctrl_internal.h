// What the common controls and sheets share with the rest of the window system.
#pragma once

#include "ui_state.h"

namespace zrt::ui {

LRESULT CALLBACK tabctrl_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK trackbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK updown_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK progress_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ipaddress_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listview_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK comboex_proc(HWND, UINT, WPARAM, LPARAM);

// A dialog template of a module by its numeric id (dialogs.cpp).
const DLGTEMPLATEW* find_template(HINSTANCE instance, LPCWSTR name, UINT& id);

}  // namespace zrt::ui
