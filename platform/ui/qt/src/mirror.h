// The GUI thread's side of the front end: a Qt window per top-level window of
// the window system, a widget per control, set from the windows' dumps. What a
// user does in a widget goes to the relay as the automation's action.
#pragma once

#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "common_dialogs.h"
#include "relay.h"

namespace zrt::ui::qt {

// A plain widget: a window's own pixels (owner-drawn controls, windows that
// paint), a dialog's client area, or a top-level window.
class Pane : public QWidget {
 public:
  using QWidget::QWidget;
  QImage image;
  std::function<void()> on_close;
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// A top-level window: its menu bar (when it has one) above its client area.
class Frame : public Pane {
 public:
  Frame();
  Pane* client;
  QMenuBar* menu_bar = nullptr;
  std::string menu;  // the menu's dump it shows

 protected:
  void resizeEvent(QResizeEvent*) override;
};

// A tab control: the tabs along the top of a frame the pages sit in.
class TabFrame : public QWidget {
 public:
  explicit TabFrame(QWidget* parent);
  QTabBar* bar;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
};

// An up-down control: its two arrows.
class UpDown : public QWidget {
 public:
  explicit UpDown(QWidget* parent);
  QToolButton* up;
  QToolButton* down;
  bool horizontal = false;

 protected:
  void resizeEvent(QResizeEvent*) override;
};

class Mirror {
 public:
  Mirror() = default;
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;
  void set_relay(Relay* relay) { relay_ = relay; }
  // On a real display the toolkit's common dialogs are shown as Qt's own dialogs.
  void set_qt_common_dialogs(bool on) { qt_common_dialogs_ = on; }
  // Called after a Qt dialog has been used (Qt may have made new statics).
  void set_after_new_statics(std::function<void()> f) { after_new_statics_ = std::move(f); }

  // Shows a top-level window as the snapshot has it (hidden when it is).
  void show(const Snapshot& s);
  void gone(HWND top);
  // The tray's icons: QSystemTrayIcons where the desktop has a tray, else
  // buttons in a small "Notification area" window of the front end.
  void tray(const std::vector<TrayEntry>& icons);
  // The popup menu being tracked (its dump), or none (empty): shown as a QMenu.
  void track(const std::string& menu);
  // The widgets' picture of a window: a top-level one with its caption band
  // above the client area, as the toolkit's own screenshot has it.
  QImage render(HWND hwnd);

 private:
  struct Node {
    QPointer<QWidget> widget;
    std::string kind;
    HWND top = nullptr;
  };
  QWidget* make(const std::string& kind, HWND hwnd, QWidget* parent);
  void update(Node& node, const nlohmann::json& c, const Snapshot& s);
  void children(const nlohmann::json& parent, QWidget* into, const Snapshot& s, HWND top, std::set<HWND>& seen,
                HWND& focus);
  void act(std::function<void()> action);
  QObject* input();  // the event filter that turns keys and clicks into actions

  // A toolkit common dialog kept from the screen: Qt's dialog in its place,
  // opened again when the toolkit dialog is still there after the answer.
  void ask(const Snapshot& s, const CommonDialog& d);
  void stop_asking(HWND top);
  struct Asking {
    QPointer<QDialog> dialog;
    uint64_t answer = 0;  // the action that answered it
  };
  std::map<HWND, Asking> asking_;
  bool qt_common_dialogs_ = false;
  std::function<void()> after_new_statics_;

  Relay* relay_ = nullptr;
  void fill(QMenu* menu, const nlohmann::json& items, HWND owner, bool popup);
  std::map<HWND, QPointer<Frame>> tops_;
  QPointer<QMenu> popup_;
  QPointer<QWidget> tray_area_;
  std::vector<QObject*> tray_icons_;
  std::string popup_menu_;
  std::map<HWND, Node> nodes_;
  std::map<HWND, HWND> focus_;  // the last focus shown, per top-level window
  std::map<HWND, int> bands_;
  QObject* input_ = nullptr;
  uint64_t asked_ = 0;  // the number of the last action asked for
};

}  // namespace zrt::ui::qt
