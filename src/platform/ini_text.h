// IniText: an INI file's bytes held in memory, read and edited as the
// Windows profile functions do. The profile functions (profile.h) and the
// registry stand-in (registry.h) are built on it.
//
// Lines end with LF or CR LF. A line, trimmed of blanks, is
//  - a section header when it begins with '[' and holds a later ']': the
//    name is the text between '[' and the last ']', trimmed;
//  - an entry when it holds '=' and something before it: the name is the
//    text before the first '=', the value the text after it, both trimmed;
//  - anything else (blank lines, text without '=') is kept but never matches.
// There is no comment syntax: ";x=1" is the entry ";x". Names are compared
// without regard to case (CP1252); the first matching section counts, and in
// it the first matching entry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zefora {

class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }

  // True when a section of that name exists.
  bool HasSection(std::string_view section) const;

  // The value of the first entry `key` of the first section `section`.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // Calls `visit(name, value)` for every entry of the first section
  // `section`, in file order, until it answers false.
  void ForEachEntry(std::string_view section,
                    const std::function<bool(std::string_view name, std::string_view value)>& visit) const;

  // Calls `visit(name)` for every section header in file order.
  void ForEachSection(const std::function<void(std::string_view name)>& visit) const;

  // Sets `key` in `section` to `value`: the first matching entry's line
  // becomes "key=value" (keeping its line end); otherwise the entry is added
  // after the section's last non-blank line; a missing section is added at
  // the end of the text. Every other byte of the text stays. New lines take
  // the text's line end (CR LF for a text that has none yet).
  // False (and nothing changed) when the names or value cannot be written as
  // one line: a line break anywhere, '=' in the key, a key that begins
  // with '[' (it would read as a section) or an empty key, ']' in the
  // section or an empty section.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string text_;
};

}  // namespace zefora
