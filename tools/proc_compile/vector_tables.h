// The binary vector tables of a procedure code: VET_<code>.TAB and
// ILI_<code>.TAB.
//
// VET: 8-byte field records, record 0 belonging to no table; the fields of a
// table are consecutive records in record order. A field record holds, with
// integers little-endian: byte 0 unused (0); bytes 1-2 the field number;
// byte 3 the type code as written; byte 4 the length; byte 5 the decimals
// indicator (decimals + 1, 0 for none); bytes 6-7 the field's iPrg, twice
// its 0-based byte position.
//
// ILI: 999 entries, one per table number 1..999, each two 32-bit integers:
// the table's first field record in the VET file (0: the file does not
// describe the table) and its number of fields. 7,992 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proc_compile/field_list.h"

namespace zefora::proc {

constexpr int kIliEntries = 999;
constexpr int kIliBytes = kIliEntries * 8;
constexpr int kVetRecordBytes = 8;

struct VectorTables {
  std::string vet;  // bytes of VET_<code>.TAB
  std::string ili;  // bytes of ILI_<code>.TAB
};

// Lays out the tables of `list` in list order after the empty record 0.
VectorTables BuildVectorTables(const FieldList& list);

// Reads a VET/ILI pair back into a field list (names F001, F002, ...;
// positions from iPrg). Faults, such as an ILI of the wrong size or an index
// beyond the VET, are appended to *errors; the answer is true without any.
bool ReadVectorTables(const std::string& vet, const std::string& ili, FieldList* out,
                      std::vector<std::string>* errors);

// The readable form of a field list, in the format that ParseFieldList reads.
std::string FormatFieldList(const FieldList& list);

}  // namespace zefora::proc
