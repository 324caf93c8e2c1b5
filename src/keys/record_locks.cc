/*
 * Takes a record lock by reading key 1 with the lock bias, creating the record when its key is
 * absent, and numbers new records progressively. Every routine acts on the table in TabCorrente
 * through the shared services in s_ and records the read position in that table's area.
 * InsertProgressive finds the highest key below a probe, derives the next number with NextNumber,
 * and inserts. It then locks the new record through LockNewRecord and releases that lock again.
 */
#include "keys/record_locks.h"

#include <cmath>

#include "archive/text_to_number.h"

namespace zefora {

namespace {

// Message numbers passed to ShowMessage, and the answer to message 90034 that ends the program.
constexpr int32_t kSaveFailedMessage = 90010;
constexpr int32_t kLockNewRecordMessage = 90034;
constexpr int16_t kAnswerNo = 7;

LockArguments Lock(int32_t program_key, int32_t proc_anno, const std::string& archive_number) {
  return LockArguments{program_key, proc_anno, archive_number};
}

// The last n characters, or the whole text when it is not longer: LastChars("AB0041", 4) gives
// "0041".
std::string LastChars(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

}  // namespace

int16_t RecordLocks::LockRecord(int32_t ProgramKey, int32_t ProcAnno, const std::string& archive_number) {
  const int16_t t = table();
  const LockArguments lock = Lock(ProgramKey, ProcAnno, archive_number);
  const std::string key = s_.keys->FormRoot(1);
  std::string position;
  std::string key_found;
  const int16_t status = s_.access->BtrGetEqual(&position, 1, key, &key_found, btr_op::kLockBias, lock);
  // Set after the first read, so the insert and the locking reread below run with it set.
  NoMsgLock() = true;
  int16_t answer = status;
  if (status == btr_status::kOk) {
    s_.areas->SetBtrRecIdx(t, position);
  } else if (status == btr_status::kKeyNotFound) {
    // The key is absent: the area becomes a new record carrying the key and is inserted as it
    // stands.
    s_.areas->PrepareNewRecord(t);
    const int16_t inserted = s_.access->BtrInsert(&position, 1, &key_found);
    if (inserted != btr_status::kOk) {
      s_.areas->ClearBtrRecIdx(t);
      s_.areas->PrepareNewRecord(t);
      answer = inserted;
    } else {
      const int16_t reread = s_.access->BtrGetEqual(&position, 1, key, &key_found, btr_op::kLockBias, lock);
      s_.areas->SetBtrRecIdx(t, position);
      // A created and locked record answers 4, like a missing key, so the caller can tell that it
      // is new; the reread's position is stored in either case.
      answer = reread == btr_status::kOk ? btr_status::kKeyNotFound : kCreatedNotLocked;
    }
  } else {
    s_.areas->ClearBtrRecIdx(t);
    s_.areas->PrepareNewRecord(t);
  }
  NoMsgLock() = false;
  return answer;
}

int16_t RecordLocks::UnlockRecord(int32_t ProgramKey, int32_t ProcAnno, const std::string& archive_number) {
  return s_.access->BtrUnlock(Lock(ProgramKey, ProcAnno, archive_number));
}

std::string RecordLocks::NextNumber(const std::string& key_found, int16_t length) {
  const size_t width = length > 0 ? static_cast<size_t>(length) : 0;
  // Example with length 4: key "A120041" gives "0041", the value 42 and the answer "0042".
  const double value = TextToNumber(LastChars(key_found, width)) + 1;
  // Written with zeros on the left; a number wider than the segment keeps
  // its last digits.
  std::string digits = FormatWithZeros(static_cast<int32_t>(std::fmod(std::fabs(value), 1e9)), length);
  return LastChars(digits, width);
}

bool RecordLocks::LockNewRecord(int16_t key_number, const std::string& candidate) {
  // Retries until the lock is taken, the user answers No, or the program is already ending.
  while (true) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      std::string position;
      std::string key_found;
      if (s_.access->BtrGetEqual(&position, key_number, candidate, &key_found, btr_op::kLockBias) ==
          btr_status::kOk) {
        return true;
      }
    }
    if (s_.messages->ShowMessage(kLockNewRecordMessage) == kAnswerNo) {
      s_.program_exit->ExitProgram();
      return false;
    }
    if (s_.program_exit->under_way()) return false;
  }
}

int16_t RecordLocks::InsertProgressive(const std::string& probe, const std::string& root, int16_t segments,
                                       int16_t segment_length, int16_t key_number) {
  const int16_t t = table();
  NoMsgLock() = true;
  // The number 1 in segment_length digits, after the root only when the key has more than one
  // segment: root "A12" and length 3 give "A12001".
  const std::string first = (segments > 1 ? root : std::string()) + FormatWithZeros(1, segment_length);
  std::string candidate;
  std::string position;
  int16_t status = btr_status::kOk;
  bool inserted = false;
  for (int round = 0; round < kNumberingRounds && !inserted; ++round) {
    std::string key_found;
    // The highest key below the probe: with probe "A12999" and found "A12041" the candidate is
    // "A12042"; a found key with another head means this root has no number yet.
    status = s_.access->BtrGetLessThanKey(key_number, probe, &key_found);
    if (status == btr_status::kOk) {
      if (segments <= 1) {
        candidate = NextNumber(key_found, segment_length);
      } else if (s_.keys->KeyHead(key_found, key_number) == root) {
        candidate = root + NextNumber(key_found, segment_length);
      } else {
        candidate = first;
      }
    } else if (status == btr_status::kKeyNotFound || status == btr_status::kEndOfFile) {
      // No key below the probe starts at 1; any other status keeps the previous round's candidate.
      candidate = first;
    }
    // A failed search before any candidate leaves nothing to try.
    if (candidate.empty()) continue;
    status = s_.access->BtrGetEqualKey(key_number, candidate, &key_found);
    if (status != btr_status::kKeyNotFound && status != btr_status::kEndOfFile) {
      // The candidate already exists, so another writer took it: the round ends as a duplicate and
      // the search runs again.
      if (status == btr_status::kOk) status = recman_status::kDuplicateKey;
      continue;
    }
    // The new record's key is the candidate: its root parts come from the
    // parent as usual, and its progressive number from the candidate.
    s_.areas->SetKeyPadre(t, candidate);
    // Only a progressive key takes the number as its movement value, e.g. 42 from "A12042".
    if ((s_.catalogue->GetFlagKey(t) & KeyFormation::kFlagProgressive) != 0) {
      s_.areas->SetKeyMov(t, static_cast<int32_t>(TextToNumber(LastChars(candidate, segment_length))));
    }
    s_.areas->PrepareNewRecord(t);
    status = s_.access->BtrInsert(&position, key_number, &key_found);
    inserted = status == btr_status::kOk;
  }
  if (!inserted) {
    s_.areas->ClearBtrRecIdx(t);
    NoMsgLock() = false;
    s_.messages->ShowMessage(kSaveFailedMessage);
    return status;
  }
  if (!LockNewRecord(key_number, candidate)) {
    NoMsgLock() = false;
    return btr_status::kRecordInUse;
  }
  s_.areas->SetBtrRecIdx(t, position);
  // Releases the lock that LockNewRecord took, leaving the record read but unlocked.
  s_.access->BtrUnlock(LockArguments{});
  NoMsgLock() = false;
  return btr_status::kOk;
}

}  // namespace zefora
