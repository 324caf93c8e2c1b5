// RecordLocks: the lock that the run holds on a withholding agent while it
// writes what belongs to it, and the numbering that creates a record under
// the next free progressive number.
//
// A record lock has two halves, taken and released together: the record
// manager's lock on the record (a Get Equal with the lock bias, which fails
// at once with 84 when another user holds the record) and the operation lock
// file of the record's lock key, which the locking read takes too
// (CheckRootLock). Both are released by UnlockRecord, which the caller runs
// after every LockRecord whatever it answered.
//
// All routines act on the table in TabCorrente and its area.
#pragma once

#include <cstdint>
#include <string>

#include "keys/keys_services.h"

namespace zefora {

class RecordLocks {
 public:
  // Status of LockRecord when it created the record but could not read it
  // back with the lock.
  static constexpr int16_t kCreatedNotLocked = 999;
  // Rounds of the numbering (search, candidate check, insert) made without
  // asking before it gives up; locking attempts between two questions.
  static constexpr int kNumberingRounds = 100;
  static constexpr int kLockAttempts = 10;

  explicit RecordLocks(KeysServices services) : s_(services) {}

  // Locks the record of key FormRoot (1) (for the agents, the agent's
  // number in KeyPadre of table 1). The three arguments only name the lock
  // file (0, 0 and "": the running program and working archive). Answers:
  //   0    the record existed; it is in the area, locked;
  //   4    it did not exist; it has been created and is locked;
  //   999  it has been created but the locking read failed;
  //   any other status (84: held by another user): the area is left an
  //        empty new record carrying the key, without position.
  // Only the first read reports its failure (unless NoMsgLock is set);
  // NoMsgLock is always left cleared.
  int16_t LockRecord(int32_t ProgramKey, int32_t ProcAnno, const std::string& archive_number);

  // Releases the record manager's locks on the table's file and the lock
  // file of the current record's lock key: the unlock's status, 0 when
  // there is no lock key, 81 when the lock file was not released.
  int16_t UnlockRecord(int32_t ProgramKey, int32_t ProcAnno, const std::string& archive_number);

  // Inserts the area as a new record of key `key_number` under the next
  // free progressive number below `probe` (the root followed by L nines, or
  // L nines alone when N is 1) and leaves it read, unlocked, in the area.
  // The search, the check of the candidate and the insert are repeated
  // while another writer takes the number first, at most kNumberingRounds
  // times: then message 90010 and the failing status is answered, the area
  // holding no record. The new record is locked once to make sure it is
  // ours to read; when kLockAttempts attempts fail, message 90034 asks
  // whether to go on trying (No ends the program). Answers 0 when the
  // record was inserted. NoMsgLock is set throughout and left cleared.
  int16_t InsertProgressive(const std::string& probe, const std::string& root, int16_t segments,
                            int16_t segment_length, int16_t key_number);

 private:
  int16_t table() const { return s_.current->TabCorrente; }
  bool& NoMsgLock() { return s_.access->state().NoMsgLock; }
  // The number after the one that ends `key_found`, in `length` digits.
  static std::string NextNumber(const std::string& key_found, int16_t length);
  // Locks the new record (with the question after every kLockAttempts
  // failures). False when the user asked to end the program.
  bool LockNewRecord(int16_t key_number, const std::string& candidate);

  KeysServices s_;
};

}  // namespace zefora
