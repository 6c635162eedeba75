// The option-UI listener: a messaging server under the name the port monitors
// address, answering their operator prompts. A prompt is shown on the host's
// terminal (stderr) and journalled in <root>/log/operator-prompts.jsonl; the
// operator's choice comes from <root>/etc/operator-answers, one answer a line,
// taken in order by the prompts shown ("none": the operator does not answer,
// the prompt stays until the monitor withdraws it). Without a line left the
// answer is 1 (retry: the job stays).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "netpmrt.h"
#include "operator_notify.h"
#include "win/ids.h"
#include "win/wts.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

constexpr LONG kDefaultAnswer = 1;
constexpr DWORD kRetryMs = 500;

std::mutex lock;
std::condition_variable wake;
bool shutdown_requested = false;

// Prompts shown and not yet ended, by the printer they are about. nullopt: no
// answer from the operator.
std::map<std::string, std::optional<LONG>> prompts;

std::string key_of(const OperatorNotifyRecord& r) {
  std::string key(reinterpret_cast<const char*>(&r.host_adapter), 12);
  key.append(reinterpret_cast<const char*>(r.printer), sizeof r.printer);
  return key;
}

std::string text_of(const WCHAR (&field)[kNotifyTextChars]) {
  return zrt::to_utf8(CvxFieldText(field));
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Takes the next scripted answer; the file is shared by the hosts of all
// sessions, so it is read and rewritten under a lock.
std::optional<LONG> next_answer() {
  std::string path = (zrt::root::dir() / "etc" / "operator-answers").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return kDefaultAnswer;
  std::optional<LONG> answer = kDefaultAnswer;
  if (::flock(fd, LOCK_EX) == 0) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    std::istringstream in(text);
    std::string line, rest;
    bool taken = false;
    while (std::getline(in, line)) {
      std::string t = trim(line);
      if (!taken && !t.empty() && t[0] != '#') {
        taken = true;
        if (t == "none") {
          answer = std::nullopt;
        } else {
          char* end = nullptr;
          long v = std::strtol(t.c_str(), &end, 10);
          answer = (end && *end == 0) ? static_cast<LONG>(v) : kDefaultAnswer;
        }
        continue;
      }
      rest += line + "\n";
    }
    if (taken && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
      ssize_t w = ::write(fd, rest.data(), rest.size());
      (void)w;
    }
  }
  ::close(fd);
  return answer;
}

void journal(const char* command, const OperatorNotifyRecord& r, const std::optional<LONG>& answer) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  std::vector<zrt::jsonl::Field> fields{
      {"pid", static_cast<int64_t>(GetCurrentProcessId())},
      {"session", static_cast<int64_t>(session)},
      {"server", zrt::to_utf8(LISTENER_SERVER_NAME)},
      {"command", std::string(command)},
      {"host_adapter", static_cast<int64_t>(r.host_adapter)},
      {"target_id", static_cast<int64_t>(r.target_id)},
      {"address", static_cast<int64_t>(r.address)},
      {"dialog_type", static_cast<int64_t>(r.dialog_type)},
      {"printer", text_of(r.printer)},
      {"status", text_of(r.status)},
      {"message", text_of(r.message)},
      {"answer", answer ? zrt::jsonl::Value(static_cast<int64_t>(*answer)) : zrt::jsonl::Value(std::string("none"))},
      {"time", zrt::jsonl::utc_timestamp()}};
  zrt::jsonl::append(zrt::root::subdir("log") / "operator-prompts.jsonl", fields);
}

void show(const OperatorNotifyRecord& r, const std::optional<LONG>& answer) {
  std::fprintf(stderr, "Operator prompt (dialog type %d):\n  %s\n  %s\n  %s\n  operator's answer: %s\n",
               static_cast<int>(r.dialog_type), text_of(r.printer).c_str(), text_of(r.status).c_str(),
               text_of(r.message).c_str(), answer ? std::to_string(*answer).c_str() : "none yet");
}

OperatorNotifyReply answer_record(const OperatorNotifyRecord& r) {
  std::lock_guard g(lock);
  std::string key = key_of(r);
  OperatorNotifyReply reply{0, 0};
  switch (r.command) {
    case kNotifyShow:
    case kNotifyPoll: {
      auto it = prompts.find(key);
      if (r.command == kNotifyShow || it == prompts.end()) {
        // A poll of a prompt this listener never showed (it started since) shows it now.
        auto answer = next_answer();
        show(r, answer);
        journal("show", r, answer);
        it = prompts.insert_or_assign(key, answer).first;
        if (r.command == kNotifyShow) break;
      }
      if (it->second) {
        reply = {1, *it->second};
        prompts.erase(it);
      }
      break;
    }
    case kNotifyClose:
      if (prompts.erase(key)) journal("close", r, std::nullopt);
      break;
  }
  return reply;
}

void WINAPI on_message(LPVOID server, LPVOID message, LPVOID, LPVOID data, DWORD size) {
  OperatorNotifyRecord r;
  // Anything but a prompt is closed unanswered: the sender sees an empty reply.
  if (data && size == sizeof r) {
    std::memcpy(&r, data, sizeof r);
    if (r.command >= kNotifyShow && r.command <= kNotifyClose) {
      OperatorNotifyReply reply = answer_record(r);
      RtvxResponseMessage(server, message, &reply, sizeof reply);
    }
  }
  RtvxCloseMessage(server, message);
}

}  // namespace

// Runs the listener until ShutdownOptUIListener; registers again while the
// manager service is not reachable yet.
ZRT_API void ExecOptUIListener() {
  std::unique_lock l(lock);
  LPVOID server = nullptr;
  while (!shutdown_requested) {
    l.unlock();
    server = RtvxInitServerW(LISTENER_SERVER_NAME);
    if (server && !RtvxSetMessageCallback(server, on_message, nullptr)) {
      RtvxCloseServer(server);
      server = nullptr;
    }
    l.lock();
    if (server) break;
    wake.wait_for(l, std::chrono::milliseconds(kRetryMs), [] { return shutdown_requested; });
  }
  wake.wait(l, [] { return shutdown_requested; });
  l.unlock();
  if (server) RtvxCloseServer(server);
}

ZRT_API void ShutdownOptUIListener() {
  std::lock_guard g(lock);
  shutdown_requested = true;
  wake.notify_all();
}

