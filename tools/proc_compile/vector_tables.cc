/*
 * Encodes and decodes the binary VET/ILI pair and renders a field list as text. BuildVectorTables
 * appends 8-byte field records after a zeroed record 0 and fills each table's slot of the fixed
 * 999-entry index with its first record and its field count. ReadVectorTables walks the index by
 * table number and decodes the records back, giving placeholder names and taking each table's
 * length from the end of its last field. FormatFieldList writes the format that ParseFieldList
 * reads, so a dump can be compiled again. All integers go through the little-endian helpers here.
 */
#include "proc_compile/vector_tables.h"

#include <fmt/format.h>

namespace zefora::proc {

namespace {

// Low byte first. The cast to uint16_t makes negative values wrap, so -1 is written as FF FF.
void PutInt16(std::string* out, int value) {
  auto v = static_cast<uint16_t>(value);
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

void PutInt32(std::string* out, int value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int GetByte(const std::string& s, size_t at) { return static_cast<unsigned char>(s[at]); }

// The value is sign-extended, so the bytes FF FF read back as -1, and an iPrg above 32767 comes
// back negative.
int GetInt16(const std::string& s, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(GetByte(s, at) | (GetByte(s, at + 1) << 8)));
}

// Puts the four bytes together little-endian, byte at + 0 lowest.
int32_t GetInt32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(GetByte(s, at + i)) << (8 * i);
  return static_cast<int32_t>(v);
}

// The type word that FormatFieldList writes for a field, and whether it
// implies the field's decimals indicator.
std::string TypeWord(const FieldDef& f, bool* implies_decimals) {
  *implies_decimals = false;
  // A code with no word, such as 104, is printed as its number, which the parser keeps as written.
  switch (f.type_code) {
    case 1:
      return "text";
    case 6:
      return "int";
    case 7:
      return "single";
    case 8:
      // Only type 8 with indicator 3 prints as "amount", so no dec= follows it. Type 8 with any
      // other indicator prints as "double" and keeps its dec=.
      if (f.decimals_indicator == 3) {
        *implies_decimals = true;
        return "amount";
      }
      return "double";
    case 9:
      return "long";
    case 11:
      return "date";
    case 12:
      return "memo";
    default:
      return std::to_string(f.type_code);
  }
}

}  // namespace

VectorTables BuildVectorTables(const FieldList& list) {
  VectorTables out;
  // Record 0 stays zero so that an index entry whose first record is 0 can mean "not described".
  out.vet.assign(kVetRecordBytes, '\0');  // record 0 belongs to no table
  out.ili.assign(kIliBytes, '\0');
  for (const TableDef& table : list.tables) {
    // The table starts at the current record count. For example, after record 0 and the three
    // fields of table 26, vet holds 4 records, so table 3 starts at record 4.
    int first = static_cast<int>(out.vet.size() / kVetRecordBytes);
    for (const FieldDef& f : table.fields) {
      out.vet.push_back('\0');
      PutInt16(&out.vet, f.number);
      out.vet.push_back(static_cast<char>(f.type_code));
      out.vet.push_back(static_cast<char>(f.length));
      out.vet.push_back(static_cast<char>(f.decimals_indicator));
      // iPrg is twice the 0-based position: position 4 gives 6, and position 751 gives 1500.
      PutInt16(&out.vet, 2 * (f.position - 1));
    }
    std::string entry;
    PutInt32(&entry, first);
    PutInt32(&entry, static_cast<int>(table.fields.size()));
    // The slot is at (number - 1) * 8. Records follow list order, while the index is ordered by
    // table number.
    out.ili.replace(static_cast<size_t>(table.number - 1) * 8, 8, entry);
  }
  return out;
}

// *out is reset first. The starting error count lets the result be true only when this call added
// no error.
bool ReadVectorTables(const std::string& vet, const std::string& ili, FieldList* out,
                      std::vector<std::string>* errors) {
  *out = FieldList();
  size_t before = errors->size();
  // An ILI of the wrong size stops at once, because the index cannot be read. A VET whose size is
  // not a multiple of 8 is only reported, and its whole records are still read.
  if (ili.size() != static_cast<size_t>(kIliBytes)) {
    errors->push_back(fmt::format("ILI file has {} bytes, not {}", ili.size(), kIliBytes));
    return false;
  }
  if (vet.size() % kVetRecordBytes != 0) {
    errors->push_back(fmt::format("VET file has {} bytes, not a multiple of {}", vet.size(), kVetRecordBytes));
  }
  const int records = static_cast<int>(vet.size() / kVetRecordBytes);
  for (int t = 1; t <= kIliEntries; ++t) {
    int32_t first = GetInt32(ili, static_cast<size_t>(t - 1) * 8);
    int32_t count = GetInt32(ili, static_cast<size_t>(t - 1) * 8 + 4);
    // Slots whose first record is 0 are skipped whatever their count.
    if (first == 0) continue;
    // For example, a 6-record VET with table 3 at first 4 and count 4 gives 8 > 6, so the table is
    // reported and left out.
    if (first < 0 || count < 0 || first + count > records) {
      errors->push_back(fmt::format("table {}: fields {} to {} lie outside the VET file of {} records", t, first,
                                    first + count - 1, records));
      continue;
    }
    TableDef table;
    table.number = t;
    int next_position = 1;
    for (int i = 0; i < count; ++i) {
      size_t at = static_cast<size_t>(first + i) * kVetRecordBytes;
      FieldDef f;
      f.number = GetInt16(vet, at + 1);
      f.type_code = GetByte(vet, at + 3);
      f.length = GetByte(vet, at + 4);
      f.decimals_indicator = static_cast<int8_t>(GetByte(vet, at + 5));
      f.position = GetInt16(vet, at + 6) / 2 + 1;
      // The VET holds no names, so fields are named F001, F002 and so on by their order.
      f.name = fmt::format("F{:03}", i + 1);
      if (f.number != i + 1) {
        errors->push_back(fmt::format("table {}: field record {} carries number {}", t, i + 1, f.number));
      }
      // next_position is where the previous field ended. A gap or an overlap is reported, and
      // reading goes on.
      if (f.position != next_position) {
        errors->push_back(fmt::format("table {}: field {} starts at position {}, not {}", t, i + 1, f.position,
                                      next_position));
      }
      next_position = f.position + f.length;
      table.fields.push_back(std::move(f));
    }
    // The VET stores no record length, so it is taken as the end of the last field. The
    // description stays empty.
    table.length = next_position - 1;
    out->tables.push_back(std::move(table));
  }
  return errors->size() == before;
}

// A blank line goes before each table, and fields are written in fixed columns. Trailing spaces,
// left by an empty option part, are trimmed.
std::string FormatFieldList(const FieldList& list) {
  std::string out;
  if (!list.procedure.empty()) out += fmt::format("procedure {}\n", list.procedure);
  for (const TableDef& table : list.tables) {
    out += fmt::format("\ntable {} length {}", table.number, table.length);
    if (!table.description.empty()) out += fmt::format(" \"{}\"", table.description);
    out += "\n";
    for (const FieldDef& f : table.fields) {
      bool implied = false;
      std::string type = TypeWord(f, &implied);
      std::string line = fmt::format("{:>6} {:>5} {:>4}  {:<8} {:<20}", f.number, f.position, f.length, type,
                                     f.name);
      if (f.combo) line += " combo";
      // dec= is written as the indicator minus 1, only when the indicator is positive and not
      // already implied by "amount".
      if (!implied && f.decimals_indicator > 0) line += fmt::format(" dec={}", f.decimals_indicator - 1);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace zefora::proc
