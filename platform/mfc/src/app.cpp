// Application objects: one per module (program or DLL), the program's entry,
// and the message boxes of the library.
#include <mutex>
#include <unordered_map>

#include "afx/afxwin.h"
#include "app_state.h"
#include "win/ids.h"
#include "zrt/command_line.h"

// Keeps a process-wide map from module handle to application object, which the CWinApp constructor
// fills and the destructor clears, each under the map's lock. Lookups by module or by calling
// thread fall back on the program's own application. AfxWinMain depends on that entry, so the
// program's CWinApp must be constructed before it runs; it then hands over the command line, makes
// the object the current thread and takes it through initialising, running and exit. The wait
// cursor is separate state, counted per thread.
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

namespace {

using Apps = afx_detail::ProcessMap<HINSTANCE, CWinApp*>;
Apps& apps() { return Apps::get(); }

// Gives the file name without folder or last extension: C:\bin\tool.v2.exe becomes tool.v2. A path
// that fills the buffer may be cut, so it counts as empty. ReverseFind gives -1 without a
// separator, and + 1 then keeps the whole name.
CString module_title(HINSTANCE module) {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  CString name(path, static_cast<int>(n < MAX_PATH ? n : 0));
  name = name.Mid(std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/')) + 1);
  int dot = name.ReverseFind(u'.');
  return dot > 0 ? name.Left(dot) : name;
}

// The caller must already hold a.lock. Locking here would deadlock, as std::mutex cannot be taken
// twice by one thread.
CWinApp* program_app_locked(Apps& a) {
  auto it = a.items.find(GetModuleHandleW(nullptr));
  return it == a.items.end() ? nullptr : it->second;
}

}  // namespace

struct AfxAppAccess {
  static bool in_module(const CWinApp* app) { return app->in_module_; }
  static void set_command_line(CWinApp* app, const CString& line) {
    app->command_line_ = line;
    // Taken again after the assignment, which may have moved the string to another buffer and left
    // the old pointer dangling.
    app->m_lpCmdLine = app->command_line_.GetBuffer();
  }
};

namespace afx_detail {

CWinApp* app_of(HINSTANCE module) {
  auto& a = apps();
  std::lock_guard g(a.lock);
  auto it = a.items.find(module);
  return it != a.items.end() ? it->second : program_app_locked(a);
}

CWinApp* current_app() {
  // A thread whose object is an application speaks for itself. For a plain worker thread, or one
  // with no thread object, the cast gives null and the program's application answers.
  if (auto* app = dynamic_cast<CWinApp*>(AfxGetThread())) return app;
  auto& a = apps();
  std::lock_guard g(a.lock);
  return program_app_locked(a);
}

HINSTANCE caption_module() {
  CWinApp* app = current_app();
  return app ? app->m_hInstance : GetModuleHandleW(nullptr);
}

LPCTSTR caption() {
  CWinApp* app = current_app();
  return app ? app->m_pszAppName : nullptr;
}

// Only compares the pointer and never follows it, so a window may be passed while it is being
// destroyed. It goes through each registered application, since more than one may hold the same
// window.
void forget_main_window(CWnd* wnd) {
  auto& a = apps();
  std::lock_guard g(a.lock);
  for (auto& [module, app] : a.items) {
    if (app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
    if (app->m_pActiveWnd == wnd) app->m_pActiveWnd = nullptr;
  }
}

int message_box(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  // A handle whose window is gone would make the box fail, so it is shown without an owner
  // instead.
  if (owner && !IsWindow(owner)) owner = nullptr;
  return MessageBoxW(owner, text ? text : u"", caption, type);
}

}  // namespace afx_detail

CWinApp::CWinApp(LPCTSTR lpszAppName) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  // The module is found from the object's own address, so an application object inside a DLL
  // registers under that DLL.
  HINSTANCE module = zrt::modules::instance_of(this);
  m_hInstance = module ? module : program;
  in_module_ = m_hInstance != program;
  exe_name_ = module_title(m_hInstance);
  // The name comes from the argument, else the module's title string, else its file name.
  if (lpszAppName)
    app_name_ = lpszAppName;
  else if (!app_name_.LoadString(m_hInstance, AFX_IDS_APP_TITLE))
    app_name_ = exe_name_;
  m_pszAppName = app_name_.GetString();
  m_pszExeName = exe_name_.GetString();
  m_lpCmdLine = command_line_.GetBuffer();
  // Keeps the thread code from deleting the object, which is normally a static one.
  m_bAutoDelete = FALSE;
  auto& a = apps();
  std::lock_guard g(a.lock);
  a.items.emplace(m_hInstance, this);  // the first object of a module is its application
}

CWinApp::~CWinApp() {
  auto& a = apps();
  std::lock_guard g(a.lock);
  auto it = a.items.find(m_hInstance);
  // A second application object in a module was never entered, so its destructor must not remove
  // the first one's entry.
  if (it != a.items.end() && it->second == this) a.items.erase(it);
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::Run() { return CWinThread::Run(); }
int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT) {
  // The calling thread's main window goes first, so that the box blocks the window the user is
  // working in.
  CWnd* owner = AfxGetThread() ? AfxGetThread()->GetMainWnd() : nullptr;
  if (!owner) owner = GetMainWnd();
  return afx_detail::message_box(owner ? owner->m_hWnd : nullptr, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::OnHelp() {}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconW(m_hInstance, MAKEINTRESOURCEW(nIDResource)); }
HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const { return LoadIconW(m_hInstance, lpszResourceName); }

namespace {

thread_local int wait_count = 0;
thread_local HCURSOR before_wait = nullptr;

// 1 shows the wait cursor, -1 takes one back, 0 shows it again while counted.
void wait_cursor(int code) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  if (code > 0) {
    HCURSOR previous = SetCursor(wait);
    // Only the outermost call saves the cursor; a nested one would save the wait cursor itself.
    if (wait_count++ == 0) before_wait = previous;
  } else if (code < 0) {
    // After two begins the first end lowers the count to 1 and the wait cursor stays; the second
    // restores the saved cursor. Surplus ends are ignored.
    if (wait_count > 0 && --wait_count == 0) SetCursor(before_wait ? before_wait : LoadCursorW(nullptr, IDC_ARROW));
  } else if (wait_count > 0) {
    SetCursor(wait);
  }
}

}  // namespace

void CCmdTarget::BeginWaitCursor() { wait_cursor(1); }
void CCmdTarget::EndWaitCursor() { wait_cursor(-1); }
void CCmdTarget::RestoreWaitCursor() { wait_cursor(0); }

CWaitCursor::CWaitCursor() { wait_cursor(1); }
CWaitCursor::~CWaitCursor() { wait_cursor(-1); }
void CWaitCursor::Restore() { wait_cursor(0); }

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = afx_detail::app_of(GetModuleHandleW(nullptr));
  if (!app || AfxAppAccess::in_module(app)) return -1;
  std::vector<std::u16string> arguments;
  // Starts at 1 because m_lpCmdLine holds the arguments without the program's name.
  for (int i = 1; i < argc; ++i) arguments.push_back(zrt::to_utf16(argv[i]));
  AfxAppAccess::set_command_line(app, CString(std::u16string_view(zrt::join_command_line(arguments))));
  app->m_nCmdShow = SW_SHOWDEFAULT;
  app->m_nThreadID = GetCurrentThreadId();
  afx_detail::set_current_thread(app);
  int code;
  // If InitApplication fails, InitInstance is not called. On either failure Run is skipped, so any
  // main window already made is destroyed and ExitInstance, called directly, supplies the exit
  // code.
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    code = app->ExitInstance();
  } else {
    code = app->Run();
  }
  afx_detail::free_temporary_objects();
  afx_detail::set_current_thread(nullptr);
  return code;
}

void AfxEnableControlContainer() {}
