// GroupLedger: the lines of the open write group (write_group.h) that the
// run has counted as imported.
//
// A line's records are stored only when its group commits. Until then the
// summary already counts it (an agent created, an income record added...),
// so when the commit fails the ledger takes those lines back: their counts
// leave the summary, they are counted as "not reached" like the lines the
// run no longer gets to, and they go to the reject files. The summary, the
// report and the exit status then say what is really in the archives.
//
// The ledger is cleared whenever the group commits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/import_summary.h"
#include "run/reject_files.h"

namespace zefora {

// What a file's summary counts as imported.
struct ImportedCounts {
  uint64_t agents_created = 0;
  uint64_t agents_updated = 0;
  uint64_t payees_created = 0;
  uint64_t payees_updated = 0;
  uint64_t income_added = 0;
  uint64_t commissions_added = 0;
  uint64_t unchanged = 0;

  static ImportedCounts Of(const FileSummary& summary);
};

class GroupLedger {
 public:
  // A line of input file `file` (index in kInputFiles), number `line` (from
  // 1), counted as imported: `before` are its file's counts before the line.
  void Add(size_t file, uint64_t line, const std::string& raw, const std::string& key, const ImportedCounts& before,
           const FileSummary& after);
  // The group committed: its lines are stored.
  void Clear() { lines_.clear(); }
  // The group's commit failed: its lines leave `summary`'s counts, are
  // counted as not reached and are written to `rejects`. Clears the ledger.
  void TakeBack(ImportSummary* summary, RejectFiles* rejects);

  size_t size() const { return lines_.size(); }

 private:
  struct Line {
    size_t file;
    uint64_t number;
    std::string raw;
    std::string key;
    ImportedCounts counted;  // what the line added to its file's counts
  };
  std::vector<Line> lines_;
};

}  // namespace zefora
