/*
 * Parses the text format of a field list into a FieldList, and rewrites its field lines with fresh
 * numbers and positions. ParseFieldList splits the text with ForEachLine and feeds each line to
 * Parser::Line, which tokenizes it and dispatches on the first word to Procedure, Table or Field.
 * Parser carries state across lines: the open table, the running field number and position, the
 * names used in the table and the line of each table number. A table's coverage is checked when
 * the next table line or Finish closes it. RenumberFieldList uses the same tokenizer and matches
 * the parsed FieldDefs to text lines by line number.
 */
#include "proc_compile/field_list.h"

#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

namespace zefora::proc {

namespace {

constexpr int kMaxTable = 999;
constexpr int kMaxFieldLength = 255;   // one byte in the vector table
// The largest position gives 2 * 16383 = 32766, which is still below 32767.
constexpr int kMaxPrgPosition = 16384; // iPrg = 2 * (position - 1) fits 16 bits signed
constexpr size_t kMaxNameLength = 20;

// One line split into blank-separated tokens; a token in double quotes may
// hold blanks. `comment` is what follows a '#' outside quotes.
struct Tokens {
  std::vector<std::string> words;
  std::string comment;
  // When this is set, the last word runs to the end of the line.
  bool unclosed_quote = false;
};

// Example: `  1 1 1 text "A B" # x` gives the words 1, 1, 1, text and "A B" with the comment "#
// x". A '#' inside quotes stays part of the word, "" gives an empty word, and an unquoted "a#b"
// gives the word "a" and the comment "#b".
Tokens Tokenize(std::string_view line) {
  Tokens t;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      t.comment = std::string(line.substr(i));
      break;
    }
    std::string word;
    if (c == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        t.unclosed_quote = true;
        close = line.size();
      }
      word = std::string(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        word.push_back(line[i++]);
      }
    }
    t.words.push_back(std::move(word));
  }
  return t;
}

// Does no trimming, since the tokenizer has already split on blanks. "-3" parses and "+3" does
// not.
bool ParseInt(std::string_view s, int* value) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
  return ec == std::errc() && end == s.data() + s.size();
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsFiller(std::string_view name) { return name == "FILLER"; }

struct NamedType {
  int code;
  // Holds decimals + 1, as in FieldDef, so amount's 3 means two decimals and 0 means none.
  int default_decimals_indicator;
};

const std::map<std::string, NamedType, std::less<>>& TypeNames() {
  static const auto* names = new std::map<std::string, NamedType, std::less<>>{
      {"text", {1, 0}},  {"int", {6, 0}},  {"single", {7, 0}}, {"double", {8, 0}},
      {"amount", {8, 3}}, {"long", {9, 0}}, {"date", {11, 0}}, {"memo", {12, 0}},
  };
  return *names;
}

// The byte length that a folded type requires, or 0 when any length from 1
// to 255 will do.
int FixedLength(int folded) {
  // Example: an int (6) must be 2 bytes. Text, date and memo give 0; the date lengths are checked
  // separately in Type.
  switch (folded) {
    case 6:
      return 2;
    case 7:
    case 9:
      return 4;
    case 8:
    case 28:
      return 8;
    default:
      return 0;
  }
}

class Parser {
 public:
  Parser(const std::string& path, FieldList* out, std::vector<std::string>* errors, bool check_numbering)
      : path_(path), out_(out), errors_(errors), check_numbering_(check_numbering) {}

  // line_ is set first, so every message from this line cites it. An unclosed quote is reported,
  // but the line is still parsed. A head that starts with a digit is taken as a field line.
  void Line(int number, std::string_view text) {
    line_ = number;
    Tokens t = Tokenize(text);
    if (t.unclosed_quote) Error("a quoted text is not closed");
    if (t.words.empty()) return;
    const std::string& head = t.words[0];
    if (head == "procedure") {
      Procedure(t.words);
    } else if (head == "table") {
      Table(t.words);
    } else if (!head.empty() && head.front() >= '0' && head.front() <= '9') {
      Field(t.words);
    } else {
      Error(fmt::format("\"{}\" is not a line of a field list (procedure, table or a field)", head));
    }
  }

  void Finish() {
    CloseTable();
    if (out_->procedure.empty()) {
      line_ = 1;
      Error("the list names no procedure (a line \"procedure CODE\" comes first)");
    }
  }

  bool ok() const { return error_count_ == 0; }

 private:
  void Error(const std::string& what) {
    ++error_count_;
    errors_->push_back(fmt::format("{}:{}: {}", path_, line_, what));
  }

  // A second procedure line is reported and ignored. A late one is reported but still stored, and
  // so is an invalid code, so Finish does not add a "names no procedure" message as well.
  void Procedure(const std::vector<std::string>& w) {
    if (!out_->procedure.empty()) {
      Error("the procedure is named twice");
      return;
    }
    if (!out_->tables.empty()) Error("\"procedure\" must come before the first table");
    if (w.size() != 2) {
      Error("write \"procedure CODE\"");
      return;
    }
    const std::string& code = w[1];
    bool ok = !code.empty() && code.size() <= 8;
    for (char c : code) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (!ok) Error(fmt::format("\"{}\" is not a procedure code (1 to 8 capital letters or digits)", code));
    out_->procedure = code;
  }

  void Table(const std::vector<std::string>& w) {
    // The previous table is closed before anything else, so its messages cite its own line. A
    // malformed table line returns with no table open, so every field after it reports "before any
    // table".
    CloseTable();
    TableDef table;
    table.line = line_;
    if (w.size() < 4 || w[2] != "length") {
      Error("write \"table NUMBER length BYTES [\"description\"]\"");
      return;
    }
    if (!ParseInt(w[1], &table.number) || table.number < 1 || table.number > kMaxTable) {
      Error(fmt::format("table number \"{}\" is not from 1 to {}", w[1], kMaxTable));
      return;
    }
    if (!ParseInt(w[3], &table.length) || table.length < 1 || table.length > kMaxPrgPosition) {
      Error(fmt::format("record length \"{}\" of table {} is not from 1 to {}", w[3], table.number,
                        kMaxPrgPosition));
      return;
    }
    // Words after the length are joined with single blanks; a quoted description arrives as a
    // single word.
    for (size_t i = 4; i < w.size(); ++i) {
      if (!table.description.empty()) table.description.push_back(' ');
      table.description += w[i];
    }
    // A repeated table number is reported, but that table is still appended, so the list holds
    // both tables.
    auto [it, fresh] = table_lines_.emplace(table.number, line_);
    if (!fresh) Error(fmt::format("table {} is already described at line {}", table.number, it->second));
    out_->tables.push_back(std::move(table));
    open_ = true;
    next_number_ = 1;
    next_position_ = 1;
    names_.clear();
  }

  void Field(const std::vector<std::string>& w) {
    if (!open_) {
      Error("a field comes before any \"table\" line");
      return;
    }
    TableDef& table = out_->tables.back();
    if (w.size() < 5) {
      Error("write \"NUMBER POSITION LENGTH TYPE NAME [combo] [dec=N]\"");
      return;
    }
    FieldDef f;
    f.line = line_;
    if (!ParseInt(w[0], &f.number)) Error(fmt::format("field number \"{}\" is not a number", w[0]));
    if (!ParseInt(w[1], &f.position)) Error(fmt::format("position \"{}\" is not a number", w[1]));
    if (!ParseInt(w[2], &f.length) || f.length < 1 || f.length > kMaxFieldLength) {
      Error(fmt::format("length \"{}\" is not from 1 to {} (split longer fields)", w[2], kMaxFieldLength));
      // A bad length becomes 1, so the running position can still advance and the following lines
      // are checked.
      f.length = 1;
    }
    if (check_numbering_) {
      if (f.number != next_number_) {
        Error(fmt::format("field number {} should be {} (fields are numbered 1, 2, ... in record order)",
                          f.number, next_number_));
      }
      if (f.position != next_position_) {
        Error(fmt::format("field {} starts at position {}, but the previous fields end at {}", next_number_,
                          f.position, next_position_ - 1));
      }
    }
    // The running counters always replace what was written, checked or not, so the FieldDefs carry
    // the values RenumberFieldList writes. Example: after fields of 1 and 1 bytes, the next field
    // becomes number 3 at position 3 even if its line says "10 77".
    f.number = next_number_++;
    f.position = next_position_;
    next_position_ += f.length;

    // The type is set before the options so that dec= can see it.
    Type(w[3], &f);
    f.name = w[4];
    if (!IsValidName(f.name)) {
      Error(fmt::format("field name \"{}\" is not 1 to {} letters, digits or '_'", f.name, kMaxNameLength));
    } else if (!IsFiller(f.name)) {
      auto [it, fresh] = names_.emplace(f.name, line_);
      if (!fresh) Error(fmt::format("field name {} is already used at line {}", f.name, it->second));
    }
    for (size_t i = 5; i < w.size(); ++i) Option(w[i], &f);
    // The end is position + length - 1, so a 2-byte field at 5 ends at 6.
    if (check_numbering_ && f.position + f.length - 1 > table.length) {
      Error(fmt::format("field {} ends at position {}, beyond the record length {} of table {}", f.number,
                        f.position + f.length - 1, table.length, table.number));
    }
    table.fields.push_back(std::move(f));
  }

  // A type name sets both the code and the default decimals. A number from 1 to 255 sets only the
  // code, keeping the decimals indicator at 0 until a dec= option sets it.
  void Type(const std::string& word, FieldDef* f) {
    auto named = TypeNames().find(word);
    if (named != TypeNames().end()) {
      f->type_code = named->second.code;
      f->decimals_indicator = named->second.default_decimals_indicator;
    } else if (!ParseInt(word, &f->type_code) || f->type_code < 1 || f->type_code > 255) {
      Error(fmt::format("type \"{}\" is neither a type name (text, int, single, double, amount, long, date, "
                        "memo) nor a code from 1 to 255",
                        word));
      return;
    }
    // Example: 106 folds to 6, which is known. 50 folds to 0 and 150 folds to 50, and neither is
    // known.
    int folded = FoldTypeCode(f->type_code);
    if (!IsKnownFoldedType(folded)) {
      Error(fmt::format("type code {} folds to {}, which the program does not know", f->type_code, folded));
      return;
    }
    int fixed = FixedLength(folded);
    if (fixed != 0 && f->length != fixed) {
      Error(fmt::format("a field of type {} is {} bytes long, not {}", TypeName(folded), fixed, f->length));
    }
    if (folded == 11 && f->length != 4 && f->length != 6 && f->length != 8) {
      Error(fmt::format("a date field is 4, 6 or 8 characters long, not {}", f->length));
    }
  }

  // Options apply in order, so a later dec= overrides an earlier one and amount's default.
  // Example: dec=2 gives the indicator 3.
  void Option(const std::string& word, FieldDef* f) {
    if (word == "combo") {
      f->combo = true;
      return;
    }
    if (word.rfind("dec=", 0) == 0) {
      int decimals = 0;
      if (!ParseInt(std::string_view(word).substr(4), &decimals) || decimals < 0 || decimals > 20) {
        Error(fmt::format("\"{}\": decimals are a number from 0 to 20", word));
        return;
      }
      int folded = FoldTypeCode(f->type_code);
      if (folded != 7 && folded != 8 && folded != 28) {
        Error(fmt::format("\"{}\": only single and double fields carry decimals", word));
        return;
      }
      f->decimals_indicator = decimals + 1;
      return;
    }
    Error(fmt::format("unknown option \"{}\" (combo, dec=N)", word));
  }

  // line_ is switched to the table's line for these messages and then restored, because CloseTable
  // runs from the next table line or from Finish. next_position_ - 1 is the number of bytes
  // covered: fields ending at 6 cover 6.
  void CloseTable() {
    if (!open_) return;
    open_ = false;
    const TableDef& table = out_->tables.back();
    int saved_line = line_;
    line_ = table.line;
    if (table.fields.empty()) {
      Error(fmt::format("table {} has no fields", table.number));
    } else if (check_numbering_ && next_position_ - 1 != table.length) {
      Error(fmt::format("the fields of table {} cover {} bytes, but its record length is {}", table.number,
                        next_position_ - 1, table.length));
    }
    line_ = saved_line;
  }

  std::string path_;
  FieldList* out_;
  std::vector<std::string>* errors_;
  bool check_numbering_;
  int line_ = 0;
  int error_count_ = 0;
  bool open_ = false;
  int next_number_ = 1;
  int next_position_ = 1;
  // Field names of the current table only, each mapped to its line; it is cleared when a table
  // opens.
  std::map<std::string, int> names_;
  // Table numbers across the whole list, each mapped to the line that first described it.
  std::map<int, int> table_lines_;
};

// Lines are numbered from 1. A final '\n' does not produce an extra empty line, while "a\n\nb"
// gives three lines. A '\r' before '\n' stays in the line; the tokenizer skips it as a blank.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    fn(++number, text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Examples: 7 stays 7, 57 gives 7, 108 gives 8 and 228 gives 28. 50, 100 and 200 give 0, which no
// check accepts as known.
int FoldTypeCode(int code) {
  if (code < 50) return code;
  if (code > 50 && code < 100) return code - 50;
  if (code > 100 && code < 200) return code - 100;
  if (code > 200) return code - 200;
  return 0;
}

bool IsKnownFoldedType(int folded) {
  static const std::set<int> known = {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28, 49};
  return known.count(folded) != 0;
}

std::string TypeName(int folded) {
  switch (folded) {
    case 1:
      return "text";
    case 6:
      return "int";
    case 7:
      return "single";
    case 8:
      return "double";
    case 9:
      return "long";
    case 11:
      return "date";
    case 12:
      return "memo";
    default:
      return std::to_string(folded);
  }
}

// Scans the fields in order and returns the first one whose range [position, position + length)
// holds the position: a 2-byte field at 3 covers 3 and 4.
const FieldDef* FieldAt(const TableDef& table, int position) {
  for (const FieldDef& f : table.fields) {
    if (position >= f.position && position < f.position + f.length) return &f;
  }
  return nullptr;
}

// *out is reset so nothing from an earlier parse remains. The result counts only this parse's
// errors, not messages already in *errors.
bool ParseFieldList(const std::string& path, std::string_view text, FieldList* out,
                    std::vector<std::string>* errors, bool check_numbering) {
  *out = FieldList();
  out->path = path;
  Parser parser(path, out, errors, check_numbering);
  ForEachLine(text, [&](int number, std::string_view line) { parser.Line(number, line); });
  parser.Finish();
  return parser.ok();
}

// Field lines are found by the line numbers stored in the FieldDefs. The parser appends a field
// only when its line has at least five words, so t.words[2] to [4] always exist here.
std::string RenumberFieldList(std::string_view text, const FieldList& list) {
  std::map<int, const FieldDef*> by_line;
  for (const TableDef& table : list.tables) {
    for (const FieldDef& f : table.fields) by_line[f.line] = &f;
  }
  std::string result;
  ForEachLine(text, [&](int number, std::string_view line) {
    // A trailing CR is taken off before the line is rebuilt and put back after it, so CRLF line
    // ends survive.
    bool had_cr = !line.empty() && line.back() == '\r';
    if (had_cr) line.remove_suffix(1);
    auto found = by_line.find(number);
    if (found == by_line.end()) {
      result.append(line);
    } else {
      Tokens t = Tokenize(line);
      const FieldDef& f = *found->second;
      // Number right-aligned in 6 columns, position in 5 and the written length in 4, then type
      // left-aligned in 8 and name in 20. Options follow after one blank each, the comment after
      // two, and trailing blanks are cut.
      std::string rebuilt = fmt::format("{:>6} {:>5} {:>4}  {:<8} {:<20}", f.number, f.position, t.words[2],
                                        t.words[3], t.words[4]);
      for (size_t i = 5; i < t.words.size(); ++i) rebuilt += " " + t.words[i];
      if (!t.comment.empty()) rebuilt += "  " + t.comment;
      while (!rebuilt.empty() && rebuilt.back() == ' ') rebuilt.pop_back();
      result.append(rebuilt);
    }
    if (had_cr) result.push_back('\r');
    result.push_back('\n');
  });
  // A text that did not end with a line end keeps its last line unended.
  if (!text.empty() && text.back() != '\n' && !result.empty()) result.pop_back();
  return result;
}

}  // namespace zefora::proc
