/*
 * Replaces NUL with a blank in text key segments and text fields before a record is written. Key
 * segments are patched in the table's area, one segment at a time. For fields, TextFieldsOf walks
 * the table's vector table once into runs of text bytes. BlankTextFields applies those runs to a
 * copy of the record, and TextFieldLayouts caches the runs per table until the loaded vector data
 * changes.
 */
#include "archive/blank_fields.h"

#include <algorithm>
#include <cstring>

#include "archive/key_buffer.h"

namespace zefora {

namespace {

constexpr int32_t kUnexpectedTypeMessage = 90055;

// The end is clipped to the text's size, so a range running past the end blanks only what exists.
void NulsToBlanks(std::string* text, size_t start, size_t length) {
  size_t end = std::min(text->size(), start + length);
  for (size_t i = start; i < end; ++i) {
    if ((*text)[i] == '\0') (*text)[i] = ' ';
  }
}

// NUL becomes a blank in bytes[0 .. length), eight bytes at a time: in
// each word the NUL bytes are found at once, and a NUL with bit 5 set is a
// blank.
void NulBytesToBlanks(char* bytes, size_t length) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // 0x80 in each byte that is NUL, 0 elsewhere (no carry crosses bytes).
    const uint64_t nul = ~(((word & kLow7) + kLow7) | word | kLow7);
    if (nul == 0) continue;
    // Shifting by two moves each 0x80 flag to 0x20 within the same byte, and OR-ing that into a
    // zero byte makes it a blank; bytes that are not NUL get nothing.
    word |= nul >> 2;
    std::memcpy(bytes + i, &word, 8);
  }
  // The last length % 8 bytes are done one at a time.
  for (; i < length; ++i) {
    if (bytes[i] == '\0') bytes[i] = ' ';
  }
}

bool IsTextType(int16_t type) { return type == 1 || type == 2 || type == 4 || type == 10 || type == 11; }

bool IsBinaryType(int16_t type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || type == 12 || type == 28 || type == 49;
}

}  // namespace

void BlankKeySegments(Catalogue* catalogue, RecordAreas* areas, int16_t table) {
  if (table == 0) return;
  BlankKeySegments(TextKeySegments(*catalogue, catalogue->NrTabIdx(table)), areas, table);
}

void BlankKeySegments(const std::vector<SegmentPlace>& text_segments, RecordAreas* areas, int16_t table) {
  if (table == 0) return;
  std::string scratch;
  // scratch backs the view when RecordView has to build the record rather than point into the
  // area.
  std::string_view record = areas->RecordView(table, &scratch);
  for (const SegmentPlace& seg : text_segments) {
    // Segments starting outside the record are skipped; substr clips a segment that runs past the
    // end.
    if (seg.pos < 1 || static_cast<size_t>(seg.pos) > record.size()) continue;
    const std::string_view part = record.substr(static_cast<size_t>(seg.pos - 1), static_cast<size_t>(seg.len));
    if (part.find('\0') == std::string_view::npos) continue;
    std::string blanked(part);
    NulsToBlanks(&blanked, 0, blanked.size());
    areas->SetRecordPart(table, seg.pos, seg.len, blanked);
    // The view is taken again after SetRecordPart, since the write may have changed what the
    // earlier view pointed at.
    record = areas->RecordView(table, &scratch);
  }
}

TextFieldLayout TextFieldsOf(VectorTables* vectors, CurrentTable* current, int16_t table) {
  TextFieldLayout layout;
  // LoadFieldDesc is called with TabCorrente set to this table; the caller's value is put back
  // before returning.
  const int16_t saved = current->TabCorrente;
  current->TabCorrente = table;
  const int16_t fields = vectors->GetNumCampi(table);
  size_t start = 0;
  for (int n = 1; n <= fields; ++n) {
    vectors->LoadFieldDesc(n);
    const std::array<int16_t, 6>& campo = vectors->CampoCorrente();
    const int16_t type = VectorTables::FoldTypeCode(campo[kCampoTipo]);
    // A negative length counts as 0, so it neither moves later fields nor makes a run.
    const size_t length = campo[kCampoLen] > 0 ? static_cast<size_t>(campo[kCampoLen]) : 0;
    if (IsTextType(type)) {
      // A text field that starts where the last run ends extends it: text 10, text 5, binary 4,
      // text 3 give runs {0,15} and {19,3}.
      if (!layout.runs.empty() && layout.runs.back().start + layout.runs.back().length == start) {
        layout.runs.back().length += length;
      } else if (length > 0) {
        layout.runs.push_back(TextFieldLayout::Run{start, length});
      }
    } else if (!IsBinaryType(type)) {
      ++layout.unexpected;
    }
    start += length;
  }
  current->TabCorrente = saved;
  return layout;
}

void BlankTextFields(const TextFieldLayout& layout, MessageService* messages, std::string* record) {
  for (const TextFieldLayout::Run& run : layout.runs) {
    // Runs are in record order, so once one starts at or past the end, every later one does too.
    if (run.start >= record->size()) break;
    NulBytesToBlanks(record->data() + run.start, std::min(run.length, record->size() - run.start));
  }
  if (messages == nullptr) return;
  for (int n = 0; n < layout.unexpected; ++n) messages->ShowMessage(kUnexpectedTypeMessage);
}

std::string BlankTextFields(VectorTables* vectors, CurrentTable* current, MessageService* messages,
                            std::string_view record, int16_t table) {
  std::string text(record);
  BlankTextFields(TextFieldsOf(vectors, current, table), messages, &text);
  return text;
}

// Each layout sits behind its own unique_ptr, so a reference returned earlier stays valid when
// by_table_ grows; clearing the cache ends it.
const TextFieldLayout& TextFieldLayouts::Of(VectorTables* vectors, CurrentTable* current, int16_t table) {
  const size_t loaded = vectors->data().VetData.size();
  // A different VectorTables object, or a new VetData size after another load, makes every cached
  // layout stale.
  if (vectors != vectors_ || loaded != loaded_bytes_) {
    by_table_.clear();
    vectors_ = vectors;
    loaded_bytes_ = loaded;
  }
  const size_t slot = table < 0 ? 0 : static_cast<size_t>(table);
  if (slot >= by_table_.size()) by_table_.resize(slot + 1);
  if (by_table_[slot] == nullptr) {
    by_table_[slot] = std::make_unique<TextFieldLayout>(TextFieldsOf(vectors, current, table));
  }
  return *by_table_[slot];
}

}  // namespace zefora
