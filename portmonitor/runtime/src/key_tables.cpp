// The key-name tables: values of Windows constants (as the Windows headers
// define them) and of the manager's event flags, with their names.
#include <algorithm>
#include <string>
#include <string_view>

#include "cvxpm.h"

// PRINTER_INFO_2 and PRINTER_INFO_5 share their attribute bits.
#define PRINTER_ATTRIBUTE_ROWS \
  {0x1u, u"PRINTER_ATTRIBUTE_QUEUED"}, \
  {0x2u, u"PRINTER_ATTRIBUTE_DIRECT"}, \
  {0x4u, u"PRINTER_ATTRIBUTE_DEFAULT"}, \
  {0x8u, u"PRINTER_ATTRIBUTE_SHARED"}, \
  {0x10u, u"PRINTER_ATTRIBUTE_NETWORK"}, \
  {0x20u, u"PRINTER_ATTRIBUTE_HIDDEN"}, \
  {0x40u, u"PRINTER_ATTRIBUTE_LOCAL"}, \
  {0x80u, u"PRINTER_ATTRIBUTE_ENABLE_DEVQ"}, \
  {0x100u, u"PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS"}, \
  {0x200u, u"PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST"}, \
  {0x400u, u"PRINTER_ATTRIBUTE_WORK_OFFLINE"}, \
  {0x800u, u"PRINTER_ATTRIBUTE_ENABLE_BIDI"}, \
  {0x1000u, u"PRINTER_ATTRIBUTE_RAW_ONLY"}, \
  {0x2000u, u"PRINTER_ATTRIBUTE_PUBLISHED"},

// Ends every table. Both lookups test for VX_KEY_STR_END before they use a row, so the name here
// is never printed. They take no row count, so a table without this row would be read past its
// end.
#define VX_KEY_END \
  { VX_KEY_STR_END, u"-1" }

// Zero is a real value here, and only CvxEnumValueToString can find it: the flag lookup tests
// shared bits, and zero shares none.
const VX_KEY_STR keystrDevmode_dmCollate[] = {
    {0x0u, u"DMCOLLATE_FALSE"},
    {0x1u, u"DMCOLLATE_TRUE"},
    VX_KEY_END,
};

// The two values exclude each other. Through CvxEnumValueToString, 3 gives "<unknown>"; the flag
// lookup would wrongly join both names.
const VX_KEY_STR keystrDevmode_dmColor[] = {
    {0x1u, u"DMCOLOR_MONOCHROME"},
    {0x2u, u"DMCOLOR_COLOR"},
    VX_KEY_END,
};

// Value 1 has two names. CvxEnumValueToString takes the first match, so 1 prints as DMBIN_UPPER
// and the DMBIN_ONLYONE row is not reached; swapping the rows would change the output. 0xC and 0xD
// have no rows and give "<unknown>".
const VX_KEY_STR keystrDevmode_dmDefaultSource[] = {
    {0x1u, u"DMBIN_UPPER"},
    {0x1u, u"DMBIN_ONLYONE"},
    {0x2u, u"DMBIN_LOWER"},
    {0x3u, u"DMBIN_MIDDLE"},
    {0x4u, u"DMBIN_MANUAL"},
    {0x5u, u"DMBIN_ENVELOPE"},
    {0x6u, u"DMBIN_ENVMANUAL"},
    {0x7u, u"DMBIN_AUTO"},
    {0x8u, u"DMBIN_TRACTOR"},
    {0x9u, u"DMBIN_SMALLFMT"},
    {0xAu, u"DMBIN_LARGEFMT"},
    {0xBu, u"DMBIN_LARGECAPACITY"},
    {0xEu, u"DMBIN_CASSETTE"},
    {0xFu, u"DMBIN_FORMSOURCE"},
    VX_KEY_END,
};

// With only the end row, the enum lookup gives "<unknown>" for any value and the flag lookup gives
// an empty text.
const VX_KEY_STR keystrDevmode_dmDisplayFixedOutput[] = {
    VX_KEY_END,
};

// A bit table with one row: 3 gives just DM_INTERLACED, since bits without a row add nothing to
// the text.
const VX_KEY_STR keystrDevmode_dmDisplayFlags[] = {
    {0x2u, u"DM_INTERLACED"},
    VX_KEY_END,
};

// The end row stands even in a table without names, because the lookups read the first row of any
// table that is not null.
const VX_KEY_STR keystrDevmode_dmDisplayOrientation[] = {
    VX_KEY_END,
};

// The reserved values 6 to 9 have rows, so they print under their own names and not as
// "<unknown>".
const VX_KEY_STR keystrDevmode_dmDitherType[] = {
    {0x1u, u"DMDITHER_NONE"},
    {0x2u, u"DMDITHER_COARSE"},
    {0x3u, u"DMDITHER_FINE"},
    {0x4u, u"DMDITHER_LINEART"},
    {0x5u, u"DMDITHER_ERRORDIFFUSION"},
    {0x6u, u"DMDITHER_RESERVED6"},
    {0x7u, u"DMDITHER_RESERVED7"},
    {0x8u, u"DMDITHER_RESERVED8"},
    {0x9u, u"DMDITHER_RESERVED9"},
    {0xAu, u"DMDITHER_GRAYSCALE"},
    VX_KEY_END,
};

// Plain numbers, not bits: 3 is a value of its own. The flag lookup would turn 3 into all three
// names, as each row shares a bit with it.
const VX_KEY_STR keystrDevmode_dmDuplex[] = {
    {0x1u, u"DMDUP_SIMPLEX"},
    {0x2u, u"DMDUP_VERTICAL"},
    {0x3u, u"DMDUP_HORIZONTAL"},
    VX_KEY_END,
};

// One bit per row, for CvxFlagsValueToString: 0x3 gives "DM_ORIENTATION | DM_PAPERSIZE". There is
// no row for 0x80 or for bits above 0x10000000, so those leave no trace in the text.
const VX_KEY_STR keystrDevmode_dmFields[] = {
    {0x1u, u"DM_ORIENTATION"},
    {0x2u, u"DM_PAPERSIZE"},
    {0x4u, u"DM_PAPERLENGTH"},
    {0x8u, u"DM_PAPERWIDTH"},
    {0x10u, u"DM_SCALE"},
    {0x20u, u"DM_POSITION"},
    {0x40u, u"DM_NUP"},
    {0x100u, u"DM_COPIES"},
    {0x200u, u"DM_DEFAULTSOURCE"},
    {0x400u, u"DM_PRINTQUALITY"},
    {0x800u, u"DM_COLOR"},
    {0x1000u, u"DM_DUPLEX"},
    {0x2000u, u"DM_YRESOLUTION"},
    {0x4000u, u"DM_TTOPTION"},
    {0x8000u, u"DM_COLLATE"},
    {0x10000u, u"DM_FORMNAME"},
    {0x20000u, u"DM_LOGPIXELS"},
    {0x40000u, u"DM_BITSPERPEL"},
    {0x80000u, u"DM_PELSWIDTH"},
    {0x100000u, u"DM_PELSHEIGHT"},
    {0x200000u, u"DM_DISPLAYFLAGS"},
    {0x400000u, u"DM_DISPLAYFREQUENCY"},
    {0x800000u, u"DM_ICMMETHOD"},
    {0x1000000u, u"DM_ICMINTENT"},
    {0x2000000u, u"DM_MEDIATYPE"},
    {0x4000000u, u"DM_DITHERTYPE"},
    {0x8000000u, u"DM_PANNINGWIDTH"},
    {0x10000000u, u"DM_PANNINGHEIGHT"},
    VX_KEY_END,
};

// Values start at 1, so a field left at 0 gives "<unknown>" from the enum lookup.
const VX_KEY_STR keystrDevmode_dmICMIntent[] = {
    {0x1u, u"DMICM_SATURATE"},
    {0x2u, u"DMICM_CONTRAST"},
    {0x3u, u"DMICM_COLORIMETRIC"},
    {0x4u, u"DMICM_ABS_COLORIMETRIC"},
    VX_KEY_END,
};

// Uses the same numbers as keystrDevmode_dmICMIntent with other meanings: 2 is DMICMMETHOD_SYSTEM
// here and DMICM_CONTRAST there. The table passed must therefore match the field.
const VX_KEY_STR keystrDevmode_dmICMMethod[] = {
    {0x1u, u"DMICMMETHOD_NONE"},
    {0x2u, u"DMICMMETHOD_SYSTEM"},
    {0x3u, u"DMICMMETHOD_DRIVER"},
    {0x4u, u"DMICMMETHOD_DEVICE"},
    VX_KEY_END,
};

// Windows lets drivers define their own media types from 256 up; these have no row and give
// "<unknown>".
const VX_KEY_STR keystrDevmode_dmMediaType[] = {
    {0x1u, u"DMMEDIA_STANDARD"},
    {0x2u, u"DMMEDIA_TRANSPARENCY"},
    {0x3u, u"DMMEDIA_GLOSSY"},
    VX_KEY_END,
};

// Value 2 stands for one page per sheet, so the number is a choice and not a page count.
const VX_KEY_STR keystrDevmode_dmNup[] = {
    {0x1u, u"DMNUP_SYSTEM"},
    {0x2u, u"DMNUP_ONEUP"},
    VX_KEY_END,
};

// Matched by equality; 0 has no row and gives "<unknown>".
const VX_KEY_STR keystrDevmode_dmOrientation[] = {
    {0x1u, u"DMORIENT_PORTRAIT"},
    {0x2u, u"DMORIENT_LANDSCAPE"},
    VX_KEY_END,
};

// The values run from 1 to 0x76 without a gap, but the lookup still compares row by row and does
// not index. 0 and the sizes that drivers define from 256 up give "<unknown>".
const VX_KEY_STR keystrDevmode_dmPaperSize[] = {
    {0x1u, u"DMPAPER_LETTER"},
    {0x2u, u"DMPAPER_LETTERSMALL"},
    {0x3u, u"DMPAPER_TABLOID"},
    {0x4u, u"DMPAPER_LEDGER"},
    {0x5u, u"DMPAPER_LEGAL"},
    {0x6u, u"DMPAPER_STATEMENT"},
    {0x7u, u"DMPAPER_EXECUTIVE"},
    {0x8u, u"DMPAPER_A3"},
    {0x9u, u"DMPAPER_A4"},
    {0xAu, u"DMPAPER_A4SMALL"},
    {0xBu, u"DMPAPER_A5"},
    {0xCu, u"DMPAPER_B4"},
    {0xDu, u"DMPAPER_B5"},
    {0xEu, u"DMPAPER_FOLIO"},
    {0xFu, u"DMPAPER_QUARTO"},
    {0x10u, u"DMPAPER_10X14"},
    {0x11u, u"DMPAPER_11X17"},
    {0x12u, u"DMPAPER_NOTE"},
    {0x13u, u"DMPAPER_ENV_9"},
    {0x14u, u"DMPAPER_ENV_10"},
    {0x15u, u"DMPAPER_ENV_11"},
    {0x16u, u"DMPAPER_ENV_12"},
    {0x17u, u"DMPAPER_ENV_14"},
    {0x18u, u"DMPAPER_CSHEET"},
    {0x19u, u"DMPAPER_DSHEET"},
    {0x1Au, u"DMPAPER_ESHEET"},
    {0x1Bu, u"DMPAPER_ENV_DL"},
    {0x1Cu, u"DMPAPER_ENV_C5"},
    {0x1Du, u"DMPAPER_ENV_C3"},
    {0x1Eu, u"DMPAPER_ENV_C4"},
    {0x1Fu, u"DMPAPER_ENV_C6"},
    {0x20u, u"DMPAPER_ENV_C65"},
    {0x21u, u"DMPAPER_ENV_B4"},
    {0x22u, u"DMPAPER_ENV_B5"},
    {0x23u, u"DMPAPER_ENV_B6"},
    {0x24u, u"DMPAPER_ENV_ITALY"},
    {0x25u, u"DMPAPER_ENV_MONARCH"},
    {0x26u, u"DMPAPER_ENV_PERSONAL"},
    {0x27u, u"DMPAPER_FANFOLD_US"},
    {0x28u, u"DMPAPER_FANFOLD_STD_GERMAN"},
    {0x29u, u"DMPAPER_FANFOLD_LGL_GERMAN"},
    {0x2Au, u"DMPAPER_ISO_B4"},
    {0x2Bu, u"DMPAPER_JAPANESE_POSTCARD"},
    {0x2Cu, u"DMPAPER_9X11"},
    {0x2Du, u"DMPAPER_10X11"},
    {0x2Eu, u"DMPAPER_15X11"},
    {0x2Fu, u"DMPAPER_ENV_INVITE"},
    {0x30u, u"DMPAPER_RESERVED_48"},
    {0x31u, u"DMPAPER_RESERVED_49"},
    {0x32u, u"DMPAPER_LETTER_EXTRA"},
    {0x33u, u"DMPAPER_LEGAL_EXTRA"},
    {0x34u, u"DMPAPER_TABLOID_EXTRA"},
    {0x35u, u"DMPAPER_A4_EXTRA"},
    {0x36u, u"DMPAPER_LETTER_TRANSVERSE"},
    {0x37u, u"DMPAPER_A4_TRANSVERSE"},
    {0x38u, u"DMPAPER_LETTER_EXTRA_TRANSVERSE"},
    {0x39u, u"DMPAPER_A_PLUS"},
    {0x3Au, u"DMPAPER_B_PLUS"},
    {0x3Bu, u"DMPAPER_LETTER_PLUS"},
    {0x3Cu, u"DMPAPER_A4_PLUS"},
    {0x3Du, u"DMPAPER_A5_TRANSVERSE"},
    {0x3Eu, u"DMPAPER_B5_TRANSVERSE"},
    {0x3Fu, u"DMPAPER_A3_EXTRA"},
    {0x40u, u"DMPAPER_A5_EXTRA"},
    {0x41u, u"DMPAPER_B5_EXTRA"},
    {0x42u, u"DMPAPER_A2"},
    {0x43u, u"DMPAPER_A3_TRANSVERSE"},
    {0x44u, u"DMPAPER_A3_EXTRA_TRANSVERSE"},
    {0x45u, u"DMPAPER_DBL_JAPANESE_POSTCARD"},
    {0x46u, u"DMPAPER_A6"},
    {0x47u, u"DMPAPER_JENV_KAKU2"},
    {0x48u, u"DMPAPER_JENV_KAKU3"},
    {0x49u, u"DMPAPER_JENV_CHOU3"},
    {0x4Au, u"DMPAPER_JENV_CHOU4"},
    {0x4Bu, u"DMPAPER_LETTER_ROTATED"},
    {0x4Cu, u"DMPAPER_A3_ROTATED"},
    {0x4Du, u"DMPAPER_A4_ROTATED"},
    {0x4Eu, u"DMPAPER_A5_ROTATED"},
    {0x4Fu, u"DMPAPER_B4_JIS_ROTATED"},
    {0x50u, u"DMPAPER_B5_JIS_ROTATED"},
    {0x51u, u"DMPAPER_JAPANESE_POSTCARD_ROTATED"},
    {0x52u, u"DMPAPER_DBL_JAPANESE_POSTCARD_ROTATED"},
    {0x53u, u"DMPAPER_A6_ROTATED"},
    {0x54u, u"DMPAPER_JENV_KAKU2_ROTATED"},
    {0x55u, u"DMPAPER_JENV_KAKU3_ROTATED"},
    {0x56u, u"DMPAPER_JENV_CHOU3_ROTATED"},
    {0x57u, u"DMPAPER_JENV_CHOU4_ROTATED"},
    {0x58u, u"DMPAPER_B6_JIS"},
    {0x59u, u"DMPAPER_B6_JIS_ROTATED"},
    {0x5Au, u"DMPAPER_12X11"},
    {0x5Bu, u"DMPAPER_JENV_YOU4"},
    {0x5Cu, u"DMPAPER_JENV_YOU4_ROTATED"},
    {0x5Du, u"DMPAPER_P16K"},
    {0x5Eu, u"DMPAPER_P32K"},
    {0x5Fu, u"DMPAPER_P32KBIG"},
    {0x60u, u"DMPAPER_PENV_1"},
    {0x61u, u"DMPAPER_PENV_2"},
    {0x62u, u"DMPAPER_PENV_3"},
    {0x63u, u"DMPAPER_PENV_4"},
    {0x64u, u"DMPAPER_PENV_5"},
    {0x65u, u"DMPAPER_PENV_6"},
    {0x66u, u"DMPAPER_PENV_7"},
    {0x67u, u"DMPAPER_PENV_8"},
    {0x68u, u"DMPAPER_PENV_9"},
    {0x69u, u"DMPAPER_PENV_10"},
    {0x6Au, u"DMPAPER_P16K_ROTATED"},
    {0x6Bu, u"DMPAPER_P32K_ROTATED"},
    {0x6Cu, u"DMPAPER_P32KBIG_ROTATED"},
    {0x6Du, u"DMPAPER_PENV_1_ROTATED"},
    {0x6Eu, u"DMPAPER_PENV_2_ROTATED"},
    {0x6Fu, u"DMPAPER_PENV_3_ROTATED"},
    {0x70u, u"DMPAPER_PENV_4_ROTATED"},
    {0x71u, u"DMPAPER_PENV_5_ROTATED"},
    {0x72u, u"DMPAPER_PENV_6_ROTATED"},
    {0x73u, u"DMPAPER_PENV_7_ROTATED"},
    {0x74u, u"DMPAPER_PENV_8_ROTATED"},
    {0x75u, u"DMPAPER_PENV_9_ROTATED"},
    {0x76u, u"DMPAPER_PENV_10_ROTATED"},
    VX_KEY_END,
};

// Windows uses positive values of this field as dots per inch, so 600 is a number to print as it
// is; looked up here it would give "<unknown>".
const VX_KEY_STR keystrDevmode_dmPrintQuality[] = {
    VX_KEY_END,
};

// Plain numbers matched by equality: 3 is DMTT_SUBDEV, not DMTT_BITMAP with DMTT_DOWNLOAD.
const VX_KEY_STR keystrDevmode_dmTTOption[] = {
    {0x1u, u"DMTT_BITMAP"},
    {0x2u, u"DMTT_DOWNLOAD"},
    {0x3u, u"DMTT_SUBDEV"},
    {0x4u, u"DMTT_DOWNLOAD_OUTLINE"},
    VX_KEY_END,
};

// MIN_PRIORITY and DEF_PRIORITY are both 1, and the first match wins, so 1 prints as MIN_PRIORITY.
// The rows need no sorting otherwise. Priorities between the limits, 2 to 98, have no name and
// give "<unknown>".
const VX_KEY_STR keystrJobInfo1Priority[] = {
    {0x1u, u"MIN_PRIORITY"},
    {0x63u, u"MAX_PRIORITY"},
    {0x1u, u"DEF_PRIORITY"},
    {0x0u, u"NO_PRIORITY"},
    VX_KEY_END,
};

// A job can be in several states at once: 0x50 gives "JOB_STATUS_PRINTING | JOB_STATUS_PAPEROUT".
// Zero gives an empty text.
const VX_KEY_STR keystrJobInfo1Status[] = {
    {0x1u, u"JOB_STATUS_PAUSED"},
    {0x2u, u"JOB_STATUS_ERROR"},
    {0x4u, u"JOB_STATUS_DELETING"},
    {0x8u, u"JOB_STATUS_SPOOLING"},
    {0x10u, u"JOB_STATUS_PRINTING"},
    {0x20u, u"JOB_STATUS_OFFLINE"},
    {0x40u, u"JOB_STATUS_PAPEROUT"},
    {0x80u, u"JOB_STATUS_PRINTED"},
    {0x100u, u"JOB_STATUS_DELETED"},
    {0x200u, u"JOB_STATUS_BLOCKED_DEVQ"},
    {0x400u, u"JOB_STATUS_USER_INTERVENTION"},
    {0x800u, u"JOB_STATUS_RESTART"},
    VX_KEY_END,
};

// Rows hold single bits only. The flag lookup accepts a row on any shared bit, so a row for a
// combined mask, such as all job changes, would print as soon as one of its bits was set. 0x300
// gives "PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB".
const VX_KEY_STR keystrPrinterChange[] = {
    {0x1u, u"PRINTER_CHANGE_ADD_PRINTER"},
    {0x2u, u"PRINTER_CHANGE_SET_PRINTER"},
    {0x4u, u"PRINTER_CHANGE_DELETE_PRINTER"},
    {0x8u, u"PRINTER_CHANGE_FAILED_CONNECTION_PRINTER"},
    {0x100u, u"PRINTER_CHANGE_ADD_JOB"},
    {0x200u, u"PRINTER_CHANGE_SET_JOB"},
    {0x400u, u"PRINTER_CHANGE_DELETE_JOB"},
    {0x800u, u"PRINTER_CHANGE_WRITE_JOB"},
    {0x10000u, u"PRINTER_CHANGE_ADD_FORM"},
    {0x20000u, u"PRINTER_CHANGE_SET_FORM"},
    {0x40000u, u"PRINTER_CHANGE_DELETE_FORM"},
    {0x100000u, u"PRINTER_CHANGE_ADD_PORT"},
    {0x200000u, u"PRINTER_CHANGE_CONFIGURE_PORT"},
    {0x400000u, u"PRINTER_CHANGE_DELETE_PORT"},
    {0x1000000u, u"PRINTER_CHANGE_ADD_PRINT_PROCESSOR"},
    {0x4000000u, u"PRINTER_CHANGE_DELETE_PRINT_PROCESSOR"},
    {0x10000000u, u"PRINTER_CHANGE_ADD_PRINTER_DRIVER"},
    {0x20000000u, u"PRINTER_CHANGE_SET_PRINTER_DRIVER"},
    {0x40000000u, u"PRINTER_CHANGE_DELETE_PRINTER_DRIVER"},
    {0x80000000u, u"PRINTER_CHANGE_TIMEOUT"},
    VX_KEY_END,
};

// The rows begin at 0x4000; lower bits add nothing to the text. 0xC000 gives the expand and
// container names together.
const VX_KEY_STR keystrPrinterInfo1Flags[] = {
    {0x4000u, u"PRINTER_ENUM_EXPAND"},
    {0x8000u, u"PRINTER_ENUM_CONTAINER"},
    {0x10000u, u"PRINTER_ENUM_ICON1"},
    {0x20000u, u"PRINTER_ENUM_ICON2"},
    {0x40000u, u"PRINTER_ENUM_ICON3"},
    {0x80000u, u"PRINTER_ENUM_ICON4"},
    {0x100000u, u"PRINTER_ENUM_ICON5"},
    {0x200000u, u"PRINTER_ENUM_ICON6"},
    {0x400000u, u"PRINTER_ENUM_ICON7"},
    {0x800000u, u"PRINTER_ENUM_ICON8"},
    VX_KEY_END,
};

// The macro's last row already ends in a comma, so the end row follows it directly.
const VX_KEY_STR keystrPrinterInfo2Attributes[] = {
    PRINTER_ATTRIBUTE_ROWS
    VX_KEY_END,
};

// Names come out in row order, not bit order: 0x50 gives LOCAL before NETWORK here, but NETWORK
// before LOCAL from keystrPrinterInfo2Attributes.
const VX_KEY_STR keystrPrinterInfo4Attributes[] = {
    {0x40u, u"PRINTER_ATTRIBUTE_LOCAL"},
    {0x10u, u"PRINTER_ATTRIBUTE_NETWORK"},
    VX_KEY_END,
};

// Built from the same macro as keystrPrinterInfo2Attributes, so a row added there appears in both
// tables.
const VX_KEY_STR keystrPrinterInfo5Attributes[] = {
    PRINTER_ATTRIBUTE_ROWS
    VX_KEY_END,
};

// Status bits combine: 0x18 gives "PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_OUT". A status
// of 0 gives an empty text, so a caller that wants a word for it must supply one.
const VX_KEY_STR keystrPrinterInfo6dwStatus[] = {
    {0x1u, u"PRINTER_STATUS_PAUSED"},
    {0x2u, u"PRINTER_STATUS_ERROR"},
    {0x4u, u"PRINTER_STATUS_PENDING_DELETION"},
    {0x8u, u"PRINTER_STATUS_PAPER_JAM"},
    {0x10u, u"PRINTER_STATUS_PAPER_OUT"},
    {0x20u, u"PRINTER_STATUS_MANUAL_FEED"},
    {0x40u, u"PRINTER_STATUS_PAPER_PROBLEM"},
    {0x80u, u"PRINTER_STATUS_OFFLINE"},
    {0x100u, u"PRINTER_STATUS_IO_ACTIVE"},
    {0x200u, u"PRINTER_STATUS_BUSY"},
    {0x400u, u"PRINTER_STATUS_PRINTING"},
    {0x800u, u"PRINTER_STATUS_OUTPUT_BIN_FULL"},
    {0x1000u, u"PRINTER_STATUS_NOT_AVAILABLE"},
    {0x2000u, u"PRINTER_STATUS_WAITING"},
    {0x4000u, u"PRINTER_STATUS_PROCESSING"},
    {0x8000u, u"PRINTER_STATUS_INITIALIZING"},
    {0x10000u, u"PRINTER_STATUS_WARMING_UP"},
    {0x20000u, u"PRINTER_STATUS_TONER_LOW"},
    {0x40000u, u"PRINTER_STATUS_NO_TONER"},
    {0x80000u, u"PRINTER_STATUS_PAGE_PUNT"},
    {0x100000u, u"PRINTER_STATUS_USER_INTERVENTION"},
    {0x200000u, u"PRINTER_STATUS_OUT_OF_MEMORY"},
    {0x400000u, u"PRINTER_STATUS_DOOR_OPEN"},
    VX_KEY_END,
};

// The pending bit accompanies an action: 0x80000001 gives "DSPRINT_PUBLISH | DSPRINT_PENDING".
const VX_KEY_STR keystrPrinterInfo7dwAction[] = {
    {0x1u, u"DSPRINT_PUBLISH"},
    {0x2u, u"DSPRINT_UPDATE"},
    {0x4u, u"DSPRINT_UNPUBLISH"},
    {0x8u, u"DSPRINT_REPUBLISH"},
    {0x80000000u, u"DSPRINT_PENDING"},
    VX_KEY_END,
};

// Printer events use the low byte and job events start at 0x100, so one mask can hold both: 0x101
// gives the printer-add and job-create names.
const VX_KEY_STR keystrOptUIEventFlags[] = {
    {0x1u, u"RTVX_PM_NOTIFY_PRINTER_ADD"},
    {0x2u, u"RTVX_PM_NOTIFY_PRINTER_DELETE"},
    {0x4u, u"RTVX_PM_NOTIFY_PRINTER_RENAME"},
    {0x8u, u"RTVX_PM_NOTIFY_PRINTER_STATUS_CHANGE"},
    {0x100u, u"RTVX_PM_NOTIFY_JOB_CREATE"},
    {0x200u, u"RTVX_PM_NOTIFY_JOB_STATUS_CHANGE"},
    {0x400u, u"RTVX_PM_NOTIFY_JOB_DELETE"},
    VX_KEY_END,
};
namespace {

// Writes text into the caller's buffer, cut to fit with its terminator.
BOOL put_text(std::u16string_view text, LPWSTR buffer, DWORD chars) {
  // chars counts the terminator too. Refusing 0 here also keeps chars - 1 below from wrapping.
  if (!buffer || chars == 0) return FALSE;
  size_t n = std::min<size_t>(text.size(), chars - 1);
  text.copy(buffer, n);
  buffer[n] = 0;
  // FALSE also means a cut text: "abcde" into 4 characters leaves "abc" with its terminator.
  // Callers can still show the buffer if it was a usable one.
  return n == text.size();
}

}  // namespace

// Joins the names of all rows that share a bit with the value. The full text is built first and
// cut only at the end, so a short buffer can break a name in the middle. A null table or a value
// without known bits gives an empty text and still TRUE.
BOOL CvxFlagsValueToString(const VX_KEY_STR* table, DWORD value, LPWSTR buffer, DWORD chars) {
  std::u16string text;
  for (const VX_KEY_STR* row = table; row && row->value != VX_KEY_STR_END; ++row) {
    if (!(row->value & value) || !row->name) continue;
    // The separator goes in front of each name but the first, so skipped rows leave no stray bars.
    if (!text.empty()) text += u" | ";
    text += row->name;
  }
  return put_text(text, buffer, chars);
}

// Takes the first row equal to the value, so row order decides between duplicates. A value equal
// to VX_KEY_STR_END cannot be found, as the loop stops before comparing it.
BOOL CvxEnumValueToString(const VX_KEY_STR* table, DWORD value, LPWSTR buffer, DWORD chars) {
  for (const VX_KEY_STR* row = table; row && row->value != VX_KEY_STR_END; ++row)
    if (row->value == value && row->name) return put_text(row->name, buffer, chars);
  // TRUE does not mean that the value was found: this fallback also returns TRUE when it fits,
  // which takes 10 characters with the terminator.
  return put_text(u"<unknown>", buffer, chars);
}
