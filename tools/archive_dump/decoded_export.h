// zefora-archive export: the records of chosen tables written out, either
// as their bytes (raw, each followed by CR LF, as the archives hold them)
// or decoded field by field (RecordDecoder) as CSV or JSON lines
// (row_format.h), the fields of key 1 first. Records can be chosen by agent
// (number or fiscal code, agent_lookup.h) and by a range of key 1
// (record_scan.h). Records are read one at a time through the record
// manager, read-only, and written as they come, so the memory taken does
// not grow with the archives.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "archive_dump/archive_reader.h"
#include "platform/env.h"

namespace zefora {

struct ExportRequest {
  std::vector<int> tables;
  std::string format = "raw";  // raw, csv or jsonl
  std::string output;          // a file; standard output when empty
  std::string agent;           // number or fiscal code; every agent when empty
  std::string from;            // key-1 bounds (UTF-8)
  std::string to;
  std::string header = "codes";  // column names: codes, numbers or (CSV) descriptions
  std::string delimiter = ",";   // CSV: between fields, one ASCII character
  bool decimal_comma = false;    // CSV: numbers with a decimal comma
  bool fillers = false;          // also FILLER fields
  bool bom = false;              // CSV: a UTF-8 byte-order mark first
  bool raw_text = false;         // CSV: no "'" before texts that look like formulas
};

// Adds the options of the export to `command`, filling `request`.
void AddExportOptions(CLI::App* command, ExportRequest* request);

// Runs the export on the opened reader. Exit status: 0 done; 1 the archives
// could not be read, the output could not be written, or no agent answers
// to the name; 2 a usage error (a table the catalogue does not name, CSV of
// several tables, an agent filter on a table not kept per agent, a CSV
// option with another format, a delimiter that CSV cannot take ...); 128 +
// the signal's number when SIGINT or SIGTERM stopped it (an output file is
// then not left behind).
int RunExport(Env* env, ArchiveReader* reader, const ExportRequest& request);

}  // namespace zefora
