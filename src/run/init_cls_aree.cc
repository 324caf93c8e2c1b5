/*
 * Builds one record area for each table in kAreaTables. Each area takes its record length from the
 * catalogue and its field count from the vector tables; after that, buffer 1 is selected. A table
 * without a length shows an error box and ends the program.
 */
#include "run/init_cls_aree.h"

#include <vector>

#include "archive/record_areas.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

constexpr const char kBoxTitle[] = "ZEFORA";

// The box and the exit each happen only if their service is set; the caller still returns false
// either way.
void StopRun(const AreaSetupServices& services, const std::string& text) {
  if (services.host != nullptr && services.host->boxes != nullptr) {
    services.host->boxes->Show(text, kBoxTitle, kMbIconError);
  }
  if (services.program_exit != nullptr) services.program_exit->ExitProgram();
}

}  // namespace

bool InitClsAree(const AreaSetupServices& services, AreaSet* areas, RecordAreas* record_areas) {
  std::vector<AreaSet::AreaSpec> specs;
  specs.reserve(kAreaTables.size());
  for (int16_t table : kAreaTables) {
    AreaSet::AreaSpec spec;
    spec.table = table;
    spec.record_length = services.catalogue->NrTabLen(table);
    spec.fields = services.vectors->GetNumCampi(table);
    // Checked before Create runs, so a failure leaves no area behind.
    if (spec.record_length <= 0) {
      StopRun(services, "Tabella " + FormatWithZeros(table, 3) +
                            " senza lunghezza del record nell'archivio: impossibile preparare le aree dei record.");
      return false;
    }
    specs.push_back(spec);
  }
  if (!areas->Create(specs, services.combo)) {
    StopRun(services, "Impossibile preparare le aree dei record.");
    return false;
  }
  // Runs only after every area exists.
  record_areas->SetNumBuffer(1);
  return true;
}

void TermClsAree(AreaSet* areas) { areas->Release(); }

}  // namespace zefora
