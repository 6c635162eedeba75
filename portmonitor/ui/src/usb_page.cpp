// usbpmui's printer page (dialog 101): the port name and the printers found
// on the USB bus; the printer's installed units come from its inquiry data.
#include <algorithm>
#include <cstdio>

#include "page_templates.h"
#include "port_ui.h"
#include "usbctl.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "win/text.h"
#include "win/user.h"
#include "zrt/module.h"

namespace port_ui {
namespace {

using port_registry::PortPropertyBlock;

// Fills a combo box with the printers that answer a bus scan and turns the chosen one into a
// port's adapter and target. Each entry carries its address as item data; its text is read back
// only to derive a port name. PageInit scans and selects the entry of the address in the context's
// block, PageCommand follows later choices, and PageApply decodes the item data into that block.
// When no entry matches, a placeholder is added and selected, and its data decodes to a target out
// of range.
const DLGITEMTEMPLATEW kItems[] = {
    ZRT_PORT_NAME_ITEMS,
    {kVisibleChild | SS_LEFT, 0, 10, 32, 56, 8, 0xFFFF, kStaticClass, u"Printer:"},
    {kVisibleChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 70, 30, 146, 100, kPrinterList, kComboClass, u""},
};
const DLGTEMPLATEW kPage = PageTemplate(kItems, std::size(kItems), u"Property");
const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kPropertyDialog, &kPage, sizeof kPage}};
ZRT_MODULE_RESOURCES(kResources)

constexpr LPARAM kPlaceholderData = 60;
constexpr UINT32 kMaxAdapter = 3, kMaxTarget = 14;
// One past each maximum, so this pair never equals a scanned printer's address, and a port stored
// with it shows the placeholder.
constexpr BYTE kNoAdapter = 4, kNoTarget = 15;
constexpr size_t kProductAt = 16, kProductChars = 16;

// Reversible while target stays below 256: adapter 1 and target 3 give 259, which PageApply splits
// into 259 / 256 = 1 and 259 % 256 = 3. The placeholder's 60 splits into 0 and 60, above
// kMaxTarget.
LPARAM ItemData(UINT32 adapter, UINT32 target) { return LPARAM(adapter * 256 + target); }

// Lists the printers on the bus; false when none was found.
bool ScanPrinters(HWND list) {
  size_t listed = 0;
  for (size_t i = 0; i < kMaxListItems; ++i) {
    UINT32 adapter = 0, target = 0;
    INT32 r = i == 0 ? ZKCMD_ScanPrinter(&adapter, &target) : ZKCMD_ScanPrinterNext(&adapter, &target);
    // The end of the scan, an error and an out-of-range address all end the loop; entries added so
    // far stay.
    if (r < 0 || adapter > kMaxAdapter || target > kMaxTarget) break;
    BYTE inquiry[256] = {};
    if (ZKCMD_StandardInquiry(adapter, target, inquiry) != 0) break;
    // One element more than the field, so the text is terminated even when all 16 characters are
    // used.
    WCHAR product[kProductChars + 1] = {};
    if (MultiByteToWideChar(1252, 0, reinterpret_cast<const char*>(inquiry + kProductAt), int(kProductChars), product,
                            int(kProductChars)) != int(kProductChars))
      break;
    char suffix[16];
    // The number shown is one above the target: target 1 reads U2.
    std::snprintf(suffix, sizeof suffix, " U%u", target + 1);
    std::u16string text(product);  // up to a zero, as "%s" takes it
    for (const char* c = suffix; *c; ++c) text += char16_t(*c);
    int index = int(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index < 0) break;
    SendMessageW(list, CB_SETITEMDATA, WPARAM(index), ItemData(adapter, target));
    ++listed;
  }
  return listed > 0;
}

void FillNameFrom(HWND page, int index) {
  HWND list = GetDlgItem(page, kPrinterList);
  std::u16string name = DerivePortName(ComboItemText(list, index));
  SetDlgItemTextW(page, kPortNameField, name.c_str());
}

void OnSelectionChange(HWND page, PortDialogContext& context) {
  if (context.existing_name) return;
  int sel = int(SendDlgItemMessageW(page, kPrinterList, CB_GETCURSEL, 0, 0));
  if (sel < 0 || SendDlgItemMessageW(page, kPrinterList, CB_GETITEMDATA, WPARAM(sel), 0) == kPlaceholderData) return;
  // Only an empty field is filled, so a typed name, or one derived from an earlier choice, stays.
  if (GetWindowTextLengthW(GetDlgItem(page, kPortNameField)) == 0) FillNameFrom(page, sel);
}

// The installed units from the inquiry data; unchanged when it fails.
void ReadInstalledUnits(PortPropertyBlock& block) {
  BYTE inquiry[256] = {};
  if (ZKCMD_StandardInquiry(block.host_adapter, block.target_id, inquiry) != 0) return;
  SetUnitFlags(block, inquiry + 40);
}

}  // namespace

void PageInit(HWND page, PortDialogContext& context) {
  InitPortNameField(page, context);
  HWND list = GetDlgItem(page, kPrinterList);
  bool any = ScanPrinters(list);
  LPARAM stored = ItemData(context.block.host_adapter, context.block.target_id);
  int selected = CB_ERR;
  int count = int(SendMessageW(list, CB_GETCOUNT, 0, 0));
  // The placeholder is added only after this search, so it can't be taken for a stored address.
  for (int i = 0; i < count && selected == CB_ERR; ++i)
    if (SendMessageW(list, CB_GETITEMDATA, WPARAM(i), 0) == stored) selected = i;
  bool matched = selected != CB_ERR;
  if (!matched) {
    selected = int(SendMessageW(list, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(any ? u"No Selection" : u"No Device")));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(selected), kPlaceholderData);
  }
  SendMessageW(list, CB_SETCURSEL, WPARAM(selected), 0);
  if (!context.existing_name && matched && GetWindowTextLengthW(GetDlgItem(page, kPortNameField)) == 0)
    FillNameFrom(page, selected);
}

bool PageApply(HWND page, PortDialogContext& context) {
  // A refused name ends the step before the block's address is touched.
  if (!ApplyPortName(page, context)) return false;
  PortPropertyBlock& block = context.block;
  int sel = int(SendDlgItemMessageW(page, kPrinterList, CB_GETCURSEL, 0, 0));
  if (sel >= 0) {
    LPARAM data = SendDlgItemMessageW(page, kPrinterList, CB_GETITEMDATA, WPARAM(sel), 0);
    BYTE adapter = BYTE(data / 256), target = BYTE(data % 256);
    if (adapter > kMaxAdapter || target > kMaxTarget) {
      // The placeholder: an existing port keeps its printer, which is only
      // not attached now; a new one gets the address of no printer.
      if (!context.existing_name) {
        block.host_adapter = kNoAdapter;
        block.target_id = kNoTarget;
      }
    } else {
      block.host_adapter = adapter;
      block.target_id = target;
      // The inquiry goes to the address in the block, so both fields must be set first.
      ReadInstalledUnits(block);
    }
  }
  block.port_kind = port_registry::kPortKindPrinter;
  return true;
}

void PageCommand(HWND page, PortDialogContext& context, int id, int code) {
  if (id == kPrinterList && code == CBN_SELCHANGE) {
    OnSelectionChange(page, context);
    MarkPageChanged(page);
  }
}

}  // namespace port_ui
