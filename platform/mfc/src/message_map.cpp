// Message maps: finding an entry along the base-class chain and calling its handler
// with the signature the entry was made for.
#include "afx/afxwin.h"
#include "message_map.h"

// Routes commands and notifications to member functions. OnCmdMsg unpacks the code, has find_entry
// climb the chain of maps, then either calls the function found or reports it to the caller.
// find_entry takes its test as a predicate, so window messages can use the same search with other
// rules.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace afx_detail {

const AFX_MSGMAP_ENTRY* find_entry(const CCmdTarget* target, const std::function<bool(const AFX_MSGMAP_ENTRY&)>& match) {
  for (const AFX_MSGMAP* map = AfxMapAccess::map_of(target); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e)
      if (match(*e)) return e;
  return nullptr;
}

}  // namespace afx_detail

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (nCode == CN_UPDATE_COMMAND_UI) return FALSE;  // no menus or tool bars to update here
  // The high word of nCode tells the two kinds apart: CWnd::OnNotify packs WM_NOTIFY there, while
  // a plain command code such as 0 leaves it 0 and selects WM_COMMAND.
  UINT message = HIWORD(static_cast<DWORD>(nCode)) == WM_NOTIFY ? WM_NOTIFY : WM_COMMAND;
  UINT code = LOWORD(static_cast<DWORD>(nCode));
  UINT id = LOWORD(nID);
  const AFX_MSGMAP_ENTRY* e = afx_detail::find_entry(this, [&](const AFX_MSGMAP_ENTRY& x) {
    return x.nMessage == message && x.nCode == code && id >= x.nID && id <= x.nLastID;
  });
  if (!e) return FALSE;
  // With pHandlerInfo the call is a lookup: the handler is reported but not run, and TRUE means
  // that one exists.
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    pHandlerInfo->pmf = e->pfn;
    return TRUE;
  }
  if (e->nSig == AfxSigNotify_v) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    if (!notify) return FALSE;
    (this->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(notify->pNMHDR, notify->pResult);
  } else {
    (this->*e->pfn)();
  }
  return TRUE;
}
