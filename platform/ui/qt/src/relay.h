// The front end's worker thread: it reads the windows (dumps, fonts, the
// surfaces of windows that paint) for the GUI thread, and carries a user's
// input from the widgets to the automation calls, which deliver it on the
// window's own thread as any user's input. The GUI thread never waits for a
// window's thread.
#pragma once

#include <QImage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "win/user.h"

namespace zrt::ui::qt {

// What the GUI thread needs to show one top-level window.
struct Snapshot {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  bool visible = false;
  nlohmann::json tree;  // the automation's dump
  std::map<HWND, QImage> surfaces;  // of the windows shown from their own pixels
};

// Reads a top-level window now, on the calling thread (the dump itself runs on
// the window's thread). False when the window is gone.
bool take_snapshot(HWND hwnd, Snapshot& out);

// The kind of widget a window of the dump is shown as ("push", "edit", ...,
// "surface" for what shows its own pixels, "pane" for a plain container).
std::string kind_of(const nlohmann::json& node, bool top);

class Relay {
 public:
  // `show` and `gone` are called on the worker thread; they hand over to the GUI thread.
  Relay(std::function<void(Snapshot)> show, std::function<void(HWND)> gone);
  ~Relay();
  void stop();
  // A window changed (from the change hook: any thread, maybe under the window lock).
  void changed(HWND hwnd);
  // A user's action, run in order on the worker thread.
  void act(std::function<void()> action);

 private:
  void run();
  std::function<void(Snapshot)> show_;
  std::function<void(HWND)> gone_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::set<HWND> dirty_;
  bool all_dirty_ = true;
  std::deque<std::function<void()>> actions_;
  bool stopping_ = false;
  std::set<HWND> shown_;
  std::thread thread_;
};

}  // namespace zrt::ui::qt
