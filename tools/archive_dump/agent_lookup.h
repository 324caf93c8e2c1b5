// Finding a withholding agent named on the command line, and what hangs
// under it in the archives.
//
// An agent is named by its number (up to four digits: "7" is agent 0007)
// or by its fiscal code (a personal code or a VAT number, any case),
// optionally followed by the type character of the record key. The number
// is key 1 of the agents' table; the fiscal code and type are its key 3.
// Every table whose parent chain leads to the agents keeps its records under
// the agent's key, so their key 1 begins with the agent's number. Payees are
// kept apart; an agent's payees are those its income and commission records
// name by number (field COD_PERC, key 1 of the payees' table).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/recman_component.h"
#include "archive/procedure_fields.h"
#include "platform/status.h"

namespace zefora {

// The procedure's tables that these views know by number.
inline constexpr int16_t kAgentTable = 1;
inline constexpr int16_t kPayeeTable = 4;
inline constexpr int16_t kCommissionTable = 23;
inline constexpr int16_t kIncomeTable = 26;
inline constexpr int16_t kAgentStatusTable = 88;
// The field by which income and commission records name their payee.
inline constexpr char kPayeeNumberField[] = "COD_PERC";

struct FoundAgent {
  std::string number;  // key 1 of the agents' table (CP1252)
  std::string record;  // the agent's record
};

// Looks up the agent named by `name` (UTF-8). NotFound with a text for the
// user when there is none; Invalid when the name is neither a number nor a
// fiscal code, or when a fiscal code without type names several agents
// (the text lists their numbers).
Status FindAgent(RecmanComponent* component, const ProcedureFields& procedure, std::string_view name,
                 FoundAgent* agent);

// True when `table`'s records are kept under an agent: the agents' table
// itself, or a table whose parent chain leads to it.
bool KeptUnderAgent(const ProcedureFields& procedure, int table);

// The numbers of the payees that the agent's income and commission records
// name, in ascending order, each once.
Status PayeesOfAgent(RecmanComponent* component, const ProcedureFields& procedure, const std::string& agent_number,
                     std::vector<std::string>* payees);

}  // namespace zefora
