// ComboBoxEx32: a combo box child (it takes the combo messages) with an image
// and data per item. The child's notifications reach the parent as the
// extended combo box's own. With an image list the current item's image is
// drawn left of the child, which gives up that room.
#include <algorithm>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"

namespace zrt::ui {
namespace {

// Wraps a child combo box and adds the image data that the child cannot hold. Messages about items
// go to the child, which owns the texts, the item data and the selection, while a list of extras
// here runs parallel to the child's items. Each insertion or deletion therefore has to change
// both, and the child goes first because its answer gives the index or the failure. Selection
// changes and a new image list mark this window for repainting, and the image strip beside the
// child is then drawn from the child's current selection.
constexpr int kComboId = 1001;

// An image of -1 means none, and paint skips negative values. The selected image, overlay and
// indent are stored and handed back but not drawn here.
struct ItemExtra {
  int image = -1, selected_image = -1, overlay = -1, indent = 0;
};

struct ComboEx : Control {
  HWND combo = nullptr;
  HIMAGELIST images = nullptr;
  // Element i describes item i of the child; paint and the item messages check the index against
  // its size.
  std::vector<ItemExtra> extras;
  void dump(Json& out) const override {
    std::vector<std::string> imgs;
    for (auto& e : extras) imgs.push_back(std::to_string(e.image));
    out.raw("images", json_array(imgs));
  }
};

// Used by the default branch of comboex_proc to pass on combo messages that have no case of their
// own.
bool combo_message(UINT msg) { return msg >= CB_GETEDITSEL && msg <= 0x0165u; }

// The room left of the child for the images: their width and a margin.
int image_room(const ComboEx& m) {
  // Zero when there is no image list or its size cannot be read. Images 16 pixels wide give 20;
  // paint draws at x 2, so 2 pixels stay free on each side.
  int cx = 0, cy = 0;
  return m.images && ImageList_GetIconSize(m.images, &cx, &cy) ? cx + 4 : 0;
}

void place_combo(HWND hwnd, const ComboEx& m) {
  if (!m.combo) return;
  RECT r = client_rect_of(hwnd);
  int room = image_room(m);
  // With a room of 20 in a window 100 wide, the child starts at 20 and is 80 wide. A window
  // narrower than the room gives the child width 0 and not a negative one.
  MoveWindow(m.combo, room, 0, std::max<int>(0, r.right - room), r.bottom, TRUE);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd, const ComboEx& m) {
  ControlPaint p(hwnd, WM_CTLCOLOREDIT);
  HDC dc = p.dc();
  if (!dc) return;
  RECT r = p.rect();
  int room = image_room(m);
  // Without images the child covers the whole width and there is no strip to paint.
  if (!room) return;
  // The field's height, as the child draws it.
  RECT field{0, 0, room, std::min<int>(r.bottom, 21)};
  fill(dc, field, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOW : COLOR_BTNFACE));
  auto cur = SendMessageW(m.combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected; the strip then stays blank, as it does for
  // an item without an image.
  if (cur < 0 || static_cast<size_t>(cur) >= m.extras.size() || m.extras[size_t(cur)].image < 0) return;
  int cx = 0, cy = 0;
  ImageList_GetIconSize(m.images, &cx, &cy);
  // Centred in the field: an image 16 high in a field of 21 starts at y 2. A taller image starts
  // at the top.
  ImageList_Draw(m.images, m.extras[size_t(cur)].image, dc, 2, std::max(0, (field.bottom - cy) / 2), ILD_NORMAL);
}

}  // namespace

LRESULT CALLBACK comboex_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto m = model_of<ComboEx>(hwnd);
  // Messages can arrive before WM_NCCREATE has made the model; they get the default handling, so
  // the cases below can use m.
  if (!m && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      make_model<ComboEx>(hwnd);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      DWORD kind = cs->style & 0x3u;  // CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST
      m->combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | (kind ? kind : CBS_DROPDOWN),
                                 0, 0, cs->cx, cs->cy, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kComboId)),
                                 cs->hInstance, nullptr);
      // Returning -1 makes the creation of this window fail, so it does not go on without a child.
      return m->combo ? 0 : -1;
    }
    case WM_SIZE: place_combo(hwnd, *m); return 0;
    case WM_PAINT: paint(hwnd, *m); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      if (m->combo) SendMessageW(m->combo, WM_SETFONT, wp, lp);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SETFOCUS:
      // The child handles the keyboard, so the focus is passed straight on to it.
      if (m->combo) SetFocus(m->combo);
      return 0;
    case WM_COMMAND:
      // The child's notifications come from the extended combo box itself.
      if (reinterpret_cast<HWND>(lp) == m->combo) {
        // The current item's image follows the selection.
        if (HIWORD(wp) == CBN_SELCHANGE || HIWORD(wp) == CBN_SELENDOK) InvalidateRect(hwnd, nullptr, TRUE);
        // The parent sees this window's id and handle in place of the child's, with the
        // notification code unchanged.
        return SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), HIWORD(wp)),
                            reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    case CBEM_SETIMAGELIST: {
      auto old = m->images;
      m->images = reinterpret_cast<HIMAGELIST>(lp);
      // The room depends on the image list, so the child is placed again once the new list is
      // stored. The old list goes back to the sender and is not destroyed here.
      place_combo(hwnd, *m);
      changed(hwnd, "images");
      return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST: return reinterpret_cast<LRESULT>(m->images);
    case CBEM_GETCOMBOCONTROL: return reinterpret_cast<LRESULT>(m->combo);
    case CBEM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(GetDlgItem(m->combo, 1001));
    case CBEM_INSERTITEMW: {
      auto* it = reinterpret_cast<const COMBOBOXEXITEMW*>(lp);
      if (!it) return -1;
      std::u16string text = (it->mask & CBEIF_TEXT) && it->pszText ? std::u16string(it->pszText) : std::u16string();
      // An iItem of -1 appends. The returned index, not the requested one, is used for the extras
      // and the item data below.
      auto at = SendMessageW(m->combo, CB_INSERTSTRING, static_cast<WPARAM>(it->iItem), reinterpret_cast<LPARAM>(text.c_str()));
      if (at < 0) return -1;
      m = model_of<ComboEx>(hwnd);
      ItemExtra e;
      if (it->mask & CBEIF_IMAGE) e.image = it->iImage;
      if (it->mask & CBEIF_SELECTEDIMAGE) e.selected_image = it->iSelectedImage;
      if (it->mask & CBEIF_OVERLAY) e.overlay = it->iOverlay;
      if (it->mask & CBEIF_INDENT) e.indent = it->iIndent;
      // The position is held to the end of the list, so the insertion stays valid even if the
      // child reports a larger index.
      m->extras.insert(m->extras.begin() + std::min<LRESULT>(at, static_cast<LRESULT>(m->extras.size())), e);
      // The caller's value is kept as the child's item data, so CB_GETITEMDATA sent to this window
      // finds the same value.
      if (it->mask & CBEIF_LPARAM) SendMessageW(m->combo, CB_SETITEMDATA, static_cast<WPARAM>(at), it->lParam);
      changed(hwnd, "items");
      return at;
    }
    case CBEM_SETITEMW:
    case CBEM_GETITEMW: {
      auto* it = reinterpret_cast<COMBOBOXEXITEMW*>(lp);
      if (!it) return FALSE;
      // Item -1 stands for the current selection. With nothing selected the index stays negative
      // and the call returns FALSE.
      auto i = it->iItem == -1 ? SendMessageW(m->combo, CB_GETCURSEL, 0, 0) : it->iItem;
      if (i < 0 || static_cast<size_t>(i) >= m->extras.size()) return FALSE;
      ItemExtra& e = m->extras[size_t(i)];
      if (msg == CBEM_GETITEMW) {
        if ((it->mask & CBEIF_TEXT) && it->pszText && it->cchTextMax > 0) {
          // The item's text cut to the caller's buffer.
          auto n = SendMessageW(m->combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
          // One character more than the text, since CB_GETLBTEXT also writes the terminating zero;
          // the resize afterwards drops it.
          std::u16string t(static_cast<size_t>(std::max<LRESULT>(0, n)) + 1, u'\0');
          SendMessageW(m->combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
          t.resize(static_cast<size_t>(std::max<LRESULT>(0, n)));
          // One place is kept for the zero: with cchTextMax 5, "Orange" is returned as "Oran".
          size_t k = std::min(t.size(), static_cast<size_t>(it->cchTextMax - 1));
          std::copy_n(t.data(), k, it->pszText);
          it->pszText[k] = 0;
        }
        if (it->mask & CBEIF_IMAGE) it->iImage = e.image;
        if (it->mask & CBEIF_SELECTEDIMAGE) it->iSelectedImage = e.selected_image;
        if (it->mask & CBEIF_OVERLAY) it->iOverlay = e.overlay;
        if (it->mask & CBEIF_INDENT) it->iIndent = e.indent;
        if (it->mask & CBEIF_LPARAM) it->lParam = SendMessageW(m->combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        return TRUE;
      }
      if (it->mask & CBEIF_IMAGE) e.image = it->iImage;
      if (it->mask & CBEIF_SELECTEDIMAGE) e.selected_image = it->iSelectedImage;
      if (it->mask & CBEIF_OVERLAY) e.overlay = it->iOverlay;
      if (it->mask & CBEIF_INDENT) e.indent = it->iIndent;
      if (it->mask & CBEIF_LPARAM) SendMessageW(m->combo, CB_SETITEMDATA, static_cast<WPARAM>(i), it->lParam);
      if ((it->mask & CBEIF_TEXT) && it->pszText) {
        // A combo box has no message to replace a text, so the item is deleted and inserted again.
        // That loses its data and the selection, so both are read first; a new lParam was stored
        // above and is carried over too. The messages go directly to the child, which leaves the
        // extras untouched.
        LRESULT data = SendMessageW(m->combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        LRESULT sel = SendMessageW(m->combo, CB_GETCURSEL, 0, 0);
        SendMessageW(m->combo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
        SendMessageW(m->combo, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it->pszText));
        SendMessageW(m->combo, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
        if (sel == i) SendMessageW(m->combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      changed(hwnd, "items");
      return TRUE;
    }
    case CB_DELETESTRING: {
      LRESULT r = SendMessageW(m->combo, CB_DELETESTRING, wp, lp);
      m = model_of<ComboEx>(hwnd);
      // The entry goes only when the child really deleted its item; otherwise the later entries
      // would shift against their items.
      if (r >= 0 && m && wp < m->extras.size()) m->extras.erase(m->extras.begin() + static_cast<long>(wp));
      changed(hwnd, "items");
      return r;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      LRESULT at = SendMessageW(m->combo, msg, wp, lp);
      m = model_of<ComboEx>(hwnd);
      // Plain strings get an entry with default values, so they show no image but keep the
      // following indexes in step.
      if (at >= 0 && m) m->extras.insert(m->extras.begin() + std::min<LRESULT>(at, static_cast<LRESULT>(m->extras.size())), ItemExtra{});
      changed(hwnd, "items");
      return at;
    }
    case CB_RESETCONTENT:
      m->extras.clear();
      return SendMessageW(m->combo, msg, wp, lp);
    case kPickMessage: return SendMessageW(m->combo, kPickMessage, wp, lp);
    // The text shown belongs to the child; the default handling would use this window's own text
    // instead.
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETTEXT: return SendMessageW(m->combo, msg, wp, lp);
    default:
      // CB_SETCURSEL causes no CBN_SELCHANGE, so the WM_COMMAND branch does not repaint the image.
      // This only marks the window; the drawing comes after the child has changed its selection.
      if (msg == CB_SETCURSEL) InvalidateRect(hwnd, nullptr, TRUE);
      if (combo_message(msg)) return SendMessageW(m->combo, msg, wp, lp);
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace zrt::ui
