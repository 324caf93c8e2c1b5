/*
 * Holds the open group's lines with each line's own tally and settles them with the group:
 * WriteRejects before its commit, Clear after it, and after a failed one TakeBack or Forget, which
 * both subtract the tallies from the summary.
 */
#include "run/group_ledger.h"

#include "run/input_files.h"

namespace zefora {

void GroupLedger::Add(size_t file, uint64_t line, const std::string& raw, const std::string& key,
                      const FileSummary& tally, std::vector<ValueFinding> values) {
  lines_.push_back(Line{file, line, raw, key, tally, std::move(values)});
}

void GroupLedger::WriteRejects(RejectFiles* rejects) const {
  for (const Line& line : lines_) {
    std::optional<SkipReason> reason = line.tally.SkipOfLine();
    if (reason) rejects->Add(kInputFiles[line.file].name, line.number, line.raw, line.key, *reason);
    // Values are listed for every line, skipped or not; the flag says whether the line was
    // refused.
    rejects->AddValues(kInputFiles[line.file].name, line.number, line.values, reason.has_value());
  }
}

void GroupLedger::TakeBack(ImportSummary* summary, RejectFiles* rejects) {
  for (const Line& line : lines_) {
    FileSummary& s = summary->file(line.file);
    s.Subtract(line.tally);
    s.Skip(SkipReason::kNotReached);
    rejects->Add(kInputFiles[line.file].name, line.number, line.raw, line.key, SkipReason::kNotReached);
  }
  lines_.clear();
}

void GroupLedger::Forget(ImportSummary* summary) {
  for (const Line& line : lines_) summary->file(line.file).Subtract(line.tally);
  lines_.clear();
}

}  // namespace zefora
