/*
 * Turns a run and its four input files into the name and text of a progress record, and reads and
 * writes that record through the record manager. IdentifyRun and IdentifyInputFile give the
 * identities, which RecordName hashes into the name and Header writes as the record's first line.
 * EncodeRunProgress and DecodeRunProgress turn a RunProgressState into seven or eight lines and
 * back. A RunProgress object claims the record's lock file, then either starts the record with
 * Begin or takes it up with Load. Later calls change state_, and those that write go through
 * Write, which writes nothing after Decline and keeps only the first failure.
 */
#include "run/run_progress.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "archive/recman_component.h"
#include "env/held_lock_file.h"
#include "env/lock_files.h"
#include "platform/cp1252.h"
#include "platform/sequential_file.h"
#include "run/record_fields.h"

namespace zefora {
namespace {

constexpr char kHeaderTag[] = "ZEFORA-PROGRESS";
// The version is part of the header, and a header that differs makes DecodeRunProgress refuse the
// record as not of this run.
constexpr char kVersion[] = "4";
// Files are read 1 MiB at a time, and stopping is asked before each read.
constexpr size_t kReadPiece = 1 << 20;

// Each tab ends a field, so n tabs give n + 1 fields and an empty line gives one empty field. For
// example, "a\t\tb" gives "a", "" and "b".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

// The same text opens the record and begins the text that RecordName hashes.
std::string Header(const RunIdentity& run) {
  return std::string(kHeaderTag) + "\t" + kVersion + "\t" + run.procedure_folder + "\t" + run.input_folder + "\t" +
         run.archive;
}

// The store's error text follows the status only when it is not empty.
std::string StoreFailure(DbSqlComponent* component, int16_t status) {
  std::string why = component->TextERRORSQL();
  return "status " + std::to_string(status) + (why.empty() ? std::string() : ": " + why);
}

// The canonical host path of the Windows folder `folder`.
Status CanonicalHostFolder(Env* env, const DriveMap& drives, const std::string& folder, std::string* host) {
  std::string mapped;
  Status s = drives.ToHostPath(folder, &mapped);
  if (!s.ok()) return s;
  s = env->RealPath(mapped, host);
  // A folder that does not exist yet has no real path, so its mapped path is used as it is and the
  // run still gets an identity.
  if (s.IsNotFound()) {
    *host = mapped;
    return Status::Ok();
  }
  return s;
}

}  // namespace

Status IdentifyRun(Env* env, const DriveMap& drives, const std::string& procedure_folder,
                   const std::string& input_folder, const std::string& archive, RunIdentity* run) {
  *run = RunIdentity();
  run->archive = archive;
  Status s = CanonicalHostFolder(env, drives, procedure_folder, &run->procedure_folder);
  if (s.ok()) s = CanonicalHostFolder(env, drives, input_folder, &run->input_folder);
  return s;
}

// FNV-1a: each byte is xored in, then multiplied by the prime. hash_ carries over between calls,
// so adding a file in pieces gives the hash of the whole file.
void InputHash::Add(std::string_view bytes) {
  constexpr uint64_t kFnvPrime = 1099511628211ull;
  uint64_t hash = hash_;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  hash_ = hash;
}

Status IdentifyInputFile(Env* env, const std::string& host_path, InputIdentity* identity,
                         const std::function<bool()>& stopping) {
  *identity = InputIdentity();
  FileInfo info;
  Status s = env->GetFileInfo(host_path, &info);
  // A missing file is not an error: the identity stays absent, with size and hash 0.
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  std::unique_ptr<SequentialFile> file;
  s = env->NewSequentialFile(host_path, &file);
  if (!s.ok()) return s;
  identity->present = true;
  InputHash hash;
  std::string piece;
  // The loop ends on the first empty read, which adds nothing to the size or the hash.
  do {
    if (stopping && stopping()) return Status::Busy("the reading of " + host_path + " was stopped");
    s = file->Read(kReadPiece, &piece);
    if (!s.ok()) return s;
    identity->size += piece.size();
    hash.Add(piece);
  } while (!piece.empty());
  identity->hash = hash.value();
  return Status::Ok();
}

std::string EncodeRunProgress(const RunIdentity& run, const RunProgressState& state) {
  std::string text = Header(run) + "\n";
  for (size_t i = 0; i < state.inputs.size(); ++i) {
    const InputIdentity& id = state.inputs[i];
    const FileProgress& file = state.files[i];
    text += "F\t" + std::to_string(i) + "\t";
    // A missing file is written as "absent" with "-" where the hash would be.
    text += id.present ? std::to_string(id.size) + "\t" + Hex64Text(id.hash) : std::string("absent\t-");
    text += "\t" + std::to_string(file.lines_done) + "\t" + (file.completed ? "1" : "0") + "\n";
  }
  // An empty reject folder is written as "-", so the field is never empty, which DecodeRunProgress
  // requires.
  text += "R\t" + (state.reject_folder.empty() ? std::string("-") : state.reject_folder);
  for (uint64_t length : state.reject_lengths) text += "\t" + std::to_string(length);
  text += "\n";
  text += std::string("E\t") + (state.finished ? "1" : "0") + "\n";
  if (!state.run_id.empty()) text += "I\t" + state.run_id + "\n";
  return text;
}

Status DecodeRunProgress(const std::string& text, const RunIdentity& run, RunProgressState* state) {
  *state = RunProgressState();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    // Every line, the last included, must end with a newline. An empty text gives no lines and
    // fails the header check.
    if (nl == std::string::npos) return Status::Invalid("the progress record does not end its last line");
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.empty() || lines[0] != Header(run)) return Status::Invalid("the progress record is not one of this run");
  if (lines.size() != 7 && lines.size() != 8) {
    return Status::Invalid("the progress record has " + std::to_string(lines.size()) + " lines, not 7 or 8");
  }
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::string> f = Fields(lines[i + 1]);
    InputIdentity& id = state->inputs[i];
    FileProgress& file = state->files[i];
    // An F line needs six fields, its own index 0-3 in order, a decimal line count and a completed
    // flag of 0 or 1.
    bool ok = f.size() == 6 && f[0] == "F" && f[1] == std::to_string(i) && ReadDecimal(f[4], &file.lines_done) &&
              (f[5] == "0" || f[5] == "1");
    if (ok && f[2] == "absent") {
      ok = f[3] == "-";
    } else if (ok) {
      id.present = true;
      ok = ReadDecimal(f[2], &id.size) && ReadHex64(f[3], &id.hash);
    }
    if (!ok) return Status::Invalid("the progress record has an unreadable line " + std::to_string(i + 2));
    file.completed = f[5] == "1";
  }
  std::vector<std::string> rejects = Fields(lines[5]);
  // A record of an earlier version names one length less (no values.log).
  const size_t lengths = rejects.size() >= 2 ? rejects.size() - 2 : 0;
  bool ok = (lengths == state->reject_lengths.size() || lengths + 1 == state->reject_lengths.size()) &&
            rejects[0] == "R" && !rejects[1].empty();
  for (size_t i = 0; ok && i < lengths; ++i) ok = ReadDecimal(rejects[2 + i], &state->reject_lengths[i]);
  if (!ok) return Status::Invalid("the progress record has an unreadable line 6");
  // "-" means no folder, so reject_folder stays empty.
  if (rejects[1] != "-") state->reject_folder = rejects[1];
  std::vector<std::string> end = Fields(lines[6]);
  if (end.size() != 2 || end[0] != "E" || (end[1] != "0" && end[1] != "1")) {
    return Status::Invalid("the progress record has an unreadable line 7");
  }
  state->finished = end[1] == "1";
  if (lines.size() == 8) {
    std::vector<std::string> id = Fields(lines[7]);
    if (id.size() != 2 || id[0] != "I" || id[1].empty()) {
      return Status::Invalid("the progress record has an unreadable line 8");
    }
    state->run_id = id[1];
  }
  return Status::Ok();
}

RunProgress::~RunProgress() {
  if (claim_ != nullptr) ReleaseHeldLockFile(claim_env_, &claim_);
}

// Any change to an input's size or hash, to a folder or to the archive changes the hashed text and
// so the name.
std::string RunProgress::RecordName(const RunIdentity& run, const std::array<InputIdentity, 4>& inputs) {
  std::string identity = Header(run);
  for (const InputIdentity& id : inputs) {
    identity += id.present ? "\t" + std::to_string(id.size) + "\t" + Hex64Text(id.hash) : std::string("\tabsent");
  }
  InputHash hash;
  hash.Add(identity);
  return "run-" + Hex64Text(hash.value());
}

Status RunProgress::Claim(Env* env, const std::string& lock_folder, const std::string& contents) {
  claim_env_ = env;
  // The Env is kept so that the destructor can release the lock with it. IsStaleContent is passed
  // on to judge whether an existing lock file is stale.
  return TakeHeldLockFile(env, lock_folder + "/" + ClaimFileName(), contents, &claim_, &LockFiles::IsStaleContent);
}

void RunProgress::Decline(const Status& why) {
  declined_ = true;
  status_ = why;
}

Status RunProgress::Begin(const std::array<InputIdentity, 4>& inputs) {
  // Only the reject folder and the run id survive the reset. Progress, finished and the reject
  // lengths all start again from zero.
  const std::string reject_folder = state_.reject_folder;
  const std::string run_id = state_.run_id;
  state_ = RunProgressState();
  state_.inputs = inputs;
  state_.reject_folder = reject_folder;
  state_.run_id = run_id;
  return Write();
}

Status RunProgress::Load(RunProgressState* state) {
  std::string value;
  int16_t status = component_->GetProgress(name_, &value);
  // A missing key gives NotFound, so the caller can tell a fresh run from a store that failed.
  if (status == recman_status::kKeyNotFound) return Status::NotFound("no progress record " + name_);
  if (status != recman_status::kOk) {
    return Status::IoError("the progress record " + name_ + " cannot be read (" + StoreFailure(component_, status) + ")");
  }
  Status s = DecodeRunProgress(value, run_, state);
  if (!s.ok()) return Status::Invalid(s.message() + " (" + name_ + ")");
  // The loaded state becomes state_, so later writes carry on from it.
  state_ = *state;
  return Status::Ok();
}

void RunProgress::LinesStored(size_t file, uint64_t last_line) {
  // `file` indexes the four-entry arrays (0-3). The write's result is not returned; Write keeps a
  // failure in status_.
  state_.files[file].lines_done = last_line;
  Write();
}

void RunProgress::RejectsKept(const std::string& folder, const std::array<uint64_t, 6>& lengths) {
  // A folder whose name the record's lines could not hold is not named: a
  // resumed run then keeps its rejects in a folder of its own.
  state_.reject_folder = folder.find_first_of("\t\n") == std::string::npos ? folder : std::string();
  state_.reject_lengths = lengths;
}

void RunProgress::IdentifiedAs(const std::string& run_id) {
  // An id the record's line could not hold is not named.
  state_.run_id = run_id.find_first_of("\t\n") == std::string::npos ? run_id : std::string();
}

void RunProgress::FileCompleted(size_t file) {
  state_.files[file].completed = true;
  Write();
}

void RunProgress::RunFinished() {
  state_.finished = true;
  Write();
}

Status RunProgress::Write() {
  // A declined record is never written; every write answers the reason instead.
  if (declined_) return status_;
  int16_t status = component_->PutProgress(name_, EncodeRunProgress(run_, state_));
  if (status == recman_status::kOk) return Status::Ok();
  Status failure = Status::IoError("the progress record " + name_ + " cannot be written (" +
                                   StoreFailure(component_, status) + ")");
  // Only the first failure is kept, so status() names where the record stopped following the run.
  if (status_.ok()) status_ = failure;
  return failure;
}

}  // namespace zefora
