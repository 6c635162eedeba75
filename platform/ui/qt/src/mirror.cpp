/*
 * Keeps Qt widgets in step with windows described by JSON snapshots, and hands what the user does
 * in Qt back to the window system. show() takes a snapshot of one top-level window, finds or
 * creates its frame and lets children() walk the control tree, where make() creates a widget and
 * update() writes its state. Input travels the other way: widget signals and the shared event
 * filter wrap an automation call in act(), which passes it to relay_ and keeps the returned number
 * in asked_. Snapshots carry a matching inputs count, so one older than the last input can't move
 * the focus. The HWND ties both directions together, as a map key and as a widget property.
 */
#include "mirror.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QWindow>

#include "win/commctrl.h"
#include "zrt/ui_automation.h"

namespace zrt::ui::qt {

using nlohmann::json;
namespace automation = zrt::ui::automation;

namespace {

// Written by make() and show() and read back by hwnd_of(). The handle is stored as an unsigned
// 64-bit integer, so both ends must use the same conversion.
constexpr char kHwnd[] = "zrt_hwnd";
constexpr char kTyping[] = "zrt_typing";  // keys with text go in as typed characters
constexpr char kReturnTyped[] = "zrt_return_typed";
constexpr char kClickable[] = "zrt_clickable";  // a press is a user's click (it moves the focus)
constexpr char kSecondPress[] = "zrt_second_press";  // a list's double click went as such

// Qt ends a double click with one more click of the item: the double click
// already told the control, so that click is dropped.
bool second_press_done(QWidget* list) {
  if (!list->property(kSecondPress).toBool()) return false;
  list->setProperty(kSecondPress, false);
  return true;
}

// A missing key gives an empty string, so callers can pass nodes that have no text at all.
QString text_of(const json& node, const char* key = "text") { return QString::fromStdString(node.value(key, std::string())); }

// QString holds UTF-16 already, so the units are copied as they are. The length is in units, not
// characters: one emoji makes two.
std::u16string u16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// "&Name" shows "Name" (a label has no key of its own here); "&&" is one "&".
QString without_mnemonic(const QString& s) {
  QString out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    // Stepping over the '&' lets the line below append whatever follows it. "A&&B" gives "A&B"
    // because the second '&' is taken as that following character, while a lone '&' at the very
    // end has nothing after it and is dropped.
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    else if (s[i] == u'&') continue;
    out += s[i];
  }
  return out;
}

// Climbs from the object to the nearest ancestor that carries a handle. This is how the inner
// parts of a widget, such as a text edit's viewport, a combo box's line edit or the tab bar,
// answer for the control they belong to. Null means that no ancestor belongs to a mirrored window.
HWND hwnd_of(QObject* o) {
  for (; o; o = o->parent()) {
    QVariant v = o->property(kHwnd);
    if (v.isValid()) return reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
  }
  return nullptr;
}

// Maps a Qt key to a virtual key, with the shift flag merged into the same number for Tab, the
// arrows, Home and End. Zero means there is no mapping, and the event filter then sends nothing.
int vk_of(const QKeyEvent* k) {
  int shift = k->modifiers() & Qt::ShiftModifier ? automation::kShift : 0;
  switch (k->key()) {
    case Qt::Key_Tab: return VK_TAB | shift;
    // Qt reports Shift+Tab as a key of its own, so the shift flag is set here whatever the
    // modifiers say.
    case Qt::Key_Backtab: return VK_TAB | automation::kShift;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT | shift;
    case Qt::Key_Right: return VK_RIGHT | shift;
    case Qt::Key_Up: return VK_UP | shift;
    case Qt::Key_Down: return VK_DOWN | shift;
    case Qt::Key_Home: return VK_HOME | shift;
    case Qt::Key_End: return VK_END | shift;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F1: return VK_F1;
    case Qt::Key_F4: return VK_F4;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;
  }
}

// Keys and the clicks that move the focus into a field go to the window
// system as a user's input; Qt itself only shows the result.
class Input : public QObject {
 public:
  explicit Input(std::function<void(std::function<void()>)> act) : act_(std::move(act)) {}

 protected:
  // Returning true stops Qt from handling the event, and returning false lets the widget have it.
  // Key events of a mirrored widget are all stopped, so its content changes only when a later
  // snapshot brings the result. Mouse presses go on to Qt, because the widgets' own signals depend
  // on them.
  bool eventFilter(QObject* o, QEvent* e) override {
    auto type = e->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress) return false;
    HWND hwnd = hwnd_of(o);
    if (!hwnd) return false;
    if (type == QEvent::MouseButtonPress) {
      // Fields take the focus as a click gives it; buttons and lists send their own actions.
      if (o->property(kClickable).toBool() || (o->parent() && o->parent()->property(kClickable).toBool())) act_([hwnd] { automation::click(hwnd); });
      return false;
    }
    // The press has already been sent as a complete action, so the release is only swallowed.
    if (type == QEvent::KeyRelease) return true;
    auto* k = static_cast<QKeyEvent*>(e);
    // The parent is asked too, because the event may arrive at an inner part while the property
    // sits on the control around it.
    bool typing = o->property(kTyping).toBool() || (o->parent() && o->parent()->property(kTyping).toBool());
    bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QString text = k->text();
    if (typing && plain) {
      if (k->key() == Qt::Key_Backspace) text = QString(QChar(0x08));
      else if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && o->property(kReturnTyped).toBool())
        text = QStringLiteral("\r");
      // Only printable text, backspace and carriage return count as typing. Tab, for example, has
      // the text "\t", which isn't printable, so it falls through to vk_of() and goes as a key
      // press.
      if (!text.isEmpty() && (text[0].isPrint() || text[0] == QChar(0x08) || text[0] == u'\r')) {
        act_([hwnd, s = u16(text)] { automation::type(hwnd, s); });
        return true;
      }
    }
    // The key is consumed below even when it has no mapping, so the Qt widget never acts on a key
    // by itself.
    if (int vk = vk_of(k)) act_([hwnd, vk] { automation::press_key(hwnd, vk); });
    return true;
  }

 private:
  std::function<void(std::function<void()>)> act_;
};

}  // namespace

void Pane::paintEvent(QPaintEvent*) {
  if (image.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, image);
}

// With a handler set, the event is ignored and the window stays open. It goes later, when a
// snapshot hides it or gone() deletes it. Without a handler the pane closes as a plain widget
// would.
void Pane::closeEvent(QCloseEvent* e) {
  if (!on_close) return QWidget::closeEvent(e);
  // The window system decides whether the window goes.
  e->ignore();
  on_close();
}

void Pane::mouseReleaseEvent(QMouseEvent* e) {
  if (on_click && e->button() == Qt::LeftButton) on_click();
  QWidget::mouseReleaseEvent(e);
}

Frame::Frame() : client(new Pane(this)) {
  setWindowFlag(Qt::Window);
  setAutoFillBackground(true);
}

// The menu bar isn't in a layout, so it is placed by hand and the client gets what is left below
// it. show() adds the bar's height to the frame for this reason, which keeps the client at the
// size the snapshot asks for.
void Frame::resizeEvent(QResizeEvent*) {
  int bar = menu_bar ? menu_bar->sizeHint().height() : 0;
  if (menu_bar) menu_bar->setGeometry(0, 0, width(), bar);
  client->setGeometry(0, bar, width(), height() - bar);
}

TabFrame::TabFrame(QWidget* parent) : QWidget(parent), bar(new QTabBar(this)) {
  bar->setDrawBase(false);
  bar->setExpanding(false);
}

void TabFrame::resizeEvent(QResizeEvent*) { bar->setGeometry(0, 0, width(), bar->sizeHint().height()); }

void TabFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionTabWidgetFrame opt;
  opt.initFrom(this);
  // The frame starts one pixel above the bottom of the tab bar so that the two join, and its
  // height grows by that pixel to still reach the lower edge. With a bar of 24 in a height of 100
  // it starts at 23 and is 77 high.
  opt.rect = QRect(0, bar->height() - 1, width(), height() - bar->height() + 1);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

UpDown::UpDown(QWidget* parent) : QWidget(parent), up(new QToolButton(this)), down(new QToolButton(this)) {}

// The arrows are chosen here along with the places, so update() sets horizontal before it sets the
// geometry. The second button takes the odd pixel: a width of 17 gives 8 to the left one and 9 to
// the right one.
void UpDown::resizeEvent(QResizeEvent*) {
  up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
  down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
  if (horizontal) {
    down->setGeometry(0, 0, width() / 2, height());
    up->setGeometry(width() / 2, 0, width() - width() / 2, height());
  } else {
    up->setGeometry(0, 0, width(), height() / 2);
    down->setGeometry(0, height() / 2, width(), height() - height() / 2);
  }
}

Mirror::~Mirror() {
  after_new_statics_ = nullptr;  // the process is ending: nothing to register
  while (!asking_.empty()) stop_asking(asking_.begin()->first);
  // Deleting a frame deletes the control widgets inside it, so nodes_ needs no pass of its own.
  for (auto& [h, top] : tops_) delete top.data();
  for (QObject* o : tray_icons_) delete o;
  delete tray_area_.data();
  delete input_;
}

// Every action of the user passes through here. The number the relay returns is kept, and show()
// and ask() compare it with a snapshot's inputs to tell whether that snapshot already reflects the
// action. Without a relay the action is dropped and asked_ stays as it was.
void Mirror::act(std::function<void()> action) {
  if (relay_) asked_ = relay_->act(std::move(action));
}

// One filter object, created on first use, serves all the widgets. It finds the target from the
// event's object, so it keeps nothing for a single control.
QObject* Mirror::input() {
  if (!input_) input_ = new Input([this](std::function<void()> a) { act(std::move(a)); });
  return input_;
}

// Creates the bare widget for a kind and connects its signals; texts, ranges and states come from
// update() afterwards. The lambdas hold the handle by value and use the widget as their context,
// so the connections end when the widget is deleted.
QWidget* Mirror::make(const std::string& kind, HWND hwnd, QWidget* parent) {
  input();
  QWidget* w = nullptr;
  auto clicked = [this, hwnd] { act([hwnd] { automation::click(hwnd); }); };
  if (kind == "push" || kind == "toggle" || kind == "check" || kind == "radio") {
    QAbstractButton* b = kind == "check"   ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                         : kind == "radio" ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                                           : new QPushButton(parent);
    // Qt would otherwise clear the other radio buttons under the same parent by itself. Which one
    // is on has to come from the snapshot.
    if (auto* r = qobject_cast<QRadioButton*>(b)) r->setAutoExclusive(false);
    b->setCheckable(kind != "push");
    // Qt's own toggle is put back at once: the control's state comes from the window system.
    QObject::connect(b, &QAbstractButton::clicked, b, [b, clicked] {
      QSignalBlocker block(b);
      if (auto* c = qobject_cast<QCheckBox*>(b)) c->setCheckState(static_cast<Qt::CheckState>(b->property("zrt_check").toInt()));
      else if (b->isCheckable()) b->setChecked(b->property("zrt_check").toInt() == 1);
      clicked();
    });
    w = b;
  } else if (kind == "group") {
    w = new QGroupBox(parent);
  } else if (kind == "label") {
    auto* l = new QLabel(parent);
    w = l;
  } else if (kind == "edit") {
    auto* e = new QLineEdit(parent);
    e->setProperty(kTyping, true);
    e->setProperty(kClickable, true);
    w = e;
  } else if (kind == "multiedit") {
    auto* e = new QPlainTextEdit(parent);
    e->setProperty(kTyping, true);
    e->setProperty(kClickable, true);
    // Mouse presses in the text area arrive at the viewport and not at the edit itself, so the
    // filter must sit there too for a click to move the focus.
    e->viewport()->installEventFilter(input_);
    w = e;
  } else if (kind == "list") {
    auto* l = new QListWidget(parent);
    QObject::connect(l, &QListWidget::itemClicked, l, [this, l, hwnd](QListWidgetItem* item) {
      if (second_press_done(l)) return;
      int row = l->row(item);
      act([hwnd, row] { automation::select(hwnd, row); });
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this, l, hwnd](QListWidgetItem* item) {
      l->setProperty(kSecondPress, true);
      int row = l->row(item);
      act([hwnd, row] { automation::double_click_item(hwnd, row); });
    });
    w = l;
  } else if (kind == "combo") {
    auto* c = new QComboBox(parent);
    // activated is emitted for a user's choice only, so setting the index in update() doesn't come
    // back as a selection.
    QObject::connect(c, &QComboBox::activated, c, [this, hwnd](int index) {
      act([hwnd, index] { automation::select(hwnd, index); });
    });
    w = c;
  } else if (kind == "scroll" || kind == "slider") {
    // A thumb moved, an arrow or the track clicked: the slider's new place.
    QAbstractSlider* s = kind == "scroll" ? static_cast<QAbstractSlider*>(new QScrollBar(parent)) : new QSlider(parent);
    QObject::connect(s, &QAbstractSlider::actionTriggered, s, [this, s, hwnd](int) {
      // At this signal sliderPosition() has the new place already, while value() still gives the
      // old one.
      int pos = s->sliderPosition();
      act([hwnd, pos] { automation::move_slider(hwnd, pos); });
    });
    w = s;
  } else if (kind == "tabs") {
    auto* t = new TabFrame(parent);
    QObject::connect(t->bar, &QTabBar::tabBarClicked, t, [this, hwnd](int index) {
      // A click on the empty part of the bar reports -1, which is no tab.
      if (index >= 0) act([hwnd, index] { automation::select(hwnd, index); });
    });
    t->bar->installEventFilter(input_);
    w = t;
  } else if (kind == "updown") {
    auto* u = new UpDown(parent);
    // An arrow moves the position one step, as pressing it does.
    auto step = [this, u, hwnd](int towards) {
      int pos = u->property("zrt_pos").toInt(), lower = u->property("zrt_min").toInt(), upper = u->property("zrt_max").toInt();
      // A range may run backwards, with its upper end below its lower one, and then "up" has to
      // count down. With a position of 5, a lower end of 10 and an upper end of 0, the up arrow
      // asks for 4.
      int to = pos + (upper >= lower ? towards : -towards);
      act([hwnd, to] { automation::move_slider(hwnd, to); });
    };
    QObject::connect(u->up, &QToolButton::clicked, u, [step] { step(1); });
    QObject::connect(u->down, &QToolButton::clicked, u, [step] { step(-1); });
    w = u;
  } else if (kind == "progress") {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    w = p;
  } else if (kind == "listview") {
    auto* l = new QTreeWidget(parent);
    l->setRootIsDecorated(false);
    l->setItemsExpandable(false);
    QObject::connect(l, &QTreeWidget::itemClicked, l, [this, l, hwnd](QTreeWidgetItem* item, int) {
      if (second_press_done(l)) return;
      int row = l->indexOfTopLevelItem(item);
      act([hwnd, row] { automation::select(hwnd, row); });
    });
    QObject::connect(l, &QTreeWidget::itemDoubleClicked, l, [this, l, hwnd](QTreeWidgetItem* item, int) {
      l->setProperty(kSecondPress, true);
      int row = l->indexOfTopLevelItem(item);
      act([hwnd, row] { automation::double_click_item(hwnd, row); });
    });
    QObject::connect(l, &QTreeWidget::itemChanged, l, [this, l, hwnd](QTreeWidgetItem* item, int column) {
      if (column != 0) return;
      // A tick: the item is chosen, then Space ticks it, as a user's keys do.
      int row = l->indexOfTopLevelItem(item);
      // Both steps travel in one action, so no other input of this mirror can come between them
      // and move the tick to another row. Item changes made by update() don't get here, because it
      // blocks the list's signals.
      act([hwnd, row] {
        automation::select(hwnd, row);
        automation::press_key(hwnd, VK_SPACE);
      });
    });
    w = l;
  } else if (kind == "ip") {
    auto* e = new QLineEdit(parent);
    e->setProperty(kTyping, true);
    e->setProperty(kClickable, true);
    e->setAlignment(Qt::AlignHCenter);
    w = e;
  } else {
    auto* p = new Pane(parent);
    // A kind not matched above becomes a plain pane too, but one that reports no clicks.
    if (kind == "surface") p->on_click = clicked;
    w = p;
  }
  w->setProperty(kHwnd, static_cast<qulonglong>(reinterpret_cast<uintptr_t>(hwnd)));
  w->installEventFilter(input_);
  return w;
}

// Writes the whole state of one control into its widget, with the branch chosen by the widget's
// class. It runs for every snapshot, so the branches that hold text or items compare first and
// rebuild only on a difference, which keeps Qt's cursor and scroll position from being reset each
// time.
void Mirror::update(Node& node, const json& c, const Snapshot& s) {
  QWidget* w = node.widget;
  // Without the blocker, values set here would be emitted as signals and sent back as if the user
  // had entered them.
  QSignalBlocker block(w);
  const std::string& kind = node.kind;
  DWORD style = c.value("style", 0u);
  int check = c.value("checked", 0);
  QString text = text_of(c);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
    b->setProperty("zrt_check", check);
    if (auto* cb = qobject_cast<QCheckBox*>(b)) {
      std::string k = c.value("kind", std::string());
      cb->setTristate(k == "3state" || k == "auto3state");
      cb->setCheckState(static_cast<Qt::CheckState>(check));
    } else if (b->isCheckable()) {
      b->setChecked(check == 1);
    }
    if (auto* p = qobject_cast<QPushButton*>(b)) {
      p->setDefault(c.value("kind", std::string()) == "default");
      p->setDown(c.value("pushed", false));
    }
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(without_mnemonic(text));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(style & SS_NOPREFIX ? text : without_mnemonic(text));
    DWORD type = style & SS_TYPEMASK;
    Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
    l->setWordWrap(type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE);
    l->setProperty(kClickable, (style & SS_NOTIFY) != 0);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (c.contains("address")) text = text_of(c, "address");  // an IP address control
    // setText() moves the cursor to the end and drops the selection, so it is skipped for equal
    // text. The selection is restored below, after the text it refers to is in place.
    if (e->text() != text) e->setText(text);
    e->setReadOnly(c.value("read_only", false));
    // The limit is read as a wide integer because it may not fit an int. A limit of 4294967295,
    // for example, ends up as 32767.
    long long limit = c.value("limit", 32767LL);
    e->setMaxLength(static_cast<int>(std::min<long long>(limit, 32767)));
    e->setAlignment(style & ES_CENTER ? Qt::AlignHCenter : style & ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    int start = c.value("sel_start", 0), end = c.value("sel_end", 0);
    // Equal ends mean a bare cursor. Otherwise the length is passed, not the end: 2 and 5 select
    // three characters.
    if (start == end) e->setCursorPosition(end);
    else e->setSelection(start, end - start);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    // toPlainText() gives plain line feeds. Compared with the "\r\n" form, a text of several lines
    // would differ each time and be set again on every snapshot.
    QString plain = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m->toPlainText() != plain) m->setPlainText(plain);
    m->setReadOnly(c.value("read_only", false));
    m->setProperty(kReturnTyped, (style & ES_WANTRETURN) != 0);
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    QStringList items;
    for (auto& it : c.value("items", json::array())) items << text_of(it);
    QStringList now;
    for (int i = 0; i < l->count(); ++i) now << l->item(i)->text();
    if (now != items) l->clear(), l->addItems(items);
    l->setSelectionMode(c.value("multiple", false) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    int i = 0;
    // The list was made equal to the items just above, so each index has a row here.
    for (auto& it : c.value("items", json::array())) l->item(i++)->setSelected(it.value("selected", false));
    int sel = c.value("selection", -1);
    // NoUpdate moves only the current row. The selection set in the loop above stays as it is,
    // which matters for a list with several selected rows.
    if (sel >= 0 && sel < l->count()) l->setCurrentRow(sel, QItemSelectionModel::NoUpdate);
    int top = c.value("top", 0);
    if (top >= 0 && top < l->count()) l->scrollToItem(l->item(top), QAbstractItemView::PositionAtTop);
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    QStringList items;
    for (auto& it : c.value("items", json::array())) items << text_of(it);
    QStringList now;
    for (int i = 0; i < cb->count(); ++i) now << cb->itemText(i);
    if (now != items) cb->clear(), cb->addItems(items);
    bool editable = c.value("kind", std::string()) != "dropdownlist";
    // Turning editing on creates a new line edit, so its properties and the filter must be set
    // again each time. They can't be set in make(), where the line edit doesn't exist yet.
    if (cb->isEditable() != editable) {
      cb->setEditable(editable);
      if (editable) {
        cb->lineEdit()->setProperty(kTyping, true);
        cb->lineEdit()->setProperty(kClickable, true);
        cb->lineEdit()->installEventFilter(input_);
      }
    }
    cb->setCurrentIndex(c.value("selection", -1));
    if (editable)
      for (auto& child : c.value("children", json::array()))
        if (child.value("class", std::string()) == "Edit") {
          // The text typed into an editable combo box belongs to its Edit child in the snapshot.
          // It is taken from there because children() doesn't descend into combo boxes.
          QString t = text_of(child);
          if (cb->lineEdit()->text() != t) cb->lineEdit()->setText(t);
        }
  } else if (auto* sb = qobject_cast<QScrollBar*>(w)) {
    sb->setOrientation(c.value("vertical", false) ? Qt::Vertical : Qt::Horizontal);
    int page = c.value("page", 0);
    // The window system's maximum is the last unit shown, while Qt's is the last position the
    // thumb can take, so a page less one is subtracted. A range of 0 to 100 with a page of 11 ends
    // at 90. A page larger than the range leaves only the minimum, never an end below it.
    sb->setRange(c.value("min", 0), std::max(c.value("min", 0), c.value("max", 100) - std::max(page - 1, 0)));
    sb->setPageStep(std::max(page, 1));
    sb->setValue(c.value("pos", 0));
  } else if (auto* t = dynamic_cast<TabFrame*>(w)) {
    QStringList items;
    for (auto& it : c.value("items", json::array())) items << QString::fromStdString(it.get<std::string>());
    QStringList now;
    for (int i = 0; i < t->bar->count(); ++i) now << t->bar->tabText(i);
    if (now != items) {
      QSignalBlocker bar_block(t->bar);
      while (t->bar->count()) t->bar->removeTab(0);
      for (auto& i : items) t->bar->addTab(without_mnemonic(i));
    }
    // The bar is a separate object, which the blocker on the control itself doesn't cover.
    QSignalBlocker bar_block(t->bar);
    t->bar->setCurrentIndex(c.value("selection", -1));
  } else if (auto* sl = qobject_cast<QSlider*>(w)) {
    sl->setOrientation(c.value("vertical", false) ? Qt::Vertical : Qt::Horizontal);
    // A vertical Qt slider has its minimum at the bottom; inverting it puts the minimum at the
    // top.
    sl->setInvertedAppearance(c.value("vertical", false));
    sl->setRange(c.value("min", 0), c.value("max", 100));
    sl->setSingleStep(std::max(1, c.value("line", 1)));
    sl->setPageStep(std::max(1, c.value("page", 1)));
    sl->setTickPosition(style & TBS_AUTOTICKS ? QSlider::TicksBelow : QSlider::NoTicks);
    sl->setValue(c.value("pos", 0));
  } else if (auto* u = dynamic_cast<UpDown*>(w)) {
    u->horizontal = style & UDS_HORZ;
    u->setProperty("zrt_pos", c.value("pos", 0));
    u->setProperty("zrt_min", c.value("min", 0));
    u->setProperty("zrt_max", c.value("max", 100));
  } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
    pb->setRange(c.value("min", 0), c.value("max", 100));
    pb->setValue(c.value("pos", 0));
    pb->setOrientation(style & PBS_VERTICAL ? Qt::Vertical : Qt::Horizontal);
  } else if (auto* lv = qobject_cast<QTreeWidget*>(w)) {
    QStringList headers;
    std::vector<int> widths;
    for (auto& col : c.value("columns", json::array())) headers << text_of(col), widths.push_back(col.value("width", 80));
    // A list without columns still needs one, since the item texts below go into column 0.
    if (headers.isEmpty()) headers << QString();
    lv->setColumnCount(int(headers.size()));
    lv->setHeaderLabels(headers);
    for (size_t i = 0; i < widths.size(); ++i) lv->setColumnWidth(int(i), widths[i]);
    lv->header()->setVisible(!(style & LVS_NOCOLUMNHEADER));
    // Rows are reused, and only the surplus is deleted or the shortage added at the end. An item
    // taken out of the tree belongs to the caller, hence the delete.
    auto items = c.value("items", json::array());
    while (lv->topLevelItemCount() > int(items.size())) delete lv->takeTopLevelItem(lv->topLevelItemCount() - 1);
    while (lv->topLevelItemCount() < int(items.size())) lv->addTopLevelItem(new QTreeWidgetItem);
    for (size_t i = 0; i < items.size(); ++i) {
      QTreeWidgetItem* it = lv->topLevelItem(int(i));
      it->setText(0, text_of(items[i]));
      // Column 0 holds the item's own text, so the subitems start at 1.
      int col = 1;
      for (auto& sub : items[i].value("subitems", json::array())) it->setText(col++, QString::fromStdString(sub.get<std::string>()));
      // Setting a check state is what makes a tick box appear, so items without the key are left
      // alone.
      if (items[i].contains("checked")) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, items[i].value("checked", false) ? Qt::Checked : Qt::Unchecked);
      }
      it->setSelected(items[i].value("selected", false));
    }
    int top = c.value("top", 0);
    if (top >= 0 && top < lv->topLevelItemCount()) lv->scrollToItem(lv->topLevelItem(top), QAbstractItemView::PositionAtTop);
  } else if (auto* p = dynamic_cast<Pane*>(w)) {
    // The picture is looked up by the control's own handle. Without one the image is null, and the
    // pane then paints nothing.
    auto it = s.surfaces.find(handle_of(c));
    p->image = it != s.surfaces.end() ? it->second : QImage();
    p->update();
  }
  // The rectangle is left, top, right and bottom, so width and height are differences. A missing
  // one gives an empty widget at the origin.
  auto r = c.value("rect", std::vector<int>{0, 0, 0, 0});
  int height = r[3] - r[1];
  // A combo box's rectangle holds its dropped list too.
  if (kind == "combo") height = std::min(height, w->sizeHint().height());
  w->setGeometry(r[0], r[1], r[2] - r[0], height);
  w->setEnabled(c.value("enabled", true));
  w->setVisible(style & WS_VISIBLE);
}

// Matches the controls below one parent with their widgets and recurses into each. It adds every
// handle it meets to seen, from which show() learns what to delete, and leaves in focus the last
// control marked as focused, or the caller's value if there is none.
void Mirror::children(const json& parent, QWidget* into, const Snapshot& s, HWND top, std::set<HWND>& seen,
                      HWND& focus) {
  for (auto& c : parent.value("children", json::array())) {
    HWND h = handle_of(c);
    std::string kind = kind_of(c, false);
    Node& node = nodes_[h];
    // A widget is kept while its kind and parent stay the same. Otherwise it is replaced, and
    // deleting it takes its nested widgets along; their nodes then test as empty here and are
    // created anew in the recursion.
    if (!node.widget || node.kind != kind || node.widget->parentWidget() != into) {
      delete node.widget.data();
      node.widget = make(kind, h, into);
      node.kind = kind;
    }
    node.top = top;
    seen.insert(h);
    if (c.value("focus", false)) focus = h;
    update(node, c, s);
    node.widget->raise();  // the window system's order: later siblings above
    // A combo box draws its own edit field and list, so its child windows get no widgets.
    if (kind != "combo") children(c, node.widget, s, top, seen, focus);
  }
}

namespace {

// A button of the notification area: a click, a double click or a right click
// of the icon.
class TrayButton : public QToolButton {
 public:
  TrayButton(QWidget* parent, std::function<void(automation::TrayClick)> click)
      : QToolButton(parent), click_(std::move(click)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QToolButton::mouseReleaseEvent(e);
    if (e->button() == Qt::RightButton) click_(automation::TrayClick::right);
  }
  // The base class isn't called, so the button doesn't count as pressed again and the release that
  // follows gives no further click. A double click therefore reports one left click and then one
  // double click.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) click_(automation::TrayClick::double_left);
  }
  std::function<void(automation::TrayClick)> click_;
};

}  // namespace

// Rebuilds the icons from nothing on each call, so the list must be complete; an empty one just
// clears them. The desktop's own tray is used if there is one, and otherwise a small window with a
// button per icon stands in for it.
void Mirror::tray(const std::vector<TrayEntry>& icons) {
  for (QObject* o : tray_icons_) delete o;
  tray_icons_.clear();
  delete tray_area_.data();
  if (icons.empty()) return;
  // Owner and id are copied into the returned function, because the entries themselves are only
  // borrowed for this call.
  auto clicker = [this](HWND owner, UINT id) {
    return [this, owner, id](automation::TrayClick kind) { act([owner, id, kind] { automation::click_tray(owner, id, kind); }); };
  };
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    for (auto& i : icons) {
      auto* t = new QSystemTrayIcon(QIcon(QPixmap::fromImage(i.icon)));
      t->setToolTip(i.tip);
      auto click = clicker(i.owner, i.id);
      QObject::connect(t, &QSystemTrayIcon::activated, t, [click](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) click(automation::TrayClick::left);
        else if (r == QSystemTrayIcon::DoubleClick) click(automation::TrayClick::double_left);
        else if (r == QSystemTrayIcon::Context) click(automation::TrayClick::right);
      });
      t->show();
      tray_icons_.push_back(t);
    }
    return;
  }
  auto* area = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
  area->setWindowTitle(QStringLiteral("Notification area"));
  area->setProperty("zrt_tray", true);
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(2, 2, 2, 2);
  for (auto& i : icons) {
    auto click = clicker(i.owner, i.id);
    auto* b = new TrayButton(area, click);
    b->setIcon(QIcon(QPixmap::fromImage(i.icon)));
    b->setToolTip(i.tip);
    b->setAutoRaise(true);
    b->setProperty("zrt_tray_id", static_cast<uint>(i.id));
    QObject::connect(b, &QToolButton::clicked, b, [click] { click(automation::TrayClick::left); });
    row->addWidget(b);
  }
  // The size must be settled before the move below, which subtracts it from the lower right corner
  // of the free screen area. An area 60 wide on a screen whose right edge is 1919 goes to 1859.
  area->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    area->move(r.right() - area->width(), r.bottom() - area->height());
  }
  area->show();
  tray_area_ = area;
}

// Adds the items to the menu and calls itself for those with items of their own. The popup flag
// goes down unchanged, so a choice at any depth is reported in the same way: with the owner for a
// menu bar, with null for a popup.
void Mirror::fill(QMenu* menu, const json& items, HWND owner, bool popup) {
  for (auto& it : items) {
    if (it.value("separator", false)) {
      menu->addSeparator();
      continue;
    }
    QString text = text_of(it);
    if (it.contains("items")) {
      fill(menu->addMenu(text), it["items"], owner, popup);
      continue;
    }
    QAction* a = menu->addAction(text);
    a->setEnabled(!it.value("grayed", false));
    a->setCheckable(it.value("checked", false));
    a->setChecked(it.value("checked", false));
    unsigned id = it.value("id", 0u);
    QObject::connect(a, &QAction::triggered, a, [this, owner, id, popup] {
      // Must be set before the delayed check in track() runs, which would otherwise cancel a menu
      // that has just been used.
      if (popup) popup_menu_ = "chosen";
      act([owner, id, popup] { automation::choose_menu(popup ? nullptr : owner, id); });
    });
  }
}

// Takes the open popup menu as JSON text, or an empty string for none. A text equal to the one
// already held changes nothing, so repeated calls don't reopen the menu.
void Mirror::track(const std::string& menu) {
  if (menu == popup_menu_) return;
  if (popup_) popup_->close(), popup_->deleteLater();
  popup_menu_ = menu;
  if (menu.empty()) return;
  // Parsing without exceptions gives a discarded value for bad text. No menu is shown then, but
  // the text has been noted, so it isn't parsed again on the next call.
  json m = json::parse(menu, nullptr, false);
  if (m.is_discarded()) return;
  popup_ = new QMenu;
  fill(popup_, m.value("items", json::array()), nullptr, true);
  // Closed without a choice: the menu is cancelled.
  QObject::connect(popup_, &QMenu::aboutToHide, popup_, [this] {
    // A menu hides before it reports the chosen item, so the check waits for the next turn of the
    // event loop. By then a choice has left "chosen" here, and an empty text means that track()
    // closed the menu itself; neither needs a cancel.
    QTimer::singleShot(0, [this] {
      if (popup_menu_ == "chosen" || popup_menu_.empty()) return;
      popup_menu_ = "cancelled";
      act([] { automation::choose_menu(nullptr, 0); });
    });
  });
  popup_->popup(QCursor::pos());
}

// Brings one top-level window up to date. The order matters: the frame and its font come first,
// since the controls inherit from it, then the controls, then the removal of those no longer
// present, and the focus last, when its widget is sure to exist.
void Mirror::show(const Snapshot& s) {
  // A window recognised as a common dialog keeps its frame hidden, and ask() shows a Qt dialog in
  // its place. Its controls are mirrored all the same.
  std::optional<CommonDialog> common = qt_common_dialogs_ ? common_dialog(s.tree) : std::nullopt;
  bool visible = s.visible && !common;
  auto& top = tops_[s.hwnd];
  if (!top) {
    top = new Frame;
    top->setProperty(kHwnd, static_cast<qulonglong>(reinterpret_cast<uintptr_t>(s.hwnd)));
    HWND h = s.hwnd;
    // The close box: what a user's close does (Cancel for a dialog).
    top->on_close = [this, h] { act([h] { automation::answer(h, IDCANCEL); }); };
    top->installEventFilter(input());
  }
  const json& t = s.tree;
  if (t.contains("font")) {
    QFont f(text_of(t, "font"));
    f.setPixelSize(std::max(1, t.value("font_pixels", 11)));
    top->setFont(f);
  }
  top->setWindowTitle(text_of(t));
  // The dumped text serves as a fingerprint. The bar is rebuilt only when it differs, so a menu
  // the user has open survives the snapshots that come in meanwhile.
  std::string menu = t.contains("menu") ? t["menu"].dump() : std::string();
  if (menu != top->menu) {
    delete top->menu_bar;
    top->menu_bar = nullptr;
    top->menu = menu;
    if (!menu.empty()) {
      top->menu_bar = new QMenuBar(top);
      for (auto& it : t["menu"]) {
        if (it.contains("items")) {
          QMenu* sub = top->menu_bar->addMenu(text_of(it));
          sub->setEnabled(!it.value("grayed", false));
          fill(sub, it["items"], s.hwnd, false);
        }
      }
      top->menu_bar->show();
    }
  }
  DWORD style = t.value("style", 0u);
  // WS_CAPTION consists of two bits, one of which is also the plain border, so the whole mask is
  // compared. A mere "and" would give a bordered window without a title a band too.
  int band = (style & WS_CAPTION) == WS_CAPTION ? 20 : 0;
  bands_[s.hwnd] = band;
  auto r = t.value("rect", std::vector<int>{0, 0, 1, 1});
  int bar = top->menu_bar ? top->menu_bar->sizeHint().height() : 0;
  // The snapshot's rectangle includes the title, which Qt's geometry leaves out, so the band is
  // cut from the top and the menu bar's height is added. A rectangle of 100, 50, 400, 250 with a
  // title and a bar of 22 gives y 70 and a height of 202, of which the client gets 180.
  top->setGeometry(r[0], r[1] + band, std::max(1, r[2] - r[0]), std::max(1, r[3] - r[1] - band) + bar);
  top->setEnabled(t.value("enabled", true));
  auto it = s.surfaces.find(s.hwnd);
  top->client->image = it != s.surfaces.end() ? it->second : QImage();
  std::set<HWND> seen;
  HWND focus = nullptr;
  children(t, top->client, s, s.hwnd, seen, focus);
  // nodes_ holds the controls of all windows, so the test of top keeps this pass off those of
  // other windows.
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->second.top == s.hwnd && !seen.count(n->first)) {
      delete n->second.widget.data();
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  if (visible && !top->isVisible()) {
    top->show();
    // The native window handle may not exist until the frame has been shown, so the owner is
    // linked only afterwards.
    if (s.owner && tops_.count(s.owner) && tops_[s.owner] && top->windowHandle())
      top->windowHandle()->setTransientParent(tops_[s.owner]->windowHandle());
  } else if (!visible && top->isVisible()) {
    top->hide();
  }
  if (common) ask(s, *common);
  top->client->update();
  // The program's focus moves, but a picture read before the user's last input
  // would take the focus from where the user just put it.
  if (s.inputs >= asked_) {
    // Qt's focus is set only when the program's focus differs from the one last recorded, not on
    // each snapshot. If asked_ is 7, a snapshot with 6 inputs doesn't get here and leaves the
    // record alone, so the next one with 7 can still apply the change.
    if (focus && focus_[s.hwnd] != focus && nodes_[focus].widget) nodes_[focus].widget->setFocus(Qt::OtherFocusReason);
    focus_[s.hwnd] = focus;
  }
}

// Shows the Qt dialog that stands in for a common dialog and passes its answer on. The entry in
// asking_ holds the open dialog, or, after an answer, the number of the input that carried it.
void Mirror::ask(const Snapshot& s, const CommonDialog& d) {
  Asking& a = asking_[s.hwnd];
  if (!s.visible) return stop_asking(s.hwnd);
  // Open already, behind the toolkit's own question (its message box), or the
  // answer not yet taken: nothing to do.
  if (a.dialog || !s.tree.value("enabled", true) || (a.answer && s.inputs < a.answer)) return;
  // A window still open in a snapshot that includes the answer has not gone away on it, so the
  // question is asked again with a new dialog.
  a.answer = 0;
  HWND h = s.hwnd;
  QDialog* dialog = make_qt_dialog(d, [this, h](std::function<void()> answer) {
    // The entry is looked up again and not captured by reference, because stop_asking() may have
    // erased it since.
    Asking& now = asking_[h];
    if (!now.dialog) return;  // answered already (a second press while it closed)
    act(std::move(answer));
    // act() has just updated asked_, so this is the number of the answer itself. The two lines
    // can't change places.
    now.answer = asked_;
    // This runs inside a call made by the dialog, so the deletion has to wait until that call has
    // returned.
    now.dialog->deleteLater();
    now.dialog = nullptr;
    if (after_new_statics_) after_new_statics_();
  });
  a.dialog = dialog;
  dialog->show();
  if (s.owner && tops_.count(s.owner) && tops_[s.owner] && dialog->windowHandle())
    dialog->windowHandle()->setTransientParent(tops_[s.owner]->windowHandle());
  dialog->raise();
  dialog->activateWindow();
}

// The toolkit dialog went (or was hidden): its Qt dialog goes without an answer.
void Mirror::stop_asking(HWND h) {
  auto a = asking_.find(h);
  if (a == asking_.end()) return;
  if (QDialog* d = a->second.dialog) {
    // With its signals blocked, the dialog can't report its end as an answer while it is being
    // deleted.
    d->blockSignals(true);
    delete d;
    if (after_new_statics_) after_new_statics_();
  }
  asking_.erase(a);
}

// Forgets a destroyed top-level window. A handle that has no frame only loses its open question,
// if it had one.
void Mirror::gone(HWND h) {
  stop_asking(h);
  auto it = tops_.find(h);
  if (it == tops_.end()) return;
  delete it->second.data();
  tops_.erase(it);
  focus_.erase(h);
  bands_.erase(h);
  // The control widgets went with the frame, so only their entries are left to erase.
  for (auto n = nodes_.begin(); n != nodes_.end();) n = n->second.top == h ? nodes_.erase(n) : std::next(n);
}

// Draws a window or a single control into an image, whether or not it is on screen. An unknown
// handle gives a null image. For a window the client is drawn without the menu bar, and the title
// band that show() cut off is painted back on top.
QImage Mirror::render(HWND hwnd) {
  QWidget* w = nullptr;
  int band = 0;
  QString title;
  if (auto t = tops_.find(hwnd); t != tops_.end() && t->second)
    w = t->second->client, band = bands_[hwnd], title = t->second->windowTitle();
  else if (auto n = nodes_.find(hwnd); n != nodes_.end()) w = n->second.widget;
  if (!w) return {};
  QImage body = w->grab().toImage().convertToFormat(QImage::Format_RGB888);
  if (!band) return body;
  // The band goes above the body: a client of 300 by 180 with a band of 20 gives 300 by 200, the
  // size of the rectangle in the snapshot.
  QImage out(body.width(), body.height() + band, QImage::Format_RGB888);
  QPainter p(&out);
  QPalette pal = w->palette();
  p.fillRect(0, 0, out.width(), band, pal.color(QPalette::Highlight));
  p.setPen(pal.color(QPalette::HighlightedText));
  p.setFont(w->font());
  p.drawText(QRect(4, 0, out.width() - 8, band), Qt::AlignLeft | Qt::AlignVCenter, title);
  p.drawImage(0, band, body);
  return out;
}

}  // namespace zrt::ui::qt
