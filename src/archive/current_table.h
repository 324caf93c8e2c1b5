// The table on which the record, key, lock and save routines act
// (TabCorrente). Callers set it before each call; one object per run, shared
// by the modules that read or set it.
#pragma once

#include <cstdint>

namespace zefora {

struct CurrentTable {
  // Root of the key hierarchy: the withholding agents.
  static constexpr int16_t TabRadice = 1;

  int16_t TabCorrente = 0;
};

}  // namespace zefora
