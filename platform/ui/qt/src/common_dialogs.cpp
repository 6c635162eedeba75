/*
 * Translates between the toolkit's common dialogs and Qt's. A window's dump is parsed into a
 * CommonDialog, a snapshot of handles and values, from which make_qt_dialog builds and fills the
 * Qt dialog. When that finishes, its handler picks the matching answer function and passes it on
 * as a closure instead of running it. The answer functions then drive the toolkit dialog through
 * the snapshot's handles, reading its dump again where they need its present state.
 */
#include "common_dialogs.h"

#include <QColorDialog>
#include <QFileDialog>

#include <filesystem>

#include "relay.h"
#include "win/commdlg.h"
#include "win/ids.h"
#include "win/shellapi.h"
#include "zrt/paths.h"
#include "zrt/ui_automation.h"

namespace zrt::ui::qt {

using nlohmann::json;
namespace automation = zrt::ui::automation;

namespace {

QString text_of(const json& node) { return QString::fromStdString(node.value("text", std::string())); }

// A node's children, in the node itself (not a copy).
const json& children_of(const json& node) {
  static const json none = json::array();
  auto it = node.find("children");
  return it != node.end() && it->is_array() ? *it : none;
}

// Searches direct children only and returns the first match. The pointer goes into the tree, so
// the tree must outlive it.
const json* child(const json& tree, int id) {
  for (auto& c : children_of(tree))
    if (c.value("id", 0) == id) return &c;
  return nullptr;
}

json read(HWND hwnd) {
  // Parsed without exceptions: a dump that is no JSON becomes an empty object, on which the
  // lookups here find nothing instead of throwing.
  json j = json::parse(automation::dump(hwnd), nullptr, false);
  return j.is_discarded() ? json::object() : j;
}

// The field's text replaced, as keys: the focus into it, End, Backspace over what it holds, the text.
void replace_text(HWND edit, const QString& text) {
  if (!edit) return;
  automation::click(edit);
  automation::press_key(edit, VK_END);
  // Read after the click, so the count fits what the field holds now. A field with "abc" gets
  // three backspaces and then the new text.
  qsizetype held = text_of(read(edit)).size();
  automation::type(edit, std::u16string(size_t(held), u'\b') + text.toStdU16String());
}

// Gives paths one form for comparing: "C:\a\" becomes "C:\a", while "C:\" keeps its slash and a
// bare "C:" gains one.
std::u16string without_trailing_slash(std::u16string p) {
  while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
  if (p.size() == 2 && p[1] == u':') p += u'\\';
  return p;
}

// The index of "[name]" in the folder list (any case); -1 when it is not there.
int entry_index(const json& list, std::u16string_view name) {
  int i = 0;
  for (auto& it : list.value("items", json::array())) {
    std::u16string t = text_of(it).toStdU16String();
    // Folders stand in brackets: "[Docs]" has 6 characters, the 4 of the name and 2 more. Other
    // items fail the test but still count, since the index is used to select in the whole list.
    if (t.size() == name.size() + 2 && t.front() == u'[' && t.back() == u']' &&
        zrt::paths::equal_nocase(std::u16string_view(t).substr(1, name.size()), name))
      return i;
    ++i;
  }
  return -1;
}

}  // namespace

std::optional<CommonDialog> common_dialog(const json& tree) {
  const json* mark = nullptr;
  for (auto& c : children_of(tree)) {
    std::string t = c.value("text", std::string());
    // A child without a style counts as hidden. The prefix test spares parsing other texts; one
    // that passes it but is no valid JSON, or names an unknown kind, still yields no dialog below.
    if (!(c.value("style", 0u) & WS_VISIBLE) && c.value("class", std::string()) == "Static" &&
        t.rfind("{\"common_dialog\":", 0) == 0) {
      mark = &c;
      break;
    }
  }
  if (!mark) return std::nullopt;
  json m = json::parse(mark->value("text", std::string()), nullptr, false);
  if (m.is_discarded()) return std::nullopt;
  std::string kind = m.value("common_dialog", std::string());
  CommonDialog d;
  if (kind == "open") d.kind = CommonDialog::Kind::open;
  else if (kind == "save") d.kind = CommonDialog::Kind::save;
  else if (kind == "colour") d.kind = CommonDialog::Kind::colour;
  else if (kind == "folder") d.kind = CommonDialog::Kind::folder;
  else return std::nullopt;
  d.hwnd = handle_of(tree);
  d.title = text_of(tree);
  QString prompt = QString::fromStdString(m.value("prompt", std::string()));
  if (!prompt.isEmpty()) d.title = prompt;
  for (auto& f : m.value("filters", json::array())) {
    // Malformed pairs are skipped before either list grows, so descriptions and filters stay in
    // step and one index serves both, as filter_index needs.
    if (!f.is_array() || f.size() != 2 || !f[0].is_string() || !f[1].is_string()) continue;
    QString description = QString::fromStdString(f[0].get<std::string>());
    d.descriptions << description;
    d.filters << name_filter(description, QString::fromStdString(f[1].get<std::string>()));
  }
  // A control that is not in the dump leaves its handle null, which replace_text and answer_file
  // take as nothing to do.
  if (const json* c = child(tree, IDC_FILE_FOLDER)) d.folder = text_of(*c);
  if (const json* c = child(tree, IDC_FILE_LIST)) d.list = handle_of(*c);
  if (const json* c = child(tree, IDC_FILE_NAME)) d.name_edit = handle_of(*c), d.name = text_of(*c);
  if (const json* c = child(tree, IDC_FILE_FILTER)) d.filter_combo = handle_of(*c), d.filter = c->value("selection", -1);
  if (d.kind == CommonDialog::Kind::colour) {
    int rgb[3] = {0, 0, 0};
    HWND* fields[3] = {&d.red, &d.green, &d.blue};
    int ids[3] = {IDC_COLOUR_RED, IDC_COLOUR_GREEN, IDC_COLOUR_BLUE};
    // Text that is no number reads as 0, and the rest is held to the range QColor takes: "300"
    // gives 255.
    for (int k = 0; k < 3; ++k)
      if (const json* c = child(tree, ids[k])) *fields[k] = handle_of(*c), rgb[k] = std::clamp(text_of(*c).toInt(), 0, 255);
    d.colour = QColor(rgb[0], rgb[1], rgb[2]);
  }
  return d;
}

QString name_filter(const QString& description, const QString& patterns) {
  QStringList list;
  // "*.a; *.b" under "Pictures" gives "Pictures (*.a *.b)"; with no pattern left, "*" stands in.
  for (const QString& p : patterns.split(u';', Qt::SkipEmptyParts))
    if (!p.trimmed().isEmpty()) list << p.trimmed();
  if (list.isEmpty()) list << QStringLiteral("*");
  return description + QStringLiteral(" (") + list.join(u' ') + u')';
}

int filter_index(const CommonDialog& d, const QString& chosen) {
  for (qsizetype i = 0; i < d.filters.size(); ++i)
    if (chosen == d.filters[i] || chosen == d.descriptions.value(i).trimmed()) return int(i);
  return -1;
}

QString host_path(const QString& windows) {
  if (windows.isEmpty()) return {};
  return QString::fromStdString(zrt::paths::to_host(windows.toStdU16String()).string());
}

QString windows_path(const QString& host) {
  if (host.isEmpty()) return {};
  return QString::fromStdU16String(zrt::paths::to_windows(std::filesystem::path(host.toStdString())));
}

void answer_file(const CommonDialog& d, const QString& windows, int filter) {
  // A filter of -1 (no match) or the one already current leaves the combo alone.
  if (d.filter_combo && filter >= 0 && filter != d.filter) automation::select(d.filter_combo, filter);
  replace_text(d.name_edit, windows);
  automation::answer(d.hwnd, IDOK);
}

void answer_colour(const CommonDialog& d, QColor colour) {
  replace_text(d.red, QString::number(colour.red()));
  replace_text(d.green, QString::number(colour.green()));
  replace_text(d.blue, QString::number(colour.blue()));
  automation::answer(d.hwnd, IDOK);
}

bool answer_folder(const CommonDialog& d, const QString& windows) {
  std::u16string target = without_trailing_slash(windows.toStdU16String());
  std::u16string parent = target, leaf;
  // "C:\a\b" splits into parent "C:\a" and leaf "b". For "C:\a" the cut leaves "C:", which becomes
  // "C:\" again. A drive's root is too short to split: it is its own parent, with an empty leaf.
  if (size_t slash = target.find_last_of(u"\\/"); target.size() > 3 && slash != std::u16string::npos) {
    parent = without_trailing_slash(target.substr(0, slash));
    leaf = target.substr(slash + 1);
  }
  std::u16string before;
  for (int step = 0;; ++step) {
    // Read anew on each pass, because the double click below changes both the path and the list.
    // The step limit ends a walk that never arrives.
    json dlg = read(d.hwnd);
    const json* shown = child(dlg, IDC_FOLDER_PATH);
    const json* list = child(dlg, IDC_FOLDER_LIST);
    if (!shown || !list || step > 256) return false;
    std::u16string now = without_trailing_slash(text_of(*shown).toStdU16String());
    if (step && now == before) return false;  // the list led nowhere
    before = now;
    if (zrt::paths::equal_nocase(now, parent)) {
      // The folder picked in its parent; a drive's root is the folder shown.
      int at = entry_index(*list, leaf.empty() ? u".." : leaf);
      if (!leaf.empty() && at < 0) return false;
      // For a drive's root the entry looked up is ".."; when the list has none, nothing is
      // selected before OK.
      if (at >= 0) automation::select(d.list, at);
      return automation::answer(d.hwnd, IDOK);
    }
    std::u16string prefix = now.back() == u'\\' ? now : now + u'\\';
    int at = -1;
    // The prefix ends in a slash so that "C:\a" is not taken for an ancestor of "C:\ab". On the
    // way to "C:\a\b", a dialog at "C:\x" goes up by ".."; at "C:\" the rest is "a\b", so "a" is
    // opened next.
    if (parent.size() > prefix.size() && zrt::paths::equal_nocase(std::u16string_view(parent).substr(0, prefix.size()), prefix)) {
      std::u16string rest = parent.substr(prefix.size());
      at = entry_index(*list, rest.substr(0, rest.find_first_of(u"\\/")));
    } else {
      at = entry_index(*list, u"..");
    }
    if (at < 0 || !automation::double_click_item(d.list, at)) return false;
  }
}

void answer_cancel(const CommonDialog& d) { automation::answer(d.hwnd, IDCANCEL); }

QDialog* make_qt_dialog(const CommonDialog& d, std::function<void(std::function<void()>)> answered) {
  QDialog* dialog = nullptr;
  if (d.kind == CommonDialog::Kind::colour) {
    auto* c = new QColorDialog(d.colour);
    c->setOption(QColorDialog::DontUseNativeDialog);
    // The closures copy the snapshot because they run later, when the caller's may be gone. With
    // the dialog as context object, the connection ends with it.
    QObject::connect(c, &QDialog::finished, c, [c, d, answered](int result) {
      QColor colour = c->selectedColor().isValid() ? c->selectedColor() : c->currentColor();
      if (result == QDialog::Accepted) answered([d, colour] { answer_colour(d, colour); });
      else answered([d] { answer_cancel(d); });
    });
    dialog = c;
  } else {
    auto* f = new QFileDialog(nullptr, d.title, host_path(d.folder));
    // Qt's own widgets (an event loop of ours, the same on every desktop); the
    // toolkit dialog asks before a file is replaced.
    f->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                  QFileDialog::HideNameFilterDetails);
    if (d.kind == CommonDialog::Kind::folder) {
      f->setFileMode(QFileDialog::Directory);
      // Adds to the options set above; setOptions replaces the whole set, so it has to come first.
      f->setOption(QFileDialog::ShowDirsOnly);
    } else {
      bool save = d.kind == CommonDialog::Kind::save;
      f->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      f->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
      if (!d.filters.isEmpty()) f->setNameFilters(d.filters);
      if (d.filter >= 0 && d.filter < d.filters.size()) f->selectNameFilter(d.filters[d.filter]);
      if (!d.name.isEmpty()) {
        // A name such as "C:\x.txt" is mapped to a host path; a bare "x.txt" is passed as it is,
        // to be taken in the folder shown.
        bool absolute = d.name.size() >= 2 && d.name[1] == u':';
        f->selectFile(absolute ? host_path(d.name) : d.name);
      }
    }
    QObject::connect(f, &QDialog::finished, f, [f, d, answered](int result) {
      // Accepted without any file gives an empty string here and is answered as a cancel. Path and
      // filter are read now, so the closures need nothing from the Qt dialog later.
      QString chosen = f->selectedFiles().value(0);
      if (result != QDialog::Accepted || chosen.isEmpty()) return answered([d] { answer_cancel(d); });
      QString windows = windows_path(chosen);
      if (d.kind == CommonDialog::Kind::folder) return answered([d, windows] { answer_folder(d, windows); });
      int filter = filter_index(d, f->selectedNameFilter());
      answered([d, windows, filter] { answer_file(d, windows, filter); });
    });
    dialog = f;
  }
  dialog->setWindowTitle(d.title);
  return dialog;
}

}  // namespace zrt::ui::qt
