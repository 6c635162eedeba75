// The option-item tables the common property-sheet UI gets for each page:
// fixed capacities, a request counter per table, and one error state that
// stops every further request once set.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ui_sheet.h"
#include "win/format.h"
#include "win/memory.h"
#include "win/msgbox.h"

namespace cpdui {
namespace {

// Counts the request; FALSE when the tables failed or are sealed.
bool Request(OptionItemTables& tables, TableCounter& table) {
  // Counted before the error test, so refused requests count too.
  ++table.Requests;
  return tables.Error == 0;
}

// Keeps the request number at the moment of failure for the message. Later requests are turned
// away by Request and so cannot replace this first failure.
void Fail(OptionItemTables& tables, const TableCounter& table, DWORD error) {
  tables.Error = error;
  tables.ErrorRequests = table.Requests;
}

}  // namespace

// Sizes the item, type and parameter tables for one entry per page and cuts them from a single
// zeroed block. PageCount must therefore be final before this call.
BOOL AllocateItemTables(UiContext& context) {
  OptionItemTables& t = context.Tables;
  // The reset forgets an earlier heap handle, so tables already allocated must go through
  // FreeItemTables first.
  t = OptionItemTables{};
  const DWORD pages = static_cast<DWORD>(context.PageCount);
  t.ItemTable.Capacity = pages;
  t.TypeTable.Capacity = pages;
  t.ParamTable.Capacity = pages;
  const size_t itemBytes = sizeof(OPTITEM) * pages;
  const size_t typeBytes = sizeof(OPTTYPE) * pages;
  const size_t paramBytes = sizeof(OPTPARAM) * pages;
  const size_t total = itemBytes + typeBytes + paramBytes;
  // The maximum of 0 makes the heap growable; the total is just its initial size.
  t.Heap = HeapCreate(0, total, 0);
  if (!t.Heap) return FALSE;
  // The minimum of one byte covers a context without pages, for which the total is 0.
  auto* block = static_cast<BYTE*>(HeapAlloc(t.Heap, HEAP_ZERO_MEMORY, std::max<size_t>(total, 1)));
  if (!block) {
    FreeItemTables(context);
    return FALSE;
  }
  // The three tables follow one another: with 3 pages, the types start right after the third
  // OPTITEM and the parameters after the third OPTTYPE.
  t.Items = reinterpret_cast<OPTITEM*>(block);
  t.Types = reinterpret_cast<OPTTYPE*>(block + itemBytes);
  t.Params = reinterpret_cast<OPTPARAM*>(block + itemBytes + typeBytes);
  t.Texts = nullptr;  // the text, halftone and extension tables hold no entries
  return TRUE;
}

// Destroying the heap releases all three tables at once, which is why their pointers are cleared
// too. The cleared handle makes a second call do nothing.
void FreeItemTables(UiContext& context) {
  if (context.Tables.Heap) HeapDestroy(context.Tables.Heap);
  context.Tables.Heap = nullptr;
  context.Tables.Items = nullptr;
  context.Tables.Types = nullptr;
  context.Tables.Params = nullptr;
}

// Hands out the next zeroed entry, owned by the table. With a capacity of 3 and no lookups in
// between, the fourth call returns null and the error records request 4.
OPTITEM* AddOptionItem(UiContext& context) {
  OptionItemTables& t = context.Tables;
  if (!Request(t, t.ItemTable)) return nullptr;
  if (t.ItemTable.Count >= t.ItemTable.Capacity) {
    Fail(t, t.ItemTable, kTableItemOverflow);
    return nullptr;
  }
  return &t.Items[t.ItemTable.Count++];
}

// A resource id is returned unchanged and takes no entry. Anything else, null included, needs room
// in the text table; as AllocateItemTables leaves that table empty, such a text sets the overflow
// error.
LPWSTR AddText(UiContext& context, LPCWSTR text) {
  OptionItemTables& t = context.Tables;
  if (!Request(t, t.TextTable)) return nullptr;
  if (IS_INTRESOURCE(text) && text) return const_cast<LPWSTR>(text);
  if (t.TextTable.Count >= t.TextTable.Capacity || !t.Texts) {
    Fail(t, t.TextTable, kTableTextOverflow);
    return nullptr;
  }
  WCHAR* entry = t.Texts[t.TextTable.Count++];
  std::fill(entry, entry + kTableTextLength, u'\0');
  // Longer text is cut to leave room for the terminator, and null text becomes an empty string.
  for (int i = 0; text && i < kTableTextLength - 1 && text[i]; ++i) entry[i] = text[i];
  return entry;
}

// The first item with the id wins. A lookup counts as an item request, and a missing id is an
// error that blocks all later requests, so this is no way to test whether an item exists.
OPTITEM* FindOptionItem(UiContext& context, BYTE dmPubId) {
  OptionItemTables& t = context.Tables;
  if (!Request(t, t.ItemTable)) return nullptr;
  for (DWORD i = 0; i < t.ItemTable.Count; ++i)
    if (t.Items[i].DMPubID == dmPubId) return &t.Items[i];
  Fail(t, t.ItemTable, kTableInvalidParameter);
  return nullptr;
}

// Sealing borrows the error state to make further additions and lookups return null.
// ReportTableError takes any nonzero state for a failure, so it belongs before the seal.
void SealItemTables(UiContext& context) { context.Tables.Error = kTableSealed; }

// Returns TRUE silently when no error is set; otherwise it shows the message and returns FALSE.
// States without a text of their own show their number instead of the request count.
BOOL ReportTableError(const UiContext& context) {
  const DWORD error = context.Tables.Error;
  if (error == 0) return TRUE;
  const int requests = static_cast<int>(context.Tables.ErrorRequests);
  WCHAR text[1024] = {};
  switch (error) {
    case kTableItemOverflow:
      wsprintfW(text, u"ItemTable OverFlow!!\n( %d )", requests);
      break;
    case kTableTextOverflow:
      wsprintfW(text, u"TextTable OverFlow!!\n( %d )", requests);
      break;
    case kTableExtCheckBoxOverflow:
      wsprintfW(text, u"ExtCheckBoxTable OverFlow!!\n( %d )", requests);
      break;
    case kTableExtPushButtonOverflow:
      wsprintfW(text, u"ExtPushButtonTable OverFlow!!\n( %d )", requests);
      break;
    case kTableInvalidParameter:
      wsprintfW(text, u"Invalid Parameter!!\n");
      break;
    default:
      wsprintfW(text, u"Internal Error!!\n( %d )", static_cast<int>(error));
      break;
  }
  MessageBeep(MB_OK);
  MessageBoxW(nullptr, text, u"TreeViewMakeError", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  return FALSE;
}

}  // namespace cpdui
