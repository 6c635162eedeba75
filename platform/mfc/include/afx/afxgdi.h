// Points, sizes and rectangles; GDI objects and device contexts over the
// platform's GDI and window painting.
#pragma once

#include "afx/afx.h"
#include "win/user.h"
#include "win/wingdi.h"

// CRect and the wrappers refer to CWnd and CDC by pointer only until CDC is defined below, so
// these forward declarations are enough.
class CWnd;
class CDC;

// Adds no data and no virtual functions to SIZE, so it can be passed wherever the platform takes a
// SIZE, and the converting constructor lets a plain SIZE come back as a CSize.
class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int initCX, int initCY) : SIZE{initCX, initCY} {}
  CSize(SIZE initSize) : SIZE(initSize) {}
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  CPoint(POINT initPt) : POINT(initPt) {}
  // Moves this point in place, whereas operator+ and operator- leave it alone and return a new
  // one.
  void Offset(int xOffset, int yOffset) {
    x += xOffset;
    y += yOffset;
  }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
};

// Holds the four RECT edges and nothing more. Right and bottom lie just outside the area, which is
// why Width and Height are plain differences and PtInRect tests them with a strict less-than.
class AFX_CLASS CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& srcRect) : RECT(srcRect) {}
  // Turns an origin and an extent into edges: point (10,20) with size (30,40) gives left 10, top
  // 20, right 40, bottom 60.
  CRect(POINT point, SIZE size) : RECT{point.x, point.y, point.x + size.cx, point.y + size.cy} {}
  // The pointer is to this very object, so a platform call that takes LPRECT writes straight into
  // the rectangle. A const CRect offers only the LPCRECT form.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  // Negative when the edges are the wrong way round; Size passes such values on unchanged.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the fraction towards zero: edges 10 and 15 give 12.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // True also for reversed edges, so it is wider than IsRectNull, which wants all four edges to be
  // zero. (5,5,5,9) is empty but not null.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // Left and top count as inside, right and bottom do not: in (0,0,10,10) the point (9,9) is a hit
  // and (10,10) is not. Rectangles that share an edge therefore never both claim a point.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // Assigns through the RECT base, building the new value completely first, so callers such as
  // InflateRect can compute the arguments from the old edges.
  void SetRect(int l, int t, int r, int b) { *static_cast<RECT*>(this) = RECT{l, t, r, b}; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void CopyRect(LPCRECT src) { *static_cast<RECT*>(this) = *src; }
  BOOL EqualRect(LPCRECT r) const { return left == r->left && top == r->top && right == r->right && bottom == r->bottom; }
  // Moves each edge outwards, so the width grows by twice x and the height by twice y. Nothing
  // stops the edges from crossing when the amounts are negative: (0,0,10,10) deflated by 6 becomes
  // (6,6,4,4), which IsRectEmpty reports as empty.
  void InflateRect(int x, int y) { SetRect(left - x, top - y, right + x, bottom + y); }
  void DeflateRect(int x, int y) { InflateRect(-x, -y); }
  void OffsetRect(int x, int y) { SetRect(left + x, top + y, right + x, bottom + y); }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void NormalizeRect();
  // FALSE (and empty) when they do not meet.
  BOOL IntersectRect(LPCRECT a, LPCRECT b);
  BOOL UnionRect(LPCRECT a, LPCRECT b);
  bool operator==(const RECT& r) const { return EqualRect(&r); }
  bool operator!=(const RECT& r) const { return !EqualRect(&r); }
};

// A GDI object handle; the object is deleted with its wrapper unless detached.
class AFX_CLASS CGdiObject : public CObject {
  DECLARE_DYNCREATE(CGdiObject)
 public:
  CGdiObject() = default;
  ~CGdiObject() override;
  // Copying is barred because two wrappers with one handle would both delete it.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // Null means that no GDI object is attached. The derived classes keep no handle of their own;
  // their typed operators cast this one.
  HGDIOBJ m_hObject = nullptr;
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // A temporary object that lives until the thread is next idle; null for null.
  static CGdiObject* PASCAL FromHandle(HGDIOBJ hObject);
  BOOL Attach(HGDIOBJ hObject);
  // Hands the handle back to the caller, who then has to delete it, since this wrapper no longer
  // will.
  HGDIOBJ Detach();
  BOOL DeleteObject();
  BOOL CreateStockObject(int nIndex);
  // Returns the number of bytes stored, or 0 on failure; nCount has to match the structure that
  // lpObject points to.
  int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
};

class AFX_CLASS CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  // A constructor has no result to return, so a failed creation shows only in GetSafeHandle. Use
  // the default constructor and CreatePen where the BOOL is needed.
  CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
  }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  static CPen* PASCAL FromHandle(HPEN hPen);
};

class AFX_CLASS CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  // Explicit, so that a bare colour value is not silently turned into a brush that owns a GDI
  // object.
  explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
  BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* PASCAL FromHandle(HBRUSH hBrush);
};

class AFX_CLASS CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  CFont() = default;
  // The platform's font mapper chooses the nearest font when the exact one is absent, so success
  // does not prove that the requested face was found. GetLogFont gives back the requested
  // description.
  BOOL CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                  BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                  BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename);
  // nPointSize in tenths of a point, for the DC (the screen's without one).
  BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
  int GetLogFont(LOGFONTW* pLogFont) const { return GetObject(sizeof(LOGFONTW), pLogFont); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* PASCAL FromHandle(HFONT hFont);
};

class AFX_CLASS CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  CBitmap() = default;
  // A bitmap of the calling module's resources.
  AFX_MODULE_LOCAL BOOL LoadBitmap(UINT nIDResource) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource)));
  }
  // Takes a resource name; the overload above packs a number into the same kind of pointer and
  // ends in the same platform call.
  AFX_MODULE_LOCAL BOOL LoadBitmap(LPCTSTR lpszResourceName) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
  }
  BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
  // Fills in size and format. For the pixels of a bitmap, a BITMAP from this call is not enough by
  // itself, since it describes them without copying them.
  int GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* PASCAL FromHandle(HBITMAP hBitmap);
};

// A device context; one this object made (CreateCompatibleDC) is deleted with it.
class AFX_CLASS CDC : public CObject {
  DECLARE_DYNCREATE(CDC)
 public:
  CDC() = default;
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  HDC m_hDC = nullptr;
  // The inline members here, queries such as GetDeviceCaps and GetTextMetrics included, work on
  // m_hDC and not on this handle.
  HDC m_hAttribDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  // A temporary object that lives until the thread is next idle; null for null.
  static CDC* PASCAL FromHandle(HDC hDC);
  BOOL Attach(HDC hDC);
  // After this the caller holds the DC and must release or delete it in the way that suits how it
  // was obtained.
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* pDC);
  BOOL DeleteDC();
  // Returns the saved level, or 0 on failure. Give that number to RestoreDC to undo later changes
  // of colours, clipping and selected objects; restoring an older level also discards the newer
  // ones.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }

  // The object before, as a temporary wrapper.
  CPen* SelectObject(CPen* pPen);
  // Keep the returned brush and select it again before the new one is destroyed, because GDI
  // objects must not be deleted while a DC still has them selected. The same goes for the other
  // overloads.
  CBrush* SelectObject(CBrush* pBrush);
  CFont* SelectObject(CFont* pFont);
  CBitmap* SelectObject(CBitmap* pBitmap);
  CGdiObject* SelectObject(CGdiObject* pObject);
  CGdiObject* SelectStockObject(int nIndex);

  // Like the setters after it, returns the previous setting, which the caller can keep and set
  // again when done.
  COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
  COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
  int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
  UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
  int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }

  // nCount is in UTF-16 code units and no terminator is looked for; the CString overload supplies
  // the length itself.
  BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount) { return ::TextOutW(m_hDC, x, y, lpszString, nCount); }
  BOOL TextOut(int x, int y, const CString& str) { return TextOut(x, y, str.GetString(), str.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount, LPINT lpDxWidths) {
    return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
  }
  // nCount -1: up to the terminator. The height of the text drawn.
  int DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
  }
  // Passes the real length instead of -1. lpRect is not const because DT_CALCRECT makes the
  // platform write the measured size into it and draw nothing.
  int DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
    return DrawText(str.GetString(), str.GetLength(), lpRect, nFormat);
  }
  CSize GetTextExtent(LPCTSTR lpszString, int nCount) const;
  CSize GetTextExtent(const CString& str) const { return GetTextExtent(str.GetString(), str.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRICW lpMetrics) const { return ::GetTextMetricsW(m_hDC, lpMetrics); }

  // Fills with the colour; the DC's background colour becomes it.
  void FillSolidRect(LPCRECT lpRect, COLORREF clr);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
  // A null brush reaches the platform as a null handle instead of being dereferenced here.
  void FillRect(LPCRECT lpRect, CBrush* pBrush) { ::FillRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr); }
  void FrameRect(LPCRECT lpRect, CBrush* pBrush) { ::FrameRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr); }
  BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
  BOOL Rectangle(LPCRECT lpRect) { return Rectangle(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  CPoint MoveTo(int x, int y);
  // Draws from the current position up to, but not including, the given point, then makes that
  // point the current position, so successive calls join up.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
  BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
  BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) { return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop); }
  // The source may be null for raster operations that use no source pixels, such as PATCOPY or
  // BLACKNESS; a null handle is then passed on.
  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
  }
  BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, DWORD dwRop) {
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, nSrcWidth,
                        nSrcHeight, dwRop);
  }
  // Can only narrow the clipping region. To widen it again, bracket the call with SaveDC and
  // RestoreDC. The result is the kind of region left, such as NULLREGION when nothing remains.
  int IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
  int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
};

// The window's DC between BeginPaint and EndPaint (in OnPaint).
class AFX_CLASS CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  // Zeroed until painting begins. Its rcPaint is the part of the window that needs drawing, and
  // EndPaint needs the same structure that BeginPaint filled.
  PAINTSTRUCT m_ps{};

 protected:
  // Kept beside the DC because EndPaint takes the window as well as the paint structure.
  HWND m_hWnd = nullptr;
};

// The window's client-area DC for the life of the object.
class AFX_CLASS CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

 protected:
  // Kept because ReleaseDC needs the window together with its DC.
  HWND m_hWnd = nullptr;
};

// The whole window's DC (caption included) for the life of the object.
class AFX_CLASS CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  explicit CWindowDC(CWnd* pWnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd = nullptr;
};
