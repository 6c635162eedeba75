// What the headless system shows is recorded under the root: message boxes (with
// scripted answers), broadcasts and debug output.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <deque>
#include <fstream>
#include <sstream>

#include "answer_files.h"
#include "ui_state.h"
#include "win/commctrl.h"
#include "win/debugapi.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/text.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace zrt::ui {
namespace {

// Order carries the value: an entry's index plus one is its ID, so IDOK at index 0 is 1 and
// IDCONTINUE at index 10 is 11. Adding or moving a name shifts the IDs of those after it.
constexpr std::string_view kAnswerNames[] = {"IDOK",     "IDCANCEL", "IDABORT", "IDRETRY",    "IDIGNORE", "IDYES",
                                             "IDNO",     "IDCLOSE",  "IDHELP",  "IDTRYAGAIN", "IDCONTINUE"};

// The longest lParam text a broadcast record keeps.
constexpr size_t kBroadcastTextLimit = 32767;

// Guards script, which any thread showing a box may consume from.
std::mutex script_lock;
std::deque<int> script;

std::filesystem::path log_file(const char* name) { return zrt::root::subdir("log") / name; }

// Accepts a button name in exact upper case or its number, with surrounding blanks ignored.
std::optional<int> parse_answer(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  for (size_t k = 0; k < std::size(kAnswerNames); ++k)
    if (s == kAnswerNames[k]) return static_cast<int>(k + 1);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text and lie between IDOK and IDCONTINUE: "6" gives IDYES,
  // while "6x", "12" and an empty line give no answer.
  if (ec == std::errc() && end == s.data() + s.size() && v >= IDOK && v <= IDCONTINUE) return v;
  return std::nullopt;
}

// Takes the first answer of <root>/etc/message-box-answers; lines that are no
// answer are passed over.
std::optional<int> answer_from_file() {
  std::optional<int> answer;
  // The lambda stores each parse in answer as a side effect. take_answer_line stops calling it
  // after the first accepted line, so the accepted value is not overwritten; when nothing parses,
  // answer stays empty.
  take_answer_line("message-box-answers", [&](const std::string& line) { return (answer = parse_answer(line)).has_value(); });
  return answer;
}

// The buttons of a box type, left to right; empty for a type that does not exist.
std::vector<int> buttons_of(UINT type) {
  std::vector<int> b;
  switch (type & MB_TYPEMASK) {
    case MB_OK: b = {IDOK}; break;
    case MB_OKCANCEL: b = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: b = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: b = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: b = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: b = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: b = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: return b;
  }
  // Help goes last so that the default-button index of the other buttons does not shift.
  if (type & MB_HELP) b.push_back(IDHELP);
  return b;
}

// Answers are sought in a fixed order: script, answers file, waiting user, default button. A bad
// type or owner returns 0 before that, so it uses up no answer and leaves no record.
int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  auto buttons = buttons_of(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::optional<int> answer;
  const char* source = "script";
  {
    // The lock covers only the queue; it is released before the file is read or a user is waited
    // for, so other threads are not held up.
    std::lock_guard g(script_lock);
    if (!script.empty()) answer = script.front(), script.pop_front();
  }
  if (!answer && (answer = answer_from_file())) source = "file";
  if (!answer && automation::waits_for_user()) {
    answer = show_message_box(owner, text, caption, type, buttons);
    source = "user";
  }
  if (!answer) {
    // The operator presses Enter: the default button.
    size_t def = (type & MB_DEFMASK) >> 8;
    // The default-button bits become a zero-based index: MB_DEFBUTTON2 is 0x100, giving 1, which
    // is IDCANCEL for MB_OKCANCEL. An index beyond the buttons, such as 3 for that same box, falls
    // back to the first.
    answer = buttons[def < buttons.size() ? def : 0];
    source = "default";
  }
  // Written once the answer is known, so a box still waiting for its user is not yet in the log.
  // recorded_message_boxes reads these same keys; change both together.
  zrt::jsonl::append(log_file("message-boxes.jsonl"),
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"thread", int64_t{GetCurrentThreadId()}},
                      {"owner", static_cast<int64_t>(reinterpret_cast<uintptr_t>(owner))},
                      {"caption", zrt::to_utf8(caption)},
                      {"text", zrt::to_utf8(text)},
                      {"type", int64_t{type}},
                      {"answer", int64_t{*answer}},
                      {"source", std::string(source)},
                      {"time", zrt::jsonl::utc_timestamp()}});
  return *answer;
}

// A u16string_view must not be built from a null pointer, so null becomes an empty view.
std::u16string_view view_of(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

}  // namespace

void script_message_box_answers(std::vector<int> answers) {
  std::lock_guard g(script_lock);
  // Replaces answers left over from an earlier call; an empty vector clears the script.
  script.assign(answers.begin(), answers.end());
}

std::vector<RecordedMessageBox> recorded_message_boxes() {
  std::vector<RecordedMessageBox> out;
  // The log is a file under the root, not memory of this process, so use pid to tell apart boxes
  // from different processes.
  for (const auto& o : zrt::jsonl::read(log_file("message-boxes.jsonl"))) {
    RecordedMessageBox b;
    b.pid = static_cast<uint32_t>(jsonl::number_of(o, "pid"));
    b.thread = static_cast<uint32_t>(jsonl::number_of(o, "thread"));
    b.owner = static_cast<uint64_t>(jsonl::number_of(o, "owner"));
    b.caption = to_utf16(jsonl::text_of(o, "caption"));
    b.text = to_utf16(jsonl::text_of(o, "text"));
    b.type = static_cast<uint32_t>(jsonl::number_of(o, "type"));
    b.answer = static_cast<int>(jsonl::number_of(o, "answer"));
    b.source = jsonl::text_of(o, "source");
    b.time = jsonl::text_of(o, "time");
    out.push_back(std::move(b));
  }
  return out;
}

void record_broadcast(const char* call, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout) {
  std::u16string name, text;
  // Messages from 0xC000 up are registered by name, and their number is an atom. An atom without a
  // name is recorded with an empty one.
  if (message >= 0xC000) {
    std::lock_guard g(state().lock);
    name = atom_name_locked(static_cast<ATOM>(message)).value_or(u"");
  }
  // For these two messages lParam is taken as a pointer to text. For others it is recorded only as
  // a number and never followed.
  if ((message == WM_SETTINGCHANGE || message == WM_DEVMODECHANGE) && lparam) {
    auto* s = reinterpret_cast<const char16_t*>(lparam);
    // The limit is tested before the character is read, so an unterminated text is read for at
    // most kBroadcastTextLimit characters.
    size_t n = 0;
    while (n < kBroadcastTextLimit && s[n]) ++n;
    text.assign(s, n);
  }
  zrt::jsonl::append(log_file("broadcasts.jsonl"), {{"pid", int64_t{GetCurrentProcessId()}},
                                                    {"call", std::string(call)},
                                                    {"message", int64_t{message}},
                                                    {"name", zrt::to_utf8(name)},
                                                    {"wparam", static_cast<int64_t>(wparam)},
                                                    {"lparam", int64_t{lparam}},
                                                    {"text", zrt::to_utf8(text)},
                                                    {"flags", int64_t{flags}},
                                                    {"timeout", int64_t{timeout}},
                                                    {"time", zrt::jsonl::utc_timestamp()}});
}

// Turns the lines written by record_broadcast back into structs, in the order read. Both functions
// must agree on the keys.
std::vector<RecordedBroadcast> recorded_broadcasts() {
  std::vector<RecordedBroadcast> out;
  for (const auto& o : zrt::jsonl::read(log_file("broadcasts.jsonl"))) {
    RecordedBroadcast b;
    b.pid = static_cast<uint32_t>(jsonl::number_of(o, "pid"));
    b.call = jsonl::text_of(o, "call");
    b.message = static_cast<uint32_t>(jsonl::number_of(o, "message"));
    b.name = to_utf16(jsonl::text_of(o, "name"));
    b.wparam = static_cast<uint64_t>(jsonl::number_of(o, "wparam"));
    b.lparam = jsonl::number_of(o, "lparam");
    b.text = to_utf16(jsonl::text_of(o, "text"));
    b.flags = static_cast<uint32_t>(jsonl::number_of(o, "flags"));
    b.timeout = static_cast<uint32_t>(jsonl::number_of(o, "timeout"));
    b.time = jsonl::text_of(o, "time");
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  // Only a null caption becomes "Error"; an empty one stays empty.
  return message_box(hWnd, view_of(lpText), lpCaption ? view_of(lpCaption) : u"Error", uType);
}

ZRT_API int MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD) {
  return MessageBoxW(hWnd, lpText, lpCaption, uType);
}

ZRT_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  // The converted strings are locals because message_box takes views, which must stay valid until
  // it returns.
  std::u16string text = lpText ? zrt::to_utf16(lpText) : std::u16string();
  std::u16string caption = lpCaption ? zrt::to_utf16(lpCaption) : std::u16string(u"Error");
  return message_box(hWnd, text, caption, uType);
}

ZRT_API BOOL MessageBeep(UINT uType) {
  zrt::jsonl::append(log_file("beeps.jsonl"), {{"pid", int64_t{GetCurrentProcessId()}},
                                               {"type", int64_t{uType}},
                                               {"time", zrt::jsonl::utc_timestamp()}});
  return TRUE;
}

ZRT_API void InitCommonControls() {}

ZRT_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // The size field must match exactly; the requested classes are not looked at.
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

ZRT_API void OutputDebugStringA(LPCSTR lpOutputString) {
  // A null string still logs a line holding just the process prefix. That prefix ends in a space,
  // so stripping newlines cannot eat into it: "a\n\n" from process 42 becomes "[42] a".
  std::string line = "[" + std::to_string(GetCurrentProcessId()) + "] " + (lpOutputString ? lpOutputString : "");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  zrt::jsonl::append_line(log_file("debug.log"), line);
}

ZRT_API void OutputDebugStringW(LPCWSTR lpOutputString) {
  // The temporary UTF-8 string lives until the end of the full expression, so its c_str() is valid
  // throughout the call.
  OutputDebugStringA(lpOutputString ? zrt::to_utf8(lpOutputString).c_str() : nullptr);
}

namespace zrt::ui {

// Consumes the file up to and including the first line that accept takes, and returns that line
// trimmed. With "junk", "IDYES", "IDNO" and a parser of button names, it returns "IDYES" and
// leaves "IDNO". If no line is accepted, nothing is kept.
std::optional<std::string> take_answer_line(const char* name, const std::function<bool(const std::string&)>& accept) {
  auto file = zrt::root::subdir("etc") / name;
  if (!std::filesystem::exists(file)) return std::nullopt;
  // The lock sits on a separate file because the rename below replaces the answers file; a lock on
  // the old one would not hold back a process opening the new one.
  auto lock_path = file;
  lock_path += ".lock";
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return std::nullopt;
  ::flock(lock, LOCK_EX);
  std::optional<std::string> answer;
  std::ifstream in(file);
  std::string line, rest;
  while (std::getline(in, line)) {
    if (answer) {
      // Lines after the answer are kept untrimmed and are not shown to accept, which may have side
      // effects.
      rest += line + '\n';
      continue;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (accept(line)) answer = line;
  }
  in.close();
  auto temp = file;
  temp += ".new";
  // The temporary stream is flushed and closed at the end of this statement, so the new content is
  // handed over before the rename puts it in place in one step.
  std::ofstream(temp, std::ios::trunc) << rest;
  std::error_code ec;
  // The error_code form does not throw on a failed rename, so the unlock and close below still
  // run.
  std::filesystem::rename(temp, file, ec);
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return answer;
}

}  // namespace zrt::ui
