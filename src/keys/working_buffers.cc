/*
 * Prepares the areas of the operation's tables before they are filled. In state 1 each area
 * becomes a new empty record. In the existing-record states each record is read by its key root,
 * and a new record is inserted through RecordSave when the key is missing.
 */
#include "keys/working_buffers.h"

#include <string>
#include <vector>

namespace zefora {

namespace {

constexpr int32_t kUnexpectedStateMessage = 90043;

}  // namespace

void WorkingBuffers::PrepareBuffers() {
  const int16_t state = s_.frm->BufState();
  const std::vector<int16_t> tables = s_.frm->OperationTables();
  // State 1 reads nothing, so no table can stop the walk.
  if (state == ClsFrm::kNewRecords) {
    for (int16_t t : tables) {
      s_.current->TabCorrente = t;
      s_.areas->PrepareNewRecord(t);
    }
    return;
  }
  if (state != ClsFrm::kExistingRecords && state != ClsFrm::kNotSaved) {
    s_.messages->ShowMessage(kUnexpectedStateMessage, std::to_string(state));
    return;
  }
  if (tables.empty()) return;
  // The first table's key flags choose how every table of the list is read.
  const int16_t first_flags = s_.catalogue->GetFlagKey(tables.front());
  for (int16_t t : tables) {
    s_.current->TabCorrente = t;
    if (PrepareExisting(t, first_flags) != btr_status::kOk) break;
  }
}

void WorkingBuffers::CreateRecord(int16_t t) {
  s_.areas->PrepareNewRecord(t);
  save_->InsertRecord();
}

int16_t WorkingBuffers::PrepareExisting(int16_t t, int16_t first_flags) {
  const std::string key = s_.keys->FormRoot(1);
  std::string position;
  std::string key_found;
  if ((first_flags & KeyFormation::kFlagReadFromRoot) != 0) {
    // A failed read may overwrite the area, so the record noted here is put back.
    const std::string noted = s_.areas->GetRecord(t);
    int16_t status;
    if (s_.areas->HasBtrRecIdx(t)) {
      position = s_.areas->GetBtrRecIdx(t);
      status = s_.access->BtrGetDirect(position, 1, &key_found);
    } else {
      status = s_.access->BtrGetEqual(&position, 1, key, &key_found);
    }
    if (status != btr_status::kOk) {
      s_.areas->SetRecord(t, noted);
    } else {
      s_.areas->SetBtrRecIdx(t, position);
    }
    return status;
  }
  if (s_.areas->HasBtrRecIdx(t)) return btr_status::kOk;

  const bool from_root = (first_flags & (KeyFormation::kFlagProgressive | KeyFormation::kFlagReadFromRoot)) != 0;
  int16_t status = from_root ? s_.access->BtrGetGreaterOrEqualKey(1, key, &key_found)
                             : s_.access->BtrGetEqualKey(1, key, &key_found);
  if (status != btr_status::kOk) {
    // The non-zero status is answered after creating, so the walk stops here; a differing root
    // below answers 0 and the walk goes on.
    CreateRecord(t);
    return status;
  }
  const bool same = from_root ? s_.keys->KeyHead(key_found) == s_.keys->KeyHead(key) : key_found == key;
  if (!same) {
    CreateRecord(t);
    return status;
  }
  if (from_root) {
    std::string search = key;
    // Reads the first record at or after the root, whose head the key search above has already
    // matched.
    status = s_.access->BtrGetGreaterOrEqual(&position, 1, &search, &key_found);
  } else {
    status = s_.access->BtrGetEqual(&position, 1, key, &key_found);
  }
  // A failed read gives no position: the area must not look read.
  if (status == btr_status::kOk) s_.areas->SetBtrRecIdx(t, position);
  return status;
}

}  // namespace zefora
