// ImportContext: what the importers work with, handed to every importer
// routine. The objects belong to the run; the importers keep nothing
// between calls but the numbering memo, which the run governs.
#pragma once

#include <cstdint>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/record_areas.h"
#include "env/cls_accesso_ado.h"
#include "env/login_data.h"
#include "env/messages.h"
#include "import/field_plan.h"
#include "import/numbering_memo.h"
#include "keys/cls_frm.h"
#include "platform/host.h"

namespace zefora {

class KeyFormation;
class RecordAccess;
class RecordSave;
class WorkingBuffers;

// What an importer did with its line, for the run's summary.
enum class ImportResult : uint8_t {
  kSaved,         // the record was written
  kUnchanged,     // the line changed no field: nothing was written
  kNotSaved,      // the record layer refused the write (and reported it)
  kNoFreeNumber,  // no progressive number left under the agent (message 1001)
  kKeyNotStorable,  // the record would be stored under another key 3 than
                    // the line's: nothing was written
};

struct ImportContext {
  Host* host = nullptr;                // the clock of the import stamp
  AreaSet* areas = nullptr;            // the record buffer of each table
  RecordAreas* record_areas = nullptr; // area operations by table number
  CurrentTable* current = nullptr;     // TabCorrente
  Catalogue* catalogue = nullptr;      // keys and segments
  KeyFormation* keys = nullptr;        // FormRoot, KeyHead, ReadByKey
  RecordAccess* access = nullptr;      // the record operations
  ClsFrm* frm = nullptr;               // BufState and ColTabDb
  WorkingBuffers* buffers = nullptr;   // PrepareBuffers
  RecordSave* save = nullptr;          // SaveTables
  MessageService* messages = nullptr;
  const LoginData* login = nullptr;    // UserAlias of the stamp
  // The run's SQL access object, which qualifies the reference tables'
  // names (PrepareTable), and what the look-ups' own objects share.
  ClsAccessoAdo* sql = nullptr;
  SqlAccessContext* sql_context = nullptr;
  // Answers of the reference look-ups already made in this run, by query
  // and code: the reference tables do not change while a run imports.
  std::unordered_map<std::string, std::string> reference_answers;
  // The plans of the layout tables, made on first use: every field copy of
  // the importers goes through them.
  FieldPlans field_plans;
  // The last progressive number given under the agent the run holds (see
  // NumberingMemo); the run enables it and says when to forget it.
  NumberingMemo numbering;
};

// The area of `table` (nullptr when it has none).
inline ClsRs* AreaOf(ImportContext& ctx, int16_t table) { return ctx.areas->Area(table); }

// Resets a table's area: its record emptied, its record position reset and
// its changed flag cleared.
void ResetArea(ImportContext& ctx, int16_t table);

}  // namespace zefora
