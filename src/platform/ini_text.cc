/*
 * Reads and edits INI text by reparsing the whole buffer on every call. SplitLines walks it with
 * Classify, which records each line's byte offsets and whether it is a section header, an entry or
 * other. Lookups find the first matching header with FindSection and scan forward to the next
 * header; Find is ForEachEntry stopped at the first matching name. Set refuses input that would
 * not read back as the same single line, then rewrites a matching entry in place, inserts after
 * the section's last non-blank line, or appends a new section, reusing the line end the text
 * already has.
 */
#include "platform/ini_text.h"

#include <vector>

#include "platform/cp1252.h"

namespace zefora {
namespace {

// '\n' is not blank because lines are already split on it; '\r' is blank so a CR LF line loses its
// CR when trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the text as the profile functions classify it.
struct Line {
  enum class Kind { kOther, kSection, kEntry };
  size_t begin = 0;         // first byte of the line
  size_t content_end = 0;   // end of the line without its LF
  size_t end = 0;           // after the LF (or end of text)
  Kind kind = Kind::kOther;
  std::string_view name;    // section or entry name, trimmed
  std::string_view value;   // entry value, trimmed
  bool has_text = false;    // anything but blanks on the line
};

Line Classify(std::string_view text, size_t begin) {
  Line line;
  line.begin = begin;
  size_t lf = text.find('\n', begin);
  // For "a=1\r\nb" from 0: the LF is at 4, so content_end is 4 (the CR stays inside) and end is 5.
  // A last line without LF gets content_end == end == text.size(), which Set relies on.
  line.content_end = lf == std::string_view::npos ? text.size() : lf;
  line.end = lf == std::string_view::npos ? text.size() : lf + 1;
  std::string_view content = Trim(text.substr(begin, line.content_end - begin));
  line.has_text = !content.empty();
  if (content.empty()) return line;
  if (content.front() == '[') {
    // The last ']' is taken, so "[a]b]" names the section "a]b"; close > 0 needs a ']' after the
    // opening '['.
    size_t close = content.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.kind = Line::Kind::kSection;
      line.name = Trim(content.substr(1, close - 1));
      return line;
    }
  }
  // The first '=' splits, so "a=b=c" is entry "a" with value "b=c"; "=x" has an empty name and
  // stays kOther.
  size_t eq = content.find('=');
  if (eq != std::string_view::npos) {
    std::string_view name = Trim(content.substr(0, eq));
    if (!name.empty()) {
      line.kind = Line::Kind::kEntry;
      line.name = name;
      line.value = Trim(content.substr(eq + 1));
    }
  }
  return line;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  // A final LF does not produce an empty extra line, and empty text gives no lines at all.
  while (pos < text.size()) {
    lines.push_back(Classify(text, pos));
    pos = lines.back().end;
  }
  return lines;
}

bool NameMatches(std::string_view a, std::string_view b) { return EqualsIgnoreCaseCp1252(Trim(a), Trim(b)); }

// Index of the first section header named `section`, or npos.
size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::Kind::kSection && NameMatches(lines[i].name, section)) return i;
  }
  return std::string_view::npos;
}

// The line end the text already uses; CR LF when it has none.
std::string_view LineEndOf(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return "\r\n";
  // Only the first line break is looked at; a text that mixes line ends follows its first one.
  return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IniText::HasSection(std::string_view section) const {
  return FindSection(SplitLines(text_), section) != std::string_view::npos;
}

std::optional<std::string> IniText::Find(std::string_view section, std::string_view key) const {
  std::optional<std::string> found;
  ForEachEntry(section, [&](std::string_view name, std::string_view value) {
    // Answering true keeps the walk going; the first name that matches stores its value and stops
    // it.
    if (!NameMatches(name, key)) return true;
    found = std::string(value);
    return false;
  });
  return found;
}

void IniText::ForEachEntry(std::string_view section,
                           const std::function<bool(std::string_view, std::string_view)>& visit) const {
  std::vector<Line> lines = SplitLines(text_);
  size_t header = FindSection(lines, section);
  if (header == std::string_view::npos) return;
  // The walk ends at the next header, so entries in a later section of the same name are never
  // seen.
  for (size_t i = header + 1; i < lines.size() && lines[i].kind != Line::Kind::kSection; ++i) {
    if (lines[i].kind == Line::Kind::kEntry && !visit(lines[i].name, lines[i].value)) return;
  }
}

void IniText::ForEachSection(const std::function<void(std::string_view)>& visit) const {
  for (const Line& line : SplitLines(text_)) {
    if (line.kind == Line::Kind::kSection) visit(line.name);
  }
}

bool IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // Each refused case would make the written line read back differently: a break splits it, ']'
  // ends the header early, '=' moves the name split, and a leading '[' turns the entry into a
  // header.
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      key.front() == '[') {
    return false;
  }
  const std::string eol(LineEndOf(text_));
  const std::string entry = std::string(key) + "=" + std::string(value);
  std::vector<Line> lines = SplitLines(text_);

  size_t header = FindSection(lines, section);
  if (header == std::string_view::npos) {
    // Ends an unterminated last line first so the new header starts on its own line: "a=1" becomes
    // "a=1\r\n[s]\r\nk=v\r\n".
    if (!text_.empty() && text_.back() != '\n') text_ += eol;
    text_ += "[" + std::string(section) + "]" + eol + entry + eol;
    return true;
  }

  // Starting at the header puts an entry of an empty section right below it; blank lines after the
  // last entry stay below the new one.
  size_t last_filled = header;  // where a new entry goes after
  for (size_t i = header + 1; i < lines.size() && lines[i].kind != Line::Kind::kSection; ++i) {
    const Line& line = lines[i];
    if (line.kind == Line::Kind::kEntry && NameMatches(line.name, key)) {
      // Keep the line's own end (a CR before the LF stays too).
      size_t end = line.content_end;
      // content_end still includes a CR; stepping back over it leaves the original CR LF in place.
      if (end > line.begin && text_[end - 1] == '\r') --end;
      text_.replace(line.begin, end - line.begin, entry);
      return true;
    }
    if (line.has_text) last_filled = i;
  }

  const Line& after = lines[last_filled];
  // Only an unterminated last line has end == content_end. "[s]\r\na=1" plus b=2 becomes
  // "[s]\r\na=1\r\nb=2\r\n".
  if (after.end == after.content_end) {
    // The last line of the text, without a line end.
    text_.insert(after.end, eol + entry + eol);
  } else {
    text_.insert(after.end, entry + eol);
  }
  return true;
}

}  // namespace zefora
