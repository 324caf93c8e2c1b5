// zefora-archive agent: one withholding agent at a glance, as an accountant
// checks it after an import:
//
//   - the agent's main fields (its keys, kind, codes, address, contacts,
//     offices; with --all-fields every field) that hold a value, decoded;
//   - its status record (table 88): the stamp of the last import (date,
//     time, user) and every mark, set or not;
//   - its self-employment income (table 26) and commission (table 23)
//     records, one line each: number, dates, payee (number, fiscal code
//     from the payees' table, name), and every amount field that is not 0
//     in at least one of them; then the totals of those amounts.
//
// Read only, through the record manager. The agent's records of a table are
// read once and held while the table is printed (its count, columns and
// totals come from the same rows as its lines); the payees are looked up
// one at a time.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "archive_dump/archive_reader.h"
#include "platform/env.h"

namespace zefora {

struct AgentViewRequest {
  std::string agent;        // number or fiscal code (UTF-8)
  bool all_fields = false;  // every field of the agent that holds a value
};

// Adds the command's argument to `command`, filling `request`.
void AddAgentViewOptions(CLI::App* command, AgentViewRequest* request);

// Prints the view on standard output. Exit status: 0 done; 1 the archives
// could not be read or no agent answers to the name; 2 a name that is
// neither a number nor a fiscal code, or one that names several agents.
int RunAgentView(Env* env, ArchiveReader* reader, const AgentViewRequest& request);

}  // namespace zefora
