// Blanking before a write: the record manager stores record bytes as they
// are, and the suite's other programs expect blanks, not NULs, in text
// fields and in text key segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/key_buffer.h"
#include "archive/record_areas.h"
#include "archive/vector_tables.h"
#include "env/messages.h"

namespace zefora {

// For every key segment of the table's file (all keys) whose TYPE is 0
// (text), replaces NUL by a blank in the table's area at the segment's POS
// and LEN. Changes the area itself. Nothing for table 0.
void BlankKeySegments(Catalogue* catalogue, RecordAreas* areas, int16_t table);
// The same with the text key segments of the table's file known
// (TextKeySegments): the record is looked at in place, and a segment is
// copied out and written back only when it holds a NUL.
void BlankKeySegments(const std::vector<SegmentPlace>& text_segments, RecordAreas* areas, int16_t table);

// The record text with NUL replaced by a blank in every text field of
// `table` (folded types 1, 2, 4, 10 and 11). The fields are taken in the
// order of the table's vector table, each as long as its length, one after
// the other from the first character. Types 6, 7, 8, 9, 12, 28 and 49 are
// left as they are; a field of any other type is reported with message
// 90055. TabCorrente is the same afterwards; the area is not touched.
std::string BlankTextFields(VectorTables* vectors, CurrentTable* current, MessageService* messages,
                            std::string_view record, int16_t table);

// Where the text fields of one table lie, worked out once from its vector
// table as BlankTextFields walks it: the runs of bytes that text fields
// cover (adjacent text fields make one run), in record order; `unexpected`
// counts the fields of a type neither text nor binary.
struct TextFieldLayout {
  struct Run {
    size_t start = 0;
    size_t length = 0;
  };
  std::vector<Run> runs;
  int unexpected = 0;
};
TextFieldLayout TextFieldsOf(VectorTables* vectors, CurrentTable* current, int16_t table);

// What BlankTextFields does, with the table's layout known: NUL becomes a
// blank in *record at every byte of a text field, and message 90055 is shown
// once for each field of an unexpected type.
void BlankTextFields(const TextFieldLayout& layout, MessageService* messages, std::string* record);

// The layouts of the tables written so far, kept until the vector tables
// are loaded again (another procedure's files appended).
class TextFieldLayouts {
 public:
  const TextFieldLayout& Of(VectorTables* vectors, CurrentTable* current, int16_t table);

 private:
  const VectorTables* vectors_ = nullptr;
  size_t loaded_bytes_ = 0;
  std::vector<std::unique_ptr<TextFieldLayout>> by_table_;
};

}  // namespace zefora
