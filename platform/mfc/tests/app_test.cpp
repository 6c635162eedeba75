// Application objects of the program and of a DLL, the program's entry, message
// boxes, run-time classes and the synchronisation objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "afx/afxmt.h"
#include "afx/afxwin.h"
#include "zrt/clock.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui.h"

namespace {

// The title entry is what the tests expect as the application's name and as the default caption;
// entry 300 is the text that AfxMessageBox loads by number.
const zrt::modules::StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, u"MFC Test Program"},
    {300, u"Printer not found."},
};
ZRT_MODULE_STRINGS(kStrings)

class CTestApp : public CWinApp {
 public:
  // Each test puts its own start-up here. While it is empty InitInstance returns FALSE, so the
  // application ends without running its message loop.
  std::function<BOOL()> init;
  BOOL InitInstance() override { return init ? init() : FALSE; }
};

// Lives for the whole run and is shared by the tests, so whatever a test sets on it has to be put
// back.
CTestApp theApp;

class CSelfDeletingWnd : public CWnd {
 protected:
  // PostNcDestroy is the last call a window's object gets, so it may delete itself here. Objects
  // of this class must therefore come from new, and their pointers are dead once the window is
  // destroyed.
  void PostNcDestroy() override { delete this; }
};

class AppTest : public zrt::testing::TempRootTest {
 protected:
  void TearDown() override {
    // The function may hold references to locals of the test that has just ended, so it is dropped
    // before anything could call it again.
    theApp.init = nullptr;
    TempRootTest::TearDown();
  }
};

TEST_F(AppTest, TheProgramsApplicationObject) {
  EXPECT_EQ(AfxGetApp(), &theApp);
  EXPECT_EQ(theApp.m_hInstance, GetModuleHandleW(nullptr));
  EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleW(nullptr));
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleW(nullptr));
  EXPECT_EQ(std::u16string(theApp.m_pszAppName), u"MFC Test Program");
  EXPECT_EQ(std::u16string(theApp.m_pszExeName), u"mfc_tests");
  EXPECT_EQ(AfxGetThread(), nullptr);  // outside AfxWinMain
}

TEST_F(AppTest, AfxWinMainRunsTheApplicationToItsExitCode) {
  struct Case {
    const char* what;
    std::function<BOOL()> init;
    int exit_code;
  } cases[] = {
      {"InitInstance FALSE", [] { return FALSE; }, 0},
      {"the main window closes",
       [] {
         auto* main = new CSelfDeletingWnd;
         EXPECT_TRUE(main->CreateEx(0, nullptr, u"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
         // Making it the main window is what ties its closing to the end of the message loop.
         // WM_CLOSE is posted, not sent, so that it is handled by that loop after InitInstance has
         // returned TRUE.
         theApp.m_pMainWnd = main;
         main->PostMessage(WM_CLOSE);
         return TRUE;
       },
       0},
      {"a quit code", [] { PostQuitMessage(3); return TRUE; }, 3},
  };
  for (const auto& c : cases) {
    CWinThread* during = nullptr;
    CString command_line;
    // The wrapper looks at the state while AfxWinMain is running, then hands over to the case. It
    // refers to locals of this pass and is replaced in the next one.
    theApp.init = [&] {
      during = AfxGetThread();
      command_line = theApp.m_lpCmdLine;
      return c.init();
    };
    // The arguments are arrays because argv needs writable char pointers, and the list ends in
    // null as main's does.
    char program[] = "mfc_tests", option[] = "-s", spaced[] = "a b";
    char* argv[] = {program, option, spaced, nullptr};
    EXPECT_EQ(AfxWinMain(3, argv), c.exit_code) << c.what;
    EXPECT_EQ(during, &theApp) << c.what;
    // The program's name is left out, and the argument with a space is quoted so that it still
    // reads as one: -s and a b become -s "a b".
    EXPECT_EQ(command_line, u"-s \"a b\"") << c.what;
    EXPECT_EQ(theApp.m_pMainWnd, nullptr) << c.what;
    EXPECT_EQ(AfxGetThread(), nullptr) << c.what;
  }
}

TEST_F(AppTest, MessageBoxesAreTitledAndOwnedByTheApplication) {
  // One answer is scripted and the first box uses it up; the three boxes after it are expected to
  // return IDOK.
  zrt::ui::script_message_box_answers({IDNO});
  EXPECT_EQ(AfxMessageBox(u"Delete the port?", MB_YESNO | MB_ICONQUESTION), IDNO);
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  // Set only after the first box, which is why that box has owner 0 while the box for string 300
  // is owned by this window.
  theApp.m_pMainWnd = &main;
  EXPECT_EQ(AfxMessageBox(300), IDOK);
  EXPECT_EQ(main.MessageBox(u"Own caption", u"Caption", MB_OKCANCEL), IDOK);
  EXPECT_EQ(main.MessageBox(u"No caption"), IDOK);
  // Cleared before the fatal size check below, which could leave the test early with theApp
  // pointing at a dead local.
  theApp.m_pMainWnd = nullptr;
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, u"Delete the port?");
  EXPECT_EQ(boxes[0].caption, u"MFC Test Program");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[1].text, u"Printer not found.");
  EXPECT_EQ(boxes[1].owner, reinterpret_cast<uint64_t>(main.m_hWnd));
  EXPECT_EQ(boxes[2].caption, u"Caption");
  EXPECT_EQ(boxes[3].caption, u"MFC Test Program");
}

// A program window whose handler calls into the module, as a dialog's button would.
class CCallerWnd : public CWnd {
 public:
  std::function<void()> on_call;

 protected:
  afx_msg LRESULT OnCall(WPARAM, LPARAM) {
    on_call();
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCallerWnd, CWnd)
ON_MESSAGE(WM_APP + 1, &CCallerWnd::OnCall)
END_MESSAGE_MAP()

TEST_F(AppTest, AModulesApplicationFromItsExportsAndItsThreads) {
  HMODULE module = LoadLibraryW(u"mfctest_module.dll");
  ASSERT_NE(module, nullptr);
  auto get_app = reinterpret_cast<CWinApp* (*)()>(GetProcAddress(module, "ModuleGetApp"));
  auto own_app = reinterpret_cast<CWinApp* (*)()>(GetProcAddress(module, "ModuleOwnApp"));
  auto resources = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(module, "ModuleResources"));
  auto from_thread =
      reinterpret_cast<BOOL (*)(CWinApp**, HINSTANCE*, WCHAR*, int)>(GetProcAddress(module, "ModuleLookFromThread"));
  auto message_box = reinterpret_cast<int (*)()>(GetProcAddress(module, "ModuleMessageBox"));
  ASSERT_TRUE(get_app && own_app && resources && from_thread && message_box);

  CCallerWnd caller;
  ASSERT_TRUE(caller.CreateEx(0, nullptr, u"program dialog", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  theApp.m_pMainWnd = &caller;
  // The module is entered from inside a handler of a program window, when the program's own
  // application is the current one. The exports must still find the module's application and
  // resources, and the program must get its own back afterwards.
  caller.on_call = [&] {
    CWinApp* app = get_app();
    // A fatal check leaves only this lambda, not the test. The count of recorded boxes further
    // down then fails too, because the module's box was never shown.
    ASSERT_NE(app, &theApp);
    EXPECT_EQ(app, own_app());
    EXPECT_EQ(app->m_hInstance, module);
    EXPECT_EQ(std::u16string(app->m_pszAppName), u"Module Wizard");
    EXPECT_EQ(resources(), module);
    // Both start as null, so a thread that never filled them in would fail the comparisons.
    CWinApp* seen_app = nullptr;
    HINSTANCE seen_resources = nullptr;
    WCHAR text[64] = {};
    EXPECT_TRUE(from_thread(&seen_app, &seen_resources, text, 64));
    EXPECT_EQ(seen_app, app);
    EXPECT_EQ(seen_resources, module);
    EXPECT_EQ(std::u16string(text), u"Step 2 of three");
    zrt::ui::script_message_box_answers({IDNO});
    EXPECT_EQ(message_box(), IDNO);
    EXPECT_EQ(AfxGetApp(), &theApp);  // the program still has its own
  };
  // SendMessage returns only after the handler has run, so the locals captured by reference are
  // still alive and the box is already recorded.
  caller.SendMessage(WM_APP + 1);
  theApp.m_pMainWnd = nullptr;
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Text of the module");
  EXPECT_EQ(boxes[0].caption, u"Module Wizard");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_TRUE(FreeLibrary(module));
}

// CCard can be created from its run-time class, while CMagCard only declares its place in the
// hierarchy. The test needs both kinds.
class CCard : public CObject {
  DECLARE_DYNCREATE(CCard)
};
IMPLEMENT_DYNCREATE(CCard, CObject)

class CMagCard : public CCard {
  DECLARE_DYNAMIC(CMagCard)
};
IMPLEMENT_DYNAMIC(CMagCard, CCard)

TEST(RuntimeClass, KindsAndCreation) {
  CMagCard mag;
  struct Case {
    const CObject* object;
    const CRuntimeClass* of;
    bool kind;
  } cases[] = {
      {&mag, RUNTIME_CLASS(CMagCard), true},
      {&mag, RUNTIME_CLASS(CCard), true},
      {&mag, RUNTIME_CLASS(CObject), true},
      {&mag, RUNTIME_CLASS(CWnd), false},
      {&theApp, RUNTIME_CLASS(CWinThread), true},
      {&theApp, RUNTIME_CLASS(CCmdTarget), true},
      {&theApp, RUNTIME_CLASS(CWnd), false},
  };
  // IsKindOf follows the chain of base classes upwards, so an object matches its own class and its
  // ancestors but not a class on another branch, such as CWnd for a CMagCard.
  for (const auto& c : cases) EXPECT_EQ(c.object->IsKindOf(c.of) != FALSE, c.kind) << c.of->m_lpszClassName;
  EXPECT_STREQ(mag.GetRuntimeClass()->m_lpszClassName, "CMagCard");
  EXPECT_EQ(RUNTIME_CLASS(CMagCard)->CreateObject(), nullptr);  // not DYNCREATE
  // CreateObject allocates with new, so the caller deletes the result, here through the CObject
  // pointer.
  CObject* made = RUNTIME_CLASS(CCard)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CCard));
  delete made;
  CObject* wnd = RUNTIME_CLASS(CWnd)->CreateObject();
  EXPECT_TRUE(wnd->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  delete wnd;
  CFileException error;
  EXPECT_TRUE(error.IsKindOf(RUNTIME_CLASS(CException)));
}

class SyncTest : public ::testing::Test {
 protected:
  // Runs even after a failed fatal check, so the virtual clock does not leak into later tests.
  void TearDown() override { zrt::clock::use_real(); }
};

UINT set_later(LPVOID event) {
  static_cast<CEvent*>(event)->SetEvent();
  return 0;
}

TEST_F(SyncTest, EventsCriticalSectionsAndLocks) {
  zrt::clock::use_virtual();
  // Not signalled at first, and reset by hand: the first argument is the initial state, the second
  // the kind.
  CEvent manual(FALSE, TRUE);
  {
    // Without a second argument the lock object does not wait on construction, so the timed Lock
    // below is the first attempt.
    CSingleLock lock(&manual);
    EXPECT_FALSE(lock.Lock(500));  // times out on the virtual clock
    EXPECT_FALSE(lock.IsLocked());
  }
  CEvent automatic;
  // The worker gets the address of a local, and the lock in the next block waits for its signal.
  ASSERT_NE(AfxBeginThread(set_later, &automatic), nullptr);
  {
    CSingleLock lock(&automatic, TRUE);  // waits for the worker
    EXPECT_TRUE(lock.IsLocked());
  }
  EXPECT_FALSE(automatic.Lock(0));  // an automatic event was reset by the wait
  manual.SetEvent();
  // Two waits in a row succeed because a manual event stays signalled until ResetEvent, unlike the
  // automatic one above, which a single wait used up.
  EXPECT_TRUE(manual.Lock(0));
  EXPECT_TRUE(manual.Lock(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.Lock(0));

  CCriticalSection section;
  CSingleLock guard(&section, TRUE);
  EXPECT_TRUE(guard.IsLocked());
  EXPECT_TRUE(TryEnterCriticalSection(section));  // the owner enters again
  // Balances the second entry. Without it the section would still be held once after the guard's
  // Unlock.
  LeaveCriticalSection(section);
  EXPECT_TRUE(guard.Unlock());
  EXPECT_FALSE(guard.IsLocked());
}

}  // namespace
