// KeysServices: the run's objects that the record locks, the record save and
// the working buffers work with. All belong to the run and outlive the
// objects that are handed them.
#pragma once

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/record_access.h"
#include "archive/record_areas.h"
#include "env/messages.h"
#include "env/program_exit.h"
#include "keys/cls_frm.h"
#include "keys/key_formation.h"

namespace zefora {

struct KeysServices {
  Catalogue* catalogue = nullptr;
  AreaSet* area_set = nullptr;      // the record buffers themselves
  RecordAreas* areas = nullptr;
  CurrentTable* current = nullptr;  // TabCorrente
  RecordAccess* access = nullptr;   // its state holds NoMsgLock
  KeyFormation* keys = nullptr;
  ClsFrm* frm = nullptr;            // the operation state
  MessageService* messages = nullptr;
  ProgramExit* program_exit = nullptr;
};

}  // namespace zefora
