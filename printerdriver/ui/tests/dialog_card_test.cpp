// A card whose printing area and UV image were placed in their dialogs, printed
// by an application through the graphics driver, the spooler and the USB port
// monitor onto the emulated printer: its area and UV images show them where the
// dialogs put them.
#include <png.h>

#include <fstream>

#include "area_uv_fixture.h"
#include "port_registry_names.h"
#include "print_dialogs.h"
#include "win/lasterror.h"
#include "win/wingdi.h"
#include "win/winspool.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/paths.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"

namespace cpdui::testing {
namespace {

constexpr char16_t kMonitor[] = u"ZRT6200U Port";
constexpr char16_t kPrinter[] = u"Card Road";
constexpr char16_t kPort[] = u"USB007";
constexpr int kRowDots = 1036, kRows = 664;

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // right and bottom past the last dot
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << '(' << b.left << ',' << b.top << ")-(" << b.right << ',' << b.bottom << ')';
}

// Where a grey card image is not zero.
Box InkedBox(const std::filesystem::path& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return {};
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr) || img.width != kRowDots) return {};
  Box b{kRowDots, kRows, 0, 0};
  for (int y = 0; y < int(img.height); ++y)
    for (int x = 0; x < kRowDots; ++x)
      if (grey[size_t(y) * kRowDots + size_t(x)]) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
      }
  return b.right ? b : Box{};
}

// A white 24-bit BMP of w x h.
void WriteWhiteBmp(const std::filesystem::path& file, int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + size_t(row) * size_t(h), 0xFF);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::fill(b.begin(), b.begin() + 54, 0);
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1, b[28] = 24;
  put32(34, uint32_t(row * h));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class DialogCardTest : public AreaUvDialogTest {
 protected:
  void SetUp() override {
    AreaUvDialogTest::SetUp();
    std::u16string name = kMonitor, module = u"usbpm.dll";
    MONITOR_INFO_2W monitor{name.data(), nullptr, module.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor))) << GetLastError();
    port_registry::PortConfigRecord port{};
    std::copy(std::begin(kPort), std::end(kPort), port.port_name);
    port.version = 1;
    port.tag = port_registry::kPortConfigTag;
    port.record_size = sizeof port;
    port.properties.port_kind = port_registry::kPortKindPrinter;
    port.properties.target_id = 1;  // the embedded printer's address
    ASSERT_EQ(XcvMonitor(u"AddPort", &port, sizeof port), 0u);
    ASSERT_TRUE(zrt::testing::install_driver(u"ZRT6200 Card Printer", u"cpdgfx.dll", u"cpdui.dll", u"cpdui.dll"));
    HANDLE printer = zrt::testing::add_printer(kPrinter, kPort, u"ZRT6200 Card Printer");
    ASSERT_NE(printer, nullptr) << GetLastError();
    ClosePrinter(printer);
    zrt::emu::PrinterConfig usb;
    usb.name = "usb0-1";
    usb.ribbon = 1;  // a ribbon with every panel: the area and the UV panel on one card
    usb_ = &server_.add_usb(usb, 0, 1);
    server_.start();
  }

  DWORD XcvMonitor(const char16_t* command, void* in, DWORD size) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    std::u16string object = std::u16string(u",XcvMonitor ") + kMonitor;
    if (!OpenPrinterW(object.data(), &h, &defaults)) return 0xFFFFFFFF;
    DWORD needed = 0, status = 0xFFFFFFFF;
    XcvDataW(h, command, static_cast<PBYTE>(in), size, nullptr, 0, &needed, &status);
    ClosePrinter(h);
    return status;
  }

  // A card of white pages (front and back) with the record as its DEVMODE, then the
  // despooler until the job is out.
  void PrintCard() {
    cpd::SetPublicDevmodeFields(*record_, kPrinter);
    record_->Devmode.Signature = cpd::kDevmodeSignature;
    HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, &record_->Devmode.dmPublic);
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{sizeof(DOCINFOW), u"card", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    for (int page = 0; page < 2; ++page) {
      ASSERT_GT(StartPage(dc), 0);
      ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    zrt::spooler::Despooler despooler({.chunk_size = 65536, .poll_ms = 10});
    despooler.start();
    ASSERT_TRUE(despooler.wait_idle(60000));
    despooler.stop();
  }

  zrt::emu::EmulatorServer server_;
  zrt::emu::Printer* usb_ = nullptr;
};

TEST_F(DialogCardTest, AreaAndUvImageLandWhereTheDialogsPutThem) {
  cpd::DriverDevmode& dm = record_->Devmode;
  // A side takes the area panel or the UV panel, not both: the area on the front, UV on the back.
  dm.Print_side = 32;
  dm.Side[0].Print_mode = 1;   // YMC
  dm.Side[1].Print_mode = 17;  // YMC + UV
  dm.Side[1].UV_mode = 18;     // extraction with the image files
  dm.Area_flag = 1;
  // No-printing colour black: the white bitmap is all UV.
  dm.Side[1].UV_backcolor = 0;

  ASSERT_NE(Open(kPrintAreaDialogTemplate, PrintAreaDlgProc, u"Printing area"), nullptr);
  SetText(4109, u"10.00"), SetText(4110, u"5.00"), SetText(4111, u"20.00"), SetText(4112, u"10.00");
  ASSERT_TRUE(Click(4119));
  ASSERT_EQ(Press(IDOK), IDOK);
  ASSERT_EQ(dm.Area[0].rc, 1);
  ASSERT_EQ(dm.Area[0].side, 1);

  const auto bmp = root() / "stamp.bmp";
  WriteWhiteBmp(bmp, 40, 20);
  ASSERT_NE(Open(kUvInkDialogTemplate, UvInkDlgProc, u"UV ink"), nullptr);
  std::filesystem::create_directories(root() / "etc");
  std::ofstream(root() / "etc" / "file-dialog-answers") << bmp.string() << "\n";
  ASSERT_TRUE(Click(4540));
  SetText(4537, u"stamp"), SetText(4544, u"30.00"), SetText(4545, u"20.00");
  ASSERT_TRUE(ua::select(item(4546), 1));  // "2. Back"
  ASSERT_TRUE(Click(4549));
  ASSERT_EQ(Press(IDOK), IDOK);
  ASSERT_EQ(dm.UV_image[0].rc, 1u);
  ASSERT_EQ(dm.UV_image[0].side, 2u);

  zrt::clock::use_virtual(1000);
  PrintCard();
  zrt::clock::use_real();

  const auto out = root() / "output";
  // 10.00 x 5.00 mm at 300 dpi: (118, 59), 20.00 x 10.00 mm: 236 x 118 dots; the
  // peel-off energy starts 8 rows above the area.
  EXPECT_EQ(InkedBox(out / "usb0-1-card-000001-front-area.png"), (Box{118, 59 - 8, 118 + 236, 59 - 8 + 118}));
  // 30.00 x 20.00 mm: (354, 236); the bitmap's 40 x 20 pixels, upright on the back as it is seen.
  EXPECT_EQ(InkedBox(out / "usb0-1-card-000001-back-uv.png"), (Box{354, 236, 354 + 40, 236 + 20}));
  EXPECT_FALSE(std::filesystem::exists(out / "usb0-1-card-000001-back-area.png"));
  EXPECT_FALSE(std::filesystem::exists(out / "usb0-1-card-000001-front-uv.png"));
}

}  // namespace
}  // namespace cpdui::testing
