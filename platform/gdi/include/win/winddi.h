// The graphics driver interface: the records, constants and tables that pass
// between the graphics engine (zrtgdi) and a printer graphics driver, the
// engine's services (Eng*, CLIPOBJ_*, ...) and the driver's hook signatures.
#pragma once

#include "win/types.h"
#include "win/devmode.h"
#include "win/wingdi.h"

// Defined in full by the DEVMODE code; the interface passes it by pointer.

ZRT_DECLARE_HANDLE(HSURF);
// DHSURF and DHPDEV are the driver's own values, which the engine stores and hands back; HSURF and
// HDEV are the engine's, and the driver only passes them on.
ZRT_DECLARE_HANDLE(DHSURF);
ZRT_DECLARE_HANDLE(DHPDEV);
ZRT_DECLARE_HANDLE(HDEV);

typedef ULONG FLONG;
// Two ternary raster codes: the low byte applies where the mask bit is 1, the next byte where it
// is 0. With equal bytes, as in 0xF0F0, no mask is needed.
typedef ULONG ROP4;
// Two binary raster codes: foreground in the low byte, background in the next.
typedef ULONG MIX;
typedef ULONG HGLYPH;
// One pixel is 16 units, so 24 is 1.5 pixels. An arithmetic shift right by 4 rounds down: -8,
// which is -0.5, becomes -1.
typedef LONG FIX;  // 28.4 fixed point
typedef LONG LDECI4;
typedef FLOAT FLOATL;
// A table entry; void (*)() converts to and from every function type without warnings.
typedef void (*PFN)();

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

// Right and bottom are exclusive: {20, 20, 120, 80} covers 100 x 60 pixels.
typedef struct _RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECTL, *PRECTL;

typedef SIZE SIZEL, *PSIZEL;

typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE;

typedef struct _POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
} POINTQF;

// The union carries no tag; in LINEATTRS the LA_GEOMETRIC flag decides which member is valid.
// Reading the wrong one reinterprets the bits: 1.0 read as l is 1065353216.
typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

// Driver versions and the engine's query of the driver's kind.
#define DDI_DRIVER_VERSION_NT4 0x00020000u
// Versions grow with the number, so they can be compared with < and >=.
#define DDI_DRIVER_VERSION_SP3 0x00020003u
#define DDI_DRIVER_VERSION_NT5 0x00030000u
#define DDI_DRIVER_VERSION_NT5_01 0x00030100u
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030101u
// Passed as dwMode to PFN_DrvQueryDriverInfo.
#define DRVQUERY_USERMODE 0x00000001u

// The driver's function table.
typedef struct _DRVFN {
  // One of the INDEX_ values. It alone tells which signature pfn really has, so cast pfn to the
  // matching PFN_Drv type before calling it.
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;

// Filled in by the driver's enable call. Entries name their own index, so they may come in any
// order, and a function that is left out is simply not offered.
typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

// These numbers are a binary contract with compiled drivers: never renumber them or close the
// gaps, such as 9, 21 and 36.
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvAssertMode 5
#define INDEX_DrvOffset 6
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvDisableDriver 8
#define INDEX_DrvCreateDeviceBitmap 10
#define INDEX_DrvDeleteDeviceBitmap 11
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvDitherColor 13
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvPaint 17
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvSetPalette 22
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvDrawEscape 25
#define INDEX_DrvQueryFont 26
#define INDEX_DrvQueryFontTree 27
#define INDEX_DrvQueryFontData 28
#define INDEX_DrvSetPointerShape 29
#define INDEX_DrvMovePointer 30
#define INDEX_DrvLineTo 31
// The numbers do not follow the call order. A document runs through DrvStartDoc, then
// DrvStartPage, drawing and DrvSendPage for each page, then DrvEndDoc.
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvGetGlyphMode 37
#define INDEX_DrvSynchronize 38
#define INDEX_DrvSaveScreenBits 40
#define INDEX_DrvGetModes 41
#define INDEX_DrvFree 42
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvQueryFontCaps 44
#define INDEX_DrvLoadFontFile 45
#define INDEX_DrvUnloadFontFile 46
#define INDEX_DrvFontManagement 47
#define INDEX_DrvQueryTrueTypeTable 48
#define INDEX_DrvQueryTrueTypeOutline 49
#define INDEX_DrvGetTrueTypeFile 50
#define INDEX_DrvQueryFontFile 51
#define INDEX_DrvQueryAdvanceWidths 53
#define INDEX_DrvSetPixelFormat 54
#define INDEX_DrvDescribePixelFormat 55
#define INDEX_DrvSwapBuffers 56
// Used in place of DrvSendPage when the surface was marked with EngMarkBandingSurface.
#define INDEX_DrvStartBanding 57
#define INDEX_DrvNextBand 58
#define INDEX_DrvGetDirectDrawInfo 59
#define INDEX_DrvEnableDirectDraw 60
#define INDEX_DrvDisableDirectDraw 61
#define INDEX_DrvQuerySpoolType 62
#define INDEX_DrvIcmCreateColorTransform 64
#define INDEX_DrvIcmDeleteColorTransform 65
#define INDEX_DrvIcmCheckBitmapBits 66
#define INDEX_DrvIcmSetDeviceGammaRamp 67
#define INDEX_DrvGradientFill 68
#define INDEX_DrvStretchBltROP 69
#define INDEX_DrvPlgBlt 70
#define INDEX_DrvAlphaBlend 71
#define INDEX_DrvSynthesizeFont 72
#define INDEX_DrvGetSynthesizedFontFiles 73
#define INDEX_DrvTransparentBlt 74
#define INDEX_DrvQueryPerBandInfo 75
#define INDEX_DrvQueryDeviceSupport 76
#define INDEX_DrvDeriveSurface 85
#define INDEX_DrvQueryGlyphAttrs 86
#define INDEX_DrvNotify 87
#define INDEX_DrvSynchronizeSurface 88
#define INDEX_DrvResetDevice 89
// One past the highest usable index: a table indexed by iFunc needs 93 slots, and a larger iFunc
// must be rejected before indexing.
#define INDEX_LAST 93

// Hooks a surface can ask for (EngAssociateSurface).
#define HOOK_BITBLT 0x00000001u
// The bits are combined with OR: BITBLT with TEXTOUT is 0x9. A bit only has effect if the driver's
// table also supplies the matching function. The value 0x200 is not assigned here.
#define HOOK_STRETCHBLT 0x00000002u
#define HOOK_PLGBLT 0x00000004u
#define HOOK_TEXTOUT 0x00000008u
#define HOOK_PAINT 0x00000010u
#define HOOK_STROKEPATH 0x00000020u
#define HOOK_FILLPATH 0x00000040u
#define HOOK_STROKEANDFILLPATH 0x00000080u
#define HOOK_LINETO 0x00000100u
#define HOOK_COPYBITS 0x00000400u
#define HOOK_MOVEPANNING 0x00000800u
#define HOOK_SYNCHRONIZE 0x00001000u
#define HOOK_STRETCHBLTROP 0x00002000u
#define HOOK_SYNCHRONIZEACCESS 0x00004000u
#define HOOK_TRANSPARENTBLT 0x00008000u
#define HOOK_ALPHABLEND 0x00010000u
#define HOOK_GRADIENTFILL 0x00020000u

// Device capabilities.
// CIECHROMA, COLORINFO and DEVHTINFO come with the DEVMODE (win/devmode.h).

typedef struct _GDIINFO {
  // Filled in by the driver through the untyped pdevcaps pointer of PFN_DrvEnablePDEV, so field
  // order and sizes must match what compiled drivers write.
  ULONG ulVersion;
  ULONG ulTechnology;
  // The Size fields are in millimetres, the Res fields below in pixels: 1036 pixels at 300 dpi are
  // about 88 mm.
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  // The diagonal of the two aspects above: 300 and 300 give about 424.
  ULONG ulAspectXY;
  // Dashes advance by a step divided by denStyleStep for each pixel, with separate steps for x and
  // y so that they look alike when the resolutions differ.
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  // The offset of the printable area from the corner of the sheet; szlPhysSize is the whole sheet,
  // margins included.
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  // Pointers make the rest of the layout depend on the word size: offsets after this field differ
  // between 32-bit and 64-bit builds.
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;
// 27 four-byte values come before ciDevice, and 27 * 4 = 108. A changed type or an added field
// above it stops the build here.
static_assert(offsetof(GDIINFO, ciDevice) == 108);

#define GDI_DRIVER_VERSION 0x4000

// Values for ulHTOutputFormat. Do not mix them with the BMF_ codes: 6 is 24 bits per pixel here
// but 32 bits there.
#define HT_FORMAT_1BPP 0
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7
#define HT_FLAG_SQUARE_DEVICE_PEL 0x00000001u
#define HT_FLAG_HAS_BLACK_DYE 0x00000002u
#define HT_FLAG_ADDITIVE_PRIMS 0x00000004u

// The driver fills this in beside GDIINFO and must write no more than the cjDevInfo bytes it is
// given.
typedef struct tagDEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  // A BMF_ code, not a bit count.
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  // A palette from EngCreatePalette.
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// Bits for flGraphicsCaps, by which the driver states what it can do. Some values in the sequence,
// such as 0x00020000, have no name here.
#define GCAPS_BEZIERS 0x00000001u
#define GCAPS_GEOMETRICWIDE 0x00000002u
#define GCAPS_ALTERNATEFILL 0x00000004u
#define GCAPS_WINDINGFILL 0x00000008u
#define GCAPS_HALFTONE 0x00000010u
#define GCAPS_COLOR_DITHER 0x00000020u
#define GCAPS_HORIZSTRIKE 0x00000040u
#define GCAPS_VERTSTRIKE 0x00000080u
#define GCAPS_OPAQUERECT 0x00000100u
#define GCAPS_VECTORFONT 0x00000200u
#define GCAPS_MONO_DITHER 0x00000400u
#define GCAPS_ASYNCCHANGE 0x00000800u
#define GCAPS_ASYNCMOVE 0x00001000u
#define GCAPS_DONTJOURNAL 0x00002000u
#define GCAPS_DIRECTDRAW 0x00004000u
#define GCAPS_ARBRUSHOPAQUE 0x00008000u
#define GCAPS_PANNING 0x00010000u
#define GCAPS_HIGHRESTEXT 0x00040000u
#define GCAPS_PALMANAGED 0x00080000u
#define GCAPS_DITHERONREALIZE 0x00200000u
#define GCAPS_FORCEDITHER 0x00800000u
#define GCAPS_GRAY16 0x01000000u
#define GCAPS_ICM 0x02000000u
#define GCAPS_CMYKCOLOR 0x04000000u

// Bitmap formats and flags.
#define BMF_1BPP 1u
// The codes are ordinals, not depths: 2 means four bits per pixel.
#define BMF_4BPP 2u
#define BMF_8BPP 3u
#define BMF_16BPP 4u
#define BMF_24BPP 5u
#define BMF_32BPP 6u
// From here on the data is compressed, so rows have no fixed length and cannot be reached through
// lDelta.
#define BMF_4RLE 7u
#define BMF_8RLE 8u
#define BMF_JPEG 9u
#define BMF_PNG 10u

// These flags go into the fl argument of EngCreateBitmap, apart from the format. Without this one
// the bitmap is stored bottom-up.
#define BMF_TOPDOWN 0x0001u
// New memory is left unfilled, so the caller must write each pixel before reading it.
#define BMF_NOZEROINIT 0x0002u
#define BMF_DONTCACHE 0x0004u
#define BMF_USERMEM 0x0008u

#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  // The lowest address of the bits, whereas pvScan0 is the top row; they are equal only when the
  // bitmap is top-down.
  PVOID pvBits;
  PVOID pvScan0;
  // Row y starts at pvScan0 + y * lDelta, and the step is negative for a bottom-up bitmap. With
  // 664 rows of 3108 bytes stored bottom-up, pvScan0 is pvBits + 2060604 and lDelta is -3108.
  LONG lDelta;
  // Changes when the surface's contents change, so a driver can use it with hsurf as a cache key;
  // zero means do not cache.
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

// Palettes.
#define PAL_INDEXED 0x00000001u
// The colour array of EngCreatePalette matters only for this mode, and the three masks only for
// PAL_BITFIELDS.
#define PAL_BITFIELDS 0x00000002u
#define PAL_RGB 0x00000004u  // colours 0x00BBGGRR, bytes red, green, blue
// Pure red is 0x000000FF under PAL_RGB but 0x00FF0000 here.
#define PAL_BGR 0x00000008u  // colours 0x00RRGGBB, bytes blue, green, red
#define PAL_CMYK 0x00000010u

// Clipping.
#define DC_TRIVIAL 0
// Values for iDComplexity. Trivial means no clipping is needed, DC_RECT means rclBounds is the
// whole clip, and DC_COMPLEX means the rectangles must be enumerated.
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1
#define CT_RECTANGLES 0u
// Bit 0 means leftward and bit 1 upward, so CD_LEFTUP is 3. The direction matters when source and
// target overlap: a copy to the right on the same rows must go leftward, or it overwrites pixels
// it has yet to read.
#define CD_RIGHTDOWN 0x00000000u
#define CD_LEFTDOWN 0x00000001u
#define CD_RIGHTUP 0x00000002u
#define CD_LEFTUP 0x00000003u
#define CD_ANY 0x00000004u

// A null CLIPOBJ pointer means that nothing is clipped.
typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;

// A variable-length record: arcl really has c entries. A buffer for ten rectangles takes 4 + 10 *
// 16 = 164 bytes.
typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;

// Brushes; iSolidColor is in the destination palette's format, or
// 0xFFFFFFFF for a brush that is not solid.
typedef struct _BRUSHOBJ {
  ULONG iSolidColor;
  // The driver's realised form of a brush that is not solid; get it through BRUSHOBJ_pvGetRbrush
  // rather than reading it directly.
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;

// Colour translation.
#define XO_TRIVIAL 0x00000001u
// pulXlate can be indexed directly by the source index: a 4-bit source has 16 entries, and index 5
// becomes pulXlate[5]. If neither this nor XO_TRIVIAL is set, convert each colour with
// XLATEOBJ_iXlate.
#define XO_TABLE 0x00000002u
#define XO_TO_MONO 0x00000004u
#define XO_FROM_CMYK 0x00000008u
#define XO_DEVICE_ICM 0x00000010u
#define XO_HOST_ICM 0x00000020u
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2

typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;

// Opaque to drivers; only its address is of use, to hand back to the engine.
typedef struct _XFORMOBJ {
  ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

typedef struct _BLENDOBJ {
  BLENDFUNCTION BlendFunction;
} BLENDOBJ, *PBLENDOBJ;

// Paths and lines.
typedef struct _PATHOBJ {
  FLONG fl;
  ULONG cCurves;
} PATHOBJ, *PPATHOBJ;

#define PO_BEZIERS 0x00000001u
#define PO_ELLIPSE 0x00000002u
// Every coordinate has a zero fraction, so shifting right by 4 loses nothing.
#define PO_ALL_INTEGERS 0x00000004u

// One batch of a path. A subpath may span several batches, so keep the last point until
// PD_ENDSUBPATH arrives.
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

#define PD_BEGINSUBPATH 0x00000001u
#define PD_ENDSUBPATH 0x00000002u
#define PD_RESETSTYLE 0x00000004u
// Meaningful only together with PD_ENDSUBPATH: it asks for a closing line back to the subpath's
// first point.
#define PD_CLOSEFIGURE 0x00000008u
#define PD_BEZIERS 0x00000010u

// The two modes differ where loops overlap: a region circled twice in the same direction is left
// empty by alternate and filled by winding.
#define FP_ALTERNATEMODE 1u
#define FP_WINDINGMODE 2u

// Geometric lines use the e members of elWidth, pstyle and elStyleState; cosmetic lines use the l
// members.
typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  // The number of entries in pstyle, which alternate between dashes and gaps.
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  // The position in the dash pattern at which the line starts, so a pattern can continue from one
  // stroke to the next.
  FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

#define LA_GEOMETRIC 0x00000001u
#define LA_ALTERNATE 0x00000002u
// The first entry of pstyle is then a gap instead of a dash.
#define LA_STARTGAP 0x00000004u
#define LA_STYLED 0x00000008u
#define JOIN_ROUND 0u
#define JOIN_BEVEL 1u
#define JOIN_MITER 2u
#define ENDCAP_ROUND 0u
#define ENDCAP_SQUARE 1u
#define ENDCAP_BUTT 2u

// Text and fonts.
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;  // top-left of the bits from the glyph's origin
  SIZEL sizlBitmap;
  // Really as long as the bitmap needs: 13 x 20 pixels take (13 + 7) / 8 = 2 bytes a row, 40 in
  // all. The leftmost pixel is the highest bit.
  BYTE aj[1];  // 1 bit per pixel, each row padded to a byte
} GLYPHBITS;

// Nothing here tells which pointer is set; that follows from the glyph mode, FO_GLYPHBITS or
// FO_PATHOBJ.
typedef union _GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF;

typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  // Add the bitmap's ptlOrigin to find where its bits go: (100, 200) with an origin of (1, -30)
  // puts the top-left pixel at (101, 170).
  POINTL ptl;  // the glyph's origin on the baseline, in device pixels
} GLYPHPOS, *PGLYPHPOS;

typedef struct _GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  // The FIX metrics are in sixteenths of a pixel, so an advance of 12.5 pixels is 200.
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
} GLYPHDATA;

typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  // Nonzero for a constant advance between characters; zero means each glyph's own position
  // counts.
  ULONG ulCharInc;
  RECTL rclBkGround;
  // May be null, in which case the glyphs must be fetched in batches with STROBJ_bEnum.
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

typedef struct _FONTOBJ {
  // Identifies the realised font, so a driver can key its cached glyphs on it.
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  // Left for the driver that consumes the font; pvProducer belongs to whoever supplies it.
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

struct _IFIMETRICS;
typedef struct _IFIMETRICS IFIMETRICS, *PIFIMETRICS;

#define FO_TYPE_RASTER 0x00000001u
#define FO_TYPE_DEVICE 0x00000002u
#define FO_TYPE_TRUETYPE 0x00000004u
#define FO_TYPE_OPENTYPE 0x00000008u
// A mode, not a font type: FO_TYPE_RASTER and FO_TYPE_DEVICE have the same values 1 and 2, so the
// two sets must not be mixed.
#define FO_GLYPHBITS 1u
#define FO_PATHOBJ 2u
// PFN_DrvQueryFontData returns a signed LONG, where this error shows up as -1.
#define FD_ERROR 0xFFFFFFFFu

// Escapes and document flags the driver sees.
#define ED_ABORTDOC 0x00000001u
// The input buffer holds the number of the escape being asked about; a zero result means it is not
// supported.
#define QUERYESCSUPPORT 8
#define SETCOPYCOUNT 17

// The engine's services.
ZRT_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                  FLONG flBlue);
ZRT_API BOOL EngDeletePalette(HPALETTE hpal);

// lWidth counts bytes per row, not pixels. With a null pvBits the engine allocates the pixels;
// otherwise they remain the caller's memory and must outlive the surface.
ZRT_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
ZRT_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Ties the surface to its device and selects the hooks; the driver does this before it returns the
// surface from DrvEnableSurface.
ZRT_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
ZRT_API BOOL EngMarkBandingSurface(HSURF hsurf);
ZRT_API BOOL EngDeleteSurface(HSURF hsurf);
// Pair each successful lock with EngUnlockSurface, and do not use the SURFOBJ after that.
ZRT_API SURFOBJ* EngLockSurface(HSURF hsurf);
ZRT_API void EngUnlockSurface(SURFOBJ* pso);

// Restarts the enumeration. A nonzero cLimit asks for a count, and 0xFFFFFFFF comes back if there
// are more rectangles than that.
ZRT_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// cj is the size of the whole buffer in bytes. TRUE means that more remain, so handle the batch
// just returned before testing the result, or the last one is lost.
ZRT_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
ZRT_API ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// The first call for a brush can lead the engine into DrvRealizeBrush; later calls return the
// stored result.
ZRT_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ZRT_API void STROBJ_vEnumStart(STROBJ* pstro);
// As with clip rectangles, FALSE still comes with a final batch to draw.
ZRT_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
ZRT_API void PATHOBJ_vEnumStart(PATHOBJ* ppo);
ZRT_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);

ZRT_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4);
// The case of EngBitBlt with a plain source copy and neither mask nor brush.
ZRT_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         POINTL* pptlSrc);
ZRT_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                           POINTL* pptlMask, ULONG iMode);
ZRT_API BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                              XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                              RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
ZRT_API BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                       ULONG iMode);
// iTransColor is compared with source pixels before translation, so it must be in the source's
// format.
ZRT_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                               RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
ZRT_API BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                           RECTL* prclSrc, BLENDOBJ* pBlendObj);
ZRT_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                             PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
ZRT_API BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
ZRT_API BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                         FLONG flOptions);
ZRT_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                           POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
ZRT_API BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                  LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                  FLONG flOptions);
// The end point is not drawn: from (0, 0) to (10, 0) sets ten pixels, x = 0 to 9.
ZRT_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                       RECTL* prclBounds, MIX mix);
ZRT_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                        RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// The driver's entry points and hooks, as the engine calls them.
typedef BOOL (*PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef void (*PFN_DrvDisableDriver)();
// pcbNeeded lets the caller ask for the size first and call again with a large enough buffer.
typedef BOOL (*PFN_DrvQueryDriverInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                    ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                    LPWSTR pwszDeviceName, HANDLE hDriver);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV dhpdev);
// Lets the driver carry state from the old device to its replacement when settings change within a
// document.
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
// fl holds ED_ABORTDOC when the document is cancelled rather than finished.
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
// The driver prints the band just drawn, then stores the next band's origin in pptl; -1 in both
// coordinates ends the page.
typedef BOOL (*PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef PIFIMETRICS (*PFN_DrvQueryFont)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
typedef PVOID (*PFN_DrvQueryFontTree)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
// With a null buffer the glyph modes return the size needed, so callers ask twice.
typedef LONG (*PFN_DrvQueryFontData)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd,
                                     PVOID pv, ULONG cjSize);
typedef ULONG (*PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ* pfo);
typedef void (*PFN_DrvSynchronize)(DHPDEV dhpdev, RECTL* prcl);
typedef void (*PFN_DrvSynchronizeSurface)(SURFOBJ* pso, RECTL* prcl, FLONG fl);

// From here down each hook takes the same parameters in the same order as its Eng counterpart, so
// a driver can pass a call it does not handle straight on to the engine.
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                              BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                  RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL (*PFN_DrvStretchBltROP)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                     POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
typedef BOOL (*PFN_DrvPlgBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                              POINTFIX*, RECTL*, POINTL*, ULONG);
typedef BOOL (*PFN_DrvTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);
typedef BOOL (*PFN_DrvAlphaBlend)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
typedef BOOL (*PFN_DrvGradientFill)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                                    POINTL*, ULONG);
typedef BOOL (*PFN_DrvPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                         BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*PFN_DrvLineTo)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                               POINTL*, MIX);
