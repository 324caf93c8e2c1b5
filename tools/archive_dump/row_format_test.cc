#include "archive_dump/row_format.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zefora {
namespace {

DecodedValue Text(std::string t) { return DecodedValue{ValueKind::kText, std::move(t)}; }
DecodedValue Number(std::string t) { return DecodedValue{ValueKind::kNumber, std::move(t)}; }
DecodedValue Null() { return DecodedValue{ValueKind::kNull, ""}; }

TEST(RowFormatTest, CsvFieldsAreQuotedOnlyWhereRfc4180NeedsIt) {
  struct Case {
    DecodedValue value;
    bool guard;
    std::string written;
  };
  const Case cases[] = {
      {Text("ROSSI MARIO"), true, "ROSSI MARIO"},
      {Text(""), true, ""},
      {Text("  leading blanks kept"), true, "  leading blanks kept"},
      {Text("VIA ROMA, 1"), true, "\"VIA ROMA, 1\""},
      {Text("DETTO \"IL BARONE\""), true, "\"DETTO \"\"IL BARONE\"\"\""},
      {Text("two\r\nlines"), false, "\"two\r\nlines\""},
      {Text("MÜLLER"), true, "MÜLLER"},
      // A text a spreadsheet would run as a formula is shown as text.
      {Text("=HYPERLINK(\"x\")"), true, "\"'=HYPERLINK(\"\"x\"\")\""},
      {Text("+39 06 1234"), true, "'+39 06 1234"},
      {Text("-"), true, "'-"},
      {Text("@SUM(A1)"), true, "'@SUM(A1)"},
      {Text("=1+1"), false, "=1+1"},
      // Numbers are never changed.
      {Number("-12.34"), true, "-12.34"},
      {Null(), true, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendCsvRow({c.value, Number("1")}, c.guard, &out);
    EXPECT_EQ(out, c.written + ",1\r\n") << c.value.text;
  }
  std::string header;
  AppendCsvHeader({"COD_SOST", "A,B"}, &header);
  EXPECT_EQ(header, "COD_SOST,\"A,B\"\r\n");
}

// Another delimiter and the decimal comma, for spreadsheets that read a
// comma as the decimal mark; the delimiter is what makes a field quoted.
TEST(RowFormatTest, CsvStyleSetsTheDelimiterAndTheDecimalMark) {
  struct Case {
    CsvStyle style;
    std::vector<DecodedValue> values;
    std::string written;
  };
  const Case cases[] = {
      {{';', false}, {Text("VIA ROMA, 1"), Number("-12.34"), Null()}, "VIA ROMA, 1;-12.34;\r\n"},
      {{';', true}, {Text("A;B"), Number("-12.34"), Number("7")}, "\"A;B\";-12,34;7\r\n"},
      // Texts keep their points; only numbers take the comma.
      {{';', true}, {Text("1.5"), Number("1000000.50")}, "1.5;1000000,50\r\n"},
      // With the comma between fields too, a number with a decimal comma is quoted.
      {{',', true}, {Number("0.25"), Text("x")}, "\"0,25\",x\r\n"},
      {{'\t', false}, {Text("a\tb"), Number("2.5")}, "\"a\tb\"\t2.5\r\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendCsvRow(c.values, true, &out, c.style);
    EXPECT_EQ(out, c.written);
  }
  std::string header;
  AppendCsvHeader({"Codice sostituto", "A;B", "C,D"}, &header, CsvStyle{';', true});
  EXPECT_EQ(header, "Codice sostituto;\"A;B\";C,D\r\n");
}

TEST(RowFormatTest, CsvDelimiterIsOneCharacterWithoutAMeaningInCsv) {
  for (const char* good : {";", ",", "\t", "|", " "}) EXPECT_EQ(CsvDelimiterProblem(good), "") << good;
  for (const char* bad : {"", ";;", "\"", "\r", "\n", "\xC2\xA7"}) EXPECT_NE(CsvDelimiterProblem(bad), "") << bad;
}

// The guard looks past leading blanks and at every line of a text, as a
// spreadsheet may; it leaves alone what no spreadsheet runs.
TEST(RowFormatTest, CsvGuardMarksEveryFormulaStart) {
  struct Case {
    std::string text;
    std::string guarded;  // as written with the guard on
  };
  const Case cases[] = {
      // At the start of the text.
      {"=1+1", "'=1+1"},
      {"+39 06 1234", "'+39 06 1234"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\tTAB"},
      {"\rCR", "\"'\rCR\""},
      // After leading blanks.
      {" =1+1", "' =1+1"},
      {"   +39 06 1234", "'   +39 06 1234"},
      {" -5", "' -5"},
      {"  @SUM(A1)", "'  @SUM(A1)"},
      {" \tTAB", "' \tTAB"},
      {" \rCR", "\"' \rCR\""},
      // A line break anywhere, whatever the next line begins with.
      {"ROSSI\nMARIO", "\"'ROSSI\nMARIO\""},
      {"ROSSI\rMARIO", "\"'ROSSI\rMARIO\""},
      {"two\r\nlines", "\"'two\r\nlines\""},
      {"VIA ROMA\n=1+1", "\"'VIA ROMA\n=1+1\""},
      {"ROSSI\n", "\"'ROSSI\n\""},
      // No formula start: written as it is.
      {"  leading blanks kept", "  leading blanks kept"},
      {"   ", "   "},
      {"ROSSI - MARIO", "ROSSI - MARIO"},
      {"A=B+C", "A=B+C"},
      {"mario@example.it", "mario@example.it"},
      {"VIA ROMA, 1", "\"VIA ROMA, 1\""},
  };
  for (const Case& c : cases) {
    std::string guarded;
    AppendCsvRow({Text(c.text), Number("1")}, true, &guarded);
    EXPECT_EQ(guarded, c.guarded + ",1\r\n") << "guarded: " << c.text;
    // --raw-text writes every text as it is, quoted where RFC 4180 needs it.
    std::string raw;
    AppendCsvRow({Text(c.text), Number("1")}, false, &raw);
    std::string field;
    AppendCsvField(c.text, &field);
    EXPECT_EQ(raw, field + ",1\r\n") << "raw: " << c.text;
    EXPECT_EQ(field.find('\''), std::string::npos) << "raw: " << c.text;
  }
}

// Each line must be valid JSON and give back its members; SQLite's JSON
// functions read it.
std::string JsonExtract(const std::string& line, const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* st = nullptr;
  std::string result = "<invalid>";
  if (sqlite3_prepare_v2(db, "SELECT json_valid(?1), json_extract(?1, ?2), json_type(?1, ?2)", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(st, 1, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1) {
      const unsigned char* type = sqlite3_column_text(st, 2);
      const unsigned char* value = sqlite3_column_text(st, 1);
      result = std::string(type ? reinterpret_cast<const char*>(type) : "?") + ":" +
               (value ? reinterpret_cast<const char*>(value) : "");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return result;
}

TEST(RowFormatTest, JsonLinesAreValidJsonWithTheirValues) {
  std::vector<std::string> names = JsonMemberNames({"COD_SOST", "NOTE", "IMP_212", "DATA_106", "QUOTED\"NAME"});
  std::string line;
  AppendJsonRow(
      26, names,
      {Text("0001"), Text("tab\there \"quoted\" back\\slash\x01 città"), Number("1234.50"), Null(), Text("x")}, &line);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line a record";
  line.pop_back();
  EXPECT_EQ(line.rfind("{\"table\":26,\"COD_SOST\":\"0001\",", 0), 0u) << line;
  EXPECT_EQ(JsonExtract(line, "$.table"), "integer:26");
  EXPECT_EQ(JsonExtract(line, "$.NOTE"), "text:tab\there \"quoted\" back\\slash\x01 città");
  EXPECT_EQ(JsonExtract(line, "$.IMP_212"), "real:1234.5");
  EXPECT_EQ(JsonExtract(line, "$.DATA_106"), "null:");
}

}  // namespace
}  // namespace zefora
