// The two forms of a decoded row:
//
//   CSV (RFC 4180)  fields separated by commas (or the delimiter of its
//                   CsvStyle, such as ";" for spreadsheets that read a
//                   comma as the decimal mark), records ended by CR LF, a
//                   field quoted (and its quotes doubled) when it holds the
//                   delimiter, a quote, a CR or an LF; the header names the
//                   columns. Unless told otherwise, a text that a
//                   spreadsheet would run as a formula (it begins, after
//                   any blanks, with "=", "+", "-", "@", a tab or a CR, or
//                   it holds a CR or an LF anywhere) is written with a "'"
//                   in front, which spreadsheets show as text; numbers are
//                   never changed, but for a decimal comma in place of the
//                   point when the style asks for it.
//   JSON lines      one object a line, ended by LF: "table" and then the
//                   columns in order; texts as JSON strings, numbers as JSON
//                   numbers, null as null.
//
// All text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/record_decoder.h"

namespace zefora {

// How CSV is written: the character between fields (never a quote, CR or
// LF: CsvDelimiterProblem), and whether numbers carry a decimal comma.
struct CsvStyle {
  char delimiter = ',';
  bool decimal_comma = false;
};

// Why `text` cannot be the delimiter (one ASCII character other than a
// quote, CR or LF); empty when it can.
std::string CsvDelimiterProblem(std::string_view text);

// `text` as one CSV field, appended to *out.
void AppendCsvField(std::string_view text, std::string* out, const CsvStyle& style = CsvStyle());
// A header line of column names.
void AppendCsvHeader(const std::vector<std::string>& names, std::string* out, const CsvStyle& style = CsvStyle());
// A record line of values; `formula_guard` as above.
void AppendCsvRow(const std::vector<DecodedValue>& values, bool formula_guard, std::string* out,
                  const CsvStyle& style = CsvStyle());

// `text` as a JSON string (quoted and escaped), appended to *out.
void AppendJsonString(std::string_view text, std::string* out);
// The member names of a table's rows, each already a JSON string followed
// by ":", for AppendJsonRow.
std::vector<std::string> JsonMemberNames(const std::vector<std::string>& names);
// One object line: {"table":N,<name>:<value>,...}.
void AppendJsonRow(int table, const std::vector<std::string>& member_names, const std::vector<DecodedValue>& values,
                   std::string* out);

}  // namespace zefora
