// The record-area set-up: one record buffer (ClsRs) per table that the
// program reads or writes, for the whole run, with the memory they work on.
//
// InitClsAree runs once, after the catalogue and the vector tables are
// loaded (each area takes its record length from the catalogue and its field
// count from the vector tables). The set of tables is fixed: kAreaTables, in
// creation order. TermClsAree, run only by the program's end after a fatal
// message, forgets the buffers but keeps their memory.
#pragma once

#include <array>
#include <cstdint>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/combo_check.h"
#include "archive/record_areas.h"
#include "archive/vector_tables.h"
#include "env/program_exit.h"
#include "platform/host.h"

namespace zefora {

// Tables with an area, in creation order: the withholding agents (1), the
// payees (4), the commission (23) and self-employment income (26) records,
// the agent's status record (88), the input tables 801-804 and the tables
// that only the save-time derivations touch.
inline constexpr std::array<int16_t, 26> kAreaTables = {1,  4,  18, 23, 26, 40, 41, 43,  45,  47,  48,  54,  58,
                                                        61, 62, 63, 64, 65, 68, 71, 88, 148, 801, 802, 803, 804};

// What the set-up works with; the objects are owned by the run.
struct AreaSetupServices {
  Host* host = nullptr;
  ProgramExit* program_exit = nullptr;
  Catalogue* catalogue = nullptr;
  const VectorTables* vectors = nullptr;
  ComboValueCheck* combo = nullptr;  // check of the combo setters; may be null
};

// Creates and binds the areas of kAreaTables, primes the cache on table 1
// and selects buffer 1 everywhere (SetNumBuffer 1). A table that the
// catalogue gives no record length stops the run: a message box naming it,
// then ExitProgram; the answer is then false and no area exists.
bool InitClsAree(const AreaSetupServices& services, AreaSet* areas, RecordAreas* record_areas);

// Releases the buffers and the cache (LastAreaTable and LastAreaBuffer 0);
// the memory block stays until the AreaSet goes.
void TermClsAree(AreaSet* areas);

}  // namespace zefora
