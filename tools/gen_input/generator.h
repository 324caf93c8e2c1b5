// The input-file generator: writes CU-ANA, PERC-ANA, CU-AUT and CU-PRO
// files of any size that the import takes whole.
//
// Agents (CU-ANA) are natural persons and companies, payees (PERC-ANA)
// Italian professionals, companies and people resident abroad; each has a
// fiscal code with a right check character (VAT number for companies) and
// the same code is never given twice. Income (CU-AUT) and commission
// (CU-PRO) lines are grouped by agent, in the agents' order, and name
// agents and payees of the files written with them. Amounts are in euros
// with a period before the cents; a few whole amounts are written with a
// comma, which the import reads up to the comma, so their value is the
// same. Dates are of 2023.
//
// The same options and seed give the same bytes. Each set is drawn in the
// order agents, payees, income, commissions from one seeded stream, so more
// income lines leave CU-ANA and PERC-ANA as they were.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::gen {

// Limits of the archive numbering: four-digit agents, five-digit payees.
inline constexpr int64_t kMaxAgents = 9999;
inline constexpr int64_t kMaxPayees = 99998;

struct GeneratorOptions {
  int64_t agents = 5;
  int64_t payees = 12;
  int64_t income = 20;       // CU-AUT lines
  int64_t commissions = 8;   // CU-PRO lines
  uint64_t seed = 1;
};

// What was written: lines per file, in import order.
struct GenerationReport {
  int64_t lines[4] = {0, 0, 0, 0};
  uint64_t bytes[4] = {0, 0, 0, 0};
};

// An error text for options that cannot be generated, or "" when they can.
std::string CheckOptions(const GeneratorOptions& options);

// Writes the four files into the host folder `out_dir` (made when
// missing), replacing files of those names. Each file is written beside
// its final name and renamed into place when it is whole.
Status GenerateInputFiles(Env* env, const GeneratorOptions& options, const std::string& out_dir,
                          GenerationReport* report);

}  // namespace zefora::gen
