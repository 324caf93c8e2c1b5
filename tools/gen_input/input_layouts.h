// The record layouts of the four input files as the generator writes them:
// one table per file, every field by name, 1-based column and length, with
// a note on what the generator puts there (fields without a note stay
// blank). The names are those of the demo procedure's field list
// (demo/procedure/IMP.fields); a test holds the two together.
//
// RecordLine fills one record of a layout: fields by name, texts
// left-justified and blank-padded, no field overflowing into the next.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zefora::gen {

struct LayoutField {
  std::string_view name;
  int column;  // 1-based
  int length;
  std::string_view what;  // what the generator writes; empty: left blank
};

class InputLayout {
 public:
  InputLayout(std::string_view file_name, std::string_view record_type, int record_length,
              std::span<const LayoutField> fields);

  std::string_view file_name() const { return file_name_; }      // "CU-ANA"
  std::string_view record_type() const { return record_type_; }  // "ANA", columns 1-3
  int record_length() const { return record_length_; }           // without CR LF
  std::span<const LayoutField> fields() const { return fields_; }

  // The field of that name, or nullptr.
  const LayoutField* Find(std::string_view name) const;

 private:
  std::string_view file_name_;
  std::string_view record_type_;
  int record_length_;
  std::span<const LayoutField> fields_;
  std::unordered_map<std::string_view, const LayoutField*> by_name_;
};

const InputLayout& AnaLayout();   // CU-ANA, withholding agents, 1021 bytes
const InputLayout& PercLayout();  // PERC-ANA, payees, 466 bytes
const InputLayout& AutLayout();   // CU-AUT, self-employment income, 970 bytes
const InputLayout& ProLayout();   // CU-PRO, commissions, 623 bytes

// The four, in import order.
std::span<const InputLayout* const> AllLayouts();

class RecordLine {
 public:
  // A record of blanks with the record type in columns 1-3.
  explicit RecordLine(const InputLayout& layout);

  // Writes `value` into the field, left-justified and blank-padded. An
  // unknown field or a value longer than the field is a fault of the
  // generator: nothing is written and fault() tells it.
  void Set(std::string_view field, std::string_view value);
  // The same, right-justified.
  void SetRight(std::string_view field, std::string_view value);

  // The record (record_length() bytes, no line end).
  const std::string& text() const { return text_; }
  // Empty while every Set was right.
  const std::string& fault() const { return fault_; }

 private:
  const LayoutField* Place(std::string_view field, std::string_view value);

  const InputLayout& layout_;
  std::string text_;
  std::string fault_;
};

}  // namespace zefora::gen
