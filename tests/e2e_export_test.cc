// End to end, the archives read as data: a generated set imported by the
// real `zefora`, then read back with zefora-archive's decoded export (CSV
// parsed by an RFC 4180 reader of its own, JSON lines read by SQLite's JSON
// functions) and its agent view; every income and commission line must be
// found with its agent, payee, date and amounts. On SQLite, and on
// PostgreSQL when a test server runs (scripts/test-postgres.sh start).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive/text_to_number.h"
#include "archive_dump/agent_view.h"
#include "archive_dump/archive_reader.h"
#include "archive/procedure_fields.h"
#include "e2e_support.h"
#include "pg_test_database.h"
#include "store_test.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"
#include "recman_component_wrapper.h"

namespace zefora::e2e {
namespace {

// RFC 4180, strictly: records end with CR LF; a field is quoted when it
// holds a comma, quote, CR or LF, quotes doubled inside. False for any text
// that breaks those rules.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records, char delimiter = ',') {
  records->clear();
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(text[i]);
      }
    } else {
      while (i < text.size() && text[i] != delimiter && text[i] != '\r') {
        if (text[i] == '"' || text[i] == '\n') return false;
        field.push_back(text[i++]);
      }
    }
    if (i < text.size() && text[i] == delimiter) {
      record.push_back(std::move(field));
      field.clear();
      ++i;
      continue;
    }
    if (text.compare(i, 2, "\r\n") != 0) return false;
    i += 2;
    record.push_back(std::move(field));
    field.clear();
    records->push_back(std::move(record));
    record.clear();
  }
  return true;
}

// Decoded rows by column name: from a CSV text (header first) or from JSON
// lines. A row answers nullopt for a column it does not have.
struct Rows {
  std::vector<std::map<std::string, std::string>> rows;
  std::optional<std::string> Get(size_t row, const std::string& column) const {
    auto found = rows[row].find(column);
    return found == rows[row].end() ? std::nullopt : std::optional<std::string>(found->second);
  }
};

Rows FromCsv(const std::string& text, char delimiter = ',') {
  Rows out;
  std::vector<std::vector<std::string>> records;
  EXPECT_TRUE(ParseCsv(text, &records, delimiter)) << text.substr(0, 300);
  if (records.empty()) return out;
  for (size_t r = 1; r < records.size(); ++r) {
    EXPECT_EQ(records[r].size(), records[0].size()) << "record " << r;
    std::map<std::string, std::string> row;
    for (size_t c = 0; c < records[r].size() && c < records[0].size(); ++c) row[records[0][c]] = records[r][c];
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Each line must be one valid JSON object; its members by SQLite's reading.
Rows FromJsonLines(const std::string& text) {
  Rows out;
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* valid = nullptr;
  sqlite3_stmt* members = nullptr;
  sqlite3_prepare_v2(db, "SELECT json_valid(?1) AND json_type(?1) = 'object'", -1, &valid, nullptr);
  sqlite3_prepare_v2(db, "SELECT key, CASE WHEN type = 'null' THEN '' ELSE value END FROM json_each(?1)", -1, &members,
                     nullptr);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a line without its end";
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    sqlite3_reset(valid);
    sqlite3_bind_text(valid, 1, line.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_TRUE(sqlite3_step(valid) == SQLITE_ROW && sqlite3_column_int(valid, 0) == 1) << line;
    std::map<std::string, std::string> row;
    sqlite3_reset(members);
    sqlite3_bind_text(members, 1, line.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(members) == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(members, 1);
      row[reinterpret_cast<const char*>(sqlite3_column_text(members, 0))] =
          value == nullptr ? "" : reinterpret_cast<const char*>(value);
    }
    out.rows.push_back(std::move(row));
  }
  sqlite3_finalize(valid);
  sqlite3_finalize(members);
  sqlite3_close(db);
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> LinesOf(const std::string& bytes, int length) {
  std::vector<std::string> lines;
  for (size_t at = 0; at + static_cast<size_t>(length) <= bytes.size(); at += static_cast<size_t>(length) + 2) {
    lines.push_back(bytes.substr(at, static_cast<size_t>(length)));
  }
  return lines;
}

std::string In(const gen::InputLayout& layout, const std::string& line, std::string_view name) {
  const gen::LayoutField* f = layout.Find(name);
  return f == nullptr ? "" : line.substr(static_cast<size_t>(f->column - 1), static_cast<size_t>(f->length));
}

// DDMMYYYY -> YYYY-MM-DD.
std::string IsoOf(const std::string& ddmmyyyy) {
  return ddmmyyyy.substr(4, 4) + "-" + ddmmyyyy.substr(2, 2) + "-" + ddmmyyyy.substr(0, 2);
}

std::string Cents(int64_t cents) {
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100);
}

class E2eExportTest : public StoreTest {
 protected:
  void SetUp() override {
    SetUpStore("zefora_e2e_export");
    if (IsSkipped() || HasFatalFailure()) return;
    files_ = GeneratedFiles({6, 20, 40, 15, 11});
    ASSERT_FALSE(HasFailure());
    demo_->SetInputs(files_);
    ProgramRun run = demo_->Run({DemoParameters()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(Contains(run.err, "40 income records added")) << run.err;
    ASSERT_TRUE(Contains(run.err, "15 commission records added")) << run.err;
    // The archives are where the store says: SQLite's data set file only
    // without PostgreSQL.
    FileInfo info;
    bool sqlite_file =
        Env::Default()->GetFileInfo(demo_->ProcedureFolder() + "/ARCHIVI/001/vqstudio.sqlite", &info).ok();
    ASSERT_EQ(sqlite_file, GetParam() == Store::kSqlite);
  }

  // The output of a zefora-archive command that must succeed.
  std::string Archive(const std::vector<std::string>& args) {
    ProgramRun run = demo_->Archive(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  Rows Csv(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"export", "--format", "csv"};
    all.insert(all.end(), args.begin(), args.end());
    return FromCsv(Archive(all));
  }

  std::map<std::string, std::string> files_;
};

TEST_P(E2eExportTest, EveryIncomeLineIsFoundInTheDecodedExport) {
  // Agents and payees by the key of the input lines (fiscal code and type).
  std::map<std::string, std::string> agent_number, payee_number, payee_name;
  Rows agents = Csv({"--table", "1"});
  ASSERT_EQ(agents.rows.size(), 6u);
  for (size_t r = 0; r < agents.rows.size(); ++r) {
    agent_number[*agents.Get(r, "CHIAVE_CF")] = *agents.Get(r, "COD_SOST");
  }
  Rows payees = Csv({"--table", "4"});
  ASSERT_EQ(payees.rows.size(), 20u);
  for (size_t r = 0; r < payees.rows.size(); ++r) {
    payee_number[*payees.Get(r, "CHIAVE_CF")] = *payees.Get(r, "COD_PERC");
    payee_name[*payees.Get(r, "COD_PERC")] = *payees.Get(r, "DENOMINAZ");
  }

  // Income as CSV, commissions as JSON lines; records in key order, which is
  // the order of the lines (grouped by agent, agents numbered in file order).
  struct Kind {
    const char* file;
    const gen::InputLayout& layout;
    Rows rows;
  };
  Kind kinds[] = {
      {"CU-AUT", gen::AutLayout(), Csv({"--table", "26"})},
      {"CU-PRO", gen::ProLayout(), FromJsonLines(Archive({"export", "--table", "23", "--format", "jsonl"}))},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    std::vector<std::string> lines = LinesOf(files_[kind.file], kind.layout.record_length());
    ASSERT_EQ(kind.rows.rows.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      SCOPED_TRACE("line " + std::to_string(i + 1));
      std::string payee = payee_number[TrimRight(line.substr(20, 17))];
      EXPECT_EQ(kind.rows.Get(i, "COD_SOST"), agent_number[TrimRight(line.substr(3, 17))]);
      EXPECT_EQ(kind.rows.Get(i, "COD_PERC"), payee);
      EXPECT_EQ(kind.rows.Get(i, "DENOM_PERC"), payee_name[payee]);
      EXPECT_EQ(kind.rows.Get(i, "DATA_106"), IsoOf(In(kind.layout, line, "DATA_106")));
      int amounts = 0;
      for (const gen::LayoutField& f : kind.layout.fields()) {
        if (f.name.substr(0, 4) != "IMP_" || f.what.empty()) continue;
        std::optional<std::string> value = kind.rows.Get(i, std::string(f.name));
        ASSERT_TRUE(value.has_value()) << f.name;
        EXPECT_DOUBLE_EQ(std::stod(*value), TextToNumber(In(kind.layout, line, f.name))) << f.name;
        ++amounts;
      }
      EXPECT_GE(amounts, 3);
    }
  }
}

TEST_P(E2eExportTest, OneAgentsRecordsPayeesAndTotals) {
  std::vector<std::string> income = LinesOf(files_["CU-AUT"], kAutLength);
  std::vector<std::string> commissions = LinesOf(files_["CU-PRO"], kProLength);
  const std::string key = TrimRight(income.front().substr(3, 17));
  const std::string fiscal_code = TrimRight(income.front().substr(3, 16));

  // The agent's own income lines, their gross amounts in cents, its payees.
  size_t lines = 0;
  int64_t gross = 0;
  std::set<std::string> payee_keys;
  for (const std::string& line : income) {
    if (TrimRight(line.substr(3, 17)) != key) continue;
    ++lines;
    gross += std::llround(TextToNumber(In(gen::AutLayout(), line, "IMP_212")) * 100);
    payee_keys.insert(TrimRight(line.substr(20, 17)));
  }
  for (const std::string& line : commissions) {
    if (TrimRight(line.substr(3, 17)) == key) payee_keys.insert(TrimRight(line.substr(20, 17)));
  }

  Rows agent = Csv({"--table", "1", "--agent", fiscal_code});
  ASSERT_EQ(agent.rows.size(), 1u);
  const std::string number = *agent.Get(0, "COD_SOST");
  EXPECT_EQ(agent.Get(0, "CHIAVE_CF"), key);

  // By agent: its records only; the same by key range.
  Rows own = Csv({"--table", "26", "--agent", number});
  EXPECT_EQ(own.rows.size(), lines);
  for (size_t r = 0; r < own.rows.size(); ++r) EXPECT_EQ(own.Get(r, "COD_SOST"), number);
  EXPECT_EQ(Csv({"--table", "26", "--from", number, "--to", number}).rows, own.rows);
  Rows payees = Csv({"--table", "4", "--agent", number});
  std::set<std::string> found;
  for (size_t r = 0; r < payees.rows.size(); ++r) found.insert(*payees.Get(r, "CHIAVE_CF"));
  EXPECT_EQ(found, payee_keys);

  // The view: the same agent by number and by fiscal code, its records
  // counted and the gross amounts totalled.
  std::string view = Archive({"agent", number});
  EXPECT_EQ(Archive({"agent", fiscal_code}), view);
  EXPECT_TRUE(Contains(view, "Agent " + number + " (table 1, Sostituti d'imposta)\n")) << view;
  EXPECT_TRUE(Contains(view, "  last import ")) << view;
  EXPECT_TRUE(Contains(view, fmt::format("Self-employment income (table 26, Lavoro autonomo): {} record{}\n", lines,
                                         lines == 1 ? "" : "s")))
      << view;
  size_t header = view.find("  no. ", view.find("(table 26"));
  ASSERT_NE(header, std::string::npos) << view;
  std::string header_line = view.substr(header, view.find('\n', header) - header);
  size_t column_end = header_line.find("IMP_212") + 7;
  size_t total = view.find("\n  total", header);
  ASSERT_NE(total, std::string::npos) << view;
  std::string total_line = view.substr(total + 1, view.find('\n', total + 1) - total - 1);
  ASSERT_GE(total_line.size(), column_end) << view;
  std::string total_212 = total_line.substr(0, column_end);
  EXPECT_EQ(total_212.substr(total_212.find_last_of(' ') + 1), Cents(gross)) << view;
}

// The view's record manager. Another workstation stores one more income
// record of the agent right after the view has first read the agent's
// income records: when the view gives back the file handle it read them
// through.
class IncomeStoredAfterFirstRead : public RecmanComponentWrapper {
 public:
  IncomeStoredAfterFirstRead(std::unique_ptr<RecmanComponent> target, std::function<bool()> store)
      : RecmanComponentWrapper(std::move(target)), store_(std::move(store)) {}
  bool stored() const { return stored_; }

  int16_t MyBtrCall_GetGreaterOrEqual(int16_t op, std::string& block, std::string& data, int32_t& length,
                                      std::string& key, int16_t key_length, int16_t key_number) override {
    return Noted(RecmanComponentWrapper::MyBtrCall_GetGreaterOrEqual(op, block, data, length, key, key_length,
                                                                     key_number));
  }
  int16_t MyBtrCall_GetNext(int16_t op, std::string& block, std::string& data, int32_t& length, std::string& key,
                            int16_t key_length, int16_t key_number) override {
    return Noted(RecmanComponentWrapper::MyBtrCall_GetNext(op, block, data, length, key, key_length, key_number));
  }
  int16_t MyBtrCall_Close(int16_t op, std::string& block, std::string& data, int32_t& length, std::string& key,
                          int16_t key_length, int16_t key_number) override {
    int16_t status = RecmanComponentWrapper::MyBtrCall_Close(op, block, data, length, key, key_length, key_number);
    if (income_read_ && !tried_) {
      tried_ = true;
      stored_ = store_();
    }
    return status;
  }

 private:
  int16_t Noted(int16_t status) {
    if (status == 0 && LastRecordIlin() == 26) income_read_ = true;
    return status;
  }

  std::function<bool()> store_;
  bool income_read_ = false;
  bool tried_ = false;
  bool stored_ = false;
};

// The agent view's count and totals of a table are those of the rows it
// prints, even while another workstation adds a record of the agent as the
// view reads them.
TEST_P(E2eExportTest, TheAgentViewsTotalsAreThoseOfItsRowsWhileAnotherWorkstationWrites) {
  Env* env = Env::Default();
  ProcedureFields procedure;
  ASSERT_TRUE(procedure.Load(env, demo_->prefix(), demo_->ProcedureFolder()).ok());
  const std::vector<KeySegment> key = procedure.KeySegments(26, 1);
  ASSERT_GE(key.size(), 2u);
  // The first agent's last income record, stored again under a higher number.
  const std::vector<std::string> income = demo_->Records(26);
  ASSERT_FALSE(income.empty());
  const std::string number = At(income.front(), key.front().position, key.front().length);
  std::string another;
  for (const std::string& r : income) {
    if (At(r, key.front().position, key.front().length) == number) another = r;
  }
  another.replace(static_cast<size_t>(key.back().position - 1), static_cast<size_t>(key.back().length),
                  std::string(static_cast<size_t>(key.back().length), '9'));
  const int16_t file = procedure.FileOf(26);

  Registry registry(env, Registry::FileInPrefix(demo_->prefix()));
  void* object = nullptr;
  ASSERT_TRUE(ComponentLoader(env, &registry).Create(kRecmanProgId, &object).ok());
  std::unique_ptr<RecmanComponent> loaded(static_cast<RecmanComponent*>(object));
  auto* component =
      new IncomeStoredAfterFirstRead(std::move(loaded), [&] { return demo_->Insert(26, file, another); });
  ArchiveReader reader;
  ASSERT_TRUE(reader
                  .Open(env, std::unique_ptr<RecmanComponent>(component), demo_->prefix(),
                        demo_->DriveC(demo::kInstallRootName), demo_->ProcedureFolder())
                  .ok());
  AgentViewRequest request;
  request.agent = number;
  ::testing::internal::CaptureStdout();
  int status = RunAgentView(env, &reader, request);
  std::string view = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << view;
  ASSERT_TRUE(component->stored()) << "the other workstation's record went in while the view read";

  // The income table: its heading with the count, the column titles, the
  // rows, the totals.
  size_t heading = view.find("Self-employment income (table 26");
  ASSERT_NE(heading, std::string::npos) << view;
  size_t count_at = view.find("): ", heading) + 3;
  const long count = std::strtol(view.c_str() + count_at, nullptr, 10);
  size_t header = view.find('\n', heading) + 1;
  std::string header_line = view.substr(header, view.find('\n', header) - header);
  ASSERT_EQ(header_line.rfind("  no. ", 0), 0u) << view;
  size_t column_end = header_line.find("IMP_212") + 7;
  auto amount_of = [&](const std::string& line) {
    std::string cell = line.substr(0, column_end);
    return std::llround(std::stod(cell.substr(cell.find_last_of(' ') + 1)) * 100);
  };
  long rows = 0;
  int64_t sum = 0;
  std::string line;
  for (size_t at = view.find('\n', header) + 1;; at = view.find('\n', at) + 1) {
    line = view.substr(at, view.find('\n', at) - at);
    if (line.rfind("  total", 0) == 0 || line.empty()) break;
    ++rows;
    sum += amount_of(line);
  }
  ASSERT_EQ(line.rfind("  total", 0), 0u) << view;
  EXPECT_EQ(rows, count) << view;
  EXPECT_EQ(amount_of(line), sum) << view;
}

TEST_P(E2eExportTest, RawExportIsTheStoredBytesAndBadRequestsAreRefused) {
  std::string raw;
  for (const std::string& record : demo_->Records(26)) raw += record + "\r\n";
  EXPECT_EQ(Archive({"export", "--table", "26"}), raw);

  struct Refused {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Refused refused[] = {
      {{"export", "--table", "26", "--table", "23", "--format", "csv"}, 2, "CSV holds the records of one table"},
      {{"export", "--table", "801", "--agent", "1", "--format", "jsonl"}, 2, "table 801 is not kept per agent"},
      {{"export", "--table", "26", "--agent", "9999", "--format", "jsonl"}, 1, "no agent 9999"},
      {{"export", "--table", "500", "--format", "jsonl"}, 2, "no table 500"},
      {{"agent", "NOSUCHCODE00000X"}, 1, "no agent with fiscal code NOSUCHCODE00000X"},
      {{"agent", "a;b"}, 2, "give its number or its fiscal code"},
      {{"export", "--table", "26", "--format", "csv", "--delimiter", "\""}, 2, "cannot be a quote, a CR or an LF"},
      {{"export", "--table", "26", "--format", "csv", "--delimiter", ";;"}, 2, "one ASCII character"},
      {{"export", "--table", "26", "--format", "jsonl", "--decimal-comma"}, 2, "apply to --format csv only"},
      {{"export", "--table", "26", "--delimiter", ";"}, 2, "apply to --format csv only"},
      {{"export", "--table", "26", "--format", "jsonl", "--header", "descriptions"}, 2, "apply to --format csv only"},
  };
  for (const Refused& r : refused) {
    ProgramRun run = demo_->Archive(r.args);
    EXPECT_EQ(run.status, r.status) << r.says;
    EXPECT_TRUE(Contains(run.err, r.says)) << run.err;
    EXPECT_EQ(run.out, "") << r.says;
  }
}

// CSV for Italian spreadsheets: ";" between fields, numbers with a decimal
// comma, the fields' descriptions as column names where the procedure has
// them. Without the options the export is as it always was.
TEST_P(E2eExportTest, CsvForSpreadsheetsThatReadACommaAsTheDecimalMark) {
  const std::string plain = Archive({"export", "--table", "26", "--format", "csv"});
  const std::string italian =
      Archive({"export", "--table", "26", "--format", "csv", "--delimiter", ";", "--decimal-comma"});
  // The same rows, field for field, but for the amounts' decimal comma.
  const Rows rows = FromCsv(plain);
  const Rows semicolons = FromCsv(italian, ';');
  ASSERT_EQ(rows.rows.size(), 40u);
  ASSERT_EQ(semicolons.rows.size(), rows.rows.size());
  int amounts = 0;
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    ASSERT_EQ(semicolons.rows[r].size(), rows.rows[r].size());
    for (const auto& [column, value] : rows.rows[r]) {
      std::string comma = value;
      std::replace(comma.begin(), comma.end(), '.', ',');
      const bool amount = column.rfind("IMP_", 0) == 0 && !value.empty();
      EXPECT_EQ(semicolons.Get(r, column), amount ? comma : value) << column;
      amounts += amount && comma != value;
    }
  }
  EXPECT_GT(amounts, 0);
  std::string expected = plain.substr(0, plain.find("\r\n") + 2);
  std::replace(expected.begin(), expected.end(), ',', ';');
  EXPECT_EQ(italian.substr(0, expected.size()), expected);

  // A description for COD_SOST of table 26 in the field-code map: it names
  // that column with --header descriptions, the others keep their codes.
  const std::string map_path = demo_->ProcedureFolder() + "/CODCAMPIIMP.XML";
  std::string map = ReadHostFile(map_path);
  const std::string field = "<Campo Ilin=\"026\" Ip=\"002\" Codice=\"COD_SOST\"";
  const size_t at = map.find(field);
  ASSERT_NE(at, std::string::npos);
  map.insert(at + field.size(), " Descrizione=\"Codice sostituto; numero\"");
  WriteHostFile(map_path, map);
  const std::string described =
      Archive({"export", "--table", "26", "--format", "csv", "--delimiter", ";", "--header", "descriptions"});
  EXPECT_EQ(described.substr(0, described.find("\r\n")),
            "\"Codice sostituto; numero\";" + expected.substr(expected.find(';') + 1, expected.find("\r\n") -
                                                                                        expected.find(';') - 1));
  EXPECT_EQ(Archive({"export", "--table", "26", "--format", "csv"}), plain) << "the default export changed";
}

INSTANTIATE_TEST_SUITE_P(Stores, E2eExportTest, ::testing::Values(Store::kSqlite, Store::kPostgres),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return info.param == Store::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace zefora::e2e
