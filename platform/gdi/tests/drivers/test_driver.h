// What the test printer drivers take from their DEVMODE and record of the
// engine's calls; shared by the drivers and the tests.
#pragma once

#include <string>
#include <vector>

#include "win/winddi.h"

namespace gdi_test {

// The driver part of the test DEVMODE.
struct TestExtra {
  DWORD magic;
  DWORD flags;
  LONG width;   // page in pixels; 0: 64
  LONG height;  // 0: 48
};
static_assert(sizeof(TestExtra) == 16);
constexpr DWORD kExtraMagic = 0x54444556;
enum : DWORD {
  kBgrPalette = 1,  // PAL_BGR instead of PAL_RGB
  kFailEndDoc = 2,  // DrvEndDoc fails with ERROR_NOT_SUPPORTED
};
// The driver's private escape: writes its input to the job, answers the byte count.
constexpr ULONG kWriteEscape = 9999;

struct HookCall {
  std::string name;  // "BitBlt", "StretchBlt", "CopyBits", "TextOut", "LineTo", "StrokePath", "FillPath"
  SURFOBJ* pso = nullptr;
  SURFOBJ* src = nullptr;
  BYTE clip_complexity = 0;
  RECTL clip_bounds{};
  bool xlate = false;
  RECTL dst{};
  RECTL src_rect{};
  POINTL src_point{};
  ULONG rop4 = 0;
  ULONG mode = 0;  // stretch mode, or mix
  ULONG color = 0;  // brush or text colour
  std::u16string text;
  bool opaque = false;
};

struct Record {
  std::vector<std::string> calls;  // the driver functions, in order
  // DrvEnableDriver and DrvEnablePDEV.
  ULONG engine_version = 0, cj_enable = 0;
  bool had_devmode = false;
  std::u16string devmode_name, log_address, device_name;
  TestExtra extra{};
  HANDLE printer = nullptr;
  HDEV enable_hdev = nullptr, complete_hdev = nullptr;
  ULONG cj_caps = 0, cj_devinfo = 0;
  // Documents and escapes.
  std::u16string doc_name;
  DWORD job = 0;
  FLONG end_doc_flags = 0;
  HSURF surface = nullptr;  // the page surface while enabled
  DHPDEV escape_dhpdev = nullptr;
  bool escape_write_ok = false;
  DWORD escape_write_error = 0;
  std::vector<HookCall> hooks;
};

// Exported by the test drivers.
using RecordFn = Record* (*)();

}  // namespace gdi_test
