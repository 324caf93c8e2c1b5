// InputFieldCodes: the codes of the fields of the input tables (801 to 804),
// by table and first column, from the procedure's field-code map
// CODCAMPIIMP.XML, so that the run can name a field of an input line as the
// procedure names it ("IMP_212" for columns 135-146 of CU-AUT).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/host.h"

namespace zefora {

class InputFieldCodes {
 public:
  // Reads the map at `windows_path` (Campo elements with Ilin, Codice and
  // Pos). A map that is missing or unreadable leaves the codes unknown: the
  // fields are then named by their columns alone.
  void Load(const Host& host, const std::string& windows_path);

  // The code of the field of `table` that begins at `first_column`
  // (1-based); empty when the map names none.
  std::string CodeAt(int16_t table, int first_column) const;

 private:
  std::map<std::pair<int, int>, std::string> codes_;
};

}  // namespace zefora
