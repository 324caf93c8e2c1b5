// Why an input line was not imported, and what that asks of the people
// who run the import.
//
// This is the one list of reasons. Each reason carries its class: a line
// skipped by a rule of the data (a blank key, a file closed in table 88)
// is as it should be, and the run still ends with status 0; a line not
// imported for a reason that needs action (a refused lock, no free number,
// an unknown agent, a payee whose own line was refused, a write the record
// manager refused) is owed to the
// archives, and the run ends with kNeedsActionExitStatus. The summary, the
// reject log, the JSON report and the exit status all read this table, so
// a reason added here is counted, written and classed everywhere.
//
// Adding a reason: a value in SkipReason, and its row in kSkipReasonTable
// at the same place (the static_assert below checks the order).
#pragma once

#include <cstddef>
#include <iterator>

#include "platform/translate.h"

namespace zefora {

enum class SkipReason {
  kBlankKey,         // the record key (columns 4-20) is blank
  kBlankFiscalCode,  // the fiscal code (columns 4-19) is blank, the type is not
  kUnknownAgent,     // CU-AUT / CU-PRO line of an agent not in the archive
  kPayeeNotImported,  // CU-AUT / CU-PRO line of a payee whose PERC-ANA line this run refused
  kMarked,           // the agent's status record marks the file as not imported
  kLockRefused,      // the agent's record lock (or a new agent's creation) refused
  kNoFreeNumber,     // no agent or payee number left, or the numbering read failed
  kNumberingTimedOut,  // other workstations kept taking every number tried for the time bound
  kKeyNotStorable,   // the agent or payee would be stored under another key 3
  kNothingToWrite,   // a new record of which the line fills no field
  kNotSaved,         // the record layer refused the write
  kNotReached,       // the run stopped (signal, failed commit) before the line
  kValueToCheck,     // refused (strict values) for a value read otherwise than written
};

enum class SkipClass {
  kDataRule,     // the data say the line is not to be imported
  kNeedsAction,  // the line is owed: fix the cause and import it again
};

struct SkipReasonInfo {
  SkipReason reason;
  const char* text;  // as the summary and the reject log say it: "blank key" (the summary translates it)
  const char* name;  // its name in the JSON report: "blank_key"
  SkipClass skip_class;
};

inline constexpr SkipReasonInfo kSkipReasonTable[] = {
    {SkipReason::kBlankKey, TrNoop("blank key"), "blank_key", SkipClass::kDataRule},
    {SkipReason::kBlankFiscalCode, TrNoop("blank fiscal code"), "blank_fiscal_code", SkipClass::kNeedsAction},
    {SkipReason::kUnknownAgent, TrNoop("unknown agent"), "unknown_agent", SkipClass::kNeedsAction},
    {SkipReason::kPayeeNotImported, TrNoop("payee not imported"), "payee_not_imported", SkipClass::kNeedsAction},
    {SkipReason::kMarked, TrNoop("marked in table 88"), "marked_in_table_88", SkipClass::kDataRule},
    {SkipReason::kLockRefused, TrNoop("lock refused"), "lock_refused", SkipClass::kNeedsAction},
    {SkipReason::kNoFreeNumber, TrNoop("no free number"), "no_free_number", SkipClass::kNeedsAction},
    {SkipReason::kNumberingTimedOut, TrNoop("numbering timed out"), "numbering_timed_out", SkipClass::kNeedsAction},
    {SkipReason::kKeyNotStorable, TrNoop("key not storable"), "key_not_storable", SkipClass::kNeedsAction},
    {SkipReason::kNothingToWrite, TrNoop("nothing to write"), "nothing_to_write", SkipClass::kNeedsAction},
    {SkipReason::kNotSaved, TrNoop("not saved"), "not_saved", SkipClass::kNeedsAction},
    {SkipReason::kNotReached, TrNoop("not reached"), "not_reached", SkipClass::kNeedsAction},
    {SkipReason::kValueToCheck, TrNoop("value to check"), "value_to_check", SkipClass::kNeedsAction},
};

inline constexpr size_t kSkipReasons = std::size(kSkipReasonTable);

constexpr bool SkipReasonTableInOrder() {
  for (size_t i = 0; i < kSkipReasons; ++i) {
    if (static_cast<size_t>(kSkipReasonTable[i].reason) != i) return false;
  }
  return true;
}
static_assert(SkipReasonTableInOrder(), "kSkipReasonTable lists the reasons in the order of SkipReason");

inline const SkipReasonInfo& InfoOf(SkipReason reason) { return kSkipReasonTable[static_cast<size_t>(reason)]; }

inline const char* SkipClassName(SkipClass c) { return c == SkipClass::kDataRule ? "data_rule" : "needs_action"; }

// The exit status of a run that went to its end but left lines that need
// action (see docs/running.md).
inline constexpr int kNeedsActionExitStatus = 5;

// The exit status of a run that went to its end, stored or skipped by a
// rule of the data every line, but stored values that the rule of text to
// number may have read otherwise than they were written, or fiscal codes
// with a wrong check character (values.log lists them; see
// docs/running.md). Lines that need action take precedence (5).
inline constexpr int kValuesToCheckExitStatus = 6;

}  // namespace zefora
