// zefora-archive undo: takes back what one import run stored, from the run's
// journal (archive/run_journal.h) that the record manager kept while the run
// wrote.
//
// Every record the run touched is put back as it was before the run: the
// income, commission and status records it added are deleted, the agents
// and payees it created are deleted unless a record the undo keeps still
// names them (then they are kept and reported), and the records it changed
// get their bytes back. A record whose bytes are no longer those the run left
// (a later run or another program changed it since) refuses the undo before
// anything is changed, naming every such record; with `force` the undo goes
// on and puts back, in such a record, only the fields the run changed
// (field by field, from the procedure's vector tables), keeping the others.
//
// Each agent's records (its income, commission and status records, then the
// agent itself) are put back in one unit of work of the record manager,
// under the agent's record lock, taken first (as an import holds it while
// it numbers and writes the agent's records), each record read again under
// its own record lock; the unit keeps the locks until its commit. An agent
// the unit would delete is kept when records written since the plan name
// it. Each payee is put back in a unit of its own, after the agents. An
// agent or record that another program holds stops the undo. A record found changed between the plan and its
// unit undoes that unit and stops the undo. Since a record already back as
// it was is passed over, an interrupted undo is finished by running it
// again. `preview` says what would be done and changes nothing.
//
// A run still under way is not taken back under it: the run (or a `zefora
// --resume` that finishes it) holds the lock file that claims its progress
// record (RunProgress::Claim) for as long as it goes on. The undo takes that
// same lock file before it plans, and keeps it to its end, so that it is
// refused while the run or its resume goes on, on any workstation, and no
// resume starts while it puts records back. A run killed or stopped holds
// nothing: it may be undone.
#pragma once

#include <string>

#include "archive_dump/archive_reader.h"
#include "platform/env.h"

namespace CLI {
class App;
}

namespace zefora {

struct UndoRequest {
  std::string run;
  bool preview = false;
  bool force = false;
  // The host path of the installation's lock folder, where a run claims its
  // progress record; empty: not known (the undo is then refused, since it
  // cannot tell whether the run still goes on; a preview goes on).
  std::string lock_folder;
};

// The options and the argument of `undo`.
void AddUndoOptions(CLI::App* command, UndoRequest* request);

// Exit status: 0 done (or previewed), 1 the archives could not be read or
// written, or there is no journal of the run; 4 refused (records changed
// since the run, or the run still under way) or not finished (records in
// use: run it again later).
int RunUndo(Env* env, ArchiveReader* reader, const UndoRequest& request);

}  // namespace zefora
