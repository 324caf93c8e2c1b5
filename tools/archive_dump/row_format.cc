/*
 * Writes decoded rows as CSV records or as JSON lines. Every CSV field goes through
 * AppendMarkedCsvField, which quotes a field when it holds a quote, a CR, an LF or the delimiter,
 * doubles its quotes, and can put one mark character before the text. AppendCsvRow chooses that
 * mark, a "'" for texts that look like formulas, and swaps the decimal point of numbers before
 * quoting. JSON rows take names that JsonMemberNames has already encoded, so a table's names are
 * escaped once rather than on every row.
 */
#include "archive_dump/row_format.h"

#include <fmt/format.h>

namespace zefora {
namespace {

bool NeedsQuotes(std::string_view text, char delimiter) {
  // Only `text` decides the quoting; callers pass a mark that never needs it.
  return text.find_first_of("\"\r\n") != std::string_view::npos || text.find(delimiter) != std::string_view::npos;
}

bool IsFormulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// A spreadsheet may drop the blanks before a formula start, and one that
// splits a field at its line breaks reads each following line as a cell of
// its own, which may begin with anything: such texts are guarded too.
bool LooksLikeFormula(std::string_view text) {
  // Any line break guards the whole text, so "ROSSI\nMARIO" gets the mark even though neither line
  // starts a formula.
  if (text.find_first_of("\r\n") != std::string_view::npos) return true;
  size_t first = text.find_first_not_of(' ');
  // An all-blank text such as "   " gives npos and stays unmarked; in " =1" the first non-blank is
  // '=' at index 1.
  return first != std::string_view::npos && IsFormulaStart(text[first]);
}

// `mark` (no character that needs quoting) followed by `text`, as one field.
void AppendMarkedCsvField(char mark, std::string_view text, char delimiter, std::string* out) {
  bool quoted = NeedsQuotes(text, delimiter);
  // The mark goes inside the opening quote, so the field stays one cell: "=HYPERLINK(\"x\")" is
  // written as "'=HYPERLINK(""x"")" in quotes.
  if (quoted) out->push_back('"');
  if (mark != '\0') out->push_back(mark);
  for (char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  if (quoted) out->push_back('"');
}

}  // namespace

std::string CsvDelimiterProblem(std::string_view text) {
  // The cast stops a signed char from hiding the bytes of a multi-byte UTF-8 character, so
  // "\xC2\xA7" fails on both the size and the byte test.
  if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) {
    return "the delimiter must be one ASCII character (such as ; or a tab)";
  }
  if (text[0] == '"' || text[0] == '\r' || text[0] == '\n') {
    return "the delimiter cannot be a quote, a CR or an LF: they have their meaning in CSV";
  }
  return std::string();
}

void AppendCsvField(std::string_view text, std::string* out, const CsvStyle& style) {
  AppendMarkedCsvField('\0', text, style.delimiter, out);
}

void AppendCsvHeader(const std::vector<std::string>& names, std::string* out, const CsvStyle& style) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out->push_back(style.delimiter);
    AppendCsvField(names[i], out, style);
  }
  out->append("\r\n");
}

void AppendCsvRow(const std::vector<DecodedValue>& values, bool formula_guard, std::string* out,
                  const CsvStyle& style) {
  std::string number;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out->push_back(style.delimiter);
    const DecodedValue& v = values[i];
    // The comma goes in before AppendMarkedCsvField checks for quoting, so with ',' as the
    // delimiter "0.25" becomes the quoted "0,25".
    if (v.kind == ValueKind::kNumber && style.decimal_comma) {
      number = v.text;
      for (char& c : number) {
        if (c == '.') c = ',';
      }
      AppendMarkedCsvField('\0', number, style.delimiter, out);
      continue;
    }
    // Only texts can take the mark; numbers such as "-12.34" and nulls are written as their text.
    bool guard = v.kind == ValueKind::kText && formula_guard && LooksLikeFormula(v.text);
    AppendMarkedCsvField(guard ? '\'' : '\0', v.text, style.delimiter, out);
  }
  out->append("\r\n");
}

void AppendJsonString(std::string_view text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out->append(fmt::format("\\u{:04x}", u));
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

std::vector<std::string> JsonMemberNames(const std::vector<std::string>& names) {
  std::vector<std::string> members;
  for (const std::string& name : names) {
    std::string member;
    AppendJsonString(name, &member);
    member.push_back(':');
    members.push_back(std::move(member));
  }
  return members;
}

void AppendJsonRow(int table, const std::vector<std::string>& member_names, const std::vector<DecodedValue>& values,
                   std::string* out) {
  out->append("{\"table\":");
  out->append(std::to_string(table));
  // The loop stops at the shorter list, so surplus values or names are dropped without notice.
  for (size_t i = 0; i < values.size() && i < member_names.size(); ++i) {
    out->push_back(',');
    out->append(member_names[i]);
    const DecodedValue& v = values[i];
    switch (v.kind) {
      case ValueKind::kText:
        AppendJsonString(v.text, out);
        break;
      case ValueKind::kNumber:
        // The number text is copied as it stands, so it must already be valid JSON.
        out->append(v.text);
        break;
      case ValueKind::kNull:
        out->append("null");
        break;
    }
  }
  out->append("}\n");
}

}  // namespace zefora
