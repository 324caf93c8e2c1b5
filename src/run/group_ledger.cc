#include "run/group_ledger.h"

#include "run/input_files.h"

namespace zefora {

ImportedCounts ImportedCounts::Of(const FileSummary& s) {
  return {s.agents_created, s.agents_updated, s.payees_created, s.payees_updated,
          s.income_added,   s.commissions_added, s.unchanged};
}

void GroupLedger::Add(size_t file, uint64_t line, const std::string& raw, const std::string& key,
                      const ImportedCounts& before, const FileSummary& after) {
  const ImportedCounts now = ImportedCounts::Of(after);
  ImportedCounts counted;
  counted.agents_created = now.agents_created - before.agents_created;
  counted.agents_updated = now.agents_updated - before.agents_updated;
  counted.payees_created = now.payees_created - before.payees_created;
  counted.payees_updated = now.payees_updated - before.payees_updated;
  counted.income_added = now.income_added - before.income_added;
  counted.commissions_added = now.commissions_added - before.commissions_added;
  counted.unchanged = now.unchanged - before.unchanged;
  lines_.push_back({file, line, raw, key, counted});
}

void GroupLedger::TakeBack(ImportSummary* summary, RejectFiles* rejects) {
  for (const Line& line : lines_) {
    FileSummary& s = summary->file(line.file);
    s.agents_created -= line.counted.agents_created;
    s.agents_updated -= line.counted.agents_updated;
    s.payees_created -= line.counted.payees_created;
    s.payees_updated -= line.counted.payees_updated;
    s.income_added -= line.counted.income_added;
    s.commissions_added -= line.counted.commissions_added;
    s.unchanged -= line.counted.unchanged;
    s.Skip(SkipReason::kNotReached);
    rejects->Add(kInputFiles[line.file].name, line.number, line.raw, line.key, SkipReason::kNotReached);
  }
  lines_.clear();
}

}  // namespace zefora
