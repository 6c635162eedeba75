// The GUI thread's side of the front end: a Qt window per top-level window of
// the window system, a widget per control, set from the windows' dumps. What a
// user does in a widget goes to the relay as the automation's action.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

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

class Mirror {
 public:
  Mirror() = default;
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;
  void set_relay(Relay* relay) { relay_ = relay; }

  // Shows a top-level window as the snapshot has it (hidden when it is).
  void show(const Snapshot& s);
  void gone(HWND top);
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

  Relay* relay_ = nullptr;
  std::map<HWND, QPointer<Pane>> tops_;
  std::map<HWND, Node> nodes_;
  std::map<HWND, HWND> focus_;  // the last focus shown, per top-level window
  std::map<HWND, int> bands_;
  QObject* input_ = nullptr;
};

}  // namespace zrt::ui::qt
