// Fuzz target: the archive catalogue loader. The demo procedure's catalogue
// of "CER" is put in a scratch procedure folder; the input replaces one of
// its four files (the first byte chooses which: FIL, IND, TAB or CMB) and
// the catalogue is loaded, then every lookup is asked of every table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/catalogue.h"
#include "env/messages.h"
#include "fuzz_support.h"

using namespace zefora;

namespace {

const char* const kFiles[] = {"FIL_CER.XML", "IND_CER.XML", "TAB_CER.XML", "CMB_CER.XML"};

fuzz::FuzzProcedure& Procedure() {
  static fuzz::FuzzProcedure procedure;
  static bool ready = [] {
    fuzz::FuzzProcedure* p = &procedure;
    for (const char* name : kFiles) p->CopyIn(std::string(ZEFORA_DEMO_PROC_DIR) + "/" + name, name);
    p->CopyIn(std::string(ZEFORA_DEMO_PROC_DIR) + "/MESSAGGI.XML", "MESSAGGI.XML");
    return true;
  }();
  (void)ready;
  return procedure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::FuzzProcedure& proc = Procedure();
  const char* replaced = kFiles[data[0] % 4];
  proc.Write(replaced, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  fuzz::RecordedExit ending;
  MessageService messages(proc.host(), &ending.exit);
  Catalogue catalogue(proc.host(), &messages, &ending.exit);
  if (catalogue.LoadCatalogue("CER", fuzz::FuzzProcedure::kProcFolder, fuzz::FuzzProcedure::kDrive)) {
    for (int i = 0; i <= catalogue.GetNumDesFile() + 1; ++i) catalogue.LoadDesFile(i);
    for (int i = 0; i <= catalogue.GetNumDesKey() + 1; ++i) catalogue.LoadDesKey(i);
    for (int i = 0; i <= catalogue.GetNumDesSeg() + 1; ++i) catalogue.LoadDesSeg(i);
    for (int table = -1; table <= catalogue.GetNumDesTab() + 1; ++table) {
      (void)catalogue.NrTabIdx(table);
      (void)catalogue.SkipCmbValue(table);
      (void)catalogue.TabMov(table);
      (void)catalogue.TabTxt(table);
      (void)catalogue.NrTabLen(table);
      (void)catalogue.GetPadre(table);
      (void)catalogue.GetFlagKey(table);
    }
  }

  // The next input starts from the demo's files again.
  proc.CopyIn(std::string(ZEFORA_DEMO_PROC_DIR) + "/" + replaced, replaced);
  return 0;
}
