#include "keys/search_fields_wiring.h"

#include "keys/search_fields.h"

namespace zefora {

void ConnectSearchFields(RecordAccess* access, AreaSet* areas) {
  access->hooks().FillSearchFields = [areas](int16_t table) {
    if (!HasSearchFields(table)) return;
    // The typed accessors work on the area's record buffer itself.
    FillSearchFields(table, areas->GetArea(areas->NumBufferCorrente(), table, 0));
  };
}

}  // namespace zefora
