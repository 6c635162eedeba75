// The module's application object: it has no behaviour of its own.
#include "afx/afxwin.h"

class CWinSCardControlApp : public CWinApp {
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWinSCardControlApp, CWinApp)
END_MESSAGE_MAP()

CWinSCardControlApp theApp;
