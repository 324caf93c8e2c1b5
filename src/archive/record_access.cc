/*
 * Reads, writes, locks, opens and closes records through a record manager component, with one
 * position block per catalogue file kept in `state_->POSBLK`; an empty block means the file is not
 * open. Every record call goes through `Current()`, which picks the table and file from
 * `current_->TabCorrente`. It then goes through `OpenOnDemand`, which opens the file on first use,
 * and through `Call`, which runs the component on the stored block. Reads copy the returned record
 * into the table's area, keep or drop its read image, and may take a lock file when the lock bias
 * is given. Writes build the record from the area and retry on some statuses. While
 * `HoldLockFileReleases` is set, lock files granted or released are remembered in the shared state
 * until `ReleaseHeldLockFiles` runs.
 */
#include "archive/record_access.h"

#include <algorithm>
#include <memory>

#include "archive/blank_fields.h"
#include "archive/key_buffer.h"
#include "env/settings.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

namespace {

// Message shown by BtrReportStatus for a status that is not silent.
constexpr int32_t kStatusMessage = 90016;
// Message shown when GetLockKey is asked to report and finds no key.
constexpr int32_t kNoLockKeyMessage = 95256;
// Returned by ReleaseLockFile for success, and passed as the flag to BtrCreateFile before each
// open.
constexpr int16_t kTrue = -1;
// BtrInsert makes at most this many calls, and retries only while the answer is kFileInUse.
constexpr int kInsertAttempts = 4;
// An update answered 80 or 85 is tried at most so many times in all.
constexpr int kUpdateAttempts = 4;
// An update of a record that another holds (84) is sent again every
// kRecordInUsePollMs for up to kRecordInUseWaitMs: the holder gives it back
// within a fraction of a second (a line, or the commit of its unit of
// work), a lock held longer is answered 84.
constexpr uint64_t kRecordInUseWaitMs = 3000;
constexpr int kRecordInUsePollMs = 10;
// 3000 / 10 = 300 sleeps at most, which bounds the wait even if the tick count does not move.
constexpr int kRecordInUseMaxWaits = static_cast<int>(kRecordInUseWaitMs) / kRecordInUsePollMs;

// Statuses for which BtrReportStatus shows no message.
bool IsSilentStatus(int16_t status) {
  return status == 0 || status == 4 || status == 9 || status == 25 || status == 59;
}

// A data buffer of `length` NULs whose first 4 characters are `position`.
std::string PositionBuffer(const std::string& position, int length) {
  // The buffer is never shorter than 4, so the position always fits: length 2 gives 4 NULs.
  std::string data(static_cast<size_t>(std::max(length, 4)), '\0');
  // Only the first 4 characters of `position` are copied. A 2-character position fills bytes 0-1
  // and leaves the rest NUL, and an empty one leaves the buffer all NUL.
  data.replace(0, std::min<size_t>(4, position.size()), position, 0, 4);
  return data;
}

}  // namespace

RecordAccess::RecordAccess(RecordAccessServices services, RecordAccessHooks hooks)
    : host_(services.host),
      messages_(services.messages),
      catalogue_(services.catalogue),
      vectors_(services.vectors),
      areas_(services.areas),
      current_(services.current),
      folders_(services.folders),
      state_(services.state),
      component_(services.component),
      paths_(services.paths),
      hooks_(std::move(hooks)) {}

// ---- helpers ----

RecordAccess::Target RecordAccess::Current() const {
  // Table 0 means no table is current; it maps to file 0 and has no area.
  Target t;
  t.table = current_->TabCorrente;
  t.file = t.table == 0 ? 0 : catalogue_->NrTabIdx(t.table);
  return t;
}

const DesFile& RecordAccess::FileEntry(int16_t file_index) const {
  // An out-of-range index yields this default entry, so callers read its default RECLEN and OPEN
  // rather than failing.
  static const DesFile kNone;
  const std::vector<DesFile>& files = catalogue_->data().g_aDesFile;
  if (file_index < 0 || static_cast<size_t>(file_index) >= files.size()) return kNone;
  return files[static_cast<size_t>(file_index)];
}

int RecordAccess::ReadLength(const Target& t) const {
  // Text tables and the no-table case are read at the file's full record length; other tables use
  // their own length.
  if (t.table == 0 || catalogue_->TabTxt(t.table)) return FileEntry(t.file).RECLEN;
  return catalogue_->NrTabLen(t.table);
}

int RecordAccess::WriteLength(const Target& t) const {
  if (t.table == 0) return FileEntry(t.file).RECLEN;
  // For a text table, the write uses the length of the area's buffer instead of the file's record
  // length.
  if (catalogue_->TabTxt(t.table)) return areas_->GetLenBuffer(t.table);
  return catalogue_->NrTabLen(t.table);
}

std::string RecordAccess::Blanks(const Target& t, int16_t key_number) const {
  // A key buffer of spaces, as long as this file's key `key_number`, for the record manager to
  // fill in.
  return std::string(static_cast<size_t>(key_shapes_.KeyLength(*catalogue_, t.file, key_number)), ' ');
}

void RecordAccess::OpenOnDemand(int16_t file_index) {
  // An empty position block means the file was never opened or its open failed, so each use
  // retries the open.
  if (state_->POSBLK.PosBlkView(file_index).empty()) BtrOpenFile(file_index, 0);
}

int16_t RecordAccess::Call(int16_t code, int16_t file_index, std::string* data, int32_t* data_length,
                           std::string* key, int16_t key_number) {
  // The block is passed in and comes back in its entry, without a copy.
  int16_t status;
  // When the table of blocks can hand out its entry, the component writes into it directly.
  // Otherwise a copy goes in and is stored back afterwards, so the block is updated either way.
  if (std::string* entry = state_->POSBLK.MutablePosBlk(file_index)) {
    status = component_->MyBtrCall(code, entry, data, data_length, key, key_number);
  } else {
    std::string block = state_->POSBLK.GetPosBlk(file_index);
    status = component_->MyBtrCall(code, &block, data, data_length, key, key_number);
    state_->POSBLK.SetPosBlk(file_index, block);
  }
  // Only the code modulo 100 is compared, so a code with a bias that is a multiple of 100 still
  // counts as an insert, update or delete.
  const int16_t operation = static_cast<int16_t>(code % 100);
  if (status == btr_status::kOk &&
      (operation == btr_op::kInsert || operation == btr_op::kUpdate || operation == btr_op::kDelete)) {
    ++state_->WritesDone;
  }
  return status;
}

std::string RecordAccess::KeyFound(const Target& t, int16_t key_number, std::string key) const {
  // The key returned by the record manager is passed through key_shapes_.UpperKeySegments for this
  // file and key before it goes back to the caller.
  key_shapes_.UpperKeySegments(*catalogue_, t.file, key_number, &key);
  return key;
}

std::string RecordAccess::Position(int16_t file_index) const {
  return RecordPosition(state_->POSBLK.PosBlkView(file_index));
}

bool RecordAccess::StandsOn(const std::string& position) const {
  const Target t = Current();
  // True only when a position is given, the current file is open, and the file's current position
  // equals it.
  return !position.empty() && !state_->POSBLK.PosBlkView(t.file).empty() && Position(t.file) == position;
}

// ---- reads ----

int16_t RecordAccess::BtrGetEqual(std::string* position, int16_t key_number, const std::string& key_value,
                                  std::string* key_found, int16_t bias, const LockArguments& lock) {
  const Target t = Current();
  const int16_t code = static_cast<int16_t>(btr_op::kGetEqual + bias);
  OpenOnDemand(t.file);
  // Keys are padded to the key length of this file. Callers number keys from 1, and the record
  // manager gets `key_number - 1`.
  std::string key = PadKey(key_value, key_shapes_.KeyLength(*catalogue_, t.file, key_number));
  const int length = ReadLength(t);
  std::string data(static_cast<size_t>(std::max(length, 0)), '\0');
  int32_t data_length = length;
  int16_t status = Call(code, t.file, &data, &data_length, &key, static_cast<int16_t>(key_number - 1));
  // The returned buffer goes into the area even when the read failed.
  areas_->SetRecord(t.table, data);
  NoteRead(t, status, status == btr_status::kOk ? Position(t.file) : std::string());
  // End of file is not reported. It returns with a key but leaves `*position` unchanged.
  if (status != btr_status::kOk && status != btr_status::kEndOfFile) {
    BtrReportStatus(t.file, code, status);
    key_found->clear();
    return status;
  }
  // The lock is checked only for a record actually found. When it is refused, the record stays in
  // the area but `*position` is not updated.
  if (status == btr_status::kOk && CheckRootLock(bias, lock) == btr_status::kRecordInUse) {
    key_found->clear();
    return btr_status::kRecordInUse;
  }
  *key_found = KeyFound(t, key_number, key);
  if (status == btr_status::kOk) *position = Position(t.file);
  return status;
}

int16_t RecordAccess::ReadNear(int16_t code, std::string* position, int16_t key_number, const std::string& key_value,
                               std::string* key_found, int16_t bias, const LockArguments& lock, bool report_all) {
  const Target t = Current();
  std::string key = key_value;
  // Reads at the file's full record length; the area then keeps only the table's own length of it.
  const int length = FileEntry(t.file).RECLEN;
  std::string data(static_cast<size_t>(std::max(length, 0)), '\0');
  int32_t data_length = length;
  int16_t status = Call(code, t.file, &data, &data_length, &key, static_cast<int16_t>(key_number - 1));
  if (t.table != 0) areas_->SetRecordLen(t.table, data, catalogue_->NrTabLen(t.table));
  NoteRead(t, status, status == btr_status::kOk ? Position(t.file) : std::string());
  // With `report_all`, end of file is reported and clears the key as well.
  const bool failed = report_all ? status != btr_status::kOk
                                 : status != btr_status::kOk && status != btr_status::kEndOfFile;
  if (failed) {
    BtrReportStatus(t.file, code, status);
    key_found->clear();
    return status;
  }
  *key_found = KeyFound(t, key_number, key);
  if (status == btr_status::kOk) {
    *position = Position(t.file);
    // Unlike BtrGetEqual, the position is already stored when a refused lock turns the answer into
    // kRecordInUse.
    if (CheckRootLock(bias, lock) == btr_status::kRecordInUse) {
      key_found->clear();
      return btr_status::kRecordInUse;
    }
  }
  return status;
}

int16_t RecordAccess::BtrGetGreaterOrEqual(std::string* position, int16_t key_number, std::string* key_value,
                                           std::string* key_found, int16_t bias, const LockArguments& lock) {
  const Target t = Current();
  OpenOnDemand(t.file);
  *key_value = PadKey(*key_value, key_shapes_.KeyLength(*catalogue_, t.file, key_number));
  return ReadNear(static_cast<int16_t>(btr_op::kGetGreaterOrEqual + bias), position, key_number, *key_value,
                  key_found, bias, lock, false);
}

int16_t RecordAccess::BtrGetLessThan(std::string* position, int16_t key_number, std::string* key_value,
                                     std::string* key_found, int16_t bias, const LockArguments& lock) {
  const Target t = Current();
  OpenOnDemand(t.file);
  *key_value = PadKey(*key_value, key_shapes_.KeyLength(*catalogue_, t.file, key_number));
  return ReadNear(static_cast<int16_t>(btr_op::kGetLessThan + bias), position, key_number, *key_value, key_found,
                  bias, lock, false);
}

int16_t RecordAccess::BtrGetFirst(std::string* position, int16_t key_number, std::string* key_found) {
  const Target t = Current();
  OpenOnDemand(t.file);
  // Starts from a blank key, with no bias and no lock, and reports end of file like any other
  // failure.
  return ReadNear(btr_op::kGetFirst, position, key_number, Blanks(t, key_number), key_found, 0, LockArguments{},
                  true);
}

// The record manager finds the record from the position in the first 4 bytes of the data buffer,
// and returns the record in that buffer and its key in `key`.
int16_t RecordAccess::GetDirectCall(int16_t code, int16_t file_index, const std::string& position, int length,
                                    std::string* data, std::string* key, int16_t key_number, const Target& t) {
  *data = PositionBuffer(position, length);
  *key = Blanks(t, key_number);
  int32_t data_length = static_cast<int32_t>(data->size());
  return Call(code, file_index, data, &data_length, key, static_cast<int16_t>(key_number - 1));
}

int16_t RecordAccess::BtrGetDirect(const std::string& position, int16_t key_number, std::string* key_found,
                                   int16_t bias, const LockArguments& lock) {
  const Target t = Current();
  const int16_t code = static_cast<int16_t>(btr_op::kGetDirect + bias);
  OpenOnDemand(t.file);
  std::string data;
  std::string key;
  int16_t status = GetDirectCall(code, t.file, position, ReadLength(t), &data, &key, key_number, t);
  areas_->SetRecord(t.table, data);
  // Uses the requested position even on failure; NoteRead then drops the read image anyway.
  NoteRead(t, status, position);
  if (status != btr_status::kOk) {
    BtrReportStatus(t.file, code, status);
    key_found->clear();
    return status;
  }
  if (CheckRootLock(bias, lock) == btr_status::kRecordInUse) {
    key_found->clear();
    return btr_status::kRecordInUse;
  }
  *key_found = KeyFound(t, key_number, key);
  return status;
}

// Key-only reads send no data buffer. They leave the area, the read image and the locks untouched,
// and report every status other than kOk.
int16_t RecordAccess::ReadKeyOnly(int16_t code, int16_t key_number, const std::string& key_value,
                                  std::string* key_found) {
  const Target t = Current();
  OpenOnDemand(t.file);
  std::string key = PadKey(key_value, key_shapes_.KeyLength(*catalogue_, t.file, key_number));
  std::string data;
  int32_t data_length = 0;
  int16_t status = Call(code, t.file, &data, &data_length, &key, static_cast<int16_t>(key_number - 1));
  if (status != btr_status::kOk) {
    BtrReportStatus(t.file, code, status);
    key_found->clear();
    return status;
  }
  *key_found = KeyFound(t, key_number, key);
  return status;
}

int16_t RecordAccess::ReadAheadEqual(int16_t table, int16_t key_number, const std::vector<std::string>& key_values) {
  // An empty list returns kOk without opening the file.
  if (key_values.empty()) return btr_status::kOk;
  const int16_t file = catalogue_->NrTabIdx(table);
  OpenOnDemand(file);
  const int length = key_shapes_.KeyLength(*catalogue_, file, key_number);
  std::vector<std::string> keys;
  keys.reserve(key_values.size());
  for (const std::string& value : key_values) keys.push_back(PadKey(value, length));
  // The component works on a copy of the block; nothing is stored back into POSBLK.
  std::string block = state_->POSBLK.GetPosBlk(file);
  return component_->ReadAheadEqual(&block, static_cast<int16_t>(key_number - 1), keys);
}

int16_t RecordAccess::BtrGetEqualKey(int16_t key_number, const std::string& key_value, std::string* key_found) {
  return ReadKeyOnly(btr_op::kGetEqual + btr_op::kKeyOnly, key_number, key_value, key_found);
}

int16_t RecordAccess::BtrGetGreaterOrEqualKey(int16_t key_number, const std::string& key_value,
                                              std::string* key_found) {
  return ReadKeyOnly(btr_op::kGetGreaterOrEqual + btr_op::kKeyOnly, key_number, key_value, key_found);
}

int16_t RecordAccess::BtrGetLessThanKey(int16_t key_number, const std::string& key_value, std::string* key_found) {
  return ReadKeyOnly(btr_op::kGetLessThan + btr_op::kKeyOnly, key_number, key_value, key_found);
}

int16_t RecordAccess::BtrGetLessOrEqualKey(int16_t key_number, const std::string& key_value,
                                           std::string* key_found) {
  return ReadKeyOnly(btr_op::kGetLessOrEqual + btr_op::kKeyOnly, key_number, key_value, key_found);
}

// ---- writes ----

int16_t RecordAccess::BtrInsert(std::string* position, int16_t key_number, std::string* key_found) {
  const Target t = Current();
  OpenOnDemand(t.file);
  std::string key;
  std::string data;
  int16_t status = btr_status::kOk;
  // Each attempt rebuilds the key and the record from the area, so a retry sends the area as it
  // stands then.
  for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
    key = Blanks(t, key_number);
    int32_t data_length = WriteLength(t);
    // Key segments are blanked in the area itself. BlankTextFields then works only on the copy
    // that is sent.
    BlankKeySegments(key_shapes_.TextKeySegments(*catalogue_, t.file), areas_, t.table);
    data = areas_->GetRecord(t.table);
    BlankTextFields(text_fields_.Of(vectors_, current_, t.table), messages_, &data);
    status = Call(btr_op::kInsert, t.file, &data, &data_length, &key, static_cast<int16_t>(key_number - 1));
    if (status != btr_status::kFileInUse) break;
  }
  if (status != btr_status::kOk) {
    BtrReportStatus(t.file, btr_op::kInsert, status);
    key_found->clear();
    return status;
  }
  *key_found = KeyFound(t, key_number, key);
  *position = Position(t.file);
  // The record as sent becomes the table's read image at the new position.
  if (t.table != 0) areas_->KeepReadImage(t.table, data, *position);
  return status;
}

int16_t RecordAccess::BtrUpdate(std::string* position, int16_t key_number, std::string* key_found,
                                 const std::string* base) {
  const Target t = Current();
  OpenOnDemand(t.file);
  std::string key;
  std::string data;
  int16_t status = btr_status::kOk;
  // The record as the caller made it: each new attempt puts its changes on
  // the record as stored then.
  std::string mine;
  // Holds the start time and the separate counts of conflicts and waits that MayUpdateAgain
  // checks.
  UpdateTries tries;
  tries.started_ms = host_->env->TickCountMs();
  // The loop ends only when MayUpdateAgain refuses, which it does for kOk, any other status, or an
  // exhausted retry budget.
  for (int attempt = 0;; ++attempt) {
    key = Blanks(t, key_number);
    int32_t data_length = WriteLength(t);
    BlankKeySegments(key_shapes_.TextKeySegments(*catalogue_, t.file), areas_, t.table);
    data = areas_->GetRecord(t.table);
    status = Call(btr_op::kUpdate, t.file, &data, &data_length, &key, static_cast<int16_t>(key_number - 1));
    if (!MayUpdateAgain(status, &tries)) break;
    // The call leaves the area alone: before the first retry it still holds
    // the record as the caller made it.
    if (attempt == 0) mine = areas_->GetRecord(t.table);
    // Read the record again so that the next attempt updates what is stored
    // now, with this caller's changes put on it.
    const int length = t.table != 0 && catalogue_->TabTxt(t.table) ? FileEntry(t.file).RECLEN : data_length;
    std::string direct_data;
    std::string direct_key;
    // The reread uses `*position`, so the caller must pass the position of the record being
    // updated. The reread record lands in `direct_data`, not in the area.
    const int16_t reread =
        GetDirectCall(btr_op::kGetDirect, t.file, *position, length, &direct_data, &direct_key, key_number, t);
    // Without a base image or a table, nothing is merged, and the next attempt resends the area
    // unchanged.
    if (reread == btr_status::kOk && base != nullptr && t.table != 0) {
      ReapplyChanges(t.table, mine, *base, direct_data);
    }
  }
  if (status != btr_status::kOk) {
    BtrReportStatus(t.file, btr_op::kUpdate, status);
    key_found->clear();
    return status;
  }
  *key_found = KeyFound(t, key_number, key);
  *position = Position(t.file);
  // As after an insert, the record as sent becomes the read image.
  if (t.table != 0) areas_->KeepReadImage(t.table, data, *position);
  return status;
}

bool RecordAccess::MayUpdateAgain(int16_t status, UpdateTries* tries) {
  if (status == btr_status::kConflict || status == btr_status::kFileInUse) {
    // With kUpdateAttempts 4, the first three conflicts allow a retry and the fourth does not, so
    // there are 4 calls in all.
    return ++tries->conflicts < kUpdateAttempts;
  }
  // Any other status, kOk included, ends the loop.
  if (status != btr_status::kRecordInUse) return false;
  // Another process or workstation holds the record; it gives it back at
  // the end of its line or at the commit of its unit of work. (The count
  // bounds the wait should the clock stand still.)
  if (host_->env->TickCountMs() - tries->started_ms >= kRecordInUseWaitMs ||
      ++tries->waits > kRecordInUseMaxWaits) {
    return false;
  }
  // The hook runs once per update, before the first sleep only.
  if (tries->waits == 1 && hooks_.BeforeRecordWait) hooks_.BeforeRecordWait();
  host_->env->SleepMs(kRecordInUsePollMs);
  return true;
}

void RecordAccess::ReapplyChanges(int16_t table, const std::string& mine, const std::string& base,
                                  const std::string& stored) {
  // PutChangesOn combines the caller's record `mine`, its `base` image and the `stored` record
  // just reread, and the result replaces the area.
  areas_->SetRecord(table, areas_->PutChangesOn(table, mine, base, stored));
  // Fields derived from others are derived again from the merged record.
  if (hooks_.FillSearchFields) hooks_.FillSearchFields(table);
}

void RecordAccess::NoteRead(const Target& t, int16_t status, const std::string& position) {
  // Without a table there is no area, so no read image.
  if (t.table == 0) return;
  if (status == btr_status::kOk) {
    areas_->KeepAreaAsReadImage(t.table, position);
  } else {
    areas_->DropReadImage(t.table);
  }
}

// ---- locks ----

std::string RecordAccess::GetLockKey(bool report) {
  // The FormKey(1) hook is tried first, then the parent key of the current table. A blank result
  // from either is treated as no key.
  std::string key = hooks_.FormKey ? hooks_.FormKey(1) : std::string();
  if (!IsBlank(key)) return key;
  key = areas_->GetKeyPadre(current_->TabCorrente);
  if (!IsBlank(key)) return key;
  if (report && messages_ != nullptr) messages_->ShowMessage(kNoLockKeyMessage);
  return std::string();
}

int16_t RecordAccess::CheckRootLock(int16_t bias, const LockArguments& lock) {
  // Reads without the lock bias take no lock.
  if (bias != btr_op::kLockBias) return btr_status::kOk;
  std::string key = GetLockKey(true);
  // With no lock key, the read goes ahead unlocked.
  if (key.empty()) return btr_status::kOk;
  // A lock file granted earlier in the unit of work and not given back yet
  // (consecutive lines of one agent) is held already.
  const std::string own = HeldLockName(key, lock);
  if (state_->HoldLockFileReleases && state_->OwnHeldLockFiles.count(own) != 0) return btr_status::kOk;
  int16_t granted =
      hooks_.LockOperation ? hooks_.LockOperation(key, lock.ProgramKey, lock.ProcAnno, lock.ArchiveNumber) : 1;
  // Remembered so that a later read in the same unit finds it already held.
  if (granted != 0 && state_->HoldLockFileReleases) state_->OwnHeldLockFiles.insert(own);
  return granted != 0 ? btr_status::kOk : btr_status::kRecordInUse;
}

std::string RecordAccess::HeldLockName(const std::string& lock_key, const LockArguments& lock) const {
  // The fields are joined by newlines, including the current table. For example, key "K",
  // ProgramKey 3, ProcAnno 5, archive "A" and table 7 give "K\n3\n5\nA\n7".
  return lock_key + '\n' + std::to_string(lock.ProgramKey) + '\n' + std::to_string(lock.ProcAnno) + '\n' +
         lock.ArchiveNumber + '\n' + std::to_string(current_->TabCorrente);
}

int16_t RecordAccess::BtrUnlock(const LockArguments& lock) {
  const Target t = Current();
  OpenOnDemand(t.file);
  std::string key = GetLockKey(false);
  std::string data;
  int32_t data_length = 0;
  // The record manager unlock is sent even when there is no lock key, and its status is not
  // reported here.
  int16_t status = Call(btr_op::kUnlock, t.file, &data, &data_length, &key, kRecmanUnlockAll);
  if (key.empty()) return btr_status::kOk;
  int16_t released = ReleaseLockFile(key, lock);
  // A failed lock-file release wins over the record manager's status.
  return released == 0 ? btr_status::kLockFileNotReleased : status;
}

int16_t RecordAccess::ReleaseLockFile(const std::string& lock_key, const LockArguments& lock) {
  if (state_->HoldLockFileReleases) {
    // Released once at the commit, however often this unit asked.
    for (const RecordAccessState::HeldRelease& r : state_->HeldReleases) {
      // A release that matches all five fields is already queued, so it is not queued again.
      if (r.lock_key == lock_key && r.ProgramKey == lock.ProgramKey && r.ProcAnno == lock.ProcAnno &&
          r.ArchiveNumber == lock.ArchiveNumber && r.table == current_->TabCorrente) {
        return kTrue;
      }
    }
    state_->HeldReleases.push_back(RecordAccessState::HeldRelease{lock_key, lock.ProgramKey, lock.ProcAnno,
                                                                  lock.ArchiveNumber, current_->TabCorrente});
    return kTrue;
  }
  // Without holding, the hook releases at once. With no hook, the release counts as done.
  return hooks_.UnlockOperation
             ? hooks_.UnlockOperation(lock_key, lock.ProgramKey, lock.ProcAnno, lock.ArchiveNumber)
             : kTrue;
}

void RecordAccess::ReleaseHeldLockFiles() {
  std::vector<RecordAccessState::HeldRelease> held;
  // The list is taken out of the state before the hooks run, so the state is left empty.
  held.swap(state_->HeldReleases);
  // Cleared so that the next CheckRootLock asks LockOperation again.
  state_->OwnHeldLockFiles.clear();
  const int16_t table = current_->TabCorrente;
  for (const RecordAccessState::HeldRelease& r : held) {
    // Each hook runs with its entry's table current. The caller's table is restored afterwards.
    current_->TabCorrente = r.table;
    if (hooks_.UnlockOperation) hooks_.UnlockOperation(r.lock_key, r.ProgramKey, r.ProcAnno, r.ArchiveNumber);
  }
  current_->TabCorrente = table;
}

// ---- files ----

void RecordAccess::BtrCloseAll() {
  PositionBlocks& blocks = state_->POSBLK;
  // Covers every index up to UpperBound and skips files whose block is empty.
  for (int16_t file = 0; file <= blocks.UpperBound(); ++file) {
    if (blocks.GetPosBlk(file).empty()) continue;
    std::string data;
    std::string key;
    int32_t data_length = 0;
    int16_t status = Call(btr_op::kClose, file, &data, &data_length, &key, 0);
    // The block is cleared whatever the close returned, so the file counts as closed afterwards.
    blocks.SetPosBlk(file, "");
    BtrReportStatus(file, btr_op::kClose, status);
  }
  // Temporary tables are cleared after all files are closed.
  component_->ClearTmpTables(false);
}

bool RecordAccess::ExclusiveOpenPossible(int16_t file_index) {
  std::string host_path;
  if (!host_->drives->ToHostPath(GetFilePath(file_index), &host_path).ok()) return false;
  std::unique_ptr<HeldLock> lock;
  Status s = host_->env->TryLockFile(host_path, /*create=*/false, &lock);
  // The file is not held by anyone. The lock is dropped when `lock` goes out of scope.
  if (s.ok()) return true;  // released at once with `lock`
  // Any error other than not-found is taken to mean the file is held, or cannot be checked.
  if (!s.IsNotFound()) return false;
  // The record manager keeps the data elsewhere and nobody holds a file of
  // that name: the open succeeds when its folder is there.
  size_t slash = host_path.find_last_of('/');
  FileInfo info;
  // For "/data/x.dat" the folder "/data" must exist and be a directory. A path without a slash
  // gives false.
  return slash != std::string::npos && host_->env->GetFileInfo(host_path.substr(0, slash), &info).ok() &&
         info.is_directory;
}

int16_t RecordAccess::BtrOpenFile(int16_t file_index, int16_t open_mode) {
  // An open file is left as it is and is not created again.
  if (!state_->POSBLK.GetPosBlk(file_index).empty()) return btr_status::kOk;
  // Every open first asks for the file to be created with kTrue; the result is only reported.
  BtrCreateFile(file_index, kTrue);
  int16_t mode = open_mode;
  // A nonzero OPEN in the catalogue entry overrides the caller's `open_mode`.
  if (FileEntry(file_index).OPEN != 0) mode = FileEntry(file_index).OPEN;
  int16_t status = btr_status::kOk;
  if (mode == kOpenExclusive && !ExclusiveOpenPossible(file_index)) status = btr_status::kNotExclusive;
  std::string block(kPosBlkSize, ' ');
  if (status == btr_status::kOk) status = component_->OpenExt(file_index, mode, &block);
  // A failed open stores an empty block, so the file stays closed and OpenOnDemand tries again on
  // its next use.
  if (status != btr_status::kOk) block.clear();
  state_->POSBLK.SetPosBlk(file_index, block);
  BtrReportStatus(file_index, btr_op::kOpen, status);
  return status;
}

int16_t RecordAccess::BtrCreateFile(int16_t file_index, int16_t flag) {
  std::string extra = paths_->ExtraArchiveFolder();
  // The archive folders are made before the component creates the file.
  if (!extra.empty()) paths_->MakePath(extra);
  if (!folders_->ArchiveNumberTemplate.empty()) paths_->MakePath(paths_->ArchiveNumberFolder(state_->SysNumArc));
  std::string block(kPosBlkSize, ' ');
  int16_t status = component_->CreateExt(file_index, flag, &block);
  BtrReportStatus(file_index, btr_op::kCreate, status);
  return status;
}

void RecordAccess::BtrReportStatus(int16_t /*file_index*/, int16_t code, int16_t status) {
  // Nothing is shown while NoMsgLock is set, for a silent status, or when there is no message
  // service.
  if (state_->NoMsgLock || IsSilentStatus(status) || messages_ == nullptr) return;
  std::string text = std::to_string(status);
  std::string why = component_->TextERRORSQL();
  // The component's SQL error text, if any, follows the status number on a new line.
  if (!why.empty()) text += "\r\n" + why;
  messages_->ShowMessage(kStatusMessage, std::to_string(current_->TabCorrente), std::to_string(code), text);
}

std::string RecordAccess::GetFilePath(int16_t file_index) {
  // The path depends on SysNumArc, so it changes when SetSysNumArc changes the archive number.
  return paths_->GetFilePath(FileEntry(file_index), state_->SysNumArc);
}

void RecordAccess::MakePath(const std::string& path) { paths_->MakePath(path); }

// ---- run state ----

void RecordAccess::SetSysNumArc(const std::string& value) {
  // An unchanged value is not passed to the component again.
  if (value == state_->SysNumArc) return;
  state_->SysNumArc = value;
  component_->SetSysNumArc(value);
}

void RecordAccess::CatalogueFilesResized(int16_t upper_bound, bool first_load) {
  // On the first load the blocks are dimensioned to 0 first. After that they are never dimensioned
  // below their current upper bound.
  if (first_load) state_->POSBLK.DimPosBlk(0);
  state_->POSBLK.DimPosBlk(std::max(upper_bound, state_->POSBLK.UpperBound()));
}

void RecordAccess::ReleaseForExit() {
  // Temporary tables are cleared and the blocks dimensioned to 0 before the component is disposed
  // of.
  component_->ClearTmpTables(false);
  state_->POSBLK.DimPosBlk(0);
  component_->DisposeDbSqlComponent();
}

}  // namespace zefora
