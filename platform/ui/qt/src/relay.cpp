/*
 * Two worker threads stand between the toolkit's windows and the GUI. The reading loop sleeps
 * until a window is marked changed or a second passes, then dumps the affected top-level windows
 * into snapshots and hands these, along with windows that ended and menu or tray changes, to the
 * callbacks. The input loop takes queued user actions one at a time and counts those finished.
 * Both share one mutex for their queues and flags, which is released before windows are read or
 * actions run.
 */
#include "relay.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "win/paint.h"
#include "win/wingdi.h"
#include "zrt/shell.h"
#include "zrt/ui_automation.h"
#include "zrt/ui_front_end.h"

namespace zrt::ui::qt {

using nlohmann::json;

namespace {

// Raised by the input thread after an action returns and copied into each snapshot by the reading
// thread, hence atomic.
std::atomic<uint64_t> inputs_done{0};

// Compares without regard to ASCII case. The length test comes first, so the loop can't index past
// the end of `name`.
bool is_class(const json& node, const char* name) {
  std::string c = node.value("class", std::string());
  if (c.size() != std::strlen(name)) return false;
  for (size_t i = 0; i < c.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(c[i])) != std::tolower(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Gives a null image when the capture fails or no row is left below the skipped ones.
QImage surface_of(HWND hwnd, int skip_rows) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!front_end::capture_surfaces(hwnd, rgb, w, h) || h <= skip_rows) return {};
  QImage image(w, h - skip_rows, QImage::Format_RGB888);
  // Rows are copied singly because QImage pads each scan line to 4 bytes while the source is
  // packed: at width 5, 16 bytes against 15.
  for (int y = skip_rows; y < h; ++y)
    std::memcpy(image.scanLine(y - skip_rows), rgb.data() + size_t(y) * w * 3, size_t(w) * 3);
  return image;
}

void collect_surfaces(const json& node, bool top, Snapshot& out) {
  std::string kind = kind_of(node, top);
  if (kind == "surface" || (top && !is_class(node, "#32770"))) {
    // WS_CAPTION is two bits, so the whole mask is compared; a window with only WS_BORDER gets no
    // band.
    int band = top && (node.value("style", 0u) & WS_CAPTION) == WS_CAPTION ? 20 : 0;
    QImage image = surface_of(handle_of(node), band);
    if (!image.isNull()) out.surfaces[handle_of(node)] = std::move(image);
  }
  if (kind == "combo") return;  // its edit is part of the combo's widget
  for (auto& c : node.value("children", json::array())) collect_surfaces(c, false, out);
}

// An icon drawn by the window system on the button face, 16 x 16.
QImage icon_image(HICON icon) {
  constexpr int kSize = 16;
  BITMAPINFO bmi{};
  // The negative height makes the bitmap top-down, so row 0 in memory is the top row of the icon.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), kSize, -kSize, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  QImage image;
  if (bm && dc && bits) {
    HGDIOBJ old = SelectObject(dc, bm);
    RECT r{0, 0, kSize, kSize};
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (icon) DrawIconEx(dc, 0, 0, icon, kSize, kSize, 0, nullptr, DI_NORMAL);
    image = QImage(kSize, kSize, QImage::Format_RGB888);
    const int stride = (kSize * 3 + 3) & ~3;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // A 24-bit DIB stores blue, green, red, so the bytes are swapped for qRgb.
        const uint8_t* p = static_cast<uint8_t*>(bits) + y * stride + x * 3;
        image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
      }
    // The bitmap must be out of the DC before DeleteObject can free it.
    SelectObject(dc, old);
  }
  if (dc) DeleteDC(dc);
  if (bm) DeleteObject(bm);
  return image;
}

}  // namespace

std::string kind_of(const json& node, bool top) {
  if (top) return "top";
  DWORD style = node.value("style", 0u);
  if (is_class(node, "Button")) {
    std::string k = node.value("kind", std::string());
    bool pushlike = style & BS_PUSHLIKE;
    if (k == "checkbox" || k == "autocheckbox" || k == "3state" || k == "auto3state") return pushlike ? "toggle" : "check";
    if (k == "radio" || k == "autoradio") return pushlike ? "toggle" : "radio";
    if (k == "groupbox") return "group";
    if (k == "ownerdraw") return "surface";
    return "push";
  }
  if (is_class(node, "Edit")) return node.value("multiline", false) ? "multiedit" : "edit";
  if (is_class(node, "Static")) {
    // The static types are numbers in the low bits, not separate flags, so they are masked out and
    // compared whole.
    DWORD type = style & SS_TYPEMASK;
    bool text = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
    return text ? "label" : "surface";
  }
  if (is_class(node, "ListBox"))
    return style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE) ? "surface" : "list";
  if (is_class(node, "ComboBox")) return "combo";
  if (is_class(node, "ScrollBar")) return "scroll";
  if (is_class(node, "#32770") || is_class(node, "ComboBoxEx32")) return "pane";
  if (is_class(node, "SysTabControl32")) return "tabs";
  if (is_class(node, "msctls_trackbar32")) return "slider";
  if (is_class(node, "msctls_updown32")) return "updown";
  if (is_class(node, "msctls_progress32")) return "progress";
  if (is_class(node, "SysListView32")) return "listview";
  if (is_class(node, "SysIPAddress32")) return "ip";
  return "surface";
}

bool take_snapshot(HWND hwnd, Snapshot& out) {
  // Read before the dump, so the count can be too low but not too high: if action 5 ends during
  // the dump, the snapshot says 4 even if it shows the effect of 5.
  out.inputs = inputs_done;
  std::string text = automation::dump(hwnd);
  if (text.empty()) return false;
  out.tree = json::parse(text, nullptr, false);
  if (out.tree.is_discarded()) return false;
  out.hwnd = hwnd;
  out.owner = GetWindow(hwnd, GW_OWNER);
  out.visible = out.tree.value("visible", false);
  collect_surfaces(out.tree, true, out);
  return true;
}

// The threads start in this initialiser list, so each must stay declared after the members its
// loop uses.
Relay::Relay(std::function<void(Snapshot)> show, std::function<void(HWND)> gone, std::function<void(std::string)> menu,
             std::function<void(std::vector<TrayEntry>)> tray)
    : show_(std::move(show)),
      gone_(std::move(gone)),
      menu_(std::move(menu)),
      tray_(std::move(tray)),
      thread_([this] { run(); }),
      input_thread_([this] { run_input(); }) {}

void Relay::read_tray() {
  std::string key;
  std::vector<zrt::shell::TrayIcon> shown;
  for (auto& i : zrt::shell::tray_icons()) {
    if (i.hidden || !IsWindow(i.owner)) continue;
    key += std::to_string(reinterpret_cast<uintptr_t>(i.owner)) + "/" + std::to_string(i.id) + "/" +
           std::to_string(reinterpret_cast<uintptr_t>(i.icon)) + "/" + QString::fromUtf16(i.tip.data(), i.tip.size()).toStdString() + ";";
    shown.push_back(i);
  }
  // The key joins owner, id, icon handle and tip, so icons are drawn again only when one of these,
  // or the order, differs.
  if (key == tray_key_) return;
  tray_key_ = key;
  std::vector<TrayEntry> out;
  for (auto& i : shown)
    out.push_back({i.owner, i.id, QString::fromUtf16(i.tip.data(), qsizetype(i.tip.size())), icon_image(i.icon)});
  tray_(std::move(out));
}

Relay::~Relay() { stop(); }

// A callback or action already running is finished first; actions still queued are dropped. The
// joinable checks let the destructor call this again after an explicit stop.
void Relay::stop() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  input_wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (input_thread_.joinable()) input_thread_.join();
}

void Relay::changed(HWND hwnd) {
  {
    std::lock_guard g(lock_);
    dirty_.insert(hwnd);
  }
  wake_.notify_all();
}

uint64_t Relay::act(std::function<void()> action) {
  uint64_t n;
  {
    std::lock_guard g(lock_);
    actions_.push_back(std::move(action));
    // Numbered under the same lock as the push, so numbers follow queue order.
    n = ++asked_;
  }
  input_wake_.notify_all();
  return n;
}

void Relay::shown_elsewhere(HWND hwnd) {
  {
    std::lock_guard g(lock_);
    shown_elsewhere_.insert(hwnd);
    // Needed as well as the line above: the reading loop's wait tests `dirty_`, not
    // `shown_elsewhere_`.
    dirty_.insert(hwnd);
  }
  wake_.notify_all();
}

void Relay::run_input() {
  for (;;) {
    std::function<void()> action;
    {
      std::unique_lock l(lock_);
      input_wake_.wait(l, [&] { return stopping_ || !actions_.empty(); });
      if (stopping_) return;
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    // Runs unlocked, so a slow action doesn't hold up `act` or `changed`.
    action();
    ++inputs_done;
  }
}

void Relay::run() {
  using namespace std::chrono_literals;
  for (;;) {
    std::set<HWND> dirty;
    bool all = false;
    {
      std::unique_lock l(lock_);
      // Now and then everything is read again, so nothing missed stays wrong.
      if (!wake_.wait_for(l, 1s, [&] { return stopping_ || all_dirty_ || !dirty_.empty(); }))
        all_dirty_ = true;
      if (stopping_) return;
      // Changes that arrive during this round's reading land in the emptied set and start the next
      // round.
      dirty.swap(dirty_);
      all = std::exchange(all_dirty_, false);
      // Taken before the windows are listed, so a window gone by then is told.
      shown_.merge(shown_elsewhere_);
      shown_elsewhere_.clear();
    }
    // A changed control is traced to its top-level window. A handle with no root is dropped here;
    // the comparison with `shown_` below reports windows that ended.
    std::set<HWND> roots;
    for (HWND h : dirty)
      if (HWND r = GetAncestor(h, GA_ROOT)) roots.insert(r);
    std::set<HWND> now_shown;
    for (auto& t : automation::top_windows()) {
      if (!t.visible) continue;
      now_shown.insert(t.hwnd);
      // In a partial round, a window already shown is read only if something in it changed; a
      // newly visible one is always read.
      if (!all && shown_.count(t.hwnd) && !roots.count(t.hwnd)) continue;
      Snapshot s;
      if (take_snapshot(t.hwnd, s)) show_(std::move(s));
    }
    // Hidden windows were left out of `now_shown`, so hiding one is reported just like destroying
    // it.
    for (HWND h : shown_)
      if (!now_shown.count(h)) gone_(h);
    shown_ = std::move(now_shown);
    if (std::string m = automation::tracked_menu(); m != tracked_) menu_(tracked_ = m);
    read_tray();
  }
}

}  // namespace zrt::ui::qt
