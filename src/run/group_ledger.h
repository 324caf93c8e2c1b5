// GroupLedger: the lines of the open write group (write_group.h), as the
// run counted them.
//
// A line's records are stored only when its group commits. Until then the
// summary already counts it (an agent created, an income record added, or a
// skip reason), so the ledger keeps the group's lines: when the group
// commits, the skipped ones go to the reject files; when the commit fails,
// none of them is stored and a resumed run does the whole group again, so
// the ledger takes them all back: their counts leave the summary, they are
// counted as "not reached" like the lines the run no longer gets to, and
// they go to the reject files as such. The summary, the report and the exit
// status then say what is really in the archives, and no line of the group
// is both in the reject files for another reason and done again by a
// resumed run. (A skip seen while the storage was failing, "unknown agent"
// for an agent that could not be read, is not left standing either.)
#pragma once

#include <array>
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
  uint64_t without_payee = 0;

  static ImportedCounts Of(const FileSummary& summary);
};

class GroupLedger {
 public:
  // A line of input file `file` (index in kInputFiles), number `line` (from
  // 1), done within the open group: `counted_before` and `skipped_before`
  // are its file's counts before the line, `after` its file's summary now.
  void Add(size_t file, uint64_t line, const std::string& raw, const std::string& key,
           const ImportedCounts& counted_before, const std::array<uint64_t, kSkipReasons>& skipped_before,
           const FileSummary& after);
  // The group committed: its lines are stored; the skipped ones are
  // written to `rejects` with their reasons. Clears the ledger.
  void Settle(RejectFiles* rejects);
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
    bool skipped = false;    // skipped for `reason` instead
    SkipReason reason = SkipReason::kNotReached;
  };
  std::vector<Line> lines_;
};

}  // namespace zefora
