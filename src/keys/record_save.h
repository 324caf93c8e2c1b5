// RecordSave: writes the records that the importers have composed in the
// table areas, with their derived search fields recomputed first.
//
// InsertRecord adds the area of TabCorrente as a new record; UpdateRecord
// rewrites the record that the area was read from, after reading it again
// by its position; SaveTables saves every table of the current operation
// (ClsFrm::ColTabDb) by the operation's buffer state. Failed record
// operations are reported by the record access; each routine answers
// whether what it had to write was written, so that a refused write is
// never taken for a stored record.
#pragma once

#include <cstdint>

#include "keys/keys_services.h"
#include "keys/record_locks.h"

namespace zefora {

class RecordSave {
 public:
  RecordSave(KeysServices services, RecordLocks* locks) : s_(services), locks_(locks) {}

  // The derived search fields of TabCorrente's area (search_fields.h).
  void FillSearchFields();

  // Nothing in buffer state 4 or 999. Otherwise the search fields, then an
  // insert on key 1 (under the next progressive number when the operation
  // asks for it, which this program never does); on success the area
  // carries the new record's position. The changed flag is cleared either
  // way. True when the record was stored.
  bool InsertRecord();

  // Nothing in buffer state 4. Otherwise the search fields; an area that
  // holds no record read from the archive is not written (message 90005
  // unless the area is marked changed). The stored record is read again by
  // position first: when that fails nothing is written and the area stays
  // marked changed; when its key root is not the area's (FormRoot 1), the
  // record belongs to another key: message 90001 (the table) and nothing is
  // written. Otherwise the record is rewritten and the changed flag
  // cleared, whatever the update answered. When the area keeps the image of
  // the record as read (RecordAreas::ReadImage), what is written is the
  // record as read again with only the fields the area changed since that
  // read put on it, each whole (RecordAreas::PutChangesOn; search fields
  // derived again), so a field that another workstation rewrote meanwhile
  // is kept and none is a mix of two values; without an image the area is
  // written whole. True only when the update was done (status 0).
  bool UpdateRecord();

  // UpdateRecord without reading the stored record again first, when that
  // read would bring nothing new to this process: the area keeps its image
  // as read, the file still stands on that record, and the table has no
  // search fields. The update carries the image as its base (BtrUpdate), so
  // that when another workstation rewrote the record since it was read, the
  // record is read again and only the fields this area changed are put on
  // it, as UpdateRecord does. In any other case, and when that update is
  // refused, UpdateRecord. Same answer, same messages.
  bool UpdateRecordAsRead();

  // Saves the operation's tables in list order, up to an entry of value 0,
  // each with TabCorrente set to it (and left at the last one):
  //   state 1: when the first table is TabRadice or any area of the list is
  //            marked changed: TabRadice with UpdateRecord (its record was
  //            created by the lock), every other table with InsertRecord;
  //   state 2: when any area of the list is marked changed: every table
  //            with UpdateRecord;
  //   otherwise nothing.
  // False when a table that was to be written was not (the others are still
  // written); true when every write was done, or there was none to do.
  bool SaveTables();

 private:
  int16_t table() const { return s_.current->TabCorrente; }

  KeysServices s_;
  RecordLocks* locks_;
};

}  // namespace zefora
