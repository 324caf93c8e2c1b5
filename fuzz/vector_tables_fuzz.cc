// Fuzz target: the vector-table loader. The input is a VET_ file and an
// ILI_ file (split at the first "--ILI--"); both are loaded as the tables
// of "CER" and every field of every described table is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/current_table.h"
#include "archive/vector_tables.h"
#include "fuzz_support.h"

using namespace zefora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzProcedure procedure;
  fuzz::FuzzProcedure* proc = &procedure;
  auto [vet, ili] = fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), "--ILI--");
  proc->Write("VET_CER.TAB", vet);
  proc->Write("ILI_CER.TAB", ili);

  fuzz::RecordedExit ending;
  CurrentTable current;
  VectorTables tables(proc->host(), &ending.exit, &current);
  if (!tables.LoadVectorTables("CER", fuzz::FuzzProcedure::kDrive, fuzz::FuzzProcedure::kProcFolder)) return 0;
  for (int table = 1; table <= VectorTableData::kTables; ++table) {
    int16_t fields = tables.GetNumCampi(table);
    if (fields <= 0) continue;
    current.TabCorrente = static_cast<int16_t>(table);
    // A few beyond the end too: those read as zeros.
    for (int n = 1; n <= fields + 2 && n <= 4000; ++n) tables.LoadFieldDesc(n);
  }
  return 0;
}
