#include "archive_dump/run_undo.h"
#include "platform/translate.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "archive/run_journal.h"
#include "archive/procedure_fields.h"
#include "archive_dump/record_scan.h"
#include "env/held_lock_file.h"
#include "env/lock_files.h"
#include "platform/cp1252.h"
#include "run/run_history.h"
#include "run/run_progress.h"

namespace zefora {
namespace {

constexpr int kDone = 0, kFailed = 1, kRefused = 4;

constexpr int16_t kAgentTable = 1, kPayeeTable = 4;
constexpr int16_t kStatusTable = 88, kSelfEmploymentTable = 26, kCommissionTable = 23;
// Where the records keep their numbers: the agent's in its own record and in
// the records kept under it, the payee's in its own and in income and
// commission records.
constexpr int kAgentNumberAt = 2, kAgentNumberLength = 4;
constexpr int kPayeeNumberAt = 13, kPayeeNumberLength = 5;
constexpr int kChildPayeeAt = 71;

constexpr int16_t kOpenNormal = 0;
constexpr int16_t kOpClose = 1, kOpInsert = 2, kOpUpdate = 3, kOpDelete = 4, kOpGetEqual = 5, kOpGetDirect = 23,
                  kOpUnlock = 27;
constexpr size_t kKeyBuffer = 255, kDataBuffer = 4096;

// What the undo does with one record.
enum class Step {
  kNothing,   // already as before the run, or kept
  kDelete,    // the run added it
  kRestore,   // the run changed it: its bytes before the run (or, forced, the run's fields only)
  kReinsert,  // the run deleted it: stored again (at a new position)
};

struct Planned {
  JournalEntry entry;
  int16_t table = 0;
  std::string agent;     // the agent the record is kept under; empty for a payee
  std::string label;     // how the office names it
  bool present = false;  // whether it is stored now, and its bytes
  std::string current;
  int16_t current_ilin = 0;
  Step step = Step::kNothing;
  std::string restored;          // the bytes kRestore writes
  std::vector<std::string> fields;  // the fields the run changed (codes)
  bool changed_since = false;    // not as the run left it
  bool kept = false;             // created by the run, but other records name it
  int references = 0;
};

std::string LittleEndian(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

int16_t TableOf(const JournalEntry& e) { return e.has_after ? e.after_ilin : e.before_ilin; }

// The record's bytes to name it by: as the run left it when the journal
// keeps them, else as before the run, else as stored now.
const std::string& ImageOf(const JournalEntry& e, const std::string& current) {
  if (e.has_after && !e.after_hashed) return e.after;
  return e.had_before ? e.before : current;
}

std::string KindOf(int16_t table) {
  switch (table) {
    case kAgentTable: return "agent";
    case kPayeeTable: return "payee";
    case kSelfEmploymentTable: return "income record";
    case kCommissionTable: return "commission record";
    case kStatusTable: return "status record";
    default: return fmt::format("table {} record", table);
  }
}

// The files opened by the undo, by file index; closed with the object.
class OpenFiles {
 public:
  explicit OpenFiles(RecmanComponent* rm) : rm_(rm) {}
  ~OpenFiles() {
    for (auto& [index, block] : blocks_) {
      std::string data, key;
      int32_t length = 0;
      rm_->MyBtrCall_Close(kOpClose, block, data, length, key, 0, 0);
    }
  }
  // Gives back the record locks taken through every open file (kept by the
  // record manager until the unit of work ends, when one is open).
  void UnlockAll() {
    for (auto& [index, block] : blocks_) {
      std::string data, key;
      int32_t length = 0;
      rm_->MyBtrCall_Unlock(kOpUnlock, block, data, length, key, 0, kRecmanUnlockAll);
    }
  }
  // The position block of file `index`; null (and *status) when it cannot be opened.
  std::string* Block(int16_t index, int16_t* status) {
    auto it = blocks_.find(index);
    if (it != blocks_.end()) return &it->second;
    std::string block;
    *status = rm_->MyBtrCall_OpenExt(index, kOpenNormal, block);
    if (*status != recman_status::kOk) return nullptr;
    return &blocks_.emplace(index, block).first->second;
  }

 private:
  RecmanComponent* rm_;
  std::map<int16_t, std::string> blocks_;
};

// The name of the progress record kept for run `run_id` (its line "I"
// names the run, run_progress.h); empty when none is.
Status FindProgressRecordOf(RecmanComponent* rm, const std::string& run_id, std::string* name) {
  name->clear();
  std::vector<std::pair<std::string, std::string>> records;
  int16_t status = rm->ListProgress("run-", records);
  if (status != recman_status::kOk) {
    return Status::IoError(fmt::format("the progress records cannot be listed (status {}: {})", status,
                                       rm->TextERRORSQL()));
  }
  const std::string line = "I\t" + run_id;
  for (const auto& [record, value] : records) {
    for (size_t at = 0; at < value.size();) {
      size_t end = value.find('\n', at);
      if (end == std::string::npos) end = value.size();
      if (value.compare(at, end - at, line) == 0) {
        *name = record;
        return Status::Ok();
      }
      at = end + 1;
    }
  }
  return Status::Ok();
}

class Undo {
 public:
  Undo(Env* env, ArchiveReader* reader, const UndoRequest& request)
      : env_(env), reader_(reader), rm_(reader->component()), request_(request), files_(rm_) {}
  // Gives up the run's claim, if taken (its file removed, as a run does).
  ~Undo() {
    if (claim_ != nullptr) ReleaseHeldLockFile(env_, &claim_);
  }

  int Run();

 private:
  int Fail(int status, const std::string& text) {
    env_->WriteError(fmt::format("zefora-archive: {}\n", text));
    return status;
  }
  void Say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::string What(int16_t status) const {
    std::string why = rm_->TextERRORSQL();
    return why.empty() ? fmt::format("status {}", status) : fmt::format("status {}: {}", status, why);
  }

  // Reads the record at `position` of file `index` (with its lock when
  // `lock`): 0 present, 43 absent, another status on failure.
  int16_t ReadAt(int16_t index, uint32_t position, bool lock, std::string* bytes, int16_t* ilin);
  Status Plan(const std::vector<JournalEntry>& entries);
  void Label(Planned* p) const;
  void DecideStep(Planned* p);
  std::string ForcedRestore(const Planned& p) const;
  std::vector<std::string> ChangedFields(const Planned& p) const;
  Status CountReferences();
  void Report() const;
  // Puts back the records of one unit (one agent's, or one payee); false when
  // it stopped, with *why.
  bool RunUnit(const std::vector<Planned*>& unit, std::string* why);
  // Takes the record lock of agent `number` inside the open unit, as the
  // import holds it while it writes the agent's records, so that no import
  // numbers or writes records under the agent while its unit puts them
  // back. False, with *why, when another program holds it or the read
  // fails; an agent not stored has no lock to take (nobody can hold it).
  bool LockAgent(const std::string& number, std::string* why);
  // Under the agent's lock: an agent that the unit would delete is kept
  // when records the undo leaves (written since the plan) name it.
  Status KeepAgentStillNamed(const std::vector<Planned*>& unit);
  bool Apply(Planned* p, std::string* why);
  // Takes the lock file that claims the run's progress record, held by the
  // run and by a resume of it while they go on, and keeps it until the undo
  // ends. -1 to go on (taken, or no progress record names the run, or the
  // lock folder does not exist: no run ever claimed a record there); otherwise the exit status, the refusal said. Refused also when
  // the lock folder is not known or its file cannot be made: whether the
  // run goes on cannot be told then.
  int ClaimRun();
  // The run's entry in the archive's history of runs says when it was
  // undone (and whether by force); a run without an entry has nothing to
  // mark.
  Status MarkUndone();

  Env* env_;
  ArchiveReader* reader_;
  RecmanComponent* rm_;
  UndoRequest request_;
  OpenFiles files_;
  ProcedureFields procedure_;
  bool fields_loaded_ = false;
  std::vector<Planned> plan_;
  std::unique_ptr<HeldLock> claim_;
};

int16_t Undo::ReadAt(int16_t index, uint32_t position, bool lock, std::string* bytes, int16_t* ilin) {
  int16_t status = 0;
  std::string* block = files_.Block(index, &status);
  if (block == nullptr) return status;
  std::string data = LittleEndian(position);
  std::string key(kKeyBuffer, '\0');
  int32_t length = static_cast<int32_t>(data.size());
  status = rm_->MyBtrCall_GetDirect(static_cast<int16_t>(kOpGetDirect + (lock ? kRecmanLockBias : 0)), *block, data,
                                    length, key, static_cast<int16_t>(key.size()), 0);
  if (status != recman_status::kOk) return status;
  bytes->assign(data, 0, static_cast<size_t>(length));
  *ilin = rm_->LastRecordIlin();
  return status;
}

void Undo::Label(Planned* p) const {
  const std::string& image = ImageOf(p->entry, p->current);
  std::string key;
  if (fields_loaded_) {
    for (const KeySegment& seg : procedure_.KeySegments(p->table, 1)) {
      if (!key.empty()) key += " ";
      key += RecordField(image, seg.position, seg.length);
    }
  }
  if (p->table == kAgentTable) key = RecordField(image, kAgentNumberAt, kAgentNumberLength);
  if (p->table == kPayeeTable) key = RecordField(image, kPayeeNumberAt, kPayeeNumberLength);
  if (p->table == kStatusTable) key = "of agent " + p->agent;
  p->label = fmt::format("{} {} (table {}, position {})", KindOf(p->table), Cp1252ToUtf8(key), p->table,
                         p->entry.position);
}

std::vector<std::string> Undo::ChangedFields(const Planned& p) const {
  std::vector<std::string> out;
  if (!p.entry.had_before || !p.entry.has_after || !fields_loaded_) return out;
  for (const FieldColumn& f : procedure_.Fields(p.table)) {
    size_t at = static_cast<size_t>(f.position() - 1), length = static_cast<size_t>(f.length);
    std::string before = at < p.entry.before.size() ? p.entry.before.substr(at, length) : "";
    std::string after = at < p.entry.after.size() ? p.entry.after.substr(at, length) : "";
    if (before != after) out.push_back(Cp1252ToUtf8(f.code));
  }
  return out;
}

// The record as stored now, with every field the run changed put back as it
// was before the run; bytes no field covers are put back one by one where
// the run changed them.
std::string Undo::ForcedRestore(const Planned& p) const {
  const JournalEntry& e = p.entry;
  std::string out = p.current;
  const size_t length = std::max({out.size(), e.before.size(), e.after.size()});
  auto at = [](const std::string& s, size_t i) { return i < s.size() ? s[i] : '\0'; };
  std::vector<bool> covered(length, false);
  if (fields_loaded_) {
    for (const FieldColumn& f : procedure_.Fields(p.table)) {
      const size_t from = static_cast<size_t>(f.position() - 1);
      const size_t to = std::min(length, from + static_cast<size_t>(f.length));
      bool changed = false;
      for (size_t i = from; i < to; ++i) {
        covered[i] = true;
        changed = changed || at(e.before, i) != at(e.after, i);
      }
      if (!changed) continue;
      if (out.size() < to) out.resize(to, '\0');
      for (size_t i = from; i < to; ++i) out[i] = at(e.before, i);
    }
  }
  for (size_t i = 0; i < length; ++i) {
    if (covered[i] || at(e.before, i) == at(e.after, i)) continue;
    if (out.size() <= i) out.resize(i + 1, '\0');
    out[i] = at(e.before, i);
  }
  return out;
}

void Undo::DecideStep(Planned* p) {
  const JournalEntry& e = p->entry;
  const bool as_before = e.had_before ? p->present && p->current == e.before && p->current_ilin == e.before_ilin
                                      : !p->present;
  if (as_before) return;  // never touched, or already put back by an undo that was interrupted
  const bool as_left = e.has_after ? p->present && e.LeftAs(p->current) : !p->present;
  p->changed_since = !as_left;
  if (!e.had_before) {
    p->step = Step::kDelete;
  } else if (!e.has_after) {
    p->step = Step::kReinsert;
  } else {
    p->step = Step::kRestore;
    p->restored = e.before;
  }
  p->fields = ChangedFields(*p);
  if (!p->changed_since || !request_.force) return;
  if (!p->present) {
    p->step = Step::kNothing;  // deleted since: nothing left to put back
  } else if (p->step == Step::kRestore) {
    p->restored = ForcedRestore(*p);
  }
}

Status Undo::Plan(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& e : entries) {
    if (!e.had_before && !e.has_after) continue;  // added and removed again by the run
    Planned p;
    p.entry = e;
    p.table = TableOf(e);
    int16_t status = ReadAt(e.file_index, e.position, false, &p.current, &p.current_ilin);
    if (status == recman_status::kOk) {
      p.present = true;
    } else if (status != recman_status::kInvalidRecordAddress) {
      return Status::IoError(fmt::format("cannot read record {} of file {}: {}", e.position, e.file_index,
                                         What(status)));
    }
    if (p.table != kPayeeTable) p.agent = RecordField(ImageOf(e, p.current), kAgentNumberAt, kAgentNumberLength);
    Label(&p);
    DecideStep(&p);
    plan_.push_back(std::move(p));
  }
  return CountReferences();
}

// An agent or a payee the run created is deleted only when no record that
// stays names its number.
Status Undo::CountReferences() {
  std::map<std::string, Planned*> agents, payees;
  std::set<std::pair<int16_t, uint32_t>> deleted;
  for (Planned& p : plan_) {
    if (p.step != Step::kDelete) continue;
    deleted.emplace(p.entry.file_index, p.entry.position);
    if (p.table == kAgentTable) agents[p.agent] = &p;
    if (p.table == kPayeeTable) payees[RecordField(p.current, kPayeeNumberAt, kPayeeNumberLength)] = &p;
  }
  if (agents.empty() && payees.empty()) return Status::Ok();
  for (int16_t table : {kStatusTable, kSelfEmploymentTable, kCommissionTable}) {
    const int16_t index = reader_->FileOf(table);
    if (index == 0) continue;
    std::vector<ArchiveRecord> records;
    Status s = reader_->ReadRecords(table, &records);
    if (!s.ok()) return s;
    for (const ArchiveRecord& r : records) {
      if (deleted.count({index, r.position}) != 0) continue;
      auto agent = agents.find(RecordField(r.bytes, kAgentNumberAt, kAgentNumberLength));
      if (agent != agents.end()) ++agent->second->references;
      if (table == kStatusTable) continue;
      auto payee = payees.find(RecordField(r.bytes, kChildPayeeAt, kPayeeNumberLength));
      if (payee != payees.end()) ++payee->second->references;
    }
  }
  for (auto* list : {&agents, &payees}) {
    for (auto& [number, p] : *list) {
      if (p->references == 0) continue;
      p->kept = true;
      p->step = Step::kNothing;
    }
  }
  return Status::Ok();
}

void Undo::Report() const {
  for (const Planned& p : plan_) {
    std::string line;
    std::string fields;
    for (const std::string& f : p.fields) fields += (fields.empty() ? "" : ", ") + f;
    switch (p.step) {
      case Step::kNothing:
        if (p.kept) {
          line = fmt::format("keep     {}: created by the run, but {} other records name it", p.label, p.references);
        } else if (p.changed_since) {
          line = fmt::format("leave    {}: deleted since the run", p.label);
        }
        break;
      case Step::kDelete:
        line = fmt::format("delete   {}: added by the run{}", p.label, p.changed_since ? " (changed since)" : "");
        break;
      case Step::kRestore:
        line = fmt::format("restore  {}: {}{}", p.label, fields.empty() ? "its bytes" : fields,
                           p.changed_since ? " (changed since: only these fields)" : "");
        break;
      case Step::kReinsert:
        line = fmt::format("store    {}: deleted by the run, stored again at a new position", p.label);
        break;
    }
    if (!line.empty()) std::fwrite((line + "\n").data(), 1, line.size() + 1, stdout);
  }
}

bool Undo::Apply(Planned* p, std::string* why) {
  const JournalEntry& e = p->entry;
  int16_t status = 0;
  std::string* block = files_.Block(e.file_index, &status);
  if (block == nullptr) {
    *why = fmt::format("{}: the file cannot be opened ({})", p->label, What(status));
    return false;
  }
  std::string key(kKeyBuffer, '\0');
  if (p->step == Step::kReinsert) {
    std::string data = e.before;
    int32_t length = static_cast<int32_t>(data.size());
    rm_->SetILIN(e.before_ilin);
    status = rm_->MyBtrCall_Insert(kOpInsert, *block, data, length, key, static_cast<int16_t>(key.size()), 0);
  } else {
    // Read again under the record's lock: it must still be as planned.
    std::string bytes;
    int16_t ilin = 0;
    status = ReadAt(e.file_index, e.position, true, &bytes, &ilin);
    if (status == recman_status::kRecordInUse) {
      *why = fmt::format("{} is in use by another program", p->label);
      return false;
    }
    if (status != recman_status::kOk || bytes != p->current) {
      *why = fmt::format("{} changed while the undo ran", p->label);
      return false;
    }
    std::string data = p->step == Step::kRestore ? p->restored : bytes;
    int32_t length = static_cast<int32_t>(data.size());
    if (p->step == Step::kDelete) {
      status = rm_->MyBtrCall_Delete(kOpDelete, *block, data, length, key, static_cast<int16_t>(key.size()), 0);
    } else {
      rm_->SetILIN(e.before_ilin);
      status = rm_->MyBtrCall_Update(kOpUpdate, *block, data, length, key, static_cast<int16_t>(key.size()), 0);
    }
  }
  if (status != recman_status::kOk) {
    *why = fmt::format("{}: {}", p->label, What(status));
    return false;
  }
  return true;
}

bool Undo::LockAgent(const std::string& number, std::string* why) {
  int16_t status = 0;
  std::string* block = files_.Block(reader_->FileOf(kAgentTable), &status);
  if (block == nullptr) {
    *why = fmt::format("agent {}: its file cannot be opened ({})", Cp1252ToUtf8(number), What(status));
    return false;
  }
  std::string data(kDataBuffer, '\0');
  int32_t length = static_cast<int32_t>(data.size());
  std::string key(kKeyBuffer, '\0');
  key.replace(0, number.size(), number);
  status = rm_->MyBtrCall_GetEqual(static_cast<int16_t>(kOpGetEqual + kRecmanLockBias), *block, data, length, key,
                                   static_cast<int16_t>(key.size()), 0);
  if (status == recman_status::kOk || status == recman_status::kKeyNotFound) return true;
  if (status == recman_status::kRecordInUse) {
    *why = fmt::format("agent {} is in use by another program", Cp1252ToUtf8(number));
  } else {
    *why = fmt::format("agent {}: {}", Cp1252ToUtf8(number), What(status));
  }
  return false;
}

Status Undo::KeepAgentStillNamed(const std::vector<Planned*>& unit) {
  Planned* agent = nullptr;
  std::set<std::pair<int16_t, uint32_t>> deleted;
  for (Planned* p : unit) {
    if (p->step != Step::kDelete) continue;
    if (p->table == kAgentTable) agent = p;
    deleted.emplace(p->entry.file_index, p->entry.position);
  }
  if (agent == nullptr) return Status::Ok();
  for (int16_t table : {kStatusTable, kSelfEmploymentTable, kCommissionTable}) {
    const int16_t index = reader_->FileOf(table);
    if (index == 0) continue;
    Status s = ScanTable(rm_, index, table, KeyRange{agent->agent, "", ""}, [&](const RecordScan& r) {
      if (deleted.count({index, r.position()}) == 0) ++agent->references;
      return true;
    });
    if (!s.ok()) return s;
  }
  if (agent->references > 0) {
    agent->kept = true;
    agent->step = Step::kNothing;
  }
  return Status::Ok();
}

bool Undo::RunUnit(const std::vector<Planned*>& unit, std::string* why) {
  int16_t status = rm_->BeginWork();
  if (status != recman_status::kOk) {
    *why = "cannot begin a unit of work: " + What(status);
    return false;
  }
  // An agent's records are put back under the agent's lock, taken first and
  // kept to the commit: an import holds it from each line of the agent to
  // its own commit, and numbers the agent's records from what it stored
  // under it meanwhile (docs/storage.md, "Numbering under a held agent").
  const std::string& agent = unit.front()->agent;
  if (!agent.empty()) {
    Status s;
    if (!LockAgent(agent, why) || !(s = KeepAgentStillNamed(unit)).ok()) {
      if (!s.ok()) *why = s.ToString();
      files_.UnlockAll();
      rm_->AbortWork();
      return false;
    }
  }
  for (Planned* p : unit) {
    if (p->step == Step::kNothing) continue;
    if (!Apply(p, why)) {
      files_.UnlockAll();
      rm_->AbortWork();
      return false;
    }
  }
  files_.UnlockAll();
  status = rm_->CommitWork();
  if (status != recman_status::kOk) {
    *why = "the archives refused to commit: " + What(status);
    return false;
  }
  return true;
}

int Undo::ClaimRun() {
  if (request_.lock_folder.empty()) {
    return Fail(kFailed, fmt::format("cannot tell whether run {} is still under way: the installation's lock "
                                     "folder is not known",
                                     request_.run));
  }
  FileInfo folder;
  if (!env_->GetFileInfo(request_.lock_folder, &folder).ok()) return -1;  // no run ever claimed a record here
  std::string record;
  Status s = FindProgressRecordOf(rm_, request_.run, &record);
  if (!s.ok()) return Fail(kFailed, s.ToString());
  if (record.empty()) return -1;  // its record was begun anew by a later run of the same files
  const std::string file = "ZEFORA-" + record + ".ope";
  s = TakeHeldLockFile(env_, request_.lock_folder + "/" + file,
                       LockFileContents(0, "zefora-archive undo", env_->ProcessId()), &claim_,
                       &LockFiles::IsStaleContent);
  if (s.IsBusy()) {
    RunHistoryEntry entry;
    const bool running = GetRunHistory(rm_, request_.run, &entry).ok() && entry.status == "running";
    return Fail(kRefused, fmt::format("cannot undo run {}: {} (it holds {}); wait for its end, or stop it, then "
                                      "undo it; nothing was changed",
                                      request_.run,
                                      running ? "it is still under way, on this or another workstation"
                                              : "a resume of it is under way, on this or another workstation",
                                      file));
  }
  if (!s.ok()) return Fail(kFailed, fmt::format("cannot tell whether run {} is still under way: {}", request_.run,
                                                s.ToString()));
  return -1;
}

Status Undo::MarkUndone() {
  RunHistoryEntry entry;
  Status s = GetRunHistory(rm_, request_.run, &entry);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  entry.undone = LocalTimeText(env_) + (request_.force ? " (forced)" : "");
  return PutRunHistory(rm_, entry);
}

int Undo::Run() {
  if (rm_ == nullptr) return Fail(kFailed, "the archives are not open");
  std::string chunks;
  int16_t status = rm_->ReadJournal(request_.run, chunks);
  if (status == recman_status::kKeyNotFound) {
    return Fail(kFailed, fmt::format("no journal of run {} in this archive: it stored nothing, it was never run here, "
                                     "or it is older than the runs kept undoable",
                                     request_.run));
  }
  if (status != recman_status::kOk) return Fail(kFailed, "cannot read the run journal: " + What(status));
  std::vector<JournalEntry> entries;
  if (!DecodeJournal(chunks, &entries)) return Fail(kFailed, "the journal of run " + request_.run + " is damaged");
  if (!request_.preview) {
    const int refused = ClaimRun();
    if (refused >= 0) return refused;
  }
  fields_loaded_ = procedure_.Load(env_, reader_->prefix(), reader_->procedure_folder()).ok();
  Status s = Plan(CoalesceJournal(entries));
  if (!s.ok()) return Fail(kFailed, s.ToString());

  std::vector<const Planned*> refused;
  size_t steps = 0;
  for (const Planned& p : plan_) {
    if (p.changed_since && !request_.force) refused.push_back(&p);
    if (p.step != Step::kNothing) ++steps;
  }
  if (request_.preview) {
    Report();
    Say(fmt::format("run {}: {} records to put back{}\n", request_.run, steps,
                    refused.empty() ? "" : fmt::format("; {} changed since the run (refused without --force)",
                                                       refused.size())));
    std::fflush(stdout);
    return kDone;
  }
  if (!refused.empty()) {
    std::string list;
    for (const Planned* p : refused) list += "\n  " + p->label;
    return Fail(kRefused, fmt::format("cannot undo run {}: these records were changed after it (by a later run or "
                                      "another program):{}\nnothing was changed; --force puts back only the fields "
                                      "run {} set, keeping the later changes",
                                      request_.run, list, request_.run));
  }

  // One unit per agent (its records, the agent last), then one per payee.
  std::map<std::string, std::vector<Planned*>> by_agent;
  std::vector<std::vector<Planned*>> units;
  for (Planned& p : plan_) {
    if (p.step == Step::kNothing) continue;
    if (p.table == kPayeeTable) {
      units.push_back({&p});
    } else {
      by_agent[p.agent].push_back(&p);
    }
  }
  std::vector<std::vector<Planned*>> agent_units;
  for (auto& [agent, list] : by_agent) {
    std::stable_partition(list.begin(), list.end(), [](const Planned* p) { return p->table != kAgentTable; });
    agent_units.push_back(list);
  }
  units.insert(units.begin(), agent_units.begin(), agent_units.end());
  size_t done = 0;
  for (const std::vector<Planned*>& unit : units) {
    std::string why;
    if (!RunUnit(unit, &why)) {
      Report();
      return Fail(kRefused, fmt::format("run {} is not fully undone ({} of {} records put back): {}; run the undo "
                                        "again to finish it",
                                        request_.run, done, steps, why));
    }
    // An agent found named again under its lock was kept, not deleted.
    done += static_cast<size_t>(
        std::count_if(unit.begin(), unit.end(), [](const Planned* p) { return p->step != Step::kNothing; }));
  }
  Report();
  Say(fmt::format("run {} undone: {} records put back\n", request_.run, done));
  std::fflush(stdout);
  s = MarkUndone();
  if (!s.ok()) return Fail(kFailed, "the run is undone, but the archive's history of runs does not say so: " +
                                        s.ToString());
  return kDone;
}

}  // namespace

void AddUndoOptions(CLI::App* command, UndoRequest* request) {
  command->add_option("run", request->run, Tr("the run's id (zefora-archive runs lists them)"))->required();
  command->add_flag("--preview", request->preview, Tr("say what would be put back; change nothing"));
  command->add_flag("--force", request->force,
                    Tr("records changed since the run: put back only the fields the run set, keep the rest"));
}

int RunUndo(Env* env, ArchiveReader* reader, const UndoRequest& request) {
  return Undo(env, reader, request).Run();
}

}  // namespace zefora
