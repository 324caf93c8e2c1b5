/*
 * Empties one table's area by making three calls on the context's record areas, passing the table
 * number through unchanged.
 */
#include "import/import_context.h"

namespace zefora {

void ResetArea(ImportContext& ctx, int16_t table) {
  ctx.record_areas->ClearArea(table);
  ctx.record_areas->ClearBtrRecIdx(table);
  ctx.record_areas->ResetAreaUpd(table);
}

}  // namespace zefora
