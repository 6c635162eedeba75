// The library's process and thread state shared by its sources.
#pragma once

#include <mutex>
#include <unordered_map>

#include "afx/afxwin.h"

namespace afx_detail {

// A process-wide map under its lock, kept past the end of the static objects
// (whose destructors still use it).
template <class Key, class Value>
struct ProcessMap {
  std::mutex lock;
  std::unordered_map<Key, Value> items;
  static ProcessMap& get() {
    static ProcessMap* map = new ProcessMap;
    return *map;
  }
};

// The application that speaks for the calling thread when no module is named
// (the thread's own, else the program's), its module and its title.
CWinApp* current_app();
HINSTANCE caption_module();
LPCTSTR caption();

// No application keeps `wnd` as its main window any more.
void forget_main_window(CWnd* wnd);

// The thread object of the calling thread.
void set_current_thread(CWinThread* thread);

// Frees the calling thread's temporary window, device context and GDI objects.
void free_temporary_objects();
void free_temporary_gdi_objects();

// The owner of a dialog or sheet: the parent's window, else the thread's (or the
// application's) main window when that is another live window.
HWND owner_for(CWnd* parent, const CWnd* self);

// The dialog procedure of the library's dialogs and pages. The object being made
// on this thread (set_creating_dialog) takes the window's messages from its first
// one (the font, the items' WM_MEASUREITEM); WM_INITDIALOG runs `initializing`'s
// OnInitDialog (attaching it if it was not yet).
INT_PTR dialog_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, CDialog* initializing);
// The dialog the dialog manager is about to make on this thread; the one before.
CDialog* set_creating_dialog(CDialog* dialog);

// Copies text into a buffer of `size` characters (size > 0), cut to fit and always ended.
inline void copy_cut(const char16_t* text, char16_t* buffer, size_t size) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i) buffer[i] = text[i];
  buffer[i] = 0;
}

}  // namespace afx_detail
