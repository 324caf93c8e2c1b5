#include "run/group_ledger.h"

#include "run/input_files.h"

namespace zefora {

ImportedCounts ImportedCounts::Of(const FileSummary& s) {
  return {s.agents_created, s.agents_updated, s.payees_created, s.payees_updated,
          s.income_added,   s.commissions_added, s.unchanged,      s.without_payee};
}

void GroupLedger::Add(size_t file, uint64_t line, const std::string& raw, const std::string& key,
                      const ImportedCounts& counted_before, const std::array<uint64_t, kSkipReasons>& skipped_before,
                      const FileSummary& after) {
  Line entry{file, line, raw, key, {}};
  for (size_t r = 0; r < kSkipReasons; ++r) {
    if (after.skipped[r] == skipped_before[r]) continue;
    entry.skipped = true;
    entry.reason = kSkipReasonTable[r].reason;
    break;
  }
  if (!entry.skipped) {
    const ImportedCounts now = ImportedCounts::Of(after);
    entry.counted.agents_created = now.agents_created - counted_before.agents_created;
    entry.counted.agents_updated = now.agents_updated - counted_before.agents_updated;
    entry.counted.payees_created = now.payees_created - counted_before.payees_created;
    entry.counted.payees_updated = now.payees_updated - counted_before.payees_updated;
    entry.counted.income_added = now.income_added - counted_before.income_added;
    entry.counted.commissions_added = now.commissions_added - counted_before.commissions_added;
    entry.counted.unchanged = now.unchanged - counted_before.unchanged;
    entry.counted.without_payee = now.without_payee - counted_before.without_payee;
  }
  lines_.push_back(std::move(entry));
}

void GroupLedger::Settle(RejectFiles* rejects) {
  for (const Line& line : lines_) {
    if (line.skipped) rejects->Add(kInputFiles[line.file].name, line.number, line.raw, line.key, line.reason);
  }
  lines_.clear();
}

void GroupLedger::TakeBack(ImportSummary* summary, RejectFiles* rejects) {
  for (const Line& line : lines_) {
    FileSummary& s = summary->file(line.file);
    if (line.skipped) {
      --s.skipped[static_cast<size_t>(line.reason)];
    } else {
      s.agents_created -= line.counted.agents_created;
      s.agents_updated -= line.counted.agents_updated;
      s.payees_created -= line.counted.payees_created;
      s.payees_updated -= line.counted.payees_updated;
      s.income_added -= line.counted.income_added;
      s.commissions_added -= line.counted.commissions_added;
      s.unchanged -= line.counted.unchanged;
      s.without_payee -= line.counted.without_payee;
    }
    s.Skip(SkipReason::kNotReached);
    rejects->Add(kInputFiles[line.file].name, line.number, line.raw, line.key, SkipReason::kNotReached);
  }
  lines_.clear();
}

}  // namespace zefora
