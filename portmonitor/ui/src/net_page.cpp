// netpmui's printer page (dialog 101): the port name, the printers found on
// the network in the family of the radio buttons, a typed address, and the
// printer's installed units read at apply.
#include <algorithm>
#include <cstring>
#include <vector>

#include "address_text.h"
#include "net_commands.h"
#include "netctl.h"
#include "page_templates.h"
#include "port_ui.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "win/text.h"
#include "win/user.h"
#include "zrt/module.h"

namespace port_ui {
namespace {

using port_registry::PortPropertyBlock;

// Drives the printer page of a network port. PageInit sets the controls from the port's block,
// PageCommand follows the user's choices, and PageApply writes the chosen or typed address into
// the block and then asks the printer for its units. The combo box holds the texts, while
// g_discovery, indexed by item position, holds the full address and family that ShowSelection and
// PageApply read back. Until the apply the block is only read, so searching or switching family
// does not alter the port.
const DLGITEMTEMPLATEW kItems[] = {
    ZRT_PORT_NAME_ITEMS,
    {kVisibleChild | SS_LEFT, 0, 10, 32, 56, 8, 0xFFFF, kStaticClass, u"Protocol:"},
    {kVisibleChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 70, 31, 40, 10, kIpv4Button, kButtonClass, u"IPv4"},
    {kVisibleChild | BS_AUTORADIOBUTTON, 0, 120, 31, 40, 10, kIpv6Button, kButtonClass, u"IPv6"},
    {kVisibleChild | WS_GROUP | SS_LEFT, 0, 10, 52, 56, 8, 0xFFFF, kStaticClass, u"Printer:"},
    {kVisibleChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 70, 50, 146, 100, kPrinterList, kComboClass,
     u""},
    {kVisibleChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 166, 68, 50, 14, kFindButton, kButtonClass, u"Find..."},
    {kVisibleChild | SS_LEFT, 0, 10, 92, 56, 8, 0xFFFF, kStaticClass, u"Address:"},
    {kVisibleChild | SS_LEFT, 0, 70, 92, 146, 8, kAddressDisplay, kStaticClass, u""},
};
const DLGTEMPLATEW kPage = PageTemplate(kItems, std::size(kItems), u"Property");
const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kPropertyDialog, &kPage, sizeof kPage}};
ZRT_MODULE_RESOURCES(kResources)

constexpr INT32 kDiscoveryWaitMs = 300;
constexpr INT32 kUnitReplyWaitMs = 5000;  // the monitor waits 60 s; the sheet's user should not
// Room for an IPv6 address typed in full: eight fields of four digits and seven colons make 8 * 4
// + 7 = 39 characters. PageApply adds one for the terminating zero.
constexpr int kListTextChars = 39;
// Record i starts at 22 + i * 104 and has its name first. Record 2, for example, starts at byte
// 230 and its address at byte 230 + 58 = 288.
constexpr size_t kListHeadBytes = 22, kListRecordBytes = 104, kListNameBytes = 10, kListAddressAt = 58;
constexpr size_t kListRecords = 64;  // what the library's buffer holds

// One entry per item of the printer list: the address the item stands for;
// a placeholder item stands for none.
struct DiscoveryEntry {
  Address address{};
  bool ipv6 = false;
  bool has_address = false;
};
// Shared by the whole process, so entries are read and written under the module lock. Emptying the
// combo box does not clear the table: an entry counts only while the list has an item at its
// index.
DiscoveryEntry g_discovery[kMaxListItems];

bool IsZero(const Address& a) {
  return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

Address StoredAddress(const PortPropertyBlock& block) {
  Address a{};
  std::memcpy(a.data(), block.network_address, a.size());
  return a;
}

bool StoredIpv6(const PortPropertyBlock& block) { return block.address_family == port_registry::kAddressIpv6; }

bool RadioIpv6(HWND page) { return IsDlgButtonChecked(page, kIpv6Button) == BST_CHECKED; }

// Adds the item and its table entry together, so that both keep the same index. The list has no
// sort style, so CB_ADDSTRING appends and the indexes of earlier items stay valid. Returns CB_ERR
// when the list already has kMaxListItems items or the control refuses the text.
int AddItem(HWND page, const std::u16string& text, LPARAM data, const DiscoveryEntry& entry) {
  HWND list = GetDlgItem(page, kPrinterList);
  if (SendMessageW(list, CB_GETCOUNT, 0, 0) >= LRESULT(kMaxListItems)) return CB_ERR;
  int index = int(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  if (index < 0 || size_t(index) >= kMaxListItems) return CB_ERR;
  SendMessageW(list, CB_SETITEMDATA, WPARAM(index), data);
  LockModule();
  g_discovery[index] = entry;
  UnlockModule();
  return index;
}

// Returns a copy, so the lock is not held while the caller uses it. An index out of range, such as
// CB_ERR, gives an entry without an address.
DiscoveryEntry EntryOf(int index) {
  if (index < 0 || size_t(index) >= kMaxListItems) return {};
  LockModule();
  DiscoveryEntry e = g_discovery[index];
  UnlockModule();
  return e;
}

// Shows the selected printer's address, the item's own text for a placeholder such as "No Device",
// or just the family name when nothing is selected.
void ShowSelection(HWND page) {
  int sel = int(SendDlgItemMessageW(page, kPrinterList, CB_GETCURSEL, 0, 0));
  std::u16string text;
  if (sel < 0) {
    text = RadioIpv6(page) ? u"IPv6" : u"IPv4";
  } else if (DiscoveryEntry e = EntryOf(sel); e.has_address) {
    text = AddressText(e.address, e.ipv6);
  } else {
    text = ComboItemText(GetDlgItem(page, kPrinterList), sel);
  }
  SetDlgItemTextW(page, kAddressDisplay, text.c_str());
}

// The printers announcing themselves in `ipv6`'s family, at most `limit`.
struct Found {
  std::u16string text;
  DiscoveryEntry entry;
};
// A library call that fails gives an empty result, which FillPrinterList treats like a search that
// found no printer.
std::vector<Found> Discover(bool ipv6, size_t limit) {
  std::vector<Found> found;
  void* list = nullptr;
  if (U_OpenPrinterList(&list) != 0 || !list) return found;
  INT32 value = 0;
  if (P_RefreshPrinterList(ipv6 ? 1 : 0, &list, &value, kDiscoveryWaitMs) == 0) {
    const auto* bytes = static_cast<const uint8_t*>(list);
    uint32_t count = 0;
    // The count is copied bytewise from offset 4 and then capped at the 64 records the buffer
    // holds, so a larger count cannot lead the loop past its end.
    std::memcpy(&count, bytes + 4, sizeof count);
    count = std::min<uint32_t>(count, uint32_t(kListRecords));
    for (uint32_t i = 0; i < count && found.size() < limit; ++i) {
      const uint8_t* record = bytes + kListHeadBytes + i * kListRecordBytes;
      Found f;
      std::memcpy(f.entry.address.data(), record + kListAddressAt, 16);
      f.entry.ipv6 = ipv6;
      f.entry.has_address = true;
      // A record without an address could not be applied, so it does not become an item and does
      // not count towards the limit.
      if (AddressNumber(f.entry.address, ipv6) == 0) continue;
      // The name: up to its first zero within its ten bytes.
      size_t n = 0;
      while (n < kListNameBytes && record[n] != 0) ++n;
      WCHAR name[kListNameBytes + 1] = {};
      // Code page 1252 has one byte per character, so ten bytes give at most ten characters and
      // the last array element stays zero. An empty name skips the call, which fails for length 0,
      // and its item is just the bracketed address after a blank.
      int chars = n ? MultiByteToWideChar(1252, 0, reinterpret_cast<const char*>(record), int(n), name,
                                          int(kListNameBytes))
                    : 0;
      f.text = std::u16string(name, size_t(std::max(chars, 0))) + u" [" + AddressText(f.entry.address, ipv6) + u"]";
      found.push_back(std::move(f));
    }
  }
  // Reached after a failed refresh too, so the opened list is released on both paths. The records
  // were copied by then.
  U_FreePrinterList(&list);
  return found;
}

// Fills the list with the printers of the family; `find` is the "Find..."
// run (the radio buttons may name another family than the port's).
void FillPrinterList(HWND page, PortDialogContext& context, bool find) {
  HWND list = GetDlgItem(page, kPrinterList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const PortPropertyBlock& block = context.block;
  bool ipv6 = RadioIpv6(page);
  // The stored address may be matched or offered only while the radio buttons name its family. At
  // opening this holds, as PageInit has just set them from the block.
  bool stored_family = ipv6 == StoredIpv6(block);
  Address stored = StoredAddress(block);
  DiscoveryEntry stored_entry{stored, StoredIpv6(block), !IsZero(stored)};
  std::u16string stored_text = AddressText(stored, StoredIpv6(block));
  LPARAM stored_number = LPARAM(AddressNumber(stored, StoredIpv6(block)));

  std::vector<Found> found = Discover(ipv6, kMaxListItems);
  int selected = CB_ERR;
  if (found.empty()) {
    // With nothing found, "No Device" appears only for a search in the other family. Otherwise the
    // port's own address is listed, so that a printer that is switched off can still be kept.
    if (find && !stored_family)
      selected = AddItem(page, u"No Device", 0, {});
    else
      selected = AddItem(page, stored_text, stored_number, stored_entry);
  } else {
    // The value found.size() stands for "no match". It also ends the search at the first printer
    // with the stored address.
    size_t match = found.size();
    for (size_t i = 0; i < found.size() && match == found.size(); ++i)
      if (stored_family && found[i].entry.address == stored) match = i;
    bool listed = match < found.size();
    // Room for the extra item of an unlisted address.
    if (!listed && found.size() == kMaxListItems) found.pop_back();
    for (size_t i = 0; i < found.size(); ++i) {
      int index = AddItem(page, found[i].text, LPARAM(AddressNumber(found[i].entry.address, ipv6)), found[i].entry);
      if (i == match) selected = index;
    }
    if (!listed) {
      if (stored_family && stored_entry.has_address)
        selected = AddItem(page, stored_text, stored_number, stored_entry);
      else
        selected = AddItem(page, u"No Selection", 0, {});
    }
  }
  SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the flag and the address line have to be brought up to
  // date here.
  context.list_text_typed = false;
  ShowSelection(page);
}

// The unit flags of the printer at the block's address; unchanged when it
// does not answer.
void QueryPrinterUnits(PortPropertyBlock& block) {
  NETCTL_CONN conn = 0;
  INT32 detail = 0;
  BYTE info[104] = {};
  INT32 r = P_Connect(&conn, 1, &detail, StoredIpv6(block) ? 1 : 0, block.network_address, info, 0);
  BYTE units[8] = {};
  // The units are read only over an open connection. A failed connect becomes status -1 and ends
  // like a failed read, with the block's flags as they were.
  INT32 status = r == 0 ? CmdReadUnitProperties(conn, units, kUnitReplyWaitMs) : -1;
  P_Close(conn, &detail);
  if (status != 0) return;
  SetUnitFlags(block, units);
}

}  // namespace

void PageInit(HWND page, PortDialogContext& context) {
  InitPortNameField(page, context);
  SendDlgItemMessageW(page, kPrinterList, CB_LIMITTEXT, kListTextChars, 0);
  // The radio button must be set before FillPrinterList, which takes the family to search from it.
  CheckRadioButton(page, kIpv4Button, kIpv6Button, StoredIpv6(context.block) ? kIpv6Button : kIpv4Button);
  FillPrinterList(page, context, false);
}

bool PageApply(HWND page, PortDialogContext& context) {
  // The name comes first: when it is refused, the block is still untouched and the printer has not
  // been contacted.
  if (!ApplyPortName(page, context)) return false;
  PortPropertyBlock& block = context.block;
  bool ipv6 = RadioIpv6(page);
  int sel = int(SendDlgItemMessageW(page, kPrinterList, CB_GETCURSEL, 0, 0));
  // Typed text wins over the selection. The flag matters when the list still reports an item
  // although the user has since edited its text.
  if (sel < 0 || context.list_text_typed) {
    WCHAR text[kListTextChars + 1] = {};
    GetDlgItemTextW(page, kPrinterList, text, int(std::size(text)));
    auto parsed = ipv6 ? ParseIpv6Address(text) : ParseIpv4Address(text);
    if (!parsed) {
      ShowPageMessage(page, kStringAddressInvalid);
      return false;
    }
    std::memcpy(block.network_address, parsed->data(), 16);
    block.address_family = ipv6 ? port_registry::kAddressIpv6 : port_registry::kAddressIpv4;
  } else if (DiscoveryEntry e = EntryOf(sel); e.has_address) {
    std::memcpy(block.network_address, e.address.data(), 16);
    block.address_family = e.ipv6 ? port_registry::kAddressIpv6 : port_registry::kAddressIpv4;
  }  // a placeholder keeps the port's address
  // A new port starts as a null port; applying this page turns it into a printer port. The units
  // are then read from the address just stored, so this must follow the address branches.
  block.port_kind = port_registry::kPortKindPrinter;
  QueryPrinterUnits(block);
  return true;
}

void PageCommand(HWND page, PortDialogContext& context, int id, int code) {
  if (id == kPrinterList && code == CBN_SELCHANGE) {
    context.list_text_typed = false;
    ShowSelection(page);
    MarkPageChanged(page);
  } else if (id == kPrinterList && code == CBN_EDITCHANGE) {
    context.list_text_typed = true;
    MarkPageChanged(page);
  } else if (id == kFindButton && code == BN_CLICKED) {
    FillPrinterList(page, context, true);
  } else if ((id == kIpv4Button || id == kIpv6Button) && code == BN_CLICKED) {
    // The listed printers belong to the other family, so they go, and no new search runs until
    // "Find..." is pressed. With nothing selected, an apply reads the edit text, so the user must
    // first search or type an address.
    SendDlgItemMessageW(page, kPrinterList, CB_RESETCONTENT, 0, 0);
    context.list_text_typed = false;
    ShowSelection(page);
    MarkPageChanged(page);
  }
}

}  // namespace port_ui
