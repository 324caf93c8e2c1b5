// ProcedureFields: what the procedure says about the fields of its tables,
// for the tools that read records field by field.
//
// It loads, with the program's own loaders, the vector tables (VET_ and
// ILI_ of "CER" and "IMP": number, type, length, decimals and position of
// every field) and the catalogue (FIL_, IND_, TAB_, CMB_: files, keys,
// parents, combo fields), and reads the field-code map CODCAMPIIMP.XML for
// the field codes and the descriptions of tables and fields. A field the map does not name is
// called "F" and its three-digit number; a code that several fields of one
// table share (FILLER) is followed by "_" and the field's number there.
//
// The procedure folder must lie on a drive of the prefix, since the loaders
// take the suite's Windows paths. Read only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/vector_tables.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/message_boxes.h"
#include "platform/status.h"

namespace zefora {

// One field of a table.
struct FieldColumn {
  int16_t number = 0;    // field number in the vector table, 1-based
  std::string code;      // its code (CP1252), unique in the table
  std::string description;  // what the field-code map says it holds (CP1252); empty when nothing
  int16_t type = 0;      // type code with its offset removed (1 text, 6 integer, 8 double, 11 date ...)
  int16_t length = 0;    // bytes in the record
  int16_t decimals = 0;  // decimals indicator: decimals + 1; 0 or less, none
  int16_t iprg = 0;      // twice the 0-based position
  bool combo = false;    // the catalogue lists its allowed values
  bool filler = false;   // free text that nothing writes (code FILLER)
  bool key = false;      // part of key 1

  int position() const { return iprg / 2 + 1; }  // 1-based
};

// One segment of a key: 1-based position and length in the record.
struct KeySegment {
  int16_t position = 0;
  int16_t length = 0;
};

class ProcedureFields {
 public:
  ProcedureFields() = default;
  ProcedureFields(const ProcedureFields&) = delete;
  ProcedureFields& operator=(const ProcedureFields&) = delete;

  // Loads the procedure folder `procedure_host_folder` (a host path on a
  // drive of `prefix`). The reason on failure.
  Status Load(Env* env, const std::string& prefix, const std::string& procedure_host_folder);

  // True when the catalogue names `table`.
  bool HasTable(int table) const;
  int16_t FileOf(int table) const;
  int16_t ParentOf(int table) const;
  int16_t RecordLength(int table) const;
  // The table's description in the field-code map (CP1252); empty when none.
  std::string Description(int table) const;

  // The segments of key `key` (1-based) of `table`'s file; empty when the
  // catalogue gives none.
  std::vector<KeySegment> KeySegments(int table, int key) const;

  // The fields of `table` in record order; empty when no vector table
  // describes it.
  std::vector<FieldColumn> Fields(int table) const;

  // The field of `table` with code `code`, or nullptr.
  static const FieldColumn* Find(const std::vector<FieldColumn>& fields, std::string_view code);

 private:
  // Collects the text of a failing loader's message box.
  class CollectedBoxes : public MessageBoxes {
   public:
    int Show(const std::string& text, const std::string&, int) override {
      last_text = text;
      return kIdOk;
    }
    std::string last_text;
  };

  Status LoadFieldCodes(const std::string& procedure_host_folder);

  Env* env_ = nullptr;
  std::unique_ptr<DriveMap> drives_;
  CollectedBoxes boxes_;
  Host host_;
  mutable CurrentTable current_;  // TabCorrente of LoadFieldDesc
  std::unique_ptr<VectorTables> vectors_;
  std::unique_ptr<Catalogue> catalogue_;
  std::map<std::pair<int, int>, std::string> codes_;  // (table, field) -> code
  std::map<std::pair<int, int>, std::string> field_descriptions_;  // (table, field) -> description
  std::map<int, std::string> descriptions_;           // table -> description
};

// The fields of `table` as an export writes them: the fields of key 1 first,
// in the order of its segments, then the others in record order; FILLER
// fields only when `fillers`.
std::vector<FieldColumn> ExportColumns(const ProcedureFields& procedure, int table, bool fillers);

}  // namespace zefora
