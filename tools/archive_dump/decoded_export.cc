/*
 * Runs the export command. Exporter::Run first checks the requested tables and CSV options,
 * converts the key-1 bounds to CP1252, and loads the procedure's field layouts when records must
 * be decoded or an agent chosen. It then settles a TableSelection for every table before any
 * output is opened. Each table is scanned in turn, either by key-1 range or payee by payee, and
 * each record becomes a row appended to one shared pending buffer, which Output writes out in
 * large pieces. Output writes to a temporary file that Finish renames into place, so an error or
 * stop returns before Finish and the destructor removes the partial file; every failure goes
 * through Fail, which prints one message and returns the exit status.
 */
#include "archive_dump/decoded_export.h"
#include "platform/translate.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "archive_dump/agent_lookup.h"
#include "archive/procedure_fields.h"
#include "archive/record_decoder.h"
#include "archive_dump/record_scan.h"
#include "archive_dump/row_format.h"
#include "platform/cp1252.h"
#include "platform/signals.h"

namespace zefora {
namespace {

// Exit statuses of RunExport: 0 when done, 1 when the archives or the output failed, 2 for a usage
// error.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Output is handed to the file in pieces of about this size.
constexpr size_t kFlushSize = 1 << 18;
// A progress line on a terminal every so many records.
constexpr uint64_t kProgressEvery = 10000;

enum class Format { kRaw, kCsv, kJsonLines };

// Any name other than csv and jsonl falls back to raw; the option parser admits only raw, csv and
// jsonl.
Format FormatOf(const std::string& name) {
  if (name == "csv") return Format::kCsv;
  if (name == "jsonl") return Format::kJsonLines;
  return Format::kRaw;
}

// The output: standard output, or a file written beside its final name and
// renamed into place only when the export has succeeded, so that a failed
// export never leaves a file that looks whole.
class Output {
 public:
  // An empty path means standard output, which Open then takes instead of creating a file.
  Output(Env* env, std::string path) : env_(env), path_(std::move(path)) {}
  // A file is still open here only when Finish was not reached, that is after a failure or a stop;
  // the temporary file is closed and deleted, and standard output is never closed.
  ~Output() {
    if (file_ != nullptr && file_ != stdout) {
      std::fclose(file_);
      env_->RemoveFile(temporary_);
    }
  }

  Status Open() {
    if (path_.empty()) {
      file_ = stdout;
      return Status::Ok();
    }
    // The process id keeps two exports to the same path in different processes apart, e.g. out.csv
    // is first written as out.csv.part-4321.
    temporary_ = path_ + fmt::format(".part-{}", env_->ProcessId());
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) return Status::FromErrno(errno, "cannot create " + temporary_);
    return Status::Ok();
  }

  // Takes the text of *pending when it has grown large (or always when
  // `all`), and empties it.
  bool Write(std::string* pending, bool all = false) {
    // Below kFlushSize (1 << 18 = 262144 bytes) nothing is written unless `all` is set, so rows
    // gather in memory; the buffer is cleared even when fwrite falls short, and the false return
    // reports that.
    if (pending->size() < kFlushSize && !all) return true;
    bool ok = std::fwrite(pending->data(), 1, pending->size(), file_) == pending->size();
    pending->clear();
    return ok;
  }

  // Flushes, and puts a file in place.
  Status Finish() {
    // Standard output is only flushed, never closed; file_ is reset so the destructor leaves it
    // alone.
    if (file_ == stdout) {
      file_ = nullptr;
      return std::fflush(stdout) == 0 ? Status::Ok() : Status::IoError("cannot write the output");
    }
    // fclose writes out what the stream still buffers, so a full disk may first show here; on
    // failure the temporary file goes and the final path is left untouched.
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
      env_->RemoveFile(temporary_);
      return Status::IoError("cannot write " + path_);
    }
    // A failed rename also removes the temporary file, so no .part file outlives the run.
    Status s = env_->RenameFile(temporary_, path_);
    if (!s.ok()) env_->RemoveFile(temporary_);
    return s;
  }

  // Empty for standard output; the messages of ExportTable test for that.
  const std::string& name() const { return path_; }

 private:
  Env* env_;
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

// Returns `status` unchanged so callers can write return Fail(...) in one step.
int Fail(Env* env, int status, const std::string& text) {
  env->WriteError(fmt::format("zefora-archive: {}\n", text));
  return status;
}

// The records to read of one table: key-1 ranges, or for the payees of an
// agent their numbers one by one.
struct TableSelection {
  // Holds from_ and to_, plus the agent's number as prefix for tables kept under an agent.
  KeyRange range;
  bool by_payee = false;
  // Read only when by_payee is set; filled by PayeesOfAgent in Select.
  std::vector<std::string> payees;
};

// Used once per RunExport call; Run is its only entry point, and the pending buffer lives across
// tables while the decoder is rebuilt for each table.
class Exporter {
 public:
  Exporter(Env* env, ArchiveReader* reader, const ExportRequest& request)
      : env_(env), reader_(reader), request_(request), format_(FormatOf(request.format)) {}

  int Run();

 private:
  int CheckTables();
  int CheckCsvStyle();
  int Select(int table, TableSelection* selection);
  int ExportTable(int table, const TableSelection& selection, Output* out);
  // One record: its row appended to the pending output.
  bool Emit(int table, const RecordScan& scan, Output* out);
  void BeginTable(int table);
  void Progress(int table, bool last);

  Env* env_;
  ArchiveReader* reader_;
  // Held by reference, so the request must outlive the Exporter; RunExport's temporary Exporter
  // lives only for the call.
  const ExportRequest& request_;
  Format format_;
  ProcedureFields procedure_;
  FoundAgent agent_;
  // Filled in Run from the UTF-8 options, so they compare byte for byte with the stored keys.
  std::string from_, to_;  // CP1252
  // Replaced for each table in BeginTable; never built in raw format, where Emit does not use it.
  std::unique_ptr<RecordDecoder> decoder_;
  std::vector<std::string> json_names_;
  CsvStyle csv_;
  // Rows not yet written; ExportTable flushes it whole at each table's end, so the next table
  // starts it empty.
  std::string pending_;
  // Reset by BeginTable; drives the progress lines.
  uint64_t table_records_ = 0;
};

int Exporter::CheckTables() {
  for (int table : request_.tables) {
    // The range test runs first, so the int16_t cast only ever sees 1 to 999; a table with no file
    // in the catalogue (FileOf gives 0) is a usage error.
    if (table < 1 || table > 999 || reader_->FileOf(static_cast<int16_t>(table)) == 0) {
      return Fail(env_, kUsage, fmt::format("no table {} in the catalogue of the procedure", table));
    }
  }
  // A CSV file has one header line, hence one table.
  if (format_ == Format::kCsv && request_.tables.size() != 1) {
    return Fail(env_, kUsage, "CSV holds the records of one table: give one --table, or use --format jsonl");
  }
  return CheckCsvStyle();
}

int Exporter::CheckCsvStyle() {
  // These options are noticed only when they differ from their defaults, so --delimiter , with
  // jsonl passes; --header numbers and codes apply to jsonl too.
  const bool csv_options = request_.delimiter != "," || request_.decimal_comma || request_.header == "descriptions";
  if (format_ != Format::kCsv && csv_options) {
    return Fail(env_, kUsage, "--delimiter, --decimal-comma and --header descriptions apply to --format csv only");
  }
  // An empty answer means the delimiter is acceptable; in other formats only the default ','
  // reaches here.
  if (std::string problem = CsvDelimiterProblem(request_.delimiter); !problem.empty()) {
    return Fail(env_, kUsage, "--delimiter " + request_.delimiter + ": " + problem);
  }
  // Only the first character is kept, relying on CsvDelimiterProblem having accepted the text as
  // one character.
  csv_.delimiter = request_.delimiter[0];
  csv_.decimal_comma = request_.decimal_comma;
  return kDone;
}

// The name of a column as --header asks: the field's number, its code, or
// its description where the procedure gives one (else its code).
std::string ColumnName(const std::string& header, const FieldColumn& c) {
  // Numbers are zero-padded to three digits, e.g. field 7 gives F007; codes and descriptions are
  // CP1252 in the procedure and are converted to UTF-8.
  if (header == "numbers") return fmt::format("F{:03}", c.number);
  if (header == "descriptions" && !c.description.empty()) return Cp1252ToUtf8(c.description);
  return Cp1252ToUtf8(c.code);
}

// Without --agent only the key-1 bounds apply; with it, tables kept under an agent take its number
// as key prefix, the payee table lists the agent's payees, and any other table is a usage error.
int Exporter::Select(int table, TableSelection* selection) {
  selection->range.from = from_;
  selection->range.to = to_;
  if (request_.agent.empty()) return kDone;
  if (KeptUnderAgent(procedure_, table)) {
    selection->range.prefix = agent_.number;
    return kDone;
  }
  if (table == kPayeeTable) {
    selection->by_payee = true;
    Status s = PayeesOfAgent(reader_->component(), procedure_, agent_.number, &selection->payees);
    return s.ok() ? kDone : Fail(env_, kFailed, s.ToString());
  }
  return Fail(env_, kUsage, fmt::format("table {} is not kept per agent: --agent does not apply to it", table));
}

// Raw needs no columns; otherwise the columns are built again for each table, since layouts differ
// between tables.
void Exporter::BeginTable(int table) {
  table_records_ = 0;
  if (format_ == Format::kRaw) return;
  std::vector<FieldColumn> columns = ExportColumns(procedure_, table, request_.fillers);
  std::vector<std::string> names;
  for (const FieldColumn& c : columns) {
    names.push_back(ColumnName(request_.header, c));
  }
  decoder_ =
      std::make_unique<RecordDecoder>(static_cast<int16_t>(table), procedure_.RecordLength(table), std::move(columns));
  if (format_ == Format::kCsv) {
    // The mark goes in before the header; since CSV exports one table and pending_ starts empty,
    // these are the first bytes of the output.
    if (request_.bom) pending_ += "\xEF\xBB\xBF";
    AppendCsvHeader(names, &pending_, csv_);
  } else {
    // Member names are derived once per table and reused for every row.
    json_names_ = JsonMemberNames(names);
  }
}

// Returns false when the output could not be written or a stop signal is pending, which ends the
// scan that called it.
bool Exporter::Emit(int table, const RecordScan& scan, Output* out) {
  switch (format_) {
    case Format::kRaw:
      // Raw rows are the stored bytes unchanged, each followed by CR LF.
      pending_ += scan.record();
      pending_ += "\r\n";
      break;
    case Format::kCsv:
      // The second argument is true unless --raw-text was given: it asks AppendCsvRow to mark
      // texts that a spreadsheet would run as formulas.
      AppendCsvRow(decoder_->Decode(scan.record()), !request_.raw_text, &pending_, csv_);
      break;
    case Format::kJsonLines:
      AppendJsonRow(table, json_names_, decoder_->Decode(scan.record()), &pending_);
      break;
  }
  ++table_records_;
  // A progress line after 10000, 20000, ... records of this table.
  if (table_records_ % kProgressEvery == 0) Progress(table, false);
  // Write only writes once the pending text reaches kFlushSize, so most calls return true without
  // I/O.
  return out->Write(&pending_) && PendingStopSignal() == 0;
}

// Running counts go only to a terminal, each rewriting the same line with \r; the final count is
// always printed, after clearing the running line on a terminal when one was shown (at least
// kProgressEvery records).
void Exporter::Progress(int table, bool last) {
  if (last) {
    if (env_->ErrorIsTerminal() && table_records_ >= kProgressEvery) env_->WriteError("\r\033[K");
    env_->WriteError(fmt::format("zefora-archive: table {}: {} records exported\n", table, table_records_));
  } else if (env_->ErrorIsTerminal()) {
    env_->WriteError(fmt::format("\rzefora-archive: table {}: {} records ...", table, table_records_));
  }
}

// Error checks run in this order: a read error first, then a pending stop signal, then a failed
// write; only then is the table's last text flushed and its count printed.
int Exporter::ExportTable(int table, const TableSelection& selection, Output* out) {
  BeginTable(table);
  int16_t file = reader_->FileOf(static_cast<int16_t>(table));
  bool written = true;
  Status s;
  if (!selection.by_payee) {
    s = ScanTable(reader_->component(), file, static_cast<int16_t>(table), selection.range,
                  [&](const RecordScan& scan) { return written = Emit(table, scan, out); });
  } else {
    RecordScan scan(reader_->component());
    s = scan.Open(file);
    for (size_t i = 0; s.ok() && written && i < selection.payees.size(); ++i) {
      const std::string& payee = selection.payees[i];
      // The payee numbers go through the same bounds as a key-1 range: --from as a whole lower
      // bound, --to compared on its own length, so with to "00050" payee 00050 is kept and 00051
      // skipped.
      if (!from_.empty() && payee.compare(from_) < 0) continue;
      if (!to_.empty() && payee.compare(0, to_.size(), to_) > 0) continue;
      // One keyed look-up on key 0 per payee; a found record is emitted only when it belongs to
      // this table.
      if (scan.Find(0, payee) && scan.table() == table) written = Emit(table, scan, out);
      // Taken after each look-up, so a read error ends the loop at once.
      s = scan.status();
    }
  }
  if (!s.ok()) return Fail(env_, kFailed, s.ToString());
  // A stop takes the signal's own exit status; returning here leaves Run before Finish, so the
  // destructor of Output removes the temporary file the message says was not written.
  if (int signal = PendingStopSignal(); signal != 0) {
    // Ends the running progress line so the message starts on a line of its own.
    if (env_->ErrorIsTerminal()) env_->WriteError("\n");
    return Fail(env_, ExitStatusForSignal(signal),
                out->name().empty() ? "stopped" : "stopped: " + out->name() + " was not written");
  }
  // The final Write with `all` pushes out this table's remaining rows even below kFlushSize.
  if (!written || !out->Write(&pending_, /*all=*/true)) {
    return Fail(env_, kFailed, "cannot write " + (out->name().empty() ? "the output" : out->name()));
  }
  Progress(table, true);
  return kDone;
}

// Every check and every selection is made before the output is opened, so a usage error on a later
// table leaves no file; the procedure is loaded only when rows are decoded or an agent is chosen.
int Exporter::Run() {
  if (int status = CheckTables(); status != kDone) return status;
  if (!Utf8ToCp1252(request_.from, &from_) || !Utf8ToCp1252(request_.to, &to_)) {
    return Fail(env_, kUsage, "--from and --to must be CP1252 texts");
  }
  if (format_ != Format::kRaw || !request_.agent.empty()) {
    Status s = procedure_.Load(env_, reader_->prefix(), reader_->procedure_folder());
    if (!s.ok()) return Fail(env_, kFailed, s.ToString());
  }
  if (!request_.agent.empty()) {
    Status s = FindAgent(reader_->component(), procedure_, request_.agent, &agent_);
    // No such agent, or the archives unreadable: 1; a name that is no
    // name or names several agents: 2.
    bool usage = s.code() == Status::Code::kInvalid;
    if (!s.ok()) return Fail(env_, usage ? kUsage : kFailed, s.message());
  }
  // One selection per requested table, in the same order as request_.tables.
  std::vector<TableSelection> selections(request_.tables.size());
  for (size_t i = 0; i < request_.tables.size(); ++i) {
    if (int status = Select(request_.tables[i], &selections[i]); status != kDone) return status;
  }
  // A stop request (Ctrl-C, SIGTERM) ends the export between two records,
  // leaving no partly written file behind.
  InstallStopSignals();
  // Declared here so that any return below runs its destructor, which removes an unfinished file.
  Output out(env_, request_.output);
  Status s = out.Open();
  if (!s.ok()) return Fail(env_, kFailed, s.ToString());
  for (size_t i = 0; i < request_.tables.size(); ++i) {
    if (int status = ExportTable(request_.tables[i], selections[i], &out); status != kDone) return status;
  }
  // Reached only when every table succeeded; a failing flush, close or rename still gives exit
  // status 1.
  s = out.Finish();
  return s.ok() ? kDone : Fail(env_, kFailed, s.ToString());
}

}  // namespace

// --format and --header are restricted to their names here, while --delimiter is checked later by
// CheckCsvStyle; --table may be given several times and fills the vector in order.
void AddExportOptions(CLI::App* command, ExportRequest* request) {
  command->add_option("--table", request->tables, Tr("a table number (repeatable)"))->required();
  command
      ->add_option("--format", request->format,
                   Tr("raw (the records' bytes, each followed by CR LF), csv (one table) or jsonl"))
      ->check(CLI::IsMember({"raw", "csv", "jsonl"}))
      ->capture_default_str();
  command->add_option("--output", request->output, Tr("the file to write (standard output when not given)"));
  command->add_option("--agent", request->agent,
                      Tr("only the records of this agent (its number or fiscal code); on the payees' table, "
                      "the payees its income and commission records name"));
  command->add_option("--from", request->from, Tr("only records whose key 1 is at least this text"));
  command->add_option("--to", request->to, Tr("only records whose key 1, cut to this text's length, is at most it"));
  command
      ->add_option("--header", request->header,
                   Tr("csv and jsonl column names: codes (field codes) or numbers (F001...); csv also descriptions "
                      "(the field's description where the procedure gives one, else its code)"))
      ->check(CLI::IsMember({"codes", "numbers", "descriptions"}))
      ->capture_default_str();
  command
      ->add_option("--delimiter", request->delimiter,
                   Tr("csv: the character between fields, such as ';' for spreadsheets that take the comma as the "
                      "decimal mark (one ASCII character; not a quote, CR or LF)"))
      ->capture_default_str();
  command->add_flag("--decimal-comma", request->decimal_comma,
                    Tr("csv: numbers with a decimal comma (12,50), as Italian spreadsheets read them"));
  command->add_flag("--fillers", request->fillers, Tr("csv and jsonl: also the FILLER fields"));
  command->add_flag("--bom", request->bom, Tr("csv: begin with a UTF-8 byte-order mark (for spreadsheets that need one)"));
  command->add_flag("--raw-text", request->raw_text,
                    Tr("csv: write texts that a spreadsheet would run as formulas (beginning with = + - @, "
                    "also after blanks, or holding a line break) as they are (without the leading ')"));
}

// The Exporter lives only for this call.
int RunExport(Env* env, ArchiveReader* reader, const ExportRequest& request) {
  return Exporter(env, reader, request).Run();
}

}  // namespace zefora
