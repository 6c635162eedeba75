// A DLL of the class library: its own application object and string table,
// reached from its exports and from a worker thread of its own.
#include "afx/afxwin.h"
#include "zrt/module.h"

namespace {

const zrt::modules::StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, u"Module Wizard"},
    {100, u"Text of the module"},
    {101, u"Step %d of %s"},
};

class CModuleApp : public CWinApp {};

CModuleApp theModuleApp;

struct Seen {
  CWinApp* app;
  HINSTANCE resources;
  WCHAR text[64];
};

UINT look_around(LPVOID parameter) {
  auto* seen = static_cast<Seen*>(parameter);
  seen->app = AfxGetApp();
  seen->resources = AfxGetResourceHandle();
  CString text;
  text.Format(101, 2, u"three");
  wcscpy_s(seen->text, text.GetString());
  return 7;
}

}  // namespace

ZRT_MODULE_STRINGS(kStrings)

ZRT_EXPORT CWinApp* ModuleGetApp() { return AfxGetApp(); }
ZRT_EXPORT CWinApp* ModuleOwnApp() { return &theModuleApp; }
ZRT_EXPORT HINSTANCE ModuleResources() { return AfxGetResourceHandle(); }

// What a worker thread of the module sees; the thread's exit code is 7.
ZRT_EXPORT BOOL ModuleLookFromThread(CWinApp** app, HINSTANCE* resources, WCHAR* text, int size) {
  Seen seen{};
  CWinThread* thread = AfxBeginThread(look_around, &seen, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  if (!thread) return FALSE;
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  WaitForSingleObject(thread->m_hThread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  delete thread;
  *app = seen.app;
  *resources = seen.resources;
  wcsncpy_s(text, static_cast<size_t>(size), seen.text, _TRUNCATE);
  return code == 7;
}

ZRT_EXPORT int ModuleMessageBox() { return AfxMessageBox(100, MB_YESNO); }
