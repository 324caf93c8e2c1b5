// The run report: the summary of one run as JSON, for scripts (`zefora
// --report FILE`). Its schema is docs/run-report.schema.json; docs/running.md
// describes the fields.
#pragma once

#include <string>

#include "run/import_summary.h"
#include "run/reject_files.h"

namespace zefora {

// What the report says about the run besides the summary. Texts are UTF-8.
struct RunFacts {
  std::string started;           // local time, "2026-12-13T04:35:01"
  std::string ended;
  std::string installation;      // the installation root, a Windows path; empty when not reached
  std::string procedure_folder;  // the current folder, a Windows path
  std::string archive_number;    // "001"; empty when not reached
  int user_number = 0;
  std::string user_alias;        // empty when the login was not reached
  int exit_status = 0;
  std::string outcome;           // one word: see OutcomeName in run/zefora_main.cc
};

// The report (UTF-8 JSON, ended by a line break). Paths and texts of the
// summary are CP1252 and are converted.
std::string RunReportJson(const RunFacts& facts, const ImportSummary& summary, const RejectFiles& rejects);

// A text of the host or the record manager for the report: as it is when it
// is UTF-8, otherwise read as CP1252.
std::string ReportText(const std::string& text);

// `text` (UTF-8) as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace zefora
