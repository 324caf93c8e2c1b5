// WorkingBuffers: PrepareBuffers, the preparation of the areas of the
// current operation (ClsFrm::ColTabDb) before the importers fill them, by
// the operation's buffer state.
//
//   1 (new records): every table's area becomes a new record carrying its
//     key (PrepareNewRecord); nothing is read.
//   2 and 4 (existing records): every table is read by its key root
//     FormRoot (1). How, depends on the key flags of the operation's FIRST
//     table: with flag 8, by the area's record position when it holds one,
//     else by Get Equal; with flag 4, from the first key at or after the
//     root, which must have the root's head; otherwise by Get Equal on the
//     exact key. A table whose key the archive does not hold gets a new
//     record, inserted at once (not in state 4). An area that already holds
//     a record position is left as it is (except with flag 8, which reads it
//     again). The walk stops after the first table whose read did not
//     answer 0.
//   any other state: message 90043 with the state; nothing is prepared.
//
// The walk stops at an entry of value 0 of the list. TabCorrente is left at
// the last table prepared.
#pragma once

#include <cstdint>

#include "keys/keys_services.h"
#include "keys/record_save.h"

namespace zefora {

class WorkingBuffers {
 public:
  WorkingBuffers(KeysServices services, RecordSave* save) : s_(services), save_(save) {}

  void PrepareBuffers();

 private:
  // Reads (or creates) the record of table `t` by `key`; answers the status
  // that decides whether the walk goes on.
  int16_t PrepareExisting(int16_t t, int16_t first_flags);
  // A new record carrying its key, inserted at once.
  void CreateRecord(int16_t t);

  KeysServices s_;
  RecordSave* save_;
};

}  // namespace zefora
