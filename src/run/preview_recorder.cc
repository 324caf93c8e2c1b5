/*
 * Wraps a record-manager component: every call still goes to the wrapped component, and each
 * successful insert, update and delete is also noted in a shared PreviewChanges. OpenExt records
 * which file index each position block's handle belongs to, so later calls can name their file.
 * Successful data reads keep the first image of each record, and Changes pairs that image with the
 * last write to give before and after. Writes made inside a unit of work are cut back to the
 * unit's start, or to the last mark, when the work is undone, aborted, fails to commit or is
 * disposed of. Only what a commit kept stays in the list.
 */
#include "run/preview_recorder.h"

namespace zefora {
namespace {

// The part of a position block that names its handle; the rest changes
// with the currency.
constexpr size_t kHandleBytes = 8;

// Files are keyed by the first 8 bytes only, so a block whose currency has moved still maps to the
// file it was opened on.
std::string HandleOf(const std::string& position_block) { return position_block.substr(0, kHandleBytes); }

// A length of zero or less gives an empty image; otherwise the first `length` bytes of the buffer
// are kept.
std::string Written(const std::string& data, int32_t length) {
  if (length <= 0) return std::string();
  return data.substr(0, static_cast<size_t>(length));
}

}  // namespace

std::vector<PreviewRecordChange> PreviewChanges::Changes() const {
  std::vector<PreviewRecordChange> changes;
  // Maps each (file, position) pair to its slot in changes. Writes to the same record merge into
  // one entry, kept in the order of that record's first write.
  std::map<std::pair<int16_t, uint32_t>, size_t> index;
  for (const Write& w : writes_) {
    const auto id = std::make_pair(w.file_index, w.position);
    auto it = index.find(id);
    if (it == index.end()) {
      PreviewRecordChange change;
      change.file_index = w.file_index;
      change.position = w.position;
      // created and before are set by the first write only. Each later write replaces ilin,
      // deleted and after, so an update followed by a delete ends as deleted with an empty after
      // image.
      change.created = w.kind == Write::kInsert;
      if (!change.created) {
        auto read = first_read_.find(id);
        if (read != first_read_.end()) change.before = read->second;
      }
      it = index.emplace(id, changes.size()).first;
      changes.push_back(std::move(change));
    }
    PreviewRecordChange& change = changes[it->second];
    change.ilin = w.ilin;
    change.deleted = w.kind == Write::kDelete;
    change.after = w.record;
  }
  // A record that the run created and deleted again changed nothing.
  std::vector<PreviewRecordChange> kept;
  for (PreviewRecordChange& change : changes) {
    // An insert followed by an update is kept as created; only an insert that was later deleted is
    // dropped.
    if (!(change.created && change.deleted)) kept.push_back(std::move(change));
  }
  return kept;
}

PreviewRecorder::PreviewRecorder(std::unique_ptr<RecmanComponent> target, std::shared_ptr<PreviewChanges> changes)
    : target_(std::move(target)), changes_(std::move(changes)) {}

PreviewRecorder::~PreviewRecorder() = default;

int16_t PreviewRecorder::MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode, std::string& position_block) {
  int16_t status = target_->MyBtrCall_OpenExt(file_index, open_mode, position_block);
  if (status == recman_status::kOk) files_[HandleOf(position_block)] = file_index;
  return status;
}

int16_t PreviewRecorder::FileOf(const std::string& position_block) const {
  auto it = files_.find(HandleOf(position_block));
  // A handle that no successful open recorded gives file index 0.
  return it == files_.end() ? 0 : it->second;
}

void PreviewRecorder::NoteRead(int16_t op, int16_t status, const std::string& pb, const std::string& data,
                               int32_t length) {
  // Key-only reads leave the data buffer alone.
  if (status != recman_status::kOk || op % 100 >= kRecmanKeyOnlyBias) return;
  // emplace leaves an existing entry alone, so a record's first image read is kept and later reads
  // never replace it.
  changes_->first_read_.emplace(std::make_pair(FileOf(pb), RecordPositionOf(pb)), Written(data, length));
}

void PreviewRecorder::NoteWrite(PreviewChanges::Write::Kind kind, const std::string& pb, const std::string& data,
                                int32_t length) {
  // ILIN is asked of the wrapped component after the write has succeeded. A delete keeps no after
  // image.
  PreviewChanges::Write w{FileOf(pb), target_->ILIN(), RecordPositionOf(pb), kind,
                          kind == PreviewChanges::Write::kDelete ? std::string() : Written(data, length)};
  changes_->writes_.push_back(std::move(w));
  // Outside a unit of work every write is committed at once.
  if (!in_work_) unit_start_ = mark_ = changes_->writes_.size();
}

int16_t PreviewRecorder::MyBtrCall_Insert(int16_t op, std::string& pb, std::string& data, int32_t& length,
                                          std::string& key, int16_t key_length, int16_t key_number) {
  int16_t status = target_->MyBtrCall_Insert(op, pb, data, length, key, key_length, key_number);
  if (status == recman_status::kOk) NoteWrite(PreviewChanges::Write::kInsert, pb, data, length);
  return status;
}

int16_t PreviewRecorder::MyBtrCall_Update(int16_t op, std::string& pb, std::string& data, int32_t& length,
                                          std::string& key, int16_t key_length, int16_t key_number) {
  int16_t status = target_->MyBtrCall_Update(op, pb, data, length, key, key_length, key_number);
  if (status == recman_status::kOk) NoteWrite(PreviewChanges::Write::kUpdate, pb, data, length);
  return status;
}

int16_t PreviewRecorder::MyBtrCall_Delete(int16_t op, std::string& pb, std::string& data, int32_t& length,
                                          std::string& key, int16_t key_length, int16_t key_number) {
  // The position of the record deleted: the block's currency before the call.
  const std::string before = pb;
  int16_t status = target_->MyBtrCall_Delete(op, pb, data, length, key, key_length, key_number);
  if (status == recman_status::kOk) NoteWrite(PreviewChanges::Write::kDelete, before, data, length);
  return status;
}

int16_t PreviewRecorder::BeginWork() {
  int16_t status = target_->BeginWork();
  // A BeginWork inside an open unit leaves the start and the mark where they were.
  if (status == recman_status::kOk && !in_work_) {
    in_work_ = true;
    unit_start_ = mark_ = changes_->writes_.size();
  }
  return status;
}

int16_t PreviewRecorder::MarkWork() {
  int16_t status = target_->MarkWork();
  if (status == recman_status::kOk && in_work_) mark_ = changes_->writes_.size();
  return status;
}

int16_t PreviewRecorder::UndoWork() {
  int16_t status = target_->UndoWork();
  // Undo cuts back only to the last MarkWork, or to the unit's start when there is none, and the
  // unit stays open.
  if (status == recman_status::kOk && in_work_) changes_->writes_.resize(mark_);
  return status;
}

int16_t PreviewRecorder::CommitWork() {
  int16_t status = target_->CommitWork();
  // A failed commit has undone the whole unit.
  if (in_work_ && status != recman_status::kOk) changes_->writes_.resize(unit_start_);
  in_work_ = false;
  // After any commit, successful or not, both the start and the mark move to the end of the list.
  unit_start_ = mark_ = changes_->writes_.size();
  return status;
}

int16_t PreviewRecorder::AbortWork() {
  int16_t status = target_->AbortWork();
  // Abort drops the unit's writes whatever status the wrapped call returns.
  if (in_work_) changes_->writes_.resize(unit_start_);
  in_work_ = false;
  unit_start_ = mark_ = changes_->writes_.size();
  return status;
}

void PreviewRecorder::Dispose() {
  target_->Dispose();
  // A unit still open at disposal was never committed, so its writes are dropped.
  if (in_work_) changes_->writes_.resize(unit_start_);
  in_work_ = false;
}

}  // namespace zefora
