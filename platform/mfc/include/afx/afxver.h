// Shared definitions of the class library's headers: export markers, the
// calling module's own instance, TCHAR text macros and the debug macros.
#pragma once

#include "win/module.h"
#include "win/types.h"
#include "zrt/module.h"

// Classes whose code and run-time type live in zrtmfc.so, shared by every module.
#define AFX_CLASS __attribute__((visibility("default")))
#define AFX_API __attribute__((visibility("default")))
// Code that must run inside the module that calls it (it names that module).
#define AFX_MODULE_LOCAL __attribute__((visibility("hidden"))) inline

#define AFXAPI
#define PASCAL
#define AFX_CDECL
#define afx_msg

#ifndef _T
#define _T(x) u##x
#endif
#ifndef _TEXT
#define _TEXT(x) u##x
#endif
#ifndef TEXT
#define TEXT(x) u##x
#endif

// Checks are for the debugger of the original platform; here only VERIFY keeps
// its expression.
#ifndef ASSERT
#define ASSERT(f) ((void)0)
#endif
#ifndef VERIFY
#define VERIFY(f) ((void)(f))
#endif

typedef struct __POSITION {
  int unused;
}* POSITION;

namespace afx_detail {

// One per module (hidden): its address names the module it is in.
__attribute__((visibility("hidden"))) inline const char module_anchor = 0;

AFX_MODULE_LOCAL HINSTANCE module_instance() {
  static HINSTANCE instance = zrt::modules::instance_of(&module_anchor);
  return instance;
}

}  // namespace afx_detail

// The calling module's own instance and resources (the program's in a program,
// the DLL's in a DLL), whichever module's window is up.
AFX_MODULE_LOCAL HINSTANCE AfxGetInstanceHandle() { return afx_detail::module_instance(); }
AFX_MODULE_LOCAL HINSTANCE AfxGetResourceHandle() { return afx_detail::module_instance(); }
