// The check of zefora-archive for agents and payees that hold only their
// number: records of table 1 (agents) or 4 (payees) whose fiscal code and
// type (key 3) are blank. Earlier versions of the import could leave such a
// record when a workstation crashed, or another workstation took the new
// record's lock, between the record's insert and its fill; no import can
// ever find it again (look-ups go by fiscal code), and the next import of
// that agent or payee numbers it anew.
//
// The repair removes such a record when nothing refers to its number (no
// income or commission record, and for an agent no status record); a
// record that something refers to is kept and reported, for a person to
// look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_dump/archive_reader.h"
#include "platform/status.h"

namespace zefora {

struct KeyOnlyRecord {
  int16_t table = 0;       // 1 agent, 4 payee
  uint32_t position = 0;   // its record position
  std::string number;      // "0042" / "00042"
  int references = 0;      // records of other tables that name its number
};

// Every key-only agent and payee of the archive, with its references.
Status FindKeyOnlyRecords(ArchiveReader* reader, std::vector<KeyOnlyRecord>* found);

// Removes the records of `found` that nothing refers to, each only when it
// still holds nothing but its number when it is read again; *removed counts
// them. A record locked by a running program is left and reported in the
// status (the repair may be run again).
Status RemoveKeyOnlyRecords(ArchiveReader* reader, const std::vector<KeyOnlyRecord>& found, int* removed);

}  // namespace zefora
