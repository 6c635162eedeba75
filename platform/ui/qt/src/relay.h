// The front end's worker threads: one reads the windows (dumps, the surfaces
// of windows that paint, the tray, the tracked menu) for the GUI thread; the
// other carries a user's input from the widgets to the automation calls, which
// deliver it on the window's own thread as any user's input. The GUI thread
// never waits for a window's thread.
#pragma once

#include <QImage>
#include <QString>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "win/user.h"

namespace zrt::ui::qt {

// What the GUI thread needs to show one top-level window.
struct Snapshot {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  bool visible = false;
  nlohmann::json tree;  // the automation's dump
  std::map<HWND, QImage> surfaces;  // of the windows shown from their own pixels
  uint64_t inputs = 0;               // the user's actions done before it was read
};

// An icon of the tray, as the front end shows it.
struct TrayEntry {
  HWND owner = nullptr;
  UINT id = 0;
  QString tip;
  QImage icon;
};

// The window a node of a dump is about.
inline HWND handle_of(const nlohmann::json& node) {
  auto s = node.value("hwnd", std::string());
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)));
}

// Reads a top-level window now, on the calling thread (the dump itself runs on
// the window's thread). False when the window is gone.
bool take_snapshot(HWND hwnd, Snapshot& out);

// The kind of widget a window of the dump is shown as ("push", "edit", ...,
// "surface" for what shows its own pixels, "pane" for a plain container).
std::string kind_of(const nlohmann::json& node, bool top);

class Relay {
 public:
  // `show` and `gone` are called on the worker thread; they hand over to the GUI thread.
  // `menu` gets the tracked popup menu's dump when it changes (empty: none),
  // `tray` the tray's shown icons when they change.
  Relay(std::function<void(Snapshot)> show, std::function<void(HWND)> gone, std::function<void(std::string)> menu,
        std::function<void(std::vector<TrayEntry>)> tray);
  ~Relay();
  void stop();
  // A window changed (from the change hook: any thread, maybe under the window lock).
  void changed(HWND hwnd);
  // A user's action, run in order on the worker thread; its number (from 1).
  uint64_t act(std::function<void()> action);
  // A window shown on the GUI thread by someone else (a screenshot): the next
  // round tells its end like the end of a window the relay showed.
  void shown_elsewhere(HWND hwnd);

 private:
  void run();        // reads what changed
  void run_input();  // the user's actions, in order: never behind a reading
  std::function<void(Snapshot)> show_;
  std::function<void(HWND)> gone_;
  std::function<void(std::string)> menu_;
  std::string tracked_;
  std::function<void(std::vector<TrayEntry>)> tray_;
  std::string tray_key_;
  void read_tray();
  std::mutex lock_;
  std::condition_variable wake_;
  std::set<HWND> dirty_;
  bool all_dirty_ = true;
  std::deque<std::function<void()>> actions_;
  uint64_t asked_ = 0;
  bool stopping_ = false;
  std::set<HWND> shown_;
  std::set<HWND> shown_elsewhere_;  // under lock_
  std::thread thread_;
  std::condition_variable input_wake_;
  std::thread input_thread_;
};

}  // namespace zrt::ui::qt
