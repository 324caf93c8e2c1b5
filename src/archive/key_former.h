// KeyFormer: the part of key formation that the record areas ask for.
//
// FormRoot answers the root of a key of the table in TabCorrente, as it is
// written at the key's first segment of a new record (for key 1: the key
// handed down by the parent, the table's custom part and its progressive
// number, by the table's key flags); it may set the key parts of the
// table's area as a side effect. KeyShape answers the shape of key 1 of a
// table: its number of segments and the length of the last one (0 and 0
// when the catalogue has no key 1 for it).
#pragma once

#include <cstdint>
#include <string>

namespace zefora {

struct KeyShapeInfo {
  int16_t segments = 0;     // N, the segments of key 1
  int16_t last_length = 0;  // length of segment N
};

class KeyFormer {
 public:
  virtual ~KeyFormer() = default;
  virtual std::string FormRoot(int16_t key_number) = 0;
  virtual KeyShapeInfo KeyShape(int16_t table) = 0;
};

}  // namespace zefora
