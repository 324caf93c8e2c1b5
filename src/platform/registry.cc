/*
 * Keeps a registry-like hive in one INI file: each section is a normalized key path and each entry
 * a value name, with "@" for the unnamed value. Reads parse the file afresh on every call without
 * locking. Writes take an exclusive lock on a sibling .lock file, read the current text, change
 * one line through IniText and replace the file atomically. Double words are stored as "dword:"
 * and hex digits, and strings are quoted when reading would otherwise alter them.
 */
#include "platform/registry.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/cp1252.h"
#include "platform/ini_text.h"

namespace zefora {
namespace {

constexpr std::string_view kDwordTag = "dword:";
constexpr int kLockAttempts = 100;  // about five seconds in all
constexpr int kLockWaitMs = 50;

// "\SOFTWARE\Acme\" -> "SOFTWARE\Acme"; '/' is not a separator in key paths.
std::string NormalizeKeyPath(const std::string& key_path) {
  // Backslashes and blanks are trimmed from both ends only, and inner separators are kept; a path
  // made of nothing else becomes empty.
  size_t begin = key_path.find_first_not_of("\\ \t");
  if (begin == std::string::npos) return std::string();
  size_t end = key_path.find_last_not_of("\\ \t");
  return key_path.substr(begin, end - begin + 1);
}

std::string ValueName(const std::string& name) { return name.empty() ? "@" : name; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualsIgnoreCaseCp1252(text.substr(0, start.size()), start);
}

bool IsQuoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

// "dword:0000002a" -> 42. False for anything but 1 to 8 hex digits.
bool ParseDword(std::string_view text, uint32_t* value) {
  // This is only reached after the tag matched, so substr cannot start past the end. At most 8
  // digits keeps the value within 32 bits, with ffffffff the largest.
  std::string_view digits = text.substr(kDwordTag.size());
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t v = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Letters count in either case, so dword:2A and dword:0000002a both give 42.
    v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                    : std::tolower(c) - 'a' + 10);
  }
  *value = v;
  return true;
}

// The value a line's text stands for; false for a malformed double word.
bool ParseValue(std::string_view text, RegistryValue* value) {
  // The tag is matched without case, and a malformed number makes Query skip the entry.
  if (StartsWithIgnoreCase(text, kDwordTag)) {
    value->type = RegistryValue::Type::kDword;
    return ParseDword(text, &value->dword);
  }
  value->type = RegistryValue::Type::kString;
  // Only a pair of double quotes around the whole text is removed.
  value->text = std::string(IsQuoted(text) ? text.substr(1, text.size() - 2) : text);
  return true;
}

// How a string value is written so that reading gives it back whole.
std::string EncodeString(const std::string& text) {
  // Quotes are added for leading or trailing blanks, for text already in quotes, and for a dword:
  // prefix, which would otherwise be read as a number. Example: the text "a" with its quotes is
  // written as ""a"", and reading strips only the outer pair. Empty text is never quoted.
  bool needs_quotes = !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                                        text.back() == '\t' || IsQuoted(text) ||
                                        StartsWithIgnoreCase(text, kDwordTag));
  return needs_quotes ? "\"" + text + "\"" : text;
}

}  // namespace

Registry::Registry(Env* env, std::string file_path) : env_(env), file_path_(std::move(file_path)) {}

std::string Registry::FileInPrefix(const std::string& prefix) {
  // The prefix and file name are joined with a slash unless the prefix already ends in one; an
  // empty prefix gives /registry.ini.
  return !prefix.empty() && prefix.back() == '/' ? prefix + "registry.ini" : prefix + "/registry.ini";
}

std::optional<RegistryValue> Registry::Query(const std::string& key_path, const std::string& name) const {
  std::string contents;
  // An unreadable file reads as no value.
  if (!env_->ReadFile(file_path_, &contents).ok()) return std::nullopt;
  const std::string wanted = ValueName(name);
  std::optional<RegistryValue> found;
  IniText(std::move(contents)).ForEachEntry(NormalizeKeyPath(key_path), [&](std::string_view n, std::string_view v) {
    RegistryValue value;
    // Returning true keeps looking, so a matching name with a malformed double word is skipped and
    // a later entry can still match; returning false stops at the first good match.
    if (!EqualsIgnoreCaseCp1252(n, wanted) || !ParseValue(v, &value)) return true;
    found = std::move(value);
    return false;
  });
  return found;
}

bool Registry::KeyExists(const std::string& key_path) const {
  std::string contents;
  if (!env_->ReadFile(file_path_, &contents).ok()) return false;
  const std::string key = NormalizeKeyPath(key_path);
  // The root counts as existing only when the file could be read.
  if (key.empty()) return true;  // the root of the hive
  const std::string parent_of = key + "\\";
  bool exists = false;
  IniText(std::move(contents)).ForEachSection([&](std::string_view section) {
    // A key exists when it has its own section or any section below it. For example, SOFTWARE
    // exists when only SOFTWARE\Acme is present.
    if (EqualsIgnoreCaseCp1252(section, key) || StartsWithIgnoreCase(section, parent_of)) exists = true;
  });
  return exists;
}

Status Registry::SetString(const std::string& key_path, const std::string& name, const std::string& text) {
  return SetRaw(key_path, name, EncodeString(text));
}

Status Registry::SetDword(const std::string& key_path, const std::string& name, uint32_t value) {
  char raw[32];
  // %08x writes eight lowercase hex digits, e.g. 42 as dword:0000002a, which ParseDword reads
  // back.
  std::snprintf(raw, sizeof(raw), "dword:%08x", value);
  return SetRaw(key_path, name, raw);
}

Status Registry::SetRaw(const std::string& key_path, const std::string& name, const std::string& raw) {
  const std::string key = NormalizeKeyPath(key_path);
  // A path of only separators and blanks is refused here as well.
  if (key.empty()) return Status::Invalid("registry: empty key path");

  // One writer at a time, so that a value written in between is not lost.
  std::unique_ptr<HeldLock> lock;
  Status s;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    s = env_->TryLockFile(file_path_ + ".lock", true, &lock);
    // Only a busy lock is retried; any other error ends the loop at once and is returned below.
    if (!s.IsBusy()) break;
    env_->SleepMs(kLockWaitMs);
  }
  // When every attempt found the lock busy, the busy status is returned.
  if (!s.ok()) return s;

  // The lock is held until this function returns, which covers the read, the change and the atomic
  // write.
  std::string contents;
  s = env_->ReadFile(file_path_, &contents);
  // A missing file starts an empty hive.
  if (!s.ok() && !s.IsNotFound()) return s;
  IniText ini(std::move(contents));
  if (!ini.Set(key, ValueName(name), raw)) {
    return Status::Invalid("registry: cannot store " + key + "\\" + name + " in " + file_path_ +
                           " (line break, ']' in the key or '=' in the name)");
  }
  // The registry holds the installation's access code: owner only.
  return env_->WritePrivateFileAtomic(file_path_, ini.text());
}

}  // namespace zefora
