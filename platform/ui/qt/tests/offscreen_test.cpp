// The front end offscreen, in the process of the demo dialog: Qt's widgets at
// the controls' places, the program's changes in the next screenshot, and a
// widget's input reaching the dialog procedure as a user's input does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMetaObject>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo_dialog.h"
#include "demo_sheets.h"
#include "toolkit_dialogs.h"
#include "win/commctrl.h"
#include "win/wingdi.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

// The leak checker's options of this program: Qt's and fontconfig's own allocations.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return ZRT_QT_LEAK_OPTIONS; }

namespace {

using namespace std::chrono_literals;
namespace automation = zrt::ui::automation;

// The front end is chosen with the first window: set before any test makes one.
struct OffscreenEnvironment : ::testing::Environment {
  void SetUp() override {
    setenv("ZRT_UI", "qt-offscreen", 1);
    setenv("ZRT_UI_SOCKET", "0", 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

// Runs this thread's messages (the dialog's) until `done`, within a bound.
bool pump_until(HWND dlg, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + 5s;
  MSG msg;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageW(dlg, &msg)) TranslateMessage(&msg), DispatchMessageW(&msg);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs `fn` on the GUI thread while this thread keeps running its messages
// (the front end reads the dialog on this thread meanwhile).
void on_gui(HWND dlg, std::function<void()> fn) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(qApp, [fn, done] { fn(), *done = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(pump_until(dlg, [&] { return done->load(); }));
}

QWidget* widget_of(HWND hwnd) {
  for (QWidget* w : QApplication::allWidgets())
    if (w->property("zrt_hwnd").toULongLong() == reinterpret_cast<uintptr_t>(hwnd)) return w;
  return nullptr;
}

struct Picture {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  uint32_t at(int x, int y) const {
    const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
    return p[0] << 16 | p[1] << 8 | p[2];
  }
};

std::set<uint32_t> colours_of(const Picture& p) {
  std::set<uint32_t> colours;
  for (int y = 0; y < p.height; y += 3)
    for (int x = 0; x < p.width; x += 3) colours.insert(p.at(x, y));
  return colours;
}

HWND handle_of(const nlohmann::json& node) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(node["hwnd"].get<std::string>(), nullptr, 16)));
}

// Every window under `top` has a widget at its rectangle in its parent
// (shown when the window is); the number of windows compared.
int expect_widgets_at_rectangles(HWND pumped, HWND top) {
  auto tree = nlohmann::json::parse(automation::dump(top));
  std::map<HWND, std::pair<QRect, bool>> widgets;
  on_gui(pumped, [&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto v = w->property("zrt_hwnd"); v.isValid() && !w->isWindow())
        widgets[reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()))] = {w->geometry(), w->isVisible()};
  });
  int compared = 0;
  std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& node, bool shown) {
    for (auto& c : node["children"]) {
      HWND h = handle_of(c);
      std::string what = c["class"].get<std::string>() + " " + std::to_string(c["id"].get<int>());
      auto it = widgets.find(h);
      ASSERT_NE(it, widgets.end()) << "no widget for " << what;
      auto r = c["rect"].get<std::vector<int>>();
      const QRect& g = it->second.first;
      EXPECT_EQ(g.x(), r[0]) << what;
      EXPECT_EQ(g.y(), r[1]) << what;
      EXPECT_EQ(g.width(), r[2] - r[0]) << what;
      // A combo box shows its closed field; the rectangle holds the list too.
      if (c["class"] == "ComboBox") EXPECT_LE(g.height(), r[3] - r[1]) << what;
      else EXPECT_EQ(g.height(), r[3] - r[1]) << what;
      bool visible = shown && c["visible"].get<bool>();
      EXPECT_EQ(it->second.second, visible) << what;
      ++compared;
      if (c["class"] != "ComboBox") walk(c, visible);
    }
  };
  walk(tree, true);
  return compared;
}

// Where the tests keep their screenshots: build/<tree>/screenshots/ui/.
std::filesystem::path screenshot_path(const std::string& name) {
  auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots" / "ui";
  std::filesystem::create_directories(dir);
  return dir / (name + ".png");
}

class OffscreenTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    demo::notes().clear();
    dlg_ = CreateDialogParamW(demo::instance(), MAKEINTRESOURCEW(demo::kDialog), nullptr, demo::dialog_proc, 0);
    ASSERT_NE(dlg_, nullptr);
    ASSERT_NE(qApp, nullptr) << "the front end did not start";
  }
  void TearDown() override {
    if (IsWindow(dlg_)) DestroyWindow(dlg_);
    TempRootTest::TearDown();
  }
  Picture shot() {
    Picture p;
    EXPECT_TRUE(automation::capture(dlg_, p.rgb, p.width, p.height));
    return p;
  }
  // A control's pixels in a screenshot of the dialog (below its caption band).
  std::vector<uint32_t> region(const Picture& p, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dlg_, id), &r);
    POINT origin{0, 0};
    ClientToScreen(dlg_, &origin);
    RECT wr{};
    GetWindowRect(dlg_, &wr);
    int band = origin.y - wr.top;
    std::vector<uint32_t> out;
    for (int y = r.top - origin.y; y < r.bottom - origin.y; ++y)
      for (int x = r.left - origin.x; x < r.right - origin.x; ++x) out.push_back(p.at(x, y + band));
    return out;
  }
  HWND item(int id) { return GetDlgItem(dlg_, id); }
  HWND dlg_ = nullptr;
};

TEST_F(OffscreenTest, ScreenshotIsQtsPictureOfTheWholeWindow) {
  Picture p = shot();
  RECT wr{};
  GetWindowRect(dlg_, &wr);
  EXPECT_EQ(p.width, wr.right - wr.left);
  EXPECT_EQ(p.height, wr.bottom - wr.top);
  EXPECT_GT(colours_of(p).size(), 20u) << "a blank picture";
  // The owner-drawn swatch shows the dialog's own painting (red) through its surface.
  auto swatch = region(p, demo::kSwatch);
  EXPECT_GT(std::count(swatch.begin(), swatch.end(), 0xFF0000u) * 2, long(swatch.size()));
  EXPECT_TRUE(automation::screenshot(dlg_, screenshot_path("demo-dialog").string()));
}

TEST_F(OffscreenTest, WidgetsSitAtTheControlsRectangles) {
  shot();
  EXPECT_GT(expect_widgets_at_rectangles(dlg_, dlg_), 20);
  // A control hidden by the program hides its widget.
  ShowWindow(item(demo::kAsk), SW_HIDE);
  shot();
  EXPECT_GT(expect_widgets_at_rectangles(dlg_, dlg_), 20);
}

TEST_F(OffscreenTest, ProgramsChangeShowsInTheNextScreenshot) {
  struct Case {
    const char* what;
    int id;
    std::function<void(HWND)> change;
  } cases[] = {
      {"text set", demo::kName, [](HWND c) { SetWindowTextW(c, u"Grace Hopper"); }},
      {"box ticked", demo::kAgree, [](HWND c) { SendMessageW(c, BM_SETCHECK, BST_CHECKED, 0); }},
      {"item added", demo::kItems, [](HWND c) { SendMessageW(c, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Zebra")); }},
      {"control hidden", demo::kAsk, [](HWND c) { ShowWindow(c, SW_HIDE); }},
      {"label set", demo::kStatus, [](HWND c) { SetWindowTextW(c, u"Changed by the program"); }},
  };
  for (auto& c : cases) {
    auto before = region(shot(), c.id);
    c.change(item(c.id));
    auto after = region(shot(), c.id);
    EXPECT_NE(before, after) << c.what;
  }
}

TEST_F(OffscreenTest, ADoubleClickOnAListItemIsTheListBoxsDoubleClick) {
  shot();
  demo::notes().clear();
  // The mouse as Qt gets it from a display: press, release, double click, release.
  on_gui(dlg_, [&] {
    auto* list = static_cast<QListWidget*>(widget_of(item(demo::kItems)));
    QPointF at = list->visualItemRect(list->item(3)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &e);
    }
  });
  WCHAR text[64] = {};
  ASSERT_TRUE(pump_until(dlg_, [&] {
    GetWindowTextW(item(demo::kStatus), text, 64);
    return std::u16string(text) == u"Opened item";
  }));
  EXPECT_EQ(SendMessageW(item(demo::kItems), LB_GETCURSEL, 0, 0), 3);
  std::vector<int> codes;
  for (auto& n : demo::notes())
    if (n.id == demo::kItems && n.code != LBN_SETFOCUS) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<int>{LBN_SELCHANGE, LBN_DBLCLK}));
}

TEST_F(OffscreenTest, WidgetInputArrivesAsTheUsersOnTheDialogsThread) {
  shot();
  // A click on the check box widget: the dialog's own check box is ticked and
  // its procedure hears BN_CLICKED.
  on_gui(dlg_, [&] { static_cast<QAbstractButton*>(widget_of(item(demo::kAgree)))->click(); });
  ASSERT_TRUE(pump_until(dlg_, [&] { return SendMessageW(item(demo::kAgree), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  // Keys typed into the line edit become the edit's characters (its limit applies) and EN_CHANGE.
  on_gui(dlg_, [&] {
    QWidget* edit = widget_of(item(demo::kName));
    for (QChar ch : QStringLiteral("Ada Lovelace!")) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
  });
  WCHAR text[64] = {};
  ASSERT_TRUE(pump_until(dlg_, [&] {
    GetWindowTextW(item(demo::kName), text, 64);
    return std::u16string(text) == u"Ada Lovelace";
  })) << "the edit holds " << std::u16string(text).size() << " characters";
  // The line edit follows.
  QString shown;
  pump_until(dlg_, [&] {
    on_gui(dlg_, [&] { shown = static_cast<QLineEdit*>(widget_of(item(demo::kName)))->text(); });
    return shown == QStringLiteral("Ada Lovelace");
  });
  EXPECT_EQ(shown.toStdString(), "Ada Lovelace");
  // Ask opens a message box: offscreen nobody answers, so it takes its default at once.
  on_gui(dlg_, [&] { static_cast<QAbstractButton*>(widget_of(item(demo::kAsk)))->click(); });
  ASSERT_TRUE(pump_until(dlg_, [&] {
    GetWindowTextW(item(demo::kStatus), text, 64);
    return std::u16string(text) == u"Answer 6";
  }));
  // The close box is Cancel.
  on_gui(dlg_, [&] { widget_of(dlg_)->close(); });
  auto has = [&](int id, int code) {
    for (auto& n : demo::notes())
      if (n.id == id && n.code == code) return true;
    return false;
  };
  ASSERT_TRUE(pump_until(dlg_, [&] { return has(IDCANCEL, BN_CLICKED); }));
  // In the order the user gave them.
  std::vector<int> order;
  for (auto& n : demo::notes())
    if ((n.id == demo::kAgree || n.id == demo::kAsk || n.id == IDCANCEL) && n.code == BN_CLICKED) order.push_back(n.id);
  EXPECT_EQ(order, (std::vector<int>{demo::kAgree, demo::kAsk, IDCANCEL}));
  EXPECT_TRUE(has(demo::kName, EN_CHANGE));
}

// The demo's sheet and wizard run modally on a thread of their own: each page
// is shown by Qt, not blank, with its widgets at the templates' places.
class DemoSheetsTest : public zrt::testing::TempRootTest {};

TEST_F(DemoSheetsTest, SheetAndWizardPagesOffscreen) {
  struct Program {
    const char* name;
    int (*run)();
    const char16_t* caption;
    std::vector<std::function<bool(HWND)>> steps;  // each to the next page
  } programs[] = {
      {"sheet", demo::run_sheet, u"Card Printer Properties",
       {[](HWND s) { return automation::select(automation::control(s, IDC_PS_TABCONTROL), 1); }}},
      {"wizard", demo::run_wizard, u"Card Setup",
       {[](HWND s) { return automation::click(automation::control(s, IDC_PS_NEXT)); },
        [](HWND s) { return automation::click(automation::control(s, IDC_PS_NEXT)); }}},
  };
  for (auto& p : programs) {
    std::thread runner(p.run);
    HWND sheet = automation::wait_for_window(p.caption);
    ASSERT_NE(sheet, nullptr) << p.name;
    automation::dump(sheet);  // read on the sheet's thread: once its loop runs, the sheet is whole
    std::vector<Picture> pages;
    for (size_t page = 0; page <= p.steps.size(); ++page) {
      if (page) {
        ASSERT_TRUE(p.steps[page - 1](sheet)) << p.name << " " << page;
      }
      Picture pic;
      ASSERT_TRUE(automation::capture(sheet, pic.rgb, pic.width, pic.height));
      EXPECT_GT(colours_of(pic).size(), 10u) << p.name << " page " << page << " is blank";
      EXPECT_GT(expect_widgets_at_rectangles(nullptr, sheet), 5) << p.name;
      for (auto& earlier : pages) EXPECT_NE(earlier.rgb, pic.rgb) << p.name << " page " << page << " looks the same";
      pages.push_back(pic);
      automation::screenshot(sheet, screenshot_path(std::string(p.name) + "-" + std::to_string(page)).string());
    }
    EXPECT_TRUE(automation::answer(sheet, IDCANCEL)) << p.name;
    runner.join();
  }
}

// The sheet's tray icon in the front end's notification area (offscreen has no
// desktop tray): a click reaches its owner as the icon's callback messages.
TEST_F(DemoSheetsTest, TrayIconClickedInTheNotificationArea) {
  std::thread runner(demo::run_sheet);
  HWND sheet = automation::wait_for_window(u"Card Printer Properties");
  ASSERT_NE(sheet, nullptr);
  automation::dump(sheet);
  QToolButton* button = nullptr;
  for (auto end = std::chrono::steady_clock::now() + 5s; !button && std::chrono::steady_clock::now() < end;) {
    on_gui(nullptr, [&] {
      for (QWidget* w : QApplication::allWidgets())
        if (w->property("zrt_tray_id").toUInt() == 7) button = qobject_cast<QToolButton*>(w);
    });
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(button, nullptr) << "no button for the tray icon";
  on_gui(nullptr, [&] { button->click(); });
  WCHAR text[64] = {};
  EXPECT_TRUE(pump_until(nullptr, [&] {
    GetWindowTextW(automation::control(sheet, 650), text, 64);
    return std::u16string(text) == u"tray 513 514";  // WM_LBUTTONDOWN, WM_LBUTTONUP
  })) << std::u16string(text).size();
  EXPECT_TRUE(automation::answer(sheet, IDCANCEL));
  runner.join();
}

// A window that paints is shown from its surface, and repainted when invalidated.
std::atomic<COLORREF> paint_colour{0};

LRESULT CALLBACK painting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH brush = CreateSolidBrush(paint_colour);
  RECT r{};
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
  return 0;
}

class PaintingTest : public zrt::testing::TempRootTest {};

TEST_F(PaintingTest, APaintingWindowIsShownFromItsSurfaceAndRepaintedWhenInvalidated) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = painting_proc;
  wc.lpszClassName = u"ZrtQtPainting";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND w = CreateWindowExW(0, u"ZrtQtPainting", u"Painting", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  for (COLORREF colour : {RGB(0, 128, 255), RGB(255, 128, 0)}) {
    paint_colour = colour;
    InvalidateRect(w, nullptr, TRUE);
    Picture p;
    ASSERT_TRUE(automation::capture(w, p.rgb, p.width, p.height));
    uint32_t want = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
    EXPECT_EQ(p.at(p.width / 2, p.height / 2), want);
  }
  DestroyWindow(w);
  UnregisterClassW(u"ZrtQtPainting", nullptr);
}

// A template's face is drawn in an installed face of the same metrics, the
// Japanese ones in IPA's fixed-pitch or proportional face as the face is.
TEST_F(PaintingTest, TemplateFacesAreMatchedToInstalledFacesOfTheSameMetrics) {
  struct Case {
    const char16_t* face;
    const char* family;
  };
  const Case cases[] = {{u"MS Shell Dlg", "Liberation Sans"}, {u"Arial", "Liberation Sans"},
                        {u"Tahoma", "Liberation Sans"},       {u"Courier New", "Liberation Mono"},
                        {u"MS Gothic", "IPAGothic"},          {u"ＭＳ ゴシック", "IPAGothic"},
                        {u"ＭＳ Ｐゴシック", "IPAPGothic"},    {u"MS UI Gothic", "IPAPGothic"},
                        {u"ＭＳ 明朝", "IPAMincho"},           {u"MS PMincho", "IPAPMincho"}};
  for (const Case& c : cases) {
    const DLGITEMTEMPLATEW item{WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 5, 5, 100, 10, 100, MAKEINTRESOURCEW(0x82),
                                u"\u30c6\u30b9\u30c8 Text"};
    const DLGTEMPLATEW tmpl{WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE, 0, 1, 0, 0, 120, 30, u"Face", 9, c.face,
                            &item, nullptr, nullptr};
    HWND dlg = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
      return FALSE;
    }, 0);
    ASSERT_NE(dlg, nullptr);
    Picture p;
    ASSERT_TRUE(automation::capture(dlg, p.rgb, p.width, p.height));  // the widgets are there
    QString family;
    HWND label = GetDlgItem(dlg, 100);
    on_gui(dlg, [&] {
      if (QWidget* w = widget_of(label)) family = QFontInfo(w->font()).family();
    });
    EXPECT_EQ(family.toStdString(), c.family) << QString::fromUtf16(c.face).toStdString();
    DestroyWindow(dlg);
  }
}

// A window the front end showed only for a screenshot and that went before the
// front end read it on its own leaves no Qt window behind.
TEST_F(PaintingTest, WindowsShownForAScreenshotAndDestroyedLeaveNoQtWindow) {
  const DLGITEMTEMPLATEW item{WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 5, 5, 100, 10, 100, MAKEINTRESOURCEW(0x82), u"Text"};
  const DLGTEMPLATEW tmpl{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 1, 0, 0, 120, 30, u"Brief", 8, u"MS Shell Dlg",
                          &item, nullptr, nullptr};
  auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  auto tops = [] {
    int n = 0;
    on_gui(nullptr, [&] { n = int(QApplication::topLevelWidgets().size()); });
    return n;
  };
  HWND first = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, proc, 0);
  ASSERT_NE(first, nullptr);
  ShowWindow(first, SW_SHOW);  // the front end starts with the first window shown
  ASSERT_NE(qApp, nullptr);
  DestroyWindow(first);
  // With none of the program's windows shown the front end has no window.
  ASSERT_TRUE(pump_until(nullptr, [&] { return tops() == 0; }));
  for (int i = 0; i < 5; ++i) {
    HWND dlg = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, proc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    Picture p;
    ASSERT_TRUE(automation::capture(dlg, p.rgb, p.width, p.height));
    DestroyWindow(dlg);
  }
  EXPECT_TRUE(pump_until(nullptr, [&] { return tops() == 0; })) << tops() << " Qt windows left";
}

class QtCommonDialogsTest : public toolkit_dialogs::ToolkitDialogsTest {};

// Offscreen, a common dialog stays the toolkit's dialog shown by the widgets
// (screenshots and tests see it), and no Qt dialog takes its place.
TEST_F(QtCommonDialogsTest, OffscreenTheToolkitsCommonDialogIsMirrored) {
  toolkit_dialogs::Running run([] { return toolkit_dialogs::file_call(false); }, u"Open");
  ASSERT_NE(run.dialog, nullptr);
  automation::dump(run.dialog);
  bool mirrored = false, qt_dialog = false;
  for (auto end = std::chrono::steady_clock::now() + 5s; !mirrored && std::chrono::steady_clock::now() < end;) {
    on_gui(nullptr, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->property("zrt_hwnd").toULongLong() == reinterpret_cast<uintptr_t>(run.dialog) && w->isVisible()) mirrored = true;
        if (qobject_cast<QFileDialog*>(w)) qt_dialog = true;
      }
    });
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(mirrored);
  EXPECT_FALSE(qt_dialog);
  EXPECT_TRUE(automation::answer(run.dialog, IDCANCEL));
  EXPECT_EQ(run.result(), "open cancelled 0");
}

// Qt's dialog made for each toolkit dialog starts where the toolkit dialog is;
// what the user chooses in it, run as the front end runs it, is the call's answer.
TEST_F(QtCommonDialogsTest, WhatTheUserChoosesInQtsDialogIsTheCallsAnswer) {
  using zrt::ui::qt::host_path;
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char16_t* caption;
    std::function<void(QDialog*)> user;  // on the GUI thread
    std::string result;
  } cases[] = {
      {"open", [] { return toolkit_dialogs::file_call(false, u"card.txt"); }, u"Open",
       [](QDialog* q) {
         auto* f = qobject_cast<QFileDialog*>(q);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->windowTitle(), "Open");
         EXPECT_EQ(f->directory().absolutePath(), host_path("C:\\data"));
         EXPECT_EQ(f->fileMode(), QFileDialog::ExistingFile);
         EXPECT_EQ(f->nameFilters().size(), 2);
         f->selectNameFilter(f->nameFilters()[1]);
         f->selectFile(host_path("C:\\data\\photo.png"));
         q->accept();  // Qt's own checks of the choice run
       },
       "open C:\\data\\photo.png 2"},
      {"save", [] { return toolkit_dialogs::file_call(true); }, u"Save As",
       [](QDialog* q) {
         auto* f = qobject_cast<QFileDialog*>(q);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->acceptMode(), QFileDialog::AcceptSave);
         f->selectFile("new");
         q->accept();  // Qt's own checks of the choice run
       },
       "save C:\\data\\new.txt 1"},
      {"rejected", [] { return toolkit_dialogs::file_call(false); }, u"Open", [](QDialog* q) { q->reject(); },
       "open cancelled 0"},
      {"colour", [] { return toolkit_dialogs::colour_call(RGB(10, 20, 200)); }, u"Color",
       [](QDialog* q) {
         auto* c = qobject_cast<QColorDialog*>(q);
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->currentColor(), QColor(10, 20, 200));
         c->setCurrentColor(QColor(1, 2, 255));
         c->accept();
       },
       "colour #0102FF"},
      {"folder", [] { return toolkit_dialogs::folder_call(u"C:\\other"); }, u"Browse For Folder",
       [](QDialog* q) {
         auto* f = qobject_cast<QFileDialog*>(q);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->fileMode(), QFileDialog::Directory);
         EXPECT_EQ(f->windowTitle(), "Where the cards are kept");
         f->selectFile(host_path("C:\\other\\sub"));
         q->accept();  // Qt's own checks of the choice run
       },
       "folder C:\\other\\sub"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_dialogs::Running run(c.call, c.caption);
    auto d = toolkit_dialogs::read_dialog(run.dialog);
    ASSERT_TRUE(d.has_value());
    std::function<void()> answer;
    on_gui(nullptr, [&] {
      QDialog* q = zrt::ui::qt::make_qt_dialog(*d, [&](std::function<void()> a) { answer = std::move(a); });
      q->show();
      c.user(q);
      delete q;
    });
    ASSERT_TRUE(answer) << "the Qt dialog gave no answer";
    answer();  // as the input worker runs it
    EXPECT_EQ(run.result(), c.result);
  }
}

}  // namespace
