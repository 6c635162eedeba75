// The toolkit's open, save, colour and folder dialogs shown as Qt's own dialogs
// (on a real display). The toolkit dialog stays the one that decides: it is
// kept open but not shown, and the user's answer in the Qt dialog goes into it
// as a user's input (its name field, R/G/B fields or folder list, then OK or
// Cancel), so its own checks, questions and record apply.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "win/user.h"

class QDialog;

namespace zrt::ui::qt {

// What a toolkit common dialog shows now, read from its dump.
struct CommonDialog {
  enum class Kind { open, save, colour, folder };
  Kind kind = Kind::open;
  HWND hwnd = nullptr;
  QString title;
  QString folder;             // the folder shown, a Windows path (file and folder dialogs)
  QStringList descriptions;   // the filters' descriptions, as the toolkit lists them
  QStringList filters;        // the same as Qt's name filters
  int filter = -1;            // the toolkit's current filter
  QString name;               // the name field
  QColor colour;              // the R/G/B fields
  HWND name_edit = nullptr, filter_combo = nullptr, list = nullptr;
  HWND red = nullptr, green = nullptr, blue = nullptr;
};

// A toolkit common dialog, known by the hidden marker it carries; none for any other window.
std::optional<CommonDialog> common_dialog(const nlohmann::json& tree);

// A toolkit filter (description, "*.a;*.b") as a Qt name filter; shown with
// Qt's details hidden, it reads as the description.
QString name_filter(const QString& description, const QString& patterns);
// The toolkit filter of a name filter Qt reports as chosen (with its details or without); -1 when none.
int filter_index(const CommonDialog& d, const QString& chosen);

// Windows paths (what the suite sees) and host paths (what Qt shows), by the suite's own mapping.
QString host_path(const QString& windows);
QString windows_path(const QString& host);

// The user's answer, given to the toolkit dialog as a user gives it. Run on the
// front end's input worker (they wait for the dialog's thread).
void answer_file(const CommonDialog& d, const QString& windows, int filter);
void answer_colour(const CommonDialog& d, QColor colour);
// Walks the folder list to the folder's parent and picks the folder (a drive's
// root: walks to it), then OK; false, leaving the dialog as it is, when the
// list does not lead there (another drive).
bool answer_folder(const CommonDialog& d, const QString& windows);
void answer_cancel(const CommonDialog& d);

// Qt's dialog for it, not shown yet. When the user ends it, `answered` gets the
// action that gives the toolkit dialog the answer (to run on the input worker).
QDialog* make_qt_dialog(const CommonDialog& d, std::function<void(std::function<void()>)> answered);

}  // namespace zrt::ui::qt
