// RecordAccessState: what the record access keeps for the whole run, in one
// object owned by the run context.
#pragma once

#include <string>

#include "archive/position_blocks.h"

namespace zefora {

struct RecordAccessState {
  // The position block of every open archive file (empty: not open).
  PositionBlocks POSBLK;
  // The working archive number, three digits ("001"); set through
  // SetSysNumArc so that the record manager learns it too.
  std::string SysNumArc;
  // While set, failed record operations (and refused lock files, which ask
  // for it) are not reported by message.
  bool NoMsgLock = false;
};

}  // namespace zefora
