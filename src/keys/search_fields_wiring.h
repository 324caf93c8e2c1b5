// ConnectSearchFields: joins the record access to the derived search fields
// (search_fields.h), so that an update that puts its changes on a record
// read again (RecordAccess::BtrUpdate after 80, 84 or 85) derives those
// fields again from the merged record, as the record save does before it
// writes. Called once by the run context after the objects exist.
#pragma once

#include "archive/area_set.h"
#include "archive/record_access.h"

namespace zefora {

void ConnectSearchFields(RecordAccess* access, AreaSet* areas);

}  // namespace zefora
