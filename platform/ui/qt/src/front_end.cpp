// zrtuiqt: the Qt front end. ZrtUiStartFrontEnd starts a GUI thread with a
// QApplication (Qt's offscreen platform for "qt-offscreen"), the relay that
// reads the windows, and the picture that screenshots take while it runs.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QMetaObject>
#include <QPixmapCache>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "mirror.h"
#include "relay.h"
#include "zrt/ui_automation.h"
#include "zrt/ui_front_end.h"

// The leak checker's calls, there only in a sanitizer build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace zrt::ui::qt {
namespace {

using namespace std::chrono_literals;

struct FrontEnd {
  std::thread gui;
  QApplication* app = nullptr;
  Mirror* mirror = nullptr;
  std::unique_ptr<Relay> relay;
  int listener = 0;
  std::promise<void> ended;  // the GUI thread has let go of Qt
};
FrontEnd* front = nullptr;  // lives as long as the process

// A local X display answers on its socket; Qt would end the process when it does not.
bool display_reachable() {
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) return true;
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) return false;
  if (d[0] != ':') return true;  // a remote display: Qt finds out
  std::string path = "/tmp/.X11-unix/X" + std::to_string(std::atoi(d + 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The templates' faces, matched to installed faces of the same metrics.
void substitute_faces() {
  const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
  for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif", "Tahoma",
                           "Arial", "Helvetica", "Segoe UI"})
    QFont::insertSubstitutions(QString::fromLatin1(face), sans);
  QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
  // Japanese faces: the fixed-pitch ones to IPA's fixed-pitch faces, the
  // proportional ones (P, UI, Meiryo) to IPA's proportional faces.
  const std::pair<const char16_t*, const char*> japanese[] = {
      {u"MS Gothic", "IPAGothic"},       {u"ＭＳ ゴシック", "IPAGothic"},    {u"MS PGothic", "IPAPGothic"},
      {u"ＭＳ Ｐゴシック", "IPAPGothic"}, {u"MS UI Gothic", "IPAPGothic"},    {u"Meiryo", "IPAPGothic"},
      {u"Meiryo UI", "IPAPGothic"},      {u"MS Mincho", "IPAMincho"},       {u"ＭＳ 明朝", "IPAMincho"},
      {u"MS PMincho", "IPAPMincho"},     {u"ＭＳ Ｐ明朝", "IPAPMincho"}};
  for (auto [face, ipa] : japanese)
    QFont::insertSubstitutions(QString::fromUtf16(face), {QString::fromLatin1(ipa), sans.front(), sans.back()});
}

void stop();

// Makes the statics Qt creates on first use (fonts, styles, focus, text
// layout) with one widget of each kind drawn once.
void warm_up() {
  // Fontconfig's configuration, read once here for Qt's font database, is never
  // freed: the leak checker of a sanitizer build is told so (nothing else runs here).
  if (__lsan_disable) __lsan_disable();
  QFontDatabase::families();
  if (__lsan_enable) __lsan_enable();
  QWidget window;
  window.setWindowFlag(Qt::Window);
  auto* edit = new QLineEdit(QStringLiteral("Ag"), &window);
  new QPlainTextEdit(QStringLiteral("Ag"), &window);
  new QPushButton(QStringLiteral("Ag"), &window);
  new QCheckBox(QStringLiteral("Ag"), &window);
  new QRadioButton(QStringLiteral("Ag"), &window);
  new QGroupBox(QStringLiteral("Ag"), &window);
  new QLabel(QStringLiteral("Ag"), &window);
  (new QComboBox(&window))->addItem(QStringLiteral("Ag"));
  (new QListWidget(&window))->addItem(QStringLiteral("Ag"));
  new QScrollBar(&window);
  window.show();
  edit->setFocus();
  QApplication::processEvents();
  window.grab();
  window.hide();
  QApplication::processEvents();
}

void gui_main(bool offscreen, std::promise<bool>* ready) {
  static char name[] = "zrtuiqt", platform[] = "-platform", off[] = "offscreen";
  static char* argv[] = {name, platform, off, nullptr};
  static int argc = offscreen ? 3 : 1;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    substitute_faces();
    auto mirror = std::make_unique<Mirror>();
    front->app = &app;
    front->mirror = mirror.get();
    auto relay = std::make_unique<Relay>(
        [](Snapshot s) {
          QMetaObject::invokeMethod(front->app, [s = std::move(s)] { front->mirror->show(s); }, Qt::QueuedConnection);
        },
        [](HWND h) { QMetaObject::invokeMethod(front->app, [h] { front->mirror->gone(h); }, Qt::QueuedConnection); },
        [](std::string m) {
          QMetaObject::invokeMethod(front->app, [m = std::move(m)] { front->mirror->track(m); }, Qt::QueuedConnection);
        },
        [](std::vector<TrayEntry> icons) {
          QMetaObject::invokeMethod(front->app, [icons = std::move(icons)] { front->mirror->tray(icons); },
                                    Qt::QueuedConnection);
        });
    mirror->set_relay(relay.get());
    mirror->set_qt_common_dialogs(!offscreen);
    // Qt's own dialogs make statics of their own as they are first used (theme
    // icons, say); the exit handler is registered again after each, so it still
    // runs before any of them goes.
    mirror->set_after_new_statics([] { std::atexit(stop); });
    front->relay = std::move(relay);
    warm_up();
    // Registered after Qt's own statics are made (exit runs the last first): Qt
    // is closed down on this thread before any of them goes.
    std::atexit(stop);
    ready->set_value(true);
    app.exec();  // until stop()
    front->app = nullptr;
    QCoreApplication::removePostedEvents(&app);  // the relay's last news, for a mirror that goes now
    mirror.reset();
    // Qt's painting threads end here, and nothing of Qt is left for the statics
    // to stop from another thread: no thread that used Qt outlives the front end
    // (the leak checker's reading of such threads' TLS fails when Qt is loaded late).
    QThreadPool::globalInstance()->waitForDone();
    QPixmapCache::clear();
  }
  front->ended.set_value();
}

// Screenshots while the front end runs: the window read now, shown by the
// widgets and grabbed on the GUI thread.
bool capture(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  auto snap = std::make_shared<Snapshot>();
  if (!root || !take_snapshot(root, *snap)) return false;
  auto result = std::make_shared<std::promise<QImage>>();
  auto picture = result->get_future();
  if (!front->app) return false;
  QMetaObject::invokeMethod(
      front->app,
      [snap, hwnd, result] {
        front->mirror->show(*snap);
        QImage image = front->mirror->render(hwnd);
        if (!snap->visible) front->mirror->gone(snap->hwnd);
        result->set_value(std::move(image));
      },
      Qt::QueuedConnection);
  if (picture.wait_for(5s) != std::future_status::ready) return false;
  // The window stays shown until the relay sees it go, also when it goes
  // before the relay ever read it.
  if (snap->visible && front->relay) front->relay->shown_elsewhere(snap->hwnd);
  QImage image = picture.get();
  if (image.isNull()) return false;
  width = image.width(), height = image.height();
  rgb.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) std::memcpy(rgb.data() + size_t(y) * width * 3, image.constScanLine(y), size_t(width) * 3);
  return true;
}

// At exit: the hooks go first, then the worker stops and the GUI thread closes
// Qt down and ends, so no thread that ran Qt is left while the process's
// statics (Qt's own among them) are destroyed and the leak checker looks.
void stop() {
  static std::atomic<bool> stopped{false};
  if (stopped.exchange(true)) return;  // registered more than once
  // What Qt may still say about its statics going on this thread is no news.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  front_end::set_capture(nullptr);
  unsubscribe_changes(front->listener);
  auto worker = std::async(std::launch::async, [] { front->relay->stop(); });
  if (worker.wait_for(2s) != std::future_status::ready) std::thread([w = std::move(worker)]() mutable { w.wait(); }).detach();
  auto ended = front->ended.get_future();
  QMetaObject::invokeMethod(front->app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  if (ended.wait_for(5s) == std::future_status::ready)
    front->gui.join();
  else
    front->gui.detach();
}

}  // namespace
}  // namespace zrt::ui::qt

extern "C" __attribute__((visibility("default"))) BOOL ZrtUiStartFrontEnd(const char* mode) {
  using namespace zrt::ui::qt;
  std::string m = mode ? mode : "";
  if (m != "qt" && m != "qt-offscreen") return FALSE;
  if (front) return TRUE;
  if (m == "qt" && !display_reachable()) return FALSE;
  front = new FrontEnd;
  std::promise<bool> ready;
  auto started = ready.get_future();
  front->gui = std::thread(gui_main, m == "qt-offscreen", &ready);
  pthread_setname_np(front->gui.native_handle(), "zrtui-qt");
  if (started.wait_for(10s) != std::future_status::ready || !started.get()) {
    front->gui.detach();
    return FALSE;
  }
  zrt::ui::front_end::set_capture(capture);
  front->listener = zrt::ui::subscribe_changes([](HWND h, const char*) {
    if (front->relay) front->relay->changed(h);
  });
  return TRUE;
}
