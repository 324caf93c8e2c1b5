/*
 * Turns the records a preview run changed, and the lines and values it set aside, into a report
 * per input file, then prints that report as text or as JSON. CollectPreview maps each change's
 * table to an input file and decodes the record through a decoder built once per table. It sorts
 * the result into created or updated agents and payees, or into per-agent counts and cent totals
 * of added income and commission records. PreviewText and PreviewJson only read the filled
 * PreviewReport, so CollectPreview must run first; both walk the files in kInputFiles order.
 */
#include "run/preview_report.h"

#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "archive/record_decoder.h"
#include "archive/value_text_check.h"
#include "import/agent_import.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"
#include "platform/cp1252.h"
#include "run/input_files.h"
#include "run/run_report.h"

namespace zefora {
namespace {

// These index both kInputFiles and report->files, so they must follow that order.
constexpr size_t kAgentsFile = 0, kPayeesFile = 1, kIncomeFile = 2, kCommissionsFile = 3;
// The two column types the code counts as doubles; IsAmount requires one of them.
constexpr int16_t kDoubleType = 8, kDoubleType2 = 28;

// The input file whose lines write `table`; -1 for a table none of them
// reports (the agents' status records).
int FileOfTable(int16_t table) {
  // Only these four tables are reported; CollectPreview skips every change to any other table.
  switch (table) {
    case kAgentTable: return kAgentsFile;
    case kPayeeTable: return kPayeesFile;
    case kSelfEmploymentTable: return kIncomeFile;
    case kCommissionTable: return kCommissionsFile;
    default: return -1;
  }
}

// Only trailing blanks are removed: "  AB  " becomes "  AB".
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A double column with at least two decimals counts as an amount: 2 decimals qualifies, 1 or 0
// does not.
bool IsAmount(const FieldColumn& c) { return (c.type == kDoubleType || c.type == kDoubleType2) && c.decimals > 1; }

// Splitting off the magnitude keeps the sign visible even below one unit: -5 gives "-0.05" and
// 12345 gives "123.45".
std::string Cents(int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  uint64_t magnitude = static_cast<uint64_t>(cents < 0 ? -cents : cents);
  return fmt::format("{}{}.{:02d}", sign, magnitude / 100, magnitude % 100);
}

// The decoders of the reported tables, made once.
class Decoders {
 public:
  explicit Decoders(const ProcedureFields* procedure) : procedure_(procedure) {}
  // Answers null when there is no procedure or it lacks the table. Otherwise it builds the table's
  // decoder on first use and keeps it, so later changes to the same table reuse it and the pointer
  // stays valid while this object lives.
  RecordDecoder* Of(int16_t table) {
    if (procedure_ == nullptr || !procedure_->HasTable(table)) return nullptr;
    auto it = decoders_.find(table);
    if (it == decoders_.end()) {
      it = decoders_
               .emplace(table, std::make_unique<RecordDecoder>(table, procedure_->RecordLength(table),
                                                               ExportColumns(*procedure_, table, false)))
               .first;
    }
    return it->second.get();
  }

 private:
  const ProcedureFields* procedure_;
  std::map<int16_t, std::unique_ptr<RecordDecoder>> decoders_;
};

// The value of field `code` in the values just decoded; empty when none.
std::string ValueOf(const RecordDecoder& decoder, const std::vector<DecodedValue>& values, std::string_view code) {
  // Values are matched to columns by index, so they must come from this decoder's Decode. The
  // first column with the code wins, and an empty value and a missing column both answer empty.
  const std::vector<FieldColumn>& columns = decoder.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].code == code) return values[i].text;
  }
  return std::string();
}

// Key 1 of the record just decoded: its fields one after the other.
std::string KeyOf(const RecordDecoder& decoder, const std::vector<DecodedValue>& values) {
  std::string key;
  const std::vector<FieldColumn>& columns = decoder.columns();
  // Key columns are joined in column order with no separator.
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].key) key += values[i].text;
  }
  return key;
}

PreviewPerson PersonOf(int16_t table, RecordDecoder* decoder, const std::string& record) {
  PreviewPerson person;
  person.table = table;
  // Without a decoder the person carries only its table; number, name and fiscal code stay empty.
  if (decoder == nullptr) return person;
  const std::vector<DecodedValue>& values = decoder->Decode(record);
  person.number = KeyOf(*decoder, values);
  person.name = ValueOf(*decoder, values, "DENOMINAZ");
  // The search key: the fiscal code in 16 characters, then its type.
  std::string key = ValueOf(*decoder, values, "CHIAVE_CF");
  // A 17-character key splits into the trimmed 16-character code, a blank and the type: "ABCDEF"
  // padded to 16, then "2", gives "ABCDEF 2". A key of any other length is only trimmed.
  person.fiscal_code = key.size() == 17 ? Trimmed(key.substr(0, 16)) + " " + key.substr(16) : Trimmed(key);
  return person;
}

void AddPerson(const PreviewRecordChange& change, RecordDecoder* decoder, PreviewFile* file) {
  // A created record has no before, so only its decoded after is kept, with no field changes.
  if (change.created) {
    file->created.push_back(PersonOf(change.ilin, decoder, change.after));
    return;
  }
  PreviewPerson person = PersonOf(change.ilin, decoder, change.after);
  if (decoder != nullptr) {
    // The before values are copied, while the after values are held by reference, so they keep
    // their values once the second Decode runs.
    std::vector<DecodedValue> before = decoder->Decode(change.before);
    const std::vector<DecodedValue>& after = decoder->Decode(change.after);
    for (size_t i = 0; i < after.size(); ++i) {
      // A field counts as changed when its kind or its text differs. A person with no such field
      // is still listed, and the text then says only "updated".
      if (before[i].kind == after[i].kind && before[i].text == after[i].text) continue;
      person.changes.push_back({Cp1252ToUtf8(decoder->columns()[i].code), before[i].text, after[i].text});
    }
  }
  file->updated.push_back(std::move(person));
}

void AddRecord(const PreviewRecordChange& change, RecordDecoder* decoder, PreviewFile* file) {
  std::string agent;
  // Records are grouped by table and COD_SOST. Without a decoder the agent is empty, so all
  // records of a table fall into one group.
  if (decoder != nullptr) agent = ValueOf(*decoder, decoder->Decode(change.after), "COD_SOST");
  PreviewAgentRecords* entry = nullptr;
  for (PreviewAgentRecords& a : file->added) {
    if (a.table == change.ilin && a.agent == agent) entry = &a;
  }
  if (entry == nullptr) {
    file->added.push_back(PreviewAgentRecords{change.ilin, agent, 0, {}});
    entry = &file->added.back();
    // A new group starts with one zero total per amount column, in column order. The sum loop
    // below walks the columns in the same order, so amount indexes the matching total.
    if (decoder != nullptr) {
      for (const FieldColumn& c : decoder->columns()) {
        if (IsAmount(c)) entry->totals_cents.emplace_back(Cp1252ToUtf8(c.code), 0);
      }
    }
  }
  ++entry->records;
  if (decoder == nullptr) return;
  size_t amount = 0;
  for (const FieldColumn& c : decoder->columns()) {
    if (!IsAmount(c)) continue;
    double value = decoder->Number(c);
    // Each value is rounded to whole cents before adding, e.g. 19.99 gives 1999. A non-finite
    // value adds nothing but still advances amount, so later totals stay aligned.
    if (std::isfinite(value)) entry->totals_cents[amount].second += std::llround(value * 100);
    ++amount;
  }
}

std::string Shown(const std::string& value) { return value.empty() ? "(blank)" : value; }

// Any table other than the agents' table reads as a payee.
const char* PersonWord(int16_t table) { return table == kAgentTable ? "agent" : "payee"; }

}  // namespace

void CollectPreview(const std::vector<PreviewRecordChange>& changes, const ProcedureFields* procedure,
                    const ImportSummary& summary, const std::vector<RejectFiles::KeptLine>& skipped,
                    const std::vector<RejectFiles::KeptValue>& values, PreviewReport* report) {
  // There is one PreviewFile per input file, each with its summary, even for files that were not
  // read.
  report->files.assign(kInputFiles.size(), PreviewFile());
  for (size_t i = 0; i < kInputFiles.size(); ++i) report->files[i].summary = summary.file(i);
  Decoders decoders(procedure);
  for (const PreviewRecordChange& change : changes) {
    int index = FileOfTable(change.ilin);
    // Deleted records, and tables no file reports, are left out.
    if (index < 0 || change.deleted) continue;
    PreviewFile* file = &report->files[static_cast<size_t>(index)];
    RecordDecoder* decoder = decoders.Of(change.ilin);
    // Agents and payees list both creations and updates. Income and commission files report only
    // added records, so updates to those tables are dropped.
    if (index == kAgentsFile || index == kPayeesFile) {
      AddPerson(change, decoder, file);
    } else if (change.created) {
      AddRecord(change, decoder, file);
    }
  }
  // Totals that stay 0 say nothing.
  for (PreviewFile& file : report->files) {
    // Zeros are removed only after every record is summed, so a total that sums back to 0, such as
    // 5.00 and -5.00, is dropped too.
    for (PreviewAgentRecords& a : file.added) {
      std::vector<std::pair<std::string, int64_t>> kept;
      for (auto& total : a.totals_cents) {
        if (total.second != 0) kept.push_back(total);
      }
      a.totals_cents = std::move(kept);
    }
  }
  for (const RejectFiles::KeptLine& line : skipped) {
    for (size_t i = 0; i < kInputFiles.size(); ++i) {
      // Lines and values are matched by file name; one whose name matches no input file appears
      // nowhere.
      if (line.file_name == kInputFiles[i].name) report->files[i].skipped.push_back(line);
    }
  }
  for (const RejectFiles::KeptValue& value : values) {
    for (size_t i = 0; i < kInputFiles.size(); ++i) {
      if (value.file_name == kInputFiles[i].name) report->files[i].values.push_back(value);
    }
  }
}

std::string PreviewText(const PreviewReport& report) {
  std::string out = fmt::format("zefora: preview of the import of {} into archive {}: nothing was written\n",
                                report.input_folder, report.archive);
  if (!report.decoding_problem.empty()) {
    out += "  (the fields cannot be decoded: " + report.decoding_problem + ")\n";
  }
  // The "about" mark goes only on the numbers of created persons.
  const char* about = report.numbers_about ? "about " : "";
  for (const PreviewFile& file : report.files) {
    const FileSummary& f = file.summary;
    // A file that was not imported gets a single line, "not read" when present and "not present"
    // otherwise, and none of its changes are printed.
    if (!f.imported) {
      out += fmt::format("{:<8} {}\n", f.name, f.present ? "not read" : "not present");
      continue;
    }
    out += fmt::format("{:<8} {} lines read\n", f.name, f.lines_read);
    for (const PreviewPerson& p : file.created) {
      out += fmt::format("  {} {}{} {} ({}) would be created\n", PersonWord(p.table), about, p.number, p.name,
                         Trimmed(p.fiscal_code));
    }
    for (const PreviewPerson& p : file.updated) {
      // Field changes follow on the same line, e.g. "agent 12 NAME: CODE A → B; CODE2 (blank) →
      // C".
      out += fmt::format("  {} {} {}:", PersonWord(p.table), p.number, p.name);
      if (p.changes.empty()) out += " updated";
      for (size_t i = 0; i < p.changes.size(); ++i) {
        const PreviewFieldChange& c = p.changes[i];
        out += fmt::format("{} {} {} \u2192 {}", i == 0 ? "" : ";", c.field, Shown(c.before), Shown(c.after));
      }
      out += "\n";
    }
    if (f.unchanged > 0) {
      out += fmt::format("  {} {} unchanged\n", f.unchanged, f.unchanged == 1 ? "line leaves its record" : "lines leave their records");
    }
    for (const PreviewAgentRecords& a : file.added) {
      // Gives e.g. "agent 7: 3 income records would be added, totals CODE 12.34"; any table other
      // than income prints as commission.
      out += fmt::format("  agent {}: {} {} record{} would be added", a.agent, a.records,
                         a.table == kSelfEmploymentTable ? "income" : "commission", a.records == 1 ? "" : "s");
      for (size_t i = 0; i < a.totals_cents.size(); ++i) {
        out += fmt::format("{} {} {}", i == 0 ? ", totals" : ",", a.totals_cents[i].first,
                           Cents(a.totals_cents[i].second));
      }
      out += "\n";
    }
    for (const RejectFiles::KeptLine& line : file.skipped) {
      out += fmt::format("  line {} ({}) would be skipped: {}\n", line.line_number,
                         Trimmed(Cp1252ToUtf8(line.key)), InfoOf(line.reason).text);
    }
    for (const RejectFiles::KeptValue& v : file.values) {
      out += fmt::format("  line {} field {} (columns {}-{}): \"{}\" would be {}, {}\n", v.line_number,
                         v.value.field.empty() ? "-" : v.value.field, v.value.first_column, v.value.last_column,
                         Cp1252ToUtf8(v.value.text), v.refused ? "refused" : "stored as \"" + v.value.stored + "\"",
                         ValueProblemText(v.value.problem));
    }
  }
  out += fmt::format("exit status {} ({})\n", report.exit_status, report.outcome);
  return out;
}

std::string PreviewJson(const PreviewReport& report) {
  // The JSON is built by hand: strings go through JsonString, numbers and booleans are written
  // bare, and Cents yields a bare number such as -0.05.
  std::string out = "{\n  \"preview\": true,\n";
  out += "  \"input_folder\": " + JsonString(report.input_folder) + ",\n";
  out += "  \"archive\": " + JsonString(report.archive) + ",\n";
  out += std::string("  \"numbers_about\": ") + (report.numbers_about ? "true" : "false") + ",\n";
  // decoding_problem is written only when it is set.
  if (!report.decoding_problem.empty()) out += "  \"decoding_problem\": " + JsonString(report.decoding_problem) + ",\n";
  out += "  \"exit_status\": " + std::to_string(report.exit_status) + ",\n";
  out += "  \"outcome\": " + JsonString(report.outcome) + ",\n";
  out += "  \"files\": [";
  for (size_t i = 0; i < report.files.size(); ++i) {
    const PreviewFile& file = report.files[i];
    const FileSummary& f = file.summary;
    // Each file object after the first is preceded by a comma. The lists inside it are joined the
    // same way, with an empty accumulator meaning the first element.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"name\": " + JsonString(f.name) + ", \"present\": " + (f.present ? "true" : "false") +
           ", \"lines_read\": " + std::to_string(f.lines_read) + ", \"unchanged\": " + std::to_string(f.unchanged);
    std::string created, updated, added, skipped, values;
    for (const PreviewPerson& p : file.created) {
      created += std::string(created.empty() ? "" : ", ") + "{\"table\": " + std::to_string(p.table) +
                 ", \"number\": " + JsonString(p.number) + ", \"name\": " + JsonString(p.name) +
                 ", \"fiscal_code\": " + JsonString(Trimmed(p.fiscal_code)) + "}";
    }
    for (const PreviewPerson& p : file.updated) {
      std::string changes;
      for (const PreviewFieldChange& c : p.changes) {
        changes += std::string(changes.empty() ? "" : ", ") + "{\"field\": " + JsonString(c.field) +
                   ", \"before\": " + JsonString(c.before) + ", \"after\": " + JsonString(c.after) + "}";
      }
      updated += std::string(updated.empty() ? "" : ", ") + "{\"table\": " + std::to_string(p.table) +
                 ", \"number\": " + JsonString(p.number) + ", \"name\": " + JsonString(p.name) +
                 ", \"changes\": [" + changes + "]}";
    }
    for (const PreviewAgentRecords& a : file.added) {
      std::string totals;
      for (const auto& t : a.totals_cents) {
        // Each total becomes a member keyed by its field code, so totals is an object rather than
        // an array.
        totals += std::string(totals.empty() ? "" : ", ") + JsonString(t.first) + ": " + Cents(t.second);
      }
      added += std::string(added.empty() ? "" : ", ") + "{\"table\": " + std::to_string(a.table) +
               ", \"agent\": " + JsonString(a.agent) + ", \"records\": " + std::to_string(a.records) +
               ", \"totals\": {" + totals + "}}";
    }
    for (const RejectFiles::KeptLine& line : file.skipped) {
      const SkipReasonInfo& info = InfoOf(line.reason);
      skipped += std::string(skipped.empty() ? "" : ", ") + "{\"line\": " + std::to_string(line.line_number) +
                 ", \"key\": " + JsonString(Trimmed(Cp1252ToUtf8(line.key))) + ", \"reason\": " +
                 JsonString(info.name) + ", \"class\": " + JsonString(SkipClassName(info.skip_class)) + "}";
    }
    for (const RejectFiles::KeptValue& v : file.values) {
      values += std::string(values.empty() ? "" : ", ") + "{\"line\": " + std::to_string(v.line_number) +
                ", \"field\": " + JsonString(v.value.field) + ", \"columns\": " +
                JsonString(fmt::format("{}-{}", v.value.first_column, v.value.last_column)) +
                ", \"text\": " + JsonString(Cp1252ToUtf8(v.value.text)) + ", \"stored\": " +
                JsonString(Cp1252ToUtf8(v.value.stored)) + ", \"problem\": " +
                JsonString(ValueProblemText(v.value.problem)) + ", \"refused\": " + (v.refused ? "true" : "false") +
                "}";
    }
    out += ",\n     \"created\": [" + created + "],\n     \"updated\": [" + updated + "],\n     \"added\": [" + added +
           "],\n     \"skipped\": [" + skipped + "],\n     \"values_to_check\": [" + values + "]}";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace zefora
