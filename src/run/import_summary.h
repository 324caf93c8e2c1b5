// ImportSummary: what one run did, file by file, written on standard error
// at its end.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

namespace zefora {

// Why an input line was not imported. This is the one list of reasons: the
// summary prints them in this order, by the words of kSkipReasonTexts below,
// and whatever reports skipped lines (the summary, docs/running.md) follows
// it. A new reason goes here and into kSkipReasonTexts, in the same place.
enum class SkipReason {
  kBlankKey,         // the record key (columns 4-20) is blank
  kBlankFiscalCode,  // the fiscal code (columns 4-19) is blank, the type is not
  kUnknownAgent,     // CU-AUT / CU-PRO line of an agent not in the archive
  kMarked,           // the agent's status record marks the file as not imported
  kLockRefused,      // the agent's record lock (or a new agent's creation) refused
  kNoFreeNumber,     // no agent or payee number left, or the numbering read failed
  kNumberingTimedOut,  // other workstations kept taking every number tried for the time bound
  kKeyNotStorable,   // the agent or payee would be stored under another key 3
  kNothingToWrite,   // a new record of which the line fills no field
  kNotSaved,         // the record layer refused the write
};

struct SkipReasonText {
  SkipReason reason;
  const char* text;  // as the summary prints it
};
inline constexpr SkipReasonText kSkipReasonTexts[] = {
    {SkipReason::kBlankKey, "blank key"},
    {SkipReason::kBlankFiscalCode, "blank fiscal code"},
    {SkipReason::kUnknownAgent, "unknown agent"},
    {SkipReason::kMarked, "marked in table 88"},
    {SkipReason::kLockRefused, "lock refused"},
    {SkipReason::kNoFreeNumber, "no free number"},
    {SkipReason::kNumberingTimedOut, "numbering timed out"},
    {SkipReason::kKeyNotStorable, "key not storable"},
    {SkipReason::kNothingToWrite, "nothing to write"},
    {SkipReason::kNotSaved, "not saved"},
};
inline constexpr int kSkipReasons = static_cast<int>(std::size(kSkipReasonTexts));

// Each entry stands at the place of its reason.
constexpr bool SkipReasonTextsInOrder() {
  for (int i = 0; i < kSkipReasons; ++i) {
    if (static_cast<int>(kSkipReasonTexts[i].reason) != i) return false;
  }
  return true;
}
static_assert(SkipReasonTextsInOrder(), "kSkipReasonTexts must follow the order of SkipReason");

struct FileSummary {
  std::string name;           // "CU-ANA"
  bool present = false;       // the file exists in the input folder
  bool imported = false;      // its records were read
  uint64_t lines_read = 0;
  uint64_t resumed_past = 0;  // lines an interrupted run had finished, passed over by a resumed run
  uint64_t agents_created = 0;
  uint64_t agents_updated = 0;
  uint64_t payees_created = 0;
  uint64_t payees_updated = 0;
  uint64_t income_added = 0;       // self-employment income records (CU-AUT)
  uint64_t commissions_added = 0;  // commission records (CU-PRO)
  uint64_t unchanged = 0;          // of those updated: the line changed nothing
  std::array<uint64_t, kSkipReasons> skipped{};
  std::string read_error;          // why reading stopped early; empty when it did not

  void Skip(SkipReason reason) { ++skipped[static_cast<size_t>(reason)]; }
  uint64_t skipped_total() const;
};

class ImportSummary {
 public:
  ImportSummary();

  FileSummary& file(size_t index) { return files_[index]; }
  const FileSummary& file(size_t index) const { return files_[index]; }

  // How the run went, shown above the files.
  std::string input_folder;        // "C:\IMPORT\"
  bool nothing_to_import = false;  // user number 0: nothing was looked at
  bool files_refused = false;      // the check refused an input file
  bool files_looked_at = false;    // the run got as far as the input files
  int stop_signal = 0;             // the signal that stopped the run, 0 if none
  bool ended_by_message = false;   // a fatal message ended the run

  // The summary as written (UTF-8, lines ended by "\n").
  std::string Format() const;

  static const char* ReasonText(SkipReason reason);

 private:
  std::array<FileSummary, 4> files_;
};

}  // namespace zefora
