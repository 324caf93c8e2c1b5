/*
 * Implements the INI profile read and write on top of IniText, which finds and sets the entries.
 * The read adds quote stripping, defaults and truncation to size - 1. The write reads the whole
 * file, changes it in memory and replaces the file atomically.
 */
#include "platform/profile.h"

#include <optional>
#include <string_view>

#include "platform/ini_text.h"

namespace zefora {
namespace {

// A value written in matching quotes (double or single) loses them.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The default value loses its trailing blanks, as the Windows call does.
std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

uint32_t GetPrivateProfileString(Env* env, const std::string& section, const std::string& key,
                                 const std::string& default_value, std::string* out, uint32_t size,
                                 const std::string& host_path) {
  out->clear();
  // This guard is needed because size - 1 below would otherwise wrap to the largest uint32_t.
  if (size == 0) return 0;
  std::optional<std::string> found;
  std::string contents;
  if (env->ReadFile(host_path, &contents).ok()) found = IniText(std::move(contents)).Find(section, key);
  // Quotes are stripped only from a found value, and trailing blanks only from the default; an
  // unreadable file counts as missing.
  std::string_view value = found ? StripQuotes(*found) : TrimTrailingBlanks(default_value);
  // Example: a 120-character value with size 100 keeps its first 99 characters.
  if (value.size() > size - 1) value = value.substr(0, size - 1);
  out->assign(value);
  return static_cast<uint32_t>(out->size());
}

bool WritePrivateProfileString(Env* env, const std::string& section, const std::string& key,
                               const std::string& value, const std::string& host_path) {
  std::string contents;
  Status read = env->ReadFile(host_path, &contents);
  // A missing file is written from empty text, which creates it; any other read error refuses the
  // write.
  if (!read.ok() && !read.IsNotFound()) return false;
  IniText ini(std::move(contents));
  if (!ini.Set(section, key, value)) return false;
  return env->WriteFileAtomic(host_path, ini.text()).ok();
}

}  // namespace zefora
