// The front end offscreen, in the process of the demo dialog: Qt's widgets at
// the controls' places, the program's changes in the next screenshot, and a
// widget's input reaching the dialog procedure as a user's input does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo_dialog.h"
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
  std::set<uint32_t> colours;
  for (int y = 0; y < p.height; y += 3)
    for (int x = 0; x < p.width; x += 3) colours.insert(p.at(x, y));
  EXPECT_GT(colours.size(), 20u) << "a blank picture";
  // The owner-drawn swatch shows the dialog's own painting (red) through its surface.
  auto swatch = region(p, demo::kSwatch);
  EXPECT_EQ(std::count(swatch.begin(), swatch.end(), 0xFF0000u) * 2 > long(swatch.size()), true);
}

TEST_F(OffscreenTest, WidgetsSitAtTheControlsRectangles) {
  shot();
  std::map<HWND, QRect> geometry;
  std::map<HWND, bool> shown;
  on_gui(dlg_, [&] {
    for (HWND c = GetWindow(dlg_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (QWidget* w = widget_of(c)) geometry[c] = w->geometry(), shown[c] = w->isVisible();
  });
  int checked = 0;
  for (HWND c = GetWindow(dlg_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++checked) {
    ASSERT_TRUE(geometry.count(c)) << "no widget for control " << GetDlgCtrlID(c);
    RECT r{};
    GetWindowRect(c, &r);
    POINT o{0, 0};
    ClientToScreen(dlg_, &o);
    const QRect& g = geometry[c];
    EXPECT_EQ(g.x(), r.left - o.x) << GetDlgCtrlID(c);
    EXPECT_EQ(g.y(), r.top - o.y) << GetDlgCtrlID(c);
    EXPECT_EQ(g.width(), r.right - r.left) << GetDlgCtrlID(c);
    // A combo box shows its closed field; the rectangle holds the list too.
    if (GetDlgCtrlID(c) == demo::kColour || GetDlgCtrlID(c) == demo::kCity) EXPECT_LE(g.height(), r.bottom - r.top);
    else EXPECT_EQ(g.height(), r.bottom - r.top) << GetDlgCtrlID(c);
    EXPECT_EQ(shown[c], IsWindowVisible(c) != 0) << GetDlgCtrlID(c);
  }
  EXPECT_GT(checked, 20);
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

}  // namespace
