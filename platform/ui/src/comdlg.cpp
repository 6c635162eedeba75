// Open, save and colour dialogs. An answer comes from the root's answer file
// first, then, when waiting for the user, from a modal dialog of the toolkit
// (driven by automation, uictl or a front end); otherwise the call is
// cancelled. Every call is recorded in log/common-dialogs.jsonl.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "commctrl_internal.h"
#include "answer_files.h"
#include "controls.h"
#include "json.h"
#include "win/commdlg.h"
#include "win/ids.h"
#include "win/msgbox.h"
#include "win/shellapi.h"
#include "zrt/json_lines.h"
#include "zrt/paths.h"
#include "zrt/root.h"
#include "zrt/text.h"
#include "zrt/ui_automation.h"

namespace fs = std::filesystem;

namespace {

// Carries out the open, save, colour and folder calls: check the caller's structure, obtain a
// choice, write it back, then append a log record, also for a cancelled call. The dialogs are
// built from templates in memory and run modally; their state is an object on the caller's stack
// that the dialog procedure reaches through DWLP_USER, so it must live until the modal call
// returns. The file and folder dialogs share FileCall and the code that lists and enters folders.
// The error code here is kept per thread, so a failure in one thread does not show in another.
thread_local DWORD g_error = 0;

// Predefined class numbers, which a dialog template accepts in place of a class name.
#define BUTTON MAKEINTRESOURCEW(0x0080)
#define EDIT MAKEINTRESOURCEW(0x0081)
#define STATIC MAKEINTRESOURCEW(0x0082)
#define LISTBOX MAKEINTRESOURCEW(0x0083)
#define COMBOBOX MAKEINTRESOURCEW(0x0085)

// The first line of an answer file under etc/, taken out of it.
std::optional<std::string> take_answer(const char* name) {
  // The test accepts whatever line comes first, so one call uses up one answer and the next call
  // gets the following line.
  return zrt::ui::take_answer_line(name, [](const std::string&) { return true; });
}

// Goes through the unsigned type so that a 32-bit handle with its top bit set is not logged as a
// negative number.
int64_t handle_number(HWND h) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(h)); }

// The colon in second place is the whole test, so both "C:" and "C:\Docs" pass.
bool is_windows_path(std::u16string_view p) { return p.size() >= 2 && p[1] == u':'; }
// A leading slash of either kind also counts, so such names are not joined to the current folder.
bool is_absolute(std::u16string_view p) {
  return is_windows_path(p) || (!p.empty() && (p[0] == u'/' || p[0] == u'\\'));
}

// Matches the whole name. A star either stands for nothing or takes one character and is tried
// again: for "*.txt" and "a.TXT" it takes "a", and the rest matches letter by letter without
// regard to case.
bool wildcard(std::u16string_view pat, std::u16string_view s) {
  if (pat.empty()) return s.empty();
  if (pat[0] == u'*') return wildcard(pat.substr(1), s) || (!s.empty() && wildcard(pat, s.substr(1)));
  if (s.empty()) return false;
  // Folds only A to Z; other letters have to match exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return (pat[0] == u'?' || lower(pat[0]) == lower(s[0])) && wildcard(pat.substr(1), s.substr(1));
}

// A hidden static of each dialog names the call and what its controls do not
// show (the filters' patterns, the folder prompt), for a front end that shows
// the dialog its own way: {"common_dialog":"open"|"save"|"colour"|"folder", ...}.
std::u16string marker(const char* kind, const std::vector<std::pair<std::u16string, std::u16string>>& filters = {},
                      std::u16string_view prompt = {}) {
  zrt::ui::Json j;
  j.text("common_dialog", std::string_view(kind));
  std::vector<std::string> pairs;
  // Description and patterns are quoted here because raw inserts its text as it stands. One filter
  // gives [["Text","*.txt"]].
  for (auto& [d, p] : filters) pairs.push_back(zrt::ui::json_array({zrt::ui::json_quote(d), zrt::ui::json_quote(p)}));
  j.raw("filters", zrt::ui::json_array(pairs));
  j.text("prompt", prompt);
  return zrt::to_utf16(j.str());
}

// What one call works with, from the caller's structure to the chosen path. ofn is borrowed and
// must be set before title, resolve or acceptable is used. The dialog changes folder and filter
// while the user browses.
struct FileCall {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // description, patterns
  int filter = 0;                                                  // 0-based
  std::u16string folder;                                           // a Windows path
  // Filled just before the dialog ends with IDOK; after a cancel it must not be read as an answer.
  std::u16string result;
  // Makes list_folder leave out files, for the folder dialog.
  bool folders_only = false;
  std::u16string title() const {
    if (ofn->lpstrTitle) return ofn->lpstrTitle;
    return save ? u"Save As" : u"Open";
  }
};

// The name with the folder and the default extension applied.
std::u16string resolve(const FileCall& c, std::u16string name) {
  // In "C:\Docs" the name "report" becomes "C:\Docs\report". A root such as "C:\" already ends in
  // a backslash and gets no second one.
  if (!is_absolute(name)) name = c.folder + (c.folder.empty() || c.folder.back() == u'\\' ? u"" : u"\\") + name;
  size_t slash = name.find_last_of(u"\\/");
  std::u16string file = slash == std::u16string::npos ? name : name.substr(slash + 1);
  // Only the last part is searched for a dot, so "C:\v1.2\report" still gets its extension. With
  // the default "txt" it becomes "report.txt", while "report.md" stays as it is.
  if (c.ofn->lpstrDefExt && *c.ofn->lpstrDefExt && file.find(u'.') == std::u16string::npos)
    name += u"." + std::u16string(c.ofn->lpstrDefExt);
  return name;
}

// Whether the flags let the name be taken; `why` tells the user otherwise.
bool acceptable(const FileCall& c, HWND owner, const std::u16string& name, std::u16string& why) {
  fs::path host = zrt::paths::to_host(name);
  // With an error code the file system calls do not throw; a path that cannot be examined just
  // fails its test.
  std::error_code ec;
  if (host.empty()) {
    why = name + u"\nThe file name is not valid.";
    return false;
  }
  DWORD f = c.ofn->Flags;
  // OFN_FILEMUSTEXIST implies the path check, so a missing folder is reported as such and not as a
  // missing file.
  if ((f & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !fs::is_directory(host.parent_path(), ec)) {
    why = name + u"\nThe path does not exist.";
    return false;
  }
  // A file to be saved may be new, so this test applies to opening alone.
  if ((f & OFN_FILEMUSTEXIST) && !c.save && !fs::is_regular_file(host, ec)) {
    why = name + u"\nFile not found.";
    return false;
  }
  // The question also appears for a name from the answer file, since file_dialog sends that
  // through this function as well.
  if (c.save && (f & OFN_OVERWRITEPROMPT) && fs::exists(host, ec)) {
    std::u16string q = name + u" already exists.\nDo you want to replace it?";
    if (MessageBoxW(owner, q.c_str(), c.title().c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) {
      // An empty reason tells file_proc to show no message: the user has just answered No and
      // needs no further explanation.
      why.clear();
      return false;
    }
  }
  return true;
}

// Fills the list again from the call's folder and filter. Folders are put in brackets, and the
// dialog procedures rely on the brackets to tell them from files.
void list_folder(HWND dlg, FileCall& c) {
  HWND list = GetDlgItem(dlg, IDC_FILE_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  SetDlgItemTextW(dlg, IDC_FILE_FOLDER, c.folder.c_str());
  fs::path host = zrt::paths::to_host(c.folder);
  std::error_code ec;
  std::vector<std::u16string> dirs, files;
  // The way up is offered only below a root, where there is a parent to go to.
  if (host.has_parent_path() && host != host.root_path()) dirs.push_back(u"[..]");
  std::vector<std::u16string> patterns;
  // Without a matching filter the pattern list stays empty, and the loop below then takes all
  // files.
  if (c.filter < static_cast<int>(c.filters.size())) {
    std::u16string p = c.filters[size_t(c.filter)].second;
    // Splits the patterns at semicolons: "*.cpp;*.h" gives "*.cpp" and "*.h". The last piece has
    // no semicolon after it and ends the loop.
    for (size_t at = 0; at <= p.size();) {
      size_t semi = p.find(u';', at);
      patterns.push_back(p.substr(at, semi == std::u16string::npos ? std::u16string::npos : semi - at));
      if (semi == std::u16string::npos) break;
      at = semi + 1;
    }
  }
  // A folder that cannot be opened gives a list without entries of its own instead of an
  // exception.
  for (auto it = fs::directory_iterator(host, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::u16string name = zrt::to_utf16(it->path().filename().string());
    if (it->is_directory(ec)) dirs.push_back(u"[" + name + u"]");
    else if (c.folders_only) continue;
    else if (patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](auto& p) { return wildcard(p, name); }))
      files.push_back(name);
  }
  // The sort starts after "[..]" to keep it at the top; a folder such as "[$x]" would otherwise
  // come before it.
  std::sort(dirs.begin() + (dirs.empty() || dirs[0] != u"[..]" ? 0 : 1), dirs.end());
  std::sort(files.begin(), files.end());
  // Folders go in before files. The list keeps this order only because its style has no LBS_SORT.
  for (auto* v : {&dirs, &files})
    for (auto& s : *v) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

// Expects an entry in brackets, as list_folder writes it, and takes off the first and last
// character.
void enter_folder(HWND dlg, FileCall& c, std::u16string entry) {
  std::u16string name = entry.substr(1, entry.size() - 2);
  if (name == u"..") {
    size_t slash = c.folder.find_last_of(u"\\/");
    // Going up from "C:\a\b" cuts at index 4 and leaves "C:\a". From "C:\a" the cut would be at 2,
    // so the minimum of 3 keeps the backslash of "C:\".
    if (slash != std::u16string::npos) c.folder = c.folder.substr(0, std::max<size_t>(slash, 3));
    // A folder given as "C:" has no separator to cut at and becomes "C:\".
    if (c.folder.size() == 2) c.folder += u"\\";
  } else {
    c.folder += (c.folder.empty() || c.folder.back() == u'\\' ? u"" : u"\\") + name;
  }
  list_folder(dlg, c);
}

std::u16string item_text(HWND dlg, int id) { return zrt::ui::window_text(GetDlgItem(dlg, id)); }

INT_PTR CALLBACK file_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer. The commands use it without a test, so it has
  // to be stored before the controls are filled.
  auto* c = reinterpret_cast<FileCall*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<FileCall*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      HWND combo = GetDlgItem(dlg, IDC_FILE_FILTER);
      // Added in the order of the filters, so the selected index of the combo box can be used
      // directly as the filter index.
      for (auto& f : c->filters) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c->filter), 0);
      if (c->ofn->lpstrFile && c->ofn->nMaxFile && c->ofn->lpstrFile[0]) {
        std::u16string initial(c->ofn->lpstrFile, std::u16string_view(c->ofn->lpstrFile).size());
        SetDlgItemTextW(dlg, IDC_FILE_NAME, initial.substr(0, c->ofn->nMaxFile).c_str());
      }
      list_folder(dlg, *c);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      // Choosing a file copies its name into the edit field; choosing a folder leaves the field
      // alone, so a name typed for saving is kept.
      if (id == IDC_FILE_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        HWND list = GetDlgItem(dlg, IDC_FILE_LIST);
        auto i = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (i < 0) return TRUE;
        auto n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // Room for the text and the zero that LB_GETTEXT writes; the zero is cut off again below.
        std::u16string t(static_cast<size_t>(n) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<size_t>(n));
        bool folder = !t.empty() && t.front() == u'[';
        if (!folder) SetDlgItemTextW(dlg, IDC_FILE_NAME, t.c_str());
        // A double click enters a folder or acts as OK for a file. OK is posted, not sent, so the
        // list's notification is finished before the dialog may close.
        if (code == LBN_DBLCLK) {
          if (folder) enter_folder(dlg, *c, t);
          else PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
      }
      if (id == IDC_FILE_FILTER && code == CBN_SELCHANGE) {
        c->filter = static_cast<int>(SendDlgItemMessageW(dlg, IDC_FILE_FILTER, CB_GETCURSEL, 0, 0));
        list_folder(dlg, *c);
        return TRUE;
      }
      if (id == IDOK) {
        std::u16string name = item_text(dlg, IDC_FILE_NAME);
        // Nothing typed: the command counts as handled and the dialog stays open.
        if (name.empty()) return TRUE;
        // The full name can already carry the default extension. The folder test below therefore
        // uses the name as typed, since "Docs" might have become "Docs.txt" here.
        std::u16string full = resolve(*c, name);
        std::error_code ec;
        // A folder's name opens the folder.
        if (fs::is_directory(zrt::paths::to_host(is_absolute(name) ? name : c->folder + u"\\" + name), ec)) {
          c->folder = is_absolute(name) ? name : c->folder + u"\\" + name;
          // The field is emptied so that the folder's name is not taken for a file name by the
          // next OK.
          SetDlgItemTextW(dlg, IDC_FILE_NAME, u"");
          list_folder(dlg, *c);
          return TRUE;
        }
        std::u16string why;
        // A refused name leaves the dialog open with the text in place, so the user can correct
        // it.
        if (!acceptable(*c, dlg, full, why)) {
          if (!why.empty()) MessageBoxW(dlg, why.c_str(), c->title().c_str(), MB_OK | MB_ICONWARNING);
          return TRUE;
        }
        // Stored before EndDialog, because run_file_dialog reads it as soon as the modal call
        // returns IDOK.
        c->result = full;
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      // The dialog manager also turns Escape and the close box into this command.
      if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

std::optional<std::u16string> run_file_dialog(FileCall& c) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The template items keep bare pointers into these strings, so the strings have to be named
  // variables that live until the dialog has closed.
  std::u16string ok = c.save ? u"Save" : u"Open";
  std::u16string mark = marker(c.save ? "save" : "open", c.filters);
  // The order is also the tab order, and a label has to stand directly before its control so that
  // its Alt letter leads there. Labels that no code looks up share the id 0xFFFF.
  const DLGITEMTEMPLATEW items[] = {
      {child | SS_LEFT, 0, 7, 9, 40, 8, 0xFFFF, STATIC, u"Look in:"},
      {child | SS_LEFT, 0, 50, 9, 220, 8, IDC_FILE_FOLDER, STATIC, u""},
      {child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 7, 22, 263, 100, IDC_FILE_LIST, LISTBOX, u""},
      {child | SS_LEFT, 0, 7, 130, 50, 8, 0xFFFF, STATIC, u"File &name:"},
      {child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 60, 128, 150, 12, IDC_FILE_NAME, EDIT, u""},
      {child | SS_LEFT, 0, 7, 148, 50, 8, 0xFFFF, STATIC, u"Files of &type:"},
      {child | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 60, 146, 150, 60, IDC_FILE_FILTER, COMBOBOX, u""},
      {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 220, 127, 50, 14, IDOK, BUTTON, ok.c_str()},
      {child | WS_TABSTOP | BS_PUSHBUTTON, 0, 220, 145, 50, 14, IDCANCEL, BUTTON, u"Cancel"},
      {WS_CHILD | SS_LEFT, 0, 0, 0, 0, 0, 0xFFFF, STATIC, mark.c_str()},
  };
  std::u16string title = c.title();
  DLGTEMPLATEW t{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0,
                 static_cast<WORD>(std::size(items)), 0, 0, 277, 166, title.c_str(), 8, u"MS Shell Dlg", items,
                 nullptr, nullptr};
  INT_PTR r = DialogBoxIndirectParamW(nullptr, &t, c.ofn->hwndOwner, file_proc, reinterpret_cast<LPARAM>(&c));
  // -1 means that the dialog could not be created; a cancel also returns nothing but leaves the
  // error at 0.
  if (r == -1) g_error = CDERR_DIALOGFAILURE;
  if (r != IDOK) return std::nullopt;
  return c.result;
}

// Joins the filters for the log in one line, such as "Text|*.txt|All|*.*".
std::string filter_text(const FileCall& c) {
  std::string out;
  for (auto& [d, p] : c.filters) out += (out.empty() ? "" : "|") + zrt::to_utf8(d) + "|" + zrt::to_utf8(p);
  return out;
}

BOOL file_dialog(LPOPENFILENAMEW ofn, bool save) {
  // Cleared at the start, so that after a FALSE result a code of 0 means cancelled and anything
  // else a failure.
  g_error = 0;
  const char* call = save ? "GetSaveFileNameW" : "GetOpenFileNameW";
  // The older, shorter structure is accepted too; the members that were added after it are not
  // read below.
  if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The result is written into this buffer, so a call without one is refused before the user is
  // asked.
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileCall c;
  c.ofn = ofn;
  c.save = save;
  // The filter is a run of zero-terminated strings in pairs, ended by an empty one: "Text",
  // "*.txt", "All", "*.*", "". After each string the pointer moves on by its length and its zero.
  // A description with no pattern after it gets an empty pattern, and the pointer stays on the
  // final zero, which ends the loop.
  for (LPCWSTR f = ofn->lpstrFilter; f && *f;) {
    std::u16string d = f;
    f += d.size() + 1;
    std::u16string p = *f ? std::u16string(f) : std::u16string();
    if (*f) f += p.size() + 1;
    c.filters.emplace_back(d, p);
  }
  // The caller counts from 1 and the code from 0. An index of 0 or one beyond the list leaves the
  // first filter selected.
  if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= c.filters.size()) c.filter = static_cast<int>(ofn->nFilterIndex - 1);
  std::error_code ec;
  c.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? std::u16string(ofn->lpstrInitialDir)
                                                           : zrt::paths::to_windows(fs::current_path(ec));
  // The caller's initial name, read no further than its buffer.
  std::u16string initial(ofn->lpstrFile, std::find(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, u'\0'));
  std::optional<std::u16string> chosen;
  std::string source;
  std::u16string refusal;
  if (auto a = take_answer("file-dialog-answers")) {
    source = "file";
    if (*a != "cancel") {
      std::u16string given = zrt::to_utf16(*a);
      // An answer may also be given as a host path that starts with a slash; it is converted so
      // that the program receives a Windows path.
      if (!is_windows_path(given) && !given.empty() && given[0] == u'/') given = zrt::paths::to_windows(fs::path(*a));
      // Answers from the file go through the same steps as typed names: "report" is placed in the
      // starting folder and gets the default extension.
      std::u16string full = resolve(c, given);
      if (acceptable(c, ofn->hwndOwner, full, refusal)) chosen = full;
      else source = "file-refused";
    }
  } else if (zrt::ui::automation::waits_for_user()) {
    source = "user";
    chosen = run_file_dialog(c);
  } else {
    source = "none";
  }
  BOOL ok = FALSE;
  if (chosen) {
    size_t len = chosen->size();
    // The terminating zero needs a place as well, so 260 characters do not fit into a buffer of
    // 260.
    if (len + 1 > ofn->nMaxFile) {
      // The size needed goes into the first character, as Windows puts it.
      g_error = FNERR_BUFFERTOOSMALL;
      ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(len + 1, 0xFFFF));
    } else {
      std::copy_n(chosen->c_str(), len + 1, ofn->lpstrFile);
      // The offsets count characters from the start of the path: for "C:\Docs\a.txt" the name is
      // at 8 and the extension at 10.
      size_t slash = chosen->find_last_of(u"\\/");
      size_t name_at = slash == std::u16string::npos ? 0 : slash + 1;
      size_t dot = chosen->find_last_of(u'.');
      ofn->nFileOffset = static_cast<WORD>(name_at);
      // A dot before the name belongs to a folder and is ignored. Without an extension the offset
      // is the length, which points at the terminating zero.
      ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= name_at ? dot + 1 : len);
      if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::u16string title = chosen->substr(name_at);
        // The title is cut to fit with its zero, unlike the full path, where lack of room makes
        // the call fail.
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy_n(title.data(), n, ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
      }
      // Back to counting from 1, so the caller learns which filter was active at the end; 0 if it
      // gave no filters.
      ofn->nFilterIndex = c.filters.empty() ? 0 : static_cast<DWORD>(c.filter + 1);
      ok = TRUE;
    }
  }
  // Written after the results are stored, so filter_index is the new value. The initial file was
  // copied earlier, because lpstrFile may be overwritten by now. A call that fails for lack of
  // room still logs the chosen name, with its error.
  zrt::jsonl::append(zrt::root::subdir("log") / "common-dialogs.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"call", std::string(call)},
                      {"owner", handle_number(ofn->hwndOwner)},
                      {"flags", int64_t{ofn->Flags}},
                      {"filter", filter_text(c)},
                      {"filter_index", int64_t{ofn->nFilterIndex}},
                      {"initial_dir", zrt::to_utf8(ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"")},
                      {"initial_file", zrt::to_utf8(initial)},
                      {"title", zrt::to_utf8(c.title())},
                      {"def_ext", zrt::to_utf8(ofn->lpstrDefExt ? ofn->lpstrDefExt : u"")},
                      {"answer", chosen ? zrt::to_utf8(*chosen) : std::string("cancel")},
                      {"source", source},
                      {"result", int64_t{ok}},
                      {"error", int64_t{g_error}},
                      {"time", zrt::jsonl::utc_timestamp()}});
  return ok;
}

// ------------------------------------------------------------------- colour

struct Basic {
  const char16_t* name;
  COLORREF rgb;
};
// The list box shows these 16 first and the 16 custom colours after them, so row numbers from 16
// on mean custom colours. The order here is the order of the rows.
const Basic kBasic[] = {{u"Black", RGB(0, 0, 0)},       {u"Maroon", RGB(128, 0, 0)},   {u"Green", RGB(0, 128, 0)},
                        {u"Olive", RGB(128, 128, 0)},   {u"Navy", RGB(0, 0, 128)},     {u"Purple", RGB(128, 0, 128)},
                        {u"Teal", RGB(0, 128, 128)},    {u"Grey", RGB(128, 128, 128)}, {u"Silver", RGB(192, 192, 192)},
                        {u"Red", RGB(255, 0, 0)},       {u"Lime", RGB(0, 255, 0)},     {u"Yellow", RGB(255, 255, 0)},
                        {u"Blue", RGB(0, 0, 255)},      {u"Fuchsia", RGB(255, 0, 255)}, {u"Aqua", RGB(0, 255, 255)},
                        {u"White", RGB(255, 255, 255)}};

// Takes "#FF8000" or "255,128,0", which give the same colour. Text it cannot read gives no value,
// and ChooseColorW then treats the call as cancelled.
std::optional<COLORREF> parse_colour(const std::string& s) {
  unsigned r = 0, g = 0, b = 0;
  if (s.size() == 7 && s[0] == '#') {
    try {
      unsigned v = static_cast<unsigned>(std::stoul(s.substr(1), nullptr, 16));
      // The text has red first, but a COLORREF keeps red in its lowest byte, so the parts are
      // taken out and put together again.
      return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    } catch (...) {
      return std::nullopt;
    }
  }
  // The parts are read as unsigned numbers and checked before use, since RGB would cut 256 down to
  // 0.
  if (std::sscanf(s.c_str(), "%u,%u,%u", &r, &g, &b) == 3 && r < 256 && g < 256 && b < 256) return RGB(r, g, b);
  return std::nullopt;
}

// Slot 0 is shown as "Custom 1". The digits are in red, green, blue order, so orange reads
// #FF8000.
std::u16string custom_name(int i, COLORREF c) {
  char b[32];
  std::snprintf(b, sizeof b, "Custom %d (#%02X%02X%02X)", i + 1, GetRValue(c), GetGValue(c), GetBValue(c));
  return zrt::to_utf16(b);
}

// Reads the three fields, which hold the dialog's current colour. An empty field counts as 0, and
// 999 is held to 255.
COLORREF shown_colour(HWND dlg) {
  UINT v[3];
  int ids[3] = {IDC_COLOUR_RED, IDC_COLOUR_GREEN, IDC_COLOUR_BLUE};
  for (int k = 0; k < 3; ++k) v[k] = std::min(255u, GetDlgItemInt(dlg, ids[k], nullptr, FALSE));
  return RGB(v[0], v[1], v[2]);
}

// The colour shown goes into the custom colour selected in the list, else into
// the next one (the caller's array is the dialog's, as on Windows).
void add_custom(HWND dlg, CHOOSECOLORW* cc) {
  constexpr int kBasicCount = static_cast<int>(std::size(kBasic));
  auto sel = SendDlgItemMessageW(dlg, IDC_COLOUR_BASIC, LB_GETCURSEL, 0, 0);
  // Row 18 is custom slot 2. With a basic colour or nothing selected, the counter in the window's
  // user data picks the slot, and the remainder brings it from 16 back to 0.
  int slot = sel >= kBasicCount ? static_cast<int>(sel) - kBasicCount
                                : static_cast<int>(GetWindowLongPtrW(dlg, GWLP_USERDATA) % 16);
  // Only a slot picked by the counter moves it on; writing over a selected custom colour leaves
  // the turn where it was.
  if (sel < kBasicCount) SetWindowLongPtrW(dlg, GWLP_USERDATA, slot + 1);
  cc->lpCustColors[slot] = shown_colour(dlg);
  HWND list = GetDlgItem(dlg, IDC_COLOUR_BASIC);
  std::u16string name = custom_name(slot, cc->lpCustColors[slot]);
  // A list box cannot change the text of a row, so the row is removed and inserted at the same
  // place. Selecting it means that pressing the button again changes this same slot.
  SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(kBasicCount + slot), 0);
  SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(kBasicCount + slot), reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(kBasicCount + slot), 0);
}

// Writes to the fields alone. They are the one place that holds the colour shown, and shown_colour
// reads it back from them.
void show_colour(HWND dlg, COLORREF c) {
  SetDlgItemInt(dlg, IDC_COLOUR_RED, GetRValue(c), FALSE);
  SetDlgItemInt(dlg, IDC_COLOUR_GREEN, GetGValue(c), FALSE);
  SetDlgItemInt(dlg, IDC_COLOUR_BLUE, GetBValue(c), FALSE);
}

INT_PTR CALLBACK colour_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* cc = reinterpret_cast<CHOOSECOLORW*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      cc = reinterpret_cast<CHOOSECOLORW*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      // Basic colours first, then custom ones: add_custom and the selection code work out their
      // rows from this order.
      for (auto& b : kBasic) SendDlgItemMessageW(dlg, IDC_COLOUR_BASIC, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.name));
      for (int i = 0; i < 16; ++i) {
        std::u16string name = custom_name(i, cc->lpCustColors[i]);
        SendDlgItemMessageW(dlg, IDC_COLOUR_BASIC, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      }
      // With CC_PREVENTFULLOPEN the caller's custom colours can be picked but not changed.
      EnableWindow(GetDlgItem(dlg, IDC_COLOUR_ADD), !(cc->Flags & CC_PREVENTFULLOPEN));
      for (int id : {IDC_COLOUR_RED, IDC_COLOUR_GREEN, IDC_COLOUR_BLUE}) SendDlgItemMessageW(dlg, id, EM_LIMITTEXT, 3, 0);
      // rgbResult is a starting value only if the caller says so with CC_RGBINIT; otherwise the
      // dialog begins with black.
      show_colour(dlg, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_COLOUR_BASIC && HIWORD(wp) == LBN_SELCHANGE) {
        auto i = SendDlgItemMessageW(dlg, IDC_COLOUR_BASIC, LB_GETCURSEL, 0, 0);
        auto basic = static_cast<LRESULT>(std::size(kBasic));
        // Row 9 is Red from the table; row 20 is custom colour 4, read from the array so that a
        // colour just added is seen.
        if (i >= 0 && i < basic) show_colour(dlg, kBasic[i].rgb);
        else if (i >= basic && i < basic + 16) show_colour(dlg, cc->lpCustColors[i - basic]);
        return TRUE;
      }
      if (LOWORD(wp) == IDC_COLOUR_ADD && HIWORD(wp) == BN_CLICKED) {
        add_custom(dlg, cc);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK) {
        // This is the copy made by ChooseColorW; the caller's structure gets the value after the
        // dialog has closed.
        cc->rgbResult = shown_colour(dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// ------------------------------------------------------------------- folders

struct FolderCall {
  // Holds the current folder and the result, so list_folder and enter_folder work for this dialog
  // too.
  FileCall files;
  BROWSEINFOW* bi = nullptr;
};

// Gives the entry with its brackets, as enter_folder expects it, or an empty string when nothing
// is selected.
std::u16string selected_entry(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_FOLDER_LIST);
  auto i = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (i < 0) return {};
  auto n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  std::u16string t(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<size_t>(n));
  return t;
}

INT_PTR CALLBACK folder_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<FolderCall*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      c = reinterpret_cast<FolderCall*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      // The list is filled and the pointer stored before the callback runs, since the callback may
      // at once send BFFM_SETSELECTIONW to this dialog.
      list_folder(dlg, c->files);
      if (c->bi->lpfn) c->bi->lpfn(dlg, BFFM_INITIALIZED, 0, c->bi->lParam);
      return TRUE;
    case BFFM_SETSELECTIONW:
      // wParam TRUE: lParam is a path; otherwise an id list of ours.
      if (lp && wp) c->files.folder = reinterpret_cast<LPCWSTR>(lp);
      list_folder(dlg, c->files);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_FOLDER_LIST && HIWORD(wp) == LBN_DBLCLK) {
        std::u16string t = selected_entry(dlg);
        if (!t.empty()) enter_folder(dlg, c->files, t);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK) {
        std::u16string t = selected_entry(dlg);
        // A selected subfolder is added to the folder shown: "C:\" and "[Docs]" give "C:\Docs".
        // With no selection, or with "[..]", the folder shown is the answer itself.
        c->files.result = c->files.folder;
        if (!t.empty() && t != u"[..]")
          c->files.result += (c->files.folder.back() == u'\\' ? u"" : u"\\") + t.substr(1, t.size() - 2);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// One item holding the path, then the terminating zero; malloc is what
// CoTaskMemAlloc uses, so CoTaskMemFree frees it.
PIDLIST_ABSOLUTE make_id_list(const std::u16string& path) {
  // The size counts its own two bytes, the text and the text's zero. "C:\" gives 2 + 4 * 2 = 10,
  // and two more bytes are allocated for the end mark.
  size_t bytes = sizeof(USHORT) + (path.size() + 1) * sizeof(char16_t);
  auto* p = static_cast<BYTE*>(std::malloc(bytes + sizeof(USHORT)));
  if (!p) return nullptr;
  USHORT cb = static_cast<USHORT>(bytes);
  std::memcpy(p, &cb, sizeof cb);
  std::memcpy(p + sizeof cb, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  USHORT end = 0;
  // An item of size 0 ends the list, as code that walks id lists expects.
  std::memcpy(p + bytes, &end, sizeof end);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

}  // namespace

ZRT_API BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return file_dialog(ofn, false); }
ZRT_API BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return file_dialog(ofn, true); }
// Reading does not clear the code; it stays until the next open, save or colour call on this
// thread.
ZRT_API DWORD CommDlgExtendedError() { return g_error; }

ZRT_API BOOL ChooseColorW(LPCHOOSECOLORW cc) {
  g_error = 0;
  if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The dialog and the log both read 16 colours from this array, so it cannot be left out.
  if (!cc->lpCustColors) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // Kept for the log, because rgbResult is overwritten once a colour is chosen.
  COLORREF initial = cc->rgbResult;
  std::optional<COLORREF> chosen;
  std::string source;
  if (auto a = take_answer("colour-dialog-answers")) {
    source = "file";
    if (*a != "cancel") chosen = parse_colour(*a);
  } else if (zrt::ui::automation::waits_for_user()) {
    source = "user";
    const DWORD child = WS_CHILD | WS_VISIBLE;
    std::u16string mark = marker("colour");
    const DLGITEMTEMPLATEW items[] = {
        {child | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | WS_VSCROLL, 0, 7, 7, 80, 100, IDC_COLOUR_BASIC, LISTBOX, u""},
        {child | WS_TABSTOP | BS_PUSHBUTTON, 0, 95, 57, 85, 14, IDC_COLOUR_ADD, BUTTON, u"&Add to Custom Colors"},
        {child | SS_LEFT, 0, 95, 9, 30, 8, 0xFFFF, STATIC, u"&Red:"},
        {child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 130, 7, 30, 12, IDC_COLOUR_RED, EDIT, u""},
        {child | SS_LEFT, 0, 95, 25, 30, 8, 0xFFFF, STATIC, u"&Green:"},
        {child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 130, 23, 30, 12, IDC_COLOUR_GREEN, EDIT, u""},
        {child | SS_LEFT, 0, 95, 41, 30, 8, 0xFFFF, STATIC, u"&Blue:"},
        {child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 130, 39, 30, 12, IDC_COLOUR_BLUE, EDIT, u""},
        {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 95, 93, 40, 14, IDOK, BUTTON, u"OK"},
        {child | WS_TABSTOP | BS_PUSHBUTTON, 0, 140, 93, 40, 14, IDCANCEL, BUTTON, u"Cancel"},
        {WS_CHILD | SS_LEFT, 0, 0, 0, 0, 0, 0xFFFF, STATIC, mark.c_str()},
    };
    DLGTEMPLATEW t{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0,
                   static_cast<WORD>(std::size(items)), 0, 0, 187, 114, u"Color", 8, u"MS Shell Dlg", items, nullptr,
                   nullptr};
    // The dialog works on a copy, so a cancel leaves the caller's rgbResult alone. The copy still
    // points to the same custom colours, and those added stay with the caller even after a cancel.
    CHOOSECOLORW work = *cc;
    INT_PTR r = DialogBoxIndirectParamW(nullptr, &t, cc->hwndOwner, colour_proc, reinterpret_cast<LPARAM>(&work));
    if (r == -1) g_error = CDERR_DIALOGFAILURE;
    if (r == IDOK) chosen = work.rgbResult;
  } else {
    source = "none";
  }
  if (chosen) cc->rgbResult = *chosen;
  std::string custom;
  for (int i = 0; i < 16; ++i) {
    char b[10];
    // The mask leaves six digits, so a comma, the digits and the zero fit into b. These are raw
    // COLORREF values with blue first: pure red is logged as 0000FF here but as #FF0000 in the
    // answer.
    std::snprintf(b, sizeof b, "%s%06X", i ? "," : "", static_cast<unsigned>(cc->lpCustColors[i] & 0xFFFFFF));
    custom += b;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", GetRValue(cc->rgbResult), GetGValue(cc->rgbResult),
                GetBValue(cc->rgbResult));
  zrt::jsonl::append(zrt::root::subdir("log") / "common-dialogs.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"call", std::string("ChooseColorW")},
                      {"owner", handle_number(cc->hwndOwner)},
                      {"flags", int64_t{cc->Flags}},
                      {"initial", int64_t{initial}},
                      {"custom", custom},
                      {"answer", chosen ? std::string(hex) : std::string("cancel")},
                      {"source", source},
                      {"result", int64_t{chosen.has_value()}},
                      {"error", int64_t{g_error}},
                      {"time", zrt::jsonl::utc_timestamp()}});
  return chosen ? TRUE : FALSE;
}

ZRT_API PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi) {
  if (!bi) return nullptr;
  // FileCall needs a structure to point at; this one is blank apart from the title and lives as
  // long as the call.
  OPENFILENAMEW none{};
  none.lpstrTitle = u"Browse For Folder";
  FolderCall c;
  c.bi = bi;
  c.files.ofn = &none;
  c.files.folders_only = true;
  std::error_code ec;
  c.files.folder = zrt::paths::to_windows(fs::current_path(ec));
  std::u16string root;
  if (bi->pidlRoot) {
    WCHAR path[MAX_PATH];
    // The caller's root becomes the folder in which the dialog starts, and it is also logged.
    if (SHGetPathFromIDListW(bi->pidlRoot, path)) c.files.folder = root = path;
  }
  std::optional<std::u16string> chosen;
  std::string source;
  if (auto a = take_answer("folder-dialog-answers")) {
    source = "file";
    if (*a != "cancel") {
      std::u16string given = zrt::to_utf16(*a);
      if (!is_windows_path(given) && !given.empty() && given[0] == u'/') given = zrt::paths::to_windows(fs::path(*a));
      // The folder has to exist. Unlike file names, the answer is not joined to a starting folder.
      if (fs::is_directory(zrt::paths::to_host(given), ec)) chosen = given;
      else source = "file-refused";
    }
  } else if (zrt::ui::automation::waits_for_user()) {
    source = "user";
    const DWORD child = WS_CHILD | WS_VISIBLE;
    std::u16string title = bi->lpszTitle ? bi->lpszTitle : u"";
    // The prompt goes into the marker as well as into the visible label.
    std::u16string mark = marker("folder", {}, title);
    const DLGITEMTEMPLATEW items[] = {
        {child | SS_LEFT, 0, 7, 7, 200, 16, 0xFFFF, STATIC, title.c_str()},
        {child | SS_LEFT, 0, 7, 25, 200, 8, IDC_FOLDER_PATH, STATIC, u""},
        {child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 7, 36, 200, 100, IDC_FOLDER_LIST, LISTBOX, u""},
        {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 102, 142, 50, 14, IDOK, BUTTON, u"OK"},
        {child | WS_TABSTOP | BS_PUSHBUTTON, 0, 157, 142, 50, 14, IDCANCEL, BUTTON, u"Cancel"},
        {WS_CHILD | SS_LEFT, 0, 0, 0, 0, 0, 0xFFFF, STATIC, mark.c_str()},
    };
    DLGTEMPLATEW t{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0,
                   static_cast<WORD>(std::size(items)), 0, 0, 214, 163, u"Browse For Folder", 8, u"MS Shell Dlg", items,
                   nullptr, nullptr};
    if (DialogBoxIndirectParamW(nullptr, &t, bi->hwndOwner, folder_proc, reinterpret_cast<LPARAM>(&c)) == IDOK)
      chosen = c.files.result;
  } else {
    source = "none";
  }
  if (chosen && bi->pszDisplayName) {
    size_t slash = chosen->find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? *chosen : chosen->substr(slash + 1);
    // The structure has no size for this buffer; the API fixes it at MAX_PATH characters, so the
    // name is cut to 259 and a zero.
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.data(), n, bi->pszDisplayName);
    bi->pszDisplayName[n] = 0;
  }
  zrt::jsonl::append(zrt::root::subdir("log") / "common-dialogs.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"call", std::string("SHBrowseForFolderW")},
                      {"owner", handle_number(bi->hwndOwner)},
                      {"flags", int64_t{bi->ulFlags}},
                      {"title", zrt::to_utf8(bi->lpszTitle ? bi->lpszTitle : u"")},
                      {"root", zrt::to_utf8(root)},
                      {"answer", chosen ? zrt::to_utf8(*chosen) : std::string("cancel")},
                      {"source", source},
                      {"result", int64_t{chosen.has_value()}},
                      {"time", zrt::jsonl::utc_timestamp()}});
  // The caller owns the returned list; null stands for a cancelled or refused choice.
  return chosen ? make_id_list(*chosen) : nullptr;
}

ZRT_API BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
  if (!pidl || !path) return FALSE;
  USHORT cb = 0;
  // Copied byte by byte, since an id list need not be aligned for a direct read.
  std::memcpy(&cb, pidl, sizeof cb);
  // Four bytes hold just the size and a terminating zero, so there is no path in them. An empty
  // list has size 0 and ends here too.
  if (cb <= sizeof(USHORT) + sizeof(char16_t)) return FALSE;
  // The reverse of make_id_list: a size of 10 gives (10 - 2) / 2 - 1 = 3 characters, the length of
  // "C:\".
  size_t chars = (cb - sizeof(USHORT)) / sizeof(char16_t) - 1;
  // The caller's buffer is taken to hold MAX_PATH characters, so at most 259 fit before the zero.
  if (chars >= MAX_PATH) return FALSE;
  std::memcpy(path, reinterpret_cast<const BYTE*>(pidl) + sizeof cb, chars * sizeof(char16_t));
  path[chars] = 0;
  return TRUE;
}
