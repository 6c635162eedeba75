// Finding message-map entries (for the library's sources).
#pragma once

#include <functional>

#include "afx/afxwin.h"

struct AfxMapAccess {
  static const AFX_MSGMAP* map_of(const CCmdTarget* target) { return target->GetMessageMap(); }
};

namespace afx_detail {
// The first entry that matches, the derived class's map first.
const AFX_MSGMAP_ENTRY* find_entry(const CCmdTarget* target, const std::function<bool(const AFX_MSGMAP_ENTRY&)>& match);
}  // namespace afx_detail
