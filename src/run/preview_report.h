// PreviewReport: what a preview (zefora --preview) found the run would do,
// by input file, as text for a person and as JSON for a script.
//
// Built from the records the run changed in its snapshot (PreviewChanges),
// decoded field by field with the procedure's vector tables, catalogue and
// field-code map (ProcedureFields, RecordDecoder), from the lines the run
// skipped with their reasons (the reject lines it kept in memory) and from
// the run's summary:
//
//   CU-ANA    agents created (number, name, fiscal code), agents updated
//             with every field that changes (code, value before, after)
//   PERC-ANA  the same for payees
//   CU-AUT    income records added, per agent: their count and the totals
//             of their amounts (summed in cents)
//   CU-PRO    commission records added, the same
//   every file: the lines skipped, with their number, key and reason
//
// A number given to a new agent or payee is marked "about" when other
// workstations may take numbers before the real run (numbers_about).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/procedure_fields.h"
#include "run/import_summary.h"
#include "run/preview_recorder.h"
#include "run/reject_files.h"

namespace zefora {

struct PreviewFieldChange {
  std::string field;   // its code (UTF-8)
  std::string before;  // decoded, UTF-8
  std::string after;
};

// An agent or payee created or updated.
struct PreviewPerson {
  int16_t table = 0;
  std::string number;       // key 1
  std::string name;         // DENOMINAZ
  std::string fiscal_code;  // from CHIAVE_CF: the fiscal code, a blank and its type
  std::vector<PreviewFieldChange> changes;  // updated ones
};

// The income or commission records added to one agent.
struct PreviewAgentRecords {
  int16_t table = 0;
  std::string agent;  // COD_SOST
  uint64_t records = 0;
  std::vector<std::pair<std::string, int64_t>> totals_cents;  // amount field code -> sum, in record order
};

struct PreviewFile {
  FileSummary summary;
  std::vector<PreviewPerson> created;
  std::vector<PreviewPerson> updated;
  std::vector<PreviewAgentRecords> added;
  std::vector<RejectFiles::KeptLine> skipped;
  // The values a run would list in values.log (values read otherwise than
  // written, fiscal codes with a wrong check character).
  std::vector<RejectFiles::KeptValue> values;
};

struct PreviewReport {
  std::string input_folder;  // UTF-8
  std::string archive;
  bool numbers_about = false;
  std::string decoding_problem;  // why the fields could not be decoded; empty when they were
  std::vector<PreviewFile> files;  // in the order of kInputFiles
  int exit_status = 0;
  std::string outcome;
};

// Sorts the run's changes and skipped lines into the files they come from.
// `procedure` null (or not loaded): changes are counted, not decoded.
void CollectPreview(const std::vector<PreviewRecordChange>& changes, const ProcedureFields* procedure,
                    const ImportSummary& summary, const std::vector<RejectFiles::KeptLine>& skipped,
                    const std::vector<RejectFiles::KeptValue>& values,
                    PreviewReport* report);

// The report as text (UTF-8, for standard output) and as JSON.
std::string PreviewText(const PreviewReport& report);
std::string PreviewJson(const PreviewReport& report);

}  // namespace zefora
