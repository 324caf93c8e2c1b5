/*
 * Prints one withholding agent for the command line: its main fields, its status record, then its
 * self-employment income and commission records as aligned tables with totals. Run loads the
 * procedure's catalogue, resolves the agent through FindAgent, and calls each print step in turn,
 * stopping at the first failure. The agent's number is the key prefix for every table read. The
 * income and commission tables share a payee scan and a cache of payee fiscal codes, both kept in
 * the AgentView. Output goes to stdout in pieces, and write failures become an IoError that maps
 * to exit code 1.
 */
#include "archive_dump/agent_view.h"
#include "platform/translate.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "archive_dump/agent_lookup.h"
#include "archive/procedure_fields.h"
#include "archive/record_decoder.h"
#include "archive_dump/record_scan.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

// The exit codes: kUsage is returned only when FindAgent rejects the name as Invalid; kFailed
// covers load, read and write errors.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Fields of the procedure that the view names.
constexpr char kPayeeNameField[] = "DENOM_PERC";
constexpr char kImportDateField[] = "DATA_IMPORT";  // DDMMYYYY
constexpr char kImportTimeField[] = "ORA_IMPORT";   // HHMMSS
constexpr char kImportUserField[] = "UTENTE_IMPORT";
// Key 3 of the payees' table: fiscal code and, last, its type.
constexpr int kFiscalCodeKey = 3;

// The agent's main fields besides its keys (shown when they hold a value):
// kind, codes, address, contacts and offices.
constexpr const char* kMainAgentFields[] = {
    "TIPO_PERS", "CF_PF",  "PIVA_PF", "CF_PNF",   "PIVA_PNF", "INDIRIZZO_A", "CAP_A",
    "COMUNE_A",  "PROV_A", "NAZIONE", "TELEFONO", "EMAIL",    "SEDE_INPS",   "SEDE_INAIL",
};

// A field counts as main when it lies wholly inside a span of keys 1 to 3, or when its code is
// listed. For example, a key segment at position 1 of length 4 gives the span [1, 5), which covers
// a field at position 1 of length 4, because 1 >= 1 and 5 <= 5.
bool IsMainAgentField(const FieldColumn& f, const std::vector<std::pair<int, int>>& key_spans) {
  for (const auto& [from, to] : key_spans) {
    if (f.position() >= from && f.position() + f.length <= to) return true;
  }
  for (const char* code : kMainAgentFields) {
    if (f.code == code) return true;
  }
  return false;
}

// What the marks of the status record tell, where the view knows it.
struct MarkMeaning {
  const char* code;
  const char* meaning;
};
constexpr MarkMeaning kMarks[] = {
    {"FLAG_AUT", "self-employment income imported"},
    {"BLOCCO_AUT", "X: CU-AUT lines of this agent are not imported"},
    {"FLAG_PRO", "commissions imported"},
    {"BLOCCO_PRO", "X: CU-PRO lines of this agent are not imported"},
    {"FLAG_348", "set by an income import"},
    {"FLAG_350", "set by a commission import"},
    {"FLAG_CU", "set by an income or commission import"},
};

// Unknown codes get an empty text; PrintStatus checks the first byte before appending a meaning.
const char* MeaningOf(const std::string& code) {
  for (const MarkMeaning& m : kMarks) {
    if (code == m.code) return m.meaning;
  }
  return "";
}

// Characters of a UTF-8 text (its width on a terminal, near enough).
size_t Width(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A text already as wide as `width` or wider comes back whole, never cut.
std::string PadRight(const std::string& text, size_t width) {
  size_t w = Width(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  size_t w = Width(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// An amount held as whole units of its last decimal, written with them.
std::string FormatUnits(int64_t units, int decimals) {
  if (decimals <= 0) return fmt::format("{}", units);
  int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  uint64_t magnitude = units < 0 ? static_cast<uint64_t>(-(units + 1)) + 1 : static_cast<uint64_t>(units);
  return fmt::format("{}{}.{:0{}}", units < 0 ? "-" : "", magnitude / static_cast<uint64_t>(scale),
                     magnitude % static_cast<uint64_t>(scale), decimals);
}

// The first byte of every record: its kind ("I" for a record the program
// made), not data.
bool IsRecordType(const FieldColumn& f) { return f.position() == 1 && f.length == 1; }

// Only these field types with more than one decimal are summed; the totals keep one decimal fewer
// than the field declares.
bool IsAmount(const FieldColumn& f) { return (f.type == 8 || f.type == 28) && f.decimals > 1; }

// True only when every byte of `text` reached stdout.
bool Write(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

Status Written(const std::string& text) {
  return Write(text) ? Status::Ok() : Status::IoError("cannot write the output");
}

// One column of a records table.
struct Column {
  // The looked-up fiscal code column uses fields.size() here, one past the decoder's columns, so
  // it has a width slot but no decoded value.
  size_t field = 0;  // index in the decoder's columns
  std::string title;
  bool right = false;  // numbers are aligned on the right
  size_t width = 0;
  int decimals = 0;   // amounts: decimals of the total
  int64_t total = 0;  // amounts: the sum, in units of the last decimal
};

// procedure_ is filled by Run before any print step uses it, and agent_ is filled by FindAgent.
// payees_ is reopened by each PrintRecords whose table has a payee field, while payee_codes_
// persists, so a payee met in both tables is looked up once.
class AgentView {
 public:
  AgentView(Env* env, ArchiveReader* reader, bool all_fields) : env_(env), reader_(reader), all_fields_(all_fields) {}
  int Run(const AgentViewRequest& request);

 private:
  bool PrintAgent();
  Status PrintStatus();
  Status PrintRecords(int16_t table, const char* title);
  // The fiscal code of payee `number`, from the payees' table; empty when
  // the payee is not there.
  std::string PayeeFiscalCode(const std::string& number);

  Env* env_;
  ArchiveReader* reader_;
  bool all_fields_;
  ProcedureFields procedure_;
  FoundAgent agent_;
  std::unique_ptr<RecordScan> payees_;
  std::map<std::string, std::string> payee_codes_;
};

// A heading: the text and the table's number and description.
std::string Heading(const std::string& title, int table, const std::string& description) {
  std::string text = fmt::format("{} (table {}", title, table);
  if (!description.empty()) text += ", " + Cp1252ToUtf8(description);
  return text + ")";
}

// Returns false only when the write fails. The code column is as wide as the longest code shown,
// so the values line up.
bool AgentView::PrintAgent() {
  RecordDecoder decoder(kAgentTable, procedure_.RecordLength(kAgentTable),
                        ExportColumns(procedure_, kAgentTable, /*fillers=*/false));
  const std::vector<DecodedValue>& values = decoder.Decode(agent_.record);
  // The spans of the agent's keys 1 to 3 (number, name, fiscal code).
  std::vector<std::pair<int, int>> key_spans;
  for (int key = 1; key <= 3; ++key) {
    for (const KeySegment& seg : procedure_.KeySegments(kAgentTable, key)) {
      key_spans.emplace_back(seg.position, seg.position + seg.length);
    }
  }
  std::vector<std::pair<std::string, std::string>> shown;  // code, value
  for (size_t i = 0; i < values.size(); ++i) {
    const DecodedValue& v = values[i];
    const FieldColumn& c = decoder.columns()[i];
    // A number 0 is no value, except for a combo code, where 0 is a choice.
    bool empty = v.kind == ValueKind::kNull || v.text.empty() ||
                 (v.kind == ValueKind::kNumber && !c.combo && decoder.Number(c) == 0);
    if (empty || IsRecordType(c) || (!all_fields_ && !IsMainAgentField(c, key_spans))) continue;
    shown.emplace_back(Cp1252ToUtf8(c.code), v.text);
  }
  size_t width = 0;
  for (const auto& [code, value] : shown) width = std::max(width, Width(code));
  std::string out =
      Heading("Agent " + Cp1252ToUtf8(agent_.number), kAgentTable, procedure_.Description(kAgentTable)) + "\n";
  for (const auto& [code, value] : shown) out += "  " + PadRight(code, width) + "  " + value + "\n";
  return Write(out);
}

// The callback returns false on the first record under the agent's number, so only that record is
// decoded. A missing record is reported as a line, not as an error.
Status AgentView::PrintStatus() {
  const int16_t table = kAgentStatusTable;
  std::string out = "\n" + Heading("Status record", table, procedure_.Description(table)) + "\n";
  if (!procedure_.HasTable(table)) return Written(out + "  the catalogue has no such table\n");
  RecordDecoder decoder(table, procedure_.RecordLength(table), ExportColumns(procedure_, table, false));
  std::string record;
  bool found = false;
  KeyRange range;
  range.prefix = agent_.number;
  Status s = ScanTable(reader_->component(), procedure_.FileOf(table), table, range, [&](const RecordScan& scan) {
    record = scan.record();
    found = true;
    return false;
  });
  if (!s.ok()) return s;
  if (!found) {
    out += "  none: no import has stamped this agent\n";
  } else {
    const std::vector<DecodedValue>& values = decoder.Decode(record);
    const std::vector<FieldColumn>& columns = decoder.columns();
    auto value_of = [&](const char* code) -> std::string {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].code == code) return values[i].text;
      }
      return std::string();
    };
    std::string date = value_of(kImportDateField), time = value_of(kImportTimeField);
    // An 8-character date is split 2/2/4 with slashes, and a 6-character time 2/2/2 with colons;
    // other lengths are printed as stored.
    if (date.size() == 8) date = date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4);
    if (time.size() == 6) time = time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4);
    // The label width spans every column code, including the skipped ones, so the "last import"
    // line aligns with the marks.
    size_t width = Width("last import");
    for (const FieldColumn& c : columns) width = std::max(width, Width(Cp1252ToUtf8(c.code)));
    std::string user = value_of(kImportUserField);
    out += fmt::format("  {}  {} {}, user {}\n", PadRight("last import", width), date.empty() ? "-" : date,
                       time.empty() ? "-" : time, user.empty() ? "-" : user);
    for (size_t i = 0; i < columns.size(); ++i) {
      const FieldColumn& c = columns[i];
      bool stamp = c.code == kImportDateField || c.code == kImportTimeField || c.code == kImportUserField;
      if (c.key || IsRecordType(c) || stamp) continue;
      std::string shown = values[i].text.empty() ? "-" : values[i].text;
      // Values are padded to two characters so that meanings start in one column; the
      // trailing-space trim below removes the padding on lines without a meaning.
      std::string line = "  " + PadRight(Cp1252ToUtf8(c.code), width) + "  " + PadRight(shown, 2);
      const char* meaning = MeaningOf(c.code);
      if (*meaning != '\0') line += "  " + std::string(meaning);
      while (line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  return Written(out);
}

// Empty results are cached too, so a payee missing from the payees' table is searched for only
// once.
std::string AgentView::PayeeFiscalCode(const std::string& number) {
  auto cached = payee_codes_.find(number);
  if (cached != payee_codes_.end()) return cached->second;
  std::string code;
  if (payees_ != nullptr && payees_->Find(0, number) && payees_->table() == kPayeeTable) {
    for (const KeySegment& seg : procedure_.KeySegments(kPayeeTable, kFiscalCodeKey)) {
      code += RecordField(payees_->record(), seg.position, seg.length);
    }
    // Key 3 ends in the one-byte type, which is dropped before the code's trailing blanks are
    // trimmed.
    if (!code.empty()) code.pop_back();  // the type
    while (!code.empty() && code.back() == ' ') code.pop_back();
    code = Cp1252ToUtf8(code);
  }
  payee_codes_[number] = code;
  return code;
}

// Reads the agent's records of `table` once, decides the columns from what they hold, prints a
// title row, one row per record and a totals row.
Status AgentView::PrintRecords(int16_t table, const char* title) {
  std::string out = "\n" + Heading(title, table, procedure_.Description(table));
  if (!procedure_.HasTable(table)) return Written(out + ": the catalogue has no such table\n");
  RecordDecoder decoder(table, procedure_.RecordLength(table), ExportColumns(procedure_, table, false));
  const std::vector<FieldColumn>& fields = decoder.columns();
  KeyRange range;
  range.prefix = agent_.number;
  int16_t file = procedure_.FileOf(table);

  // The record's number: the field of the last segment of key 1.
  std::vector<KeySegment> key = procedure_.KeySegments(table, 1);
  std::vector<Column> columns;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The "no." column goes first: the key field starting at the last segment of key 1.
    if (!key.empty() && fields[i].key && fields[i].position() == key.back().position) {
      columns.push_back(Column{i, "no.", false, 0, 0, 0});
    }
  }
  // One read of the agent's records: the count, the columns and the totals
  // are those of the very rows printed, whatever another workstation writes
  // meanwhile (a second read could find a record the first did not).
  std::vector<std::string> records;
  Status s = ScanTable(reader_->component(), file, table, range, [&](const RecordScan& scan) {
    records.push_back(scan.record());
    return true;
  });
  if (!s.ok()) return s;
  const uint64_t count = records.size();

  // Which dates and amounts hold something, the totals, the widths.
  std::vector<bool> used(fields.size(), false);
  std::vector<int64_t> totals(fields.size(), 0);
  // One slot more than the fields, for the fiscal code column that is looked up rather than
  // decoded.
  std::vector<size_t> widths(fields.size() + 1, 0);
  for (const std::string& record : records) {
    const std::vector<DecodedValue>& values = decoder.Decode(record);
    for (size_t i = 0; i < fields.size(); ++i) {
      widths[i] = std::max(widths[i], Width(values[i].text));
      if (fields[i].type == 11 && values[i].kind != ValueKind::kNull) used[i] = true;
      if (IsAmount(fields[i])) {
        double v = decoder.Number(fields[i]);
        if (v != 0) used[i] = true;
        // The total is kept as an integer in units of decimals - 1. With 3 declared decimals,
        // 12.34 becomes llround(12.34 * 100) = 1234 and is printed back as "12.34"; rounding keeps
        // 1233.9999 from becoming 1233.
        totals[i] += std::llround(v * std::pow(10.0, fields[i].decimals - 1));
      }
    }
  }
  out += fmt::format(": {} record{}\n", count, count == 1 ? "" : "s");
  // With no records only the count line is written, without a title row.
  if (count == 0) return Written(out);

  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 11 && used[i]) columns.push_back(Column{i, Cp1252ToUtf8(fields[i].code), false, 0, 0, 0});
  }
  const FieldColumn* payee = ProcedureFields::Find(fields, kPayeeNumberField);
  const FieldColumn* payee_name = ProcedureFields::Find(fields, kPayeeNameField);
  const size_t looked_up = fields.size();  // the column of the payee's fiscal code
  if (payee != nullptr) {
    columns.push_back(Column{static_cast<size_t>(payee - fields.data()), "payee", false, 0, 0, 0});
    int code_length = 0;
    for (const KeySegment& seg : procedure_.KeySegments(kPayeeTable, kFiscalCodeKey)) code_length += seg.length;
    // The type byte is dropped from the shown code, hence one less than key 3's length; the max
    // keeps the value at 0 when key 3 has no segments.
    widths[looked_up] = static_cast<size_t>(std::max(code_length - 1, 0));
    columns.push_back(Column{looked_up, "fiscal code", false, 0, 0, 0});
  }
  if (payee_name != nullptr) {
    columns.push_back(Column{static_cast<size_t>(payee_name - fields.data()), "name", false, 0, 0, 0});
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (IsAmount(fields[i]) && used[i]) {
      columns.push_back(Column{i, Cp1252ToUtf8(fields[i].code), true, 0, fields[i].decimals - 1, totals[i]});
    }
  }
  // A column is as wide as its title, its widest value and, for amounts, the text of its total.
  for (Column& c : columns) {
    c.width = std::max(Width(c.title), widths[c.field]);
    if (c.right) c.width = std::max(c.width, FormatUnits(c.total, c.decimals).size());
  }
  // Each column is preceded by a space after a leading one, giving a two-space indent; trailing
  // blanks are trimmed from the line.
  auto line_of = [&](auto&& text_of) {
    std::string line = " ";
    for (const Column& c : columns)
      line += " " + (c.right ? PadLeft(text_of(c), c.width) : PadRight(text_of(c), c.width));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
  };
  out += line_of([](const Column& c) { return c.title; });

  // The rows, then the totals.
  if (payee != nullptr) {
    payees_ = std::make_unique<RecordScan>(reader_->component());
    // A failed open returns before anything of this table is written, since the heading and title
    // row are still in `out`.
    if (Status opened = payees_->Open(procedure_.FileOf(kPayeeTable)); !opened.ok()) return opened;
  }
  bool written = Write(out);
  out.clear();
  for (const std::string& record : records) {
    const std::vector<DecodedValue>& values = decoder.Decode(record);
    out += line_of([&](const Column& c) {
      if (c.field == looked_up) return PayeeFiscalCode(RecordField(record, payee->position(), payee->length));
      return values[c.field].text;
    });
    // Output is flushed about every 64 KiB, and the loop stops after the first failed write.
    if (out.size() > (1 << 16)) {
      written = written && Write(out);
      out.clear();
    }
    if (!written) break;
  }
  // If a payee lookup failed, the totals row is left out and the scan's error is returned after
  // the rows already built are written.
  if (!payees_ || payees_->status().ok()) {
    bool first = true;
    out += line_of([&](const Column& c) {
      if (c.right) return FormatUnits(c.total, c.decimals);
      // "total" goes in the first column that is not an amount; the others stay blank.
      if (first) {
        first = false;
        return std::string("total");
      }
      return std::string();
    });
  }
  written = written && Write(out);
  if (payees_ && !payees_->status().ok()) return payees_->status();
  return written ? Status::Ok() : Status::IoError("cannot write the output");
}

// FindAgent's message is written without the status prefix, as text meant for the user. The final
// fflush catches write errors still held in stdout's buffer.
int AgentView::Run(const AgentViewRequest& request) {
  Status s = procedure_.Load(env_, reader_->prefix(), reader_->procedure_folder());
  if (!s.ok()) {
    env_->WriteError("zefora-archive: " + s.ToString() + "\n");
    return kFailed;
  }
  s = FindAgent(reader_->component(), procedure_, request.agent, &agent_);
  if (!s.ok()) {
    env_->WriteError("zefora-archive: " + s.message() + "\n");
    return s.code() == Status::Code::kInvalid ? kUsage : kFailed;
  }
  if (!PrintAgent()) s = Status::IoError("cannot write the output");
  if (s.ok()) s = PrintStatus();
  if (s.ok()) s = PrintRecords(kIncomeTable, "Self-employment income");
  if (s.ok()) s = PrintRecords(kCommissionTable, "Commissions");
  if (s.ok() && std::fflush(stdout) != 0) s = Status::IoError("cannot write the output");
  if (!s.ok()) {
    env_->WriteError("zefora-archive: " + s.ToString() + "\n");
    return kFailed;
  }
  return kDone;
}

}  // namespace

void AddAgentViewOptions(CLI::App* command, AgentViewRequest* request) {
  // The agent is a required positional argument, passed to FindAgent as typed.
  command->add_option("agent", request->agent, Tr("the agent's number or fiscal code"))->required();
  command->add_flag("--all-fields", request->all_fields,
                    Tr("every field of the agent that holds a value, not only the main ones"));
}

int RunAgentView(Env* env, ArchiveReader* reader, const AgentViewRequest& request) {
  // A fresh AgentView per call, so its payee scan and cache last only for this run.
  return AgentView(env, reader, request.all_fields).Run(request);
}

}  // namespace zefora
