#include "keys/record_save.h"

#include <string>
#include <vector>

#include "keys/search_fields.h"

namespace zefora {

namespace {

constexpr int32_t kKeyMismatchMessage = 90001;
constexpr int32_t kNotReadMessage = 90005;

}  // namespace

void RecordSave::FillSearchFields() {
  const int16_t t = table();
  // The typed accessors work on the area's record buffer itself.
  ClsRs* area = s_.area_set->GetArea(s_.area_set->NumBufferCorrente(), t, 0);
  zefora::FillSearchFields(t, area);
}

bool RecordSave::InsertRecord() {
  const int16_t state = s_.frm->BufState();
  if (state == ClsFrm::kNotSaved || state == ClsFrm::kInsertFailed) return false;
  const int16_t t = table();
  FillSearchFields();
  bool stored = false;
  if (s_.frm->WriteLockPrg() && !s_.catalogue->TabTxt(t)) {
    const KeyShapeInfo shape = s_.keys->KeyShape(t);
    const std::string nines(static_cast<size_t>(shape.last_length > 0 ? shape.last_length : 0), '9');
    const std::string root = shape.segments == 1 ? std::string() : s_.keys->KeyHead(s_.keys->FormKey(1));
    stored = locks_->InsertProgressive(root + nines, root, shape.segments, shape.last_length, 1) == btr_status::kOk;
  } else {
    std::string position;
    std::string key_found;
    stored = s_.access->BtrInsert(&position, 1, &key_found) == btr_status::kOk;
    if (stored) s_.areas->SetBtrRecIdx(t, position);
  }
  s_.areas->ResetAreaUpd(t);
  return stored;
}

bool RecordSave::UpdateRecord() {
  if (s_.frm->BufState() == ClsFrm::kNotSaved) return false;
  const int16_t t = table();
  FillSearchFields();
  if (!s_.areas->HasBtrRecIdx(t)) {
    if (!s_.areas->IsAreaUpd(t)) s_.messages->ShowMessage(kNotReadMessage);
    return false;
  }
  const std::string record = s_.areas->GetRecord(t);
  // The record as read when the area's changes were made on it (empty when
  // the area holds none, e.g. a new record): only the bytes changed since
  // are this record's own.
  const std::string image = s_.areas->ReadImage(t);
  std::string position = s_.areas->GetBtrRecIdx(t);
  std::string stored_key;
  const int16_t read = s_.access->BtrGetDirect(position, 1, &stored_key);
  // What is stored now: the record that this update rewrites, on which a
  // conflicting update puts this record's changes again.
  const std::string stored = s_.areas->GetRecord(t);
  const bool own_changes = !image.empty() && image.size() == record.size() && stored.size() == record.size();
  if (read != btr_status::kOk || !own_changes) {
    s_.areas->SetRecord(t, record);
    // The area is written whole (or not at all): it stays as it was, its
    // image with it.
    if (image.empty()) {
      s_.areas->DropReadImage(t);
    } else {
      s_.areas->KeepReadImage(t, image, position);
    }
  }
  if (read != btr_status::kOk) return false;
  if (s_.keys->KeyHead(stored_key) != s_.keys->KeyHead(s_.keys->FormRoot(1))) {
    // The position now holds another key's record: rewriting it would put
    // this record's data over it.
    s_.messages->ShowMessage(kKeyMismatchMessage, std::to_string(t));
    if (own_changes) {
      s_.areas->SetRecord(t, record);
      s_.areas->KeepReadImage(t, image, position);
    }
    return false;
  }
  if (own_changes) {
    // Only this record's changes go over what is stored now, field by
    // field, so that a field another workstation rewrote since the read is
    // kept and a field this record changed is written whole (never a mix of
    // both values); the search fields are derived again from the result.
    // When nothing changed meanwhile the result is the area as it was.
    std::string merged = s_.areas->PutChangesOn(t, record, image, stored);
    if (merged != record) {
      s_.areas->SetRecord(t, merged);
      FillSearchFields();
    } else {
      s_.areas->SetRecord(t, record);
    }
  }
  std::string key_found;
  const int16_t status = s_.access->BtrUpdate(&position, 1, &key_found, &stored);
  s_.areas->ResetAreaUpd(t);
  return status == btr_status::kOk;
}

bool RecordSave::UpdateRecordAsRead() {
  const int16_t t = table();
  if (s_.frm->BufState() == ClsFrm::kNotSaved || HasSearchFields(t) || !s_.areas->HasBtrRecIdx(t)) {
    return UpdateRecord();
  }
  std::string position = s_.areas->GetBtrRecIdx(t);
  const std::string image = s_.areas->ReadImage(t);
  std::string scratch;
  if (image.empty() || image.size() != s_.areas->RecordView(t, &scratch).size() || !s_.access->StandsOn(position)) {
    return UpdateRecord();
  }
  // A refused update (the record was deleted meanwhile, or cannot be
  // written) is not reported here: UpdateRecord then does the whole save
  // again and reports what it finds, as it would have.
  bool& quiet = s_.access->state().NoMsgLock;
  const bool was_quiet = quiet;
  quiet = true;
  std::string key_found;
  const int16_t status = s_.access->BtrUpdate(&position, 1, &key_found, &image);
  quiet = was_quiet;
  if (status != btr_status::kOk) return UpdateRecord();
  s_.areas->ResetAreaUpd(t);
  return true;
}

bool RecordSave::SaveTables() {
  const std::vector<int16_t> tables = s_.frm->OperationTables();
  const int16_t state = s_.frm->BufState();
  if (state != ClsFrm::kNewRecords && state != ClsFrm::kExistingRecords) return true;
  bool changed = false;
  for (int16_t t : tables) changed = changed || s_.areas->IsAreaUpd(t);
  const bool root_first = !tables.empty() && tables.front() == CurrentTable::TabRadice;
  bool all_written = true;
  if (state == ClsFrm::kNewRecords && (root_first || changed)) {
    for (int16_t t : tables) {
      s_.current->TabCorrente = t;
      const bool written = t == CurrentTable::TabRadice ? UpdateRecord() : InsertRecord();
      all_written = all_written && written;
    }
  } else if (state == ClsFrm::kExistingRecords && changed) {
    for (int16_t t : tables) {
      s_.current->TabCorrente = t;
      const bool written = UpdateRecord();
      all_written = all_written && written;
    }
  }
  return all_written;
}

}  // namespace zefora
