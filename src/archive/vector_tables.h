// The vector tables: for every table of a procedure, its fields in record
// order (number, type code, length, decimals, position), read from the
// binary files VET_<code>.TAB and ILI_<code>.TAB.
//
// VET_ is a sequence of 8-byte field records (record 0 belongs to no table):
//   byte 0      not used
//   bytes 1-2   field number within its table (16-bit little-endian)
//   byte 3      type code, before folding (unsigned)
//   byte 4      length in record bytes (unsigned)
//   byte 5      decimals plus one; 0 or less (signed), none
//   bytes 6-7   iPrg of the field: twice its 0-based position (16-bit LE)
// ILI_ holds 999 entries, one per table number 1..999, of two 32-bit
// little-endian integers: the index of the table's first field record in
// the VET file (0: the file does not describe the table) and the number of
// fields. Entry i lies at bytes 8 * (i - 1) .. 8 * (i - 1) + 7.
//
// The run loads "CER" and then "IMP": the second VET file is appended and
// the indexes of its ILI file are moved by the records already loaded. A
// missing or empty file, or a table that two codes describe, ends the
// program; a load that fails leaves the tables as they were.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/current_table.h"
#include "env/program_exit.h"
#include "platform/host.h"

namespace zefora {

struct IliEntry {
  int32_t first = 0;  // first field record, counted in 8-byte records of VetData
  int32_t count = 0;  // number of fields
};

struct VectorTableData {
  static constexpr int kTables = 999;
  std::string VetData;                          // every loaded VET file, in load order
  std::array<IliEntry, kTables + 1> IliIndex{};  // by table number; entry 0 unused
  bool VetLoaded = false;
};

// Where a field lies in its table's record: its first byte (0-based) and
// its length in bytes.
struct FieldPlace {
  int first = 0;
  int length = 0;
};

// The six values of one field record, as LoadFieldDesc fills them.
enum CampoIndex { kCampoByte0 = 0, kCampoNumero = 1, kCampoTipo = 2, kCampoLen = 3, kCampoDec = 4, kCampoPrg = 5 };

class VectorTables {
 public:
  VectorTables(Host* host, ProgramExit* program_exit, CurrentTable* current);

  // Loads VET_<code>.TAB and ILI_<code>.TAB from the current folder or,
  // when a drive is given, from drive + proc_folder + "\". False when the
  // program was ended.
  bool LoadVectorTables(std::string_view code, std::string_view drive = "", std::string_view proc_folder = "");

  // Fills CampoCorrente with field `n` (1-based) of table TabCorrente. A
  // record outside the loaded files reads as zeros.
  void LoadFieldDesc(int n);
  const std::array<int16_t, 6>& CampoCorrente() const { return campo_corrente_; }

  // Number of fields of `table`; 0 when no loaded file describes it.
  int16_t GetNumCampi(int table) const;

  // The places of the fields of `table` in field order (from each field's
  // iPrg and length), without the fields of length 0; empty when no loaded
  // file describes the table. TabCorrente and CampoCorrente are left alone.
  std::vector<FieldPlace> FieldPlaces(int table) const;

  // Removes the offset 50, 100 or 200 from a type code (50, 100, 200 give 0).
  static int16_t FoldTypeCode(int code);

  const VectorTableData& data() const { return data_; }

 private:
  void Fail(const std::string& text);

  Host* host_;
  ProgramExit* program_exit_;
  CurrentTable* current_;
  VectorTableData data_;
  std::array<int16_t, 6> campo_corrente_{};
};

}  // namespace zefora
