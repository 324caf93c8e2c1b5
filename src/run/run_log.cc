/*
 * Formats run-log lines with a timestamp, the process number and the run id, flattens line breaks,
 * masks password values and appends the lines to a host file. Lines written before Open are held
 * and appended once the file is opened. After a failed write, status_ keeps that failure and no
 * later line is appended.
 */
#include "run/run_log.h"

#include <fmt/format.h>

namespace zefora {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` at `at` begins with `word` (lower case), without regard
// to case.
bool WordAt(const std::string& text, size_t at, const char* word) {
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= text.size() || Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

std::string RunLog::MaskSecrets(const std::string& text) {
  static const char* const kNames[] = {"password", "passwd", "pwd"};
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const char* name = nullptr;
    // A name counts only at the start of a word, after a non-letter ('_' counts as a letter) or at
    // the start of the text, so "mypwd=x" is left alone.
    const bool word_start = at == 0 || !IsLetter(text[at - 1]);
    for (const char* n : kNames) {
      if (!word_start) break;
      if (WordAt(text, at, n)) {
        name = n;
        break;
      }
    }
    if (name == nullptr) {
      out.push_back(text[at++]);
      continue;
    }
    size_t after = at + std::string(name).size();
    size_t sep = after;
    while (sep < text.size() && text[sep] == ' ') ++sep;
    // A name not followed by optional blanks and '=' or ':' is copied as it is, and scanning
    // resumes after it.
    if (sep >= text.size() || (text[sep] != '=' && text[sep] != ':')) {
      out.append(text, at, after - at);
      at = after;
      continue;
    }
    // The value: up to the next separator of connection texts, or a quoted
    // or braced text as a whole.
    size_t value = sep + 1;
    while (value < text.size() && text[value] == ' ') ++value;
    size_t end = value;
    // A quoted or braced value is masked whole up to its closing mark, or to the end of the text
    // when it is not closed.
    if (end < text.size() && (text[end] == '\'' || text[end] == '"' || text[end] == '{')) {
      char close = text[end] == '{' ? '}' : text[end];
      size_t found = text.find(close, end + 1);
      end = found == std::string::npos ? text.size() : found + 1;
    } else {
      while (end < text.size() && text[end] != ';' && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
             text[end] != '\n' && text[end] != '&') {
        ++end;
      }
    }
    // Keeps the name, the separator and the blanks and replaces only the value: "Password = 'a
    // b';" becomes "Password = ***;".
    out.append(text, at, value - at);
    out += "***";
    at = end;
  }
  return out;
}

std::string RunLog::Line(const std::string& text) {
  std::string date, time;
  env_->LocalDateTime(&date, &time);
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break, and a break at the very end is dropped instead of becoming " |
      // ": "a\r\nb\n" becomes "a | b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i + 1 < text.size()) flat += " | ";
    } else {
      flat.push_back(c);
    }
  }
  // Masking runs on the flattened text, so " | " ends an unquoted value just as a blank does.
  return fmt::format("{}-{}-{} {}:{}:{} zefora[{}] {}{}\n", date.substr(0, 4), date.substr(4, 2), date.substr(6, 2),
                     time.substr(0, 2), time.substr(2, 2), time.substr(4, 2), env_->ProcessId(),
                     run_id_.empty() ? std::string() : run_id_ + " ", MaskSecrets(flat));
}

void RunLog::Open(const std::string& host_path) {
  if (is_open()) return;
  path_ = host_path;
  size_t slash = host_path.find_last_of('/');
  // Parent folders are created only when the path has a '/' after its first character.
  if (slash != std::string::npos && slash > 0) status_ = CreateDirs(env_, host_path.substr(0, slash));
  FileInfo info;
  // A log already above kMaxBytes is renamed to ".1", so the appends below start a new file.
  if (status_.ok() && env_->GetFileInfo(host_path, &info).ok() && info.size > kMaxBytes) {
    status_ = env_->RenameFile(host_path, host_path + ".1");
  }
  std::vector<std::string> pending;
  // Swapping empties pending_ before the held lines are appended.
  pending.swap(pending_);
  for (const std::string& line : pending) Append(line);
}

void RunLog::Write(const std::string& text) {
  // The timestamp is taken now, so a held line keeps the time it was written, not the time of
  // Open.
  std::string line = Line(text);
  if (is_open()) {
    Append(line);
  } else {
    pending_.push_back(std::move(line));
  }
}

void RunLog::Append(const std::string& line) {
  // The first failure is kept in status_, and every later line is dropped.
  if (!status_.ok()) return;
  status_ = env_->AppendFile(path_, line);
}

}  // namespace zefora
