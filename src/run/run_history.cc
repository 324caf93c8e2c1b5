/*
 * Turns a run's history entry and its completed-import records into tab-separated text and back,
 * and stores them as progress records of the record manager. The record names come from the run
 * id, or from the file's name, size and hash. Each Put checks that every text fits the format
 * before encoding. Each Get or Find maps a missing key to NotFound, any other store failure to
 * IoError with the manager's own text, and a value that does not decode to Invalid naming the
 * record. Listing decodes every "history-" record and sets aside the ones that cannot be read
 * instead of failing.
 */
#include "run/run_history.h"

#include <cinttypes>
#include <cstdio>

#include "run/record_fields.h"

namespace zefora {
namespace {

// The tag and the format number open every value, so a decoder refuses text of another kind or
// format before reading any field.
constexpr char kEntryTag[] = "ZEFORA-RUN";
constexpr char kImportedTag[] = "ZEFORA-IMPORTED";
constexpr char kFormat[] = "1";
// Indexed by a file's slot in RunHistoryEntry::files. Encoding writes the name, and decoding
// demands that it match the index, so a line whose name and index disagree is refused.
const char* const kFileNames[] = {"CU-ANA", "PERC-ANA", "CU-AUT", "CU-PRO"};

// Always returns at least one part: an empty text gives one empty part and a trailing separator
// gives an empty last part, so "F\t0\t" splits into "F", "0" and "".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

// A field the format can hold: no tab or line break; "-" stands for empty.
bool Holdable(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }
// Only optional fields pass through Field and Unfield. A required field written empty stays empty
// in the text, and the decoder refuses it.
std::string Field(const std::string& text) { return text.empty() ? std::string("-") : text; }
std::string Unfield(const std::string& text) { return text == "-" ? std::string() : text; }

// Builds "status N", followed by ": " and the record manager's explanation when it has one, for
// the messages of the store calls below.
std::string StoreFailure(RecmanComponent* component, int16_t status) {
  std::string why = component->TextERRORSQL();
  return "status " + std::to_string(status) + (why.empty() ? std::string() : ": " + why);
}

}  // namespace

// Because run ids sort by time, the names of the entries sort by time too.
std::string RunHistoryName(const std::string& run_id) { return kRunHistoryPrefix + run_id; }

std::string EncodeRunHistory(const RunHistoryEntry& e) {
  // Archive and input folder are written without Field; PutRunHistory refuses them empty, and so
  // does the decoder.
  std::string text = std::string(kEntryTag) + "\t" + kFormat + "\t" + e.run_id + "\n";
  text += "A\t" + e.archive + "\n";
  text += "I\t" + e.input_folder + "\t" + Field(e.input_host_folder) + "\n";
  text += "T\t" + Field(e.started) + "\t" + Field(e.ended) + "\n";
  for (size_t i = 0; i < e.files.size(); ++i) {
    const RunHistoryFile& f = e.files[i];
    // Each of the four slots gives one line of ten fields, with the index first so the decoder can
    // place it. An absent input is written as "absent" with "-" for the hash, e.g.
    // "F\t1\tPERC-ANA\tabsent\t-\t0\t0\t0\t0\t0".
    text += "F\t" + std::to_string(i) + "\t" + kFileNames[i] + "\t";
    text += f.input.present ? std::to_string(f.input.size) + "\t" + Hex64Text(f.input.hash) : std::string("absent\t-");
    text += "\t" + std::to_string(f.lines_done) + "\t" + std::to_string(f.imported) + "\t" + std::to_string(f.skipped) +
            "\t" + std::to_string(f.not_reached) + "\t" + (f.completed ? "1" : "0") + "\n";
  }
  // finished and completed are written as "0" or "1", the only values the decoder accepts.
  text += "S\t" + e.status + "\t" + (e.finished ? "1" : "0") + "\t" + std::to_string(e.resumes) + "\n";
  text += "U\t" + Field(e.undone) + "\n";
  return text;
}

Status DecodeRunHistory(const std::string& text, RunHistoryEntry* entry) {
  *entry = RunHistoryEntry();
  // Without the final newline the text may have been cut mid-line, so it is refused before any
  // field is read.
  if (text.empty() || text.back() != '\n') return Status::Invalid("the run's entry does not end its last line");
  // Dropping the final "\n" first keeps Split from yielding an empty last line. lines[0] always
  // exists, even for the text "\n".
  std::vector<std::string> lines = Split(text.substr(0, text.size() - 1), '\n');
  std::vector<std::string> head = Split(lines[0], '\t');
  if (head.size() != 3 || head[0] != kEntryTag || head[1] != kFormat || head[2].empty()) {
    return Status::Invalid("not a run's entry of this format");
  }
  entry->run_id = head[2];
  // Which of the lines every entry has were read.
  bool archive = false, input = false, times = false, state = false, undone = false;
  // One flag per file slot, set only by a valid F line of that index, so all four lines must
  // appear.
  std::array<bool, 4> files{};
  for (size_t n = 1; n < lines.size(); ++n) {
    // f always has at least one part, so f[0] can be read. A line whose first field matches no
    // case, even an empty line, leaves ok true and is passed over.
    std::vector<std::string> f = Split(lines[n], '\t');
    bool ok = true;
    // A repeated line is read again, and the later one wins.
    if (f[0] == "A") {
      ok = f.size() == 2 && !f[1].empty();
      if (ok) entry->archive = f[1];
      archive = ok;
    } else if (f[0] == "I") {
      ok = f.size() == 3 && !f[1].empty();
      if (ok) entry->input_folder = f[1], entry->input_host_folder = Unfield(f[2]);
      input = ok;
    } else if (f[0] == "T") {
      ok = f.size() == 3;
      if (ok) entry->started = Unfield(f[1]), entry->ended = Unfield(f[2]);
      times = ok;
    } else if (f[0] == "F") {
      uint64_t index = 0;
      // The index is checked to be below 4 before it indexes kFileNames; && stops at the first
      // failed test.
      ok = f.size() == 10 && ReadDecimal(f[1], &index) && index < 4 && f[2] == kFileNames[index] &&
           (f[9] == "0" || f[9] == "1");
      if (ok) {
        RunHistoryFile& file = entry->files[index];
        // An absent input keeps the reset identity: not present, with size and hash 0.
        if (f[3] == "absent") {
          ok = f[4] == "-";
        } else {
          file.input.present = true;
          ok = ReadDecimal(f[3], &file.input.size) && ReadHex64(f[4], &file.input.hash);
        }
        ok = ok && ReadDecimal(f[5], &file.lines_done) && ReadDecimal(f[6], &file.imported) &&
             ReadDecimal(f[7], &file.skipped) && ReadDecimal(f[8], &file.not_reached);
        file.completed = f[9] == "1";
        files[index] = ok;
      }
    } else if (f[0] == "S") {
      uint64_t resumes = 0;
      // resumes is read as 64 bits and held to UINT32_MAX, so a larger count is refused instead of
      // being cut by the cast below.
      ok = f.size() == 4 && !f[1].empty() && (f[2] == "0" || f[2] == "1") && ReadDecimal(f[3], &resumes) &&
           resumes <= UINT32_MAX;
      if (ok) entry->status = f[1], entry->finished = f[2] == "1", entry->resumes = static_cast<uint32_t>(resumes);
      state = ok;
    } else if (f[0] == "U") {
      ok = f.size() == 2 && !f[1].empty();
      if (ok) entry->undone = Unfield(f[1]);
      undone = ok;
    }
    if (!ok) return Status::Invalid("the run's entry has an unreadable line " + std::to_string(n + 1));
  }
  bool all_files = files[0] && files[1] && files[2] && files[3];
  // A required kind of line that never appeared is caught only here, after every line has been
  // read.
  if (!archive || !input || !times || !all_files || !state || !undone) {
    return Status::Invalid("the run's entry lacks a line");
  }
  return Status::Ok();
}

Status PutRunHistory(RecmanComponent* component, const RunHistoryEntry& entry) {
  // Every text the encoder places in a field is checked, because a tab or line break in any of
  // them would shift fields or split lines when the entry is read back.
  for (const std::string* text : {&entry.run_id, &entry.archive, &entry.input_folder, &entry.input_host_folder,
                                  &entry.started, &entry.ended, &entry.status, &entry.undone}) {
    if (!Holdable(*text)) return Status::Invalid("the run's entry cannot hold the text \"" + *text + "\"");
  }
  // These three are written without Field, and the decoder refuses them empty, so an entry lacking
  // one is not stored.
  if (entry.run_id.empty() || entry.input_folder.empty() || entry.archive.empty()) {
    return Status::Invalid("the run's entry needs its id, input folder and archive number");
  }
  // The record name depends only on the run id, so every put for the same run writes to the same
  // record.
  int16_t status = component->PutProgress(RunHistoryName(entry.run_id), EncodeRunHistory(entry));
  if (status == recman_status::kOk) return Status::Ok();
  return Status::IoError("the entry of run " + entry.run_id + " cannot be written (" +
                         StoreFailure(component, status) + ")");
}

Status GetRunHistory(RecmanComponent* component, const std::string& run_id, RunHistoryEntry* entry) {
  std::string value;
  int16_t status = component->GetProgress(RunHistoryName(run_id), value);
  // Only a missing key is NotFound. Any other non-OK status is IoError, so callers can tell "no
  // entry" from "the store failed".
  if (status == recman_status::kKeyNotFound) return Status::NotFound("no entry of run " + run_id);
  if (status != recman_status::kOk) {
    return Status::IoError("the entry of run " + run_id + " cannot be read (" + StoreFailure(component, status) + ")");
  }
  Status s = DecodeRunHistory(value, entry);
  // The record's name is added to the decode message so the damaged record can be found.
  if (!s.ok()) return Status::Invalid(s.message() + " (" + RunHistoryName(run_id) + ")");
  return Status::Ok();
}

Status ListRunHistory(RecmanComponent* component, std::vector<RunHistoryEntry>* entries,
                      std::vector<std::string>* unreadable) {
  entries->clear();
  unreadable->clear();
  std::vector<std::pair<std::string, std::string>> records;
  // Only records whose names start with "history-" come back, so other progress records are not
  // decoded here.
  int16_t status = component->ListProgress(kRunHistoryPrefix, records);
  if (status != recman_status::kOk) {
    return Status::IoError("the runs cannot be listed (" + StoreFailure(component, status) + ")");
  }
  for (const auto& [name, value] : records) {
    RunHistoryEntry entry;
    Status s = DecodeRunHistory(value, &entry);
    // A value that decodes but names another run than its record's name is also set aside, e.g.
    // run B's value copied under "history-A".
    if (s.ok() && RunHistoryName(entry.run_id) != name) s = Status::Invalid("it names another run, " + entry.run_id);
    if (!s.ok()) {
      // A damaged entry does not fail the listing. It is reported as "<record name>: <why>", and
      // the other entries are still returned.
      unreadable->push_back(name + ": " + s.message());
      continue;
    }
    // Entries keep the order in which ListProgress returned the records.
    entries->push_back(std::move(entry));
  }
  return Status::Ok();
}

std::string CompletedImportName(const std::string& file_name, const InputIdentity& input) {
  // Size and hash are part of the name, so the same file name with other content gives another
  // record, and identical content gives the same one, e.g.
  // "imported-CU-AUT-1944-fedcba9876543210".
  return kCompletedImportPrefix + file_name + "-" + std::to_string(input.size) + "-" + Hex64Text(input.hash);
}

std::string EncodeCompletedImport(const CompletedImport& d) {
  // One line of nine fields. Only when goes through Field, so an empty archive, run id or input
  // folder becomes an empty field, which the decoder accepts.
  return std::string(kImportedTag) + "\t" + kFormat + "\t" + d.file_name + "\t" + std::to_string(d.input.size) + "\t" +
         Hex64Text(d.input.hash) + "\t" + d.archive + "\t" + d.run_id + "\t" + d.input_folder + "\t" + Field(d.when) + "\n";
}

Status DecodeCompletedImport(const std::string& text, CompletedImport* done) {
  *done = CompletedImport();
  if (text.empty() || text.back() != '\n') return Status::Invalid("the record of an imported file is cut short");
  std::vector<std::string> f = Split(text.substr(0, text.size() - 1), '\t');
  // Size and hash must read as numbers, and the file name must not be empty.
  bool ok = f.size() == 9 && f[0] == kImportedTag && f[1] == kFormat && !f[2].empty() &&
            ReadDecimal(f[3], &done->input.size) && ReadHex64(f[4], &done->input.hash);
  if (!ok) return Status::Invalid("not a record of an imported file of this format");
  // The format has no absent form, so every decoded record gets a present identity.
  done->input.present = true;
  done->file_name = f[2];
  done->archive = f[5];
  done->run_id = f[6];
  done->input_folder = f[7];
  done->when = Unfield(f[8]);
  return Status::Ok();
}

Status PutCompletedImport(RecmanComponent* component, const CompletedImport& done) {
  // Unlike PutRunHistory, no field here is required to be non-empty.
  for (const std::string* text : {&done.file_name, &done.archive, &done.run_id, &done.input_folder, &done.when}) {
    if (!Holdable(*text)) return Status::Invalid("the record of an imported file cannot hold \"" + *text + "\"");
  }
  int16_t status = component->PutProgress(CompletedImportName(done.file_name, done.input), EncodeCompletedImport(done));
  if (status == recman_status::kOk) return Status::Ok();
  return Status::IoError("the record that " + done.file_name + " was imported completely cannot be written (" +
                         StoreFailure(component, status) + ")");
}

Status FindCompletedImport(RecmanComponent* component, const std::string& file_name, const InputIdentity& input,
                           CompletedImport* done) {
  const std::string name = CompletedImportName(file_name, input);
  std::string value;
  int16_t status = component->GetProgress(name, value);
  // A missing key is NotFound, the answer for a file not imported completely. Other failures are
  // IoError, and a value that does not decode is Invalid.
  if (status == recman_status::kKeyNotFound) return Status::NotFound("no record " + name);
  if (status != recman_status::kOk) {
    return Status::IoError("the record " + name + " cannot be read (" + StoreFailure(component, status) + ")");
  }
  Status s = DecodeCompletedImport(value, done);
  if (!s.ok()) return Status::Invalid(s.message() + " (" + name + ")");
  return Status::Ok();
}

// The substr offsets read date as YYYYMMDD and time as HHMMSS, e.g. "20261213" and "145501" give
// "2026-12-13 14:55:01".
std::string LocalTimeText(Env* env) {
  std::string date, time;
  env->LocalDateTime(&date, &time);
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " + time.substr(0, 2) + ":" +
         time.substr(2, 2) + ":" + time.substr(4, 2);
}

}  // namespace zefora
