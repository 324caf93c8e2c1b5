// GroupLedger: the lines of the open write group (write_group.h), each with
// what it counted.
//
// A line's records are stored only when its group commits. Until then the
// summary already counts it (an agent created, an income record added, or a
// skip reason), so the ledger keeps the group's lines with the line's own
// tally (a FileSummary of that line alone). Just before the group commits,
// the skipped ones go to the reject files (WriteRejects), so that they are
// durable with, never after, the commit whose progress record covers them.
// When the commit fails, none of the group's lines is stored and a resumed
// run does the whole group again, so the ledger takes them all back: their
// tallies leave the summary, they are counted as "not reached" like the
// lines the run no longer gets to, and they go to the reject files as such
// (the caller first cuts the reject files back to the last commit). The
// summary, the report and the exit status then say what is really in the
// archives, and no line of the group is both in the reject files for
// another reason and done again by a resumed run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/value_findings.h"
#include "run/import_summary.h"
#include "run/reject_files.h"

namespace zefora {

class GroupLedger {
 public:
  // A line of input file `file` (index in kInputFiles), number `line` (from
  // 1), done within the open group; `tally` is what the line counted;
  // `values` its values to check, listed with it (stored or refused, as its
  // tally says).
  void Add(size_t file, uint64_t line, const std::string& raw, const std::string& key, const FileSummary& tally,
           std::vector<ValueFinding> values = {});
  // Just before the group's commit: its skipped lines are written to
  // `rejects` with their reasons, and the values to check of its lines.
  void WriteRejects(RejectFiles* rejects) const;
  // The group committed: its lines are stored. Clears the ledger.
  void Clear() { lines_.clear(); }
  // The group's commit failed: its lines leave `summary`'s counts, are
  // counted as not reached and are written to `rejects`. Clears the ledger.
  void TakeBack(ImportSummary* summary, RejectFiles* rejects);
  // The group's commit failed and its lines are to be done again: their
  // tallies leave `summary`'s counts, and nothing of them goes to the reject
  // files. Clears the ledger.
  void Forget(ImportSummary* summary);
  // The number of the group's first line (0: none yet).
  uint64_t first_line() const { return lines_.empty() ? 0 : lines_.front().number; }

  size_t size() const { return lines_.size(); }

 private:
  struct Line {
    size_t file;
    uint64_t number;
    std::string raw;
    std::string key;
    FileSummary tally;
    std::vector<ValueFinding> values;
  };
  std::vector<Line> lines_;
};

}  // namespace zefora
