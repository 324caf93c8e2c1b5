// The withholding-agent import: a CU-ANA line, in the area of input table
// 801, becomes the agent's record of table 1 (and, for a new agent, its
// status record of table 88).
//
// The CU-ANA columns and their targets are the layout tables of
// agent_import.cc, applied in the order of the routines below. Person kind
// (column 21) 0 or blank selects the natural-person fields and block B,
// any other value the other-person fields and blocks C and D; the branch
// follows the input digit, not what the combo check stores.
#pragma once

#include <span>

#include "import/field_mapping.h"
#include "import/import_context.h"

namespace zefora {

// Table numbers of the agent import.
constexpr int16_t kAgentTable = 1;
constexpr int16_t kAgentStatusTable = 88;
constexpr int16_t kAgentInputTable = 801;

// A new agent. Before the call: the line is in the 801 area, KeyPadre of
// table 1 holds the new agent's number, the agent is locked (its empty
// record created by the lock) and BufState is 1. Writes every field of the
// line (with the three reference descriptions and the import stamp), saves
// tables 1 and 88, and leaves both areas reset. Answers kSaved when both
// were written, kNotSaved when the record layer refused a write.
ImportResult ImportNewAgent(ImportContext& ctx);

// An existing agent. Before the call: the line is in the 801 area, KeyPadre
// of table 1 holds the agent's key, the agent is locked and BufState is 2.
// Copies only the blocks whose flag column holds "X" (B 387, A 101, C 540,
// D 616, E 811, in that order), saves table 1 when it changed, and leaves
// its area reset. No other field is touched. Answers kSaved when the record
// changed and was rewritten, kNotSaved when the rewrite was refused,
// kUnchanged when the line changed nothing.
ImportResult UpdateAgent(ImportContext& ctx);

// The key 3 (search key: fiscal code and type, 17 characters) under which
// ImportNewAgent would store the agent of the line in the 801 area. It
// differs from the line's record key when the value list of the person kind
// refuses the line's digit (the list's first value is stored while the
// fields follow the digit), or when an agent that is not a natural person
// has a fiscal code longer than the 11 characters kept for it: such an
// agent could never be found by its key. Uses the table 1 area and leaves
// it reset; writes nothing to the archive.
std::string NewAgentSearchKey(ImportContext& ctx);

// Copy one block of the line from the 801 area to the 1 area.
void CopyAgentBlockA(ImportContext& ctx);
void CopyAgentBlockB(ImportContext& ctx);
void CopyAgentBlockC(ImportContext& ctx);
void CopyAgentBlockD(ImportContext& ctx);
void CopyAgentBlockE(ImportContext& ctx);

// The import stamp in the 88 area: today as DDMMYYYY at 20 (8) and the time
// as HHMMSS at 28 (6), both blank if zero, and UserAlias at 34 (10).
void StampImport(ImportContext& ctx);

// The field copies of a new agent, in their order, without the saves: the
// head fields, block A, the branch of the person kind with its blocks, the
// tail with block E and the look-ups, and columns 51-100. (Steps 4 to 7 of
// ImportNewAgent.)
void CopyNewAgentFields(ImportContext& ctx);

// The block copies of an existing agent (step 4 of UpdateAgent): each
// block whose flag column holds "X" (upper-cased), whatever the person kind.
void CopyFlaggedAgentBlocks(ImportContext& ctx);

// Every layout table of the agent import.
std::span<const NamedLayout> AgentLayouts();

}  // namespace zefora
