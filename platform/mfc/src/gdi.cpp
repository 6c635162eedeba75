// GDI objects and device contexts over the platform's GDI and window painting;
// the temporary wrappers FromHandle gives, freed when the thread is next idle.
#include <map>
#include <memory>
#include <unordered_map>

#include "afx/afxwin.h"
#include "app_state.h"

// Gives GDI handles and device contexts C++ owners that free them on destruction, and wraps
// handles owned elsewhere in temporary objects. FromHandle and SelectObject draw those temporaries
// from a per-thread table that free_temporary_gdi_objects empties, so the pointers they return
// must not be kept beyond that. An owning object holds at most one handle, taken in by Attach and
// given up by Detach. The window contexts detach before their base destructor runs, because their
// handles are released or ended rather than deleted.
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace {

// Part of the table key, so one handle asked for as a pen and as a plain object gets two wrappers,
// each of the right class.
enum class Kind { object, pen, brush, font, bitmap };

struct GdiTemporaries {
  std::map<std::pair<Kind, HGDIOBJ>, std::unique_ptr<CGdiObject>> objects;
  std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;
  void clear() {
    // The wrappers' destructors delete whatever handle they hold, so the handles are cleared
    // before the wrappers are destroyed.
    for (auto& [key, object] : objects) object->m_hObject = nullptr;  // the objects stay
    for (auto& [h, dc] : dcs) dc->m_hDC = dc->m_hAttribDC = nullptr;
    objects.clear();
    dcs.clear();
  }
  ~GdiTemporaries() { clear(); }
};

thread_local GdiTemporaries temporaries;

// The same handle and kind give the same pointer until the table is cleared. T must match kind,
// since the cast at the end relies on it.
template <class T>
T* temporary(Kind kind, HGDIOBJ h) {
  if (!h) return nullptr;
  auto& slot = temporaries.objects[{kind, h}];
  if (!slot) {
    slot = std::make_unique<T>();
    slot->m_hObject = h;
  }
  return static_cast<T*>(slot.get());
}

HGDIOBJ handle_of(const CGdiObject* object) { return object ? object->m_hObject : nullptr; }

}  // namespace

namespace afx_detail {
void free_temporary_gdi_objects() { temporaries.clear(); }
}  // namespace afx_detail

// ---- geometry ----

void CRect::NormalizeRect() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

BOOL CRect::IntersectRect(LPCRECT a, LPCRECT b) {
  // (0,0,10,10) and (5,5,20,20) give (5,5,10,10). Rectangles that are apart or only touch produce
  // an empty result, which is set to zeros.
  SetRect(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
          std::min(a->bottom, b->bottom));
  if (IsRectEmpty()) {
    SetRectEmpty();
    return FALSE;
  }
  return TRUE;
}

BOOL CRect::UnionRect(LPCRECT a, LPCRECT b) {
  // Copied first, so either argument may be this same rectangle. An empty one is left out, so its
  // position does not stretch the union.
  CRect ra(*a), rb(*b);
  if (ra.IsRectEmpty()) {
    *this = rb;
  } else if (rb.IsRectEmpty()) {
    *this = ra;
  } else {
    SetRect(std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom));
  }
  if (IsRectEmpty()) {
    SetRectEmpty();
    return FALSE;
  }
  return TRUE;
}

// ---- GDI objects ----

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject) { return temporary<CGdiObject>(Kind::object, hObject); }
CPen* PASCAL CPen::FromHandle(HPEN hPen) { return temporary<CPen>(Kind::pen, hPen); }
CBrush* PASCAL CBrush::FromHandle(HBRUSH hBrush) { return temporary<CBrush>(Kind::brush, hBrush); }
CFont* PASCAL CFont::FromHandle(HFONT hFont) { return temporary<CFont>(Kind::font, hFont); }
CBitmap* PASCAL CBitmap::FromHandle(HBITMAP hBitmap) { return temporary<CBitmap>(Kind::bitmap, hBitmap); }

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  // Refusing null makes a failed GDI creation come out as FALSE from the Create functions that
  // pass their result here.
  if (!hObject || m_hObject) return FALSE;
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject() {
  // The handle is detached first, so a second call finds nothing and returns FALSE.
  HGDIOBJ h = Detach();
  return h ? ::DeleteObject(h) : FALSE;
}

BOOL CGdiObject::CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename) {
  LOGFONTW lf{};
  lf.lfHeight = nHeight;
  lf.lfWidth = nWidth;
  lf.lfEscapement = nEscapement;
  lf.lfOrientation = nOrientation;
  lf.lfWeight = nWeight;
  lf.lfItalic = bItalic;
  lf.lfUnderline = bUnderline;
  lf.lfStrikeOut = cStrikeOut;
  lf.lfCharSet = nCharSet;
  lf.lfOutPrecision = nOutPrecision;
  lf.lfClipPrecision = nClipPrecision;
  lf.lfQuality = nQuality;
  lf.lfPitchAndFamily = nPitchAndFamily;
  afx_detail::copy_cut(lpszFacename, lf.lfFaceName, std::size(lf.lfFaceName));
  return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC) {
  HDC dc = pDC ? pDC->m_hDC : ::GetDC(nullptr);
  int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
  // Only the screen context obtained here is given back; the caller's stays in use.
  if (!pDC && dc) ::ReleaseDC(nullptr, dc);
  if (dpi <= 0) dpi = 96;
  // Tenths of a point to pixels, rounded: a negative height asks for the character height.
  int height = (nPointSize * dpi + 360) / 720;
  // At 96 dpi a size of 110 gives (110 * 96 + 360) / 720 = 15, from an exact 14.67.
  return CreateFont(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, lpszFaceName);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight));
}

// ---- device contexts ----

CDC::~CDC() { DeleteDC(); }

CDC* PASCAL CDC::FromHandle(HDC hDC) {
  if (!hDC) return nullptr;
  auto& slot = temporaries.dcs[hDC];
  if (!slot) {
    slot = std::make_unique<CDC>();
    // Both handles are kept equal, here as in Attach and Detach.
    slot->m_hDC = slot->m_hAttribDC = hDC;
  }
  return slot.get();
}

BOOL CDC::Attach(HDC hDC) {
  if (!hDC || m_hDC) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  HDC h = Detach();
  return h ? ::DeleteDC(h) : FALSE;
}

// Returns the object selected before, so the caller can select it back when done. It is a
// temporary wrapper and does not own the handle.
CPen* CDC::SelectObject(CPen* pPen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, handle_of(pPen))));
}
CBrush* CDC::SelectObject(CBrush* pBrush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, handle_of(pBrush))));
}
CFont* CDC::SelectObject(CFont* pFont) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, handle_of(pFont))));
}
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, handle_of(pBitmap))));
}
CGdiObject* CDC::SelectObject(CGdiObject* pObject) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, handle_of(pObject)));
}
CGdiObject* CDC::SelectStockObject(int nIndex) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
  SIZE size{};
  if (!::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &size)) return CSize();
  return CSize(size);
}

// An opaque text output with no characters fills the rectangle with the background colour. That
// colour stays set in the context afterwards.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  ::SetBkColor(m_hDC, clr);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, u"", 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, clr);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT before{};
  ::MoveToEx(m_hDC, x, y, &before);
  return CPoint(before);
}

// m_ps is kept because EndPaint in the destructor needs the record that BeginPaint filled.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // Empties the object so that the base destructor does not call DeleteDC on a context that
  // EndPaint has already taken back.
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detach passes the handle to ReleaseDC and clears the object in one step. A null window stands
// for the screen in both calls.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
