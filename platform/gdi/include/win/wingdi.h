// Application-level graphics records and constants that the driver interface
// shares with applications: fonts, colour adjustment, gradients, blending,
// stretch modes, raster operations.
#pragma once

#include "win/devmode.h"
#include "win/types.h"

#define LF_FACESIZE 32

// A request for a font, not a description of one: font creation maps it to an installed face, and
// the text metrics copy several of these fields back unchanged.
typedef struct tagLOGFONTW {
  // The sign carries meaning: a negative value asks for a character height, a positive one for a
  // cell height that includes internal leading. With -12 and a realised height of 15,
  // GetTextMetricsW reports 3 pixels of internal leading.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
// Five LONGs (20), eight BYTEs (8) and 32 WCHARs (64) make 92 bytes. The check catches a type
// width or packing that would break records exchanged with applications.
static_assert(sizeof(LOGFONTW) == 92);

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// Family values start at bit 4, above the pitch in the low bits, so both share lfPitchAndFamily:
// FIXED_PITCH | FF_MODERN is 0x31.
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// COLORADJUSTMENT comes with the DEVMODE (win/devmode.h).

typedef USHORT COLOR16;

// Channels are 16 bits wide: an 8-bit value goes in the high byte, so 0x80 becomes 0x8000.
typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;
static_assert(sizeof(TRIVERTEX) == 16);

// The members are indices into the TRIVERTEX array passed with the mesh, not coordinates, so
// triangles can share corners.
typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;

typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;

// The mode also tells how to read the untyped mesh pointer: the two rectangle modes take
// GRADIENT_RECT entries, the triangle mode GRADIENT_TRIANGLE entries. A mismatch would make the
// reader step through the mesh with the wrong size, 8 bytes instead of 12 or the reverse.
#define GRADIENT_FILL_RECT_H 0x00000000u
#define GRADIENT_FILL_RECT_V 0x00000001u
#define GRADIENT_FILL_TRIANGLE 0x00000002u

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

#define AC_SRC_OVER 0x00
// The source has its own alpha channel, and its colour channels must already be multiplied by that
// alpha.
#define AC_SRC_ALPHA 0x01

// Blue comes first in memory, the reverse of a COLORREF (0x00BBGGRR), whose lowest byte is red;
// copying one over the other swaps the two channels.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Binary raster operations of pens and brushes (a MIX carries one per byte).
#define R2_BLACK 1
// Each code is one more than a four-bit truth table, with the pen as 1100 and the destination as
// 1010. XOR gives 0110, or 6, so R2_XORPEN is 7; a plain pen copy gives 1100, or 12, so R2_COPYPEN
// is 13.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations (the code in bits 16-23).
#define SRCCOPY 0x00CC0020u
// The code byte is a truth table over pattern 0xF0, source 0xCC and destination 0xAA. Source OR
// destination is 0xCC | 0xAA = 0xEE, the byte here; the drawing calls get it with BYTE(rop >> 16).
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// --- The application side: device contexts, objects and drawing -------------
// Logical units are device pixels (MM_TEXT) in every DC.

typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down rows
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but really variable in length: an 8-bit DIB with a full table has 256
  // entries, so header and table take 40 + 1024 = 1064 bytes and sizeof(BITMAPINFO) is too small
  // for the allocation.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH;

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;
// Eleven LONGs (44), four WCHARs (8) and five BYTEs come to 57; alignment to 4 pads the record to
// 60.
static_assert(sizeof(TEXTMETRICW) == 60);

#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Results of the document calls.
#define SP_ERROR (-1)

// GetDeviceCaps indices.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// The whole sheet in pixels, while HORZRES is the printable width; PHYSICALOFFSETX is the margin
// between the sheet's left edge and pixel 0.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define SHADEBLENDCAPS 120

#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Pens, background modes, text alignment and text output options.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define TRANSPARENT 1
#define OPAQUE 2
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit (6 is 2 | 4), so an alignment is compared after masking with
// TA_CENTER; testing the TA_RIGHT bit alone would also match centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
// Likewise 24 includes the 8 of TA_BOTTOM and serves as the mask for the vertical field.
#define TA_BASELINE 24
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u
#define ETO_GLYPH_INDEX 0x0010u
#define GDI_ERROR 0xFFFFFFFFu
#define CLR_INVALID 0xFFFFFFFFu

// Regions.
#ifndef ERROR
#define ERROR 0
#endif
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Escapes GDI passes to the driver.
#define PASSTHROUGH 19

// Device contexts.
ZRT_API HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
ZRT_API HDC ResetDCW(HDC hdc, const DEVMODEW* lpdm);
ZRT_API HDC CreateCompatibleDC(HDC hdc);
ZRT_API BOOL DeleteDC(HDC hdc);
ZRT_API int GetDeviceCaps(HDC hdc, int index);
ZRT_API int SaveDC(HDC hdc);
ZRT_API BOOL RestoreDC(HDC hdc, int nSavedDC);

// Documents and escapes.
ZRT_API int StartDocW(HDC hdc, const DOCINFOW* lpdi);
ZRT_API int EndDoc(HDC hdc);
ZRT_API int AbortDoc(HDC hdc);
// A printer DC has a surface to draw on only within a document, so drawing calls made before
// StartDocW fail with ERROR_SPL_NO_STARTDOC.
ZRT_API int StartPage(HDC hdc);
ZRT_API int EndPage(HDC hdc);
ZRT_API int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
// The output's size is not known here, so the driver gets no output buffer.
ZRT_API int Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);

// Objects.
ZRT_API HBRUSH CreateSolidBrush(COLORREF color);
ZRT_API HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
ZRT_API HFONT CreateFontIndirectW(const LOGFONTW* lplf);
ZRT_API HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
ZRT_API int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
ZRT_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
typedef struct tagBITMAP {
  LONG bmType;  // 0
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // always null here
} BITMAP, *PBITMAP, *LPBITMAP;

// A bitmap's BITMAP or a font's LOGFONTW (cut to c bytes); with pv null the
// size needed. 0 for other objects and a bitmap's buffer shorter than BITMAP.
ZRT_API int GetObjectW(HANDLE h, int c, LPVOID pv);

ZRT_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                 DWORD offset);
ZRT_API HGDIOBJ GetStockObject(int i);
// Returns the object it replaces; callers keep that and select it back before deleting their own.
ZRT_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
ZRT_API BOOL DeleteObject(HGDIOBJ ho);

// Attributes and clipping.
ZRT_API COLORREF SetTextColor(HDC hdc, COLORREF color);
ZRT_API COLORREF SetBkColor(HDC hdc, COLORREF color);
ZRT_API int SetBkMode(HDC hdc, int mode);
ZRT_API int SetStretchBltMode(HDC hdc, int mode);
ZRT_API int SetROP2(HDC hdc, int rop2);
ZRT_API UINT SetTextAlign(HDC hdc, UINT align);
ZRT_API int SelectClipRgn(HDC hdc, HRGN hrgn);
ZRT_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
ZRT_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

// Drawing.
ZRT_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
ZRT_API BOOL LineTo(HDC hdc, int x, int y);
ZRT_API BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
ZRT_API BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
ZRT_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
ZRT_API int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
ZRT_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
ZRT_API BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
ZRT_API BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                        int wSrc, int hSrc, DWORD rop);
// ySrc is the lower-left corner of the source rectangle for bottom-up DIBs, the
// upper-left for top-down ones. Returns the number of scan lines drawn, 0 on failure.
ZRT_API int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                          int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                          DWORD rop);
// Returns cLines also when the band lies outside the requested rows, so a caller feeding a DIB
// band by band can treat 0 as failure.
ZRT_API int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                              UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                              UINT ColorUse);
ZRT_API BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// lpDx holds one advance per UTF-16 unit of the string, replacing the font's widths.
ZRT_API BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                         const INT* lpDx);
ZRT_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
ZRT_API BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
